/*
 * Tests waiting on several objects at once, for any one of them or for all. An array of
 * QeSyncObject pointers mixes events and semaphores, and the result comes back as an error code
 * plus the index of the object that ended the wait. The order of the array matters, since the
 * lowest signalled index wins. A wait that succeeds takes the signal of an auto-reset object,
 * which the later checks build on.
 */
#include "base/core/threads/QeEvent.h"
#include "base/core/threads/QeSemaphore.h"
#include "base/core/threads/QeSyncObject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace qevo;

TEST(QeWaitForMultiple, CountLimits)
{
    std::vector<std::unique_ptr<QeEvent>> events;
    std::vector<QeSyncObject*> objects;
    for (int i = 0; i < 65; ++i) {
        // Manual-reset and already set, so a wait does not use the signals up and the events serve
        // all the cases.
        events.push_back(std::make_unique<QeEvent>(false, true));
        objects.push_back(events.back().get());
    }
    struct Case { uint32_t count; QEerrno expect; };
    // 64 objects are the limit and 65 are refused. A count of 0 succeeds, as there is nothing to
    // wait for.
    const Case cases[] = {{65, QE_EDOM}, {0, QE_OK}, {64, QE_OK}};
    for (const Case& c : cases) {
        QeErrnoScope scope;
        auto before = std::chrono::steady_clock::now();
        uint32_t index = 99;
        EXPECT_EQ(qeWaitForMultiple(objects.data(), c.count, 5000, false, &index), c.expect) << c.count;
        // Far below the 5000 ms limit, which shows that no case sat out its timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << c.count;
        EXPECT_EQ(scope.code, c.expect) << c.count;
        if (c.count == 64) {
            EXPECT_EQ(index, 0u);
        }
    }
}

TEST(QeWaitForMultiple, LowestSignalledIndexAndTimeout)
{
    QeEvent a, b, c;
    QeSemaphore s(0, 4);
    QeSyncObject* objects[4] = {&a, &b, &c, &s};
    uint32_t index = 99;
    EXPECT_EQ(qeWaitForMultiple(objects, 4, 0, false, &index), QE_ETIMEDOUT);
    // A timeout leaves the caller's index untouched.
    EXPECT_EQ(index, 99u);
    s.release(1);
    c.set();
    // Both c and the semaphore are signalled. The first wait takes c at index 2 and resets it, the
    // second finds the semaphore at index 3 and takes its only count, so the third times out.
    EXPECT_EQ(qeWaitForMultiple(objects, 4, 0, false, &index), QE_OK);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(qeWaitForMultiple(objects, 4, 0, false, &index), QE_OK);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(qeWaitForMultiple(objects, 4, 10, false, nullptr), QE_ETIMEDOUT);
}

TEST(QeWaitForMultiple, WaitAllNeedsEveryObject)
{
    QeEvent a, b;
    QeSyncObject* objects[2] = {&a, &b};
    a.set();
    // This failed wait must not take the signal of a, or the next wait for both could not succeed.
    EXPECT_EQ(qeWaitForMultiple(objects, 2, 10, true, nullptr), QE_ETIMEDOUT);
    std::thread setter([&] { b.set(); });
    EXPECT_EQ(qeWaitForMultiple(objects, 2, 5000, true, nullptr), QE_OK);
    setter.join();
    // The successful wait reset both events together.
    EXPECT_EQ(a.tryWait(), QE_ETIMEDOUT);
    EXPECT_EQ(b.tryWait(), QE_ETIMEDOUT);
}

TEST(QeSyncObject, SameHandleComparesTheHandle)
{
    QeEvent a, b;
    QeHandle handle = a.getHandle();
    EXPECT_TRUE(a.sameHandle(handle));
    EXPECT_FALSE(b.sameHandle(handle));
}
