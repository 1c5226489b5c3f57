// The whole-chassis stages against hand-worked figures: slipstream, gravity and drag, rolling
// resistance, downforce, the governor, yaw damping, air time, the roll and pitch limiter, the
// low-speed creep and the standstill brake.
#include "engine/systems/vehicle/QeCar.h"

#include "engine/systems/vehicle/QeCarManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qevo;

namespace {

using Item = QeCarHandlingItem;

// With every flag off and every figure 0, a stage's result depends only on the items the test then
// sets.
QeCarHandling zeroHandling()
{
    QeCarHandling h;
    std::memset(&h, 0, sizeof h);
    return h;
}

// Flags and figures share one enum but live in separate arrays, so the compiler does not notice a
// flag item passed here or a figure passed to setFlag.
void setValue(QeCarHandling& h, Item item, float value)
{
    h.values[uint32_t(item)] = value;
}

void setFlag(QeCarHandling& h, Item item)
{
    h.ints[uint32_t(item)] = 1;
}

// A car without physics: unit mass properties, identity pose, the given handling.
struct BareCar {
    QeCar car;
    explicit BareCar(const QeCarHandling& h)
    {
        car.controls().clear();
        car.applyHandling(h);
        QeCarBody& b = car.body();
        b.mass = 1000.0f;
        // Set by hand beside the mass and has to agree with it: 1 / 1000. It is the 0.001 in the
        // expected speeds below.
        b.inverseMass = 0.001f;
        b.inertia[0] = b.inertia[1] = b.inertia[2] = 1000.0f;
        qeMatrixIdentity(&b.matrix);
        car.setEnabled(true);
    }
    // Puts the first count wheels down and lifts the rest, so a later call fully replaces an
    // earlier one and 0 means airborne.
    void groundWheels(uint32_t count)
    {
        for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
            car.wheel(i).onGround = i < count ? 1 : 0;
    }
};

} // namespace

TEST(QeCarSlipstream, FollowerAndLeaderShareTheSavedDrag)
{
    struct Case {
        const char* name;
        QeVector4 leaderAt;
        float speed;
        float follower, leader;
    };
    // Behind at 10 m with 30 m/s: e = 1; the follower's 0 becomes 1 - 5/41, the leader's
    // 1 - 0.333 becomes 1 - 0.333 x 5/41; each then the mean with 1.
    const float fade = 5.0f / 41.0f;
    // In numbers, the fade is about 0.122, so the follower expects (0.878 + 1) / 2 = 0.939 and the
    // leader (0.959 + 1) / 2 = 0.980. Each other case breaks one condition and expects both
    // factors to be 1; at 40 m and 30 m/s, for instance, the gap is 1.33 s.
    const Case cases[] = {
        {"directly behind", {0, 0, 10, 1}, 30, (1.0f - fade + 1.0f) / 2, (1.0f - 0.333f * fade + 1.0f) / 2},
        {"side by side", {2.5f, 0, 10, 1}, 30, 1, 1},
        {"below 25 m/s nothing", {0, 0, 10, 1}, 20, 1, 1},
        {"farther than a second", {0, 0, 40, 1}, 30, 1, 1},
        {"closer than 0.1 m", {0, 0, 0.05f, 1}, 30, 1, 1},
    };
    const QeCarHandling h = zeroHandling();
    for (const Case& c : cases) {
        BareCar follower(h), leader(h);
        // Row 3 of the matrix is the position. The follower keeps the identity pose at the origin,
        // and both drive along +z, so a leader at z = 10 is ahead.
        leader.car.body().matrix.row[3] = c.leaderAt;
        follower.car.body().linearVelocity = leader.car.body().linearVelocity = QeVector4{0, 0, c.speed, 0};
        QeCar* cars[2] = {&follower.car, &leader.car};
        QeCarManager::slipstream(cars, 2);
        EXPECT_NEAR(follower.car.slipstreamFactor(), c.follower, 1e-5f) << c.name;
        EXPECT_NEAR(leader.car.slipstreamFactor(), c.leader, 1e-5f) << c.name;
    }
}

