// The grid and rolling starts: the lights and the random wait, restarts during the lights, the
// skip setting, and the rolling kart's run to the line.
#include "gameplay/race/RaceStartGridSequence.h"
#include "gameplay/race/RaceStartRollingSequence.h"

#include "base/core/QeConfig.h"
#include "base/core/maths/QeRandom.h"
#include "base/core/memory/QeMemorySystem.h"
#include "builder/TrackSource.h"
#include "engine/systems/services/QeUIModule.h"
#include "game_values/GameValue.h"
#include "gameplay/GameMessage.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "gameplay/trackside/TracksideSystems.h"
#include "kart/component/Kart.h"
#include "osd/HudSystems.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/gameplay/race/RaceTestBus.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSplines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace game;
using racetest::RaceTestBus;

namespace {

// Writes one "name type value" line per setting, each with its newline. The maximum comes before
// the minimum in the arguments, as in drawWait(). std::to_string gives six decimals, enough for
// the values used here.
std::string gridValues(float perLight, float interval, float maxTime, float minTime)
{
    return "start_modes.grid.perLightTimer float " + std::to_string(perLight) +
           "\nstart_modes.grid.extinguishInterval float " + std::to_string(interval) +
           "\nstart_modes.grid.maxExtinguishTime float " + std::to_string(maxTime) +
           "\nstart_modes.grid.minimumTime float " + std::to_string(minTime) + "\n";
}

// Drives a grid start through real messages and explicit update() calls. The grid is declared last
// and so destroyed first, while the flow, audio, drivers and config it points to still exist.
struct Grid : ::testing::Test {
    void SetUp() override
    {
        bus.listen("STARTLIGHTSCHANGED");
        bus.listen("RACE_FLOW_START");
        bus.listen("SEQUENCER_TRIGGER_TRACK_ANIMATION");
        // The clock stands still, so time passes for the sequence only through the dt handed to
        // update().
        flow.setClockSource([](void*) { return 0.0f; }, nullptr);
        grid.setRaceFlow(&flow);
        grid.setHudAudio(&hud);
        grid.setDriverAnimation(&drivers);
        grid.setConfig(&config);
        ASSERT_EQ(config.init(configPool), qevo::QE_OK);
        ASSERT_EQ(flow.initialise(), qevo::QE_OK);
    }
    void TearDown() override
    {
        // The sequence is deactivated while the flow it points to is still up; the shutdown comes
        // after.
        grid.deactivate();
        flow.shutdown();
    }
    // Values loaded, the wait drawn with `seed`, the start sequence begun.
    void start(const std::string& values, uint32_t seed = 7)
    {
        content.load({values});
        grid.registerGameValues();
        // The seed has to be in place before RACE_FLOW_BEGIN, because waitTime is already drawn
        // when start() returns.
        grid.seedRandom(seed);
        grid.activate();
        GameMessageHeader header{};
        bus.bus.send(&header, "RACE_FLOW_BEGIN", sizeof(header));
        // A failure here leaves start() only; gtest does not stop the calling test from running
        // on.
        ASSERT_EQ(flow.getState(), RaceFlowSystem::eRaceStarting);
    }
    bool running() const { return flow.getState() == RaceFlowSystem::eRaceRunning; }

    RaceTestBus bus;
    dbtest::ContentValues content;
    // Declared before the config that is initialised from it, so the pool is destroyed after its
    // user.
    qetest::QeTestPool configPool;
    qevo::QeConfig config;
    HudAudioSystem hud;
    DriverAnimationControlSystem drivers;
    RaceFlowSystem flow;
    RaceStartGridSequence grid;
};

} // namespace

