/*
 * Checks threads, thread-local slots, critical sections, the clock and waitable timers through the
 * w32 calls. Thread bodies write results into locals of the test, which reads them only after a
 * wait or a join. Work that changes a thread's priority or affinity runs on a thread or child
 * process of its own, so the test runner's thread keeps its settings. Time checks allow a few
 * milliseconds below the nominal value and a wide margin above it.
 */
#include "platform/win32/W32Clock.h"
#include "platform/win32/W32CriticalSection.h"
#include "platform/win32/W32Error.h"
#include "platform/win32/W32System.h"
#include "platform/win32/W32Thread.h"
#include "platform/win32/W32Tls.h"
#include "platform/win32/W32Wait.h"
#include "platform/win32/W32WaitableTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace w32;

// Multiplies before dividing so that parts of a second survive: at 1000000000 ticks a second,
// 30000000 ticks give 30. The result rounds down.
static int64_t nowMs()
{
    return queryPerformanceCounter() * 1000 / queryPerformanceFrequency();
}

// Thread body that reports its own stack size through out. The size stays 0 if the attributes
// cannot be read, and the 7 is the exit code the creating test looks for.
static uint32_t stackSizeOfCallingThread(void* out)
{
    pthread_attr_t attributes;
    size_t size = 0;
    // The attributes need destroying only when this call has filled them, so both later calls sit
    // inside the success branch.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    *static_cast<size_t*>(out) = size;
    return 7;
}

