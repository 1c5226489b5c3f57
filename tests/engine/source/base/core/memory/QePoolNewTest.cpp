/*
 * Checks that the pool new and delete helpers pair construction with allocation from a
 * QeMemoryHeap and destruction with its release. The fixture lays the heap over a static 4096-byte
 * buffer. The tests read the result from the heap's used byte count and from a counter that the
 * test object's destructor increments.
 */
#include "base/core/memory/QePoolNew.h"

#include "base/core/memory/QeMemoryHeap.h"

#include <gtest/gtest.h>

using namespace qevo;

namespace {

// The destructor writes through the stored pointer, so the pointed-to counter must outlive the
// object.
struct Counted {
    Counted(int* destroyed_, int value_) : destroyed(destroyed_), value(value_) {}
    ~Counted() { ++*destroyed; }
    int* destroyed;
    int value;
};

struct PoolNewTest : testing::Test {
    alignas(16) static inline uint8_t buffer[4096];
    QeMemoryHeap pool{buffer, sizeof(buffer), QeHeapDesc(QeAllocDesc("pool new"), 32)};
    int destroyed = 0;
};

} // namespace

TEST_F(PoolNewTest, NewConstructsInThePoolAndDeleteGivesItBack)
{
    Counted* object = qeNewFromPool<Counted>(&pool, &destroyed, 7);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->value, 7);
    EXPECT_TRUE(pool.owns(object));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 8, 0u);
    qeDeleteFromPool(&pool, object);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pool.getUsedBytes(), 0u);
}

TEST_F(PoolNewTest, RefusedAllocationGivesNullAndConstructsNothing)
{
    struct Large {
        explicit Large(int* constructed) { ++*constructed; }
        // Twice the size of the heap's 4096-byte buffer, so the request cannot fit whatever the
        // heap adds per block.
        uint8_t bytes[8192];
    };
    int constructed = 0;
    EXPECT_EQ(qeNewFromPool<Large>(&pool, &constructed), nullptr);
    EXPECT_EQ(constructed, 0);
}

TEST_F(PoolNewTest, DeleteAndNullClearsThePointerAndIsHarmlessTwice)
{
    Counted* object = qeNewFromPool<Counted>(&pool, &destroyed, 1);
    ASSERT_NE(object, nullptr);
    qeDeleteFromPoolAndNull(&pool, object);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(destroyed, 1);
    qeDeleteFromPoolAndNull(&pool, object);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pool.getUsedBytes(), 0u);
}

TEST_F(PoolNewTest, WithoutAPoolTheObjectIsDestroyedAndItsMemoryKept)
{
    Counted* object = qeNewFromPool<Counted>(&pool, &destroyed, 2);
    ASSERT_NE(object, nullptr);
    const uint32_t used = pool.getUsedBytes();
    // The call below nulls object, so this copy is the one way left to reach the block and return
    // it.
    Counted* alias = object;
    qeDeleteFromPoolAndNull(nullptr, object);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pool.getUsedBytes(), used);
    pool.deallocate(alias);
}
