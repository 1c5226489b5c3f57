// Force feedback end to end: effects from game values, played on pads of an XInput library over
// the scripted input backend, whose last rumble per pad is what the pads would feel.
#include "gameplay/presentation/ForceFeedbackSystem.h"

#include "base/core/QeTrace.h"
#include "compiler/TuningSource.h"
#include "game_values/GameValueDatabase.h"
#include "gameplay/players/PlayerSystems.h"
#include "platform/input/ScriptInput.h"
#include "platform/input/XInputPort.h"
#include "input/system/QeInputSystem.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace game;

namespace {

// Constant-level channels make every level exact: a graph of four equal samples.
const char* const kEffects = R"(collection force_feedback force_feedback
  record half
    motor_0 graph 1,1,1,1
    time_0 float 0.5
    loop_0 bool false
    motor_1 graph 0.5,0.5,0.5,0.5
    time_1 float 0.5
    loop_1 bool false
  end
  record low
    motor_0 graph 0.3,0.3,0.3,0.3
    time_0 float 10
    loop_0 bool false
    motor_1 graph 0,0,0,0
    time_1 float 10
    loop_1 bool false
  end
  record high
    motor_0 graph 0.6,0.6,0.6,0.6
    time_0 float 10
    loop_0 bool false
    motor_1 graph 0,0,0,0
    time_1 float 10
    loop_1 bool true
  end
  record instant
    motor_0 graph 1,1,1,1
    time_0 float 0
    loop_0 bool true
    motor_1 graph 1,1,1,1
    time_1 float 0
    loop_1 bool false
  end
  record collision
    motor_0 graph 0.8,0.8,0.8,0.8
    time_0 float 1
    loop_0 bool false
    motor_1 graph 0.4,0.4,0.4,0.4
    time_1 float 1
    loop_1 bool false
  end
end
)";

// Global because the trace hook is a plain function with no place for a fixture pointer. It keeps
// its lines between tests, so SetUp() empties it.
std::vector<std::string> g_console;

void captureConsole(const char* channel, const char* message)
{
    // Other trace channels are dropped, so line counts and g_console[0] depend on console output
    // alone.
    if (std::strcmp(channel, "CONSOLE") == 0)
        g_console.push_back(message);
}

// Matches part of a line, so text around the searched words does not matter. It also finds lines
// from earlier commands unless the list was cleared in between.
bool consoleHas(const std::string& line)
{
    for (const std::string& l : g_console)
        if (l.find(line) != std::string::npos)
            return true;
    return false;
}

// The cast drops the fraction: 0.5 gives 32767.5 and so 32767. Expected values go through the same
// float arithmetic, which lets the tests compare motor speeds exactly.
uint16_t level(float v)
{
    return uint16_t(v * 65535.0f);
}

