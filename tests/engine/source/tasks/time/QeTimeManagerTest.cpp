// Time manager: modes, smoothing, multiplier, frame delay, the real clock and console commands.
#include "tasks/time/QeTimeManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tasks/console/QeDebugConsole.h"

using namespace qevo;

namespace {

// A clock that moves only when told: each frame's work is a scripted span, and sleeps
// advance the clock by exactly what was asked.
class FakeClock : public QeTimeSource {
public:
    double now = 0.0;
    double start = 0.0;
    uint32_t sleeps = 0;
    double elapsedSeconds() override { return now - start; }
    void restart() override { start = now; }
    void sleepMs(uint32_t ms) override
    {
        ++sleeps;
        now += ms / 1000.0;
    }
    double oversleep = 0.0; // added to every sleepSeconds, as a real timer wakes late
    std::vector<double> paced; // what each sleepSeconds was asked for
    void sleepSeconds(double seconds) override
    {
        paced.push_back(seconds);
        now += seconds + oversleep;
    }
};

struct Frame {
    double work;   // seconds of wall time before the tick
    double expect; // frame time after it
};

} // namespace

TEST(QeTimeManager, ConstructionDefaults)
{
    FakeClock clock;
    QeTimeManager tm(QeTimeManager::MODE_REALTIME, &clock);
    EXPECT_EQ(tm.getMode(), 1u);
    EXPECT_EQ(tm.getFrameTime(), 0.0);
    EXPECT_EQ(tm.getCapValue(), 0.5);
    EXPECT_FALSE(tm.isCapEnabled());
    EXPECT_FALSE(tm.isMultiplierEnabled());
    EXPECT_EQ(tm.getMultiplier(), 1.0);
    EXPECT_EQ(tm.getSmoothing(), 0.1);
    EXPECT_EQ(tm.getFrameDelay(), 0.0);
}

TEST(QeTimeManager, ModesAsTables)
{
    struct ModeCase {
        const char* what;
        const char* mode;
        double multiplier; // 1: off
        bool cap;
        std::vector<Frame> frames;
    };
    const ModeCase cases[] = {
        {"paused", "paused", 1.0, true, {{0.016, 0.0}, {0.5, 0.0}}},
        {"realtime", "realtime", 1.0, false, {{0.016, 0.016}, {0.7, 0.7}}},
        {"realtime capped", "realtime", 1.0, true, {{0.016, 0.016}, {0.7, 0.08f}}},
        {"realtime x2", "realtime", 2.0, false, {{0.016, 0.032}}},
        // The first smoothed frame is raw; a sudden 0.1 s frame after steady 0.016 s frames.
        {"smoothed", "realtime_smoothed", 1.0, false,
         {{0.016, 0.016}, {0.016, 0.016}, {0.1, 0.016 + 0.084 * 0.05f}}},
        {"fixed", "fixed", 1.0, true, {{0.3, 1.0 / 60}, {0.001, 1.0 / 60}}},
        {"fixed x2", "fixed", 2.0, true, {{0.3, 1.0 / 30}, {0.001, 1.0 / 30}}},
        {"fixed x10 capped", "fixed", 10.0, true, {{0.001, 0.08f}}},
        {"fixed x10 uncapped", "fixed", 10.0, false, {{0.001, 10.0 / 60}}},
        {"unknown name is smoothed", "Fixed", 1.0, false, {{0.02, 0.02}, {0.04, 0.02 + 0.02 * 0.05f}}},
    };
    for (const ModeCase& c : cases) {
        FakeClock clock;
        QeTimeManager tm(QeTimeManager::MODE_REALTIME, &clock);
        // As the application sets it up from its defaults.
        tm.setMode(c.mode);
        tm.setSmoothing(0.05f);
        tm.setCapEnabled(c.cap);
        if (c.cap)
            tm.setCapValue(0.08f);
        tm.setMultiplier(c.multiplier);
        int i = 0;
        for (const Frame& f : c.frames) {
            clock.now += f.work;
            tm.tick();
            EXPECT_NEAR(tm.getFrameTime(), f.expect, 1e-9) << c.what << " frame " << i++;
        }
    }
}

