// Skeletons and poses: bind poses, the model-space pass and its flag, re-binding.
#include "renderer/scene/models/QeRnSkeleton.h"

#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

using namespace qevo;

namespace {

// A chain root -> arm -> hand, each bone 1 along x from its parent and turned 90 degrees about z.
void buildChain(QeRnSkeleton& skeleton)
{
    // String literals live as long as the program, so the names stay valid after this function
    // returns.
    static const char* const names[] = {"root", "arm", "hand"};
    ASSERT_EQ(skeleton.setBoneCount(3), QE_OK);
    // Sine and cosine of 45 degrees: a quaternion holds half the angle, so z = w = s turns by 90.
    const float s = 0.70710678f;
    for (uint32_t i = 0; i < 3; ++i) {
        skeleton.names[i] = names[i];
        // Gives -1, 0, 1: the root has no parent, and each other bone comes after its parent.
        skeleton.parents[i] = int16_t(int(i) - 1);
        skeleton.bindTransforms[i] = QeTransform::fromPositionRotation({1, 0, 0, 0}, {0, 0, s, s});
    }
}

} // namespace

TEST(QeRnSkeleton, NewCountsStartEmptyAndNamesAreFound)
{
    qetest::QeTestHeap pool("skeleton", 1u << 20);
    {
        QeRnSkeleton skeleton(pool);
        ASSERT_EQ(skeleton.setBoneCount(2), QE_OK);
        EXPECT_EQ(skeleton.parents[0], -1);
        EXPECT_EQ(skeleton.parents[1], -1);
        EXPECT_EQ(skeleton.names[1], nullptr);
        // Sets the count a second time, from 2 to 3, on a skeleton that already holds arrays.
        buildChain(skeleton);
        EXPECT_EQ(skeleton.boneNames().find("ARM", false), 1);
        EXPECT_EQ(skeleton.boneNames().find("ARM", true), -1);
        EXPECT_EQ(skeleton.setBoneCount(0), QE_OK);
        EXPECT_EQ(skeleton.getBoneCount(), 0u);
    }
    // The inner scope has destroyed the skeleton by now, so any block still live would be a leak.
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeRnSkeletonPose, ModelSpaceFollowsTheParentsOncePerChange)
{
    qetest::QeTestHeap pool("skeleton", 1u << 20);
    {
        QeRnSkeleton skeleton(pool);
        buildChain(skeleton);
        QeRnSkeletonPose pose(pool);
        EXPECT_EQ(pose.setSkeleton(nullptr), QE_OK); // ignored
        EXPECT_EQ(pose.getBoneCount(), 0u);
        ASSERT_EQ(pose.setSkeleton(&skeleton), QE_OK);
        pose.resetToBindPose();
        // The reset writes the local set only; the model set has to be derived before it is read.
        EXPECT_EQ(pose.flags, QeRnSkeletonPose::kLocalValid);
        pose.updateModelSpace();
        EXPECT_EQ(pose.flags, QeRnSkeletonPose::kLocalValid | QeRnSkeletonPose::kModelValid |
                                  QeRnSkeletonPose::kModelDerived);

        // Each bone turns the next one's offset by another 90 degrees: (1,0) (1,1) (0,1).
        const float expected[3][2] = {{1, 0}, {1, 1}, {0, 1}};
        // The root's turn makes the arm's offset (1,0) into (0,1), giving (1,1). Two turns make
        // the hand's offset (-1,0), giving (0,1).
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(pose.model[i].position.x, expected[i][0], 1e-5f) << i;
            EXPECT_NEAR(pose.model[i].position.y, expected[i][1], 1e-5f) << i;
        }

        // A second pass without a change keeps what it has; clearing the flag recomputes.
        pose.local[0].position.x = 5.0f;
        // kModelValid is still set, so the edit to the local set goes unnoticed and the hand stays
        // at x = 0.
        pose.updateModelSpace();
        EXPECT_NEAR(pose.model[2].position.x, 0.0f, 1e-5f);
        pose.flags &= ~QeRnSkeletonPose::kModelValid;
        pose.updateModelSpace();
        // The root moved from x = 1 to 5, which shifts the whole chain by 4: the hand goes from 0
        // to 4.
        EXPECT_NEAR(pose.model[2].position.x, 4.0f, 1e-5f);

        pose.resetToBindPose();
        EXPECT_EQ(pose.flags, QeRnSkeletonPose::kLocalValid);
        EXPECT_EQ(pose.local[0].position.x, 1.0f);
    }
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeRnSkeletonPose, LocalSpaceInvertsModelSpace)
{
    qetest::QeTestHeap pool("skeleton", 1u << 20);
    {
        QeRnSkeleton skeleton(pool);
        buildChain(skeleton);
        QeRnSkeletonPose pose(pool);
        ASSERT_EQ(pose.setSkeleton(&skeleton), QE_OK);
        pose.resetToBindPose();
        pose.updateModelSpace();
        // Only the model set is current: the local pass rebuilds the bind transforms from it.
        for (uint32_t i = 0; i < 3; ++i)
            pose.local[i] = QeTransform::fromPositionRotation({9, 9, 9, 0}, {0, 0, 0, 1});
        // Clears kLocalValid, without which updateLocalSpace would do nothing, and kModelDerived,
        // which the local pass leaves clear.
        pose.flags = QeRnSkeletonPose::kModelValid;
        pose.updateLocalSpace();
        EXPECT_EQ(pose.flags, QeRnSkeletonPose::kLocalValid | QeRnSkeletonPose::kModelValid);
        // For the arm, (1,1) less the root's (1,0) is (0,1); undoing the root's 90 degrees gives
        // back (1,0).
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(pose.local[i].position.x, 1.0f, 1e-5f) << i;
            EXPECT_NEAR(pose.local[i].position.y, 0.0f, 1e-5f) << i;
            EXPECT_NEAR(pose.local[i].rotation.z, 0.70710678f, 1e-5f) << i;
        }
        pose.local[1].position.x = 7.0f;
        pose.updateLocalSpace();
        EXPECT_EQ(pose.local[1].position.x, 7.0f) << "nothing while the local set is current";
    }
    EXPECT_EQ(pool.liveCount(), 0u);
}

TEST(QeRnSkeleton, BoneEntriesAndMatricesFollowTheCount)
{
    qetest::QeTestHeap pool("skeleton", 1u << 20);
    // No inner scope here: clear() itself has to give back every block while the skeleton is still
    // alive.
    QeRnSkeleton skeleton(pool);
    buildChain(skeleton);
    EXPECT_STREQ(skeleton.getBoneEntry(1), "arm");
    EXPECT_EQ(skeleton.getBoneEntry(3), nullptr);
    ASSERT_NE(skeleton.matrices, nullptr);
    // An identity matrix would have 1 here; the new matrices are zero-filled, and buildChain does
    // not write them.
    EXPECT_EQ(skeleton.matrices[2].row[3].w, 0.0f);
    skeleton.clear();
    EXPECT_EQ(skeleton.matrices, nullptr);
    EXPECT_EQ(pool.liveCount(), 0u);
}
