// The race set-up manager: the race settings the front end and the console write (pending) and
// the copy a race runs with (active), the enabled power-up kinds, the team-modifier draw, the
// once-per-event flag and the starting grid. Its generator is seeded through seedRandom so a race
// set-up and a grid repeat. Update thread only; its console commands run on the main thread.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeRandom.h"
#include "gameplay/race/RaceSeed.h"

#include <cstdint>

namespace game {

class GameLoadOutBlackboard;
class Player;
class PlayerSystem;
class RaceManagerSystem;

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

// Grid rules of a game event; any other value assigns nothing.
enum GridRule : int32_t {
    eGridReverseResults = 0,
    eGridPreviousResults = 1,
    eGridRandom = 2,
    eGridHumansFirst = 3,
};
// The rules by the names a command line gives them: "reverse", "results", "random",
// "humans-first". False for any other text (null included), `rule` untouched.
bool gridRuleFromName(const char* name, int32_t* rule);
const char* gridRuleName(int32_t rule); // null outside 0-3

enum RaceModifier : uint32_t {
    eModifierMirrorMode = 0,
    eModifierProjectOrion = 1,
    eModifierPunchDrunk = 2,
    eModifierMonsoon = 3,
    eModifierTrustYourFeelings = 4,
    eModifierTheProfessor = 5,
    eModifierRushHour = 6,
    eModifierCount = 7,
};
const char* raceModifierName(uint32_t modifier); // "Mirror Mode" ...; null from 7 on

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

// What the front end and the console change between races; the end of the race state puts it
// back to its defaults.
struct PendingRaceSetup : RaceSettings {
    static constexpr uint32_t kWeightingBytes = 16;
    static constexpr uint32_t kWorldNameBytes = 64;
    void setDefaults();

    int32_t managerSetting = 1;   // the race manager's, unnamed
    int32_t managerSetting2 = 0;  // the race manager's, unnamed
    int32_t raceOptions[2] = {2, 2};
    int32_t damageOption = 0;     // 0-3: normal, off, double, variant
    char powerupWeighting[kWeightingBytes] = "Standard"; // record of the power-up weighting
    uint8_t optionByte = 1;
    uint8_t modifiers[eModifierCount] = {};
    char worldName[kWorldNameBytes] = "frontend_world";
    uint8_t trailingByte = 0;
};

// What the race systems read during a race; filled from the pending setup at every initialise.
struct ActiveRaceSetup : RaceSettings {
    static constexpr uint32_t kPowerupKinds = 18;
    static constexpr uint32_t kWorldNameBytes = 64;
    void setDefaults();
    // The shared settings, the race options, damage option, world name and modifier flags of
    // `pending`; the option byte is cleared; the power-up kinds and `untouched` stay.
    void copyFrom(const PendingRaceSetup& pending);

    int32_t managerSetting = 1;
    int32_t managerSetting2 = 0;
    int32_t untouched = 0; // not part of the copy
    int32_t raceOptions[2] = {2, 2};
    int32_t damageOption = 0;
    uint8_t optionByte = 0;
    uint8_t powerups[kPowerupKinds] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t modifiers[eModifierCount] = {};
    char worldName[kWorldNameBytes] = "";
};

class RaceSetupManager {
public:
    static constexpr uint32_t kPowerupKinds = 18;
    static constexpr uint32_t kSlots = 12;
    static constexpr uint32_t kWetWeatherKind = 6;

    // Both setups at their defaults; registers the three race-setup commands when the console
    // is up (registerCommands does it later otherwise).
    RaceSetupManager();
    ~RaceSetupManager(); // drops its console commands
    RaceSetupManager(const RaceSetupManager&) = delete;
    RaceSetupManager& operator=(const RaceSetupManager&) = delete;
    void registerCommands(); // again after the console starts; registering twice replaces

    // Steps of every race initialise: the team score modifier, clears what the pending mode does
    // not use, copies the pending settings into the active ones and marks the kinds (WetWeather
    // off under Monsoon).
    void onInitialiseEvent();
    void resetPendingSetup() { pending.setDefaults(); }
    // The four team score modifiers ("teams.score_modifiers.*"); 0 for an absent one.
    void loadValues();
    // Team modes 1-4 scale the pending score target by their modifier, truncated.
    void applyTeamScoreModifier();
    // Each slot draws one of the collected team-modifier flags (single bits, 0 and 1 are not
    // collected) from `slotFlags`; out[i] is 0 when nothing was collected. Returns the count drawn.
    uint32_t drawTeamModifiers(const uint32_t slotFlags[kSlots], uint32_t out[kSlots]);
    void seedRandom(uint32_t seed) { seedRaceGenerator(random, seed); }

    // --- Starting grid. The players are the linked player system's occupied slots; n of them
    // take the grid positions 0 to n - 1 (pole 0).
    struct GridLinks {
        PlayerSystem* players;        // null: nothing to assign
        GameLoadOutBlackboard* loadOut; // its grid-ready flag; may be null
        const RaceManagerSystem* race;  // its network role (1: client, assigns nothing); null offline
    };
    void setGridLinks(const GridLinks& links) { gridLinks = links; }
    // Previous finishing index i for results[i]; then the grid by `nextRule`.
    void recordResults(const Player* const* results, uint32_t count, int32_t nextRule);
    void forgetResults();
    void clearGridAssigned() { gridAssigned = false; }
    void assignGridPositions(int32_t rule);
    // A fresh grid for the race that comes next (the pending mode): out[slot] is the slot's
    // position, kSlots for an empty slot.
    void assignPendingGrid(int32_t rule, uint32_t out[kSlots]);
    // The first human in slot order with play-modifier statistic 20 takes pole; those ahead of
    // it move back one.
    void applyPoleModifier();
    bool areResultsKnown() const { return resultsKnown; }
    bool isGridAssigned() const { return gridAssigned; }

    PendingRaceSetup pending;
    ActiveRaceSetup active;
    uint8_t enabledPowerups[kPowerupKinds] = {};
    bool eventStepDone = false; // the once-per-event step ran
    float teamScoreModifiers[4] = {}; // two, three, four, six teams
    uint8_t firstInitialise = 1;      // cleared by the first race initialise

private:
    void shuffle(Player** entries, uint32_t first, uint32_t last);

    GridLinks gridLinks = {};
    bool resultsKnown = false;
    bool gridAssigned = false;
    qevo::QeRandom random;
};

} // namespace game