TEST(QeCarAerodynamics, GravityDragRollingAndDownforce)
{
    QeCarHandling h = zeroHandling();
    setValue(h, Item::air_density_multiple, 1.0f);
    setValue(h, Item::air_resistance_z, 0.5f);
    setValue(h, Item::downforce_central, 1.0f);
    const float dt = 0.01f;
    struct Case {
        const char* name;
        QeVector4 velocity;
        uint32_t grounded;
        float rolling, aero;
        QeVector4 expect;
    };
    // Forward at 10 m/s: gravity takes 0.0981 from v.y; drag 0.5 x 100 takes 50 x dt / 1000 from
    // v.z; rolling 3 x 1000 x 0.2 adds 600 N; downforce 1 x (v.z)^2 pushes down over dt / 1000.
    const float vz = 10.0f - 50.0f * dt * 0.001f;
    // The 600 N of rolling resistance joins the 50 N of drag: 10 - 650 x 0.01 / 1000 = 9.9935 m/s,
    // against 9.9995 with drag alone.
    const float vzRolling = 10.0f - 650.0f * dt * 0.001f;
    // The expected downforce squares the forward speed left after drag: 9.9995 squared x 0.01 /
    // 1000 is about 0.001, making v.y about -0.0991. Going backwards, drag still slows the car, to
    // -9.9995. Sideways speed stays at 10 because only the z air resistance was set.
    const Case cases[] = {
        {"forward", {0, 0, 10, 0}, 0, 0, 1, {0, -0.0981f - vz * vz * dt * 0.001f, vz, 0}},
        {"half the aero left", {0, 0, 10, 0}, 0, 0, 0.5f, {0, -0.0981f - 0.5f * vz * vz * dt * 0.001f, vz, 0}},
        {"rolling on four wheels", {0, 0, 10, 0}, 4, 0.2f, 1,
         {0, -0.0981f - vzRolling * vzRolling * dt * 0.001f, vzRolling, 0}},
        {"backwards: no downforce", {0, 0, -10, 0}, 0, 0, 1, {0, -0.0981f, -vz, 0}},
        {"sideways: no downforce", {10, 0, 0, 0}, 0, 0, 1, {10, -0.0981f, 0, 0}},
    };
    for (const Case& c : cases) {
        BareCar bare(h);
        bare.groundWheels(c.grounded);
        for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
            bare.car.wheel(i).rollingResistance = c.rolling;
        // Scales the downforce but not the drag: the case with 0.5 expects half the push on v.y
        // and the same v.z as the full one.
        bare.car.damageEffects().aeroFactor = c.aero;
        bare.car.body().linearVelocity = c.velocity;
        bare.car.aerodynamics(dt);
        const QeVector4& v = bare.car.body().linearVelocity;
        EXPECT_NEAR(v.x, c.expect.x, 1e-5f) << c.name;
        EXPECT_NEAR(v.y, c.expect.y, 1e-5f) << c.name;
        EXPECT_NEAR(v.z, c.expect.z, 1e-5f) << c.name;
    }
}

