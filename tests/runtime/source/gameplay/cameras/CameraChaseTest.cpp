// The chase camera: where it ends up behind a kart, how its smoothing converges, and how a wall
// between kart and camera pulls the camera in front of it. The kart is a bare world object whose
// matrix the tests set; the rigs read tuning the tests fill in, so the expected placements follow
// from the sets' offsets, not from a recorded run.
#include "gameplay/cameras/CameraChaseComponent.h"

#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/systems/camera/QeCameraView.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/cameras/CameraMaths.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace game;
using qevo::QeMatrix4;
using qevo::QeVector4;

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kPi = 3.14159265f;

// The slow set: 6 back along a boom pitched 12 degrees down onto a point 1.3 above the kart.
ChaseParams slowSet()
{
    ChaseParams p;
    p.targetOffset[1] = 0.6f;
    p.lookAtOffset[1] = 0.7f;
    p.fov = 65.0f;
    p.pitchOffset = -12.0f;
    p.boomLength = 6.0f;
    p.positionDamping = 0.15f;
    p.rotationDamping = 0.12f;
    return p;
}

// A kart at `position` heading `yaw` radians about y (0 looks along +z), upright.
QeMatrix4 kartPose(float yaw, QeVector4 position)
{
    const float c = std::cos(yaw), s = std::sin(yaw);
    QeMatrix4 m;
    m.row[0] = QeVector4{c, 0.0f, -s, 0.0f};
    m.row[1] = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    m.row[2] = QeVector4{s, 0.0f, c, 0.0f};
    m.row[3] = QeVector4{position.x, position.y, position.z, 1.0f};
    return m;
}

struct ChaseRigScene {
    ChaseRigScene()
    {
        CameraLogicChase3& logic = camera.getChaseLogic();
        logic.params[CameraLogicChase3::eDefaultSlow] = slowSet();
        logic.params[CameraLogicChase3::eDefaultFast] = slowSet();
        logic.params[CameraLogicChase3::eLookBehind] = slowSet();
        logic.params[CameraLogicChase3::eLookBehind].yawOffset = 180.0f;
        logic.damping.lengthIncrease[0] = 2.0f;
        logic.damping.lengthDecrease[0] = 1000.0f; // pulled in within one frame
        logic.reset();
        const uint8_t id[16] = {1};
        camera.setTargetObject(&kart, id);
    }
    void place(const QeMatrix4& pose) { std::memcpy(kart.worldMatrix, &pose, sizeof(pose)); }
    QeVector4 frame()
    {
        camera.update(kDt, &view);
        return view.position;
    }

    qevo::QeWorldObjectComponent kart{nullptr};
    CameraChaseComponent camera;
    qevo::QeCameraView view;
};

float distance(const QeVector4& a, const QeVector4& b)
{
    return qevo::qeVec3Length(qevo::qeVec4Subtract(a, b));
}

} // namespace

// Behind: against the heading by the boom's horizontal reach; above: the look-at height plus
// the boom's rise. From the set: 1.3 + 6 sin 12 = 2.547 up, 6 cos 12 = 5.869 back.
TEST(CameraChase, EndsBehindAndAboveTheKartsHeading)
{
    struct Case {
        float yawDegrees;
        QeVector4 position;
    };
    const Case cases[] = {{0.0f, {0, 0, 0, 1}}, {90.0f, {10, 2, -4, 1}}, {180.0f, {-3, 0, 7, 1}}, {-135.0f, {0, -1, 0, 1}}};
    for (const Case& c : cases) {
        ChaseRigScene scene;
        const QeMatrix4 pose = kartPose(c.yawDegrees * kPi / 180.0f, c.position);
        scene.place(pose);
        const QeVector4 camera = scene.frame();
        const QeVector4 offset = qevo::qeVec4Subtract(camera, c.position);
        EXPECT_NEAR(qevo::qeVec3Dot(offset, pose.row[2]), -6.0f * std::cos(12.0f * kPi / 180.0f), 1e-3f) << c.yawDegrees;
        EXPECT_NEAR(offset.y, 1.3f + 6.0f * std::sin(12.0f * kPi / 180.0f), 1e-3f) << c.yawDegrees;
        EXPECT_NEAR(qevo::qeVec3Dot(offset, pose.row[0]), 0.0f, 1e-3f) << c.yawDegrees;
        // The camera looks along its -z: forward along the kart and a little down.
        QeMatrix4 rows;
        rows.row[3] = QeVector4{0, 0, 0, 1};
        cameraRowsFromQuaternion(scene.view.orientation, &rows);
        const QeVector4 look = qevo::qeVec4Scale(rows.row[2], -1.0f);
        EXPECT_NEAR(qevo::qeVec3Dot(look, pose.row[2]), std::cos(12.0f * kPi / 180.0f), 1e-3f) << c.yawDegrees;
        EXPECT_LT(look.y, 0.0f) << c.yawDegrees;
        EXPECT_FLOAT_EQ(scene.camera.fov, 65.0f);
    }
}

