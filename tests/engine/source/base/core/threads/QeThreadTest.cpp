/*
 * Tests QeThread, a worker that runs one function at a time and can be given another when it is
 * idle. run() hands over a function and its data, signal() asks the running function to end, and
 * wait() succeeds once the function is done, after which getResult() holds its return value. Small
 * thread functions with distinct return codes show how each run ended. The remaining tests cover
 * names, priorities, ids and the per-thread context, also on threads not made by QeThread.
 */
#include "base/core/threads/QeThread.h"

#include "platform/win32/W32Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

using namespace qevo;

static uint32_t countAndWait(QeEvent* signal, void* data)
{
    ++*static_cast<std::atomic<int>*>(data);
    // 5 means that the signal arrived, 6 that the wait ran out.
    return signal->wait(5000) == QE_OK ? 5 : 6;
}

// A run that stays signalled until the test lets it end: a second signal while it runs must
// find it already asked, however soon the thread wakes from the first.
struct HeldRun {
    std::atomic<int> runs{0};
    // Manual-reset and not set, so the run is held until the test sets it.
    QeEvent release{false, false};
};

static uint32_t countAndHold(QeEvent* signal, void* data)
{
    HeldRun* held = static_cast<HeldRun*>(data);
    ++held->runs;
    // Takes the signal first, then waits for the release. A missing signal gives 6 and a missing
    // release 7, so the result tells which step failed.
    if (signal->wait(5000) != QE_OK)
        return 6;
    return held->release.wait(5000) == QE_OK ? 5 : 7;
}

static uint32_t returnData(QeEvent*, void* data)
{
    // The pointer carries the number itself and is never dereferenced.
    return uint32_t(reinterpret_cast<uintptr_t>(data));
}

TEST(QeThread, RunOnABusyThreadIsRefusedAndTheWorkRunsOnce)
{
    QeThread thread("worker", 0);
    HeldRun held;
    ASSERT_EQ(thread.run(countAndHold, &held), QE_OK);
    QeErrnoScope scope;
    // The refused call is not queued either: the run count below is still 1.
    EXPECT_EQ(thread.run(countAndHold, &held), QE_EALREADY);
    EXPECT_EQ(scope.code, QE_EALREADY);
    EXPECT_EQ(thread.signal(), QE_OK);
    EXPECT_EQ(thread.signal(), QE_EALREADY); // already asked
    // Set only after both signals, so the function cannot return before the second one is checked.
    ASSERT_EQ(held.release.set(), QE_OK);
    ASSERT_EQ(thread.wait(5000), QE_OK);
    EXPECT_EQ(held.runs.load(), 1);
    EXPECT_EQ(thread.getResult(), 5u);
    EXPECT_EQ(thread.getState(), uint32_t(QE_THREAD_IDLE));
}

TEST(QeThread, DoneEventStaysSetUntilTheNextRun)
{
    QeThread thread("done", 0);
    EXPECT_EQ(thread.wait(20), QE_ETIMEDOUT); // never ran
    ASSERT_EQ(thread.run(returnData, reinterpret_cast<void*>(uintptr_t(41))), QE_OK);
    ASSERT_EQ(thread.wait(5000), QE_OK);
    // Waiting does not use up the done state, unlike the signal of an auto-reset event.
    EXPECT_EQ(thread.tryWait(), QE_OK);
    EXPECT_EQ(thread.tryWait(), QE_OK);
    EXPECT_EQ(thread.getResult(), 41u);
    ASSERT_EQ(thread.run(returnData, reinterpret_cast<void*>(uintptr_t(42))), QE_OK);
    // If the new run did not clear the done state, this wait could return early and the result
    // might still be 41.
    ASSERT_EQ(thread.wait(5000), QE_OK);
    EXPECT_EQ(thread.getResult(), 42u);
}

TEST(QeThread, ThreadsAreWaitedOnWithOtherObjects)
{
    QeThread thread("mixed", 0);
    QeEvent never;
    // `never` is not set, so only the thread at index 1 can end the wait.
    QeSyncObject* objects[2] = {&never, &thread};
    ASSERT_EQ(thread.run(returnData, nullptr), QE_OK);
    uint32_t index = 99;
    EXPECT_EQ(qeWaitForMultiple(objects, 2, 5000, false, &index), QE_OK);
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(thread.sameHandle(thread.getHandle()));
    // The handle to wait on is the one for completion and is distinct from that of the thread
    // itself.
    EXPECT_NE(thread.getThreadHandle(), thread.getHandle());
}

