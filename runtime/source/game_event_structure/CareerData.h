// What the content store needs of the career data so far: the event-mode record of a race mode,
// read from the game-value collection "eventmodes" (record type "RaceMode").
#pragma once
#include <cstdint>

namespace qevo {
class QeStringBase;
}

namespace game {

class CareerProfileComponent;
class ExperienceProfileComponent;

// One event mode; 32 bytes as the event settings keep it.
struct EventModeRecord {
    char name[16];           // "Name", cut to 15 characters
    int32_t special;         // "special": 0 "None" ... 8 "SuperPickups", power-up names from 9; -1 unknown
    int32_t endCondition;    // "endcondition"
    int32_t powerups;        // "powerups"
    int32_t endConditionTimer; // "endcondition_timer"
};

class CareerData {
public:
    // Fills *record from the "eventmodes" record whose metadata name is `modeName`; a mode
    // without a record leaves the record empty (name "", special 0, the rest 0).
    static void loadEventModes(EventModeRecord* record, const char* modeName);
    // The number of "eventmodes" records (at most `limit`), and record `index` into *record
    // (power-ups enabled 1 before reading; false, record untouched, past the records).
    static uint32_t countEventModes(uint32_t limit);
    static bool loadEventModeAt(EventModeRecord* record, uint32_t index);
    // The number of a "special" text; -1 when it names none.
    static int32_t specialFromName(const char* text);
    // Medal modes of the trophy name: the medal the career's record holds, or a fixed one.
    enum TrophyMedal : int32_t { kTrophyHeldMedal = 0, kTrophyBronze = 1, kTrophySilver = 2, kTrophyGold = 3 };
    // Appends the trophy asset of championship `index` (0-based) to `out`, cut to fit: the
    // championship's own trophy, "Championship_Trophies.Trophy<n>_", for the eight that have
    // one, else "Championship_Trophies.Generic_", then "Gold", "Silver", "Bronze" or "Grey" by
    // `medalMode` (any other mode "Grey"). The held medal is read from `career`'s record of the
    // championship (best standing 1 gold, 2 silver, 3 bronze, else grey; "Grey" without one).
    // True when the championship has a trophy of its own.
    static bool championshipTrophyAssetName(int32_t index, qevo::QeStringBase& out, int32_t medalMode,
                                            const CareerProfileComponent* career = nullptr);
    // The career hub's tallies: a championship's medal as 3 gold, 2 silver, 1 bronze, 0 none
    // (of 3; 0 without a career or record), and the profile's trophies as gold x 3 + silver x 2
    // + bronze (of 90; 0 without the experience record).
    static uint32_t championshipTally(const CareerProfileComponent* career, int32_t index);
    static uint32_t trophyTally(const ExperienceProfileComponent* experience);
};

} // namespace game