TEST_F(Grid, SixStepsThenTheWaitThenTheStart)
{
    // A wait of 1 to 2 s in intervals of 0.5 s means two, three or four intervals, hence the three
    // values allowed below.
    start(gridValues(1.0f, 0.5f, 2.0f, 1.0f));
    EXPECT_EQ(drivers.getMode(), 1) << "the drivers wait on the grid";
    EXPECT_EQ(drivers.getIndexResets(), 1u);
    // The twelve triggers are sent as the sequence begins, before the first light step.
    EXPECT_EQ(bus.count("SEQUENCER_TRIGGER_TRACK_ANIMATION"), 12u);
    // Taken from the sequence rather than written down, so the test does not depend on which
    // number the generator yields for the seed.
    const float wait = grid.waitTime;
    EXPECT_TRUE(wait == 1.0f || wait == 1.5f || wait == 2.0f) << wait;
    grid.update(0.5f);
    EXPECT_EQ(bus.count("STARTLIGHTSCHANGED"), 0u) << "the first step comes one perLightTimer in";
    grid.update(0.5f);
    // With the step at 1 s these make five timed steps. lightCount begins at 1, which is how it
    // reaches 6.
    for (int i = 0; i < 4; ++i)
        grid.update(1.0f);
    ASSERT_EQ(bus.count("STARTLIGHTSCHANGED"), 5u);
    uint32_t seen = 0;
    for (size_t i = 0; i < bus.heard.size(); ++i) {
        // The bus also records the flow and track animation messages, and their payloads must not
        // be read as StartLightsMessage.
        if (bus.heard[i].name != "STARTLIGHTSCHANGED")
            continue;
        const StartLightsMessage m = bus.payloadAt<StartLightsMessage>(i);
        EXPECT_EQ(m.header.size, sizeof(StartLightsMessage));
        EXPECT_EQ(m.lightsRemaining, int32_t(4 - seen));
        // The cast keeps the subtraction signed: at the fifth message 3 - 4 must give -1, where
        // unsigned numbers would wrap. With a wait of 1.5 the messages carry 4.5, 3.5, 2.5, 1.5
        // and 0.5.
        EXPECT_FLOAT_EQ(m.secondsToGo, float(3 - int32_t(seen)) + wait);
        ++seen;
    }
    EXPECT_EQ(grid.lightCount, 6);
    EXPECT_EQ(hud.playedCount[RaceStartGridSequence::kCueLight], 5u);
    EXPECT_EQ(hud.playedCount[RaceStartGridSequence::kCueAllLit], 1u);
    // The wait is a multiple of 0.5, so these sums are exact in binary floats and the second
    // update lands right on the limit.
    grid.update(wait - 0.25f);
    EXPECT_FALSE(running()) << "the wait has not passed";
    grid.update(0.25f);
    EXPECT_TRUE(running()) << "waitTime after the sixth step";
    EXPECT_EQ(bus.count("RACE_FLOW_START"), 1u);
    EXPECT_TRUE(grid.lightsOutStarted);
    EXPECT_EQ(hud.playedCount[RaceStartGridSequence::kCueGo], 1u);
    EXPECT_EQ(drivers.getMode(), 2);
    // Further updates must not send a second start, so the finished sequence has to notice that
    // the race is running.
    grid.update(1.0f);
    EXPECT_EQ(bus.count("RACE_FLOW_START"), 1u) << "nothing more once running";
}

TEST_F(Grid, WithoutPerLightTimeEachUpdateTakesOneStep)
{
    // Interval, maximum and minimum are all 1, which leaves a single possible wait of 1 s whatever
    // the seed.
    start(gridValues(0.0f, 1.0f, 1.0f, 1.0f));
    for (int i = 1; i <= 5; ++i) {
        // Even a dt of 0 takes a step, but only one: the five remaining steps are spread over five
        // updates and not run through in a loop.
        grid.update(0.0f);
        EXPECT_EQ(grid.lightCount, 1 + i);
    }
    EXPECT_FALSE(running());
    grid.update(0.5f);
    EXPECT_FALSE(running());
    grid.update(0.5f);
    EXPECT_TRUE(running()) << "then the wait of one interval";
}

