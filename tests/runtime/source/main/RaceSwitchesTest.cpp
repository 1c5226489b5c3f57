// The headless race's switches: what they read, what they refuse, the settings they become.
#include "main/RaceSwitches.h"

#include "base/core/QeConfig.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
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

    ASSERT_EQ(parse({"-race", "figure8", "-drivers", "script", "data/input/drive.txt", "-seed", "4294967295"}, &s),
              qevo::QE_OK);
    EXPECT_EQ(s.drivers, uint32_t(RaceSwitches::eDriversScript));
    EXPECT_STREQ(s.script, "data/input/drive.txt");
    EXPECT_EQ(s.seed, 4294967295u);
    EXPECT_EQ(s.laps, 3) << "defaults stay";
    EXPECT_EQ(s.players, 1) << "one view unless asked";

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
        {"-race", "oval", "-laps", "0"},
        {"-race", "oval", "-laps", "100"},
        {"-race", "oval", "-laps", "3x"},
        {"-race", "oval", "-laps", ""},
        {"-race", "oval", "-laps"},
        {"-race", "oval", "-karts", "13"},
        {"-race", "oval", "-mode", "9"},
        {"-race", "oval", "-mode", "-1"},
        {"-race", "oval", "-seed", "4294967296"},
        {"-race", "oval", "-seed", "-1"},
        {"-race", "oval", "-workers", "0"},
        {"-race", "oval", "-workers", "99999999999999999999"},
        {"-race", "oval", "-drivers", "fast"},
        {"-race", "oval", "-drivers"},
        {"-race", "oval", "-drivers", "script"},
        {"-race", "oval", "-drivers", "script", ""},
        {"-race", "oval", "-drivers", "script", longScript.c_str()},
        {"-race", "oval", "-players", "0"},
        {"-race", "oval", "-players", "5"},
        {"-race", "oval", "-players", "-2"},
        {"-race", "oval", "-players", "two"},
        {"-race", "oval", "-players"},
        {"-race", "oval", "-players", "2", "-players", "2"},
        {"-race", "oval", "-karts", "3", "-players", "4"},
        {"-race", "oval", "-players", "2", "-karts", "1"},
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
    ASSERT_EQ(parse({"-race", "figure8", "-laps", "2", "-headless", "-seed", "7", "-workers", "3", "-players", "2"}, &read),
              qevo::QE_OK);
    applyRaceSwitches(read, config);
    struct Expect {
        const char* key;
        const char* value;
    };
    const Expect expected[] = {
        {"Race.track", "figure8"}, {"Race.laps", "2"},       {"Race.players", "2"},       {"Race.seed", "7"},           {"Random.seed", "7"},
        {"Input.scriptFile", ""},  {"UI.skipFE", "true"},    {"TimeManager.mode", "fixed"}, {"TimeManager.framePacing", "false"},
        {"Window.headless", "true"}, {"WorkerMap.maxThreadsPerSet", "3"}, {"Input.scriptedPads", "true"},
        {"InputLibs.keyboard", "false"}, {"InputLibs.mouse", "false"}, {"InputLibs.x_input", "true"},
    };
    for (const Expect& e : expected) {
        char value[64] = "?";
        EXPECT_EQ(config.getString(e.key, value, sizeof(value), "?"), qevo::QE_OK) << e.key;
        EXPECT_STREQ(value, e.value) << e.key;
    }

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
