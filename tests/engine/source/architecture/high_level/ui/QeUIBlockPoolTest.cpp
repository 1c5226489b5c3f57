// The UI's block pools: blocks first, then the parent; other sizes and tagged requests that do
// not fit a block go to the parent; a block released twice is refused in debug builds.
#include "architecture/high_level/ui/QeUIBlockPool.h"

#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace qevo;

// Serves requests from a block pool layered over a counting parent pool and tells, by owns() and
// the parent's live count, whether each one took a carved block or was forwarded. The cases run
// the blocks out, ask for other sizes, build a pool with zero blocks and, when NDEBUG is not
// defined, release a block twice. Each case gives back what it allocated, so the counts can be
// compared with a known start.
TEST(ui_core_BlockPool, BlocksFirstThenTheParent)
{
    qetest::QeTestPool parent;
    {
        QeUIBlockPool pool(parent, 32, 2, QeAllocDesc("two"));
        // Read after construction, so that what the pool took for itself is the baseline and
        // forwarding shows as a difference from it.
        const int carved = parent.getLiveCount();
        void* a = pool.allocate(32, 8);
        void* b = pool.allocate(32, 8);
        void* c = pool.allocate(32, 8);
        EXPECT_TRUE(pool.owns(a));
        EXPECT_TRUE(pool.owns(b));
        EXPECT_FALSE(pool.owns(c)) << "the third comes from the parent";
        EXPECT_EQ(parent.getLiveCount(), carved + 1);
        EXPECT_EQ(pool.deallocate(c), QE_OK);
        EXPECT_EQ(parent.getLiveCount(), carved) << "and goes back to it";

        void* other = pool.allocate(16, 8);
        EXPECT_FALSE(pool.owns(other)) << "another size never takes a block";
        pool.deallocate(other);
        void* tagged = pool.allocateTagged("ui", 1, 64, 8);
        EXPECT_FALSE(pool.owns(tagged)) << "a tagged request too big for a block";
        pool.deallocate(tagged);

        EXPECT_EQ(pool.deallocate(b), QE_OK);
        EXPECT_EQ(pool.allocate(32, 8), b) << "the block released last is taken first";
        EXPECT_EQ(pool.deallocate(a), QE_OK);
        EXPECT_EQ(pool.allocateTagged("ui", 2, 32, 8), a) << "a tagged request of the block size";
        pool.deallocate(a);
        pool.deallocate(b);
    }
    // The inner scope has destroyed the pool by now, so zero means that its own storage went back
    // as well.
    EXPECT_EQ(parent.getLiveCount(), 0);
}

TEST(ui_core_BlockPool, NoBlocksForwardsEverything)
{
    qetest::QeTestPool parent;
    QeUIBlockPool pool(parent, 32, 0, QeAllocDesc("none"));
    void* a = pool.allocate(32, 8);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(pool.owns(a));
    EXPECT_EQ(parent.getLiveCount(), 1);
    pool.deallocate(a);
    EXPECT_EQ(parent.getLiveCount(), 0);
}

#ifndef NDEBUG
TEST(ui_core_BlockPool, ReleasingABlockTwiceIsRefused)
{
    qetest::QeTestPool parent;
    QeUIBlockPool pool(parent, 32, 4, QeAllocDesc("twice"));
    void* a = pool.allocate(32, 8);
    void* b = pool.allocate(32, 8);
    EXPECT_EQ(pool.deallocate(a), QE_OK);
    EXPECT_EQ(pool.deallocate(a), QE_EINVAL);
    // Two blocks were out and one release counted: 64 - 32 = 32. Counting the refused call too
    // would give 0.
    EXPECT_EQ(pool.getUsedBytes(), 32u) << "the free list holds the block once";
    void* c = pool.allocate(32, 8);
    void* d = pool.allocate(32, 8);
    EXPECT_EQ(c, a);
    EXPECT_NE(d, a) << "not handed out twice";
    pool.deallocate(b);
    pool.deallocate(c);
    pool.deallocate(d);
}
#endif
