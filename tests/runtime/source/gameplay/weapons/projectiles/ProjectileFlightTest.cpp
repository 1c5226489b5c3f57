// The projectiles' ground probes and shared flight over small scenes of planes.
#include "gameplay/weapons/projectiles/ProjectileFlight.h"
#include "gameplay/weapons/projectiles/ProjectileGroundProbes.h"
#include "runtime/source/gameplay/weapons/projectiles/ProjectileTestScene.h"

#include "base/core/maths/QeTransform.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace game;
using namespace projectiletest;
using qevo::QeQuaternion;
using qevo::QeVector4;

namespace {

constexpr float kDegrees = 3.14159265f / 180.0f;

ProjectileFlightTuning flightTuning()
{
    ProjectileFlightTuning tuning;
    tuning.contactFrontDistance = 1.0f;
    tuning.contactFrontDepth = 1.5f;
    tuning.contactRearDistance = 0.4f;
    tuning.contactRearDepth = 1.5f;
    tuning.gravityPower = 20.0f;
    tuning.rotationSpeed = 0.1f;
    return tuning;
}

ProjectileFlightState flyingAt(const QeVector4& position, const QeVector4& velocity, bool inContact)
{
    ProjectileFlightState state;
    state.position = position;
    state.velocity = velocity;
    state.inContact = inContact ? 1 : 0;
    return state;
}

QeVector4 upOf(const QeQuaternion& q)
{
    QeVector4 side, up, forward;
    projectileAxes(q, &side, &up, &forward);
    return up;
}

QeVector4 forwardOf(const QeQuaternion& q)
{
    QeVector4 side, up, forward;
    projectileAxes(q, &side, &up, &forward);
    return forward;
}

} // namespace

// A surface tilted by `degrees` from flat: ground up to 70 degrees, a wall beyond, and one
// facing down is a wall whatever its angle. Only driveable ground is recorded.
TEST(ProjectileGroundProbes, SteepnessDecidesGroundOrWall)
{
    struct Case {
        float degrees;
        bool driveable;
        bool wall;
        bool recorded;
    };
    const Case cases[] = {
        {0.0f, true, false, true},   {45.0f, true, false, true}, {70.0f, true, false, true},
        {71.0f, true, true, true},   {100.0f, true, true, true}, {30.0f, false, false, false},
        {80.0f, false, true, false},
    };
    for (const Case& c : cases) {
        TestScene scene;
        const QeVector4 normal = {std::sin(c.degrees * kDegrees), std::cos(c.degrees * kDegrees), 0.0f, 0.0f};
        scene.planes.push_back(Plane{point(0.0f, 0.0f, 0.0f), normal, c.driveable, true});
        ProjectileSegment segment;
        segment.start = point(0.0f, 1.0f, 0.0f);
        segment.end = point(0.0f, -1.0f, 0.0f);
        ProjectileProbe probe;
        const QeVector4 up = {0.0f, 1.0f, 0.0f, 0.0f};
        EXPECT_EQ(castProjectileProbe(scene, segment, up, &probe), c.wall) << c.degrees;
        EXPECT_EQ(probe.hit != 0, c.recorded) << c.degrees;
        if (c.recorded) {
            // A wall's normal is replaced by the caller's up axis.
            EXPECT_FLOAT_EQ(probe.normal.y, c.wall ? 1.0f : normal.y) << c.degrees;
            EXPECT_FLOAT_EQ(probe.fraction, 0.5f) << c.degrees;
        }
    }
}

// The hover push needs both side probes, and no push beyond the probes' reach.
TEST(ProjectileGroundProbes, HoverForceNeedsBothSideProbes)
{
    struct Case {
        uint8_t hitA, hitB;
        float fractionA, fractionB;
        float expectUp; // depth 2, target height 0.5, power 3: 3 x (0.5 - mean x 2)
    };
    const Case cases[] = {
        {1, 1, 0.25f, 0.25f, 0.0f},  {1, 1, 0.0f, 0.0f, 1.5f}, {1, 1, 0.5f, 0.5f, -1.5f},
        {1, 0, 0.0f, 0.0f, 0.0f},    {0, 1, 0.0f, 0.0f, 0.0f}, {1, 1, 1.0f, 1.2f, 0.0f},
    };
    for (const Case& c : cases) {
        ProjectileProbeSet probes;
        probes.probes[kProbeSideA].hit = c.hitA;
        probes.probes[kProbeSideB].hit = c.hitB;
        probes.probes[kProbeSideA].fraction = c.fractionA;
        probes.probes[kProbeSideB].fraction = c.fractionB;
        const QeVector4 force = projectileHoverForce(probes, QeVector4{0.0f, 1.0f, 0.0f, 0.0f}, 2.0f, 0.5f, 3.0f);
        EXPECT_FLOAT_EQ(force.y, c.expectUp) << int(c.hitA) << int(c.hitB) << " " << c.fractionA;
        EXPECT_EQ(force.x, 0.0f);
    }
}