TEST(W32Thread, HandleSignalledAtEndWithExitCode)
{
    size_t stack = 0;
    uint32_t id = 0;
    Handle thread = createThread(1000, stackSizeOfCallingThread, &stack, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(getThreadId(thread), id);
    // The thread writes into the local stack variable, so nothing may read it, or leave the test,
    // before this wait succeeds.
    ASSERT_EQ(waitForSingleObject(thread, 5000), kWaitObject0);
    uint32_t code = 0;
    EXPECT_TRUE(getExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_GE(stack, size_t(kMinimumStackSize)); // 1000 bytes asked: rounded up
    EXPECT_TRUE(closeHandle(thread));
}

TEST(W32Thread, IdsAreDistinctAndStable)
{
    uint32_t mine = getCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(getCurrentThreadId(), mine);
    EXPECT_EQ(getThreadId(currentThread()), mine);
    uint32_t other = 0;
    std::thread([&] { other = getCurrentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}

static uint32_t readKernelName(void* out)
{
    // The buffer is larger than the 16 bytes a Linux thread name can take, terminator included, so
    // any cut seen comes from setting the name.
    pthread_getname_np(pthread_self(), static_cast<char*>(out), 32);
    return 0;
}

TEST(W32Thread, NamesKeep31CharactersAndGiveTheKernel15)
{
    char kernelName[32] = {};
    Handle thread = createThread(0, [](void* out) -> uint32_t {
        w32::setThreadName(currentThread(), "0123456789abcdefghijklmnopqrstuvwxyz0123");
        return readKernelName(out);
    }, kernelName, nullptr);
    ASSERT_EQ(waitForSingleObject(thread, 5000), kWaitObject0);
    char kept[64];
    EXPECT_TRUE(getThreadName(thread, kept, sizeof(kept)));
    // 40 characters went in and 31 remain: ten digits and the letters a to u. The handle still
    // answers although the thread has ended.
    EXPECT_STREQ(kept, "0123456789abcdefghijklmnopqrstu");
    EXPECT_STREQ(kernelName, "0123456789abcde");
    closeHandle(thread);
}

TEST(W32Thread, PriorityIsKeptAndRangeChecked)
{
    std::thread worker([] {
        EXPECT_EQ(getThreadPriority(currentThread()), kThreadPriorityNormal);
        struct Case { int32_t priority; bool ok; };
        const Case cases[] = {{kThreadPriorityIdle, true}, {kThreadPriorityTimeCritical, true}, {-7, true},
                              {16, false}, {-16, false}};
        for (const Case& c : cases) {
            EXPECT_EQ(setThreadPriority(currentThread(), c.priority), c.ok) << c.priority;
            if (c.ok) {
                EXPECT_EQ(getThreadPriority(currentThread()), c.priority);
            } else {
                // A refused priority must also leave its reason in the last error of the calling
                // thread.
                EXPECT_EQ(getLastError(), kErrorInvalidParameter);
            }
        }
    });
    worker.join();
    EXPECT_FALSE(setThreadPriority(nullptr, 0));
    EXPECT_EQ(getLastError(), kErrorInvalidHandle);
}

TEST(W32Thread, IdealProcessorIsStoredAndAffinityApplied)
{
    std::thread worker([] {
        // Each successful call returns the previous choice: 0 on a new thread, then the 3 stored
        // here.
        EXPECT_EQ(setThreadIdealProcessor(currentThread(), 3), 0u);
        EXPECT_EQ(setThreadIdealProcessor(currentThread(), 1), 3u);
        // Failure is all bits set, because 0 is a valid previous processor.
        EXPECT_EQ(setThreadIdealProcessor(currentThread(), 64), 0xFFFFFFFFu);
        const uint64_t allowed = getProcessAffinityMask();
        ASSERT_NE(allowed, 0u);
        // Picks the lowest allowed processor: a mask of binary 1100 gives 2. The builtin is
        // undefined for 0, hence the check before it.
        const int first = __builtin_ctzll(allowed);
        uint64_t previous = setThreadAffinityMask(currentThread(), uint64_t(1) << first);
        EXPECT_NE(previous, 0u);
        EXPECT_EQ(sched_getcpu(), first);
        // Shifting a 64-bit value by 64 is undefined, so the check needs fewer processors than
        // that. With 8 of them, bit 8 is the first that names none.
        if (getProcessorCount() < 64) {
            EXPECT_EQ(setThreadAffinityMask(currentThread(), uint64_t(1) << getProcessorCount()), 0u);
            EXPECT_EQ(getLastError(), kErrorInvalidParameter);
        }
        EXPECT_EQ(setThreadAffinityMask(currentThread(), previous), uint64_t(1) << first);
    });
    worker.join();
    EXPECT_GE(getProcessorCount(), 1u);
}

// A process started on one processor (taskset) keeps every thread there: a thread asked onto
// another is refused, as Windows refuses a mask outside the process's. The game's render thread
// took processor 0 whatever set its process was given. The test runs its other half in a child
// of this program started on the last processor it may use.
TEST(W32ThreadAffinity, AThreadStaysInsideTheProcessorsItsProcessWasStartedOn)
{
    // Set only for the child started further down; this branch is the half that runs confined to
    // one processor.
    if (const char* given = getenv("QE_W32_ONE_PROCESSOR")) {
        const int core = atoi(given);
        const uint64_t own = uint64_t(1) << core;
        EXPECT_EQ(getProcessAffinityMask(), own);
        const uint32_t processors = std::min<uint32_t>(getProcessorCount(), 64);
        for (uint32_t other = 0; other < processors; ++other) {
            if (int(other) == core)
                continue;
            // Without clearing, the code left by the previous round would satisfy the check below.
            setLastError(0);
            EXPECT_EQ(setThreadAffinityMask(currentThread(), uint64_t(1) << other), 0u) << other;
            EXPECT_EQ(getLastError(), kErrorInvalidParameter);
            // A mask that merely includes a foreign processor is refused whole, not trimmed: on
            // processor 3, binary 1001 fails because of bit 0.
            EXPECT_EQ(setThreadAffinityMask(currentThread(), own | (uint64_t(1) << other)), 0u) << other;
        }
        // The previous mask returned is still the single processor, which shows that the refused
        // calls changed nothing.
        EXPECT_EQ(setThreadAffinityMask(currentThread(), own), own);
        EXPECT_EQ(sched_getcpu(), core);
        return;
    }
    const uint64_t allowed = getProcessAffinityMask();
    if (std::min<uint32_t>(getProcessorCount(), 64) < 2)
        GTEST_SKIP() << "one processor: no other to be refused";
    // Highest allowed processor: a mask of binary 1011 has 60 leading zeros, and 63 - 60 gives 3.
    const int core = 63 - __builtin_clzll(allowed);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        const std::string text = std::to_string(core);
        // Affinity and environment both survive exec, so the fresh program is confined from its
        // start and finds the variable. The filter makes it run this test alone.
        if (sched_setaffinity(0, sizeof(one), &one) == 0 && setenv("QE_W32_ONE_PROCESSOR", text.c_str(), 1) == 0)
            execl("/proc/self/exe", "test_platform_win32",
                  "--gtest_filter=W32ThreadAffinity.AThreadStaysInsideTheProcessorsItsProcessWasStartedOn",
                  static_cast<char*>(nullptr));
        // Reached only when the setup or exec failed. _exit skips the exit handlers copied from
        // the parent, and 127 makes the parent's status check fail.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit; a child killed by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the half on processor " << core << " failed";
}

TEST(W32Tls, ValuesArePerThreadAndIndexesChecked)
{
    uint32_t index = tlsAlloc();
    ASSERT_NE(index, kTlsOutOfIndexes);
    int mine = 1, theirs = 2;
    EXPECT_EQ(tlsGetValue(index), nullptr);
    // Null is also what an unset slot holds, so the last error tells the cases apart: success
    // here, invalid parameter once the index is freed.
    EXPECT_EQ(getLastError(), kErrorSuccess);
    EXPECT_TRUE(tlsSetValue(index, &mine));
    std::thread([&] {
        EXPECT_EQ(tlsGetValue(index), nullptr);
        EXPECT_TRUE(tlsSetValue(index, &theirs));
        EXPECT_EQ(tlsGetValue(index), &theirs);
    }).join();
    EXPECT_EQ(tlsGetValue(index), &mine);
    EXPECT_TRUE(tlsFree(index));
    EXPECT_FALSE(tlsSetValue(index, &mine));
    EXPECT_EQ(tlsGetValue(index), nullptr);
    EXPECT_EQ(getLastError(), kErrorInvalidParameter);
    EXPECT_FALSE(tlsFree(index));
    EXPECT_FALSE(tlsSetValue(kTlsOutOfIndexes, &mine));
}

TEST(W32CriticalSection, RecursiveAndExclusive)
{
    CriticalSection section;
    initializeCriticalSection(&section);
    enterCriticalSection(&section);
    EXPECT_TRUE(tryEnterCriticalSection(&section));
    // Has to run on another thread, since the owner's own attempt would succeed. The owner entered
    // twice and so leaves twice.
    std::thread([&] { EXPECT_FALSE(tryEnterCriticalSection(&section)); }).join();
    leaveCriticalSection(&section);
    leaveCriticalSection(&section);

    // A plain int on purpose: only the section protects it, and a lost update would leave less
    // than 4 * 10000.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                enterCriticalSection(&section);
                ++counter;
                leaveCriticalSection(&section);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
    deleteCriticalSection(&section);
}

// The answer is the system's and does not change, with other threads running or not.
TEST(W32System, FlushProcessWriteBuffersAnswersTheSameEachTime)
{
    const bool first = flushProcessWriteBuffers();
    std::atomic<bool> quit{false};
    std::thread busy([&] {
        while (!quit.load())
            sched_yield();
    });
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(flushProcessWriteBuffers(), first);
    quit.store(true);
    busy.join();
}

TEST(W32Clock, MonotonicAndSleepsAtLeastAsLong)
{
    EXPECT_EQ(queryPerformanceFrequency(), 1000000000);
    int64_t before = nowMs();
    w32::sleep(30);
    int64_t slept = nowMs() - before;
    EXPECT_GE(slept, 30);
    EXPECT_LT(slept, 2000);
    w32::sleep(0);
}

TEST(W32WaitableTimer, PeriodicSignalsWithoutQueueing)
{
    Handle timer = createWaitableTimer(false);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(waitForSingleObject(timer, 0), kWaitTimeout); // not armed
    int64_t start = nowMs();
    EXPECT_TRUE(setWaitableTimer(timer, 60, 60));
    EXPECT_EQ(waitForSingleObject(timer, 0), kWaitTimeout);
    ASSERT_EQ(waitForSingleObject(timer, 5000), kWaitObject0);
    int64_t first = nowMs() - start;
    // Due after 60 ms, with 5 ms of slack; the second tick is likewise checked against 115 rather
    // than 120.
    EXPECT_GE(first, 55);
    EXPECT_LT(first, 1000);
    ASSERT_EQ(waitForSingleObject(timer, 5000), kWaitObject0);
    int64_t second = nowMs() - start;
    EXPECT_GE(second, 115);
    // Missed ticks merge into one signal.
    w32::sleep(200);
    // The sleep spans about three 60 ms ticks, but one wait uses them up and the next finds
    // nothing.
    EXPECT_EQ(waitForSingleObject(timer, 0), kWaitObject0);
    EXPECT_EQ(waitForSingleObject(timer, 0), kWaitTimeout);
    EXPECT_TRUE(cancelWaitableTimer(timer));
    // 150 ms covers two periods, so a timer still running would have signalled.
    EXPECT_EQ(waitForSingleObject(timer, 150), kWaitTimeout);
    closeHandle(timer);
}

TEST(W32WaitableTimer, WakesAWaitOverSeveralObjects)
{
    Handle timer = createWaitableTimer(false);
    Handle event = createWaitableTimer(false); // never armed
    Handle set[2] = {event, timer};
    // Read the clock before arming: a thread preempted between the two would otherwise see a
    // short wait on a loaded machine.
    int64_t start = nowMs();
    setWaitableTimer(timer, 40, 0);
    // The unarmed timer at index 0 stays silent, so the result names index 1.
    EXPECT_EQ(waitForMultipleObjects(2, set, false, 5000), kWaitObject0 + 1);
    EXPECT_GE(nowMs() - start, 35);
    EXPECT_EQ(waitForSingleObject(timer, 60), kWaitTimeout); // one-shot
    closeHandle(timer);
    closeHandle(event);
}