class ForceFeedback : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The console is shared by the whole process. The fixture starts it only if nobody has,
        // and TearDown() stops it only in that case.
        ownConsole = !qevo::QeDebugConsole::isInitialised();
        if (ownConsole) {
            ASSERT_EQ(qevo::QeDebugConsole::initialise(), qevo::QE_OK);
        }
        ASSERT_EQ(database.initialise(&valuePool, nullptr), qevo::QE_OK);
        // The effects take the route of real content: the text is parsed into a tuning set,
        // written as a game value file and read back by the database.
        qetool::TuningSet set;
        std::string error;
        ASSERT_TRUE(qetool::readTuningSource("effects.tun", kEffects, strlen(kEffects), &set, &error)) << error;
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
        ASSERT_EQ(database.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);

        // Only pads 0 and 1 are connected; the other pads stay without a device, which
        // WhoDoesNotRumble relies on for pad 3.
        const char* script = "0 pad_connect 0\n0 pad_connect 1\n";
        uint32_t line = 0;
        ASSERT_EQ(scripted.load(script, strlen(script), &line), 0u);
        scripted.advance(0.0);
        // Swapped in before the XInput library is added and polled, so the library finds the
        // scripted pads and not real hardware. The old backend is kept for TearDown().
        previousBackend = w32::setXInputBackend(&scripted);
        ASSERT_EQ(input.addDeviceLibrary(qevo::QE_INPUT_LIBRARY_XINPUT, nullptr), qevo::QE_OK);
        ASSERT_EQ(input.pollDevices(0.1), qevo::QE_OK);

        // Player slot and pad number are separate things. They are made equal here so that tests
        // can use 0 and 1 for both.
        players.getPlayer(0)->setInputPlayerIndex(0);
        players.getPlayer(1)->setInputPlayerIndex(1);
        heaps.setUp({"FORCE_FEEDBACK"});
        // The heaps, the input system and the players are all set before initialise().
        system.setMemoryContexts(&heaps.table);
        system.setInputSystem(&input);
        system.setPlayerSystem(&players);
        ASSERT_EQ(system.initialise(), qevo::QE_OK);
        // Called by hand once the database is filled, as it would be after any change to the
        // values.
        system.onGameValuesChanged();
        // Nothing plays on a pad without a device, so a missing pad stops the test here instead of
        // showing up later as silent motors.
        ASSERT_TRUE(system.getPad(0).isValid());
        ASSERT_TRUE(system.getPad(1).isValid());
        // Cleared last and hooked after that, so each test sees only the lines it causes itself.
        g_console.clear();
        previousHook = qevo::qeSetTraceHook(&captureConsole);
    }
    void TearDown() override
    {
        // The hook goes first, so messages from the shutdowns below are not collected. The input
        // system is shut down while the scripted backend is still in place, and only then is the
        // previous backend restored.
        qevo::qeSetTraceHook(previousHook);
        system.shutdown();
        input.shutdown();
        w32::setXInputBackend(previousBackend);
        database.shutdown();
        if (ownConsole)
            qevo::QeDebugConsole::shutdown();
    }
    const ForceFeedbackEffect* effect(const char* key) { return system.findEffect(key); }
    Player* player(uint32_t slot) { return players.getPlayer(slot); }
    // The speeds come from the last rumble the backend received. An effect's motor_0 drives the
    // left motor and its motor_1 the right one.
    uint16_t left(uint32_t pad) { return scripted.lastRumble(pad).wLeftMotorSpeed; }
    uint16_t right(uint32_t pad) { return scripted.lastRumble(pad).wRightMotorSpeed; }

    bool ownConsole = false;
    qetest::QeTestPool valuePool;
    GameValueDatabase database;
    w32::ScriptInputBackend scripted;
    w32::XInputBackend* previousBackend = nullptr;
    // Must stay above input, whose initialiser takes this pool.
    qetest::QeTestPool inputPool;
    qevo::QeInputSystem input{inputPool};
    PlayerSystem players;
    gametest::GameSystemTestHeaps heaps;
    ForceFeedbackSystem system;
    qevo::QeTraceHook previousHook = nullptr;
};

} // namespace

TEST_F(ForceFeedback, EffectsComeFromTheGameValues)
{
    // One for each record in kEffects; a new record there changes this count and the size checked
    // for the list command.
    EXPECT_EQ(system.getEffectCount(), 5u);
    ASSERT_NE(effect("half"), nullptr);
    EXPECT_EQ(effect("nothing"), nullptr);
    EXPECT_EQ(effect(nullptr), nullptr);
    EXPECT_TRUE(system.isEnabled());
    EXPECT_EQ(system.active, 1);
}

TEST_F(ForceFeedback, ANonLoopingChannelStopsAfterItsDuration)
{
    // After the effect come the restart flag, the gain and the time scale.
    ASSERT_EQ(system.play(player(0), effect("half"), false, 1.0f, 1.0f), qevo::QE_OK);
    system.update(0.25f);
    EXPECT_EQ(left(0), 65535);
    EXPECT_EQ(right(0), level(0.5f));
    EXPECT_EQ(left(1), 0) << "pad 1 plays nothing";
    system.update(0.2f); // 0.45 s: still playing
    EXPECT_EQ(system.getPlayingCount(0), 1u);
    system.update(0.1f); // 0.55 s: both channels done, the effect goes
    EXPECT_EQ(system.getPlayingCount(0), 0u);
    EXPECT_EQ(left(0), 0);
    EXPECT_EQ(right(0), 0);
}

