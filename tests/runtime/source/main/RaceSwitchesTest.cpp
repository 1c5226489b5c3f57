// The race's switches: what they read, what they refuse, the settings they become.
#include "main/RaceSwitches.h"

#include "base/core/QeConfig.h"
#include "base/core/text/QeStringUtil.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace game;

namespace {

qevo::QEerrno parse(std::vector<const char*> args, RaceSwitches* out)
{
    args.insert(args.begin(), "tumblewheel");
    return parseRaceSwitches(int(args.size()), args.data(), out);
}

} // namespace

TEST(RaceSwitches, ReadsTheFullLine)
{
    RaceSwitches s;
    ASSERT_EQ(parse({"-race", "oval", "-laps", "3", "-karts", "12", "-headless", "-seed", "1", "-workers", "2",
                     "-drivers", "line", "-players", "4", "-other"},
                    &s),
              qevo::QE_OK);
    EXPECT_TRUE(s.present);
    EXPECT_STREQ(s.track, "oval");
    EXPECT_EQ(s.laps, 3);
    EXPECT_EQ(s.karts, 12);
    EXPECT_TRUE(s.headless);
    EXPECT_EQ(s.seed, 1u);
    EXPECT_EQ(s.workers, 2);
    EXPECT_EQ(s.drivers, uint32_t(RaceSwitches::eDriversLine));
    EXPECT_EQ(s.players, 4);

    RaceSetting settings[kRaceSettingCount];
    ASSERT_EQ(raceSwitchSettings(s, settings), kRaceSettingCount);
    EXPECT_STREQ(settings[0].key, "Race.track");
    EXPECT_STREQ(settings[0].value, "oval");
    EXPECT_STREQ(settings[4].value, "1");
    EXPECT_STREQ(settings[6].value, "line");
    EXPECT_STREQ(settings[8].key, "Race.players");
    EXPECT_STREQ(settings[8].value, "4");
    EXPECT_STREQ(settings[9].key, "Race.grid");
    EXPECT_STREQ(settings[9].value, "humans-first") << "the quick race's own rule unless asked";

    // Each race mode by its name or number, as the number in "Race.mode".
    struct ModeCase {
        const char* name;
        int32_t mode;
    };
    const ModeCase modes[] = {{"race", 0},  {"elimination", 1}, {"refuel", 2}, {"trophy", 3},    {"pole", 4},
                              {"gates", 5}, {"total", 6},       {"corners", 7}, {"timetrial", 8}, {"7", 7}};
    for (const ModeCase& c : modes) {
        RaceSwitches m;
        ASSERT_EQ(parse({"-race", "oval", "-mode", c.name}, &m), qevo::QE_OK) << c.name;
        EXPECT_EQ(m.mode, c.mode) << c.name;
        RaceSetting modeSettings[kRaceSettingCount];
        ASSERT_EQ(raceSwitchSettings(m, modeSettings), kRaceSettingCount);
        EXPECT_STREQ(modeSettings[3].key, "Race.mode");
        EXPECT_EQ(std::string(modeSettings[3].value), std::to_string(c.mode)) << c.name;
    }

    // Each grid rule by its name, back to the same name as a setting.
    struct GridCase {
        const char* name;
        int32_t rule;
    };
    const GridCase grids[] = {{"reverse", 0}, {"results", 1}, {"random", 2}, {"humans-first", 3}};
    for (const GridCase& g : grids) {
        RaceSwitches r;
        ASSERT_EQ(parse({"-race", "oval", "-grid", g.name}, &r), qevo::QE_OK) << g.name;
        EXPECT_EQ(r.grid, g.rule) << g.name;
        ASSERT_EQ(raceSwitchSettings(r, settings), kRaceSettingCount);
        EXPECT_STREQ(settings[9].value, g.name);
    }

    ASSERT_EQ(parse({"-race", "figure8", "-drivers", "script", "data/input/drive.txt", "-seed", "4294967295"}, &s),
              qevo::QE_OK);
    EXPECT_EQ(s.drivers, uint32_t(RaceSwitches::eDriversScript));
    EXPECT_STREQ(s.script, "data/input/drive.txt");
    EXPECT_EQ(s.seed, 4294967295u);
    EXPECT_EQ(s.laps, 3) << "defaults stay";
    EXPECT_EQ(s.players, 1) << "one view unless asked";

    // A slowed slot 0 takes its share of the racing speed in percent, 10 to 100.
    for (int32_t percent : {10, 70, 100}) {
        RaceSwitches slow;
        const std::string text = std::to_string(percent);
        ASSERT_EQ(parse({"-race", "oval", "-drivers", "slow", text.c_str(), "-seed", "2"}, &slow), qevo::QE_OK);
        EXPECT_EQ(slow.drivers, uint32_t(RaceSwitches::eDriversSlow));
        EXPECT_EQ(slow.slowPercent, percent);
        EXPECT_EQ(slow.seed, 2u) << "the percentage is the switch's own argument";
        ASSERT_EQ(raceSwitchSettings(slow, settings), kRaceSettingCount);
        EXPECT_STREQ(settings[6].value, "slow");
    }

    // Each player count of one to four, as many karts as players at the least.
    for (const char* count : {"1", "2", "3", "4"}) {
        RaceSwitches p;
        ASSERT_EQ(parse({"-race", "oval", "-karts", count, "-players", count}, &p), qevo::QE_OK) << count;
        EXPECT_EQ(p.players, std::atoi(count));
    }

    RaceSwitches none;
    ASSERT_EQ(parse({"-headless"}, &none), qevo::QE_OK);
    EXPECT_FALSE(none.present);
    EXPECT_EQ(raceSwitchSettings(none, settings), 0u);
}

