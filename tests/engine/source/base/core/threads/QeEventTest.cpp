/*
 * Tests QeEvent in its two modes, auto-reset, where a successful wait takes the signal, and
 * manual-reset, where it stays until reset(). tryWait() reads the state without blocking, and the
 * threaded tests use long limits so that a failure ends in a timeout and not in a hang.
 */
#include "base/core/threads/QeEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qevo;

TEST(QeEvent, AutoResetTryWaitTakesTheSignalOnce)
{
    QeEvent event; // auto-reset, not set
    EXPECT_EQ(event.tryWait(), QE_ETIMEDOUT);
    EXPECT_EQ(event.set(), QE_OK);
    // Opened after the first timeout, so that it sees the successful wait and then the failed one.
    QeErrnoScope scope;
    EXPECT_EQ(event.tryWait(), QE_OK);
    EXPECT_EQ(scope.code, QE_OK);
    EXPECT_EQ(event.tryWait(), QE_ETIMEDOUT);
    EXPECT_EQ(scope.code, QE_ETIMEDOUT);
}

TEST(QeEvent, CreationFlags)
{
    struct Case { bool autoReset, initiallySet; QEerrno first, second; };
    // The second wait tells the modes apart: an auto-reset event that starts set gives QE_OK once,
    // a manual-reset one twice.
    const Case cases[] = {
        {true, false, QE_ETIMEDOUT, QE_ETIMEDOUT},
        {true, true, QE_OK, QE_ETIMEDOUT},
        {false, true, QE_OK, QE_OK},
        {false, false, QE_ETIMEDOUT, QE_ETIMEDOUT},
    };
    for (const Case& c : cases) {
        QeEvent event(c.autoReset, c.initiallySet);
        EXPECT_EQ(event.tryWait(), c.first) << c.autoReset << c.initiallySet;
        EXPECT_EQ(event.tryWait(), c.second) << c.autoReset << c.initiallySet;
    }
}

TEST(QeEvent, ManualResetReleasesAllUntilReset)
{
    QeEvent event(false, false);
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            if (event.wait(5000) == QE_OK)
                ++released;
        });
    // Threads may reach wait() before or after this call; the signal stays set, so all three get
    // through either way.
    event.set();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_EQ(event.reset(), QE_OK);
    EXPECT_EQ(event.tryWait(), QE_ETIMEDOUT);
}

TEST(QeEvent, WaitTimesOutAfterAboutTheLimit)
{
    QeEvent event;
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(event.wait(50), QE_ETIMEDOUT);
    auto waited = std::chrono::steady_clock::now() - before;
    // The lower limit is a little under 50 ms to allow for timer granularity, the upper one is
    // wide for a busy machine.
    EXPECT_GE(waited, std::chrono::milliseconds(45));
    EXPECT_LT(waited, std::chrono::seconds(2));
}
