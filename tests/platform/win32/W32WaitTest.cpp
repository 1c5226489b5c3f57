/*
 * Checks events, semaphores and mutexes through the shared wait calls: which object a wait
 * reports, what it consumes and what a failed wait leaves alone. A wait with timeout 0 serves as a
 * probe of an object's state, but a successful probe also takes an auto-reset event, a semaphore
 * count or a mutex. Waits that should succeed across threads get 5000 ms, so a lost wake-up shows
 * as a failure instead of a hang.
 */
#include "platform/win32/W32Clock.h"
#include "platform/win32/W32Error.h"
#include "platform/win32/W32Event.h"
#include "platform/win32/W32Mutex.h"
#include "platform/win32/W32Semaphore.h"
#include "platform/win32/W32System.h"
#include "platform/win32/W32Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <thread>
#include <vector>

using namespace w32;

// The figure includes the "." and ".." entries and the descriptor opened for the listing itself.
// These are the same on each call, so only a comparison of two results is meaningful.
static int openDescriptorCount()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    while (readdir(dir) != nullptr)
        ++count;
    closedir(dir);
    return count;
}

TEST(W32Event, AutoResetReleasesOneWaitPerSet)
{
    Handle event = createEvent(false, true);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(waitForSingleObject(event, 0), kWaitObject0);
    EXPECT_EQ(waitForSingleObject(event, 0), kWaitTimeout);
    EXPECT_TRUE(setEvent(event));
    // Withdraws the set before a wait has used it, so the next probe times out.
    EXPECT_TRUE(resetEvent(event));
    EXPECT_EQ(waitForSingleObject(event, 0), kWaitTimeout);
    EXPECT_TRUE(closeHandle(event));
}

TEST(W32Event, ManualResetStaysSetAndReleasesEveryWaiter)
{
    Handle event = createEvent(true, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (waitForSingleObject(event, 5000) == kWaitObject0)
                ++released;
        });
    // Some waiters may not have reached their wait yet. They are released all the same, because a
    // manual-reset event stays set.
    setEvent(event);
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 4);
    EXPECT_EQ(waitForSingleObject(event, 0), kWaitObject0);
    closeHandle(event);
}

TEST(W32Event, EachSetOfAnAutoResetEventGoesToExactlyOneWaiter)
{
    Handle event = createEvent(false, false);
    // Each waiter posts here once it has been released, which lets the loop below hold back the
    // next set.
    Handle done = createSemaphore(0, 100);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            ASSERT_EQ(waitForSingleObject(event, 5000), kWaitObject0);
            ++released;
            releaseSemaphore(done, 1, nullptr);
        });
    for (int i = 0; i < 4; ++i) {
        // Wait for each hand-over so that sets do not merge on an already set event.
        setEvent(event);
        ASSERT_EQ(waitForSingleObject(done, 5000), kWaitObject0);
    }
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 4);
    // Four sets met four waiters, so no signal may be left over.
    EXPECT_EQ(waitForSingleObject(event, 0), kWaitTimeout);
    closeHandle(event);
    closeHandle(done);
}

