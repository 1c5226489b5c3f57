// A move composed onto a pose whose model set is stale gives the very bits of the same move
// onto the set worked out first, for every kind of bone and for rigs past the chain and marking
// limits; a chain read leaves the set stale and gives the whole pass's bits.
#include "animation/AnimPoseOps.h"

#include "animation/BoneDescendants.h"
#include "base/core/maths/QeTransform.h"
#include "renderer/scene/models/QeRnSkeleton.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace game;
using qevo::QeRnSkeletonPose;
using qevo::QeTransform;

namespace {

// Turned, offset and scaled so every product rounds.
QeTransform oddLocal(uint32_t b)
{
    // Each bone gets its own angle, 0.61 radians apart. The axis (0.6, 0.8, 0) has length 1
    // because 0.36 + 0.64 = 1, so with the half-angle sine and cosine the quaternion below is of
    // unit length up to rounding.
    const float angle = 0.37f + 0.61f * float(b);
    const float s = std::sin(angle * 0.5f), c = std::cos(angle * 0.5f);
    QeTransform t = QeTransform::fromPositionRotation({0.13f * float(b + 1), 0.7f, -0.29f, 0}, {s * 0.6f, s * 0.8f, 0, c});
    // The x scale cycles through 1.00 to 1.06 with the bone index modulo 7 and z stays at 0.97, so
    // the scale is uneven and a change in the order of multiplication shows in the bits.
    t.scale = {1.0f + 0.01f * float(b % 7), 1.0f, 0.97f, 0};
    return t;
}

// Builds the skeleton and the descendant lists from one parent table, so the two agree about every
// bone. The tests declare it ahead of the poses that are given its skeleton, so it outlives them.
struct Rig {
    Rig(qevo::QeIAllocPool& pool, const std::vector<int16_t>& parents) : skeleton(pool), lists(pool)
    {
        // The count comes first because the loop below indexes the skeleton's arrays up to it. The
        // checks here are EXPECT, since a gtest ASSERT returns from its function and can't be used
        // in a constructor.
        EXPECT_EQ(skeleton.setBoneCount(uint32_t(parents.size())), qevo::QE_OK);
        for (uint32_t b = 0; b < parents.size(); ++b) {
            skeleton.parents[b] = parents[b];
            skeleton.bindTransforms[b] = oddLocal(b);
        }
        EXPECT_EQ(lists.build(parents.data(), uint32_t(parents.size())), qevo::QE_OK);
    }
    qevo::QeRnSkeleton skeleton;
    BoneDescendants lists;
};

// Compares bytes, not values, so even a last-bit rounding difference or a zero of the other sign
// fails. The flags count too: a stale pose and a worked-out one differ whatever their transforms.
// The counts are compared before the memcmp calls, which read as many bones from b as a has.
bool sameBits(const QeRnSkeletonPose& a, const QeRnSkeletonPose& b)
{
    const size_t bytes = a.getBoneCount() * sizeof(QeTransform);
    return a.flags == b.flags && a.getBoneCount() == b.getBoneCount() && memcmp(a.local, b.local, bytes) == 0 &&
           memcmp(a.model, b.model, bytes) == 0;
}

// A rig with no branches: 4 bones give {-1, 0, 1, 2}. Bone 0 is the root, the last bone is the one
// leaf, and bone b has b bones above it.
std::vector<int16_t> chainOf(uint32_t bones)
{
    std::vector<int16_t> parents(bones);
    for (uint32_t b = 0; b < bones; ++b)
        parents[b] = int16_t(b) - 1;
    return parents;
}

} // namespace

TEST(AnimPoseOps, AMoveOntoAStaleSetGivesTheBitsOfTheSetWorkedOutFirst)
{
    qetest::QeTestPool pool;
    // 0 root: 1 (2 (4), 3), 5; 6 a second root.
    const std::vector<int16_t> branched = {-1, 0, 1, 1, 2, 0, -1};
    struct Case {
        const char* what;
        std::vector<int16_t> parents;
        uint32_t bone;
        bool lists;
    };
    // In the branched rig, bone 1 carries 2, 3 and 4 while 4 and 6 carry nothing. In the chain of
    // 600, bone 550 still has 49 bones below it, so that case moves a long list as well as
    // exceeding the limit.
    const Case cases[] = {
        {"a bone with bones below", branched, 1, true},
        {"a leaf", branched, 4, true},
        {"a root with bones below", branched, 0, true},
        {"a second root, a leaf", branched, 6, true},
        {"a bone with bones below, no lists", branched, 2, false},
        {"a chain deeper than the chain limit, its leaf", chainOf(100), 99, true},
        {"a rig past the marking limit", chainOf(600), 550, true},
    };
    const QeTransform delta = oddLocal(11);
    for (const Case& c : cases) {
        Rig rig(pool, c.parents);
        QeRnSkeletonPose first(pool), stale(pool);
        ASSERT_EQ(first.setSkeleton(&rig.skeleton), qevo::QE_OK);
        ASSERT_EQ(stale.setSkeleton(&rig.skeleton), qevo::QE_OK);
        first.resetToBindPose();
        stale.resetToBindPose();
        // This is the one difference between the two poses: the other goes into the first move
        // with its model set not worked out.
        first.updateModelSpace();
        uint32_t count = 0;
        // Without lists the call gets null and a count of 0, although bone 2 does have bone 4
        // below it. Both poses get the same arguments, so the case asks only that they agree.
        const uint16_t* below = c.lists ? rig.lists.of(c.bone, &count) : nullptr;
        animComposeOntoBone(first, c.bone, delta, below, count);
        animComposeOntoBone(stale, c.bone, delta, below, count);
        EXPECT_TRUE(sameBits(first, stale)) << c.what;
        // Equal flags alone would also pass if both poses ended up stale; this requires the set to
        // be marked valid after the move.
        EXPECT_NE(stale.flags & QeRnSkeletonPose::kModelValid, 0u) << c.what;
        // A second move, as the pins make, reads the first one's set.
        moveBoneWithDescendants(first, delta, int32_t(c.parents.size() - 1), rig.lists);
        moveBoneWithDescendants(stale, delta, int32_t(c.parents.size() - 1), rig.lists);
        EXPECT_TRUE(sameBits(first, stale)) << c.what << ", then its last bone";
    }
}

