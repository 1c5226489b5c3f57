/*
 * Drives a run loop through its life cycle and compares the order of the hook calls with a short
 * string of letters. A normal run gives "i<sd>": initialise, started, steps, shutdown, stopped.
 * The recording loop is run directly on the test thread and also on a QeThread, where the started
 * and stopped events tell the test when it may go on.
 */
#include "base/core/threads/QeRunLoop.h"
#include "base/core/threads/QeThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace qevo;

namespace {

// Records the calls it gets; stops itself after `stepsBeforeStop` steps (0: never).
class RecordingLoop : public QeSignalledRunLoop {
public:
    bool initialiseResult = true;
    int stepsBeforeStop = 0;
    std::string calls;
    // Atomic because the test thread polls it while the loop runs on another thread.
    std::atomic<int> steps{0};

    bool initialise() override
    {
        calls += "i";
        return initialiseResult;
    }
    void step() override
    {
        // Repeated steps are recorded as one 's', so the string does not depend on how many there
        // were.
        if (calls.empty() || calls.back() != 's')
            calls += "s";
        if (++steps == stepsBeforeStop)
            stop();
    }
    void shutdown() override { calls += "d"; }
    void onStarted() override
    {
        calls += "<";
        // Passed on to the base class, since the tests wait on the started event.
        QeSignalledRunLoop::onStarted();
    }
    void onStopped() override
    {
        calls += ">";
        QeSignalledRunLoop::onStopped();
    }
};

// Fits the loop to a thread function: the thread's result becomes 1 when run() succeeds and 0 when
// it fails.
uint32_t runLoop(QeEvent*, void* loop)
{
    return static_cast<QeRunLoop*>(loop)->run() ? 1 : 0;
}

} // namespace

TEST(QeRunLoop, FailedInitialiseSkipsStartAndSteps)
{
    RecordingLoop loop;
    loop.initialiseResult = false;
    EXPECT_FALSE(loop.run());
    // Shutdown and the stopped hook still run after a failed initialise, so a waiter on `stopped`
    // is released, while `started` stays unset.
    EXPECT_EQ(loop.calls, "id>");
    EXPECT_EQ(loop.steps.load(), 0);
    EXPECT_EQ(loop.started.tryWait(), QE_ETIMEDOUT);
    EXPECT_EQ(loop.stopped.tryWait(), QE_OK);
}

TEST(QeRunLoop, StopBeforeRunHasNoLastingEffect)
{
    RecordingLoop loop;
    loop.stepsBeforeStop = 3;
    // This request is forgotten when run() starts; the loop still makes its three steps.
    loop.stop();
    EXPECT_FALSE(loop.isRunning());
    EXPECT_TRUE(loop.run());
    EXPECT_EQ(loop.steps.load(), 3);
    EXPECT_EQ(loop.calls, "i<sd>");
    EXPECT_FALSE(loop.isRunning());
}

TEST(QeSignalledRunLoop, RunsOnAThreadUntilStoppedFromAnother)
{
    RecordingLoop loop;
    QeThread thread("run loop", 0);
    ASSERT_EQ(thread.run(runLoop, &loop), QE_OK);
    // Needed before stop(), because a stop that comes before the run has no effect.
    ASSERT_EQ(loop.started.wait(5000), QE_OK);
    EXPECT_TRUE(loop.isRunning());
    EXPECT_EQ(loop.started.tryWait(), QE_OK); // manual reset: stays set
    QeEvent pause;
    // Waits up to 500 * 10 ms for the first step. Nothing sets `pause`, so each wait is just a
    // short sleep.
    for (int i = 0; i < 500 && loop.steps.load() == 0; ++i)
        pause.wait(10);
    loop.stop();
    ASSERT_EQ(loop.stopped.wait(5000), QE_OK);
    ASSERT_EQ(thread.wait(5000), QE_OK);
    EXPECT_EQ(thread.getResult(), 1u);
    EXPECT_GT(loop.steps.load(), 0);
    EXPECT_EQ(loop.calls, "i<sd>");
}
