// The kart's visual frame (suspension tilt, smoothed camera up and orientation, holds) and the
// spline ride with its trigger's set-up.
#include "kart/component/Kart.h"

#include "animation/PathSpline.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemorySystem.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "kart/component/KartComponentTypes.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace game;
using namespace qevo;
using karttest::KartRace;

namespace {

constexpr float kPi = 3.14159265f;

// The argument order is the row order used throughout: row 0 right, row 1 up, row 2 forward and
// row 3 the position, whose w is 1 where the axes have 0.
QeMatrix4 frame(const QeVector4& right, const QeVector4& up, const QeVector4& forward, const QeVector4& position)
{
    return QeMatrix4{{right, up, forward, position}};
}

// The heading about the vertical axis: 0 when facing +z and a quarter turn, pi / 2, when facing
// +x.
float yawOf(const QeVector4& forward)
{
    return std::atan2(forward.x, forward.z);
}

class KartVisual : public karttest::KartTuningSet {
protected:
    // Loads the values first and then joins a kart in a known state: ground state 0 is on the
    // ground and 1 in the air, and a cleared instant flag leaves the smoothing on.
    Kart* join(const std::map<std::string, std::string>& values = {})
    {
        load({}, values);
        Kart* kart = race.join();
        kart->physics.groundState = 0;
        kart->instantFlag = 0;
        return kart;
    }
    KartRace race;
};

} // namespace

