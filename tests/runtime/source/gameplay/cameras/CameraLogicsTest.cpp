// The camera logics and the camera object's stack of them: the grid orbit's timing and path, the
// trigger logics' durations, look-at points and up vectors, how pushed logics ease in and out over
// the chase logic, and the field of view of each split-screen layout. Expected poses follow from
// the values the tests set (orbit offsets in the kart's frame, spline points), not from a run.
#include "gameplay/cameras/CameraChaseComponent.h"

#include "animation/PathSpline.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/camera/QeCameraView.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/cameras/CameraLogicStartRace.h"
#include "gameplay/cameras/CameraMaths.h"
#include "gameplay/cameras/CameraTriggerLogics.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/gameplay/cameras/ChaseTestValues.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace game;
using qevo::QeMatrix4;
using qevo::QeVector4;

namespace {

constexpr float kStep = 0.25f; // a coarse step: blend progress and orbit time land on exact values
constexpr float kRadians = 3.14159265f / 180.0f;

// A kart heading `yawDegrees` about y (0 looks along +z) at `at`, upright.
QeMatrix4 headingPose(float yawDegrees, QeVector4 at)
{
    const float c = std::cos(yawDegrees * kRadians), s = std::sin(yawDegrees * kRadians);
    return QeMatrix4{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {at.x, at.y, at.z, 1}}};
}

// A logic that stands still with a given pose and field of view, shown while `keep` holds.
class FixedLogic : public CameraLogicBase {
public:
    FixedLogic(QeVector4 at, float degrees)
    {
        pose.row[3] = at.toPoint();
        fixedAt = at;
        fov = degrees;
    }
    void activate(CameraChaseComponent* owner) override
    {
        CameraLogicBase::activate(owner);
        pose.row[3] = fixedAt.toPoint();
    }
    void deactivate() override
    {
        ++deactivations;
        CameraLogicBase::deactivate();
    }
    bool update(float) override { return keep; }
    QeVector4 fixedAt;
    bool keep = true;
    int deactivations = 0;
};

// A camera object whose chase logic stands at the origin with a 60 degree view (every set zero
// but the field of view), following a bare kart object.
struct LogicScene {
    LogicScene()
    {
        CameraLogicChase3& chase = camera.getChaseLogic();
        fieldOfView.set(ChaseParams::eFov, 60.0f);
        for (ChaseParams& set : chase.params)
            fieldOfView.bind(&set);
        chase.reset();
        const uint8_t id[16] = {7};
        camera.setTargetObject(&kart, id);
        place(headingPose(0.0f, {0, 0, 0, 1}));
        frame();
    }
    void place(const QeMatrix4& pose) { std::memcpy(kart.worldMatrix, &pose, sizeof(pose)); }
    void frame(float dt = kStep) { camera.update(dt, &view); }

    chasetest::DetachedSet fieldOfView;
    qevo::QeWorldObjectComponent kart{nullptr};
    CameraChaseComponent camera;
    qevo::QeCameraView view;
};

float horizontalDistance(const QeVector4& a, const QeVector4& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

CameraLogicStartRace::Orbit orbitOf(float maxTime, float distanceChangeStart)
{
    CameraLogicStartRace::Orbit o;
    o.distance = 7.0f;
    o.finalDistance = 3.0f;
    o.height = 2.0f;
    o.finalHeight = 2.0f;
    o.targetHeight = 1.0f;
    o.finalTargetHeight = 1.0f;
    o.maxTime = maxTime;
    o.distanceChangeStartTime = distanceChangeStart;
    o.startRotation = 0.0f;
    o.endRotation = 180.0f;
    return o;
}

std::vector<std::string> g_traces;
void keepTrace(const char*, const char* message)
{
    g_traces.push_back(message);
}

} // namespace