TEST(QeCarDrivingAids, GovernorOnlyForTheManualBox)
{
    QeCarHandling h = zeroHandling();
    setValue(h, Item::gear_1st, 0.1f);
    setValue(h, Item::rev_limit, 1000.0f);
    struct Case { int32_t mode; float speed; float governor; float after; };
    // Limit 1000 x 0.1 x 0.3 x 1.2 = 36 m/s.
    const Case cases[] = {
        {QE_CAR_MODE_MANUAL, 40, 40.0f / 36.0f, 40.0f * (1 - 0.025f)},
        {QE_CAR_MODE_MANUAL, 30, 0, 30},
        {QE_CAR_MODE_FULL_AUTO, 40, 0, 40},
    };
    for (const Case& c : cases) {
        BareCar bare(h);
        bare.groundWheels(4);
        for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
            bare.car.wheel(i).radius = 0.3f;
        ASSERT_TRUE(bare.car.transmission().setMode(c.mode));
        // Chosen after the mode, so the run is in first gear whatever the mode change does to the
        // gear. First is the gear whose ratio of 0.1 enters the limit.
        bare.car.transmission().gear = 1;
        bare.car.body().linearVelocity = QeVector4{0, 0, c.speed, 0};
        bare.car.speedGovernor(0.1f);
        EXPECT_NEAR(bare.car.governorValue(), c.governor, 1e-5f) << c.mode << " " << c.speed;
        EXPECT_NEAR(bare.car.body().linearVelocity.z, c.after, 1e-4f) << c.mode << " " << c.speed;
    }
}

// One handling serves all the stages here. Each is called directly on a fresh car, so settings
// meant for one do not disturb another.
TEST(QeCarDrivingAids, YawDampingAirTimeCreepAndStandstillBrake)
{
    QeCarHandling h = zeroHandling();
    setFlag(h, Item::yaw_damping);
    setFlag(h, Item::low_speed_creep);
    setValue(h, Item::jumpassist_fall_rate, 1.0f);
    setValue(h, Item::jumpassist_third, 0.5f);
    setValue(h, Item::jumpassist_multiple_cap, 2.0f);
    setValue(h, Item::magic_brake, 2.0f);

    // Yaw: at 4 m/s a = 1; 4.5 rad/s gives c = 0.5, so the spin keeps 1 - 2 x 0.5 x 0.1.
    BareCar slow(h);
    slow.car.body().linearVelocity = QeVector4{0, 0, 4, 0};
    slow.car.body().angularVelocity = QeVector4{0, 4.5f, 0, 0};
    slow.car.yawDamping(0.1f);
    EXPECT_NEAR(slow.car.body().angularVelocity.y, 4.05f, 1e-5f);
    BareCar fast(h);
    fast.car.body().linearVelocity = QeVector4{0, 0, 20, 0};
    fast.car.body().angularVelocity = QeVector4{0, 4.5f, 0, 0};
    fast.car.yawDamping(0.1f);
    EXPECT_FLOAT_EQ(fast.car.body().angularVelocity.y, 4.5f) << "above 12 m/s no damping";

    BareCar jumper(h);
    jumper.groundWheels(0);
    // Airborne, the factor climbs from 1 by 0.5 a second: 1.5, then 2.0, where the cap of 2 holds
    // it.
    const float risen[] = {1.5f, 2.0f, 2.0f};
    for (float expect : risen) {
        jumper.car.airTime(1.0f);
        EXPECT_FLOAT_EQ(jumper.car.airTimeFactor(), expect);
    }
    // A single wheel down is enough to end the air time. The same car goes on from 2.0 and loses
    // 1.0 a second, so half-second steps give 1.5 and 1.0, and it does not drop below 1.
    jumper.groundWheels(1);
    const float fallen[] = {1.5f, 1.0f, 1.0f};
    for (float expect : fallen) {
        jumper.car.airTime(0.5f);
        EXPECT_FLOAT_EQ(jumper.car.airTimeFactor(), expect);
    }

    struct CreepCase { float speed; float after; float brakeAfter; };
    // Brake 0.5 over 0.1 s takes 0.05 m/s: 1.0 becomes 0.95, while 0.05 reaches exactly 0, which
    // is what releases the brake.
    const CreepCase creeps[] = {
        {1.0f, 0.95f, 0.5f},  // pushed back by brake x dt; still moving forward
        {0.05f, 0.0f, 0.0f},  // at rest forward: the brake lets go
        {3.0f, 3.0f, 0.5f},   // too fast to creep
    };
    for (const CreepCase& c : creeps) {
        BareCar creeper(h);
        creeper.car.body().linearVelocity = QeVector4{0, 0, c.speed, 0};
        creeper.car.setControl(QE_CAR_CONTROL_BRAKE, 0.5f);
        creeper.car.driveInputs(0.1f);
        // Shows that the brake was on beforehand, so a value of 0 afterwards can only come from
        // the creep stage.
        ASSERT_FLOAT_EQ(creeper.car.brakeValue(), 0.5f);
        creeper.car.lowSpeedCreep(0.1f);
        EXPECT_NEAR(creeper.car.body().linearVelocity.z, c.after, 1e-6f) << c.speed;
        EXPECT_FLOAT_EQ(creeper.car.brakeValue(), c.brakeAfter) << c.speed;
    }

    // Two of four wheels down: |v| falls by 2/4 x 0.5 x 2 x 0.1 = 0.05.
    struct BrakeCase { QeVector4 v; QeVector4 after; };
    // The direction is kept while the length shrinks: (3, 4) has length 5, goes to 4.95, and both
    // parts scale by 0.99. A speed of 0.01 is less than the 0.05 to be taken, so it ends at 0
    // instead of reversing.
    const BrakeCase brakes[] = {
        {{3, 0, 4, 0}, {2.97f, 0, 3.96f, 0}},
        {{0, 0, 0.01f, 0}, {0, 0, 0, 0}},
    };
    for (const BrakeCase& c : brakes) {
        BareCar braking(h);
        braking.groundWheels(2);
        // The pedal is read at a steady 10 m/s forward and the case's velocity goes in afterwards,
        // so both cases brake with the same value whatever their own speed.
        braking.car.body().linearVelocity = QeVector4{0, 0, 10, 0};
        braking.car.setControl(QE_CAR_CONTROL_BRAKE, 0.5f);
        braking.car.driveInputs(0.1f);
        braking.car.body().linearVelocity = c.v;
        braking.car.standstillBrake(0.1f);
        EXPECT_NEAR(braking.car.body().linearVelocity.x, c.after.x, 1e-5f);
        EXPECT_NEAR(braking.car.body().linearVelocity.z, c.after.z, 1e-5f);
    }
}

