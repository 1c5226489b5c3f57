// The race's command-line switches: "-race <track> -laps N [-karts K] [-mode M] [-players P]
// [-headless] -seed S -workers W [-drivers line|ai|slow PERCENT|script FILE|player] [-grid RULE]
// [-capture FRAME FILE] [-camera-trace] [-audio-out FILE] [-powerups MODE] [-weather dry|wet]
// [-profile] [-event career|freeplay|time_trial] [-modifier NAME]... [-teams N] [-uiscript FILE]
// [-ui_nav FILE [-ui_nav_out DIR]] [-ai-setting S] [-tune NAME=NUMBER]...", read
// into one record and turned into "+set" settings (section "Race") for the run. Without
// "-headless" the race is drawn in a window and slot 0 is the player's; "-capture" writes one race
// frame as PNG and the race goes on to its end.
// The command line is outside input: every value is checked, a malformed one refuses the whole
// line. Any thread; no state.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeConfig;
}

namespace game {

// The program's exit status after a command-line race.
enum RaceExitStatus : int {
    eRaceExitDone = 0,
    eRaceExitBadSwitches = 2,
    eRaceExitNotLoaded = 3, // the interface or the track did not load
    eRaceExitNoKart = 4,    // a classified slot had no kart
    eRaceExitNoDisplay = 5, // a drawn race without a window
    eRaceExitNoPicture = 6, // the race ended before the frame "-capture" named
};

// What a drawn race says on stderr where no window can open.
extern const char* const kNoDisplayMessage; // "Tumblewheel: no display; use -headless"

struct RaceSwitches {
    // "player": slot 0 reads the keyboard and the first pad; the computer drivers drive the rest.
    // "ai": the computer drivers drive every kart, slot 0 too. "line": the line driver drives
    // every kart (the reference driver). "slow": as "ai", but slot 0's computer driver holds
    // `slowPercent` of its racing speed, a closed-loop stand-in for a slow player.
    enum Drivers : uint32_t {
        eDriversNone = 0, eDriversLine = 1, eDriversScript = 2, eDriversPlayer = 3, eDriversAI = 4, eDriversSlow = 5
    };
    static constexpr uint32_t kTrackBytes = 64;
    static constexpr uint32_t kScriptBytes = 256;
    static constexpr uint32_t kCaptureBytes = 260; // the frame capture's path limit, with its zero
    static constexpr uint32_t kMaxCaptureFrame = 1000000; // over four hours of race at 60 Hz

