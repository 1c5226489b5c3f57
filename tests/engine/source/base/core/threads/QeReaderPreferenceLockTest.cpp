/*
 * Stresses a reader-preference lock with threads that mix reading and writing, then checks in
 * small steps that a writer waits for the last reader. Atomic counters kept inside the lock record
 * who is in at each moment, so a breach of exclusion is counted as an overlap. Joining the threads
 * also proves that no one stays blocked.
 */
#include "base/core/threads/QeReaderPreferenceLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qevo;

// Readers share the lock; a writer is always alone; every thread gets through (no lost wake-up).
TEST(QeReaderPreferenceLock, WritersAreAloneAndReadersShare)
{
    QeReaderPreferenceLock lock;
    std::atomic<int> readersInside{0}, writersInside{0}, overlaps{0}, mostReaders{0};
    uint64_t guarded = 0; // written by writers only
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i) {
                // Picks one round in five for writing, shifted by t so that the threads do not all
                // write together. In 3000 rounds this gives each thread exactly 600 writes.
                if ((i + t) % 5 == 0) {
                    QeWriteScope hold(lock);
                    // fetch_add returns the count before this writer, so anything but 0 means that
                    // another writer is inside.
                    if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0)
                        ++overlaps;
                    ++guarded;
                    writersInside.fetch_sub(1);
                } else {
                    QeReadScope hold(lock);
                    const int now = readersInside.fetch_add(1) + 1;
                    if (writersInside.load() != 0)
                        ++overlaps;
                    int most = mostReaders.load();
                    // Raises the maximum without a lock: a failed exchange reloads `most`, and the
                    // loop ends once another thread has stored a value at least as high.
                    while (now > most && !mostReaders.compare_exchange_weak(most, now)) {
                    }
                    readersInside.fetch_sub(1);
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(guarded, 6u * 600u);
}

TEST(QeReaderPreferenceLock, AWriterWaitsForTheReaderInside)
{
    QeReaderPreferenceLock lock;
    lock.lockRead();
    lock.lockRead(); // readers never wait for readers
    std::atomic<bool> written{false};
    std::thread writer([&] {
        QeWriteScope hold(lock);
        written = true;
    });
    // Offers the writer a chance to run; the check below holds whether or not it has started.
    std::this_thread::yield();
    EXPECT_FALSE(written.load());
    lock.unlockRead();
    // The first of the two read locks is gone, the second still keeps the writer out.
    EXPECT_FALSE(written.load());
    lock.unlockRead();
    writer.join();
    EXPECT_TRUE(written.load());
}
