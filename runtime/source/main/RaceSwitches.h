// The headless race's command-line switches: "-race <track> -laps N [-karts K] [-mode M]
// [-players P] -headless -seed S -workers W [-drivers line|script FILE]", read into one record and turned
// into "+set" settings (section "Race") for the run. The command line is outside input: every
// value is checked, a malformed one refuses the whole line. Any thread; no state.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeConfig;
}

namespace game {

struct RaceSwitches {
    enum Drivers : uint32_t { eDriversNone = 0, eDriversLine = 1, eDriversScript = 2 };
    static constexpr uint32_t kTrackBytes = 64;
    static constexpr uint32_t kScriptBytes = 256;

    bool present = false;         // "-race" was given
    char track[kTrackBytes] = ""; // lower-case letters, digits, '_' and '-'
    int32_t laps = 3;             // 1-99
    int32_t karts = 12;           // 1-12
    int32_t players = 1;          // 1-4 local players: slots 0 .. players-1, one view each
    int32_t mode = 0;             // race mode 0-8
    uint32_t seed = 1;
    int32_t workers = 1;          // 1-64
    bool headless = false;
    uint32_t drivers = eDriversLine; // until the computer drivers come, every kart follows the line
    char script[kScriptBytes] = ""; // with eDriversScript
};

// 0 with `out` filled, also when "-race" is absent (present false). 22 (EINVAL) with a trace
// line for a missing or malformed value, a track name that is empty, too long or not a plain
// name, or a repeated switch; `out` is left as it was then. Switches other than these pass.
qevo::QEerrno parseRaceSwitches(int argumentCount, const char* const* arguments, RaceSwitches* out);

struct RaceSetting {
    const char* key; // "Race.track" ...
    char value[RaceSwitches::kScriptBytes];
};
constexpr uint32_t kRaceSettingCount = 9;
// The switches as settings, in a fixed order: track, laps, karts, mode, seed, workers, drivers,
// script, players. Nothing (0) when the switches are not present.
uint32_t raceSwitchSettings(const RaceSwitches& switches, RaceSetting out[kRaceSettingCount]);

// The switches laid over a loaded configuration (they win over every layer): the Race settings,
// the front end skipped, no demo input script (slot 0's script with "-drivers script"; with
// "-drivers line" the program's own pad in slot 0 and neither keyboard nor mouse), the
// global generator's seed, every worker set and job chain capped at the "-workers" count
// ("WorkerMap.maxThreadsPerSet"), and with "-headless" no window and a fixed 1/60 s step run flat out.
// Nothing when the switches are not present.
void applyRaceSwitches(const RaceSwitches& switches, qevo::QeConfig& config);

// Whether this run's configuration names a race on the command line ("Race.track" set).
bool isCommandLineRace(const qevo::QeConfig* config);

// The switches of this run, kept from the command line for the configuration hook.
void setRunRaceSwitches(const RaceSwitches& switches);
const RaceSwitches& getRunRaceSwitches();
// The program's exit status a command-line race leaves (0 unless its track failed to load).
void setRaceExitStatus(int status);
int getRaceExitStatus();

} // namespace game
