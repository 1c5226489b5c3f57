// Bone maps: every destination bone finds the source bone of its name (letters without case),
// -1 otherwise; the link word is kept as built; a rebuild replaces the table.
#include "renderer/scene/models/QeRnBoneMap.h"

#include "renderer/scene/models/QeRnSkeleton.h"
#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qevo;

namespace {

// Fills small skeletons with bone names, builds a map between them and checks the lookups in both
// directions, by name and through a caller's match function. Skeletons and maps draw on one test
// heap, so each test ends by clearing them and expecting no live blocks. The names are stored as
// pointers, so they must outlive the skeleton; string literals do.
void name(QeRnSkeleton& skeleton, const std::vector<const char*>& names)
{
    ASSERT_EQ(skeleton.setBoneCount(uint32_t(names.size())), QE_OK);
    for (uint32_t i = 0; i < names.size(); ++i)
        skeleton.names[i] = names[i];
}

} // namespace

TEST(QeRnBoneMap, MapsDestinationBonesToSourceBonesByName)
{
    qetest::QeTestHeap pool("bonemap", 1u << 16);
    QeRnSkeleton source(pool), destination(pool);
    name(source, {"pelvis", "Spine", "head"});
    // The null name must match nothing and must not be compared as text.
    name(destination, {"HEAD", "tail", "spine", nullptr, "pelvis"});
    {
        // The map lives in an inner scope so that it is gone before the heap is counted.
        QeRnBoneMap map(pool);
        EXPECT_FALSE(map.isBuilt());
        EXPECT_EQ(map.lookup(0), -1);
        ASSERT_EQ(map.build(source, destination, 0x1234), QE_OK);
        const int16_t expected[] = {2, -1, 1, -1, 0};
        ASSERT_EQ(map.getCount(), 5u);
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(map.lookup(i), expected[i]) << i;
        EXPECT_EQ(map.lookup(5), -1) << "past the end";
        EXPECT_EQ(map.getLink(), 0x1234u);

        // Renaming the destination to one bone checks that nothing of the old five-entry table
        // remains.
        name(destination, {"head"});
        ASSERT_EQ(map.build(source, destination, 9), QE_OK);
        EXPECT_EQ(map.getCount(), 1u);
        EXPECT_EQ(map.lookup(0), 2);
        map.release();
        EXPECT_FALSE(map.isBuilt());
        EXPECT_EQ(map.getCount(), 0u);
    }
    // The skeletons outlive the count below, so their memory is given back by hand.
    source.clear();
    destination.clear();
    EXPECT_EQ(pool.liveCount(), 0u);
}

namespace {
// Ignores names and pairs the bones from the end: with four source bones, targets 0, 1 and 2 give
// 3, 2 and 1.
int32_t reversed(void*, const QeRnSkeleton& source, const QeRnSkeleton&, uint32_t target)
{
    return int32_t(source.getBoneCount()) - 1 - int32_t(target);
}
} // namespace

TEST(QeRnBoneMap, BothDirectionsAndAMatchFunction)
{
    qetest::QeTestHeap pool("bonemap", 1u << 16);
    QeRnSkeleton source(pool), target(pool);
    name(source, {"Pelvis", "SPINE", "head", "extra"});
    name(target, {"head", "pelvis", "spine"});
    {
        QeRnBoneMap map(pool);
        ASSERT_EQ(map.build(source, target, 0), QE_OK);
        // Source "extra" has no partner among the targets, so its reverse entry is -1.
        const int16_t toTarget[] = {1, 2, 0, -1};
        ASSERT_EQ(map.getSourceCount(), 4u);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(map.lookupTarget(i), toTarget[i]) << i;
        EXPECT_EQ(map.lookupTarget(4), -1);

        ASSERT_EQ(map.build(source, target, 0, &reversed, nullptr), QE_OK);
        EXPECT_EQ(map.lookup(0), 3);
        EXPECT_EQ(map.lookup(2), 1);
        // The three targets reach sources 3, 2 and 1, so source 0 is left without a target.
        EXPECT_EQ(map.lookupTarget(0), -1);
        EXPECT_EQ(map.lookupTarget(3), 0);
    }
    source.clear();
    target.clear();
    EXPECT_EQ(pool.liveCount(), 0u);
}