TEST(W32Semaphore, RefusesBadCountsAndPostsPastTheMaximum)
{
    struct Case { int32_t initial, maximum; bool valid; };
    // A valid pair has a maximum of at least 1 and an initial count from 0 up to that maximum.
    const Case cases[] = {{0, 1, true}, {2, 2, true}, {3, 2, false}, {-1, 2, false}, {0, 0, false}};
    for (const Case& c : cases) {
        Handle semaphore = createSemaphore(c.initial, c.maximum);
        EXPECT_EQ(semaphore != nullptr, c.valid) << c.initial << "/" << c.maximum;
        if (semaphore == nullptr) {
            EXPECT_EQ(getLastError(), kErrorInvalidParameter);
        } else {
            closeHandle(semaphore);
        }
    }

    Handle semaphore = createSemaphore(1, 2);
    int32_t previous = -1;
    EXPECT_TRUE(releaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1);
    // The count is already 2 of 2. The refused post must leave it there: two waits succeed and the
    // third times out.
    EXPECT_FALSE(releaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(getLastError(), kErrorTooManyPosts);
    EXPECT_EQ(waitForSingleObject(semaphore, 0), kWaitObject0);
    EXPECT_EQ(waitForSingleObject(semaphore, 0), kWaitObject0);
    EXPECT_EQ(waitForSingleObject(semaphore, 0), kWaitTimeout);
    closeHandle(semaphore);
}

TEST(W32Wait, LowestSignalledIndexWins)
{
    Handle events[5];
    for (Handle& e : events)
        e = createEvent(false, false);
    setEvent(events[3]);
    setEvent(events[1]);
    // Event 3 was set first, but the lower index is reported. Only the reported event is consumed,
    // so 3 is still there for the next call.
    EXPECT_EQ(waitForMultipleObjects(5, events, false, 0), kWaitObject0 + 1);
    EXPECT_EQ(waitForMultipleObjects(5, events, false, 0), kWaitObject0 + 3);
    EXPECT_EQ(waitForMultipleObjects(5, events, false, 0), kWaitTimeout);
    for (Handle e : events)
        closeHandle(e);
}

TEST(W32Wait, WakesOnTheObjectSignalledWhileWaiting)
{
    // 64 handles is the most one wait takes; a later test sees 65 refused.
    Handle events[64];
    for (Handle& e : events)
        e = createEvent(false, false);
    std::thread setter([&] {
        // Gives the main thread time to block, so that the set arrives during the wait.
        w32::sleep(20);
        setEvent(events[42]);
    });
    EXPECT_EQ(waitForMultipleObjects(64, events, false, 5000), kWaitObject0 + 42);
    setter.join();
    EXPECT_EQ(waitForSingleObject(events[42], 0), kWaitTimeout); // consumed by the wait
    for (Handle e : events)
        closeHandle(e);
}

TEST(W32Wait, RejectsBadArguments)
{
    Handle event = createEvent(true, true);
    // The event is already signalled, so a wait that overlooked the bad count would succeed rather
    // than fail.
    std::vector<Handle> many(65, event);
    struct Case { uint32_t count; const Handle* handles; bool all; uint32_t error; };
    Handle withNull[2] = {event, nullptr};
    Handle duplicates[2] = {event, event};
    // A repeated handle is an error only when waiting for all.
    const Case cases[] = {
        {0, many.data(), false, kErrorInvalidParameter},
        {65, many.data(), false, kErrorInvalidParameter},
        {2, withNull, false, kErrorInvalidHandle},
        {2, duplicates, true, kErrorInvalidParameter},
    };
    for (const Case& c : cases) {
        setLastError(0);
        EXPECT_EQ(waitForMultipleObjects(c.count, c.handles, c.all, 0), kWaitFailed) << c.count;
        EXPECT_EQ(getLastError(), c.error) << c.count;
    }
    EXPECT_EQ(waitForMultipleObjects(2, duplicates, false, 0), kWaitObject0); // wait-any allows them
    EXPECT_EQ(waitForSingleObject(nullptr, 0), kWaitFailed);
    EXPECT_FALSE(setEvent(nullptr));
    EXPECT_EQ(getLastError(), kErrorInvalidHandle);
    closeHandle(event);
}

TEST(W32Wait, WaitAllTakesEverythingTogether)
{
    Handle event = createEvent(false, false);
    Handle semaphore = createSemaphore(1, 1);
    Handle both[2] = {event, semaphore};
    // The semaphore is available but the event is not. Waiting for all must take nothing until it
    // can take both.
    EXPECT_EQ(waitForMultipleObjects(2, both, true, 10), kWaitTimeout);
    EXPECT_EQ(waitForSingleObject(semaphore, 0), kWaitObject0); // untouched by the failed wait
    releaseSemaphore(semaphore, 1, nullptr);
    std::thread setter([&] {
        w32::sleep(20);
        setEvent(event);
    });
    // A wait for all reports plain kWaitObject0, with no index to add.
    EXPECT_EQ(waitForMultipleObjects(2, both, true, 5000), kWaitObject0);
    setter.join();
    EXPECT_EQ(waitForSingleObject(event, 0), kWaitTimeout);
    EXPECT_EQ(waitForSingleObject(semaphore, 0), kWaitTimeout);
    closeHandle(event);
    closeHandle(semaphore);
}

TEST(W32Mutex, RecursiveOwnershipAndNotOwner)
{
    Handle mutex = createMutex(false);
    // The owner can take the mutex again without blocking, but each successful wait needs its own
    // release: two succeed below and the third is refused.
    EXPECT_EQ(waitForSingleObject(mutex, 0), kWaitObject0);
    EXPECT_EQ(waitForSingleObject(mutex, 0), kWaitObject0);
    std::thread other([&] {
        // Runs on a second thread because ownership belongs to a thread, not to the handle.
        EXPECT_EQ(waitForSingleObject(mutex, 0), kWaitTimeout);
        EXPECT_FALSE(releaseMutex(mutex));
        EXPECT_EQ(getLastError(), kErrorNotOwner);
    });
    other.join();
    EXPECT_TRUE(releaseMutex(mutex));
    EXPECT_TRUE(releaseMutex(mutex));
    EXPECT_FALSE(releaseMutex(mutex));
    EXPECT_EQ(getLastError(), kErrorNotOwner);
    closeHandle(mutex);
}

TEST(W32Mutex, OwnerEndingAbandonsItOnce)
{
    Handle mutex = createMutex(false);
    // The thread ends while still owning the mutex.
    std::thread owner([&] { EXPECT_EQ(waitForSingleObject(mutex, 0), kWaitObject0); });
    owner.join();
    // An abandoned result still grants ownership, which is why the release below succeeds. The
    // next wait reports the ordinary result, so the abandonment is told once.
    EXPECT_EQ(waitForSingleObject(mutex, 0), kWaitAbandoned0);
    EXPECT_TRUE(releaseMutex(mutex));
    EXPECT_EQ(waitForSingleObject(mutex, 0), kWaitObject0);
    EXPECT_TRUE(releaseMutex(mutex));
    closeHandle(mutex);
}

TEST(W32Mutex, HandedToAWaiterWhenReleased)
{
    // Created already owned by this thread, so the waiter cannot get it before the release below.
    Handle mutex = createMutex(true);
    Handle other = createEvent(false, false);
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        // The event at index 0 is never set; the wait can only end through the mutex at index 1.
        Handle set[2] = {other, mutex};
        EXPECT_EQ(waitForMultipleObjects(2, set, false, 5000), kWaitObject0 + 1);
        got = true;
        releaseMutex(mutex);
    });
    w32::sleep(20);
    EXPECT_FALSE(got.load());
    releaseMutex(mutex);
    waiter.join();
    EXPECT_TRUE(got.load());
    closeHandle(mutex);
    closeHandle(other);
}

