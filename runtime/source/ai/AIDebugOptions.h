// The computer drivers' debug options: read from the engine configuration at start-up and by
// "aidebugreload", changed by the AI console commands, never saved. Update thread only.
#pragma once
#include <cstdint>

namespace qevo {
class QeConfig;
}

namespace game {

class AIDebugOptions {
public:
    static constexpr uint32_t kDrivers = 12;
    static constexpr uint32_t kNameLength = 16; // option names are compared this far

    struct Driver {
        bool pitlane = false;
        bool shortcut = false;
        bool mainSpline = false;
        uint8_t spare = 0; // cleared, set by nothing
        bool follow = false;
        float speedLimit = 0.0f; // m/s; 0 no limit
        float spareValue = 0.0f; // cleared, set by nothing
    };

    // "AI.tuneMode", "AI.testDDS", "AI.testPickups", "AI.autoDrive", "AI.overrideDDS" (0-100,
    // set only when present), "AI.playerAbility" (0-200, likewise), "AI.testWet", and for every
    // driver "AI.testshortcuts", "AI.testpitlanes", "AI.testMainSpline" and "AI.speedLimit".
    // A null configuration clears everything.
    void load(const qevo::QeConfig* config);
    // Everything cleared; the override's value becomes 0.5 with its flag cleared.
    void reset();
    // "tuning" takes `on`; "wet" turns the wet test on whatever `on` says. False for other names.
    bool setGlobalOption(const char* name, int32_t on);
    // "shortcut", "pitlane", "follow" or "mainSpline" of driver `index` := (on = 1). False for
    // other names and for an index past the drivers.
    bool setDriverOption(uint32_t index, const char* name, int32_t on);
    bool setAllDriversOption(const char* name, int32_t on);

    bool tuning = false;
    bool testDDS = false;
    bool testPickups = false;
    bool autoDrive = false;
    float overrideDDS = 0.0f;
    bool overrideDDSSet = false;
    float playerAbility = 0.0f;
    bool playerAbilitySet = false;
    bool testWet = false;
    Driver drivers[kDrivers];
};

} // namespace game
