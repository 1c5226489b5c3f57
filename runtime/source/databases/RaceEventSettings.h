// One race event's settings, whether they come from an event template (DatabaseEventSettings)
// or from a player's custom championship (CustomChampionshipEvent), and the name tables of the
// race modes and the lobby's team modes.
#pragma once
#include "game_event_structure/CareerData.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

class EventDatabaseEntry;

constexpr uint32_t kRaceModeCount = 9; // indices 0 to 8; 9 means a name outside the table

// The power-up option set's name, returned by value.
struct PowerupOptionsName {
    char text[16];
};

class RaceEventSettings {
public:
    virtual ~RaceEventSettings() = default;
    virtual int32_t getRaceMode() const = 0;
    virtual const char* getTrackName() const = 0;
    virtual const EventModeRecord* getEventMode() const = 0; // null when there is none
    virtual int32_t getGridOrder() const = 0;
    virtual int32_t getDamageOption() const = 0;
    virtual PowerupOptionsName getPowerupOptions() const = 0;
    virtual bool hasModifier(uint32_t index) const = 0; // false above 6
    virtual int32_t getLapCount() const = 0;
    virtual int32_t getPointsToWin() const = 0;
    virtual int32_t getKartClass() const = 0;
};

// The settings of an event template; the entry is not owned and must outlive the adapter.
class DatabaseEventSettings final : public RaceEventSettings {
public:
    // Reads the event-mode record of the entry's race mode into a block from `allocator`
    // (none when the allocation fails).
    DatabaseEventSettings(qevo::QeIAllocPool& allocator, const EventDatabaseEntry& entry);
    ~DatabaseEventSettings() override; // returns the event-mode record

    int32_t getRaceMode() const override;
    const char* getTrackName() const override;
    const EventModeRecord* getEventMode() const override { return eventMode; }
    int32_t getGridOrder() const override;
    int32_t getDamageOption() const override;
    PowerupOptionsName getPowerupOptions() const override;
    bool hasModifier(uint32_t index) const override;
    int32_t getLapCount() const override;
    int32_t getPointsToWin() const override; // the same number as the lap count
    int32_t getKartClass() const override { return 3; }

    const EventDatabaseEntry& getEntry() const { return *entry; }

private:
    qevo::QeIAllocPool* allocator;
    EventModeRecord* eventMode; // owned, from allocator
    const EventDatabaseEntry* entry;
};

// An event of a player's custom championship; the championship code sets its fields after
// construction.
class CustomChampionshipEvent final : public RaceEventSettings {
public:
    CustomChampionshipEvent(const char* name, int32_t raceMode); // name cut to 31 characters

    int32_t getRaceMode() const override { return raceMode; }
    const char* getTrackName() const override { return trackName; }
    const EventModeRecord* getEventMode() const override { return nullptr; }
    int32_t getGridOrder() const override { return gridOrder; }
    int32_t getDamageOption() const override { return damageOption; }
    PowerupOptionsName getPowerupOptions() const override;
    bool hasModifier(uint32_t index) const override; // false above 6
    int32_t getLapCount() const override { return lapCount; }
    int32_t getPointsToWin() const override { return pointsToWin; }
    int32_t getKartClass() const override { return kartClass; }

    char trackName[32];
    int32_t raceMode;
    int32_t gridOrder = 2;
    int32_t damageOption = 0;
    char powerupOptions[16] = "Standard";
    uint8_t modifiers[7] = {};
    int32_t lapCount = 3;
    int32_t pointsToWin = 50000;
    int32_t kartClass = 3;
};

const char* raceModeName(uint32_t index);     // "Race" above 8
const char* raceModeLabelKey(uint32_t index); // "lng_racemode_race" above 8
uint32_t raceModeFromName(const char* text);     // exact match; 9 when none
uint32_t raceModeFromLabelKey(const char* text); // exact match; 9 when none
uint32_t mapTeamMode(int32_t mode);                  // teams of a lobby team mode; 0 when none
const char* raceModeTeamLabelKey(int32_t mode);      // "-INVALID-" outside 0 to 4

} // namespace game
