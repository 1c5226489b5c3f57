/*
 * Checks that ids drawn by several threads at once do not repeat, and that 128-bit ids are equal
 * only when all four words match.
 */
#include "base/core/hashing/QeUniqueId.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace qevo;

TEST(QeUniqueId, DistinctAcrossThreads)
{
    uint32_t first = 0, second = 0;
    qeNextUniqueId(&first);
    qeNextUniqueId(&second);
    EXPECT_GE(first, 1u);
    // Holds only while nothing else draws an id between the two calls.
    EXPECT_EQ(second, first + 1);
    std::vector<uint32_t> ids(4 * 5000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&ids, t] {
            // Each thread fills its own 5000 slots, so the vector needs no lock.
            for (int i = 0; i < 5000; ++i)
                qeNextUniqueId(&ids[size_t(t) * 5000 + size_t(i)]);
        });
    for (std::thread& th : threads)
        th.join();
    // Sorting puts duplicates side by side for adjacent_find.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_GT(ids.front(), second);
}

TEST(QeId128, WordByWordEquality)
{
    QeId128 a{{1, 2, 3, 4}};
    QeId128 b{{1, 2, 3, 4}};
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    for (int i = 0; i < 4; ++i) {
        QeId128 c = a;
        c.words[i] ^= 0x80000000u;
        EXPECT_FALSE(a == c) << i;
        EXPECT_TRUE(a != c) << i;
    }
}