TEST_F(ForceFeedback, TheStrongestLevelPerMotorWins)
{
    system.play(player(0), effect("low"), false, 1.0f, 1.0f);
    system.play(player(0), effect("high"), false, 1.0f, 1.0f);
    system.update(0.1f);
    EXPECT_EQ(left(0), level(0.6f)) << "0.6, not 0.9";
    EXPECT_EQ(right(0), 0);
}

TEST_F(ForceFeedback, GainsClampRetuneAndStop)
{
    const ForceFeedbackEffect* low = effect("low");
    system.play(player(0), low, false, 1.5f, 1.0f);
    ASSERT_NE(system.findPlaying(0, low), nullptr);
    EXPECT_EQ(system.findPlaying(0, low)->gain, 1.0f) << "1.5 plays at 1";

    // Moves the effect off time 0, without which the restart check below would prove nothing.
    system.update(0.5f);
    system.play(player(0), low, true, 0.5f, 1.0f);
    EXPECT_EQ(system.findPlaying(0, low)->time, 0.0f) << "restart from time 0";
    EXPECT_EQ(system.findPlaying(0, low)->gain, 0.5f);
    system.update(0.1f);
    // The level is the channel times the gain: 0.3 * 0.5 = 0.15.
    EXPECT_EQ(left(0), level(0.15f));

    // Playing an effect that is already on the pad retunes it and does not add a second copy, so a
    // gain of 0 reaches the running one.
    system.play(player(0), low, false, 0.0f, 1.0f);
    EXPECT_EQ(system.getPlayingCount(0), 0u) << "gain 0 on a playing effect stops it";
    system.play(player(0), effect("high"), false, 0.0f, 1.0f);
    system.play(player(0), effect("high"), false, -2.0f, 1.0f);
    EXPECT_EQ(system.getPlayingCount(0), 0u) << "gain 0 or below on an idle effect does nothing";
    system.play(player(0), nullptr, false, 1.0f, 1.0f);
    EXPECT_EQ(system.getPlayingCount(0), 0u) << "an unknown effect starts nothing";
}

TEST_F(ForceFeedback, TimeScaleStretchesAndZeroIsRefused)
{
    // A time scale of 2 makes the 0.5 s effect last 1 s. The first update brings it to 0.6 / 2 =
    // 0.3 s, the second to 1.1 / 2 = 0.55 s, which is past the end.
    system.play(player(0), effect("half"), false, 1.0f, 2.0f);
    system.update(0.6f); // 0.3 s of effect time
    EXPECT_EQ(system.getPlayingCount(0), 1u);
    system.update(0.5f); // 0.55 s
    EXPECT_EQ(system.getPlayingCount(0), 0u) << "twice as long, then gone";

    // Refused with an error, unlike a gain of 0, which is a valid way to stop an effect.
    EXPECT_EQ(system.play(player(0), effect("half"), false, 1.0f, 0.0f), qevo::QE_EINVAL);
    EXPECT_EQ(system.play(player(0), effect("half"), false, 1.0f, -1.0f), qevo::QE_EINVAL);
    EXPECT_EQ(system.getPlayingCount(0), 0u);

    // Its first channel loops with a length of 0. That channel must still count as finished, or
    // the effect would stay on the pad for good.
    system.play(player(0), effect("instant"), false, 1.0f, 1.0f);
    system.update(0.01f);
    EXPECT_EQ(system.getPlayingCount(0), 0u) << "a duration of 0 is finished at once, looping or not";
    EXPECT_EQ(left(0), 0);
}

