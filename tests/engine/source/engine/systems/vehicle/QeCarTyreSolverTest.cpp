// The sub-stepped tyre solver: its sub-step count and length factors, the brakes that never turn
// a wheel backwards, the friction circle's skid, and the box car on the rig: the anti-lock flag
// under hard braking (never with the handbrake), a car in the air with no ground under it, and a
// stage that breaks the numbers undone; the bump noise, the bump stops and the 75-degree rule; a
// braked car standing still on a slope, its wheels held.
#include "engine/systems/vehicle/QeCar.h"

#include "QeCarTestRig.h"
#include "engine/systems/vehicle/QeCarContactSet.h"
#include "physics/world/world/QePhysicsBody.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qevo;

namespace {

constexpr float kSolverFrame = 1.0f / 60.0f;
constexpr int32_t kBrakeOnlyMode = 3; // automatic gears and clutch: the brake pedal never reverses

QeCar* dropBoxCar(carrig::CarRig& rig, float y)
{
    QEerrno err = QE_OK;
    QeCar* car = rig.addCar(qetest::boxCarFiles(), QeVector4{0.0f, y, 0.0f, 1.0f}, &err);
    EXPECT_EQ(err, QE_OK);
    return car;
}

// Whether any wheel raised the anti-lock flag while the car, sent off at 20 m/s, braked fully
// for a second.
bool antiLockWhileBraking(bool handbrake)
{
    carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Flat, 0);
    EXPECT_TRUE(rig.isValid());
    QeCar* car = dropBoxCar(rig, 0.6f);
    if (car == nullptr)
        return false;
    for (int frame = 0; frame < 60; ++frame)
        rig.step(kSolverFrame);
    car->chassis()->setLinearVelocity(QeVector4{0.0f, 0.0f, 20.0f, 0.0f});
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
        car->wheel(i).spin = 20.0f / car->wheel(i).radius;
    car->setControl(QE_CAR_CONTROL_BRAKE, 1.0f);
    car->setControlFlag(QE_CAR_CONTROL_HANDBRAKE, handbrake ? 1 : 0);
    bool raised = false;
    for (int frame = 0; frame < 60; ++frame) {
        rig.step(kSolverFrame);
        for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
            raised = raised || car->contact(i).antiLock != 0;
    }
    EXPECT_LT(car->speed(), 20.0f) << "the brakes slowed the car";
    return raised;
}

} // namespace

TEST(QeCarTyreSolver, AboutOneSubStepAMillisecond)
{
    const struct {
        float dt;
        uint32_t subSteps;
    } cases[] = {{0.0f, 1}, {0.0005f, 1}, {0.001f, 1}, {0.0021f, 2}, {0.0167f, 16}, {kSolverFrame, 16}, {0.1f, 99}};
    for (const auto& c : cases)
        EXPECT_EQ(qeCarSubStepCount(c.dt), c.subSteps) << c.dt;
    float sum = 0.0f;
    for (uint32_t i = 0; i < QE_CAR_JITTER_ENTRIES; ++i)
        sum += qeCarSubStepJitter(i);
    EXPECT_NEAR(sum / float(QE_CAR_JITTER_ENTRIES), 1.0f, 1e-4f) << "the sub-steps' lengths average the mean";
    EXPECT_EQ(qeCarSubStepJitter(QE_CAR_JITTER_ENTRIES + 3), qeCarSubStepJitter(3));
}

