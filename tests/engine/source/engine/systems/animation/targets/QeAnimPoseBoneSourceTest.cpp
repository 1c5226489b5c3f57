/*
 * Looks up bones of a two-bone skeleton pose by name and reads their model-space matrices, first
 * directly and then through an attachment point. The source holds only a pointer to the pose, and
 * without one both lookups fail instead of reading anything.
 */
#include "engine/systems/animation/targets/QeAnimPoseBoneSource.h"

#include "engine/systems/attachments/QeAttachmentPoint.h"
#include "renderer/scene/models/QeRnSkeleton.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace qevo;
using namespace qetest;

TEST(AnimPoseBoneSource, BonePointsFollowTheModelSpaceTransformOfTheirBone)
{
    QeTestPool pool;
    QeRnSkeleton skeleton(pool);
    ASSERT_EQ(skeleton.setBoneCount(2), QE_OK);
    skeleton.names[0] = "Root";
    skeleton.names[1] = "Hand";
    skeleton.parents[1] = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        skeleton.bindTransforms[i].position = QeVector4{0, float(i + 1), 0, 0};
        skeleton.bindTransforms[i].rotation = QeQuaternion{0, 0, 0, 1};
        skeleton.bindTransforms[i].scale = QeVector4{1, 1, 1, 0};
    }
    QeRnSkeletonPose pose(pool);
    ASSERT_EQ(pose.setSkeleton(&skeleton), QE_OK);
    pose.resetToBindPose();

    QeAnimPoseBoneSource bones;
    EXPECT_EQ(bones.findBone("hand"), -1); // no pose yet
    QeMatrix4 m;
    EXPECT_FALSE(bones.getBoneMatrix(0, &m));
    bones.pose = &pose;
    EXPECT_EQ(bones.findBone("HAND"), 1);
    EXPECT_EQ(bones.findBone("foot"), -1);
    // Two bones make 1 the last index, so 2 is the first one out of range.
    EXPECT_FALSE(bones.getBoneMatrix(2, &m));

    // The point has its bone index as soon as it is constructed, so the pose must be set
    // beforehand.
    QeAttachmentBonePoint hand("grip", &bones, "hand");
    EXPECT_EQ(hand.boneIndex, 1);
    hand.getMatrix(&m);
    EXPECT_EQ(m.row[3].y, 3.0f); // the root's 1 and the hand's own 2
    EXPECT_EQ(m.row[0].x, 1.0f);
}