TEST(QeTimeManager, SwitchingIntoSmoothedTakesTheNextMeasurementRaw)
{
    FakeClock clock;
    QeTimeManager tm(QeTimeManager::MODE_SMOOTHED, &clock);
    tm.setSmoothing(0.5);
    clock.now += 0.02;
    tm.tick();
    EXPECT_NEAR(tm.getFrameTime(), 0.02, 1e-12);
    clock.now += 0.04;
    tm.tick();
    EXPECT_NEAR(tm.getFrameTime(), 0.03, 1e-12);
    tm.setMode(QeTimeManager::MODE_SMOOTHED); // no change of mode: still smoothing
    clock.now += 0.05;
    tm.tick();
    EXPECT_NEAR(tm.getFrameTime(), 0.04, 1e-12);
    tm.setMode("realtime");
    tm.setMode("realtime_smoothed");
    clock.now += 0.1;
    tm.tick();
    EXPECT_NEAR(tm.getFrameTime(), 0.1, 1e-12);
}

TEST(QeTimeManager, MultiplierOneTurnsItOff)
{
    FakeClock clock;
    QeTimeManager tm(QeTimeManager::MODE_FIXED, &clock);
    tm.setMultiplier(3.0);
    EXPECT_TRUE(tm.isMultiplierEnabled());
    tm.setMultiplier(1.0);
    EXPECT_FALSE(tm.isMultiplierEnabled());
    EXPECT_EQ(tm.getMultiplier(), 3.0); // kept, not stored as 1
    tm.tick();
    EXPECT_NEAR(tm.getFrameTime(), 1.0 / 60, 1e-12);
}

TEST(QeTimeManager, FrameDelayHoldsTheTickWithoutCountingIntoTheNextFrame)
{
    FakeClock clock;
    QeTimeManager tm(QeTimeManager::MODE_REALTIME, &clock);
    tm.setFrameDelay(0.05);
    clock.now += 0.016;
    const double before = clock.now;
    tm.tick();
    EXPECT_NEAR(tm.getFrameTime(), 0.016, 1e-12);
    EXPECT_EQ(clock.sleeps, 5u); // 10 ms steps until 50 ms have passed
    EXPECT_GE(clock.now - before, 0.05 - 1e-12);
    clock.now += 0.016;
    tm.tick();
    EXPECT_NEAR(tm.getFrameTime(), 0.016, 1e-12); // the delay is not measured
}

TEST(QeTimeManager, PacingIsOffUnlessARateIsSet)
{
    FakeClock clock;
    QeTimeManager tm(QeTimeManager::MODE_REALTIME, &clock);
    EXPECT_EQ(tm.getPacingRate(), 0.0);
    EXPECT_EQ(tm.getPacingWait(0.001), 0.0);
    clock.now += 0.001;
    tm.tick();
    EXPECT_TRUE(clock.paced.empty());
    EXPECT_NEAR(tm.getFrameTime(), 0.001, 1e-12);
    tm.setPacingRate(60.0);
    EXPECT_NEAR(tm.getPacingRate(), 60.0, 1e-9);
    tm.setPacingRate(0.0);
    EXPECT_EQ(tm.getPacingRate(), 0.0);
}

