// An event template of the content store (collection "events", record type "EventTemplate"):
// the track, the race mode and the race options of one event.
#pragma once
#include "databases/DatabaseEntry.h"
#include "game_values/RaceOptionNames.h"

#include <cstdint>

namespace game {

class EventDatabaseEntry : public DatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "EventDatabaseEntry", parent DatabaseEntry
    const qevo::QeObjectTypeInfo* getType() const override;

    // Sets the presets, then reads the fields; grid order and damage change only for one of
    // their four names.
    EventDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record);

    // Texts of the game values (not copied): the track's entry name and the race mode's name.
    const char* track = "";
    const char* raceMode = "";
    int32_t gridOrder = 1;
    int32_t damageOption = 0;
    char powerupOptions[16] = "Standard"; // "" when the record has none
    bool modifiers[kRaceModifierCount] = {};
    int32_t lapsOrPoints = 3; // 0 when the record has none
};

} // namespace game