TEST(RaceSwitches, RefusesMalformedValues)
{
    const std::string longName(64, 'a');
    const std::string longScript(256, 'f');
    const std::vector<std::vector<const char*>> bad = {
        {"-race"},
        {"-race", ""},
        {"-race", "../oval"},
        {"-race", "Oval"},
        {"-race", "ov al"},
        {"-race", longName.c_str()},
        {"-race", "oval", "-race", "oval"},
        {"-race", "oval", "-camera-trace", "-camera-trace"},
        {"-race", "oval", "-stats", "-stats"},
        {"-race", "oval", "-laps", "0"},
        {"-race", "oval", "-laps", "100"},
        {"-race", "oval", "-laps", "3x"},
        {"-race", "oval", "-laps", ""},
        {"-race", "oval", "-laps"},
        {"-race", "oval", "-karts", "13"},
        {"-race", "oval", "-mode", "9"},
        {"-race", "oval", "-mode", "-1"},
        {"-race", "oval", "-mode", "Elimination"},
        {"-race", "oval", "-mode", "pole", "-mode", "total"},
        {"-race", "oval", "-mode", "4", "-mode", "pole"},
        {"-race", "oval", "-mode"},
        {"-race", "oval", "-seed", "4294967296"},
        {"-race", "oval", "-seed", "-1"},
        {"-race", "oval", "-workers", "0"},
        {"-race", "oval", "-workers", "99999999999999999999"},
        {"-race", "oval", "-drivers", "fast"},
        {"-race", "oval", "-drivers"},
        {"-race", "oval", "-drivers", "script"},
        {"-race", "oval", "-drivers", "script", ""},
        {"-race", "oval", "-drivers", "script", longScript.c_str()},
        {"-race", "oval", "-drivers", "slow"},
        {"-race", "oval", "-drivers", "slow", "9"},
        {"-race", "oval", "-drivers", "slow", "101"},
        {"-race", "oval", "-drivers", "slow", "0.7"},
        {"-race", "oval", "-drivers", "slow", "seventy"},
        {"-race", "oval", "-players", "0"},
        {"-race", "oval", "-players", "5"},
        {"-race", "oval", "-players", "-2"},
        {"-race", "oval", "-players", "two"},
        {"-race", "oval", "-players"},
        {"-race", "oval", "-players", "2", "-players", "2"},
        {"-race", "oval", "-after-finish", "601"},
        {"-race", "oval", "-after-finish", "-1"},
        {"-race", "oval", "-after-finish"},
        {"-race", "oval", "-ai-ability", "101"},
        {"-race", "oval", "-ai-ability", "-1"},
        {"-race", "oval", "-ai-ability"},
        {"-race", "oval", "-karts", "3", "-players", "4"},
        {"-race", "oval", "-players", "2", "-karts", "1"},
        {"-race", "oval", "-drivers", "Player"},
        {"-race", "oval", "-grid"},
        {"-race", "oval", "-grid", ""},
        {"-race", "oval", "-grid", "2"},
        {"-race", "oval", "-grid", "Random"},
        {"-race", "oval", "-grid", "humans_first"},
        {"-race", "oval", "-grid", "random\n"},
        {"-race", "oval", "-grid", "random", "-grid", "reverse"},
        {"-race", "oval", "-powerups"},
        {"-race", "oval", "-powerups", ""},
        {"-race", "oval", "-powerups", "only"},
        {"-race", "oval", "-powerups", "only:"},
        {"-race", "oval", "-powerups", "only:drs"},
        {"-race", "oval", "-powerups", "only:DRS "},
        {"-race", "oval", "-powerups", "On"},
        {"-race", "oval", "-powerups", "on", "-powerups", "off"},
        {"-race", "oval", "-weather"},
        {"-race", "oval", "-weather", "rain"},
        {"-race", "oval", "-weather", "Wet"},
        {"-race", "oval", "-weather", "wet", "-weather", "dry"},
        {"-race", "oval", "-unlocks"},
        {"-race", "oval", "-unlocks", "Off"},
        {"-race", "oval", "-unlocks", "on", "-unlocks", "off"},
        {"-race", "oval", "-unlocklog", "-unlocklog"},
        {"-race", "oval", "-profile", "-profile"},
        {"-race", "oval", "-event"},
        {"-race", "oval", "-event", "party"},
        {"-race", "oval", "-event", "Career"},
        {"-race", "oval", "-event", "career", "-event", "freeplay"},
        {"-race", "oval", "-modifier"},
        {"-race", "oval", "-modifier", "Mirror Mode"},
        {"-race", "oval", "-modifier", "MONSOON"},
        {"-race", "oval", "-modifier", "rush_hours"},
        {"-race", "oval", "-teams"},
        {"-race", "oval", "-teams", "5"},
        {"-race", "oval", "-teams", "1"},
        {"-race", "oval", "-teams", "2x"},
        {"-race", "oval", "-teams", "2", "-teams", "4"},
        {"-race", "oval", "-damage"},
        {"-race", "oval", "-damage", "Double"},
        {"-race", "oval", "-damage", "2"},
        {"-race", "oval", "-damage", "double", "-damage", "off"},
        {"-race", "oval", "-ai-setting"},
        {"-race", "oval", "-ai-setting", "hard"},
        {"-race", "oval", "-ai-setting", "Normal"},
        {"-race", "oval", "-ai-setting", "easy", "-ai-setting", "normal"},
        {"-race", "oval", "-tune"},
        {"-race", "oval", "-tune", "ai.band"},
        {"-race", "oval", "-tune", "ai.band="},
        {"-race", "oval", "-tune", "=5"},
        {"-race", "oval", "-tune", "ai-band=5"},
        {"-race", "oval", "-tune", "ai.band=five"},
        {"-race", "oval", "-tune", "ai.band=5;ai.rear=5"},
        {"-race", "oval", "-tune", "ai.band=inf"},
    };
    for (const auto& args : bad) {
        RaceSwitches s;
        s.laps = 42;
        EXPECT_EQ(parse(args, &s), qevo::QE_EINVAL) << args.back();
        EXPECT_EQ(s.laps, 42) << "a refused line leaves the record alone";
        EXPECT_FALSE(s.present);
    }
}

