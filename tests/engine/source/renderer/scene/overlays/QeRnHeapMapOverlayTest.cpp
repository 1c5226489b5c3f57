// The heap map: bytes of the graphics heap's blocks counted into equal buckets, and the bars a
// bucket's counts become.
#include "renderer/scene/overlays/QeRnHeapMapOverlay.h"

#include "base/core/maths/QeVector.h"
#include "renderer/device/memory/QeGfxSubAllocator.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace qevo;

namespace {

constexpr uint32_t kBuckets = 256;
constexpr uintptr_t kStart = 0x10000000;
constexpr size_t kBucketBytes = 4096;
constexpr size_t kHeapBytes = kBuckets * kBucketBytes;
constexpr uint32_t kDownBars = 6 + 12 * kBuckets; // the downward heap's first quad

class HeapMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pair.initialise(pool, 64, kStart, kHeapBytes), QE_OK);
        ASSERT_EQ(map.initialise(pool, &pair, kBuckets), QE_OK);
        map.setLayout(3, 1, 32, 1280, 720);
        map.setPosition(128.0f, 672.0f);
    }
    void TearDown() override
    {
        map.release();
        pair.reset();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    uint32_t allocatedIn(uint32_t b) const { return map.upAllocated(b) + map.downAllocated(b); }
    uint32_t freeIn(uint32_t b) const { return map.upFree(b) + map.downFree(b); }

    qetest::QeTestPool pool;
    QeGfxSubAllocatorPair pair;
    QeRnHeapMapOverlay map;
};

// The height in pixels of the quad starting at vertex `first` (its second vertex is (x, y + h)).
float quadHeight(const QeRnOverlayQuads& quads, uint32_t first)
{
    return (quads.vertices()[first + 1].y - quads.vertices()[first].y) * 720.0f / 2.0f;
}

} // namespace

TEST_F(HeapMapTest, TheWidthIsTheBucketsTimesBarAndGap)
{
    EXPECT_EQ(map.getWidth(), (1u + 3u) * kBuckets);
}

// The pair allocates from its downward heap, which grows from the top of the block: one block
// filling the last bucket gives a full bar there and leaves every other column empty.
TEST_F(HeapMapTest, BlocksAllInOneBucketGiveOneFullBar)
{
    ASSERT_NE(pair.allocate(kBucketBytes, 16, 0), nullptr);
    map.update();
    const uint32_t last = kBuckets - 1;
    EXPECT_EQ(map.downAllocated(last), kBucketBytes);
    EXPECT_EQ(freeIn(last), 0u);
    for (uint32_t b = 0; b < last; ++b)
        ASSERT_EQ(allocatedIn(b) + freeIn(b), 0u) << b;
    map.buildQuads();
    const QeRnOverlayQuads& quads = map.getQuads();
    ASSERT_EQ(quads.vertexCount(), 6u + 2u * 2u * 6u * kBuckets);
    EXPECT_NEAR(quadHeight(quads, 0), 32.0f, 1e-3f) << "the background";
    // Per heap (the upward one first) and bucket: the allocated bar, then the free one.
    EXPECT_NEAR(quadHeight(quads, kDownBars + 12 * last), 32.0f, 1e-3f);
    uint32_t fullBars = 0;
    for (uint32_t q = 6; q < quads.vertexCount(); q += 6)
        fullBars += quadHeight(quads, q) > 0.5f ? 1u : 0u;
    EXPECT_EQ(fullBars, 1u) << "255 columns stay empty";
}

// A block from the middle of bucket 253 to the middle of bucket 255 gives each bucket exactly its
// part; the rest of bucket 255, between the block and the top, is the heap's free hole.
TEST_F(HeapMapTest, ABlockSpanningBucketsIsSplitExactly)
{
    const size_t half = kBucketBytes / 2;
    const uintptr_t at = kStart + kHeapBytes - 2 * kBucketBytes - half;
    ASSERT_NE(pair.allocate(2 * kBucketBytes, 16, at), nullptr);
    map.update();
    EXPECT_EQ(map.downAllocated(253), half);
    EXPECT_EQ(map.downAllocated(254), kBucketBytes);
    EXPECT_EQ(map.downAllocated(255), half);
    EXPECT_EQ(map.downFree(255), half);
    uint64_t allocated = 0, freeBytes = 0;
    for (uint32_t b = 0; b < kBuckets; ++b) {
        allocated += allocatedIn(b);
        freeBytes += freeIn(b);
    }
    EXPECT_EQ(allocated, 2 * kBucketBytes);
    EXPECT_EQ(freeBytes, half);
    map.buildQuads();
    // Half a bucket: 2048 x 32 / 4096 = 16 pixels standing, and the hole's 16 hanging.
    const QeRnOverlayQuads& quads = map.getQuads();
    EXPECT_NEAR(quadHeight(quads, kDownBars + 12 * 253), 16.0f, 1e-3f);
    EXPECT_NEAR(quadHeight(quads, kDownBars + 12 * 254), 32.0f, 1e-3f);
    EXPECT_NEAR(quadHeight(quads, kDownBars + 12 * 255), 16.0f, 1e-3f);
    EXPECT_NEAR(quadHeight(quads, kDownBars + 12 * 255 + 6), 16.0f, 1e-3f);
    EXPECT_NEAR(quadHeight(quads, kDownBars + 12 * 254 + 6), 0.0f, 1e-3f);
}

TEST(QeRnHeapMapOverlay, WithoutAHeapNothingIsCountedOrDrawn)
{
    qetest::QeTestPool pool;
    QeRnHeapMapOverlay map;
    ASSERT_EQ(map.initialise(pool, nullptr, 16), QE_OK);
    map.update();
    map.buildQuads();
    EXPECT_EQ(map.getQuads().vertexCount(), 0u);
    map.release();
    EXPECT_EQ(pool.getLiveCount(), 0);
}