// The orbit ends on the update after the one that reaches maxTime (at once for a maxTime of 0);
// the distance only closes in after distanceChangeStartTime, so a start at or past maxTime keeps
// "distance" throughout.
TEST(CameraStartLogic, EndsTheUpdateAfterMaxTimeAndClosesInOnlyAfterTheChangeStart)
{
    struct Case {
        float maxTime, changeStart;
        std::vector<bool> results; // update results at steps of 0.25 s
        float finalDistance;       // horizontal, on the last orbiting update
    };
    const Case cases[] = {
        {0.0f, 0.0f, {false, false}, 0.0f},
        {0.5f, 0.5f, {true, true, false, false}, 7.0f},
        {0.5f, 2.0f, {true, true, false}, 7.0f},
        {1.0f, 0.5f, {true, true, true, true, false}, 3.0f},
    };
    for (const Case& c : cases) {
        LogicScene scene;
        CameraLogicStartRace orbit;
        orbit.orbit = orbitOf(c.maxTime, c.changeStart);
        orbit.reset();
        scene.camera.addLogic(&orbit, 0.0f, 1.0f);
        float lastDistance = 0.0f;
        for (size_t i = 0; i < c.results.size(); ++i) {
            const bool shown = orbit.update(kStep);
            EXPECT_EQ(shown, c.results[i]) << c.maxTime << " update " << i;
            const float distance = horizontalDistance(orbit.pose.row[3], QeVector4{0, 0, 0, 1});
            if (shown && orbit.elapsed <= c.changeStart) {
                EXPECT_NEAR(distance, 7.0f, 1e-4f) << c.maxTime << " update " << i;
            }
            if (shown)
                lastDistance = distance;
        }
        if (c.finalDistance > 0.0f) {
            EXPECT_NEAR(lastDistance, c.finalDistance, 1e-4f) << c.maxTime;
        }
    }
}

// Offsets are taken in the kart's frame: at rotation 0 the camera stands ahead of the kart, at 180
// behind it, "height" above it, aiming at targetHeight above the kart with y up.
TEST(CameraStartLogic, OrbitsInTheKartsFrameFromStartToEndRotation)
{
    struct Case {
        float kartYaw;
        QeVector4 kartAt;
    };
    const Case cases[] = {{0.0f, {0, 0, 0, 1}}, {90.0f, {10, 1, -5, 1}}, {-135.0f, {-4, 0, 3, 1}}};
    for (const Case& c : cases) {
        LogicScene scene;
        const QeMatrix4 kart = headingPose(c.kartYaw, c.kartAt);
        scene.place(kart);
        CameraLogicStartRace orbit;
        orbit.orbit = orbitOf(1.0f, 1.0f);
        orbit.reset();
        scene.camera.addLogic(&orbit, 0.0f, 1.0f);
        const float expectedAhead[4] = {7.0f * std::cos(45.0f * kRadians), 0.0f, -7.0f * std::cos(45.0f * kRadians), -7.0f};
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(orbit.update(kStep));
            const QeVector4 offset = qevo::qeVec4Subtract(orbit.pose.row[3], c.kartAt);
            EXPECT_NEAR(qevo::qeVec3Dot(offset, kart.row[2]), expectedAhead[i], 1e-3f) << c.kartYaw << " update " << i;
            EXPECT_NEAR(offset.y, 2.0f, 1e-4f);
            EXPECT_NEAR(orbit.pose.row[0].y, 0.0f, 1e-6f) << "x stays level: y is up";
            // -z points at the aimed point one unit above the kart.
            const QeVector4 aim = cameraNormalise(qevo::qeVec4Subtract(QeVector4{c.kartAt.x, c.kartAt.y + 1.0f, c.kartAt.z, 0}, orbit.pose.row[3]));
            EXPECT_NEAR(qevo::qeVec3Dot(aim, orbit.pose.row[2]), -1.0f, 1e-4f);
        }
    }
}

// Without a target the orbit waits: it never ends and keeps the pose it took from the camera.
TEST(CameraStartLogic, WithoutATargetWaitsWhereItWasPut)
{
    LogicScene scene;
    scene.camera.setTargetObject(nullptr, nullptr);
    const QeVector4 before = scene.camera.pose.row[3];
    CameraLogicStartRace orbit;
    orbit.orbit = orbitOf(0.0f, 0.0f);
    orbit.reset();
    scene.camera.addLogic(&orbit, 0.0f, 1.0f);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(orbit.update(kStep));
    EXPECT_EQ(orbit.pose.row[3].x, before.x);
    EXPECT_EQ(orbit.pose.row[3].z, before.z);
}