TEST(QeCarTyreSolver, BrakesStopAWheelAndNeverTurnItBackwards)
{
    const struct {
        float spin, loss, result;
    } cases[] = {{1.0f, 3.0f, 0.0f}, {-1.0f, 3.0f, 0.0f}, {5.0f, 3.0f, 2.0f}, {-5.0f, 3.0f, -2.0f}, {0.0f, 3.0f, 0.0f},
                 {4.0f, 0.0f, 4.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(qeCarBrakeSpin(c.spin, c.loss), c.result) << c.spin << " less " << c.loss;
}

TEST(QeCarTyreSolver, ASlipBeyondTheFrictionCircleIsPulledBackLessTheSkidsDrop)
{
    const float drop = 0.4f;
    float l = 1.2f, t = 0.9f; // r = 1.5
    qeCarFrictionLimit(&l, &t, drop);
    EXPECT_FLOAT_EQ(l, 1.2f * (1.0f - 0.5f * drop) / 1.5f);
    EXPECT_FLOAT_EQ(t, 0.9f * (1.0f - 0.5f * drop) / 1.5f);
    l = 0.6f, t = 0.8f; // on the circle: kept
    qeCarFrictionLimit(&l, &t, drop);
    EXPECT_FLOAT_EQ(l, 0.6f);
    EXPECT_FLOAT_EQ(t, 0.8f);
    l = 3.0f, t = 0.0f; // far past it: the whole drop
    qeCarFrictionLimit(&l, &t, drop);
    EXPECT_FLOAT_EQ(l, 1.0f - drop);
}

TEST(QeCarTyreSolver, HardBrakingRaisesTheAntiLockFlagButNeverWithTheHandbrake)
{
    EXPECT_TRUE(antiLockWhileBraking(false));
    EXPECT_FALSE(antiLockWhileBraking(true));
}

TEST(QeCarTyreSolver, ACarInTheAirHasNoGroundSurfaceOrLoadAndItsWheelsFollowTheSolver)
{
    carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Flat, 0);
    ASSERT_TRUE(rig.isValid());
    QeCar* car = dropBoxCar(rig, 5.0f);
    ASSERT_NE(car, nullptr);
    rig.step(kSolverFrame);
    EXPECT_EQ(car->contacts().lastSubSteps, 16u);
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        EXPECT_EQ(car->wheel(i).onGround, 0) << i;
        EXPECT_EQ(car->wheel(i).surface, nullptr) << i;
        EXPECT_FLOAT_EQ(car->wheel(i).load, 0.0f) << i;
        EXPECT_EQ(car->contact(i).ground, QE_CAR_NO_GROUND) << i;
    }
    // Landed, the same car carries its weight and its hubs' on its tyres (a second's mean: each
    // step's sub-steps add up to the step only on average).
    for (int frame = 0; frame < 180; ++frame)
        rig.step(kSolverFrame);
    float load = 0.0f;
    for (int frame = 0; frame < 60; ++frame) {
        rig.step(kSolverFrame);
        for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
            EXPECT_EQ(car->wheel(i).onGround, 1) << i;
            load += car->wheel(i).load / 60.0f;
        }
    }
    const float weight = (car->body().mass + QE_CAR_WHEELS * QE_CAR_HUB_MASS) * 9.81f;
    EXPECT_NEAR(load, weight, 0.02f * weight);
}

TEST(QeCarTyreSolver, AStageThatBreaksTheNumbersIsUndoneAndCountedAndNoNaNReachesTheBody)
{
    carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Flat, 0);
    ASSERT_TRUE(rig.isValid());
    QeCar* car = dropBoxCar(rig, 0.6f);
    ASSERT_NE(car, nullptr);
    for (int frame = 0; frame < 60; ++frame)
        rig.step(kSolverFrame);
    EXPECT_EQ(car->nonFiniteStageCount(), 0u);
    // An infinite drag from a damaged table: the aerodynamics stage would make the speed NaN.
    QeCarHandling h = car->handling();
    h.values[uint32_t(QeCarHandlingItem::air_resistance_z)] = INFINITY;
    car->applyHandling(h);
    car->chassis()->setLinearVelocity(QeVector4{0.0f, 0.0f, 10.0f, 0.0f});
    for (int frame = 0; frame < 10; ++frame)
        rig.step(kSolverFrame);
    EXPECT_GE(car->nonFiniteStageCount(), 10u) << "once a step";
    QeVector4 velocity;
    car->chassis()->getLinearVelocity(&velocity);
    EXPECT_TRUE(std::isfinite(velocity.x) && std::isfinite(velocity.y) && std::isfinite(velocity.z));
    EXPECT_TRUE(std::isfinite(car->body().matrix.row[3].z));
    EXPECT_GT(car->body().matrix.row[3].z, 0.5f) << "the other stages still move the car";
}