TEST(ProjectileFlight, AirborneFallClampsAtTheFloor)
{
    TestScene empty;
    ProjectileFlightState state = flyingAt(point(0.0f, 50.0f, 0.0f), QeVector4{0.0f, 0.0f, 10.0f, 0.0f}, false);
    const ProjectileFlightTuning tuning = flightTuning();
    float previous = 0.0f;
    for (int step = 0; step < 100; ++step) {
        ASSERT_TRUE(updateProjectileFlight(state, tuning, empty, 0.1f));
        EXPECT_LE(state.verticalSpeed, previous);
        EXPECT_GE(state.verticalSpeed, kProjectileFallFloor);
        previous = state.verticalSpeed;
    }
    EXPECT_EQ(state.verticalSpeed, kProjectileFallFloor);
    EXPECT_EQ(state.inContact, 0);
    // The nose follows velocity + verticalSpeed x up: steeply down by now.
    EXPECT_LT(forwardOf(state.orientation).y, -0.9f);
}

// On landing the attitude jumps to the ground's at once and the fall stops.
TEST(ProjectileFlight, LandingSnapsToTheGround)
{
    TestScene scene;
    const QeVector4 slope = {0.0f, std::cos(20.0f * kDegrees), -std::sin(20.0f * kDegrees), 0.0f};
    scene.planes.push_back(Plane{point(0.0f, 0.0f, 0.0f), slope, true, true});
    ProjectileFlightState state = flyingAt(point(0.0f, 0.6f, 0.0f), QeVector4{0.0f, 0.0f, 10.0f, 0.0f}, false);
    state.verticalSpeed = -5.0f;
    ProjectileFlightTuning tuning = flightTuning();
    tuning.rotationSpeed = 1000.0f; // next to no turn on top of the snap
    ASSERT_TRUE(updateProjectileFlight(state, tuning, scene, 1.0f / 60.0f));
    EXPECT_EQ(state.inContact, 1);
    EXPECT_EQ(state.verticalSpeed, 0.0f);
    const QeVector4 up = upOf(state.orientation);
    EXPECT_NEAR(up.x, slope.x, 1e-3f);
    EXPECT_NEAR(up.y, slope.y, 1e-3f);
    EXPECT_NEAR(up.z, slope.z, 1e-3f);
}