TEST(QeCarDrivingAids, RollAndPitchLimiterTurnsTheCarBack)
{
    QeCarHandling h = zeroHandling();
    setFlag(h, Item::roll_pitch_limiter);
    struct Case {
        const char* name;
        float rightUp;   // vertical component of the right axis
        QeVector4 spin;
        float spinZ;
    };
    // Right axis 0.6 up: c = 0.1 x 6.993; a roll the wrong way gets c x 10 x 0.1 about forward.
    const Case cases[] = {
        {"rolling over gets pushed back", 0.6f, {0, 0, -1, 0}, -1.0f + 0.69930067f},
        {"already rolling back: left alone", 0.6f, {0, 0, 1, 0}, 1.0f},
        {"past full correction the spin is cleared first", 0.7f, {0, 0, -1, 0}, 1.0f},
        {"upright: nothing", 0.3f, {0, 0, -1, 0}, -1.0f},
    };
    for (const Case& c : cases) {
        BareCar bare(h);
        // Completes the right axis to unit length, 0.8 for 0.6, so that rows 0 and 1 stay
        // perpendicular unit vectors. Row 2 keeps the identity's forward axis, so the car is
        // rolled but not pitched and the correction shows in the z spin alone.
        const float across = std::sqrt(1.0f - c.rightUp * c.rightUp);
        QeMatrix4& m = bare.car.body().matrix;
        m.row[0] = QeVector4{across, c.rightUp, 0, 0};
        m.row[1] = QeVector4{-c.rightUp, across, 0, 0};
        bare.car.body().angularVelocity = c.spin;
        bare.car.rollPitchLimiter(0.1f);
        EXPECT_NEAR(bare.car.body().angularVelocity.z, c.spinZ, 1e-5f) << c.name;
    }
}