TEST(QeCarTyreSolver, TheBumpNoiseIsSmoothWithinItsRangeAndWrapsItsLattice)
{
    float lowest = 1.0f, highest = -1.0f, sum = 0.0f;
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            const float v = qeCarBumpNoise(float(x), float(y));
            EXPECT_FLOAT_EQ(v, float(qeCarBumpLatticeHash(x, y)) / 127.5f - 1.0f);
            lowest = std::fmin(lowest, v);
            highest = std::fmax(highest, v);
            sum += v;
        }
    EXPECT_LT(lowest, -0.95f);
    EXPECT_GT(highest, 0.95f);
    EXPECT_NEAR(sum / 65536.0f, 0.0f, 0.02f) << "as many dips as bumps";
    // Between lattice points the noise runs straight from one to the next.
    const float a = qeCarBumpNoise(10.0f, 20.0f), b = qeCarBumpNoise(11.0f, 20.0f);
    EXPECT_NEAR(qeCarBumpNoise(10.25f, 20.0f), a + 0.25f * (b - a), 1e-5f);
    EXPECT_FLOAT_EQ(qeCarBumpNoise(10.5f + 256.0f, 20.5f - 512.0f), qeCarBumpNoise(10.5f, 20.5f));
    EXPECT_FLOAT_EQ(qeCarBumpNoise(-0.5f, 3.0f), qeCarBumpNoise(255.5f, 3.0f));
}

TEST(QeCarTyreSolver, AWheelPressedPastItsTravelPushesTheHullOffTheGroundItStandsOn)
{
    carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Flat, 0);
    ASSERT_TRUE(rig.isValid());
    QeCar* car = dropBoxCar(rig, 0.6f);
    ASSERT_NE(car, nullptr);
    for (int frame = 0; frame < 120; ++frame)
        rig.step(kSolverFrame);
    ASSERT_NE(car->wheel(0).groundGeometry, nullptr) << "the probe keeps what it hit";
    ASSERT_FLOAT_EQ(car->tyreLoad(), 1.0f);
    // Within its travel a wheel adds nothing; past it, the hull meets the ground at the next solve
    // (a slow hull contact unloads the tyres).
    car->bumpStopContacts();
    rig.step(kSolverFrame);
    EXPECT_FLOAT_EQ(car->tyreLoad(), 1.0f);
    car->wheel(0).compression = car->wheel(0).maxHeight + 0.05f;
    car->bumpStopContacts();
    rig.step(kSolverFrame);
    EXPECT_LT(car->tyreLoad(), 1.0f);
}

// The car standing on the rig's 1-in-10 slope, its nose turned `yawDegrees` from straight up the
// slope, on its brakes alone (automatic gears and clutch, out of gear): how far it moved in 10 s
// after a second to settle.
float travelOnTheSlopeBraked(float yawDegrees)
{
    carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Ramp, 0);
    EXPECT_TRUE(rig.isValid());
    QeCar* car = dropBoxCar(rig, 1.0f);
    if (car == nullptr)
        return 1e9f;
    car->transmission().setMode(kBrakeOnlyMode);
    const auto unit = [](const QeVector4& v) { return qeVec4Scale(v, 1.0f / qeVec3Length(v)); };
    const QeVector4 up = unit(QeVector4{0.0f, 1.0f, -carrig::kRampRise, 0.0f});
    const float yaw = yawDegrees * 3.14159265f / 180.0f;
    const QeVector4 level{std::sin(yaw), 0.0f, std::cos(yaw), 0.0f};
    const QeVector4 forward = unit(qeVec4Subtract(level, qeVec4Scale(up, qeVec3Dot(level, up))));
    QeMatrix4 m;
    m.row[0] = qeVec3Cross(up, forward);
    m.row[1] = up;
    m.row[2] = forward;
    const float z = carrig::kRampFootZ + 20.0f;
    m.row[3] = QeVector4{0.0f, 20.0f * carrig::kRampRise + 0.3f, z, 1.0f};
    EXPECT_EQ(car->setWorldMatrix(m), QE_OK);
    car->setControl(QE_CAR_CONTROL_BRAKE, 1.0f);
    for (int frame = 0; frame < 60; ++frame)
        rig.step(kSolverFrame);
    const QeVector4 settled = car->body().matrix.row[3];
    float angles[QE_CAR_WHEELS];
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
        angles[i] = car->wheel(i).angle;
    for (int frame = 0; frame < 600; ++frame)
        rig.step(kSolverFrame);
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        EXPECT_EQ(car->wheel(i).spin, 0.0f) << "the brakes hold wheel " << i;
        EXPECT_EQ(car->wheel(i).angle, angles[i]) << "wheel " << i << " turned on the parked car";
    }
    return qeVec3Length(qeVec4Subtract(car->body().matrix.row[3], settled));
}