TEST(W32Objects, ThousandsOfObjectsUseNoDescriptors)
{
    // Objects alive before the test are counted too, so the checks use the difference.
    uint32_t liveBefore = liveObjectCount();
    int descriptorsBefore = openDescriptorCount();
    std::vector<Handle> handles;
    for (int i = 0; i < 5000; ++i)
        handles.push_back(i % 2 ? createEvent(false, false) : createSemaphore(0, 10));
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
    EXPECT_EQ(liveObjectCount(), liveBefore + 5000);
    for (Handle h : handles)
        EXPECT_TRUE(closeHandle(h));
    EXPECT_EQ(liveObjectCount(), liveBefore);
}

TEST(W32Wait, PingPongBetweenTwoThreads)
{
    Handle ping = createEvent(false, false);
    Handle pong = createEvent(false, false);
    // The events take turns: ping is not set again until pong has answered, so two sets cannot
    // merge and a lost wake-up ends in a timeout.
    const int rounds = 2000;
    std::thread partner([&] {
        for (int i = 0; i < rounds; ++i) {
            ASSERT_EQ(waitForSingleObject(ping, 5000), kWaitObject0);
            setEvent(pong);
        }
    });
    for (int i = 0; i < rounds; ++i) {
        setEvent(ping);
        ASSERT_EQ(waitForSingleObject(pong, 5000), kWaitObject0);
    }
    partner.join();
    closeHandle(ping);
    closeHandle(pong);
}

TEST(W32Semaphore, ProducersAndConsumersBalance)
{
    // The maximum lies far above the 3000 posts made, so no release is refused for a full count.
    Handle semaphore = createSemaphore(0, 1000000);
    std::atomic<int> consumed{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < 3; ++c)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                ASSERT_EQ(waitForSingleObject(semaphore, 5000), kWaitObject0);
                ++consumed;
            }
        });
    for (int p = 0; p < 3; ++p)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                releaseSemaphore(semaphore, 1, nullptr);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(consumed.load(), 3000);
    // 3 * 1000 posts against 3 * 1000 waits leave the count at 0.
    EXPECT_EQ(waitForSingleObject(semaphore, 0), kWaitTimeout);
    closeHandle(semaphore);
}