TEST_F(KartVisual, CameraUpAndOrientationMoveTheirShareEachFrame)
{
    struct Case {
        float dt;
        float upShare;
        float turnShare;
    };
    // The second case is two frames of the first in one step, so the shares compound: 1 - 0.65 x
    // 0.65 = 0.5775 for the up and 1 - 0.75 x 0.75 = 0.4375 for the turn. The result must not
    // depend on the frame rate.
    const Case cases[] = {{1.0f / 60.0f, 0.35f, 0.25f}, {1.0f / 30.0f, 0.5775f, 0.4375f}};
    for (const Case& c : cases) {
        Kart* kart = join();
        // In the air the camera up follows the frame's up: here tipped onto +x.
        kart->physics.groundState = 1;
        kart->jumpAirTime = 0.5f;
        kart->renderTransform = frame({0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
        kart->updateVisualFrame(c.dt);
        EXPECT_NEAR(kart->cameraUp.x, c.upShare, 1e-4f);
        // The camera up is a plain mix of (0, 1, 0) and (1, 0, 0), giving (0.35, 0.65, 0) after
        // one frame. It is not brought back to unit length, so its users must not assume that it
        // is.
        EXPECT_NEAR(kart->cameraUp.y, 1.0f - c.upShare, 1e-4f);

        // On the ground the orientation turns toward the frame's heading (a quarter turn).
        Kart* other = race.join();
        other->physics.groundState = 0;
        other->instantFlag = 0;
        // Facing +x is a quarter turn from the starting heading, so a share of 0.25 shows 22.5
        // degrees.
        other->renderTransform = frame({0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1});
        other->updateVisualFrame(c.dt);
        QeMatrix4 shown;
        other->getVisualTransform(&shown);
        EXPECT_NEAR(yawOf(shown.row[2]), c.turnShare * kPi / 2.0f, 1e-3f);
        // Runs the fixture's own tear-down and set-up between cases, so that the next join() loads
        // its values into a fresh set. The race is a plain member and lives on.
        TearDown();
        SetUp();
    }
}

TEST_F(KartVisual, APlacementShowsTheKartWithoutSmoothing)
{
    Kart* kart = join();
    // The same tipped frame moved the camera up by only 0.35 in a smoothed frame; with the flag
    // set it arrives in one.
    kart->instantFlag = 1;
    kart->physics.groundState = 1;
    kart->jumpAirTime = 1.0f;
    kart->renderTransform = frame({0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    kart->updateVisualFrame(1.0f / 60.0f);
    EXPECT_NEAR(kart->cameraUp.x, 1.0f, 1e-5f);
}

TEST_F(KartVisual, AHoldOfZeroDuringAHoldDoesNotSnap)
{
    Kart* kart = join();
    const QeMatrix4 tipped = frame({0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1});
    kart->holdVisualTransform(tipped, 1.0f);
    EXPECT_EQ(kart->cameraUp.y, 1.0f) << "a first hold does not snap";
    // A time of 0 ends the running hold. It must not be treated as a replacement, or the camera up
    // would jump to the tipped frame.
    kart->holdVisualTransform(tipped, 0.0f);
    EXPECT_EQ(kart->cameraUp.y, 1.0f);
    EXPECT_EQ(kart->holdTimer, 0.0f);
    // The timer is back at 0, so this counts as a first hold again. Only the call after it
    // replaces one that is still running, and that one snaps.
    kart->holdVisualTransform(tipped, 1.0f);
    kart->holdVisualTransform(tipped, 0.5f);
    EXPECT_NEAR(kart->cameraUp.x, 1.0f, 1e-6f) << "a hold replaced while running snaps";
    QeMatrix4 shown;
    kart->getVisualTransform(&shown);
    EXPECT_EQ(shown.row[3].x, 4.0f) << "the held position";
    EXPECT_NEAR(shown.row[1].x, 1.0f, 1e-5f);
}

TEST_F(KartVisual, OnlyAKartDrivenHereIsShownTilted)
{
    Kart* kart = join();
    // A unit vector, since 0.36 + 0.64 = 1, leaning towards +x. It differs from the body's up, so
    // the two can be told apart in the shown matrix.
    kart->suspensionUp = QeVector4{0.6f, 0.8f, 0.0f, 0.0f};
    const QeMatrix4 body = frame({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1});
    kart->locallyDriven = false;
    kart->setWorldTransform(body);
    EXPECT_EQ(kart->renderTransform.row[1].x, 0.0f);
    EXPECT_EQ(kart->renderTransform.row[3].z, 3.0f);
    kart->locallyDriven = true;
    // The flag is read when the transform is set, so switching it alone would leave the untilted
    // matrix in place.
    kart->setWorldTransform(body);
    EXPECT_NEAR(kart->renderTransform.row[1].x, 0.6f, 1e-5f);
    EXPECT_NEAR(kart->renderTransform.row[1].y, 0.8f, 1e-5f);
    EXPECT_NEAR(kart->renderTransform.row[2].z, 1.0f, 1e-5f) << "the heading follows the body";
    EXPECT_EQ(kart->renderTransform.row[3].x, 1.0f);
}

TEST_F(KartVisual, ForwardDisplacementIsZeroInTheAir)
{
    Kart* kart = join();
    kart->kartTransform = frame({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    // Only the part along the kart's forward row counts: (1, 0, 2.5) against (0, 0, 1) gives 2.5,
    // and the sideways unit drops out.
    kart->physics.frameDisplacement = QeVector4{1.0f, 0.0f, 2.5f, 0.0f};
    kart->physics.groundState = 0;
    EXPECT_FLOAT_EQ(kart->getForwardDisplacement(), 2.5f);
    kart->physics.groundState = 1;
    EXPECT_EQ(kart->getForwardDisplacement(), 0.0f);
}

TEST_F(KartVisual, WithFullDampingTheSpringStateIsTheOffsetTimesStiffness)
{
    struct Case {
        const char* name;
        const char* damping;
        uint8_t instant;
    };
    // Two ways to the same result: full damping, or the instant flag, which makes the 0.3 in the
    // second case irrelevant.
    const Case cases[] = {{"damping 1", "1", 0}, {"instant", "0.3", 1}};
    for (const Case& c : cases) {
        Kart* kart = join({{"kart_global.suspension.spring_damping", c.damping},
                           {"kart_global.suspension.spring_stiffness", "45"}});
        kart->instantFlag = c.instant;
        kart->suspensionUp = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        // An old state that must leave no trace in the result. Any share of it carried over would
        // also show in z, which is expected to be 0.
        kart->suspensionState = QeVector4{5.0f, 5.0f, 5.0f, 0.0f};
        // The offset from the normal to the up is (-0.6, 0.2, 0); times -45 it becomes (27, -9,
        // 0).
        kart->physics.groundNormal = QeVector4{0.6f, 0.8f, 0.0f, 0.0f};
        QeMatrix4 body;
        qeMatrixIdentity(&body);
        kart->updateVisualSuspension(body, 1.0f / 60.0f);
        // stiffness 45: -(up - normal) x 45.
        EXPECT_NEAR(kart->suspensionState.x, 27.0f, 1e-3f) << c.name;
        EXPECT_NEAR(kart->suspensionState.y, -9.0f, 1e-3f) << c.name;
        EXPECT_NEAR(kart->suspensionState.z, 0.0f, 1e-3f) << c.name;
        TearDown();
        SetUp();
    }
}

// The shipped spring: a kart tipped 20 degrees on flat ground settles back upright within a second
// and never swings past 30 degrees on the way. Too stiff a spring for its per-frame step flips
// the shown kart (and everything attached to it: the exhaust's flames inherit the swing as a
// speed of tens of metres per second) from one side to the other every frame.
TEST_F(KartVisual, TheShippedSuspensionSpringSettlesOnTheGround)
{
    Kart* kart = join();
    const float tilt = 20.0f * kPi / 180.0f;
    kart->suspensionUp = QeVector4{std::sin(tilt), std::cos(tilt), 0.0f, 0.0f};
    kart->suspensionState = QeVector4{};
    kart->physics.groundNormal = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    QeMatrix4 body;
    qeMatrixIdentity(&body);
    // The cosine falls as the lean grows, so an up.y above about 0.866 means less than 30 degrees
    // to either side. The start at 20 degrees has 0.94.
    const float cosLimit = std::cos(30.0f * kPi / 180.0f);
    for (int f = 0; f < 120; ++f) {
        kart->updateVisualSuspension(body, 1.0f / 60.0f);
        ASSERT_GT(kart->suspensionUp.y, cosLimit) << "frame " << f << ": up leans past 30 degrees, x "
                                                  << kart->suspensionUp.x;
        // Frame 60 is one second in. From there to the end of the second second, x must stay
        // within 0.02, a lean of about one degree, so a slow swing back is caught too.
        if (f >= 60) {
            ASSERT_NEAR(kart->suspensionUp.x, 0.0f, 0.02f) << "frame " << f << ": not settled";
        }
    }
}

TEST_F(KartVisual, InTheAirTheSuspensionIsTheBodyUp)
{
    Kart* kart = join();
    kart->physics.groundState = 1;
    const QeMatrix4 body = frame({0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    kart->updateVisualSuspension(body, 1.0f / 60.0f);
    EXPECT_EQ(kart->suspensionUp.x, 1.0f);
    // In the air the spring state is also set to the body's up and not only the shown vector.
    EXPECT_EQ(kart->suspensionState.x, 1.0f);
}

// --- Spline ride ---

namespace {

// Evenly spaced points with linear interpolation make the parameter proportional to the distance,
// so a quarter of 100 lies at 25. The check inside is an EXPECT because ASSERT cannot be used in a
// function that returns a value.
PathSpline straightSpline(float length)
{
    PathSpline spline(qeGetSystemPool());
    spline.setInterpolation("linear");
    const QeVector4 points[] = {{0, 0, 0, 1}, {0, 0, length * 0.5f, 1}, {0, 0, length, 1}};
    EXPECT_EQ(spline.setPoints(points, 3), QE_OK);
    return spline;
}

// Rides one step and moves the kart as the body's velocity says.
void rideStep(Kart& kart, float dt)
{
    // The ride only sets the body's velocity, so the step has to move the kart itself before the
    // next call reads its position.
    kart.updateSplineRide(dt);
    kart.kartTransform.row[3] = qeVec4AddPoint(kart.kartTransform.row[3], qeVec4Scale(kart.physics.linearVelocity, dt));
}

} // namespace

TEST(KartPathSpline, LengthEvaluateAndAdvance)
{
    const PathSpline spline = straightSpline(100.0f);
    EXPECT_NEAR(spline.approximateLength(), 100.0f, 1e-3f);
    QeVector4 point{};
    spline.evaluate(0.25f, &point);
    EXPECT_FLOAT_EQ(point.z, 25.0f);
    // 40 of 100 units add 0.4 to the parameter, so 0.25 becomes 0.65 and the point lies at 65.
    EXPECT_NEAR(spline.advanceByDistance(0.25f, 40.0f, &point), 0.65f, 1e-5f);
    EXPECT_NEAR(point.z, 65.0f, 1e-3f);
    // The parameter is not clamped: 0.9 + 0.5 goes past 1, which lets a caller recognise the end.
    EXPECT_GT(spline.advanceByDistance(0.9f, 50.0f, &point), 1.0f) << "past the end";
    PathSpline bad(qeGetSystemPool());
    const QeVector4 nan[] = {{0, 0, 0, 1}, {NAN, 0, 0, 1}};
    EXPECT_EQ(bad.setPoints(nan, 2), QE_EINVAL);
}

TEST_F(KartVisual, ARideOnASplineOfOnePointEndsAtOnce)
{
    Kart* kart = join();
    PathSpline spline(qeGetSystemPool());
    const QeVector4 one[] = {{0, 0, 0, 1}};
    // One point is a valid spline but has no length to ride along. The follower must be dropped in
    // the first step.
    ASSERT_EQ(spline.setPoints(one, 1), QE_OK);
    kart->followSpline(&spline, 2.0f);
    rideStep(*kart, 0.1f);
    EXPECT_EQ(kart->splineFollower, nullptr);
}

TEST_F(KartVisual, ATimedRideMovesAtLengthOverTime)
{
    Kart* kart = join();
    const PathSpline spline = straightSpline(100.0f);
    kart->physics.linearVelocity = QeVector4{0.0f, 0.0f, 3.0f, 0.0f}; // its own speed plays no part
    // 100 units in 2 s are 50 per second, or 5 per step of 0.1 s. The end is due after 20 steps,
    // and the loop allows 25 in all.
    kart->followSpline(&spline, 2.0f);
    EXPECT_EQ(kart->splineJump, 1);
    rideStep(*kart, 0.1f);
    EXPECT_FLOAT_EQ(kart->rideSpeed, 50.0f);
    EXPECT_NEAR(kart->physics.linearVelocity.z, 50.0f, 1e-3f);
    for (int i = 1; i < 25 && kart->splineFollower != nullptr; ++i)
        rideStep(*kart, 0.1f);
    EXPECT_EQ(kart->splineFollower, nullptr) << "the ride ended at the spline's end";
    EXPECT_EQ(kart->splineRequested, 0);
    EXPECT_EQ(kart->splineJump, 1) << "the flag waits for the ground";
    // One step covers 5 units, so the tolerance of 0.1 leaves no room for a step too many.
    EXPECT_NEAR(kart->kartTransform.row[3].z, 100.0f, 0.1f);
}

TEST_F(KartVisual, FullSteerHoldsExactlyTheMaximumLateralDistance)
{
    // maxLateralDistance 3, lateralSpeed 4; a fade-off that never stops the kart short of the edge.
    Kart* kart = join({{"kart_global.splinejump.lateralSpeedDistanceFadeoff", "1,1,1,1,1,0.5"}});
    const PathSpline spline = straightSpline(1000.0f);
    // The ride covers 10 units per second, so the 5 s below use only 50 of the 1000 units and the
    // ride is still running when the offset is read.
    kart->followSpline(&spline, 100.0f);
    kart->locomotion.steer = 1.0f;
    for (int i = 0; i < 300; ++i)
        rideStep(*kart, 1.0f / 60.0f);
    // The sideways distance is the offset's part along the lateral axis. The sign is dropped
    // because only the limit matters here, and it must be met exactly, not merely approached.
    EXPECT_FLOAT_EQ(std::fabs(qeVec3Dot(kart->rideOffset, kart->rideLateralAxis)), 3.0f);
}

TEST_F(KartVisual, SteeringBackUsesTheFullLateralSpeed)
{
    Kart* kart = join(); // the project's fade-off stops the kart at 0.8 of the corridor
    const PathSpline spline = straightSpline(1000.0f);
    kart->followSpline(&spline, 100.0f);
    kart->locomotion.steer = 1.0f;
    for (int i = 0; i < 300; ++i)
        rideStep(*kart, 1.0f / 60.0f);
    const float out = qeVec3Dot(kart->rideOffset, kart->rideLateralAxis);
    // The fade-off has brought the kart to a stop by now. Reading it at the same place for the way
    // back would hold the kart there, so steering inwards has to start at full speed: 4 x 0.1 =
    // 0.4.
    kart->locomotion.steer = -1.0f;
    rideStep(*kart, 0.1f);
    const float back = qeVec3Dot(kart->rideOffset, kart->rideLateralAxis);
    EXPECT_NEAR(out - back, 0.4f, 1e-4f) << "4 units per second, the fade-off read at 0";
}

namespace {

// A component that reports whatever type it is given, so it can stand for a sibling without the
// real class. It keeps only a pointer, and the type information must outlive it.
struct NamedComponent : QeGameComponent {
    explicit NamedComponent(const QeObjectTypeInfo& info) : type(&info) {}
    const QeObjectTypeInfo* getTypeInfo() const override { return type; }
    const QeObjectTypeInfo* type;
};

const QeObjectTypeInfo s_staticPhysics("StaticPhysics", "TestStaticPhysics", &QeGameComponent::typeInfo);
const QeObjectTypeInfo s_splineAnimation("SplineAnimation", "TestSplineAnimation", &QeGameComponent::typeInfo);

} // namespace

TEST(KartSplineJumpTrigger, InitialiseNeedsBothSiblingsAndTheDuration)
{
    struct Case {
        const char* name;
        bool zone;
        bool spline;
        const char* duration;
        QEerrno expect;
    };
    const Case cases[] = {{"complete", true, true, "1.5", QE_OK},
                          {"no jumpDuration", true, true, nullptr, QE_ENOATTR},
                          {"no spline", true, false, "1.5", QE_ENOATTR},
                          {"no trigger zone", false, true, "1.5", QE_ENOATTR}};
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        QeWorldObjectComponent root(nullptr);
        ASSERT_EQ(root.allocateChildren(pool, 3), QE_OK);
        // A missing sibling is replaced by a component of the plain base type, not by a null
        // entry, so the trigger has three children to search in every case.
        NamedComponent zone(c.zone ? s_staticPhysics : QeGameComponent::typeInfo);
        NamedComponent spline(c.spline ? s_splineAnimation : QeGameComponent::typeInfo);
        KartSplinejumpTriggerComponent trigger;
        // The trigger sits between the two siblings, so the search has to look both before and
        // after itself.
        QeGameComponent* children[] = {&zone, &trigger, &spline};
        for (uint32_t i = 0; i < 3; ++i) {
            root.children[i] = children[i];
            // The tree is wired by hand in both directions: the trigger reaches its siblings
            // through its parent, which in turn must list them.
            children[i]->parent = &root;
        }
        {
            karttest::KartTemplate values(pool);
            if (c.duration != nullptr)
                values.set("jumpDuration", qeValueTypeFloat(), c.duration);
            QeGameObjectBuildContext context;
            context.objectTemplate = &values.tpl;
            trigger.name.set("kart");
            QeGameObjectAssetResolver resolver(nullptr);
            EXPECT_EQ(trigger.initialise(context, resolver), c.expect) << c.name;
            if (c.expect == QE_OK) {
                EXPECT_FLOAT_EQ(trigger.rideTime, 1.5f);
            }
        }
        // The children are local objects, but the array that lists them came from the pool and
        // must go back while the pool is still alive.
        root.freeChildren(pool);
    }
}