TEST(QeThread, SignalOnAnIdleThreadChangesNothing)
{
    QeThread thread("idle", 0);
    QeErrnoScope scope;
    // Succeeds without any run to ask, and the thread stays idle.
    EXPECT_EQ(thread.signal(), QE_OK);
    EXPECT_EQ(thread.getState(), uint32_t(QE_THREAD_IDLE));
    EXPECT_EQ(scope.code, QE_OK);
}

TEST(QeThread, NameIsCutTo31Characters)
{
    const char* longName = "0123456789012345678901234567890123456789";
    QeThread thread(longName, 0);
    EXPECT_STREQ(thread.getName(), std::string(longName, 31).c_str());
    QeThread unnamed(nullptr, 0);
    EXPECT_STREQ(unnamed.getName(), "");
}

// Runs on the tested thread, since a context belongs to the thread that asks for it. The copy
// outlives the run.
static uint32_t readContext(QeEvent*, void* data)
{
    *static_cast<QeThreadContext*>(data) = *qeGetThreadContext();
    return 0;
}

TEST(QeThread, OwnContextCarriesNameAndIdealProcessor)
{
    QeThread thread("Context Thread", 64 * 1024);
    EXPECT_EQ(thread.setIdealProcessor(9), QE_OK);
    QeThreadContext seen{};
    ASSERT_EQ(thread.run(readContext, &seen), QE_OK);
    ASSERT_EQ(thread.wait(5000), QE_OK);
    EXPECT_STREQ(seen.name, "Context Thread");
    // The processor number wraps round the number available: on a machine with 8, asking for 9
    // gives 1.
    EXPECT_EQ(seen.processor, 9 % qeGetProcessorCount());
}

TEST(QeThread, PriorityLevelsRoundTrip)
{
    QeThread thread("priority", 0);
    struct Case { uint32_t set, get; };
    // Level 7 is accepted but reads back as 3, the normal level; the other values come back as
    // they were set.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 4}, {5, 5}, {6, 6}, {7, 3}, {3, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(thread.setPriority(c.set), QE_OK) << c.set;
        EXPECT_EQ(thread.getPriority(), c.get) << c.set;
    }
    // A priority outside the table reads back as normal with 88 recorded.
    w32::setThreadPriority(thread.getThreadHandle(), -7);
    QeErrnoScope scope;
    EXPECT_EQ(thread.getPriority(), 3u);
    EXPECT_EQ(scope.code, QE_EDOOFUS);
}

TEST(QeThread, DestroyingStopsIdleAndRunningThreadsWithoutError)
{
    QeErrnoScope scope;
    auto before = std::chrono::steady_clock::now();
    {
        QeThread idle("idle", 0);
    }
    // Declared before the thread, so it is still alive when the destructor waits for the function
    // that uses it.
    std::atomic<int> runs{0};
    {
        QeThread busy("busy", 0);
        ASSERT_EQ(busy.run(countAndWait, &runs), QE_OK); // waits on the signal the stop sets
    }
    // countAndWait would sit for 5 seconds without a signal, so a shorter time shows that the
    // destructor woke it.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(scope.code, QE_OK);
}

TEST(QeThread, IdsAreDistinct)
{
    QeThread a("a", 0), b("b", 0);
    EXPECT_NE(a.getThreadId(), 0u);
    EXPECT_NE(a.getThreadId(), b.getThreadId());
    EXPECT_NE(a.getThreadId(), qeGetCurrentThreadId());
    // The id has more than 32 bits of room, but the upper half is zero.
    EXPECT_EQ(qeGetCurrentThreadId() >> 32, 0u);
}

TEST(QeThreadContext, OtherThreadsAreUnnamedUntilNamed)
{
    std::thread([] {
        QeThreadContext* context = qeGetThreadContext();
        // A thread started by the standard library gets a context too, with a default name and an
        // all-ones processor number.
        EXPECT_STREQ(context->name, "Unnamed");
        EXPECT_EQ(context->processor, 0xFFFFFFFFu);
        qeSetThreadName("A name longer than thirty-one characters");
        // Cut to 31 characters, the same limit as for a QeThread name.
        EXPECT_STREQ(qeGetThreadContext()->name, "A name longer than thirty-one c");
        qeSetThreadName(nullptr);
        // Null clears the name; it does not bring "Unnamed" back.
        EXPECT_STREQ(qeGetThreadContext()->name, "");
    }).join();
}