// A trigger logic with a duration of 0 ends on its first update; the flight then sits at the
// spline's start. A flight of 1 s passes the spline's parameter as the part of it spent.
TEST(CameraTriggerLogic, DurationsRunOutAndTheFlightFollowsTheSpline)
{
    qetest::QeTestPool pool;
    PathSpline spline(pool);
    spline.setInterpolation("linear");
    const QeVector4 points[2] = {{0, 5, 0, 0}, {8, 5, 0, 0}};
    ASSERT_EQ(spline.setPoints(points, 2), qevo::QE_OK);
    struct Case {
        float duration;
        std::vector<float> xs; // the flight's x on each update while shown
    };
    const Case cases[] = {{0.0f, {0.0f}}, {1.0f, {0.0f, 2.0f, 4.0f, 6.0f}}};
    for (const Case& c : cases) {
        LogicScene scene;
        CameraLogicAnimated flight;
        flight.spline = &spline;
        flight.duration = c.duration;
        flight.lookAt = QeVector4{4, 0, 0, 0};
        flight.placement.fixedTarget = 1;
        flight.running = 1;
        scene.camera.addLogic(&flight, 0.0f, 1.0f);
        for (size_t i = 0; i < c.xs.size(); ++i) {
            EXPECT_EQ(flight.update(kStep), i + 1 < c.xs.size()) << c.duration << " update " << i;
            EXPECT_NEAR(flight.pose.row[3].x, c.xs[i], 1e-4f) << c.duration << " update " << i;
        }
        CameraLogicStatic fixed;
        fixed.duration = c.duration;
        fixed.maximumDistance = 100.0f;
        fixed.running = 1;
        scene.camera.addLogic(&fixed, 0.0f, 1.0f);
        EXPECT_EQ(fixed.update(kStep), c.duration > kStep) << c.duration;
    }
}

// Fixed and relative to the target but with no target: the look-at point resolves to nothing and
// the flight looks at the origin. A fixed camera ends when its target moves beyond reach.
TEST(CameraTriggerLogic, LookAtPointsAndReach)
{
    qetest::QeTestPool pool;
    PathSpline spline(pool);
    const QeVector4 points[2] = {{0, 10, 10, 0}, {0, 10, 10, 0}};
    ASSERT_EQ(spline.setPoints(points, 2), qevo::QE_OK);
    LogicScene scene;
    scene.camera.setTargetObject(nullptr, nullptr);
    CameraLogicAnimated flight;
    flight.spline = &spline;
    flight.duration = 2.0f;
    flight.lookAt = QeVector4{5, 5, 5, 0};
    flight.placement.fixedTarget = 1;
    flight.placement.relativeTarget = 1;
    flight.running = 1;
    scene.camera.addLogic(&flight, 0.0f, 1.0f);
    ASSERT_TRUE(flight.update(kStep));
    const QeVector4 toOrigin = cameraNormalise(QeVector4{0, -10, -10, 0});
    EXPECT_NEAR(qevo::qeVec3Dot(flight.pose.row[2], toOrigin), -1.0f, 1e-5f);

    LogicScene follow;
    CameraLogicStatic fixed;
    fixed.position = QeVector4{0, 0, -6, 0};
    fixed.placement.relativePosition = 1;
    fixed.duration = 10.0f;
    fixed.maximumDistance = 12.0f;
    fixed.running = 1;
    follow.place(headingPose(90.0f, {20, 0, 0, 1}));
    follow.camera.addLogic(&fixed, 0.0f, 1.0f);
    EXPECT_NEAR(fixed.pose.row[3].x, 14.0f, 1e-4f) << "6 behind a kart heading +x";
    EXPECT_NEAR(fixed.pose.row[3].z, 0.0f, 1e-4f);
    EXPECT_TRUE(fixed.update(kStep));
    follow.place(headingPose(90.0f, {26, 0, 0, 1}));
    EXPECT_TRUE(fixed.update(kStep)) << "12 away: within reach";
    follow.place(headingPose(90.0f, {27, 0, 0, 1}));
    EXPECT_FALSE(fixed.update(kStep)) << "13 away";
    EXPECT_EQ(fixed.wasRunning, 1) << "the trigger still learns that the camera ran and ended";
}