// Each row: the frame's work before its tick, the wait the tick asks the clock for, and the
// frame time measured (the wait is part of it). 60 Hz, so one period is 1/60 s.
TEST(QeTimeManager, PacingSleepsOutEachFrameAndMakesUpWhatRanOver)
{
    struct Row {
        double work;
        double wait; // 0: no sleep asked
        double frame;
    };
    const double P = 1.0 / 60;
    const Row rows[] = {
        {0.005, P - 0.005, P},           // short frame: slept out to one period
        {0.0, P, P},                     // nothing to do: a whole period asleep
        {0.020, 0.0, 0.020},             // long frame: no wait, 0.020 - P over
        {0.005, P - (0.020 - P) - 0.005, P - (0.020 - P)}, // the next frame makes it up
        {0.005, P - 0.005, P},           // back on the beat
        {1.0, 0.0, 1.0},                 // a stall: at most one period is made up ...
        {0.0, 0.0, 0.0},                 // ... by one frame that does not wait ...
        {0.002, P - 0.002, P},           // ... and the beat goes on
    };
    FakeClock clock;
    QeTimeManager tm(QeTimeManager::MODE_REALTIME, &clock);
    tm.setPacingRate(60.0);
    int i = 0;
    for (const Row& r : rows) {
        clock.now += r.work;
        clock.paced.clear();
        EXPECT_NEAR(tm.getPacingWait(r.work), r.wait, 1e-12) << "row " << i;
        tm.tick();
        if (r.wait > 0.0) {
            ASSERT_EQ(clock.paced.size(), 1u) << "row " << i;
            EXPECT_NEAR(clock.paced[0], r.wait, 1e-12) << "row " << i;
        } else {
            EXPECT_TRUE(clock.paced.empty()) << "row " << i;
        }
        EXPECT_NEAR(tm.getFrameTime(), r.frame, 1e-12) << "row " << i;
        ++i;
    }
}

TEST(QeTimeManager, PacingHoldsTheRateWhenTheTimerWakesLate)
{
    FakeClock clock;
    clock.oversleep = 0.0005;
    QeTimeManager tm(QeTimeManager::MODE_REALTIME, &clock);
    tm.setPacingRate(50.0);
    const double start = clock.now;
    for (int i = 0; i < 100; ++i) {
        clock.now += 0.003;
        tm.tick();
    }
    // Each late wake-up is taken off the next wait: 100 frames take 2 s and one late wake-up.
    EXPECT_NEAR(clock.now - start, 2.0 + 0.0005, 1e-9);
    EXPECT_NEAR(tm.getFrameTime(), 0.02, 1e-9);
}

TEST(QeTimeManager, RealClockMeasuresWallTime)
{
    QeTimeManager tm(QeTimeManager::MODE_REALTIME);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tm.tick();
    EXPECT_GE(tm.getFrameTime(), 0.019);
    EXPECT_LT(tm.getFrameTime(), 2.0);
    tm.setFrameDelay(0.03);
    const auto start = std::chrono::steady_clock::now();
    tm.tick();
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(spent, 0.029);
    EXPECT_LT(tm.getFrameTime(), 0.03); // measured before the delay
}

TEST(QeTimeManager, ConsoleCommands)
{
    ASSERT_EQ(QeDebugConsole::initialise(), QE_OK);
    FakeClock clock;
    QeTimeManager tm(QeTimeManager::MODE_FIXED, &clock);
    tm.setCapEnabled(true);
    tm.setCapValue(0.08f);
    tm.registerConsoleCommands();

    struct Step {
        const char* line;
        double expectFrame;
        double expectDelay;
    };
    const Step steps[] = {
        {"timemult 2", 1.0 / 30, 0.0},
        {"timemult", 1.0 / 30, 0.0},       // no argument: nothing changes
        {"timemult 3 4", 1.0 / 30, 0.0},   // two arguments: nothing changes
        {"timemult 10", 0.08f, 0.0},       // 0.1666... capped
        {"timemult 1", 1.0 / 60, 0.0},     // multiplier off again
        {"timeframedelay 0.05", 1.0 / 60, 0.05f},
        {"timeframedelay", 1.0 / 60, 0.05f},
        {"timeframedelay 0", 1.0 / 60, 0.0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(QeDebugConsole::execute(s.line), QE_OK) << s.line;
        tm.tick();
        EXPECT_NEAR(tm.getFrameTime(), s.expectFrame, 1e-9) << s.line;
        EXPECT_NEAR(tm.getFrameDelay(), s.expectDelay, 1e-9) << s.line;
    }
    EXPECT_EQ(QeDebugConsole::shutdown(), QE_OK);
}
