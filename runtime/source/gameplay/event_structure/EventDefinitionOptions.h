// The option lists the event definition screens scroll through (damage, power-up table, grid
// order, race modifiers, laps or points), each a text list with its selection, the race
// modifiers chosen (at most three) and the commit of the definition into the lead profile's
// custom championship as its single event. Modifiers are kept by number, so whatever subset of
// them the lead has unlocked, the ones shown are the ones applied.
#pragma once
#include "kart/values/KartLabels.h" // kartClassLabel
#include "gameplay/event_structure/EventOptionList.h"

#include <cstdint>

namespace game {

class CustomChampionship;
class Player;

// The race modes by index; a key outside the table reads kRaceModeUnknown.
enum EventRaceMode : int32_t {
    kRaceModeRace = 0,
    kRaceModeElimination = 1,
    kRaceModeCatchTheTrophy = 3,
    kRaceModeTotalRacing = 6,
    kRaceModeTimeTrial = 8,
    kRaceModeUnknown = 9,
};
int32_t raceModeOfKey(const char* key); // exact, case-sensitive
// The keys and names the event screens show; "" outside their tables (the class label: the
// first for a class outside 0-2).
const char* raceModeKey(int32_t mode);
const char* damageKey(int32_t option);
const char* raceModifierKey(int32_t modifier);
const char* raceModifierIcon(int32_t modifier);
bool isPointsRaceMode(int32_t mode);    // modes 3 to 6

// A points mode's limits, from its four "<rules>.default_points_limit.*" values.
struct PointLimits {
    int32_t minimum = 1000;
    int32_t maximum = 10000;
    int32_t defaultPoints = 1000;
    int32_t step = 1000;
};
// False when the mode is no points mode or none of its four values exists (a missing one keeps
// its default, one present without a number reads 0).
bool readPointLimits(int32_t mode, PointLimits* limits);

class EventDefinitionOptions {
public:
    static constexpr uint32_t kModifiers = 7;
    static constexpr uint32_t kMaxChosen = 3;
    static constexpr uint32_t kKeyBytes = 16;
    enum Toggle : uint32_t { kToggleAdded = 0, kToggleRemoved = 1, kToggleRefused = 2 };

    void rebuildDamageOptions();
    void rebuildGridOptions();
    // The "name" of every power-up weighting table that has one, keyed by its record's name.
    void rebuildPowerupOptions();
    // The modifiers the lead has unlocked, in modifier order; all seven without a lead.
    void rebuildModifierOptions(const Player* lead);
    // "1" to "9", the selection on `laps` (0 and above 9 the last).
    void buildLapOptions(int32_t laps);
    // Every value from minimum to maximum in steps; a step of 0 or less gives the default alone.
    // The selection on the default, else the first.
    void buildPointOptions(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultPoints);
    void resetSelections();
    void refreshAll(const Player* lead);

    // The modifier at the modifier selection: removed when chosen, else added unless three are.
    Toggle toggleModifier();
    void updateModifierFlags();
    const char* selectedPowerupKey() const;
    int32_t selectedNumber() const;
    // The modifier number chosen at `place` (in the order chosen); -1 past them.
    int32_t chosenModifier(uint32_t place) const { return place < chosenCount ? chosen[place] : -1; }
    uint32_t chosenModifierCount() const { return chosenCount; }
    // The modifier number offered at `position` of the modifier list; -1 past it.
    int32_t offeredModifier(uint32_t position) const
    {
        return position < modifiers.list.count() && position < kModifiers ? offeredModifiers[position] : -1;
    }

    // Clears the custom championship and appends the definition as its one event; the event
    // championship's answer (2 when full, 12 when its pool refuses).
    qevo::QEerrno commitTo(CustomChampionship& championship, const char* trackName, int32_t raceMode,
                           int32_t kartClass) const;

    EventTextOption damage;
    EventTextOption powerups;
    EventTextOption grid;
    EventTextOption modifiers;
    EventTextOption numbers;
    uint8_t modifierFlags[kModifiers] = {}; // by modifier number: 1 chosen

private:
    char powerupKeys[EventTextList::kCapacity][kKeyBytes] = {};
    uint32_t powerupKeyCount = 0;
    int32_t offeredModifiers[kModifiers] = {}; // the modifier number of each offered position
    int32_t chosen[kMaxChosen] = {};           // modifier numbers, in the order chosen
    uint32_t chosenCount = 0;
};

} // namespace game