TEST(AnimPoseOps, AChainReadLeavesTheSetStaleWithTheWholePassBits)
{
    qetest::QeTestPool pool;
    struct Case {
        const char* what;
        std::vector<int16_t> parents;
        uint32_t bone;
    };
    // Bone 4 is reached through 0, 1 and 2, and bone 6 is a root with nothing to walk. Bone 80 of
    // the chain has 81 bones on its path, itself included.
    const Case cases[] = {
        {"a leaf under a branch", {-1, 0, 1, 1, 2, 0, -1}, 4},
        {"a root", {-1, 0, 1, 1, 2, 0, -1}, 6},
        {"a chain deeper than the chain limit", chainOf(100), 80},
    };
    for (const Case& c : cases) {
        Rig rig(pool, c.parents);
        QeRnSkeletonPose whole(pool), chain(pool);
        ASSERT_EQ(whole.setSkeleton(&rig.skeleton), qevo::QE_OK);
        ASSERT_EQ(chain.setSkeleton(&rig.skeleton), qevo::QE_OK);
        whole.resetToBindPose();
        chain.resetToBindPose();
        // The two poses are separate so that neither read can profit from what the other worked
        // out. This one goes through the whole set, the next through the bone's own chain.
        const QeTransform& expect = animBoneTransform(whole, c.bone);
        const QeTransform& got = animChainTransform(chain, c.bone);
        EXPECT_EQ(memcmp(&expect, &got, sizeof(QeTransform)), 0) << c.what;
        // The rig's size stands in for the depth of the chain. That holds for these cases because
        // the one rig above 64 bones is a plain chain read at bone 80; a wide, shallow rig added
        // here would need another test.
        const bool deep = c.parents.size() > 64;
        EXPECT_EQ((chain.flags & QeRnSkeletonPose::kModelValid) != 0, deep)
            << c.what << ": only a chain too deep to hold has the whole set worked out";
    }
}

