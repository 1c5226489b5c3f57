// Block and paged pools: capacity, reuse order, foreign and repeated gives, page sizing.
#include "physics/world/world/QePhysicsPool.h"

#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace qevo;
using qetest::QeTestPool;

// The allocator stands outside the inner block so that the pool is already destroyed when the live
// count is read at the end; read inside, it would still include the pool's storage.
TEST(QePhysicsBlockPool, TakesCapacityBlocksThenNull)
{
    QeTestPool allocator;
    {
        QePhysicsBlockPool pool(&allocator, 5, 40, 16);
        ASSERT_TRUE(pool.isValid());
        std::vector<void*> taken;
        for (int i = 0; i < 5; ++i) {
            void* block = pool.take();
            ASSERT_NE(block, nullptr);
            // Blocks of 40 bytes that must each start on a 16-byte boundary cannot sit 40 apart,
            // so the stride measured below has to be at least 48.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
            taken.push_back(block);
        }
        EXPECT_EQ(pool.take(), nullptr);
        // The refused sixth take leaves the count at 5.
        EXPECT_EQ(pool.getCount(), 5u);
        // Address order, every block its own stride apart.
        for (size_t i = 1; i < taken.size(); ++i)
            EXPECT_EQ(static_cast<uint8_t*>(taken[i]) - static_cast<uint8_t*>(taken[i - 1]), ptrdiff_t(pool.getStride()));

        EXPECT_TRUE(pool.give(taken[2]));
        EXPECT_EQ(pool.take(), taken[2]) << "the block given last is taken first";
        EXPECT_EQ(pool.take(), nullptr);
    }
    EXPECT_EQ(allocator.getLiveCount(), 0);
}

TEST(QePhysicsBlockPool, GivingTwiceOrAForeignBlockChangesNothing)
{
    QeTestPool allocator;
    QePhysicsBlockPool pool(&allocator, 3, 24, 16);
    // Same shape as the first pool, so a block from here differs only in where it lies.
    QePhysicsBlockPool other(&allocator, 3, 24, 16);
    void* a = pool.take();
    void* b = pool.take();
    void* foreign = other.take();
    EXPECT_TRUE(pool.give(a));
    EXPECT_FALSE(pool.give(a));
    // Two were taken and one went back. Had the repeated give counted as well, this would read 0
    // while b is still out.
    EXPECT_EQ(pool.getCount(), 1u);
    EXPECT_FALSE(pool.give(foreign));
    EXPECT_FALSE(pool.give(nullptr));
    int local = 0;
    EXPECT_FALSE(pool.give(&local));
    EXPECT_EQ(other.getCount(), 1u);
    EXPECT_TRUE(pool.give(b));
    EXPECT_EQ(pool.getCount(), 0u);
}

TEST(QePhysicsBlockPool, EmptyOrRefusedStorage)
{
    QeTestPool allocator;
    // No capacity and no block size are both valid requests: take gives null and no allocation is
    // held. That differs from a refused allocation further down, which leaves the pool invalid.
    QePhysicsBlockPool none(&allocator, 0, 64, 16);
    EXPECT_TRUE(none.isValid());
    EXPECT_EQ(none.take(), nullptr);
    QePhysicsBlockPool zeroSize(&allocator, 10, 0, 16);
    EXPECT_EQ(zeroSize.take(), nullptr);
    EXPECT_EQ(allocator.getLiveCount(), 0);

    allocator.failAfter(0);
    QePhysicsBlockPool refused(&allocator, 10, 64, 16);
    EXPECT_FALSE(refused.isValid());
    EXPECT_EQ(refused.take(), nullptr);
}

TEST(QePhysicsPagedPool, PageSizing)
{
    struct Case { uint32_t maxBlocks, pageSize, pages, perPage; };
    // The rows agree with blocks per page being the maximum divided by the pages, rounded down,
    // plus one. For 250 blocks and a page size of 100 there are 3 pages: 250 / 3 gives 83, plus
    // one is 84, and 3 x 84 = 252 covers the 250.
    const Case cases[] = {
        {1000, 100000, 1, 1001},
        {250, 100, 3, 84},
        {900, 100000, 1, 901},
        {0, 100, 1, 1},
        {100, 0, 1, 101}, // no page size: one page
    };
    for (const Case& c : cases) {
        uint32_t pages = 0, perPage = 0;
        QePhysicsPagedPool::sizePages(c.maxBlocks, c.pageSize, &pages, &perPage);
        EXPECT_EQ(pages, c.pages) << c.maxBlocks << "/" << c.pageSize;
        EXPECT_EQ(perPage, c.perPage) << c.maxBlocks << "/" << c.pageSize;
    }
}

TEST(QePhysicsPagedPool, PagesAreMadeOnNeedAndBlocksGoBackToTheirPage)
{
    QeTestPool allocator;
    {
        QePhysicsPagedPool pool(&allocator, 3, 84, 48, 16);
        ASSERT_TRUE(pool.isValid());
        EXPECT_EQ(pool.getCapacity(), 252u);
        EXPECT_EQ(pool.getPagesMade(), 0u);
        std::set<void*> taken;
        for (int i = 0; i < 252; ++i) {
            void* block = pool.take();
            ASSERT_NE(block, nullptr) << i;
            taken.insert(block);
            // Index 84 is the 85th take, the first that the 84 blocks of page one cannot serve.
            if (i == 84) {
                EXPECT_EQ(pool.getPagesMade(), 2u);
            }
        }
        EXPECT_EQ(taken.size(), 252u);
        EXPECT_EQ(pool.take(), nullptr);
        void* one = *taken.begin();
        EXPECT_TRUE(pool.give(one));
        EXPECT_FALSE(pool.give(one));
        EXPECT_EQ(pool.getCount(), 251u);
        // With all other blocks out, the one just given back is the sole candidate, whichever page
        // it came from.
        EXPECT_EQ(pool.take(), one);
    }
    EXPECT_EQ(allocator.getLiveCount(), 0);
}

TEST(QePhysicsPagedPool, ClosedPoolMakesNoNewPage)
{
    QeTestPool allocator;
    // Two pages of one block each, so a second block always needs a second page.
    QePhysicsPagedPool pool(&allocator, 2, 1, 16, 16);
    void* first = pool.take();
    ASSERT_NE(first, nullptr);
    pool.setClosed(true);
    // Closing stops new pages, not the use of those already made: the first block can still be
    // given back and taken again.
    EXPECT_EQ(pool.take(), nullptr);
    EXPECT_TRUE(pool.give(first));
    EXPECT_EQ(pool.take(), first);
    pool.setClosed(false);
    EXPECT_NE(pool.take(), nullptr);
    EXPECT_EQ(pool.getPagesMade(), 2u);
}