TEST(RaceSwitches, LaidOverTheConfigurationTheyWinAndMakeTheRunHeadless)
{
    qetest::QeTestPool pool;
    qevo::QeConfig config;
    ASSERT_EQ(config.init(pool), qevo::QE_OK);
    ASSERT_EQ(config.set("Input.scriptFile", "data/input/demo.txt"), qevo::QE_OK);
    ASSERT_EQ(config.set("TimeManager.mode", "realtime_smoothed"), qevo::QE_OK);
    RaceSwitches read;
    ASSERT_EQ(parse({"-race", "figure8", "-laps", "2", "-headless", "-seed", "7", "-workers", "3", "-players", "2",
                     "-after-finish", "15", "-ai-ability", "50"},
                    &read),
              qevo::QE_OK);
    applyRaceSwitches(read, config);
    struct Expect {
        const char* key;
        const char* value;
    };
    const Expect expected[] = {
        {"Race.track", "figure8"}, {"Race.laps", "2"},       {"Race.players", "2"},       {"Race.seed", "7"},           {"Random.seed", "7"},
        {"Input.scriptFile", ""},  {"TimeManager.mode", "fixed"}, {"TimeManager.framePacing", "false"},
        {"Window.headless", "true"}, {"WorkerMap.maxThreadsPerSet", "3"}, {"Input.scriptedPads", "true"},
        {"InputLibs.keyboard", "false"}, {"InputLibs.mouse", "false"}, {"InputLibs.x_input", "true"},
        {"WorldObjects.createInstanceTimeBudget", "0"}, {"Race.afterFinish", "15"}, {"AI.overrideDDS", "50"},
    };
    for (const Expect& e : expected) {
        char value[64] = "?";
        EXPECT_EQ(config.getString(e.key, value, sizeof(value), "?"), qevo::QE_OK) << e.key;
        EXPECT_STREQ(value, e.value) << e.key;
    }
    // The developer's shortcut from the title stays the developer's: a race of the line is not it.
    EXPECT_FALSE(config.has("UI.skipFE"));

    // A script plays slot 0 through the keyboard and pads it names.
    qevo::QeConfig scripted;
    ASSERT_EQ(scripted.init(pool), qevo::QE_OK);
    ASSERT_EQ(parse({"-race", "oval", "-drivers", "script", "drive.txt"}, &read), qevo::QE_OK);
    applyRaceSwitches(read, scripted);
    char value[64] = "?";
    scripted.getString("Input.scriptFile", value, sizeof(value), "?");
    EXPECT_STREQ(value, "drive.txt");
    scripted.getString("Input.scriptedPads", value, sizeof(value), "?");
    EXPECT_STREQ(value, "false");
    EXPECT_FALSE(scripted.has("InputLibs.keyboard"));
    EXPECT_FALSE(scripted.has("AI.overrideDDS")) << "without -ai-ability the difficulty allocates";
}

TEST(RaceSwitches, PowerupModesSetTheTestAidAndWhetherTheDriversAlwaysFire)
{
    struct Case {
        const char* mode;
        const char* alwaysUse; // "?" when not set
    } const cases[] = {{"off", "?"}, {"on", "?"}, {"rotate", "true"}, {"only:DRS", "true"}, {"only:TripleKers", "true"}};
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        qevo::QeConfig config;
        ASSERT_EQ(config.init(pool), qevo::QE_OK);
        RaceSwitches read;
        ASSERT_EQ(parse({"-race", "oval", "-headless", "-powerups", c.mode}, &read), qevo::QE_OK) << c.mode;
        applyRaceSwitches(read, config);
        char value[64] = "?";
        config.getString("Race.powerups", value, sizeof(value), "?");
        EXPECT_STREQ(value, c.mode);
        std::strcpy(value, "?");
        config.getString("AI.alwaysUse", value, sizeof(value), "?");
        EXPECT_STREQ(value, c.alwaysUse) << c.mode;
    }
}

TEST(RaceSwitches, AWetRaceSaysSoInTheConfiguration)
{
    struct Case {
        const char* weather; // null: no switch
        const char* setting; // "?" when not set
    } const cases[] = {{nullptr, "?"}, {"dry", "?"}, {"wet", "wet"}};
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        qevo::QeConfig config;
        ASSERT_EQ(config.init(pool), qevo::QE_OK);
        RaceSwitches read;
        if (c.weather != nullptr)
            ASSERT_EQ(parse({"-race", "oval", "-headless", "-weather", c.weather}, &read), qevo::QE_OK) << c.weather;
        else
            ASSERT_EQ(parse({"-race", "oval", "-headless"}, &read), qevo::QE_OK);
        applyRaceSwitches(read, config);
        char value[16] = "?";
        config.getString("Race.weather", value, sizeof(value), "?");
        EXPECT_STREQ(value, c.setting) << (c.weather != nullptr ? c.weather : "none");
    }
}

TEST(RaceSwitches, TheComputerDriversSettingIsBandedUnlessTold)
{
    struct Case {
        const char* setting; // null: no switch
        const char* expect;
    } const cases[] = {{nullptr, "banded"}, {"normal", "normal"}, {"easy", "easy"}, {"banded", "banded"}};
    for (const Case& c : cases) {
        RaceSwitches read;
        std::vector<const char*> args = {"-race", "oval", "-headless"};
        if (c.setting != nullptr) {
            args.push_back("-ai-setting");
            args.push_back(c.setting);
        }
        ASSERT_EQ(parse(args, &read), qevo::QE_OK);
        qetest::QeTestPool pool;
        qevo::QeConfig config;
        ASSERT_EQ(config.init(pool), qevo::QE_OK);
        applyRaceSwitches(read, config);
        char value[16] = "?";
        config.getString("Race.aiSetting", value, sizeof(value), "?");
        EXPECT_STREQ(value, c.expect) << (c.setting != nullptr ? c.setting : "none");
    }
}