TEST_F(Grid, ARestartDuringTheLightsCancelsThemOnce)
{
    start(gridValues(0.0f, 1.0f, 1.0f, 1.0f));
    grid.update(0.0f);
    // Two steps bring lightCount to 3, so the restart below has progress to throw away but finds
    // the lights not all lit.
    grid.update(0.0f);
    GameMessageHeader header{};
    bus.bus.send(&header, "RACE_FLOW_RESTART", sizeof(header));
    EXPECT_EQ(hud.playedCount[RaceStartGridSequence::kCueCancel], 0u) << "not all lit yet";
    EXPECT_EQ(grid.lightCount, 1);
    // Five steps from 1 reach 6, the only count at which this test sees a restart play the cancel
    // cue.
    for (int i = 0; i < 5; ++i)
        grid.update(0.0f);
    ASSERT_EQ(grid.lightCount, 6);
    bus.bus.send(&header, "RACE_FLOW_RESTART", sizeof(header));
    EXPECT_EQ(hud.playedCount[RaceStartGridSequence::kCueCancel], 1u);
    EXPECT_EQ(grid.lightCount, 1) << "the lights start again from step 1";
    EXPECT_EQ(grid.lightTimer, 0.0f);
    EXPECT_FALSE(grid.lightsOutStarted);
}

TEST_F(Grid, SkipLightsLeavesOneStepAndStartsSoonAfter)
{
    // Must be set before start(), which is where the sequence picks it up: skipLights is already
    // true when start() returns.
    ASSERT_EQ(config.set("Game.SkipLights", "true"), qevo::QE_OK);
    start(gridValues(1.0f, 0.5f, 2.0f, 1.0f));
    EXPECT_TRUE(grid.skipLights);
    // One short of 6, so a single perLightTimer of 1 s brings all the lights and sends the only
    // light message.
    EXPECT_EQ(grid.lightCount, 5);
    grid.update(1.0f);
    EXPECT_EQ(grid.lightCount, 6);
    EXPECT_EQ(bus.count("STARTLIGHTSCHANGED"), 1u);
    // The drawn wait of at least 1 s is not used here. 0.05f doubles to exactly 0.1f, so the
    // second half reaches the limit without a rounding gap.
    grid.update(0.05f);
    EXPECT_FALSE(running());
    grid.update(0.05f);
    EXPECT_TRUE(running()) << "0.1 s after the one step";
}

