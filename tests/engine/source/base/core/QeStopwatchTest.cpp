/*
 * Checks that a stopwatch counts running time and leaves out pauses. Most tests replace the
 * performance counter with a variable they advance themselves, so the expected times are exact and
 * nothing waits; the last one reads the real counter.
 */
#include "base/core/QeStopwatch.h"
#include "base/core/QeTime.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace qevo;

namespace {

std::atomic<uint64_t> g_now{0};

uint64_t fakeCounter()
{
    return g_now.load();
}

class QeStopwatchClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = 1000000000; // counts of 1 ns
        // Must be in place before a test builds its QeStopwatch, or the start would come from the
        // real counter. TearDown puts the old source back for later tests.
        previous = qeSetPerformanceCounterSource(fakeCounter);
    }
    void TearDown() override { qeSetPerformanceCounterSource(previous); }
    static void advanceMs(uint64_t ms) { g_now += ms * 1000000; }
    QePerformanceCounterSource previous = nullptr;
};

} // namespace

TEST_F(QeStopwatchClock, PausedSpanIsLeftOut)
{
    QeStopwatch watch;
    advanceMs(500);
    watch.setPaused(true);
    EXPECT_TRUE(watch.isPaused());
    advanceMs(2000);
    EXPECT_DOUBLE_EQ(watch.elapsedMs(), 500.0);
    watch.setPaused(false);
    EXPECT_FALSE(watch.isPaused());
    advanceMs(250);
    EXPECT_DOUBLE_EQ(watch.elapsedSeconds(), 0.75); // wall time 2.75 s, 2 s of it paused
}

// The second pause must not move the stopping point: the watch stays at 100 ms, and the 200 ms
// spent paused never count.
TEST_F(QeStopwatchClock, PausingTwiceKeepsTheFirstReading)
{
    QeStopwatch watch;
    advanceMs(100);
    watch.setPaused(true);
    advanceMs(100);
    watch.setPaused(true);
    advanceMs(100);
    EXPECT_DOUBLE_EQ(watch.elapsedMs(), 100.0);
    watch.setPaused(false);
    watch.setPaused(false); // resuming a running watch changes nothing
    advanceMs(100);
    EXPECT_DOUBLE_EQ(watch.elapsedMs(), 200.0);
}

// A restart clears the time but keeps the pause.
TEST_F(QeStopwatchClock, RestartWhilePausedStaysAtZeroUntilResumed)
{
    QeStopwatch watch;
    advanceMs(300);
    watch.setPaused(true);
    advanceMs(300);
    watch.restart();
    EXPECT_TRUE(watch.isPaused());
    advanceMs(300);
    EXPECT_DOUBLE_EQ(watch.elapsedMs(), 0.0);
    watch.setPaused(false);
    advanceMs(40);
    EXPECT_DOUBLE_EQ(watch.elapsedMs(), 40.0);
    watch.restart();
    EXPECT_DOUBLE_EQ(watch.elapsedMs(), 0.0);
}

TEST_F(QeStopwatchClock, PausingAtCounterZeroStillCountsAsPaused)
{
    // A pause taken at reading 0 shows that zero cannot serve as the mark for "not paused".
    g_now = 0;
    QeStopwatch watch;
    watch.setPaused(true);
    EXPECT_TRUE(watch.isPaused());
    advanceMs(100);
    EXPECT_DOUBLE_EQ(watch.elapsedMs(), 0.0);
    watch.setPaused(false);
    advanceMs(10);
    EXPECT_DOUBLE_EQ(watch.elapsedMs(), 10.0);
}

TEST(QeStopwatch, FollowsTheRealCounter)
{
    QeStopwatch watch;
    uint64_t start = qeTimeMilliseconds();
    while (qeTimeMilliseconds() - start < 20) {
    }
    // One millisecond below the 20 waited, since the two clocks may round differently.
    EXPECT_GE(watch.elapsedMs(), 19.0);
    EXPECT_LT(watch.elapsedSeconds(), 2.0);
}
