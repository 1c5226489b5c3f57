/*
 * Checks a periodic timer against the performance counter: its first signal comes one period after
 * start, later ones follow at the same period, and a successful wait consumes the signal.
 */
#include "base/core/QeTime.h"
#include "base/core/threads/QeWaitableTimer.h"

#include <gtest/gtest.h>

using namespace qevo;

static double msSince(uint64_t start)
{
    return double(qeReadPerformanceCounter() - start) * 1000.0 / double(qeReadPerformanceFrequency());
}

TEST(QeWaitableTimer, SignalsOnePeriodAfterStartThenEveryPeriod)
{
    QeWaitableTimer timer;
    EXPECT_EQ(timer.tryWait(), QE_ETIMEDOUT); // not armed
    uint64_t start = qeReadPerformanceCounter();
    ASSERT_EQ(timer.start(100), QE_OK);
    EXPECT_EQ(timer.tryWait(), QE_ETIMEDOUT);
    ASSERT_EQ(timer.wait(5000), QE_OK);
    double first = msSince(start);
    // The bounds accept a signal 5 ms early and leave wide room above for a busy machine.
    EXPECT_GE(first, 95.0);
    EXPECT_LT(first, 1000.0);
    ASSERT_EQ(timer.wait(5000), QE_OK);
    double second = msSince(start);
    EXPECT_GE(second, 195.0);
    EXPECT_LT(second, 1500.0);
    EXPECT_EQ(timer.tryWait(), QE_ETIMEDOUT); // reset by the wait it satisfied
    EXPECT_EQ(timer.cancel(false), QE_OK);
}

TEST(QeWaitableTimer, CancelDrainsOnlyWhenAsked)
{
    struct Case { bool drain; QEerrno afterCancel; };
    // After 60 ms a 20 ms timer has signalled. Draining makes tryWait time out; without it the
    // pending signal still satisfies one wait.
    const Case cases[] = {{true, QE_ETIMEDOUT}, {false, QE_OK}};
    for (const Case& c : cases) {
        QeWaitableTimer timer;
        ASSERT_EQ(timer.start(20), QE_OK);
        uint64_t start = qeReadPerformanceCounter();
        while (msSince(start) < 60.0) {
        } // let it signal without consuming
        QeErrnoScope scope;
        EXPECT_EQ(timer.cancel(c.drain), QE_OK) << c.drain;
        EXPECT_EQ(scope.code, QE_OK) << c.drain;
        EXPECT_EQ(timer.tryWait(), c.afterCancel) << c.drain;
        EXPECT_EQ(timer.wait(80), QE_ETIMEDOUT) << c.drain; // disarmed: no further ticks
    }
}

TEST(QeWaitableTimer, RestartMovesTheNextSignal)
{
    QeWaitableTimer timer;
    // Had this period stayed in force, the signal would come near 5000 ms, well past the 2000 ms
    // limit below.
    ASSERT_EQ(timer.start(5000), QE_OK);
    uint64_t start = qeReadPerformanceCounter();
    ASSERT_EQ(timer.start(30), QE_OK);
    ASSERT_EQ(timer.wait(5000), QE_OK);
    EXPECT_LT(msSince(start), 2000.0);
}
