/*
 * Tests the lock that lets readers share and keeps writers alone, including its refusal of unlocks
 * that no lock matches. Two tests hold one side on the main thread, start a thread that wants the
 * other side and watch a flag that it sets once inside. The last runs writers and readers together
 * over a pair of values that must stay equal.
 */
#include "base/core/threads/QeEvent.h"
#include "base/core/threads/QeReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qevo;

TEST(QeReadWriteLock, UnlockWithoutLockIsRefused)
{
    QeReadWriteLock lock;
    QeErrnoScope scope;
    EXPECT_EQ(lock.unlockRead(), QE_EACCES);
    EXPECT_EQ(scope.code, QE_EACCES);
    EXPECT_EQ(lock.unlockWrite(), QE_EACCES);
    // The refused unlockRead left the count at 0: a writer gets in at once.
    EXPECT_EQ(lock.lockWrite(), QE_OK);
    // Write ownership belongs to a thread: another thread's unlock is refused and the lock stays
    // held, so the owner's unlock below still succeeds.
    std::thread([&] { EXPECT_EQ(lock.unlockWrite(), QE_EACCES); }).join();
    EXPECT_EQ(lock.unlockWrite(), QE_OK);
}

TEST(QeReadWriteLock, ReadersShareWritersWaitForThem)
{
    QeReadWriteLock lock;
    ASSERT_EQ(lock.lockRead(), QE_OK);
    // A second read lock, even from the same thread, is counted, so two unlocks are needed before
    // the writer gets in.
    ASSERT_EQ(lock.lockRead(), QE_OK);
    std::atomic<bool> writing{false};
    std::thread writer([&] {
        ASSERT_EQ(lock.lockWrite(), QE_OK);
        writing = true;
        EXPECT_EQ(lock.unlockWrite(), QE_OK);
    });
    // Gives the writer time to reach the lock. If it starts late, the flag is false as well, so
    // slowness cannot fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(writing.load());
    EXPECT_EQ(lock.unlockRead(), QE_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One read lock is still held at this point.
    EXPECT_FALSE(writing.load());
    EXPECT_EQ(lock.unlockRead(), QE_OK);
    writer.join();
    EXPECT_TRUE(writing.load());
}

TEST(QeReadWriteLock, WriterKeepsLaterReadersOut)
{
    QeReadWriteLock lock;
    ASSERT_EQ(lock.lockWrite(), QE_OK);
    std::atomic<bool> reading{false};
    std::thread reader([&] {
        ASSERT_EQ(lock.lockRead(), QE_OK);
        reading = true;
        EXPECT_EQ(lock.unlockRead(), QE_OK);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The reader may set the flag only after unlockWrite().
    EXPECT_FALSE(reading.load());
    EXPECT_EQ(lock.unlockWrite(), QE_OK);
    reader.join();
    EXPECT_TRUE(reading.load());
}

TEST(QeReadWriteLock, ProtectsSharedDataUnderLoad)
{
    QeReadWriteLock lock;
    int64_t a = 0, b = 0; // writers keep a == b
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                lock.lockWrite();
                // Between these two increments the values differ, which a reader would count as
                // torn if it could get in.
                ++a;
                ++b;
                lock.unlockWrite();
            }
        });
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                lock.lockRead();
                if (a != b)
                    ++torn;
                lock.unlockRead();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    // Two writers of 300 rounds each; lost increments would make it smaller.
    EXPECT_EQ(a, 600);
}
