// The chase camera logic: where it ends up behind a kart, how its smoothing converges whatever
// the frame rate, how a wall between kart and camera pulls the camera in front of it, and how the
// situation switches (gear, boost, look behind, triggers, shakes) bring their rigs in. The kart is
// a scripted state the tests change frame by frame; the rigs read tuning the tests write, so the
// expected placements follow from the sets' offsets, not from a recorded run.
#include "gameplay/cameras/CameraChaseComponent.h"

#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/systems/camera/QeCameraView.h"
#include "gameplay/cameras/CameraMaths.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "runtime/source/gameplay/cameras/ChaseTestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

using namespace game;
using chasetest::Fields;
using qevo::QeMatrix4;
using qevo::QeVector4;

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kPi = 3.14159265f;

// A kart at `position` heading `yaw` radians about y (0 looks along +z), upright.
QeMatrix4 kartPose(float yaw, QeVector4 position)
{
    const float c = std::cos(yaw), s = std::sin(yaw);
    return QeMatrix4{{{c, 0.0f, -s, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {s, 0.0f, c, 0.0f},
                      {position.x, position.y, position.z, 1.0f}}};
}

// The sets of the chase collection: every set the plain one of chaseRecord with the changes
// given by name; look_behind turned round, the blended sets blending out when switched off. Boom follows scenery at 2/s out and 1000/s in.
std::string chaseTuning(const std::map<std::string, Fields>& changes, const std::string& extra = "")
{
    static const char* const names[] = {"default_slow", "default_fast", "look_behind", "boost_tiny", "boost_short",
                                        "boost", "boost_long", "inair", "drs_normal", "bottlerocket_normal",
                                        "bottlerocket_override"};
    std::vector<std::string> records;
    for (const char* name : names) {
        Fields fields;
        if (std::string(name) == "look_behind")
            fields["yaw_offset"] = "float 180";
        else if (std::string(name).find("default_") != 0)
            fields["useBlendOut"] = "bool true"; // without a blend-out an idle rig stays at full weight
        auto change = changes.find(name);
        if (change != changes.end())
            for (const auto& field : change->second)
                fields[field.first] = field.second;
        records.push_back(chasetest::chaseRecord(name, fields));
    }
    return chasetest::collection("camera.chase3", "chaseparams2", records) +
           "camera.chase3.damping.forwardsCam.lengthIncrease float 2\n"
           "camera.chase3.damping.forwardsCam.lengthDecrease float 1000\n"
           "camera.chase3.damping.backwardsCam.lengthIncrease float 2\n"
           "camera.chase3.damping.backwardsCam.lengthDecrease float 1000\n" +
           extra;
}

// A chase camera driven by a scripted kart; the first frame snaps.
struct ChaseScene {
    explicit ChaseScene(const std::string& tuning) : values(tuning)
    {
        chase().loadValues();
        chase().setScriptedTarget(&kart);
        kart.isKart = true;
        kart.pose = kartPose(0.0f, {0, 0, 0, 1});
        kart.speedRatio = 0.0f;
    }
    CameraLogicChase3& chase() { return camera.getChaseLogic(); }
    QeVector4 frame(float dt = kDt)
    {
        camera.update(dt, &view);
        kart.boostStarted = false;
        return view.position;
    }

    chasetest::ChaseValues values;
    ChaseTarget kart;
    CameraChaseComponent camera;
    qevo::QeCameraView view;
};

float distance(const QeVector4& a, const QeVector4& b)
{
    return qevo::qeVec3Length(qevo::qeVec4Subtract(a, b));
}

// The camera's viewing direction (its -z axis).
QeVector4 lookDirection(const qevo::QeCameraView& view)
{
    QeMatrix4 rows;
    rows.row[3] = QeVector4{0, 0, 0, 1};
    cameraRowsFromQuaternion(view.orientation, &rows);
    return qevo::qeVec4Scale(rows.row[2], -1.0f);
}

// A wall across the world at z = nearFace - 0.5 .. nearFace, seen by the camera's rays.
struct WallWorld {
    explicit WallWorld(float nearFace)
    {
        world->setGroupPair(CameraLogicChase3::kDefaultCollisionMask, 0, true);
        qevo::QePhysicsBoxDesc desc;
        desc.halfExtents = QeVector4{20.0f, 20.0f, 0.25f, 0.0f};
        desc.geom.margin = 0.0f;
        qevo::QePhysicsGeom* wall = world->createBox(desc);
        qevo::QePhysicsFixedObjectDesc fixed;
        fixed.geometries[0] = wall;
        fixed.geometryCount = 1;
        qevo::qeMatrixIdentity(&fixed.worldMatrix);
        fixed.worldMatrix.row[3] = QeVector4{0.0f, 0.0f, nearFace - 0.25f, 1.0f};
        EXPECT_NE(world->createFixedObject(fixed), nullptr);
    }
    qetest::BodyWorld world;
};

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
        ChaseScene scene(chaseTuning({}));
        scene.kart.pose = kartPose(c.yawDegrees * kPi / 180.0f, c.position);
        const QeVector4 camera = scene.frame();
        const QeMatrix4& pose = scene.kart.pose;
        const QeVector4 offset = qevo::qeVec4Subtract(camera, c.position);
        EXPECT_NEAR(qevo::qeVec3Dot(offset, pose.row[2]), -6.0f * std::cos(12.0f * kPi / 180.0f), 1e-3f) << c.yawDegrees;
        EXPECT_NEAR(offset.y, 1.3f + 6.0f * std::sin(12.0f * kPi / 180.0f), 1e-3f) << c.yawDegrees;
        EXPECT_NEAR(qevo::qeVec3Dot(offset, pose.row[0]), 0.0f, 1e-3f) << c.yawDegrees;
        const QeVector4 look = lookDirection(scene.view);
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
        const char* rotationDamping;
    };
    const Case cases[] = {{90.0f, "float 0.12"}, {-150.0f, "float 0.05"}, {30.0f, "float 0.5"}};
    for (const Case& c : cases) {
        const Fields damping = {{"rotationDamping", c.rotationDamping}};
        const std::string tuning = chaseTuning({{"default_slow", damping}, {"default_fast", damping}});
        QeVector4 target;
        {
            ChaseScene goal(tuning);
            goal.kart.pose = kartPose(c.turnDegrees * kPi / 180.0f, {0, 0, 0, 1});
            target = goal.frame(); // the first frame snaps
        }
        ChaseScene scene(tuning);
        const QeVector4 start = scene.frame();
        scene.kart.pose = kartPose(c.turnDegrees * kPi / 180.0f, {0, 0, 0, 1});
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

// The same path stepped at 30 and at 60 Hz: after the kart turns, speeds up (the fast rig blends
// in by the smoothed speed) and leaves the ground (the in-air rig blends in along its curve), the
// camera stands at the same place at every time both rates share.
TEST(CameraChase, SmoothingIsFrameRateIndependent)
{
    const std::string tuning =
        chaseTuning({{"default_fast", {{"boom_length", "float 8"}, {"fov", "float 80"}}},
                     {"inair",
                      {{"pitch_offset", "float -25"}, {"useBlendOut", "bool true"}, {"blendType", "string smooth"},
                       {"blendOut", "string smooth"}, {"positionDamping", "float 0.05"}}}},
                    chasetest::collection("camera.blends", "blend",
                                          {"  record smooth\n    blendGraph graph 0,0,0.5,1,1\n    timeDuration float 0.5\n  end\n"}));
    ChaseScene slow(tuning), quick(tuning);
    slow.frame(2.0f * kDt);
    quick.frame(kDt);
    for (ChaseScene* scene : {&slow, &quick}) {
        scene->kart.pose = kartPose(1.2f, {5, 1, 3, 1});
        scene->kart.speedRatio = 1.0f;
        scene->kart.airborne = true;
    }
    for (int step = 1; step <= 45; ++step) {
        const QeVector4 atThirty = slow.frame(2.0f * kDt);
        quick.frame(kDt);
        const QeVector4 atSixty = quick.frame(kDt);
        ASSERT_LT(distance(atThirty, atSixty), 2e-3f) << "step " << step;
        ASSERT_NEAR(slow.camera.fov, quick.camera.fov, 1e-3f) << "step " << step;
    }
    EXPECT_NEAR(slow.chase().getSpeedWeight(), quick.chase().getSpeedWeight(), 1e-5f);
}

// The smoothing factor 1 - (1 - damping)^(60 dt) on a kart that turns a quarter turn at once.
// Damping 0 never moves the orientation from where the first frame put it; damping 1 reaches the
// goal in any step longer than 0; a step of 0 moves nothing unless the camera snaps.
TEST(CameraChase, DampingEnds)
{
    struct Case {
        const char* damping;
        float dt;
        bool snap;
        float expectTurned; // the part of the quarter turn the camera follows
    };
    const Case cases[] = {{"float 0", kDt, false, 0.0f},  {"float 0", 0.5f, false, 0.0f}, {"float 1", kDt, false, 1.0f},
                          {"float 1", 1e-4f, false, 1.0f}, {"float 0.3", 0.0f, false, 0.0f}, {"float 0.3", 0.0f, true, 1.0f}};
    for (const Case& c : cases) {
        const Fields damping = {{"rotationDamping", c.damping}};
        ChaseScene scene(chaseTuning({{"default_slow", damping}, {"default_fast", damping}}));
        scene.frame();
        scene.kart.pose = kartPose(kPi / 2.0f, {0, 0, 0, 1});
        if (c.snap)
            scene.camera.resetLogics();
        scene.frame(c.dt);
        const QeVector4 look = lookDirection(scene.view);
        const float turned = std::atan2(look.x, look.z) / (kPi / 2.0f);
        EXPECT_NEAR(turned, c.expectTurned, 1e-3f) << c.damping << " dt " << c.dt << " snap " << c.snap;
    }
}

// A wall across the line between the kart (one unit up) and the camera: the boom is cut to the
// wall's hit fraction, so the camera stands on the kart's side of it, at once when the pull-in
// rate times dt reaches 1; no frame casts more than two rays, and the snapping frame none.
TEST(CameraChase, AWallBetweenKartAndCameraPullsTheCameraInFront)
{
    const float cases[] = {-2.0f, -3.5f, -5.0f}; // the wall's near face; the camera stands at z -5.87
    for (const float wallZ : cases) {
        WallWorld wall(wallZ);
        ChaseScene scene(chaseTuning({}));
        scene.camera.setPhysicsWorld(wall.world.world.get());
        const QeVector4 open = scene.frame();
        EXPECT_LT(open.z, wallZ) << "the first frame stands where the boom puts it";
        EXPECT_EQ(scene.chase().getRayCastCount(), 0u);
        QeVector4 now = scene.frame();
        EXPECT_LT(scene.chase().getProbeFraction(0), 1.0f) << wallZ;
        EXPECT_FLOAT_EQ(scene.chase().getDistanceFraction(), scene.chase().getProbeFraction(0)) << "rate dt >= 1";
        for (int i = 0; i < 20; ++i) {
            const uint32_t before = scene.chase().getRayCastCount();
            now = scene.frame();
            EXPECT_LE(scene.chase().getRayCastCount() - before, 2u);
        }
        EXPECT_GE(now.z, wallZ - 1e-3f) << wallZ;
        // Placed anew: the next frame stands where the boom puts it, casts nothing and forgets
        // the probes.
        scene.camera.resetLogics();
        const uint32_t before = scene.chase().getRayCastCount();
        EXPECT_NEAR(scene.frame().z, open.z, 1e-4f) << wallZ;
        EXPECT_EQ(scene.chase().getRayCastCount(), before);
        EXPECT_EQ(scene.chase().getDistanceFraction(), 1.0f);
        for (uint32_t probe = 0; probe < CameraLogicChase3::kProbes; ++probe)
            EXPECT_EQ(scene.chase().getProbeFraction(probe), 1.0f) << probe;
    }
}

// Pulled in at "lengthDecrease" scaled by the speed graph while the wall closes in, let out at
// "lengthIncrease" once the rays see past it: each step eases k = rate dt in and out (2k^2 below
// one half). Along a path spline or while teleporting nothing is cast and the last fractions
// keep pulling.
TEST(CameraChase, BoomFollowsTheObstructionAtItsRates)
{
    const std::string extra = "camera.chase3.damping.forwardsCam.kartSpeedPercentEffect graph 0.5,0.5,0.5,0.5\n";
    std::string tuning = chaseTuning({}, extra);
    tuning.replace(tuning.find("forwardsCam.lengthDecrease float 1000"), 37, "forwardsCam.lengthDecrease float 12");
    struct Case {
        bool avoidance;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        WallWorld wall(-3.0f);
        ChaseScene scene(tuning);
        scene.camera.setPhysicsWorld(wall.world.world.get());
        scene.frame();
        scene.frame();
        const float hit = scene.chase().getProbeFraction(0);
        ASSERT_LT(hit, 1.0f);
        // rate 12 x graph 0.5 = 6/s: k = 0.1, ease 0.02.
        EXPECT_NEAR(scene.chase().getDistanceFraction(), 1.0f + 0.02f * (hit - 1.0f), 1e-5f);
        scene.kart.avoidance = c.avoidance;
        const uint32_t casts = scene.chase().getRayCastCount();
        float before = scene.chase().getDistanceFraction();
        scene.frame();
        if (!c.avoidance) {
            EXPECT_EQ(scene.chase().getRayCastCount(), casts) << "no rays off the track's own physics";
            EXPECT_EQ(scene.chase().getProbeFraction(0), hit);
            EXPECT_LT(scene.chase().getDistanceFraction(), before) << "the kept fractions still pull";
            continue;
        }
        // The kart drives out beside the wall: every probe clears within one rotation, then the
        // boom grows back at 2/s (k = 1/30, ease 2/900).
        scene.kart.pose = kartPose(0.0f, {100, 0, 0, 1});
        for (int i = 0; i < 6; ++i)
            scene.frame();
        for (uint32_t probe = 0; probe < CameraLogicChase3::kProbes; ++probe)
            ASSERT_EQ(scene.chase().getProbeFraction(probe), 1.0f) << probe;
        before = scene.chase().getDistanceFraction();
        scene.frame();
        EXPECT_NEAR(scene.chase().getDistanceFraction(), before + (2.0f / 900.0f) * (1.0f - before), 1e-6f);
    }
}

// The "gear_change" movement (here +10 degrees of view while it runs) plays on a shift up only;
// during a boost the gear is not followed, and the frame after it compares with the gear from
// before the boost.
TEST(CameraChase, GearUpPlaysTheGearChangeMovement)
{
    std::string movement = "  record gear_change\n    fov_yAxisHalfLength float 10\n    fov_graph graph 1,1,1,1\n"
                           "    duration float 0.5\n  end\n";
    const std::string tuning = chaseTuning({}, chasetest::collection("camera.chase3", "deltamovement", {movement}));
    struct Case {
        std::vector<uint32_t> gears; // one a frame after the snapping frame
        bool boostOnSecondToLast;
        float expectFov; // on the last frame
    };
    const Case cases[] = {
        {{3, 4}, false, 75.0f}, {{4, 3}, false, 65.0f}, {{0, 1}, false, 65.0f},
        {{2, 2, 2}, false, 65.0f}, {{3, 3, 4}, true, 75.0f}, {{3, 4, 4}, true, 75.0f}, {{3, 4, 3}, true, 65.0f},
    };
    for (const Case& c : cases) {
        ChaseScene scene(tuning);
        scene.frame();
        for (size_t i = 0; i < c.gears.size(); ++i) {
            scene.kart.gear = c.gears[i];
            const bool boost = c.boostOnSecondToLast && i + 2 == c.gears.size();
            scene.kart.boostKinds = boost ? uint32_t(ChaseTarget::eBoostStartLine) : 0u;
            scene.frame();
        }
        EXPECT_NEAR(scene.chase().fov, c.expectFov, 1e-3f) << c.gears.size() << " gears, last " << c.gears.back();
    }
}

// The boost rig of the first kind present in the order tiny, short, medium, long comes on; a
// start-line boost alone brings none.
TEST(CameraChase, BoostKindsChooseTheirRig)
{
    const std::string tuning = chaseTuning({});
    struct Case {
        uint32_t kinds;
        int rig; // -1 none
    };
    const Case cases[] = {{ChaseTarget::eBoostTiny | ChaseTarget::eBoostShort, 0},
                          {ChaseTarget::eBoostShort, 1},
                          {ChaseTarget::eBoostMedium | ChaseTarget::eBoostLong, 2},
                          {ChaseTarget::eBoostLong, 3},
                          {ChaseTarget::eBoostStartLine, -1}};
    for (const Case& c : cases) {
        ChaseScene scene(tuning);
        scene.frame();
        scene.kart.boostKinds = c.kinds;
        scene.kart.boostStarted = true;
        scene.kart.boostDuration = 2.0f;
        scene.frame();
        for (int rig = 0; rig < 4; ++rig) {
            EXPECT_EQ(scene.chase().getBoostRig(uint32_t(rig)).isOn(), rig == c.rig) << c.kinds << " rig " << rig;
            EXPECT_EQ(scene.chase().getBoostRig(uint32_t(rig)).weight() > 0.0f, rig == c.rig) << c.kinds;
        }
    }
}

// Looking behind puts the look-behind placement over everything (the camera looks back along
// the kart, whatever else is blending); looking forward again hands back to the driving rigs at
// once.
TEST(CameraChase, LookBehindReplacesEveryOtherPlacement)
{
    ChaseScene scene(chaseTuning({{"boost_tiny", {{"fov", "float 90"}}}, {"inair", {{"fov", "float 100"}}}}));
    scene.frame();
    const QeVector4 forwards = scene.frame();
    scene.kart.boostKinds = ChaseTarget::eBoostTiny;
    scene.kart.boostStarted = true;
    scene.kart.airborne = true;
    scene.camera.setLookingBehind(true);
    scene.frame();
    const float back = qevo::qeVec3Dot(lookDirection(scene.view), scene.kart.pose.row[2]);
    EXPECT_NEAR(back, -std::cos(12.0f * kPi / 180.0f), 1e-3f);
    EXPECT_FLOAT_EQ(scene.camera.fov, 65.0f);
    EXPECT_GT(scene.view.position.z, 0.0f) << "in front of the kart, looking back at it";
    scene.kart.boostKinds = 0;
    scene.kart.airborne = false;
    scene.camera.setLookingBehind(false);
    for (int i = 0; i < 200; ++i)
        scene.frame();
    EXPECT_LT(distance(scene.view.position, forwards), 1e-3f);
    scene.camera.setLookingBehind(false);
}

// A trigger applied every frame keeps its rig on without restarting it; once it is no longer
// applied its rig is switched off 1/30 s later; a second trigger while the first fades takes
// the other pair.
TEST(CameraChase, ParameterTriggersHoldAndCrossFade)
{
    const std::string blend = "  record fade\n    blendGraph graph 0,0,0.5,1,1\n    timeDuration float 0.5\n  end\n"
                              "  record out\n    blendGraph graph 1,1,0.5,0,0\n    timeDuration float 0.5\n  end\n";
    const Fields faded = {{"useBlendOut", "bool true"}, {"blendType", "string fade"}, {"blendOut", "string out"}};
    Fields tunnel = faded, bridge = faded;
    tunnel["boom_length"] = "float 3";
    bridge["boom_length"] = "float 9";
    const std::string triggers = chasetest::collection(
        "camera.triggers", "chaseparams2", {chasetest::chaseRecord("tunnel", tunnel), chasetest::chaseRecord("bridge", bridge)});
    ChaseScene scene(chaseTuning({}, chasetest::collection("camera.blends", "blend", {blend}) + triggers));
    ChaseParams tunnelSet, bridgeSet, again;
    ASSERT_TRUE(ChaseParams::read("camera.triggers", "tunnel", &tunnelSet));
    ASSERT_TRUE(ChaseParams::read("camera.triggers", "bridge", &bridgeSet));
    ASSERT_TRUE(ChaseParams::read("camera.triggers", "tunnel", &again));
    EXPECT_TRUE(tunnelSet.equals(again));
    EXPECT_FALSE(tunnelSet.equals(bridgeSet));
    scene.frame();

    BlendedChaseRig& first = scene.chase().getTriggerRig(0);
    BlendedChaseRig& second = scene.chase().getTriggerRig(1);
    float last = 0.0f;
    for (int i = 0; i < 40; ++i) {
        scene.frame();
        scene.chase().applyParamTrigger(&again, nullptr); // equal to the held set after the first
        if (i == 0)
            scene.chase().applyParamTrigger(&tunnelSet, nullptr);
        EXPECT_TRUE(first.isOn());
        EXPECT_GE(first.weight(), last) << "never restarted, frame " << i;
        last = first.weight();
    }
    EXPECT_FLOAT_EQ(last, 1.0f);
    EXPECT_FALSE(second.isOn());
    // Left: two frames of hold, then off.
    scene.frame();
    scene.frame();
    EXPECT_TRUE(first.isOn());
    scene.frame();
    EXPECT_FALSE(first.isOn());
    EXPECT_GT(first.weight(), 0.0f) << "fading out";
    scene.chase().applyParamTrigger(&bridgeSet, nullptr);
    EXPECT_TRUE(second.isOn());
    EXPECT_EQ(second.getParams(), &bridgeSet);
    EXPECT_EQ(first.getParams(), &again) << "the first keeps fading on its own pair";
}

// Inside a trigger whose set allows it, riding a bottle rocket brings in the override placement;
// outside one only the normal rocket placement comes on.
TEST(CameraChase, BottleRocketOverrideNeedsATriggerThatAllowsIt)
{
    const std::string triggers =
        chasetest::collection("camera.triggers", "chaseparams2",
                              {chasetest::chaseRecord("allows", {{"allowBottleRocketOverride", "bool true"}}),
                               chasetest::chaseRecord("forbids", {{"allowBottleRocketOverride", "bool false"}})});
    struct Case {
        const char* trigger; // null: none
        bool expectOverride;
    };
    const Case cases[] = {{nullptr, false}, {"allows", true}, {"forbids", false}};
    for (const Case& c : cases) {
        ChaseScene scene(chaseTuning({}, triggers));
        ChaseParams set;
        if (c.trigger != nullptr)
            ChaseParams::read("camera.triggers", c.trigger, &set);
        scene.frame();
        scene.kart.ridingRocket = true;
        for (int i = 0; i < 3; ++i) {
            if (c.trigger != nullptr)
                scene.chase().applyParamTrigger(&set, nullptr);
            scene.frame();
        }
        EXPECT_TRUE(scene.chase().getBottleRocketRig().isOn());
        EXPECT_EQ(scene.chase().getBottleRocketOverrideRig().isOn(), c.expectOverride) << (c.trigger ? c.trigger : "none");
    }
}

// A hit shake moves the camera sideways and up while it runs; a name of one character is no
// shake at all.
TEST(CameraChase, HitShakesMoveTheCamera)
{
    const std::string shakes =
        chasetest::collection("camera.shake", "shake",
                              {"  record hit\n    magnitude float 0.5\n    speed float 1\n    duration float 1\n"
                               "    loop bool false\n  end\n",
                               "  record h\n    magnitude float 0.5\n    speed float 1\n    duration float 1\n  end\n"});
    struct Case {
        const char* name;
        bool moves;
    };
    const Case cases[] = {{"hit", true}, {"h", false}, {"", false}, {"absent", false}};
    for (const Case& c : cases) {
        ChaseScene still(chaseTuning({}, shakes)), shaken(chaseTuning({}, shakes));
        still.frame();
        shaken.frame();
        shaken.chase().startShake(c.name);
        float largest = 0.0f;
        for (int i = 0; i < 30; ++i)
            largest = std::fmax(largest, distance(still.frame(), shaken.frame()));
        EXPECT_EQ(largest > 0.01f, c.moves) << c.name << " moved " << largest;
        EXPECT_LE(largest, 0.5f * std::sqrt(2.0f) + 1e-4f) << c.name;
    }
}