    bool present = false;         // "-race" was given
    char track[kTrackBytes] = ""; // lower-case letters, digits, '_' and '-'
    int32_t laps = 3;             // 1-99
    int32_t karts = 12;           // 1-12
    int32_t players = 1;          // 1-4 local players: slots 0 .. players-1, one view each
    int32_t mode = 0;             // race mode 0-8
    uint32_t seed = 1;
    int32_t workers = 1;          // 1-64
    bool headless = false;
    bool cameraTrace = false;     // every 60th frame, where each viewport's camera stands (stdout)
    bool stats = false;           // a line of driving figures per kart after the classification
    bool sequences = false;       // "-sequences": the grid intro before the start, the podium after the classification
    bool unlockLog = false;       // the badges each player earned and its badge title, after it
    bool unlocksOff = false;      // "-unlocks off": a race without badges, for the bench beside one with
    bool wet = false;             // "-weather wet": the rain begins when the race starts
    // "-profile": the first local player's profile is loaded before the race and saved after it.
    bool profile = false;
    // "-event career|freeplay|time_trial": the event structure the race counts for (statistics,
    // career unlocks); empty: the developer's single race.
    static constexpr uint32_t kEventBytes = 16;
    char event[kEventBytes] = "";
    // "-modifier <name>" (again for more): bit i switches race modifier i on, by its field name
    // "mirror_mode", "project_orion", "punch_drunk", "monsoon", "trust_your_feelings",
    // "the_professor" or "rush_hour".
    uint32_t modifiers = 0;
    int32_t teamMode = 0;         // "-teams 0|2|3|4|6": team mode 0-4
    int32_t damage = -1;          // "-damage normal|off|double|fragile": damage option 0-3; -1 the event's
    int32_t afterFinish = 0;      // 0-600: seconds a batch race runs on after its classification
    int32_t aiAbility = -1;       // "-ai-ability": 0-100, every computer driver's ability; -1 allocated
    // Without "-drivers": eDriversAI headless (the computer drivers drive every kart), else
    // eDriversPlayer.
    uint32_t drivers = eDriversAI;
    char script[kScriptBytes] = ""; // with eDriversScript
    int32_t slowPercent = 100;      // with eDriversSlow: 10-100
    // The starting grid's rule: "reverse", "results", "random" or "humans-first". A quick race
    // has no previous results, so the first two also put the humans first.
    int32_t grid = 3;
    uint32_t captureFrame = 0;      // 1 to kMaxCaptureFrame with "-capture"; 0 none
    char captureFile[kCaptureBytes] = ""; // no control characters, not starting with '-'
    // "-audio-out": the race is heard through OpenAL Soft's wave-file output into this file
    // (16-bit stereo, 44.1 kHz); the same rules as the capture file. Empty: the default device.
    char audioOut[kCaptureBytes] = "";
    // "-uiscript": the menus are played by this input script (the form of `data/input/demo.txt`):
    // each headless screen waits for its press, and after the classification the race goes on
    // through the results to the front end. The same rules as the capture file; not with
    // "-drivers script" (one input script a run). Empty: the screens pass by themselves and the
    // run ends with the classification.
    char uiScript[kCaptureBytes] = "";
    // "-ui_nav": the menus are played by this navigation script (`ui::parseNavScript`'s form),
    // each screen waiting for its press as with "-uiscript", which it cannot stand beside; the
    // run ends with the script. "-ui_nav_out": the folder its captures are written to (only
    // with "-ui_nav"; the frames are then drawn on the GL device). The capture file's rules.
    char navScript[kCaptureBytes] = "";
    char navOut[kCaptureBytes] = "";
    // "-powerups off|on|only:<Kind>|rotate|use|none", a test aid for the headless race (pickups
    // otherwise hand out power-ups): "on" hands karts drawn power-ups and lets the drivers decide,
    // "only" hands every kart that kind, "rotate" kart k the kinds k, k+1, ... in turn; "use"
    // hands out nothing but the pickups' power-ups; "only", "rotate" and "use" also make the
    // computer drivers fire each power-up once it is ready; "none" races without pickups, as
    // the tracks did before they had any. Empty: no switch.
    static constexpr uint32_t kPowerupsBytes = 32;
    char powerups[kPowerupsBytes] = "";
    // "-ai-setting normal|easy|banded": the developer race's computer-driver setting ("normal" a
    // fixed difficulty); "banded" unless told.
    static constexpr uint32_t kAISettingBytes = 8;
    char aiSetting[kAISettingBytes] = "banded";
    // "-tune NAME=NUMBER" (again for more, at most kMaxTunes): a number value of the tuning
    // overridden for the run, e.g. to measure the game with one value changed; kept as the list
    // "name=number;..." (GameValueOverrides.h).
    static constexpr uint32_t kMaxTunes = 8;
    static constexpr uint32_t kTuneBytes = kMaxTunes * 88;
    char tune[kTuneBytes] = "";
};

// 0 with `out` filled, also when "-race" is absent (present false). 22 (EINVAL) with a trace
// line for a missing or malformed value, a grid rule not named above, a track name that is empty, too long or not a plain
// name, a capture file that is empty, too long, holds a control character or starts with '-',
// a "-uiscript" beside "-drivers script" or "-ui_nav", a "-ui_nav_out" without "-ui_nav", or a repeated switch; `out` is left as it was then. Switches other than these pass.
qevo::QEerrno parseRaceSwitches(int argumentCount, const char* const* arguments, RaceSwitches* out);

// The capture file made absolute against `workingDirectory` (the engine works from its own folder
// later): a name starting with '/' stays. 0; 22 (traced, `switches` unchanged) when the joined
// path would not fit or the folder is not absolute.
// The audio output file, the UI script and the navigation script and folder are made absolute the same way.
qevo::QEerrno resolveCaptureFile(RaceSwitches* switches, const char* workingDirectory);

// With "-audio-out", writes OpenAL Soft's configuration for its wave output beside the file
// ("<file>.alsoftrc") and points the library at it; call before the sound system starts. 0, or 5
// (EIO) when the configuration cannot be written. Without the switch a headless race takes the
// null output unless ALSOFT_DRIVERS is set.
qevo::QEerrno selectAudioOutput(const RaceSwitches& switches);

struct RaceSetting {
    const char* key; // "Race.track" ...
    char value[RaceSwitches::kScriptBytes];
};
constexpr uint32_t kRaceSettingCount = 10;
// The switches as settings, in a fixed order: track, laps, karts, mode, seed, workers, drivers,
// script, players, grid (the rule's name). Nothing (0) when the switches are not present.
uint32_t raceSwitchSettings(const RaceSwitches& switches, RaceSetting out[kRaceSettingCount]);

// The switches laid over a loaded configuration (they win over every layer): the Race settings
// (the front end's choice gives way to them), no demo input script (slot 0's script with "-drivers script"; with
// "-drivers line" the program's own pad in slot 0 and neither keyboard nor mouse; with
// "-drivers player" one input slot a local player, the race binding their devices itself, and
// a lost window focus pausing the race), the global generator's seed, every
// worker set and job chain capped at the "-workers" count ("WorkerMap.maxThreadsPerSet"), and a
// fixed 1/60 s step: with "-headless" no window and the steps run flat out, without it a window
// at 60 Hz and the race drawn ("RaceView.enabled"). "-capture" draws the race too, on the GL
// device, and writes the frame on the race view's request ("FrameCapture.onRequest"); the race
// goes on to its classification. "-camera-trace" sets "Camera.trace", "-stats" "Race.stats",
// "-sequences" "Race.sequences".
// Without "-race", a navigation script's run takes the script's pads, window and clock the same
// way and no race settings; other runs nothing.
void applyRaceSwitches(const RaceSwitches& switches, qevo::QeConfig& config);

// A run the command line drives to its end: a race, or a navigation script through the menus.
bool isBatchRun(const RaceSwitches& switches);

// Whether this run's configuration names a race on the command line ("Race.track" set).
bool isCommandLineRace(const qevo::QeConfig* config);
// A command-line race whose menus a UI script plays ("Race.uiScript" true).
bool isMenuScriptedRace(const qevo::QeConfig* config);
// A run without a command-line race whose menus a script plays: the front end chooses the race.
bool isScriptedMenuRun(const qevo::QeConfig* config);

// The switches of this run, kept from the command line for the configuration hook.
void setRunRaceSwitches(const RaceSwitches& switches);
const RaceSwitches& getRunRaceSwitches();
// The program's exit status a command-line race leaves (0 unless its track failed to load).
void setRaceExitStatus(int status);
int getRaceExitStatus();

} // namespace game
