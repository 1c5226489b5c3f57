// The race's switches, read and checked.
#include "main/RaceSwitches.h"

#include "game_values/RaceOptionNames.h"

#include "base/core/QeConfig.h"
#include "base/core/maths/QeRandom.h"
#include "game_values/GameValueOverrides.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/race/RaceSeed.h"
#include "gameplay/race/RaceSetupManager.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace game {

const char* const kNoDisplayMessage = "Tumblewheel: no display; use -headless";

namespace {

bool isControl(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

qevo::QEerrno refuse(const char* what, const char* value)
{
    // The refused text is shown with its control characters made visible: it came from outside.
    char shown[65] = "";
    size_t length = 0;
    for (; value != nullptr && value[length] != '\0' && length < sizeof(shown) - 1; ++length)
        shown[length] = isControl(value[length]) ? '?' : value[length];
    shown[length] = '\0';
    qevo::qeTraceChannel("GAME", "Race switches: %s \"%s\"\n", what, shown);
    return qevo::QE_EINVAL;
}

// A whole decimal number in [low, high].
bool readNumber(const char* text, long long low, long long high, long long* out)
{
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || value < low || value > high)
        return false;
    *out = value;
    return true;
}

bool isPlainName(const char* text)
{
    const size_t length = std::strlen(text);
    if (length == 0 || length >= RaceSwitches::kTrackBytes)
        return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

// A file the user names for the picture: written where it says, but never an empty name, one
// longer than the capture takes, one with control characters, or a switch taken for a name.
bool isCaptureFileName(const char* text)
{
    if (text == nullptr || text[0] == '\0' || text[0] == '-')
        return false;
    const size_t length = std::strlen(text);
    if (length >= RaceSwitches::kCaptureBytes)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (isControl(text[i]))
            return false;
    return true;
}

enum SwitchBit : uint32_t {
    kBitRace = 1u << 0,
    kBitHeadless = 1u << 1,
    kBitDrivers = 1u << 2,
    kBitCapture = 1u << 3,
    kBitGrid = 1u << 4,
    kBitCameraTrace = 1u << 5,
    kBitStats = 1u << 6,
    kBitAudioOut = 1u << 7,
    kBitNavScript = 1u << 16,
    kBitNavOut = 1u << 17,
    kBitPowerups = 1u << 20,
    kBitWeather = 1u << 21,
    kBitUnlockLog = 1u << 22,
    kBitUnlocks = 1u << 23,
    kBitProfile = 1u << 24,
    kBitEvent = 1u << 25,
    kBitTeams = 1u << 26,
    kBitUIScript = 1u << 27,
    kBitSequences = 1u << 28,
    kBitDamage = 1u << 29,
    kBitAISetting = 1u << 30,
    kBitFirstNumeric = 8, // one bit per numeric switch from here
};

// Below a tenth of its racing speed slot 0 would not finish a race in any sensible time.
constexpr long long kLeastSlowPercent = 10;

// "-drivers line|ai|slow PERCENT|script FILE|player" at arguments[i]; the arguments it took past the switch.
qevo::QEerrno readDrivers(int argumentCount, const char* const* arguments, int i, RaceSwitches* read, int* taken)
{
    const char* value = i + 1 < argumentCount ? arguments[i + 1] : nullptr;
    if (value != nullptr && std::strcmp(value, "line") == 0) {
        read->drivers = RaceSwitches::eDriversLine;
        *taken = 1;
    } else if (value != nullptr && std::strcmp(value, "ai") == 0) {
        read->drivers = RaceSwitches::eDriversAI;
        *taken = 1;
    } else if (value != nullptr && std::strcmp(value, "slow") == 0) {
        const char* percent = i + 2 < argumentCount ? arguments[i + 2] : nullptr;
        long long number = 0;
        if (!readNumber(percent, kLeastSlowPercent, 100, &number))
            return refuse("bad slow driver percentage", percent);
        read->drivers = RaceSwitches::eDriversSlow;
        read->slowPercent = int32_t(number);
        *taken = 2;
    } else if (value != nullptr && std::strcmp(value, "player") == 0) {
        read->drivers = RaceSwitches::eDriversPlayer;
        *taken = 1;
    } else if (value != nullptr && std::strcmp(value, "script") == 0) {
        const char* file = i + 2 < argumentCount ? arguments[i + 2] : nullptr;
        if (file == nullptr || *file == '\0' || std::strlen(file) >= sizeof(read->script))
            return refuse("bad driver script", file);
        read->drivers = RaceSwitches::eDriversScript;
        qevo::qeStringCopy(read->script, file, sizeof(read->script));
        *taken = 2;
    } else {
        return refuse("bad drivers", value);
    }
    return qevo::QE_OK;
}

// "-capture FRAME FILE" at arguments[i]; takes two arguments.
qevo::QEerrno readCapture(int argumentCount, const char* const* arguments, int i, RaceSwitches* read)
{
    const char* frame = i + 1 < argumentCount ? arguments[i + 1] : nullptr;
    const char* file = i + 2 < argumentCount ? arguments[i + 2] : nullptr;
    long long number = 0;
    if (!readNumber(frame, 1, RaceSwitches::kMaxCaptureFrame, &number))
        return refuse("bad capture frame", frame);
    if (!isCaptureFileName(file))
        return refuse("bad capture file", file);
    read->captureFrame = uint32_t(number);
    qevo::qeStringCopy(read->captureFile, file, sizeof(read->captureFile));
    return qevo::QE_OK;
}

// "off", "on", "rotate" or "only:" followed by a power-up kind's name.
bool isPowerupsMode(const char* value)
{
    if (value == nullptr)
        return false;
    if (std::strcmp(value, "off") == 0 || std::strcmp(value, "on") == 0 || std::strcmp(value, "rotate") == 0 ||
        std::strcmp(value, "none") == 0 || std::strcmp(value, "use") == 0)
        return true;
    return std::strncmp(value, "only:", 5) == 0 && powerupKindByName(value + 5) != kPowerupNone;
}

// A race modifier by its field name ("mirror_mode" ... "rush_hour"); false for any other text.
bool raceModifierFromName(const char* name, uint32_t* modifier)
{
    for (uint32_t i = 0; name != nullptr && i < kRaceModifierCount; ++i) {
        if (std::strcmp(name, raceModifierFieldName(i)) == 0) {
            *modifier = i;
            return true;
        }
    }
    return false;
}

// A team count 0, 2, 3, 4 or 6 as its team mode 0-4; false for any other text.
bool teamModeFromCount(const char* value, int32_t* mode)
{
    static const char* const counts[] = {"0", "2", "3", "4", "6"};
    for (int32_t i = 0; value != nullptr && i < int32_t(sizeof(counts) / sizeof(counts[0])); ++i) {
        if (std::strcmp(value, counts[i]) == 0) {
            *mode = i;
            return true;
        }
    }
    return false;
}

// The race's damage option by its name: 0 normal, 1 off, 2 double, 3 fragile.
bool damageOptionFromName(const char* value, int32_t* option)
{
    static const char* const names[] = {"normal", "off", "double", "fragile"};
    for (int32_t i = 0; value != nullptr && i < int32_t(sizeof(names) / sizeof(names[0])); ++i) {
        if (std::strcmp(value, names[i]) == 0) {
            *option = i;
            return true;
        }
    }
    return false;
}

// One "-tune" entry checked and added to the switches' list; false for a malformed one or one
// past the last allowed.
bool appendTune(const char* value, RaceSwitches* read)
{
    GameValueOverride entry;
    const char* next = nullptr;
    if (value == nullptr || std::strchr(value, ';') != nullptr || !readGameValueOverride(value, &entry, &next))
        return false;
    uint32_t count = read->tune[0] != '\0' ? 1 : 0;
    for (const char* c = read->tune; *c != '\0'; ++c)
        count += *c == ';' ? 1 : 0;
    if (count >= RaceSwitches::kMaxTunes)
        return false;
    const size_t used = std::strlen(read->tune);
    std::snprintf(read->tune + used, sizeof(read->tune) - used, "%s%s=%s", used > 0 ? ";" : "", entry.name, entry.number);
    return true;
}

} // namespace

// A race mode by its name on the command line ("race", "elimination", ... "timetrial").
static bool raceModeFromName(const char* name, int32_t* mode)
{
    static const char* const names[] = {"race",         "elimination", "refuel",  "trophy",   "pole",
                                        "gates",        "total",       "corners", "timetrial"};
    for (int32_t i = 0; i < int32_t(sizeof(names) / sizeof(names[0])); ++i) {
        if (std::strcmp(name, names[i]) == 0) {
            *mode = i;
            return true;
        }
    }
    return false;
}

qevo::QEerrno parseRaceSwitches(int argumentCount, const char* const* arguments, RaceSwitches* out)
{
    RaceSwitches read;
    uint32_t seen = 0;
    struct Numeric {
        const char* name;
        long long low, high;
    };
    static const Numeric numerics[] = {
        {"-laps", 1, 99}, {"-karts", 1, 12}, {"-mode", 0, 8}, {"-seed", 0, 0xFFFFFFFFll}, {"-workers", 1, 64},
        {"-players", 1, 4}, {"-after-finish", 0, 600}, {"-ai-ability", 0, 100},
    };
    for (int i = 1; i < argumentCount; ++i) {
        const char* arg = arguments[i];
        if (arg == nullptr)
            continue;
        const char* value = i + 1 < argumentCount ? arguments[i + 1] : nullptr;
        uint32_t bit = 0;
        if (std::strcmp(arg, "-race") == 0) {
            bit = kBitRace;
            if (value == nullptr || !isPlainName(value))
                return refuse("bad track name", value);
            qevo::qeStringCopy(read.track, value, sizeof(read.track));
            read.present = true;
            ++i;
        } else if (std::strcmp(arg, "-headless") == 0) {
            bit = kBitHeadless;
            read.headless = true;
        } else if (std::strcmp(arg, "-camera-trace") == 0) {
            bit = kBitCameraTrace;
            read.cameraTrace = true;
        } else if (std::strcmp(arg, "-stats") == 0) {
            bit = kBitStats;
            read.stats = true;
        } else if (std::strcmp(arg, "-sequences") == 0) {
            bit = kBitSequences;
            read.sequences = true;
        } else if (std::strcmp(arg, "-unlocklog") == 0) {
            bit = kBitUnlockLog;
            read.unlockLog = true;
        } else if (std::strcmp(arg, "-drivers") == 0) {
            bit = kBitDrivers;
            int taken = 0;
            const qevo::QEerrno err = readDrivers(argumentCount, arguments, i, &read, &taken);
            if (err != qevo::QE_OK)
                return err;
            i += taken;
        } else if (std::strcmp(arg, "-grid") == 0) {
            bit = kBitGrid;
            if (!gridRuleFromName(value, &read.grid))
                return refuse("bad grid rule", value);
            ++i;
        } else if (std::strcmp(arg, "-audio-out") == 0) {
            bit = kBitAudioOut;
            if (!isCaptureFileName(value))
                return refuse("bad audio output file", value);
            qevo::qeStringCopy(read.audioOut, value, sizeof(read.audioOut));
            ++i;
        } else if (std::strcmp(arg, "-uiscript") == 0) {
            bit = kBitUIScript;
            if (!isCaptureFileName(value))
                return refuse("bad UI script file", value);
            qevo::qeStringCopy(read.uiScript, value, sizeof(read.uiScript));
            ++i;
        } else if (std::strcmp(arg, "-ui_nav") == 0) {
            bit = kBitNavScript;
            if (!isCaptureFileName(value))
                return refuse("bad navigation script file", value);
            qevo::qeStringCopy(read.navScript, value, sizeof(read.navScript));
            ++i;
        } else if (std::strcmp(arg, "-ui_nav_out") == 0) {
            bit = kBitNavOut;
            if (!isCaptureFileName(value))
                return refuse("bad navigation output folder", value);
            qevo::qeStringCopy(read.navOut, value, sizeof(read.navOut));
            ++i;
        } else if (std::strcmp(arg, "-weather") == 0) {
            bit = kBitWeather;
            if (value == nullptr || (std::strcmp(value, "dry") != 0 && std::strcmp(value, "wet") != 0))
                return refuse("bad weather", value);
            read.wet = std::strcmp(value, "wet") == 0;
            ++i;
        } else if (std::strcmp(arg, "-unlocks") == 0) {
            bit = kBitUnlocks;
            if (value == nullptr || (std::strcmp(value, "on") != 0 && std::strcmp(value, "off") != 0))
                return refuse("bad unlocks switch", value);
            read.unlocksOff = std::strcmp(value, "off") == 0;
            ++i;
        } else if (std::strcmp(arg, "-profile") == 0) {
            bit = kBitProfile;
            read.profile = true;
        } else if (std::strcmp(arg, "-event") == 0) {
            bit = kBitEvent;
            if (value == nullptr || (std::strcmp(value, "career") != 0 && std::strcmp(value, "freeplay") != 0 &&
                                     std::strcmp(value, "time_trial") != 0))
                return refuse("bad event structure", value);
            qevo::qeStringCopy(read.event, value, sizeof(read.event));
            ++i;
        } else if (std::strcmp(arg, "-powerups") == 0) {
            bit = kBitPowerups;
            if (!isPowerupsMode(value))
                return refuse("bad power-up mode", value);
            qevo::qeStringCopy(read.powerups, value, sizeof(read.powerups));
            ++i;
        } else if (std::strcmp(arg, "-modifier") == 0) {
            uint32_t modifier = 0;
            if (!raceModifierFromName(value, &modifier))
                return refuse("bad race modifier", value);
            read.modifiers |= 1u << modifier;
            ++i;
        } else if (std::strcmp(arg, "-ai-setting") == 0) {
            bit = kBitAISetting;
            if (value == nullptr || (std::strcmp(value, "normal") != 0 && std::strcmp(value, "easy") != 0 &&
                                     std::strcmp(value, "banded") != 0))
                return refuse("bad computer-driver setting", value);
            qevo::qeStringCopy(read.aiSetting, value, sizeof(read.aiSetting));
            ++i;
        } else if (std::strcmp(arg, "-tune") == 0) {
            if (!appendTune(value, &read))
                return refuse("bad tuning override", value);
            ++i;
        } else if (std::strcmp(arg, "-teams") == 0) {
            bit = kBitTeams;
            if (!teamModeFromCount(value, &read.teamMode))
                return refuse("bad team count", value);
            ++i;
        } else if (std::strcmp(arg, "-damage") == 0) {
            bit = kBitDamage;
            if (!damageOptionFromName(value, &read.damage))
                return refuse("bad damage option", value);
            ++i;
        } else if (std::strcmp(arg, "-mode") == 0 && value != nullptr && raceModeFromName(value, &read.mode)) {
            bit = 1u << (kBitFirstNumeric + 2);
            ++i;
        } else if (std::strcmp(arg, "-capture") == 0) {
            bit = kBitCapture;
            const qevo::QEerrno err = readCapture(argumentCount, arguments, i, &read);
            if (err != qevo::QE_OK)
                return err;
            i += 2;
        } else {
            for (uint32_t n = 0; n < sizeof(numerics) / sizeof(numerics[0]); ++n) {
                if (std::strcmp(arg, numerics[n].name) != 0)
                    continue;
                long long number = 0;
                if (!readNumber(value, numerics[n].low, numerics[n].high, &number))
                    return refuse(arg, value);
                bit = 1u << (kBitFirstNumeric + n);
                switch (n) {
                case 0: read.laps = int32_t(number); break;
                case 1: read.karts = int32_t(number); break;
                case 2: read.mode = int32_t(number); break;
                case 3: read.seed = uint32_t(number); break;
                case 4: read.workers = int32_t(number); break;
                case 5: read.players = int32_t(number); break;
                case 6: read.afterFinish = int32_t(number); break;
                default: read.aiAbility = int32_t(number); break;
                }
                ++i;
            }
        }
        if (bit != 0) {
            if ((seen & bit) != 0)
                return refuse("repeated switch", arg);
            seen |= bit;
        }
    }
    // The input script is one a run.
    if (read.uiScript[0] != '\0' && read.drivers == RaceSwitches::eDriversScript)
        return refuse("a UI script beside a driver script", "-uiscript");
    // One program plays the menus: an input script or a navigation script.
    if (read.uiScript[0] != '\0' && read.navScript[0] != '\0')
        return refuse("a UI script beside a navigation script", "-ui_nav");
    if (read.navOut[0] != '\0' && read.navScript[0] == '\0')
        return refuse("a navigation output folder without a navigation script", "-ui_nav_out");
    // Every local player drives a kart of the grid.
    if (read.players > read.karts)
        return refuse("more players than karts", "-players");
    // A race in a window is played: slot 0 is the player's unless the line says who drives it.
    if ((seen & kBitDrivers) == 0 && !read.headless)
        read.drivers = RaceSwitches::eDriversPlayer;
    *out = read;
    return qevo::QE_OK;
}

// `path` made absolute against `workingDirectory`; false when it would not fit.
static bool makeAbsolute(char* path, const char* workingDirectory)
{
    if (path[0] == '\0' || path[0] == '/')
        return true;
    if (workingDirectory == nullptr || workingDirectory[0] != '/')
        return false;
    char joined[RaceSwitches::kCaptureBytes];
    const size_t folder = std::strlen(workingDirectory);
    const bool slash = folder > 0 && workingDirectory[folder - 1] == '/';
    const int length = std::snprintf(joined, sizeof(joined), "%s%s%s", workingDirectory, slash ? "" : "/", path);
    if (length < 0 || size_t(length) >= sizeof(joined))
        return false;
    std::memcpy(path, joined, size_t(length) + 1);
    return true;
}

qevo::QEerrno resolveCaptureFile(RaceSwitches* switches, const char* workingDirectory)
{
    RaceSwitches resolved = *switches;
    if (resolved.captureFrame != 0 && !makeAbsolute(resolved.captureFile, workingDirectory))
        return refuse("capture path too long or no working folder", switches->captureFile);
    if (!makeAbsolute(resolved.audioOut, workingDirectory))
        return refuse("audio output path too long or no working folder", switches->audioOut);
    if (!makeAbsolute(resolved.uiScript, workingDirectory))
        return refuse("UI script path too long or no working folder", switches->uiScript);
    if (!makeAbsolute(resolved.navScript, workingDirectory))
        return refuse("navigation script path too long or no working folder", switches->navScript);
    if (!makeAbsolute(resolved.navOut, workingDirectory))
        return refuse("navigation output path too long or no working folder", switches->navOut);
    *switches = resolved;
    return qevo::QE_OK;
}

qevo::QEerrno selectAudioOutput(const RaceSwitches& switches)
{
    if (switches.audioOut[0] == '\0') {
        // Nobody hears a batch race: OpenAL Soft's null output keeps its sound running on a
        // machine without a sound device, unless the user chose an output.
        if (isBatchRun(switches) && switches.headless)
            setenv("ALSOFT_DRIVERS", "null", 0);
        return qevo::QE_OK;
    }
    char configPath[RaceSwitches::kCaptureBytes + 16];
    std::snprintf(configPath, sizeof(configPath), "%s.alsoftrc", switches.audioOut);
    FILE* file = std::fopen(configPath, "w");
    int written = -1;
    if (file != nullptr) {
        written = std::fprintf(file, "[general]\nfrequency = 44100\nchannels = stereo\nsample-type = int16\n"
                                     "[wave]\nfile = %s\n", switches.audioOut);
        if (std::fclose(file) != 0)
            written = -1;
    }
    if (written < 0) {
        qevo::qeTraceChannel("GAME", "Race switches: cannot write \"%s\"\n", configPath);
        return qevo::QE_EIO;
    }
    setenv("ALSOFT_CONF", configPath, 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    return qevo::QE_OK;
}

uint32_t raceSwitchSettings(const RaceSwitches& switches, RaceSetting out[kRaceSettingCount])
{
    if (!switches.present)
        return 0;
    static const char* const driverNames[6] = {"none", "line", "script", "player", "ai", "slow"};
    const char* keys[kRaceSettingCount] = {"Race.track", "Race.laps",    "Race.karts",   "Race.mode",
                                           "Race.seed",  "Race.workers", "Race.drivers", "Race.script",
                                           "Race.players", "Race.grid"};
    for (uint32_t i = 0; i < kRaceSettingCount; ++i)
        out[i].key = keys[i];
    std::snprintf(out[0].value, sizeof(out[0].value), "%s", switches.track);
    std::snprintf(out[1].value, sizeof(out[1].value), "%d", int(switches.laps));
    std::snprintf(out[2].value, sizeof(out[2].value), "%d", int(switches.karts));
    std::snprintf(out[3].value, sizeof(out[3].value), "%d", int(switches.mode));
    std::snprintf(out[4].value, sizeof(out[4].value), "%u", unsigned(switches.seed));
    std::snprintf(out[5].value, sizeof(out[5].value), "%d", int(switches.workers));
    std::snprintf(out[6].value, sizeof(out[6].value), "%s", driverNames[switches.drivers < 6 ? switches.drivers : 0]);
    std::snprintf(out[7].value, sizeof(out[7].value), "%s", switches.script);
    std::snprintf(out[8].value, sizeof(out[8].value), "%d", int(switches.players));
    const char* grid = gridRuleName(switches.grid);
    std::snprintf(out[9].value, sizeof(out[9].value), "%s", grid != nullptr ? grid : "humans-first");
    return kRaceSettingCount;
}

namespace {
RaceSwitches s_runSwitches;
std::atomic<int> s_exitStatus{0};
} // namespace

bool isCommandLineRace(const qevo::QeConfig* config)
{
    return config != nullptr && config->has("Race.track");
}

static bool menusPlayedByScript(const qevo::QeConfig* config)
{
    bool scripted = false;
    return config != nullptr && config->getBool("Race.uiScript", &scripted, false) == qevo::QE_OK && scripted;
}

bool isMenuScriptedRace(const qevo::QeConfig* config)
{
    return isCommandLineRace(config) && menusPlayedByScript(config);
}

bool isScriptedMenuRun(const qevo::QeConfig* config)
{
    return !isCommandLineRace(config) && menusPlayedByScript(config);
}

void setRaceExitStatus(int status)
{
    s_exitStatus.store(status);
}

int getRaceExitStatus()
{
    return s_exitStatus.load();
}

void setRunRaceSwitches(const RaceSwitches& switches)
{
    s_runSwitches = switches;
}

const RaceSwitches& getRunRaceSwitches()
{
    return s_runSwitches;
}

namespace {

// Who drives the local players' slots: the line driver's or the computer drivers' pads, a script's
// keyboard (slot 0) or the players' keyboards and pads.
void applyDriverInput(const RaceSwitches& switches, qevo::QeConfig& config)
{
    config.set("Input.scriptFile", switches.drivers == RaceSwitches::eDriversScript ? switches.script : switches.uiScript);
    // Either script plays the menus: each screen waits for its press.
    const bool navigated = switches.navScript[0] != '\0';
    config.set("Race.uiScript", switches.uiScript[0] != '\0' || navigated ? "true" : "false");
    config.set("UI.navScript", switches.navScript);
    config.set("UI.navOut", switches.navOut);
    // The menus' presses and a driving script's inputs last for frames of the fixed step, not for
    // wall time a loaded machine may spend in one frame, so a scripted kart drives the same line
    // however fast the steps run.
    const bool stepClocked = switches.uiScript[0] != '\0' || switches.drivers == RaceSwitches::eDriversScript;
    config.set("Input.scriptStepClock", stepClocked ? "true" : "false");
    // The line driver or the computer drivers play the local players' slots on pads of the program's
    // own; no keyboard or mouse comes first to take a slot.
    const bool computerSlotZero =
        switches.drivers == RaceSwitches::eDriversAI || switches.drivers == RaceSwitches::eDriversSlow;
    const bool linePad = switches.drivers == RaceSwitches::eDriversLine || computerSlotZero;
    // A navigation script presses on pads of the program's own too.
    config.set("Input.scriptedPads", linePad || navigated ? "true" : "false");
    // The computer drivers drive the local players' karts too, through those pads.
    if (computerSlotZero)
        config.set("AI.autoDrive", "true");
    if (switches.drivers == RaceSwitches::eDriversSlow) {
        char share[16];
        std::snprintf(share, sizeof(share), "%.2f", double(switches.slowPercent) / 100.0);
        config.set("AI.slotZeroPace", share);
    }
    if (linePad) {
        // Each local player's pad goes to the next free slot; the input keeps two slots unless told more.
        char slots[16];
        std::snprintf(slots, sizeof(slots), "%d", int(switches.players > 2 ? switches.players : 2));
        config.set("Input.maxPlayers", slots);
        config.set("InputLibs.keyboard", "false");
        config.set("InputLibs.mouse", "false");
        config.set("InputLibs.x_input", "true");
    }
    if (switches.drivers == RaceSwitches::eDriversPlayer) {
        // One slot a local player; the race itself gives each its keyboard layout and pad, which
        // the default assignment (every device to the next free slot) would undo.
        char players[16];
        std::snprintf(players, sizeof(players), "%d", int(switches.players));
        config.set("Input.maxPlayers", players);
        config.set("Input.useDefaultDeviceAssignment", "false");
        config.set("InputLibs.keyboard", "true");
        config.set("InputLibs.mouse", "true");
        config.set("InputLibs.x_input", "true");
    }
}

// Every race steps its clock by 1/60 s, so a drawn race and a headless one make the same steps:
// headless flat out, in a window paced to 60 Hz.
void applyWindowAndClock(const RaceSwitches& switches, qevo::QeConfig& config)
{
    config.set("Window.fullscreen", "false");
    config.set("TimeManager.mode", "fixed");
    // A race heard through the wave output keeps to real time, since the output writes at the
    // pace of a sound card and its file would otherwise hold only the wall-clock seconds.
    const bool paced = !switches.headless || switches.audioOut[0] != '\0';
    config.set("TimeManager.framePacing", paced ? "true" : "false");
    // A wall-clock budget would leave some of a frame's spawns to the next frame on a busy
    // processor, and the race would then depend on the machine's load.
    config.set("WorldObjects.createInstanceTimeBudget", "0");
    // Played in a window, losing the focus pauses as Esc does; a batch or line-driven race never stops.
    const bool played = !switches.headless && switches.drivers == RaceSwitches::eDriversPlayer;
    config.set("UI.pauseWithoutWindowFocus", played ? "true" : "false");
    config.set("Window.headless", switches.headless ? "true" : "false");
    // A batch race leaves the setting to the configuration's layers; pictures need the view.
    if (!switches.headless || switches.captureFrame != 0 || switches.navOut[0] != '\0')
        config.set("RaceView.enabled", "true");
    // The menus are drawn where someone sees them: a window, or a navigation script's pictures.
    if (!switches.headless || switches.navOut[0] != '\0')
        config.set("RaceView.frontEnd", "true");
    if (switches.navOut[0] != '\0') {
        // The navigation script's pictures: each capture names its own file, the settings none.
        // Taking frames on request would draw every frame as one a request may read; a capture
        // by name draws the frame it writes, and a headless run leaves the others undrawn.
        config.set("FrameCapture.exit", "false");
        config.set("Renderer.Gfx.backend", "gl");
    }
    if (switches.captureFrame == 0) {
        // Nobody sees a headless race's frames: drawing them would take a core from the race.
        if (switches.headless && !config.has("Renderer.Gfx.backend"))
            config.set("Renderer.Gfx.backend", "null");
        return;
    }
    char frame[16];
    std::snprintf(frame, sizeof(frame), "%u", unsigned(switches.captureFrame));
    config.set("RaceView.captureFrame", frame);
    config.set("FrameCapture.file", switches.captureFile);
    config.set("FrameCapture.onRequest", "true");
    config.set("FrameCapture.exit", "false");
    // A picture needs a device that draws, also where the environment asks for none.
    config.set("Renderer.Gfx.backend", "gl");
}

// A navigation script without a race plays the menus from the title: the script's pads, window
// and clock as a race's, no race settings, so the front end chooses the race.
void applyMenuRunSwitches(const RaceSwitches& switches, qevo::QeConfig& config)
{
    RaceSwitches menus = switches;
    menus.drivers = RaceSwitches::eDriversNone;
    applyDriverInput(menus, config);
    applyWindowAndClock(menus, config);
    // The player join takes a pad into each of its four quadrants. No keyboard or mouse takes a
    // slot first: a race's kart reads the slot of its player's local index, which is then the
    // pad the player joined on and its line driver feeds.
    config.set("Input.maxPlayers", "4");
    config.set("InputLibs.keyboard", "false");
    config.set("InputLibs.mouse", "false");
}

} // namespace

bool isBatchRun(const RaceSwitches& switches)
{
    return switches.present || switches.navScript[0] != '\0';
}

void applyRaceSwitches(const RaceSwitches& switches, qevo::QeConfig& config)
{
    RaceSetting settings[kRaceSettingCount];
    const uint32_t count = raceSwitchSettings(switches, settings);
    if (count == 0) {
        if (isBatchRun(switches))
            applyMenuRunSwitches(switches, config);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        config.set(settings[i].key, settings[i].value);
    applyDriverInput(switches, config);
    char seed[16];
    std::snprintf(seed, sizeof(seed), "%d", int32_t(switches.seed));
    config.set("Random.seed", seed);
    char workers[16];
    std::snprintf(workers, sizeof(workers), "%d", int(switches.workers));
    config.set("WorkerMap.maxThreadsPerSet", workers);
    seedRaceGenerator(qevo::qeGlobalRandom(), switches.seed);
    applyWindowAndClock(switches, config);
    if (switches.cameraTrace)
        config.set("Camera.trace", "true");
    if (switches.stats)
        config.set("Race.stats", "true");
    if (switches.sequences)
        config.set("Race.sequences", "true");
    if (switches.unlockLog)
        config.set("Race.unlocklog", "true");
    if (switches.unlocksOff)
        config.set("Race.unlocks", "false");
    if (switches.profile)
        config.set("Race.profile", "true");
    if (switches.event[0] != '\0')
        config.set("Race.event", switches.event);
    if (switches.powerups[0] != '\0') {
        config.set("Race.powerups", switches.powerups);
        if (std::strcmp(switches.powerups, "rotate") == 0 || std::strncmp(switches.powerups, "only:", 5) == 0 ||
            std::strcmp(switches.powerups, "use") == 0)
            config.set("AI.alwaysUse", "true");
    }
    if (switches.aiAbility >= 0) {
        char ability[16];
        std::snprintf(ability, sizeof(ability), "%d", int(switches.aiAbility));
        config.set("AI.overrideDDS", ability);
    }
    if (switches.wet)
        config.set("Race.weather", "wet");
    config.set("Race.aiSetting", switches.aiSetting);
    if (switches.tune[0] != '\0')
        config.set("Game.tune", switches.tune);
    if (switches.modifiers != 0) {
        char modifiers[16];
        std::snprintf(modifiers, sizeof(modifiers), "%u", unsigned(switches.modifiers));
        config.set("Race.modifiers", modifiers);
    }
    if (switches.teamMode != 0) {
        char teams[16];
        std::snprintf(teams, sizeof(teams), "%d", int(switches.teamMode));
        config.set("Race.teams", teams);
    }
    if (switches.damage >= 0) {
        char damage[16];
        std::snprintf(damage, sizeof(damage), "%d", int(switches.damage));
        config.set("Race.damage", damage);
    }
    if (switches.afterFinish > 0) {
        char seconds[16];
        std::snprintf(seconds, sizeof(seconds), "%d", int(switches.afterFinish));
        config.set("Race.afterFinish", seconds);
    }
}

} // namespace game
