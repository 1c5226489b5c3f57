// The headless race's switches, read and checked.
#include "main/RaceSwitches.h"

#include "base/core/QeConfig.h"
#include "base/core/maths/QeRandom.h"
#include "gameplay/race/RaceSeed.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace game {

namespace {

qevo::QEerrno refuse(const char* what, const char* value)
{
    qevo::qeTraceChannel("GAME", "Race switches: %s \"%.64s\"\n", what, value != nullptr ? value : "");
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

} // namespace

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
        {"-players", 1, 4},
    };
    for (int i = 1; i < argumentCount; ++i) {
        const char* arg = arguments[i];
        if (arg == nullptr)
            continue;
        const char* value = i + 1 < argumentCount ? arguments[i + 1] : nullptr;
        uint32_t bit = 0;
        if (std::strcmp(arg, "-race") == 0) {
            bit = 1u << 0;
            if (value == nullptr || !isPlainName(value))
                return refuse("bad track name", value);
            qevo::qeStringCopy(read.track, value, sizeof(read.track));
            read.present = true;
            ++i;
        } else if (std::strcmp(arg, "-headless") == 0) {
            bit = 1u << 1;
            read.headless = true;
        } else if (std::strcmp(arg, "-drivers") == 0) {
            bit = 1u << 2;
            if (value != nullptr && std::strcmp(value, "line") == 0) {
                read.drivers = RaceSwitches::eDriversLine;
                ++i;
            } else if (value != nullptr && std::strcmp(value, "script") == 0) {
                const char* file = i + 2 < argumentCount ? arguments[i + 2] : nullptr;
                if (file == nullptr || *file == '\0' || std::strlen(file) >= sizeof(read.script))
                    return refuse("bad driver script", file);
                read.drivers = RaceSwitches::eDriversScript;
                qevo::qeStringCopy(read.script, file, sizeof(read.script));
                i += 2;
            } else {
                return refuse("bad drivers", value);
            }
        } else {
            for (uint32_t n = 0; n < sizeof(numerics) / sizeof(numerics[0]); ++n) {
                if (std::strcmp(arg, numerics[n].name) != 0)
                    continue;
                long long number = 0;
                if (!readNumber(value, numerics[n].low, numerics[n].high, &number))
                    return refuse(arg, value);
                bit = 1u << (3 + n);
                switch (n) {
                case 0: read.laps = int32_t(number); break;
                case 1: read.karts = int32_t(number); break;
                case 2: read.mode = int32_t(number); break;
                case 3: read.seed = uint32_t(number); break;
                case 4: read.workers = int32_t(number); break;
                default: read.players = int32_t(number); break;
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
    // Every local player drives a kart of the grid.
    if (read.players > read.karts)
        return refuse("more players than karts", "-players");
    *out = read;
    return qevo::QE_OK;
}

uint32_t raceSwitchSettings(const RaceSwitches& switches, RaceSetting out[kRaceSettingCount])
{
    if (!switches.present)
        return 0;
    static const char* const driverNames[3] = {"none", "line", "script"};
    const char* keys[kRaceSettingCount] = {"Race.track", "Race.laps",    "Race.karts",   "Race.mode",
                                           "Race.seed",  "Race.workers", "Race.drivers", "Race.script",
                                           "Race.players"};
    for (uint32_t i = 0; i < kRaceSettingCount; ++i)
        out[i].key = keys[i];
    std::snprintf(out[0].value, sizeof(out[0].value), "%s", switches.track);
    std::snprintf(out[1].value, sizeof(out[1].value), "%d", int(switches.laps));
    std::snprintf(out[2].value, sizeof(out[2].value), "%d", int(switches.karts));
    std::snprintf(out[3].value, sizeof(out[3].value), "%d", int(switches.mode));
    std::snprintf(out[4].value, sizeof(out[4].value), "%u", unsigned(switches.seed));
    std::snprintf(out[5].value, sizeof(out[5].value), "%d", int(switches.workers));
    std::snprintf(out[6].value, sizeof(out[6].value), "%s", driverNames[switches.drivers < 3 ? switches.drivers : 0]);
    std::snprintf(out[7].value, sizeof(out[7].value), "%s", switches.script);
    std::snprintf(out[8].value, sizeof(out[8].value), "%d", int(switches.players));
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

void applyRaceSwitches(const RaceSwitches& switches, qevo::QeConfig& config)
{
    RaceSetting settings[kRaceSettingCount];
    const uint32_t count = raceSwitchSettings(switches, settings);
    if (count == 0)
        return;
    for (uint32_t i = 0; i < count; ++i)
        config.set(settings[i].key, settings[i].value);
    config.set("UI.skipFE", "true");
    config.set("Input.scriptFile", switches.drivers == RaceSwitches::eDriversScript ? switches.script : "");
    // The line driver plays slot 0 on a pad of its own; no keyboard or mouse comes first to take
    // the slot.
    const bool linePad = switches.drivers == RaceSwitches::eDriversLine;
    config.set("Input.scriptedPads", linePad ? "true" : "false");
    if (linePad) {
        config.set("InputLibs.keyboard", "false");
        config.set("InputLibs.mouse", "false");
        config.set("InputLibs.x_input", "true");
    }
    char seed[16];
    std::snprintf(seed, sizeof(seed), "%d", int32_t(switches.seed));
    config.set("Random.seed", seed);
    char workers[16];
    std::snprintf(workers, sizeof(workers), "%d", int(switches.workers));
    config.set("WorkerMap.maxThreadsPerSet", workers);
    seedRaceGenerator(qevo::qeGlobalRandom(), switches.seed);
    if (switches.headless) {
        config.set("Window.headless", "true");
        config.set("Window.fullscreen", "false");
        config.set("TimeManager.mode", "fixed");
        config.set("TimeManager.framePacing", "false");
        config.set("UI.pauseWithoutWindowFocus", "false");
    }
}

} // namespace game