TEST_F(ForceFeedback, PausedHoldsEveryPadSilent)
{
    system.play(player(0), effect("low"), false, 1.0f, 1.0f);
    system.play(player(1), effect("high"), false, 1.0f, 1.0f);
    system.update(0.1f);
    EXPECT_NE(left(0), 0);
    EXPECT_NE(left(1), 0);
    system.pause();
    // Updates go on during the pause: the pads go silent but the effects stay in their lists.
    system.update(0.1f);
    EXPECT_EQ(left(0), 0);
    EXPECT_EQ(left(1), 0);
    // Exactly 0.1, the single step taken before the pause; the paused update added nothing.
    EXPECT_EQ(system.findPlaying(0, effect("low"))->time, 0.1f) << "effects wait while paused";
    system.resume();
    system.update(0.1f);
    EXPECT_EQ(left(0), level(0.3f));
}

TEST_F(ForceFeedback, WhoDoesNotRumble)
{
    // One player is moved from pad to pad for the first three cases; the later cases use players
    // whose pads do work.
    Player* p = player(2);
    p->setInputPlayerIndex(-1);
    system.play(p, effect("low"), false, 1.0f, 1.0f); // no pad
    p->setInputPlayerIndex(7);
    system.play(p, effect("low"), false, 1.0f, 1.0f); // beyond the five pads
    p->setInputPlayerIndex(3);
    system.play(p, effect("low"), false, 1.0f, 1.0f); // a pad with no device
    // Turned off for one call and then on again, so the player's own setting is the only thing
    // that can have stopped that effect.
    player(0)->setForceFeedback(false);
    system.play(player(0), effect("low"), false, 1.0f, 1.0f);
    player(0)->setForceFeedback(true);
    system.setSuppressed(1, true);
    system.play(player(1), effect("low"), false, 1.0f, 1.0f);
    system.play(nullptr, effect("low"), false, 1.0f, 1.0f);
    // All pads are checked, not just the intended one, so an effect that landed on a wrong pad
    // would be noticed too.
    for (uint32_t pad = 0; pad < ForceFeedbackSystem::kPadCount; ++pad)
        EXPECT_EQ(system.getPlayingCount(pad), 0u) << pad;
}

TEST_F(ForceFeedback, EnableCommandSilencesAndTheValuesRestoreTheSetting)
{
    system.play(player(0), effect("low"), false, 1.0f, 1.0f);
    system.play(player(1), effect("high"), false, 1.0f, 1.0f);
    system.update(0.1f);
    // Disabling reaches effects that are already playing: both pads are silent after the next
    // update.
    EXPECT_EQ(qevo::QeDebugConsole::execute("ffb_effect_enable 0"), qevo::QE_OK);
    EXPECT_FALSE(system.isEnabled());
    system.update(0.1f);
    EXPECT_EQ(left(0), 0);
    EXPECT_EQ(left(1), 0);
    system.play(player(0), effect("low"), false, 1.0f, 1.0f);
    EXPECT_EQ(system.getPlayingCount(0), 0u) << "disabled: nothing starts";
    // The command's setting lasts only until the values are read again. The test content has no
    // such value, so the default applies and the system is on again.
    system.onGameValuesChanged(); // "ForceFeedback.enable" is absent: true
    EXPECT_TRUE(system.isEnabled());
    // A missing argument gives both an error code and a line on the console.
    EXPECT_EQ(qevo::QeDebugConsole::execute("ffb_effect_enable"), qevo::QE_EDOOFUS);
    EXPECT_TRUE(consoleHas("Epic Fail: Wrong number of arguments!"));
}