// The pin's two moves at once give the bits of the two moves in full, from a stale or a worked-out
// set; any other pair of bones is refused with the pose untouched.
TEST(AnimPoseOps, AMoveThenALeafScaledGiveTheBitsOfBothMovesInFull)
{
    qetest::QeTestPool pool;
    // 0 root: 1 (2 (4), 3), 5; 6 a second root.
    const std::vector<int16_t> branched = {-1, 0, 1, 1, 2, 0, -1};
    struct Case {
        const char* what;
        std::vector<int16_t> parents;
        int32_t bone;
        int32_t leaf;
        bool taken;
    };
    // The pair is taken when the second bone is a leaf somewhere below the first. Bone 3 hangs
    // from 1, so it isn't below 2; bone 2 is below 0 but carries 4; bone 6 has a root of its own.
    // In the last case 99 is a leaf below 0, so the length of the path alone refuses it.
    const Case cases[] = {
        {"a leaf two below", branched, 1, 4, true},
        {"a leaf just below", branched, 1, 3, true},
        {"a leaf below the root", branched, 0, 5, true},
        {"a leaf of another branch", branched, 2, 3, false},
        {"a bone with bones below", branched, 0, 2, false},
        {"a leaf of another root", branched, 1, 6, false},
        {"the bone itself", branched, 4, 4, false},
        {"a bone outside the rig", branched, 1, 9, false},
        {"a chain longer than the pin holds", chainOf(100), 0, 99, false},
    };
    const QeTransform delta = oddLocal(11);
    const float scale = 1.3f;
    for (const Case& c : cases) {
        for (const bool stale : {true, false}) {
            Rig rig(pool, c.parents);
            QeRnSkeletonPose full(pool), pinned(pool);
            ASSERT_EQ(full.setSkeleton(&rig.skeleton), qevo::QE_OK);
            ASSERT_EQ(pinned.setSkeleton(&rig.skeleton), qevo::QE_OK);
            full.resetToBindPose();
            pinned.resetToBindPose();
            // Both poses start alike in each pass, either stale together or worked out together,
            // so any difference at the end comes from the moves.
            if (!stale) {
                full.updateModelSpace();
                pinned.updateModelSpace();
            }
            EXPECT_EQ(composeThenScaleLeaf(pinned, c.bone, delta, c.leaf, scale, rig.lists), c.taken) << c.what;
            if (!c.taken) {
                // A refusal may leave a stale set stale, so both poses are brought up to date
                // before they are compared. The full pose hasn't been moved, so equal bits mean
                // the refused call changed no transform.
                full.updateModelSpace();
                pinned.updateModelSpace();
                EXPECT_TRUE(sameBits(full, pinned)) << c.what << ": untouched";
                continue;
            }
            // The bone moves first, because the leaf's transform read next has to include that
            // move.
            moveBoneWithDescendants(full, delta, c.bone, rig.lists);
            // The pin's moves as they are made without the shortcut.
            const QeTransform held = animBoneTransform(full, uint32_t(c.leaf));
            QeTransform scaled = held, heldInverse, change;
            // The scale is replaced, not multiplied: whatever the leaf had becomes 1.3 on each
            // axis, while its position and rotation stay as held.
            scaled.scale = qevo::QeVector4{scale, scale, scale, 0.0f};
            qevo::qeTransformInverse(&heldInverse, held);
            // The move that takes the held transform to the scaled one: undo the first, then apply
            // the second. The inverse and both products round, so the steps matter to the bits and
            // can't be simplified here.
            QeTransform::multiply(&change, scaled, heldInverse);
            moveBoneWithDescendants(full, change, c.leaf, rig.lists);
            EXPECT_TRUE(sameBits(full, pinned)) << c.what << (stale ? ", stale" : ", worked out");
        }
    }
}

// A leaf's move and then its ancestor's, at once, give the bits of the two moves one after the
// other, from a stale or a worked-out set; any other pair is refused with the pose untouched.
TEST(AnimPoseOps, ALeafsMoveThenItsAncestorsGiveTheBitsOfTheTwoMovesInTurn)
{
    qetest::QeTestPool pool;
    // 0 root: 1 (2 (4), 3), 5; 6 a second root.
    const std::vector<int16_t> branched = {-1, 0, 1, 1, 2, 0, -1};
    struct Case {
        const char* what;
        uint32_t leaf;
        uint32_t bone;
        bool taken;
    };
    // The first number is the leaf and the second its ancestor, the reverse of the order in the
    // test above. Bone 2 is refused as a leaf because 4 hangs from it, and 9 because the rig has 7
    // bones.
    const Case cases[] = {
        {"a leaf two below", 4, 1, true},
        {"a leaf just below", 3, 1, true},
        {"a leaf below the root", 5, 0, true},
        {"a leaf of another branch", 3, 2, false},
        {"a bone with bones below", 2, 1, false},
        {"a leaf of another root", 6, 1, false},
        {"a bone outside the rig", 9, 1, false},
    };
    const QeTransform leafDelta = oddLocal(5), boneDelta = oddLocal(11);
    for (const Case& c : cases) {
        for (const bool stale : {true, false}) {
            Rig rig(pool, branched);
            QeRnSkeletonPose inTurn(pool), atOnce(pool);
            ASSERT_EQ(inTurn.setSkeleton(&rig.skeleton), qevo::QE_OK);
            ASSERT_EQ(atOnce.setSkeleton(&rig.skeleton), qevo::QE_OK);
            inTurn.resetToBindPose();
            atOnce.resetToBindPose();
            if (!stale) {
                inTurn.updateModelSpace();
                atOnce.updateModelSpace();
            }
            uint32_t count = 0;
            // The list belongs to the ancestor, not to the leaf: for bone 1 it is 2, 3, 4, which
            // holds leaf 4 but not 6.
            const uint16_t* below = rig.lists.of(c.bone, &count);
            EXPECT_EQ(animComposeLeafThenBone(atOnce, c.leaf, leafDelta, c.bone, boneDelta, below, count), c.taken)
                << c.what;
            if (!c.taken) {
                inTurn.updateModelSpace();
                atOnce.updateModelSpace();
                EXPECT_TRUE(sameBits(inTurn, atOnce)) << c.what << ": untouched";
                continue;
            }
            // The leaf goes first so that the ancestor's move then carries the leaf from its new
            // place. Swapping these two lines would apply the deltas to the leaf in the other
            // order and give a different result.
            moveBoneWithDescendants(inTurn, leafDelta, int32_t(c.leaf), rig.lists);
            moveBoneWithDescendants(inTurn, boneDelta, int32_t(c.bone), rig.lists);
            EXPECT_TRUE(sameBits(inTurn, atOnce)) << c.what << (stale ? ", stale" : ", worked out");
        }
    }
}
