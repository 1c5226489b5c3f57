// Each bone's descendants of a rig: all the bones below it, parents before children, none for a
// leaf; a bone outside the rig has none; a rig too big for 16-bit indices is refused whole.
#include "animation/BoneDescendants.h"

#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <vector>

using namespace game;

namespace {

std::vector<uint16_t> below(const BoneDescendants& lists, uint32_t bone)
{
    uint32_t count = 0;
    const uint16_t* list = lists.of(bone, &count);
    return list != nullptr ? std::vector<uint16_t>(list, list + count) : std::vector<uint16_t>{};
}

} // namespace

TEST(BoneDescendants, EachBoneListsEveryBoneBelowItParentsFirst)
{
    qetest::QeTestPool pool;
    BoneDescendants lists(pool);
    // 0 root: 1 (2 (4), 3), 5; 6 a second root.
    const int16_t parents[] = {-1, 0, 1, 1, 2, 0, -1};
    ASSERT_EQ(lists.build(parents, 7), qevo::QE_OK);
    struct Case {
        uint32_t bone;
        std::vector<uint16_t> expect;
    };
    const Case cases[] = {
        {0, {1, 2, 3, 4, 5}}, {1, {2, 3, 4}}, {2, {4}}, {3, {}}, {4, {}}, {5, {}}, {6, {}}, {7, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(below(lists, c.bone), c.expect) << "bone " << c.bone;
    EXPECT_EQ(lists.parentOf(4), 2);
    EXPECT_EQ(lists.parentOf(6), -1);
    EXPECT_EQ(lists.parentOf(9), -1);

    const int16_t chain[] = {-1, 0};
    ASSERT_EQ(lists.build(chain, 2), qevo::QE_OK);
    EXPECT_EQ(below(lists, 0), std::vector<uint16_t>{1}) << "a new rig replaces the old lists";
    EXPECT_EQ(lists.boneCount(), 2u);

    std::vector<int16_t> huge(0x10000, -1);
    EXPECT_EQ(lists.build(huge.data(), uint32_t(huge.size())), qevo::QE_ENOMEM);
    EXPECT_EQ(lists.boneCount(), 0u);
    lists.release();
    EXPECT_EQ(lists.boneCount(), 0u);
    EXPECT_EQ(pool.getLiveCount(), 0) << "the lists' storage went back";
}