TEST(QeCarTyreSolver, ACarOnItsBrakesStandsStillOnASlopeWhicheverWayItFaces)
{
    // The patches' stretch holds the car: the integration's half step of gravity each step (0.8 cm/s
    // on this slope) must not leak past them, along the wheels or across them.
    for (const float yaw : {0.0f, 180.0f, 90.0f, 30.0f}) {
        const float travel = travelOnTheSlopeBraked(yaw);
        EXPECT_LT(travel, 0.005f) << "nose " << yaw << " degrees from up the slope";
    }
}

TEST(QeCarTyreSolver, AFaceSteeperThanSeventyFiveDegreesFromTheAxisIsNoGround)
{
    // In the air, nose up to the wall, the car leans towards it: each front probe runs down into
    // the wall's face, which stands at 90 minus the lean from the suspension axis.
    const struct {
        float leanDegrees;
        bool ground;
    } cases[] = {{10.0f, false}, {20.0f, true}};
    for (const auto& c : cases) {
        carrig::CarRig rig(qetest::projectMaterials(), carrig::Ground::Wall, 0);
        ASSERT_TRUE(rig.isValid());
        QeCar* car = dropBoxCar(rig, 2.0f);
        ASSERT_NE(car, nullptr);
        const float lean = c.leanDegrees * 3.14159265f / 180.0f;
        QeMatrix4 m;
        qeMatrixIdentity(&m);
        m.row[1] = QeVector4{0.0f, std::cos(lean), -std::sin(lean), 0.0f};
        m.row[2] = QeVector4{0.0f, std::sin(lean), std::cos(lean), 0.0f};
        // The front rest points (the tyres' bottoms at rest) 3 cm before the face, two metres up.
        const QeCarWheel& front = car->wheel(QE_CAR_WHEEL_FRONT_LEFT);
        const QeVector4 rest{front.mount.x, front.mount.y - front.minHeight - front.radius, front.mount.z, 0.0f};
        const float restY = rest.y * m.row[1].y + rest.z * m.row[2].y;
        const float restZ = rest.y * m.row[1].z + rest.z * m.row[2].z;
        m.row[3] = QeVector4{0.0f, 2.0f - restY, carrig::kWallFaceZ - 0.03f - restZ, 1.0f};
        ASSERT_EQ(car->setWorldMatrix(m), QE_OK);
        car->preStep();
        car->hubKinematics();
        car->probeGround(false);
        for (uint32_t i : {QE_CAR_WHEEL_FRONT_LEFT, QE_CAR_WHEEL_FRONT_RIGHT}) {
            EXPECT_EQ(car->contact(i).ground != QE_CAR_NO_GROUND, c.ground) << c.leanDegrees << " wheel " << i;
            EXPECT_EQ(car->wheel(i).surface != nullptr, c.ground) << c.leanDegrees << " wheel " << i;
        }
        EXPECT_EQ(car->contact(QE_CAR_WHEEL_REAR_LEFT).ground, QE_CAR_NO_GROUND) << "the rear probes meet nothing";
    }
}