TEST(GridWait, DrawsWholeIntervalsWithinTheBounds)
{
    struct Case {
        float interval, maxTime, minTime;
        // Bounds on the result, not on the settings: rounding to whole intervals can put it below
        // the minimum or above the maximum.
        float lowest, highest;
    };
    // 1.0 / 0.3 = 3.33 is cut to three intervals, so 0.9, which is under the minimum of 1. With an
    // interval of 2 and a maximum of 1 the cut gives zero, which is raised to one interval, so
    // 2.0, over the maximum.
    const Case cases[] = {
        {0.5f, 2.0f, 1.0f, 1.0f, 2.0f},
        {0.3f, 1.0f, 1.0f, 0.9f, 0.9f},  // minimum = maximum: exactly trunc(m / I) intervals
        {1.0f, 5.0f, 5.0f, 5.0f, 5.0f},
        {2.0f, 1.0f, 0.5f, 2.0f, 2.0f},  // both below one interval: one interval
        {0.5f, 1.0f, 3.0f, 1.0f, 1.0f},  // a minimum above the maximum draws the maximum
        {0.0f, 2.0f, 1.0f, 0.0f, 0.0f},  // no interval: no wait
        {-1.0f, 2.0f, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        qevo::QeRandom random;
        // A fixed seed for each case makes a failing draw repeat on the next run.
        random.seed(1234);
        for (int draw = 0; draw < 50; ++draw) {
            const float wait = RaceStartGridSequence::drawWait(random, c.interval, c.maxTime, c.minTime);
            // The tolerance covers rounding in the product of count and interval, such as 3 * 0.3f
            // against 0.9f.
            EXPECT_GE(wait, c.lowest - 1e-5f) << c.interval << " " << c.maxTime << " " << c.minTime;
            EXPECT_LE(wait, c.highest + 1e-5f) << c.interval << " " << c.maxTime << " " << c.minTime;
            // Without an interval the bounds already pin the wait to 0, and the division below
            // would be by zero.
            if (c.interval > 0.0f) {
                const float n = wait / c.interval;
                EXPECT_NEAR(n, std::round(n), 1e-4f);
            }
        }
    }
}

TEST(GridWait, TheSameSeedGivesTheSameWait)
{
    for (uint32_t seed : {1u, 99u, 0x12345678u}) {
        // Two separate generators, compared over ten draws, so the whole sequence has to agree and
        // not just the first number. Settings of 0.25 to 10 allow 1 to 40 intervals, which makes
        // agreement by luck unlikely.
        qevo::QeRandom a, b;
        a.seed(seed);
        b.seed(seed);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(RaceStartGridSequence::drawWait(a, 0.25f, 10.0f, 0.25f),
                      RaceStartGridSequence::drawWait(b, 0.25f, 10.0f, 0.25f));
    }
}

namespace {

// These give the numbers in the tests below: a start at 1000 - 150 = 850, and a message at twice
// the top speed, 40 units before the line. The last newline matters, as one test appends a
// collection to this text.
const char* const kRollingValues = "start_modes.rolling.default_start_delta float 150\n"
                                   "start_modes.rolling.fade_in_time float 0.5\n"
                                   "test_kart.top_speed float 20\n";

struct BuiltTrackSpace {
    BuiltTrackSpace() : space(qevo::qeGetSystemPool(), 0), splines(qevo::qeGetSystemPool())
    {
        qetool::TestTrackOptions options; // a 1000-unit loop of 100 volumes
        EXPECT_EQ(qetool::buildTrackSpace(qetool::makeTestTrack(options), space, splines), qevo::QE_OK);
    }
    TrackSpace space;
    TrackSplineSet splines;
};

// Drives the rolling start on a real built track. SetUp() leaves the track space unset, so each
// test has to call setTrackSpace() before the sequence begins; one of them passes an unbuilt
// space.
struct Rolling : ::testing::Test {
    void SetUp() override
    {
        bus.listen("RACE_FLOW_START");
        bus.listen("OSDONSCREENMESSAGE");
        flow.setClockSource([](void*) { return 0.0f; }, nullptr);
        ASSERT_EQ(flow.initialise(), qevo::QE_OK);
        rolling.setRaceFlow(&flow);
        rolling.setHudAudio(&hud);
        rolling.setKart(&kart);
        rolling.setUIModule(&ui);
    }
    void TearDown() override
    {
        rolling.deactivate();
        flow.shutdown();
    }
    // The order matters: the values are loaded before anything looks them up, and the record is
    // read before the message and the frame that place the kart, since its delta and offsets
    // decide where it goes. Class 2 reads the 150cc entry of a record and class 0 the 50cc one.
    void begin(const std::string& values = kRollingValues, const char* track = "oval", int32_t kartClass = 2)
    {
        content.load({values});
        // Looked up after the load because the name test_kart.top_speed comes from the loaded
        // text.
        kart.handling.maximumSpeedForwards = getGameValue("test_kart.top_speed");
        rolling.onGameValuesChanged();
        rolling.activate();
        rolling.loadRecord(track, kartClass);
        GameMessageHeader header{};
        bus.bus.send(&header, "RACE_FLOW_BEGIN", sizeof(header));
        // A dt of 0 leaves the fade timer untouched, so a test can count the whole fade_in_time
        // from here.
        rolling.update(0.0f); // the placing frame
    }
    // Moves the kart to a main-track distance.
    void driveTo(float distance)
    {
        qevo::QeMatrix4 m;
        // Uses the built track whatever space the sequence was given. On failure it returns before
        // the kart is changed.
        ASSERT_TRUE(track->space.getTransformAtDistance(&m, distance, nullptr));
        kart.kartTransform = m;
    }
    bool running() const { return flow.getState() == RaceFlowSystem::eRaceRunning; }

    RaceTestBus bus;
    dbtest::ContentValues content;
    // Declared before the sequence and so destroyed after it, since the sequence keeps a pointer
    // to the space.
    std::unique_ptr<BuiltTrackSpace> track = std::make_unique<BuiltTrackSpace>();
    HudAudioSystem hud;
    qevo::QeUIModule ui;
    Kart kart;
    RaceFlowSystem flow;
    RaceStartRollingSequence rolling;
};

} // namespace

TEST_F(Rolling, PlacesTheKartBehindTheLineAndStartsAtTheLine)
{
    rolling.setTrackSpace(&track->space);
    begin();
    ASSERT_EQ(rolling.kart, &kart);
    EXPECT_FLOAT_EQ(rolling.trackLength, 1000.0f);
    EXPECT_FLOAT_EQ(rolling.remainingDistance, 150.0f);
    EXPECT_NEAR(track->space.getTrackDistanceAt(kart.kartTransform, nullptr), 850.0f, 0.5f);
    EXPECT_EQ(kart.aiDriven, 1) << "the computer drives it to the line";
    EXPECT_FLOAT_EQ(rolling.announceDistance, 40.0f);
    // The kart does not accelerate from rest; it is placed already moving at its top speed along
    // its own z axis.
    EXPECT_FLOAT_EQ(kart.locomotion.localVelocity.z, 20.0f);
    EXPECT_TRUE(ui.isScreenFadedOut());

    rolling.update(0.25f);
    EXPECT_TRUE(ui.isScreenFadedOut());
    // Two quarters make exactly the fade time of 0.5, so the screen is revealed on reaching the
    // limit and not one update later.
    rolling.update(0.25f);
    EXPECT_FALSE(ui.isScreenFadedOut()) << "revealed after fade_in_time";
    // The remaining distance is track length less track distance, here 100, still outside the 40
    // units that bring the message.
    driveTo(900.0f);
    rolling.update(0.1f);
    EXPECT_NEAR(rolling.remainingDistance, 100.0f, 0.5f);
    EXPECT_EQ(bus.count("OSDONSCREENMESSAGE"), 0u);
    // 1000 - 970 = 30, the first position here that lies within the 40 units.
    driveTo(970.0f);
    rolling.update(0.1f);
    ASSERT_EQ(bus.count("OSDONSCREENMESSAGE"), 1u) << "within twice the top speed";
    EXPECT_EQ(bus.payloadAt<GameMessage>(bus.heard.size() - 1).shown, 1);
    EXPECT_EQ(bus.payloadAt<GameMessage>(bus.heard.size() - 1).kind, RaceStartRollingSequence::kStartMessageKind);
    EXPECT_FALSE(running());
    driveTo(999.0f);
    rolling.update(0.1f);
    EXPECT_FALSE(running());
    EXPECT_NEAR(rolling.remainingDistance, 1.0f, 0.5f);
    // Past the line the track distance starts again near 0, so the remaining distance jumps from 1
    // to about 999.5. That is more than 1000 - 150 = 850, which the sequence takes as having
    // crossed.
    driveTo(0.5f);
    rolling.update(0.1f);
    EXPECT_TRUE(running()) << "the frame it reaches the line";
    EXPECT_EQ(bus.count("RACE_FLOW_START"), 1u);
    EXPECT_EQ(kart.aiDriven, 0) << "the player takes over at the start";
    EXPECT_EQ(hud.playedCount[RaceStartRollingSequence::kCueGo], 1u);
    ASSERT_EQ(bus.count("OSDONSCREENMESSAGE"), 2u);
    // Reading the last heard payload as a GameMessage relies on the hiding message being sent
    // after RACE_FLOW_START, which this bus records too.
    EXPECT_EQ(bus.payloadAt<GameMessage>(bus.heard.size() - 1).shown, 0) << "the message goes";
}

TEST_F(Rolling, TheKartIsPlacedInTheSequencesFrameNotInTheFlowMessage)
{
    // A flow message may arrive while the physics step runs; the kart moves only in the frame.
    rolling.setTrackSpace(&track->space);
    // Repeats begin() without its message and placing frame, so that the state between the two can
    // be checked. No record is loaded either, so the default delta of 150 applies.
    content.load({kRollingValues});
    kart.handling.maximumSpeedForwards = getGameValue("test_kart.top_speed");
    rolling.onGameValuesChanged();
    rolling.activate();
    // Far from the placing point at 850, so a kart moved by the message itself would be noticed.
    driveTo(500.0f);
    for (const char* message : {"RACE_FLOW_BEGIN", "RACE_FLOW_RESTART"}) {
        GameMessageHeader header{};
        bus.bus.send(&header, message, sizeof(header));
        EXPECT_TRUE(rolling.isPlacePending()) << message;
        EXPECT_NEAR(track->space.getTrackDistanceAt(kart.kartTransform, nullptr), 500.0f, 0.5f) << message;
        // The time step is not 0 here, yet the remaining distance must still read 150 afterwards:
        // the frame that places the kart does nothing else with it.
        rolling.update(0.1f);
        EXPECT_FALSE(rolling.isPlacePending()) << message;
        EXPECT_NEAR(track->space.getTrackDistanceAt(kart.kartTransform, nullptr), 850.0f, 0.5f) << message;
        EXPECT_EQ(kart.aiDriven, 1) << message;
        EXPECT_FLOAT_EQ(rolling.remainingDistance, 150.0f) << "the placing frame runs no distance: " << message;
        // Takes the kart away again so that RACE_FLOW_RESTART is tested from the same position as
        // RACE_FLOW_BEGIN.
        driveTo(500.0f);
    }
}

TEST_F(Rolling, AJumpOfAlmostALapStartsTheRace)
{
    rolling.setTrackSpace(&track->space);
    begin();
    driveTo(850.0f);
    rolling.update(0.1f);
    // 200 remain, well below the limit of 1000 - 150 = 850, so rolling back a little does not
    // count as crossing.
    driveTo(800.0f); // backwards, but not over the line
    rolling.update(0.1f);
    EXPECT_NEAR(rolling.remainingDistance, 200.0f, 0.5f);
    EXPECT_FALSE(running());
    // 990 remain, beyond 850. The kart need not be seen close to the line first; the size of the
    // remaining distance alone decides.
    driveTo(10.0f); // the distance jumps by most of a lap
    rolling.update(0.1f);
    EXPECT_TRUE(running()) << "a remaining distance beyond the track less the default delta";
}

TEST_F(Rolling, TheTracksRecordSetsTheDeltaAndOffsets)
{
    rolling.setTrackSpace(&track->space);
    // The record name must equal the track name that begin() passes by default, or the sequence
    // would fall back to the default delta.
    begin(std::string(kRollingValues) + "collection start_modes.rolling RollingStart\n"
                                        "  record oval\n"
                                        "    150cc_start_delta float 100\n"
                                        "    offset_x float 2\n"
                                        "    offset_z float 3\n"
                                        "  end\n"
                                        "end\n");
    EXPECT_FLOAT_EQ(rolling.remainingDistance, 100.0f);
    // The delta of 100 puts the placing point at 1000 - 100 = 900 instead of 850.
    qevo::QeMatrix4 expected;
    ASSERT_TRUE(track->space.getTransformAtDistance(&expected, 900.0f, nullptr));
    // Row 3 holds the translation, and the offsets are added along the world axes, not along the
    // kart's own.
    EXPECT_NEAR(kart.kartTransform.row[3].x, expected.row[3].x + 2.0f, 1e-3f);
    EXPECT_NEAR(kart.kartTransform.row[3].z, expected.row[3].z + 3.0f, 1e-3f);
    rolling.loadRecord("oval", 0);
    GameMessageHeader header{};
    // The restart asks for a new placing, and the update after it applies the delta of the record
    // just loaded.
    bus.bus.send(&header, "RACE_FLOW_RESTART", sizeof(header));
    rolling.update(0.0f);
    EXPECT_FLOAT_EQ(rolling.remainingDistance, 150.0f) << "no delta for 50cc: the default";
}

TEST_F(Rolling, WithoutATrackSpaceNothingStarts)
{
    // Constructed but never built, so it holds no track to place the kart on or to measure a
    // distance from.
    TrackSpace unbuilt(qevo::qeGetSystemPool(), 0);
    rolling.setTrackSpace(&unbuilt);
    begin();
    // Ten seconds is far longer than the fade, so neither elapsed time nor a remaining distance
    // left at its initial value may start the race.
    for (int i = 0; i < 10; ++i)
        rolling.update(1.0f);
    EXPECT_FALSE(running());
    EXPECT_EQ(bus.count("RACE_FLOW_START"), 0u);
}