TEST(RaceSwitches, TuningOverridesBecomeOneListUpToTheirLimit)
{
    std::vector<const char*> args = {"-race", "oval", "-headless", "-tune", "ai.pack_manager.forward_band=1e5", "-tune",
                                     "ai.pack_manager.rear_band=-3"};
    RaceSwitches read;
    ASSERT_EQ(parse(args, &read), qevo::QE_OK);
    qetest::QeTestPool pool;
    qevo::QeConfig config;
    ASSERT_EQ(config.init(pool), qevo::QE_OK);
    applyRaceSwitches(read, config);
    char value[RaceSwitches::kTuneBytes] = "?";
    config.getString("Game.tune", value, sizeof(value), "?");
    EXPECT_STREQ(value, "ai.pack_manager.forward_band=1e5;ai.pack_manager.rear_band=-3");
    std::vector<std::string> names;
    for (uint32_t i = 2; i < RaceSwitches::kMaxTunes; ++i)
        names.push_back("a" + std::string(60, 'b') + std::to_string(i) + "=12345678901234567890");
    for (const std::string& name : names) {
        args.push_back("-tune");
        args.push_back(name.c_str());
    }
    ASSERT_EQ(parse(args, &read), qevo::QE_OK) << "the longest entries fit " << RaceSwitches::kMaxTunes;
    args.push_back("-tune");
    args.push_back("one.more=1");
    EXPECT_EQ(parse(args, &read), qevo::QE_EINVAL) << "one past the limit";
}

TEST(RaceSwitches, ModifiersAndTeamsBecomeRaceSettings)
{
    struct Case {
        std::vector<const char*> args;
        const char* modifiers; // "Race.modifiers", "?" when not set
        const char* teams;     // "Race.teams", "?" when not set
    };
    const Case cases[] = {
        {{"-race", "oval"}, "?", "?"},
        {{"-race", "oval", "-modifier", "mirror_mode"}, "1", "?"},
        {{"-race", "oval", "-modifier", "monsoon", "-modifier", "rush_hour"}, "72", "?"},
        {{"-race", "oval", "-modifier", "punch_drunk", "-teams", "6"}, "4", "4"},
        {{"-race", "oval", "-teams", "2"}, "?", "1"},
        {{"-race", "oval", "-teams", "0"}, "?", "?"},
    };
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        qevo::QeConfig config;
        ASSERT_EQ(config.init(pool), qevo::QE_OK);
        RaceSwitches read;
        ASSERT_EQ(parse(c.args, &read), qevo::QE_OK) << c.args.back();
        applyRaceSwitches(read, config);
        char value[16] = "?";
        config.getString("Race.modifiers", value, sizeof(value), "?");
        EXPECT_STREQ(value, c.modifiers) << c.args.back();
        std::strcpy(value, "?");
        config.getString("Race.teams", value, sizeof(value), "?");
        EXPECT_STREQ(value, c.teams) << c.args.back();
    }
}

TEST(RaceSwitches, TheDamageOptionBecomesARaceSetting)
{
    struct Case {
        std::vector<const char*> args;
        const char* damage; // "Race.damage", "?" when not set
    };
    const Case cases[] = {
        {{"-race", "oval"}, "?"},
        {{"-race", "oval", "-damage", "normal"}, "0"},
        {{"-race", "oval", "-damage", "off"}, "1"},
        {{"-race", "oval", "-damage", "double"}, "2"},
        {{"-race", "oval", "-damage", "fragile"}, "3"},
    };
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        qevo::QeConfig config;
        ASSERT_EQ(config.init(pool), qevo::QE_OK);
        RaceSwitches read;
        ASSERT_EQ(parse(c.args, &read), qevo::QE_OK) << c.args.back();
        applyRaceSwitches(read, config);
        char value[16] = "?";
        config.getString("Race.damage", value, sizeof(value), "?");
        EXPECT_STREQ(value, c.damage) << c.args.back();
    }
}

TEST(RaceSwitches, UnlockSwitchesBecomeRaceSettings)
{
    struct Case {
        std::vector<const char*> args;
        const char* log;     // "Race.unlocklog", "?" when not set
        const char* unlocks; // "Race.unlocks", "?" when not set
    };
    const Case cases[] = {
        {{"-race", "oval"}, "?", "?"},
        {{"-race", "oval", "-unlocklog"}, "true", "?"},
        {{"-race", "oval", "-unlocks", "on"}, "?", "?"},
        {{"-race", "oval", "-unlocks", "off", "-unlocklog"}, "true", "false"},
    };
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        qevo::QeConfig config;
        ASSERT_EQ(config.init(pool), qevo::QE_OK);
        RaceSwitches read;
        ASSERT_EQ(parse(c.args, &read), qevo::QE_OK) << c.args.back();
        applyRaceSwitches(read, config);
        char value[16] = "?";
        config.getString("Race.unlocklog", value, sizeof(value), "?");
        EXPECT_STREQ(value, c.log) << c.args.back();
        std::strcpy(value, "?");
        config.getString("Race.unlocks", value, sizeof(value), "?");
        EXPECT_STREQ(value, c.unlocks) << c.args.back();
    }
}

TEST(RaceSwitches, ProfileAndEventBecomeRaceSettings)
{
    struct Case {
        std::vector<const char*> args;
        const char* profile; // "Race.profile", "?" when not set
        const char* event;   // "Race.event", "?" when not set
    };
    const Case cases[] = {
        {{"-race", "oval"}, "?", "?"},
        {{"-race", "oval", "-profile"}, "true", "?"},
        {{"-race", "oval", "-event", "career", "-profile"}, "true", "career"},
        {{"-race", "oval", "-event", "time_trial"}, "?", "time_trial"},
    };
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        qevo::QeConfig config;
        ASSERT_EQ(config.init(pool), qevo::QE_OK);
        RaceSwitches read;
        ASSERT_EQ(parse(c.args, &read), qevo::QE_OK) << c.args.back();
        applyRaceSwitches(read, config);
        char value[16] = "?";
        config.getString("Race.profile", value, sizeof(value), "?");
        EXPECT_STREQ(value, c.profile) << c.args.back();
        std::strcpy(value, "?");
        config.getString("Race.event", value, sizeof(value), "?");
        EXPECT_STREQ(value, c.event) << c.args.back();
    }
}