// Contact is kept by one side probe, never by the front probe alone.
TEST(ProjectileFlight, SideProbesKeepContact)
{
    struct Case {
        const char* name;
        QeVector4 boxMin;
        bool keepsContact;
    };
    const Case cases[] = {
        {"all ground", QeVector4{-1e6f, -1e6f, -1e6f, 0.0f}, true},
        {"plus side only", QeVector4{0.1f, -1e6f, -1e6f, 0.0f}, true},
        {"front only", QeVector4{-1e6f, -1e6f, 0.5f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        TestScene scene;
        Plane ground = flatGround();
        ground.boxMin = c.boxMin;
        scene.planes.push_back(ground);
        ProjectileFlightState state = flyingAt(point(0.0f, 0.5f, 0.0f), QeVector4{0.0f, 0.0f, 10.0f, 0.0f}, true);
        ASSERT_TRUE(updateProjectileFlight(state, flightTuning(), scene, 1.0f / 60.0f));
        EXPECT_EQ(state.inContact != 0, c.keepsContact) << c.name;
    }
}

TEST(ProjectileFlight, WallAheadPullsTheFrontProbeIn)
{
    TestScene scene;
    scene.planes.push_back(flatGround());
    scene.planes.push_back(Plane{point(0.0f, 0.0f, 0.5f), direction(0.0f, 0.0f, -1.0f), false, true});
    ProjectileFlightState state = flyingAt(point(0.0f, 0.5f, 0.0f), QeVector4{0.0f, 0.0f, 10.0f, 0.0f}, true);
    ASSERT_TRUE(updateProjectileFlight(state, flightTuning(), scene, 1.0f / 60.0f));
    EXPECT_NEAR(state.frontSegment.start.z, 0.95f * 0.5f, 1e-5f);
    EXPECT_EQ(state.probes.wallHit, 1);
}

// The ground ahead is above the projectile: the downward probe misses, the upward one finds it.
TEST(ProjectileFlight, RisingGroundIsFoundUpwards)
{
    TestScene scene;
    Plane low = flatGround();
    low.boxMax = QeVector4{1e6f, 1e6f, 0.5f, 0.0f};
    Plane step = Plane{point(0.0f, 1.0f, 0.0f), direction(0.0f, 1.0f, 0.0f), true, true};
    step.boxMin = QeVector4{-1e6f, -1e6f, 0.5f, 0.0f};
    scene.planes.push_back(low);
    scene.planes.push_back(step);
    ProjectileFlightState state = flyingAt(point(0.0f, 0.5f, 0.0f), QeVector4{0.0f, 0.0f, 10.0f, 0.0f}, true);
    ASSERT_TRUE(updateProjectileFlight(state, flightTuning(), scene, 1.0f / 60.0f));
    EXPECT_EQ(state.probes.probes[kProbeFront].hit, 1);
    EXPECT_NEAR(state.probes.probes[kProbeFront].point.y, 1.0f, 1e-5f);
    EXPECT_GT(state.frontSegment.end.y, state.frontSegment.start.y);
}

// An attitude held as the negated quaternion still turns the short way towards the ground's.
TEST(ProjectileFlight, TurnTakesTheShortWay)
{
    TestScene scene;
    scene.planes.push_back(flatGround());
    for (float sign : {1.0f, -1.0f}) {
        ProjectileFlightState state = flyingAt(point(0.0f, 0.5f, 0.0f), QeVector4{0.0f, 0.0f, 10.0f, 0.0f}, true);
        // Yawed 20 degrees off the direction of travel (which the probes' frame follows).
        const float half = 10.0f * kDegrees;
        state.orientation = QeQuaternion{0.0f, sign * std::sin(half), 0.0f, sign * std::cos(half)};
        ProjectileFlightTuning tuning = flightTuning();
        tuning.rotationSpeed = 0.5f;
        const float before = std::fabs(forwardOf(state.orientation).x);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(updateProjectileFlight(state, tuning, scene, 1.0f / 60.0f));
        EXPECT_LT(std::fabs(forwardOf(state.orientation).x), before) << sign;
    }
}

TEST(ProjectileFlight, NonFiniteStateIsRefused)
{
    TestScene scene;
    ProjectileFlightState state = flyingAt(point(0.0f, 0.5f, 0.0f), QeVector4{NAN, 0.0f, 10.0f, 0.0f}, true);
    EXPECT_FALSE(updateProjectileFlight(state, flightTuning(), scene, 1.0f / 60.0f));
    state.velocity = QeVector4{0.0f, 0.0f, 10.0f, 0.0f};
    state.orientation = QeQuaternion{0.0f, INFINITY, 0.0f, 1.0f};
    EXPECT_FALSE(updateProjectileFlight(state, flightTuning(), scene, 1.0f / 60.0f));
    // A zero time constant turns nothing rather than dividing by it.
    ProjectileFlightTuning still = flightTuning();
    still.rotationSpeed = 0.0f;
    state.orientation = QeQuaternion{0.0f, std::sin(0.2f), 0.0f, std::cos(0.2f)};
    scene.planes.push_back(flatGround());
    ASSERT_TRUE(updateProjectileFlight(state, still, scene, 1.0f / 60.0f));
    EXPECT_NEAR(state.orientation.y, std::sin(0.2f), 1e-6f);
}

TEST(ProjectileFlight, IntegrateOrientationTurnsAboutWorldAxes)
{
    const QeQuaternion start = {0.0f, 0.0f, 0.0f, 1.0f};
    QeQuaternion q = start;
    for (int i = 0; i < 1000; ++i)
        q = normalisedQuaternion(integrateOrientation(q, QeVector4{0.0f, 1.0f, 0.0f, 0.0f}, 0.001f));
    // One radian about up: the nose swings towards +x.
    const QeVector4 forward = forwardOf(q);
    EXPECT_NEAR(forward.x, std::sin(1.0f), 1e-3f);
    EXPECT_NEAR(forward.z, std::cos(1.0f), 1e-3f);
}

TEST(ProjectileFlight, AStepMovesByTheVelocityAndTheVerticalSpeedOrRefusesNaN)
{
    ProjectileFlightState state = flyingAt(point(1.0f, 2.0f, 3.0f), QeVector4{0.0f, 0.0f, 0.0f, 0.0f}, false);
    state.verticalSpeed = -6.0f;
    ASSERT_TRUE(moveProjectileFlight(state, QeVector4{12.0f, 3.0f, 0.0f, 5.0f}, 0.5f));
    EXPECT_FLOAT_EQ(state.previousPosition.x, 1.0f);
    EXPECT_FLOAT_EQ(state.position.x, 7.0f);
    EXPECT_FLOAT_EQ(state.position.y, 0.5f); // 2 + (3 - 6) / 2
    EXPECT_FLOAT_EQ(state.position.w, 1.0f);
    EXPECT_FLOAT_EQ(state.velocity.w, 0.0f);

    const ProjectileFlightState before = state;
    EXPECT_FALSE(moveProjectileFlight(state, QeVector4{INFINITY, 0.0f, 0.0f, 0.0f}, 0.5f));
    EXPECT_FLOAT_EQ(state.position.x, before.position.x);
    EXPECT_FLOAT_EQ(state.previousPosition.x, before.previousPosition.x);
    EXPECT_FLOAT_EQ(state.velocity.x, before.velocity.x);
}

// A wall facing -z; the projectile flies at 20 m/s, sunk 0.1 m into it.
TEST(ProjectileFlight, AWallTouchIsLeavingHeadOnOrGlancingByTheReflectedHeading)
{
    const QeVector4 wall = {0.0f, 0.0f, -1.0f, 0.0f};
    const struct {
        float degreesOffNormal; // of the heading, from straight into the wall
        ProjectileWallTouch touch;
    } cases[] = {
        {0.0f, kWallTouchHeadOn},
        {9.0f, kWallTouchHeadOn},   // reflection 9 degrees off the normal: inside 80
        {85.0f, kWallTouchGlancing}, // reflection 85 degrees off: slides along
        {120.0f, kWallTouchLeaving}, // already heading away
    };
    for (const auto& c : cases) {
        const float a = c.degreesOffNormal * kDegrees;
        const QeVector4 velocity = {20.0f * std::sin(a), 0.0f, 20.0f * std::cos(a), 0.0f};
        ProjectileFlightState state = flyingAt(point(0.0f, 1.0f, 5.0f), velocity, false);
        state.orientation = qevo::qeQuaternionFromAxes(QeVector4{std::cos(a), 0.0f, -std::sin(a), 0.0f},
                                                      QeVector4{0.0f, 1.0f, 0.0f, 0.0f}, normalisedVector(velocity));
        const ProjectileFlightState before = state;
        EXPECT_EQ(deflectProjectileOffWall(state, wall, 0.1f, 80.0f), c.touch) << c.degreesOffNormal;
        if (c.touch != kWallTouchGlancing) {
            EXPECT_FLOAT_EQ(state.position.z, before.position.z) << c.degreesOffNormal;
            EXPECT_FLOAT_EQ(state.velocity.z, before.velocity.z) << c.degreesOffNormal;
            continue;
        }
        // Turned to the mirror heading at the same speed, nose first, pushed out with a margin.
        EXPECT_NEAR(state.velocity.x, velocity.x, 1e-4f);
        EXPECT_NEAR(state.velocity.z, -velocity.z, 1e-4f);
        EXPECT_NEAR(forwardOf(state.orientation).z, -std::cos(a), 1e-4f);
        EXPECT_NEAR(upOf(state.orientation).y, 1.0f, 1e-4f);
        EXPECT_NEAR(state.position.z, 5.0f - 0.11f, 1e-5f);
    }
}