// The trigger logics take z as their up within about 25.8 degrees of vertical (|z.y| > 0.9), y
// otherwise; the grid orbit keeps y up whatever its direction.
TEST(CameraTriggerLogic, UpVectorNearVertical)
{
    struct Case {
        float degreesFromVertical;
        bool zUp;
    };
    const Case cases[] = {{5.0f, true}, {25.0f, true}, {26.5f, false}, {60.0f, false}, {175.0f, true}};
    for (const Case& c : cases) {
        LogicScene scene;
        CameraLogicStatic fixed;
        const float a = c.degreesFromVertical * kRadians;
        fixed.position = QeVector4{10.0f * std::sin(a), 10.0f * std::cos(a), 0, 0};
        fixed.placement.fixedTarget = 1;
        fixed.duration = 1.0f;
        scene.camera.setTargetObject(nullptr, nullptr);
        scene.camera.addLogic(&fixed, 0.0f, 1.0f);
        const QeVector4& x = fixed.pose.row[0];
        if (c.zUp)
            EXPECT_NEAR(x.z, 0.0f, 1e-6f) << c.degreesFromVertical;
        else
            EXPECT_NEAR(x.y, 0.0f, 1e-6f) << c.degreesFromVertical;
        EXPECT_NEAR(qevo::qeVec3Length(x), 1.0f, 1e-5f);
    }
}

// The weight of a pushed logic is the cosine ease of its progress: 0.5 at progress 0.5, so the
// view lies halfway between chase and logic; blendOut 0 shows it whole at once.
TEST(CameraLogicStack, PushedLogicsEaseInAlongTheCosine)
{
    struct Case {
        float blendIn, blendOut;
        int updates;       // of kStep after the push
        float expectedFov; // chase 60, logic 90
    };
    const Case cases[] = {
        {1.0f, 1.0f, 2, 60.0f + 30.0f * 0.5f * (1.0f - std::cos(3.14159265f * 0.25f))},
        {1.0f, 1.0f, 3, 75.0f},
        {1.0f, CameraChaseComponent::kBlendOutAsIn, 5, 90.0f},
        {5.0f, 0.0f, 1, 90.0f},
        {0.0f, 1.0f, 1, 90.0f},
    };
    for (const Case& c : cases) {
        LogicScene scene;
        FixedLogic logic({0, 0, 10, 0}, 90.0f);
        scene.camera.addLogic(&logic, c.blendIn, c.blendOut);
        for (int i = 0; i < c.updates; ++i)
            scene.frame();
        EXPECT_NEAR(scene.camera.fov, c.expectedFov, 1e-4f) << c.blendIn << " " << c.updates;
        const float weight = (c.expectedFov - 60.0f) / 30.0f;
        EXPECT_NEAR(scene.view.position.z, 10.0f * weight, 1e-3f) << c.blendIn << " " << c.updates;
    }
}