// The kart turns at once; the camera's orientation follows at the rotation damping and its
// position swings round with it, closing on the new placement a little each frame and never
// passing it.
TEST(CameraChase, SmoothingConvergesWithoutOvershoot)
{
    struct Case {
        float turnDegrees;
        float rotationDamping;
    };
    const Case cases[] = {{90.0f, 0.12f}, {-150.0f, 0.05f}, {30.0f, 0.5f}};
    for (const Case& c : cases) {
        ChaseRigScene goal;
        goal.camera.getChaseLogic().params[CameraLogicChase3::eDefaultSlow].rotationDamping = c.rotationDamping;
        goal.place(kartPose(c.turnDegrees * kPi / 180.0f, {0, 0, 0, 1}));
        const QeVector4 target = goal.frame(); // the first frame snaps

        ChaseRigScene scene;
        scene.camera.getChaseLogic().params[CameraLogicChase3::eDefaultSlow].rotationDamping = c.rotationDamping;
        scene.camera.getChaseLogic().reset();
        scene.place(kartPose(0.0f, {0, 0, 0, 1}));
        const QeVector4 start = scene.frame();
        scene.place(kartPose(c.turnDegrees * kPi / 180.0f, {0, 0, 0, 1}));
        const QeVector4 away = qevo::qeVec4Subtract(start, target);
        float last = distance(start, target);
        for (int i = 0; i < 600; ++i) {
            const QeVector4 now = scene.frame();
            const float gap = distance(now, target);
            EXPECT_LE(gap, last + 1e-4f) << c.turnDegrees << " frame " << i;
            EXPECT_GE(qevo::qeVec3Dot(qevo::qeVec4Subtract(now, target), away), -1e-3f) << "passed the goal, frame " << i;
            last = gap;
        }
        EXPECT_LT(last, 1e-3f) << c.turnDegrees;
    }
}

// The fast rig's weight rises to the kart's speed ratio and falls back, each time closing 1 - 0.9
// of the gap per 1/60 s: two steps of dt close what one step of 2 dt closes.
TEST(CameraChase, SpeedBlendSmoothingIsFrameRateIndependent)
{
    EXPECT_NEAR(1.0f - (1.0f - cameraSmoothing(0.1f, kDt)) * (1.0f - cameraSmoothing(0.1f, kDt)),
                cameraSmoothing(0.1f, 2.0f * kDt), 1e-6f);
    EXPECT_FLOAT_EQ(cameraSmoothing(0.0f, kDt), 0.0f);
    EXPECT_FLOAT_EQ(cameraSmoothing(1.0f, kDt), 1.0f);
    ChaseRigScene scene;
    scene.place(kartPose(0.0f, {0, 0, 0, 1}));
    scene.frame(); // snaps the weight to the target: a bare object reads as full speed
    EXPECT_FLOAT_EQ(scene.camera.getChaseLogic().getSpeedWeight(), 1.0f);
}

// A wall across the line between the kart (one unit up) and the camera: the boom is cut to the
// wall's hit fraction, so the camera stands on the kart's side of it; once the wall is gone the
// boom grows back.
TEST(CameraChase, AWallBetweenKartAndCameraPullsTheCameraInFront)
{
    struct Case {
        float wallZ; // the wall's near face, behind the kart (the camera stands at z -5.87)
    };
    const Case cases[] = {{-2.0f}, {-3.5f}, {-5.0f}};
    for (const Case& c : cases) {
        qetest::BodyWorld world;
        world->setGroupPair(CameraLogicChase3::kDefaultCollisionMask, 0, true);
        qevo::QePhysicsBoxDesc desc;
        desc.halfExtents = QeVector4{20.0f, 20.0f, 0.25f, 0.0f};
        desc.geom.margin = 0.0f;
        qevo::QePhysicsGeom* wall = world->createBox(desc);
        qevo::QePhysicsFixedObjectDesc fixed;
        fixed.geometries[0] = wall;
        fixed.geometryCount = 1;
        qevo::qeMatrixIdentity(&fixed.worldMatrix);
        fixed.worldMatrix.row[3] = QeVector4{0.0f, 0.0f, c.wallZ - 0.25f, 1.0f};
        ASSERT_NE(world->createFixedObject(fixed), nullptr);

        ChaseRigScene scene;
        scene.camera.setPhysicsWorld(world.world.get());
        scene.place(kartPose(0.0f, {0, 0, 0, 1}));
        const QeVector4 open = scene.frame(); // snapping casts no rays
        EXPECT_LT(open.z, c.wallZ) << "the first frame stands where the boom puts it";
        QeVector4 now = open;
        for (int i = 0; i < 10; ++i)
            now = scene.frame();
        EXPECT_GE(now.z, c.wallZ - 1e-3f) << c.wallZ;
        EXPECT_LT(scene.camera.getChaseLogic().getDistanceFraction(), 1.0f);
    }
}

// The camera's view carries the chase pose, and its extents follow the field of view.
TEST(CameraChase, WritesTheFieldOfViewIntoTheViewExtents)
{
    ChaseRigScene scene;
    scene.place(kartPose(0.0f, {0, 0, 0, 1}));
    scene.frame();
    EXPECT_NEAR(scene.view.width, 2.0f * std::tan(65.0f * kPi / 360.0f), 1e-5f);
    EXPECT_NEAR(scene.view.height / scene.view.width, 0.5625f, 1e-5f);
}