TEST(RaceSwitches, AbsentTheyLeaveTheConfigurationAlone)
{
    qetest::QeTestPool pool;
    qevo::QeConfig config;
    ASSERT_EQ(config.init(pool), qevo::QE_OK);
    ASSERT_EQ(config.set("Input.scriptFile", "data/input/demo.txt"), qevo::QE_OK);
    RaceSwitches none;
    applyRaceSwitches(none, config);
    EXPECT_FALSE(config.has("Race.track"));
    char value[64] = "";
    config.getString("Input.scriptFile", value, sizeof(value), "");
    EXPECT_STREQ(value, "data/input/demo.txt");
}

// "-capture FRAME FILE": the frame counts from 1; the file is outside input, written where it
// says but never empty, too long, with control characters, or a switch taken for a name.
TEST(RaceSwitches, CaptureReadsAFrameAndAFileOrRefusesTheLine)
{
    const std::string longest(RaceSwitches::kCaptureBytes - 1, 'p');
    const std::string tooLong(RaceSwitches::kCaptureBytes, 'p');
    struct Case {
        std::vector<const char*> args;
        qevo::QEerrno expect;
        uint32_t frame;
        const char* file;
    };
    const Case cases[] = {
        {{"-capture", "753", "race.png"}, qevo::QE_OK, 753, "race.png"},
        {{"-capture", "1", "/tmp/a b/race.png"}, qevo::QE_OK, 1, "/tmp/a b/race.png"},
        {{"-capture", "1000000", "../out.png"}, qevo::QE_OK, 1000000, "../out.png"},
        {{"-capture", "5", longest.c_str()}, qevo::QE_OK, 5, longest.c_str()},
        {{"-capture"}, qevo::QE_EINVAL, 0, ""},
        {{"-capture", "5"}, qevo::QE_EINVAL, 0, ""},
        {{"-capture", "0", "race.png"}, qevo::QE_EINVAL, 0, ""},
        {{"-capture", "-3", "race.png"}, qevo::QE_EINVAL, 0, ""},
        {{"-capture", "1000001", "race.png"}, qevo::QE_EINVAL, 0, ""},
        {{"-capture", "12x", "race.png"}, qevo::QE_EINVAL, 0, ""},
        {{"-capture", "", "race.png"}, qevo::QE_EINVAL, 0, ""},
        {{"-capture", "5", ""}, qevo::QE_EINVAL, 0, ""},
        {{"-capture", "5", tooLong.c_str()}, qevo::QE_EINVAL, 0, ""},
        {{"-capture", "5", "race\npng"}, qevo::QE_EINVAL, 0, ""},
        {{"-capture", "5", "race\x1b[2J.png"}, qevo::QE_EINVAL, 0, ""},
        {{"-capture", "5", "race\x7f.png"}, qevo::QE_EINVAL, 0, ""},
        {{"-capture", "5", "-headless"}, qevo::QE_EINVAL, 0, ""},
        {{"-capture", "5", "a.png", "-capture", "6", "b.png"}, qevo::QE_EINVAL, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = {"-race", "oval", "-headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RaceSwitches s;
        s.laps = 42;
        const std::string shown = std::string(c.args.size() > 2 ? c.args[2] : "").substr(0, 40);
        ASSERT_EQ(parse(args, &s), c.expect) << shown;
        if (c.expect != qevo::QE_OK) {
            EXPECT_EQ(s.laps, 42) << "a refused line leaves the record alone: " << shown;
            continue;
        }
        EXPECT_EQ(s.captureFrame, c.frame) << shown;
        EXPECT_STREQ(s.captureFile, c.file);
    }
}

TEST(RaceSwitches, ACaptureFileIsMadeAbsoluteAgainstTheWorkingFolder)
{
    // With "/race.png" one character past the longest path the capture takes.
    const std::string deep = "/" + std::string(RaceSwitches::kCaptureBytes - 10, 'd');
    const std::string deepest = "/" + std::string(RaceSwitches::kCaptureBytes - 11, 'd');
    const std::string deepestFile = deepest + "/race.png";
    struct Case {
        const char* file;
        const char* folder;
        qevo::QEerrno expect;
        const char* result;
    };
    const Case cases[] = {
        {"race.png", "/work/tw", qevo::QE_OK, "/work/tw/race.png"},
        {"build/release/race.png", "/work/tw/", qevo::QE_OK, "/work/tw/build/release/race.png"},
        {"/tmp/race.png", "/work", qevo::QE_OK, "/tmp/race.png"},
        {"/tmp/race.png", nullptr, qevo::QE_OK, "/tmp/race.png"},
        {"race.png", nullptr, qevo::QE_EINVAL, "race.png"},
        {"race.png", "relative", qevo::QE_EINVAL, "race.png"},
        {"race.png", deep.c_str(), qevo::QE_EINVAL, "race.png"},
        {"race.png", deepest.c_str(), qevo::QE_OK, deepestFile.c_str()},
    };
    for (const Case& c : cases) {
        RaceSwitches s;
        ASSERT_EQ(parse({"-race", "oval", "-headless", "-capture", "9", c.file}, &s), qevo::QE_OK);
        EXPECT_EQ(resolveCaptureFile(&s, c.folder), c.expect) << c.file << " in " << (c.folder ? c.folder : "null");
        EXPECT_STREQ(s.captureFile, c.result);
    }
    RaceSwitches none;
    ASSERT_EQ(parse({"-race", "oval", "-headless"}, &none), qevo::QE_OK);
    EXPECT_EQ(resolveCaptureFile(&none, nullptr), qevo::QE_OK) << "nothing to resolve without -capture";
}

// "-audio-out FILE": the same rules as the capture file; the path is made absolute, and the wave
// output's configuration lands beside the file.
TEST(RaceSwitches, AudioOutputTakesAFileAndWritesTheWaveConfiguration)
{
    struct Case {
        std::vector<const char*> args;
        qevo::QEerrno expect;
    };
    const Case cases[] = {
        {{"-audio-out", "race.wav"}, qevo::QE_OK},
        {{"-audio-out"}, qevo::QE_EINVAL},
        {{"-audio-out", ""}, qevo::QE_EINVAL},
        {{"-audio-out", "-headless"}, qevo::QE_EINVAL},
        {{"-audio-out", "race\n.wav"}, qevo::QE_EINVAL},
        {{"-audio-out", "a.wav", "-audio-out", "b.wav"}, qevo::QE_EINVAL},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = {"-race", "oval", "-headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RaceSwitches s;
        EXPECT_EQ(parse(args, &s), c.expect) << (c.args.size() > 1 ? c.args[1] : "");
    }
    RaceSwitches s;
    ASSERT_EQ(parse({"-race", "oval", "-headless", "-audio-out", "race.wav"}, &s), qevo::QE_OK);
    ASSERT_EQ(resolveCaptureFile(&s, "/tmp"), qevo::QE_OK);
    EXPECT_STREQ(s.audioOut, "/tmp/race.wav");
    EXPECT_STREQ(s.captureFile, "") << "no capture asked for";

    const std::string folder = ::testing::TempDir();
    const std::string wave = folder + (folder.back() == '/' ? "" : "/") + "audio_out_switch.wav";
    qevo::qeStringCopy(s.audioOut, wave.c_str(), sizeof(s.audioOut));
    const char* oldConf = getenv("ALSOFT_CONF");
    const char* oldDrivers = getenv("ALSOFT_DRIVERS");
    const std::string keptConf = oldConf != nullptr ? oldConf : "", keptDrivers = oldDrivers != nullptr ? oldDrivers : "";
    ASSERT_EQ(selectAudioOutput(s), qevo::QE_OK);
    EXPECT_STREQ(getenv("ALSOFT_DRIVERS"), "wave");
    EXPECT_EQ(std::string(getenv("ALSOFT_CONF")), wave + ".alsoftrc");
    FILE* conf = fopen((wave + ".alsoftrc").c_str(), "r");
    ASSERT_NE(conf, nullptr);
    char text[512] = "";
    const size_t read = fread(text, 1, sizeof(text) - 1, conf);
    fclose(conf);
    text[read] = 0;
    EXPECT_NE(std::string(text).find("file = " + wave + "\n"), std::string::npos) << text;
    oldConf != nullptr ? setenv("ALSOFT_CONF", keptConf.c_str(), 1) : unsetenv("ALSOFT_CONF");
    oldDrivers != nullptr ? setenv("ALSOFT_DRIVERS", keptDrivers.c_str(), 1) : unsetenv("ALSOFT_DRIVERS");

    RaceSwitches missing;
    qevo::qeStringCopy(missing.audioOut, "/nonexistent-folder/x/race.wav", sizeof(missing.audioOut));
    EXPECT_EQ(selectAudioOutput(missing), qevo::QE_EIO);
    EXPECT_EQ(selectAudioOutput(RaceSwitches()), qevo::QE_OK) << "nothing without the switch or a race";
}

// "-uiscript FILE": the capture file's rules, one input script a run; the script becomes the
// run's input script, made absolute, and the menus wait for it.
TEST(RaceSwitches, AUIScriptPlaysTheMenusThroughTheInputScript)
{
    struct Case {
        std::vector<const char*> args;
        qevo::QEerrno expect;
    };
    const Case cases[] = {
        {{"-uiscript", "quick_race.txt"}, qevo::QE_OK},
        {{"-uiscript"}, qevo::QE_EINVAL},
        {{"-uiscript", ""}, qevo::QE_EINVAL},
        {{"-uiscript", "-laps"}, qevo::QE_EINVAL},
        {{"-uiscript", "quick\trace.txt"}, qevo::QE_EINVAL},
        {{"-uiscript", "a.txt", "-uiscript", "b.txt"}, qevo::QE_EINVAL},
        {{"-uiscript", "a.txt", "-drivers", "script", "drive.txt"}, qevo::QE_EINVAL},
        {{"-uiscript", "a.txt", "-drivers", "line"}, qevo::QE_OK},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = {"-race", "oval", "-headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RaceSwitches s;
        EXPECT_EQ(parse(args, &s), c.expect) << (c.args.size() > 1 ? c.args[1] : "") << " " << c.args.size();
    }
    RaceSwitches s;
    ASSERT_EQ(parse({"-race", "oval", "-headless", "-uiscript", "tests/ui/quick_race.txt"}, &s), qevo::QE_OK);
    ASSERT_EQ(resolveCaptureFile(&s, "/work/tw"), qevo::QE_OK);
    EXPECT_STREQ(s.uiScript, "/work/tw/tests/ui/quick_race.txt");
    qetest::QeTestPool pool;
    qevo::QeConfig config;
    ASSERT_EQ(config.init(pool), qevo::QE_OK);
    applyRaceSwitches(s, config);
    char value[300] = "?";
    config.getString("Input.scriptFile", value, sizeof(value), "?");
    EXPECT_STREQ(value, "/work/tw/tests/ui/quick_race.txt");
    config.getString("Race.uiScript", value, sizeof(value), "?");
    EXPECT_STREQ(value, "true");
    config.getString("Input.scriptStepClock", value, sizeof(value), "?");
    EXPECT_STREQ(value, "true") << "the script's presses last for frames";
    RaceSwitches plain;
    ASSERT_EQ(parse({"-race", "oval", "-headless"}, &plain), qevo::QE_OK);
    qevo::QeConfig batch;
    ASSERT_EQ(batch.init(pool), qevo::QE_OK);
    applyRaceSwitches(plain, batch);
    batch.getString("Race.uiScript", value, sizeof(value), "?");
    EXPECT_STREQ(value, "false") << "a batch race passes the screens by itself";
    batch.getString("Input.scriptStepClock", value, sizeof(value), "?");
    EXPECT_STREQ(value, "false") << "no script, no script clock";
    RaceSwitches driven;
    ASSERT_EQ(parse({"-race", "oval", "-headless", "-drivers", "script", "drive.txt"}, &driven), qevo::QE_OK);
    qevo::QeConfig scripted;
    ASSERT_EQ(scripted.init(pool), qevo::QE_OK);
    applyRaceSwitches(driven, scripted);
    scripted.getString("Input.scriptStepClock", value, sizeof(value), "?");
    EXPECT_STREQ(value, "true") << "a driving script's inputs fall on the same race frames however fast the steps run";
}

// "-ui_nav FILE [-ui_nav_out DIR]": the capture file's rules, one menu script a run, the folder
// only with a script; both made absolute; the menus wait for presses on the program's own pads,
// and a run with pictures draws on the GL device with captures by name.
TEST(RaceSwitches, ANavigationScriptPlaysTheMenusAndNamesItsPictureFolder)
{
    struct Case {
        std::vector<const char*> args;
        qevo::QEerrno expect;
    };
    const Case cases[] = {
        {{"-ui_nav", "boot_to_race.nav"}, qevo::QE_OK},
        {{"-ui_nav", "boot_to_race.nav", "-ui_nav_out", "frames"}, qevo::QE_OK},
        {{"-ui_nav"}, qevo::QE_EINVAL},
        {{"-ui_nav", ""}, qevo::QE_EINVAL},
        {{"-ui_nav", "-laps"}, qevo::QE_EINVAL},
        {{"-ui_nav", "a\nb.nav"}, qevo::QE_EINVAL},
        {{"-ui_nav", "a.nav", "-ui_nav", "b.nav"}, qevo::QE_EINVAL},
        {{"-ui_nav", "a.nav", "-ui_nav_out"}, qevo::QE_EINVAL},
        {{"-ui_nav", "a.nav", "-ui_nav_out", "-seed"}, qevo::QE_EINVAL},
        {{"-ui_nav", "a.nav", "-ui_nav_out", "x", "-ui_nav_out", "y"}, qevo::QE_EINVAL},
        {{"-ui_nav_out", "frames"}, qevo::QE_EINVAL},
        {{"-ui_nav", "a.nav", "-uiscript", "quick_race.txt"}, qevo::QE_EINVAL},
        {{"-ui_nav", "a.nav", "-drivers", "script", "drive.txt"}, qevo::QE_OK},
    };
    for (const Case& c : cases) {
        std::vector<const char*> args = {"-race", "oval", "-headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RaceSwitches s;
        EXPECT_EQ(parse(args, &s), c.expect) << (c.args.size() > 1 ? c.args[1] : "") << " " << c.args.size();
    }
    RaceSwitches s;
    ASSERT_EQ(parse({"-race", "oval", "-headless", "-ui_nav", "tests/fe/nav/boot_to_race.nav", "-ui_nav_out", "out"}, &s),
              qevo::QE_OK);
    ASSERT_EQ(resolveCaptureFile(&s, "/work/tw"), qevo::QE_OK);
    EXPECT_STREQ(s.navScript, "/work/tw/tests/fe/nav/boot_to_race.nav");
    EXPECT_STREQ(s.navOut, "/work/tw/out");
    qetest::QeTestPool pool;
    qevo::QeConfig config;
    ASSERT_EQ(config.init(pool), qevo::QE_OK);
    applyRaceSwitches(s, config);
    const std::pair<const char*, const char*> expected[] = {
        {"UI.navScript", "/work/tw/tests/fe/nav/boot_to_race.nav"},
        {"UI.navOut", "/work/tw/out"},
        {"Race.uiScript", "true"},
        {"Input.scriptedPads", "true"},
        {"Input.scriptFile", ""},
        {"FrameCapture.exit", "false"},
        {"Renderer.Gfx.backend", "gl"},
    };
    for (const auto& [key, want] : expected) {
        char value[300] = "?";
        config.getString(key, value, sizeof(value), "?");
        EXPECT_STREQ(value, want) << key;
    }
    EXPECT_FALSE(config.has("FrameCapture.onRequest"));
    // Without pictures nothing is drawn.
    RaceSwitches blind;
    ASSERT_EQ(parse({"-race", "oval", "-headless", "-ui_nav", "a.nav"}, &blind), qevo::QE_OK);
    qevo::QeConfig batch;
    ASSERT_EQ(batch.init(pool), qevo::QE_OK);
    applyRaceSwitches(blind, batch);
    char value[300] = "?";
    batch.getString("Renderer.Gfx.backend", value, sizeof(value), "?");
    EXPECT_STREQ(value, "null");
}

// Without "-race" the script plays the menus from the title: its pads, window and clock as in a
// race, but no race for the front end to give way to, and no driver on the local players' pads.
TEST(RaceSwitches, ANavigationScriptWithoutARacePlaysTheMenusOnTheSameFixedStep)
{
    RaceSwitches menus;
    ASSERT_EQ(parse({"-headless", "-ui_nav", "demo.nav", "-ui_nav_out", "out"}, &menus), qevo::QE_OK);
    ASSERT_EQ(resolveCaptureFile(&menus, "/work/tw"), qevo::QE_OK);
    EXPECT_TRUE(isBatchRun(menus));
    qetest::QeTestPool pool;
    qevo::QeConfig config;
    ASSERT_EQ(config.init(pool), qevo::QE_OK);
    applyRaceSwitches(menus, config);
    EXPECT_FALSE(isCommandLineRace(&config));
    EXPECT_FALSE(config.has("UI.skipFE"));
    EXPECT_FALSE(config.has("AI.autoDrive"));
    const std::pair<const char*, const char*> expected[] = {
        {"UI.navScript", "/work/tw/demo.nav"}, {"UI.navOut", "/work/tw/out"},   {"Input.scriptedPads", "true"},
        {"Window.headless", "true"},           {"TimeManager.mode", "fixed"},   {"TimeManager.framePacing", "false"},
        {"RaceView.frontEnd", "true"},         {"Renderer.Gfx.backend", "gl"},
        {"Input.maxPlayers", "4"}, // a pad for each of the player join's quadrants
        {"InputLibs.keyboard", "false"}, {"InputLibs.mouse", "false"}, // pad N is input slot N
    };
    // A capture by name draws the frame it writes; taking frames on request would draw them all.
    EXPECT_FALSE(config.has("FrameCapture.onRequest"));
    for (const auto& [key, want] : expected) {
        char value[300] = "?";
        config.getString(key, value, sizeof(value), "?");
        EXPECT_STREQ(value, want) << key;
    }
    // Neither a race nor a script: the player's own run.
    RaceSwitches none;
    ASSERT_EQ(parse({"-headless"}, &none), qevo::QE_OK);
    EXPECT_FALSE(isBatchRun(none));
}

// Without "-headless" the race is played: one input slot a local player, their devices bound by
// the race rather than the default assignment, a lost focus pausing it, the window paced to
// 60 Hz on the same fixed step, the race drawn. "-capture" draws a headless race on
// the GL device and asks for the frame itself; the race still runs to its classification.
TEST(RaceSwitches, AWindowOrACaptureDrawsTheRaceOnTheSameFixedStep)
{
    struct Expect {
        const char* key;
        const char* value;
    };
    struct Case {
        std::vector<const char*> args;
        std::vector<Expect> expected;
    };
    const Case cases[] = {
        {{"-race", "oval", "-seed", "1"},
         {{"Race.drivers", "player"}, {"Window.headless", "false"}, {"TimeManager.mode", "fixed"},
          {"TimeManager.framePacing", "true"}, {"RaceView.enabled", "true"}, {"Input.scriptedPads", "false"},
          {"Input.scriptFile", ""}, {"Input.maxPlayers", "1"}, {"Input.useDefaultDeviceAssignment", "false"},
          {"InputLibs.keyboard", "true"}, {"InputLibs.x_input", "true"}, {"UI.pauseWithoutWindowFocus", "true"}}},
        {{"-race", "oval", "-seed", "1", "-karts", "4", "-players", "4"},
         {{"Race.drivers", "player"}, {"Input.maxPlayers", "4"}, {"Input.useDefaultDeviceAssignment", "false"}}},
        {{"-race", "oval", "-seed", "1", "-drivers", "line"},
         {{"Race.drivers", "line"}, {"Window.headless", "false"}, {"Input.scriptedPads", "true"},
          {"UI.pauseWithoutWindowFocus", "false"}}},
        {{"-race", "oval", "-headless", "-seed", "1"},
         {{"Race.drivers", "ai"}, {"Window.headless", "true"}, {"TimeManager.framePacing", "false"},
          {"UI.pauseWithoutWindowFocus", "false"}, {"AI.autoDrive", "true"}, {"Input.maxPlayers", "2"}}},
        {{"-race", "oval", "-headless", "-seed", "1", "-karts", "4", "-players", "4"},
         {{"Race.drivers", "ai"}, {"Input.scriptedPads", "true"}, {"Input.maxPlayers", "4"}}},
        {{"-race", "oval", "-headless", "-seed", "1", "-drivers", "ai"},
         {{"Race.drivers", "ai"}, {"Input.scriptedPads", "true"}, {"AI.autoDrive", "true"},
          {"InputLibs.keyboard", "false"}}},
        {{"-race", "oval", "-headless", "-seed", "1", "-drivers", "slow", "70"},
         {{"Race.drivers", "slow"}, {"Input.scriptedPads", "true"}, {"AI.autoDrive", "true"},
          {"AI.slotZeroPace", "0.70"}, {"InputLibs.keyboard", "false"}}},
        {{"-race", "oval", "-headless", "-seed", "1", "-camera-trace"},
         {{"Window.headless", "true"}, {"Camera.trace", "true"}}},
        {{"-race", "oval", "-headless", "-seed", "1", "-stats"}, {{"Race.stats", "true"}}},
        {{"-race", "oval", "-headless", "-capture", "753", "/tmp/race.png"},
         {{"Race.drivers", "ai"}, {"Window.headless", "true"}, {"TimeManager.mode", "fixed"},
          {"TimeManager.framePacing", "false"}, {"RaceView.enabled", "true"}, {"RaceView.captureFrame", "753"},
          {"FrameCapture.file", "/tmp/race.png"}, {"FrameCapture.onRequest", "true"}, {"FrameCapture.exit", "false"},
          {"Renderer.Gfx.backend", "gl"}}},
    };
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        qevo::QeConfig config;
        ASSERT_EQ(config.init(pool), qevo::QE_OK);
        RaceSwitches read;
        ASSERT_EQ(parse(c.args, &read), qevo::QE_OK);
        applyRaceSwitches(read, config);
        for (const Expect& e : c.expected) {
            char value[64] = "?";
            EXPECT_EQ(config.getString(e.key, value, sizeof(value), "?"), qevo::QE_OK) << e.key;
            EXPECT_STREQ(value, e.value) << e.key << " with " << c.args.size() << " arguments";
        }
        if (read.headless && read.captureFrame == 0) {
            EXPECT_FALSE(config.has("RaceView.enabled")) << "a batch race is not drawn";
            EXPECT_FALSE(config.has("FrameCapture.file"));
        }
    }
}