TEST_F(ForceFeedback, ConsoleCommands)
{
    EXPECT_EQ(qevo::QeDebugConsole::execute("ffb_effect_debug 0"), qevo::QE_OK);
    EXPECT_TRUE(consoleHas("No force feedback effects on player 0"));

    EXPECT_EQ(qevo::QeDebugConsole::execute("ffb_effect_play 0 collision 1 1 1"), qevo::QE_OK);
    system.update(0.1f);
    EXPECT_EQ(left(0), level(0.8f));
    EXPECT_EQ(right(0), level(0.4f));
    EXPECT_EQ(left(1), 0);

    EXPECT_EQ(qevo::QeDebugConsole::execute("ffb_effect_debug 0"), qevo::QE_OK);
    EXPECT_TRUE(consoleHas("Debugging force feedback effects on player 0..."));
    EXPECT_TRUE(consoleHas("collision        A:0.80        B:0.40"));

    // Both commands return QE_OK although neither starts anything, so the count has to be checked
    // as well.
    EXPECT_EQ(qevo::QeDebugConsole::execute("ffb_effect_play 4 collision 1 1 1"), qevo::QE_OK);
    EXPECT_EQ(qevo::QeDebugConsole::execute("ffb_effect_play 1 nosuch 1 1 1"), qevo::QE_OK);
    EXPECT_EQ(system.getPlayingCount(1), 0u) << "no player on pad 4, no effect named nosuch";

    // Earlier commands already printed "collision", which would satisfy the checks below without
    // any list.
    g_console.clear();
    EXPECT_EQ(qevo::QeDebugConsole::execute("ffb_effect_list"), qevo::QE_OK);
    // A heading and five effects make at least six lines. The assert also guards the access to the
    // first line.
    ASSERT_GE(g_console.size(), 6u);
    EXPECT_NE(g_console[0].find("Listing available force feedback effects..."), std::string::npos);
    EXPECT_TRUE(consoleHas("collision"));
    EXPECT_TRUE(consoleHas("instant"));

    EXPECT_EQ(qevo::QeDebugConsole::execute("ffb_effect_stop 0 collision"), qevo::QE_OK);
    EXPECT_EQ(system.getPlayingCount(0), 0u);
    // The first number is the restart flag: a gain of 0 would start nothing and a time scale of 0
    // would be refused, yet both effects play.
    qevo::QeDebugConsole::execute("ffb_effect_play 0 low 0 1 1");
    qevo::QeDebugConsole::execute("ffb_effect_play 0 high 0 1 1");
    EXPECT_EQ(system.getPlayingCount(0), 2u);
    EXPECT_EQ(qevo::QeDebugConsole::execute("ffb_effect_stop_all 0"), qevo::QE_OK);
    EXPECT_EQ(system.getPlayingCount(0), 0u);
}

// The project's tuning set defines every effect key the karts look up.
TEST(ForceFeedbackContent, TheKartEffectKeysAreDefined)
{
    // Reads the project's own tuning file and not kEffects, so an edit to that content can fail
    // this test.
    const std::string text = qetest::readFile(qetest::sourcePath("data/tuning/force_feedback.tun"));
    qetool::TuningSet set;
    std::string error;
    ASSERT_TRUE(qetool::readTuningSource("force_feedback.tun", text.data(), text.size(), &set, &error)) << error;
    // The order counts, since each key is compared with the metadata entry at the same index. A
    // key added to the tuning file must be added here at the same place, and the two counts of 17
    // raised.
    const char* const keys[] = {"collision", "take_damage", "racing_line_stage", "boost", "boost_short", "boost_long",
                                "boost_startline", "start_wheelspin", "collision_bubble", "slipstream", "pickup",
                                "off_road", "rumble_strip", "pit_repair", "kart_damaged", "bottle_rocket", "drs_collision"};
    std::vector<std::string> metadata;
    // The metadata values carry the effect keys as their text, so collecting them gives the list
    // of defined effects in file order.
    for (const qetool::TuningValue& v : set.values)
        if (v.name.find("._metadata_") != std::string::npos)
            metadata.push_back(v.text);
    // Stops the test on a wrong count, so the loop below cannot index past the end.
    ASSERT_EQ(metadata.size(), 17u);
    for (uint32_t i = 0; i < 17; ++i)
        EXPECT_EQ(metadata[i], keys[i]);
}
