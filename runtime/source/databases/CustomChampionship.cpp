// Settings are pool objects kept by slot beside the record's names; the record's revision tells
// when a read replaced the slots the settings were made for.
#include "databases/CustomChampionship.h"

#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/RaceEventSettings.h"

#include <cstring>

namespace game {

// Keeps two things in step: the record, which holds event names and progress, and an array of
// pool-allocated settings at the same slots. Each change made here ends by taking over the
// record's revision. If the record changes elsewhere the revisions differ, getters return null,
// and the next add or remove discards the old settings. A stored record that already has events
// starts with empty slots, so those events have no settings.
CustomChampionship::CustomChampionship(qevo::QeIAllocPool& pool, CustomChampionshipRecord* stored)
    : pool(&pool), record(stored != nullptr ? stored : &own), settingsRevision(record->getRevision())
{
}

CustomChampionship::~CustomChampionship()
{
    // Only the settings are destroyed; a stored record keeps its names and progress.
    destroySettings();
}

void CustomChampionship::destroySettings()
{
    for (CustomChampionshipEvent*& event : events) {
        if (event != nullptr)
            qevo::qeDeleteFromPool(pool, event);
        event = nullptr;
    }
}

qevo::QEerrno CustomChampionship::addEventOf(const RaceEventSettings& event)
{
    uint8_t modifiers[7];
    for (uint32_t i = 0; i < 7; ++i)
        modifiers[i] = event.hasModifier(i) ? 1 : 0;
    return addEvent(event.getTrackName(), event.getRaceMode(), event.getGridOrder(), event.getDamageOption(),
                    event.getPowerupOptions().text, modifiers, event.getKartClass(), event.getLapCount(),
                    event.getPointsToWin());
}

qevo::QEerrno CustomChampionship::addEvent(const char* trackName, int32_t raceMode, int32_t gridOrder,
                                           int32_t damageOption, const char* powerupOptions, const uint8_t* modifiers,
                                           int32_t kartClass, int32_t lapCount, int32_t pointsToWin)
{
    // Old settings must go before the revision is taken over below, or they would pass as current
    // for events they were not made for.
    if (!settingsMatchRecord())
        destroySettings();
    if (getEventCount() == kMaxEvents)
        return qevo::QE_ENOENT;
    const char* name = trackName != nullptr ? trackName : "";
    // Allocated before the record is touched, so a refused allocation leaves no name without
    // settings.
    CustomChampionshipEvent* event = qevo::qeNewFromPool<CustomChampionshipEvent>(pool, name, raceMode);
    if (event == nullptr)
        return qevo::QE_ENOMEM;
    event->gridOrder = gridOrder;
    event->damageOption = damageOption;
    if (powerupOptions != nullptr)
        qevo::qeStringCopy(event->powerupOptions, powerupOptions, sizeof(event->powerupOptions));
    if (modifiers != nullptr)
        std::memcpy(event->modifiers, modifiers, sizeof(event->modifiers));
    event->kartClass = kartClass;
    if (lapCount != 0)
        event->lapCount = lapCount;
    if (pointsToWin != 0)
        event->pointsToWin = pointsToWin;
    // The count check above ensures a free slot, and the record decides which one the settings
    // share.
    const int32_t slot = record->appendEvent(name);
    events[slot] = event;
    settingsRevision = record->getRevision();
    return qevo::QE_OK;
}

void CustomChampionship::clearEvents()
{
    destroySettings();
    record->clearEvents();
    settingsRevision = record->getRevision();
    closed = false;
}

qevo::QEerrno CustomChampionship::removeEvent(uint32_t event)
{
    if (!settingsMatchRecord())
        destroySettings();
    const uint32_t count = getEventCount();
    if (!record->removeEvent(event))
        return qevo::QE_ENOENT;
    if (events[event] != nullptr)
        qevo::qeDeleteFromPool(pool, events[event]);
    // Closes the gap so slots still match the record. Removing event 1 of 5 moves three pointers
    // from slots 2-4 to 1-3, then slot 4 is cleared; removing the last moves none.
    std::memmove(&events[event], &events[event + 1], (count - event - 1) * sizeof(events[0]));
    events[count - 1] = nullptr;
    settingsRevision = record->getRevision();
    return qevo::QE_OK;
}

void CustomChampionship::start(uint32_t first)
{
    record->setCurrentEvent(first < getEventCount() ? first : 0);
    closed = false;
}

void CustomChampionship::nextEvent()
{
    const uint32_t current = getCurrentIndex();
    // With 5 events, going on from index 4 gives 5, which isComplete reports as finished; further
    // calls change nothing.
    if (current < getEventCount())
        record->setCurrentEvent(current + 1);
}

const RaceEventSettings* CustomChampionship::getEvent(uint32_t index) const
{
    return getEventRecord(index);
}

const CustomChampionshipEvent* CustomChampionship::getEventRecord(uint32_t index) const
{
    // The revision test keeps a caller from receiving settings that belong to a different event.
    return index < getEventCount() && settingsMatchRecord() ? events[index] : nullptr;
}

} // namespace game
