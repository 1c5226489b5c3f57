// An anim component whose clip drives a model's bone, a hierarchical model's node property and an
// animated camera at once, stepped on the worker set "Animation": the targets run in the jobs.
#include "engine/systems/animation/components/QeAnimComponent.h"

#include "AnimObjectWorld.h"
#include "engine/systems/camera/QeCameraView.h"

#include <gtest/gtest.h>

using namespace qevo;
using namespace animtest;

namespace {

class AnimComponentJobsTest : public AnimObjectWorld {
protected:
    QeWorkerSet* workerSet() override { return workers.set(); }
    kftest::AnimationWorkers workers;
};

} // namespace

TEST_F(AnimComponentJobsTest, TargetsAppliedInTheJobsReachTheModelNodeAndCamera)
{
    Channel arm{QE_KEYFRAME_LINEAR_VECTOR, {"arm", 3, {0.0f, 10.0f}, {0, 0, 0, 0, 10, 20, 30, 0}}};
    loadClip(500, {arm});
    set("guid", qeValueTypeAssetGuid(), "500");

    QeMatrix4 node{};
    qeMatrixIdentity(&node);
    PublishedProperties published(registry, "obj");
    published.publish("HierModel.arm", &node, 64);

    ASSERT_EQ(build("Anim", true, true, true), QE_OK);
    // The animated camera's own field, as its live-edit exposure binds it.
    published.publish("AnimCamera.position", &camera->position, 16);
    ASSERT_EQ(component->onActivate(), QE_OK);
    EXPECT_EQ(static_cast<QeAnimComponent*>(component)->getPlayback().player.targetCount(), 3u);
    for (int i = 0; i < 20; ++i)
        frame(0.1);

    const QeVector4& bone = model->pose.local[1].position;
    EXPECT_NEAR(bone.x, 2.0f, 1e-3f);
    EXPECT_NEAR(bone.z, 6.0f, 1e-3f);
    EXPECT_NEAR(node.row[3].x, 2.0f, 1e-3f);
    EXPECT_NEAR(node.row[3].y, 4.0f, 1e-3f);
    EXPECT_EQ(node.row[0].x, 1.0f); // no rotation or scale: the rest stays
    EXPECT_NEAR(camera->position.y, 4.0f, 1e-3f);
    // The camera's output view follows the clip's keys.
    QeCameraView view;
    ASSERT_EQ(camera->update(0.0, &view), QE_OK);
    EXPECT_NEAR(view.position.x, 2.0f, 1e-3f);
    EXPECT_NEAR(view.position.y, 4.0f, 1e-3f);
    EXPECT_NEAR(view.position.z, 6.0f, 1e-3f);
    EXPECT_EQ(model->changes, 20);

    EXPECT_EQ(component->onDeactivate(), QE_OK);
    EXPECT_EQ(static_cast<QeAnimComponent*>(component)->getPlayback().player.targetCount(), 0u);
    frame(0.1); // nothing plays any more
    EXPECT_NEAR(bone.x, 2.0f, 1e-3f);
}
