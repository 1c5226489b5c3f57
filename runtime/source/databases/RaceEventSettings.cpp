// Event settings over templates and custom championships, and the race-mode names.
#include "databases/RaceEventSettings.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/EventDatabaseEntry.h"

#include <cstring>
#include <new>

namespace game {

namespace {

// Presents template events and custom championship events through one interface, and translates
// race modes and team modes between numbers, names and label keys. A template adapter reads
// through to its entry and owns just the event-mode record it loads at construction, while a
// custom event answers from its own fields. The position of a row in either table is the mode
// number, so reordering rows changes what a number means.
struct RaceModeName {
    const char* name;
    const char* key;
};

const RaceModeName s_raceModes[kRaceModeCount] = {
    {"Race", "lng_racemode_race"},
    {"Elimination", "lng_racemode_elimination"},
    {"Refuel", "lng_racemode_refuel"},
    {"Catch The Trophy", "lng_racemode_trophy"},
    {"Pole Position", "lng_racemode_poleposition"},
    {"Gates", "lng_racemode_gates"},
    {"Total Racing", "lng_racemode_total"},
    {"Own The Corners", "lng_racemode_corners"},
    {"Time Trial", "lng_racemode_timetrial"},
};

struct TeamMode {
    uint32_t teams;
    const char* key;
};

const TeamMode s_teamModes[] = {
    {0, "lng_lobbyscreen_teams_count_none"}, {2, "lng_lobbyscreen_teams_2"}, {3, "lng_lobbyscreen_teams_3"},
    {4, "lng_lobbyscreen_teams_4"},          {6, "lng_lobbyscreen_teams_6"},
};
// Taken from the table, so a new row widens the bounds checks below without another edit.
constexpr int32_t kTeamModeCount = int32_t(sizeof(s_teamModes) / sizeof(s_teamModes[0]));

// The text is copied into a buffer returned by value, so the result stays usable after the event
// is gone.
PowerupOptionsName powerupName(const char* text)
{
    PowerupOptionsName name;
    qevo::qeStringCopy(name.text, text, sizeof(name.text));
    return name;
}

} // namespace

DatabaseEventSettings::DatabaseEventSettings(qevo::QeIAllocPool& pool, const EventDatabaseEntry& event)
    : allocator(&pool), eventMode(nullptr), entry(&event)
{
    void* block = pool.allocate(sizeof(EventModeRecord), 8);
    if (block == nullptr)
        return;
    eventMode = new (block) EventModeRecord;
    CareerData::loadEventModes(eventMode, event.raceMode);
}

DatabaseEventSettings::~DatabaseEventSettings()
{
    // The pointer is null when the allocation failed. The block goes back without a destructor
    // call, so EventModeRecord must hold nothing that needs one.
    if (eventMode != nullptr)
        allocator->deallocate(eventMode);
}

int32_t DatabaseEventSettings::getRaceMode() const
{
    return int32_t(raceModeFromName(entry->raceMode));
}

const char* DatabaseEventSettings::getTrackName() const
{
    return entry->track;
}

int32_t DatabaseEventSettings::getGridOrder() const
{
    return entry->gridOrder;
}

int32_t DatabaseEventSettings::getDamageOption() const
{
    return entry->damageOption;
}

PowerupOptionsName DatabaseEventSettings::getPowerupOptions() const
{
    return powerupName(entry->powerupOptions);
}

bool DatabaseEventSettings::hasModifier(uint32_t index) const
{
    // The bound is tested first, so an index past the array is not read.
    return index < kRaceModifierCount && entry->modifiers[index];
}

int32_t DatabaseEventSettings::getLapCount() const
{
    // One field serves both readings: a template value of 10 comes back as 10 laps here and as 10
    // points from getPointsToWin.
    return entry->lapsOrPoints;
}

int32_t DatabaseEventSettings::getPointsToWin() const
{
    return entry->lapsOrPoints;
}

CustomChampionshipEvent::CustomChampionshipEvent(const char* name, int32_t mode) : raceMode(mode)
{
    qevo::qeStringCopy(trackName, name != nullptr ? name : "", sizeof(trackName));
}

PowerupOptionsName CustomChampionshipEvent::getPowerupOptions() const
{
    return powerupName(powerupOptions);
}

bool CustomChampionshipEvent::hasModifier(uint32_t index) const
{
    return index < kRaceModifierCount && modifiers[index] != 0;
}

const char* raceModeName(uint32_t index)
{
    // Index 9, the no-match result of raceModeFromName, falls back to row 0 and gives "Race".
    return s_raceModes[index < kRaceModeCount ? index : 0].name;
}

const char* raceModeLabelKey(uint32_t index)
{
    return s_raceModes[index < kRaceModeCount ? index : 0].key;
}

uint32_t raceModeFromName(const char* text)
{
    // Case and spaces count: "Pole Position" gives 4, "pole position" gives 9. A null text skips
    // the loop and gives 9 too.
    for (uint32_t i = 0; text != nullptr && i < kRaceModeCount; ++i)
        if (strcmp(s_raceModes[i].name, text) == 0)
            return i;
    return kRaceModeCount;
}

uint32_t raceModeFromLabelKey(const char* text)
{
    for (uint32_t i = 0; text != nullptr && i < kRaceModeCount; ++i)
        if (strcmp(s_raceModes[i].key, text) == 0)
            return i;
    return kRaceModeCount;
}

uint32_t mapTeamMode(int32_t mode)
{
    // Mode 3 gives 4 teams and mode 4 gives 6, so the mode is not the team count; 0, negatives,
    // and 5 and above give 0.
    return mode >= 1 && mode < kTeamModeCount ? s_teamModes[mode].teams : 0;
}

const char* raceModeTeamLabelKey(int32_t mode)
{
    return mode >= 0 && mode < kTeamModeCount ? s_teamModes[mode].key : "-INVALID-";
}

} // namespace game
