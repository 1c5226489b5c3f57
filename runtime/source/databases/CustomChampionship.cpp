// Events are pool objects kept in a fixed table; the count never exceeds 24.
#include "databases/CustomChampionship.h"

#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/RaceEventSettings.h"

#include <cstring>

namespace game {

CustomChampionship::CustomChampionship(qevo::QeIAllocPool& pool) : pool(&pool) {}

CustomChampionship::~CustomChampionship()
{
    clearEvents();
}

qevo::QEerrno CustomChampionship::addEvent(const char* trackName, int32_t raceMode, int32_t gridOrder,
                                           int32_t damageOption, const char* powerupOptions, const uint8_t* modifiers,
                                           int32_t kartClass, int32_t lapCount, int32_t pointsToWin)
{
    if (count == kMaxEvents)
        return qevo::QE_ENOENT;
    CustomChampionshipEvent* event =
        qevo::qeNewFromPool<CustomChampionshipEvent>(pool, trackName != nullptr ? trackName : "", raceMode);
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
    events[count++] = event;
    return qevo::QE_OK;
}

void CustomChampionship::clearEvents()
{
    for (uint32_t i = 0; i < count; ++i)
        qevo::qeDeleteFromPool(pool, events[i]);
    count = 0;
    current = 0;
    closed = false;
}

void CustomChampionship::start(uint32_t first)
{
    current = first < count ? first : 0;
    closed = false;
}

void CustomChampionship::nextEvent()
{
    if (current < count)
        ++current;
}

const RaceEventSettings* CustomChampionship::getEvent(uint32_t index) const
{
    return getEventRecord(index);
}

const CustomChampionshipEvent* CustomChampionship::getEventRecord(uint32_t index) const
{
    return index < count ? events[index] : nullptr;
}

} // namespace game