// A logic that stops fades out at its out rate and is deactivated when its progress reaches 0,
// the one above it moving down; a fully blended logic in slot 2 drops the one beneath it without
// deactivating it; slot 1 never drops the chase logic.
TEST(CameraLogicStack, FadingOutAndDroppingBeneath)
{
    {
        LogicScene scene;
        FixedLogic low({0, 0, 4, 0}, 70.0f), high({0, 0, 8, 0}, 80.0f);
        scene.camera.addLogic(&low, 0.0f, 0.5f);
        scene.camera.addLogic(&high, 0.0f, 1.0f);
        scene.frame(); // high is whole at slot 2: low beneath it goes, not deactivated
        EXPECT_EQ(scene.camera.getLogic(1), &high);
        EXPECT_EQ(scene.camera.getLogic(2), nullptr);
        EXPECT_EQ(low.deactivations, 0);
        EXPECT_EQ(low.camera, &scene.camera) << "dropped, not deactivated";
        EXPECT_EQ(scene.camera.getLogic(0), &scene.camera.getChaseLogic());
    }
    {
        LogicScene scene;
        FixedLogic low({0, 0, 4, 0}, 70.0f), high({0, 0, 8, 0}, 80.0f);
        scene.camera.addLogic(&low, 0.0f, 0.5f);
        scene.camera.addLogic(&high, 1.0f, 1.0f);
        low.keep = false;
        scene.frame(); // low: 1 -> 0.5
        EXPECT_EQ(scene.camera.getLogic(1), &low);
        scene.frame(); // low: 0.5 -> 0, deactivated; high moves down and blends on
        EXPECT_EQ(low.deactivations, 1);
        EXPECT_EQ(low.camera, nullptr);
        EXPECT_EQ(scene.camera.getLogic(1), &high);
        EXPECT_EQ(scene.camera.getLogic(2), nullptr);
        for (int i = 0; i < 4; ++i)
            scene.frame();
        EXPECT_NEAR(scene.camera.fov, 80.0f, 1e-4f);
        EXPECT_EQ(scene.camera.getLogic(0), &scene.camera.getChaseLogic());
    }
}

// The field of view per layout: one view unchanged; the split layouts take the built-in factors
// with the revert flag set and the tuned ones without it. A tuned factor that is missing keeps
// the field of view (rather than a zero-width view) and says so once.
TEST(CameraSplitScreen, FieldOfViewFactorsPerLayout)
{
    struct Case {
        const char* revert;   // the revert flag's tuning line ("" none)
        const char* factors;  // the tuned factors
        uint32_t layout;
        float factor;
        int traces;
    };
    const char* const allThree = "camera.SplitScreen.fov_2h float 0.7\ncamera.SplitScreen.fov_2v float 0.95\n"
                                 "camera.SplitScreen.fov_4 float 0.8\n";
    const Case cases[] = {
        {"camera.SplitScreen.revertToPreviousSplitScreenData bool true\n", allThree, 0, 1.0f, 0},
        {"camera.SplitScreen.revertToPreviousSplitScreenData bool true\n", allThree, 1, 0.824999988f, 0},
        {"camera.SplitScreen.revertToPreviousSplitScreenData bool true\n", allThree, 3, 0.899999976f, 0},
        {"camera.SplitScreen.revertToPreviousSplitScreenData bool false\n", allThree, 1, 0.7f, 0},
        {"camera.SplitScreen.revertToPreviousSplitScreenData bool false\n", allThree, 2, 0.95f, 0},
        {"", allThree, 3, 0.8f, 0},
        {"", allThree, 0, 1.0f, 0},
        {"", "camera.SplitScreen.fov_2h float 0.7\n", 3, 1.0f, 1},
    };
    for (const Case& c : cases) {
        dbtest::ContentValues values;
        values.load({std::string("unrelated.value float 1\n") + c.revert + c.factors});
        LogicScene scene;
        scene.camera.resolveSplitScreenValues();
        scene.camera.setSplitLayout(c.layout);
        g_traces.clear();
        qevo::QeTraceHook previous = qevo::qeSetTraceHook(&keepTrace);
        for (int i = 0; i < 3; ++i)
            scene.frame();
        qevo::qeSetTraceHook(previous);
        EXPECT_NEAR(scene.camera.fov, 60.0f * c.factor, 1e-4f) << c.revert << c.layout;
        int traced = 0;
        for (const std::string& line : g_traces)
            traced += line.find("camera.SplitScreen.fov_4") != std::string::npos ? 1 : 0;
        EXPECT_EQ(traced, c.traces) << c.layout;
        EXPECT_NEAR(scene.view.width, 2.0f * std::tan(scene.camera.fov * kRadians * 0.5f), 1e-5f);
    }
}
