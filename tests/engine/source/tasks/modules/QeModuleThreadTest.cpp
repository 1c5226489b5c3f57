// Module threads: manual threads run once per kick, independent ones on their heartbeat.
#include "tasks/modules/QeModuleThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "base/core/threads/QeThread.h"
#include "support/QeTestHeap.h"
#include "support/QeTestSupport.h"

using namespace qevo;

namespace {

// Drives module threads with a callback that records each run's delta and thread id, then checks
// how often and where the runs happened. Each test passes a Runs as the context: record fills it
// on the module thread while the test body polls it, so the mutex guards both vectors. A manual
// thread goes through start and waitStarted, then a kick and waitDone per run; an independent one
// needs no kicks. The tests stop and join the thread before they read the vectors.
struct Runs {
    std::mutex mutex;
    std::vector<double> deltas;
    std::vector<uint64_t> threads;
    std::atomic<bool> block{false};
    std::atomic<uint32_t> entered{0}; // runs begun, blocked or not

    // Takes the lock itself, so it must not be called while holding the mutex, which is not
    // recursive.
    size_t count()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return deltas.size();
    }
};

QEerrno record(void* context, QeModuleSchedule*, const QeFrameTiming& timing)
{
    Runs* runs = static_cast<Runs*>(context);
    // Counted before the wait below, so a test can see that a run is being held although deltas
    // has not grown.
    runs->entered.fetch_add(1);
    // Spins without the mutex; a test that sets block must clear it, or this run never returns.
    while (runs->block.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> guard(runs->mutex);
    runs->deltas.push_back(timing.realDelta);
    runs->threads.push_back(qeGetCurrentThreadId());
    return QE_OK;
}

QeThread* newThread(QeIAllocPool& pool, const char* name)
{
    // The thread lives in the test's pool, so the pool is declared before the module thread and
    // outlives it.
    void* memory = pool.allocate(sizeof(QeThread), alignof(QeThread));
    return new (memory) QeThread(name, 0);
}

} // namespace

TEST(QeModuleThread, ManualThreadRunsOncePerKickOnItsThread)
{
    qetest::QeTestHeap pool("threads", 1u << 20);
    Runs runs;
    QeModuleManualThread thread(&pool, nullptr, newThread(pool, "QeModuleSystem Manual Thread"), record, &runs);
    ASSERT_TRUE(thread.isValid());
    ASSERT_EQ(thread.start(), QE_OK);
    ASSERT_EQ(thread.waitStarted(), QE_OK);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(thread.kick(QeFrameTiming{false, false, 0.01 * i, 0.01 * i, 0, 0}), QE_OK);
        EXPECT_EQ(thread.waitDone(), QE_OK);
    }
    // A kick while the previous run is in progress is refused with 88 and skipped.
    runs.block.store(true);
    EXPECT_EQ(thread.kick(QeFrameTiming{false, false, 0.5, 0.5, 0, 0}), QE_OK);
    // Three finished runs plus the held one make 4; only then is the next kick sure to meet a run
    // in progress.
    EXPECT_TRUE(qetest::waitUntil([&] { return runs.entered.load() == 4; }));
    EXPECT_EQ(thread.kick(QeFrameTiming{false, false, 0.7, 0.7, 0, 0}), QE_EDOOFUS);
    runs.block.store(false);
    thread.waitDone();
    EXPECT_EQ(thread.stop(), QE_OK);
    EXPECT_EQ(thread.join(), QE_OK);
    std::lock_guard<std::mutex> guard(runs.mutex);
    // Five kicks give four runs: the refused 0.7 leaves no entry, and index 3 holds 0.5.
    ASSERT_EQ(runs.deltas.size(), 4u);
    EXPECT_DOUBLE_EQ(runs.deltas[0], 0.01);
    EXPECT_DOUBLE_EQ(runs.deltas[2], 0.03);
    EXPECT_DOUBLE_EQ(runs.deltas[3], 0.5);
    EXPECT_EQ(runs.threads[0], thread.getThread()->getThreadId());
    EXPECT_NE(runs.threads[0], qeGetCurrentThreadId());
}

TEST(QeModuleThread, IndependentThreadRunsOnItsHeartbeat)
{
    qetest::QeTestHeap pool("threads", 1u << 20);
    Runs runs;
    QeModuleIndependentThread thread(&pool, nullptr, newThread(pool, "QeModuleSystem Independent Thread"), 0.05,
                                     record, &runs);
    ASSERT_EQ(thread.start(), QE_OK);
    thread.waitStarted();
    EXPECT_TRUE(qetest::waitUntil([&] { return runs.count() >= 10; }));
    thread.stop();
    thread.join();
    std::lock_guard<std::mutex> guard(runs.mutex);
    // Ten runs or so, each given the time since the one before: about one heartbeat, with a
    // generous margin for a loaded machine. The first counts from the thread's creation.
    EXPECT_GE(runs.deltas.size(), 10u);
    double sum = 0.0;
    for (size_t i = 1; i < runs.deltas.size(); ++i)
        sum += runs.deltas[i];
    // EXPECT_GE does not end the test, so a single run would otherwise divide by zero here.
    if (runs.deltas.size() > 1) {
        EXPECT_NEAR(sum / (runs.deltas.size() - 1), 0.05, 0.03);
    }
}

TEST(QeModuleThread, HeartbeatPeriods)
{
    struct Case {
        double heartbeat;
        uint32_t expectMs;
    };
    // Fractions of a millisecond are dropped: 0.0166 s is 16.6 ms and gives 16. Results below 1
    // are raised to 1, and 1e12 s stops at 0xFFFFFFFE.
    const Case cases[] = {{0.5, 500}, {0.0166, 16}, {0.001, 1}, {0.0004, 1}, {0.0, 1}, {-1.0, 1}, {1e12, 0xFFFFFFFE}};
    for (const Case& c : cases)
        EXPECT_EQ(QeModuleIndependentThread::heartbeatPeriodMs(c.heartbeat), c.expectMs) << c.heartbeat;
    EXPECT_EQ(QeModuleIndependentThread::heartbeatPeriodMs(std::nan("")), 1u);
}

TEST(QeModuleThread, SubMillisecondHeartbeatStaysPeriodic)
{
    qetest::QeTestHeap pool("threads", 1u << 20);
    Runs runs;
    // 0.0001 s is 0.1 ms, which would truncate to 0 without the 1 ms minimum.
    QeModuleIndependentThread thread(&pool, nullptr, newThread(pool, "fast"), 0.0001, record, &runs);
    thread.start();
    thread.waitStarted();
    EXPECT_TRUE(qetest::waitUntil([&] { return runs.count() >= 10; }));
    thread.stop();
    thread.join();
    std::lock_guard<std::mutex> guard(runs.mutex);
    EXPECT_GE(runs.deltas.size(), 10u); // a timer of period 0 would have fired once
}
