// The race set-up manager: the race settings the front end writes (pending) and the copy a race
// runs with (active), the enabled power-up kinds, the team-modifier draw and the once-per-event
// flag. Its generator is seeded through seedRandom so a race set-up repeats. Update thread only.
#pragma once
#include "base/core/maths/QeRandom.h"

#include <cstdint>

namespace game {

enum RaceMode : int32_t {
    eModeRace = 0,
    eModeElimination = 1,
    eModeRefuel = 2,
    eModeCatchTheTrophy = 3,
    eModePolePosition = 4,
    eModeGates = 5,
    eModeTotalRacing = 6,
    eModeOwnTheCorners = 7,
    eModeTimeTrial = 8,
    eModeCount = 9,
};

struct RaceSettings {
    int32_t mode = eModeRace;
    int32_t teamMode = 0;   // 0 none, 1-4: two, three, four or six teams
    int32_t laps = 3;       // 0: no lap limit
    int32_t scoreLimit = 0; // 0: none
    char weightingTable[32] = "";
    char trackName[65] = "";
    uint8_t noWetWeather = 0;  // power-up kind 6 disabled
    uint8_t modeFlag = 0;      // set for the modes 3 to 7
    uint8_t mirrored = 0;
    uint8_t boost = 0;          // the boost setting: boost starts set the karts' boost-rule flag
    uint8_t fillEmptySlots = 1; // computer drivers take the empty player slots
    uint8_t timeTrialMarker = 0; // 1 in Time Trial
};

class RaceSetupManager {
public:
    static constexpr uint32_t kPowerupKinds = 18;
    static constexpr uint32_t kSlots = 12;

    // Steps of every race initialise: clears what the pending mode does not use, copies the
    // pending settings into the active ones and marks the kinds; the power-up records are read
    // where the weighting tables are built.
    void onInitialiseEvent();
    // Each slot draws one of the collected team-modifier flags (single bits, 0 and 1 are not
    // collected) from `slotFlags`; out[i] is 0 when nothing was collected. Returns the count drawn.
    uint32_t drawTeamModifiers(const uint32_t slotFlags[kSlots], uint32_t out[kSlots]);
    void seedRandom(uint32_t seed) { random.seed(seed); }

    RaceSettings pending;
    RaceSettings active;
    uint8_t enabledPowerups[kPowerupKinds] = {};
    bool eventStepDone = false; // the once-per-event step ran

private:
    qevo::QeRandom random;
};

} // namespace game
