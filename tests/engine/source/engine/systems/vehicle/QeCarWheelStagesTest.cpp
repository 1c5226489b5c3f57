// The stages around the tyre solver against hand-worked figures: surface drag pulled towards
// the four wheels' mean, tyre grip factors, solid-axle camber and brake temperatures.
#include "engine/systems/vehicle/QeCar.h"

#include "engine/systems/vehicle/QeSurfaceMechanics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qevo;

namespace {

using Item = QeCarHandlingItem;

// Gives a car known figures that the expected values can be worked from: cleared controls, 1000 kg
// with an inverse mass to match, and an identity matrix, so body axes and world axes agree. The
// body is filled in after the handling is applied, so these figures stand whatever applying it
// leaves there. Tests set their own wheel and velocity values after this call.
void prepare(QeCar& car, const QeCarHandling& h)
{
    car.controls().clear();
    car.applyHandling(h);
    QeCarBody& b = car.body();
    b.mass = 1000.0f;
    b.inverseMass = 0.001f;
    b.inertia[0] = b.inertia[1] = b.inertia[2] = 1000.0f;
    qeMatrixIdentity(&b.matrix);
    // Wheels 0 and 1 share the rear axle at z = -1.3, wheels 2 and 3 the front one at +1.3. Even
    // wheels sit at x = +0.75 and odd ones at -0.75, which gives the 1.5 m track used by the
    // camber figures.
    const float x[4] = {0.75f, -0.75f, 0.75f, -0.75f};
    const float z[4] = {-1.3f, -1.3f, 1.3f, 1.3f};
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        QeCarWheel& w = car.wheel(i);
        w.mount = QeVector4{x[i], 0.0f, z[i], 1.0f};
        w.contactPoint = QeVector4{x[i], -0.3f, z[i], 1.0f};
        w.radius = 0.3f;
    }
}

// Zeroes the whole block, so an item reads 0 unless the test sets it, in the float values and the
// integer ones alike.
QeCarHandling blankHandling()
{
    QeCarHandling h;
    std::memset(&h, 0, sizeof h);
    return h;
}

} // namespace

TEST(QeCarWheelStages, SurfaceDragIsPulledTowardsTheMean)
{
    QeSurfaceMechanics road{}, mud{};
    // At 10 m/s the car is past the mud's 5 m/s for maximum slowdown, so the mud wheel's drag is
    // the full 4.
    mud.slowdown = 4.0f;
    mud.minimumSpeedForSlowdown = 0.0f;
    mud.speedForMaximumSlowdown = 5.0f;
    road.speedForMaximumSlowdown = 5.0f;
    QeCar car;
    prepare(car, blankHandling());
    const QeSurfaceMechanics* under[4] = {&road, &road, &road, &mud};
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        car.wheel(i).surface = under[i];
        car.wheel(i).spin = 30.0f;
    }
    car.body().linearVelocity = QeVector4{0, 0, 10, 0};
    // Drags 0, 0, 0, 4 (mean 1) become 0.95, 0.95, 0.95, 1.15: the car loses their sum x dt.
    car.surfaceDrag(0.1f);
    // Each drag moves 95% of the way to the mean: 0.05 x 0 + 0.95 x 1 = 0.95 and 0.05 x 4 + 0.95 x
    // 1 = 1.15. The sum stays 4, so 0.1 s takes 0.4 m/s off the car.
    EXPECT_NEAR(car.body().linearVelocity.z, 10.0f - 4.0f * 0.1f, 1e-4f) << "the later wheels see the turn the first gave";
    // A wheel loses its own evened-out drag x dt / radius: 0.95 x 0.1 / 0.3 = 0.317 rad/s here,
    // and 0.383 for the wheel on mud.
    EXPECT_NEAR(car.wheel(0).spin, 30.0f - 0.95f * 0.1f / 0.3f, 1e-4f);
    EXPECT_NEAR(car.wheel(3).spin, 30.0f - 1.15f * 0.1f / 0.3f, 1e-4f);

    QeCar flying;
    prepare(flying, blankHandling());
    // This car's wheels are given no surface, so the same speed and step must leave the velocity
    // alone.
    flying.body().linearVelocity = QeVector4{0, 0, 10, 0};
    flying.surfaceDrag(0.1f);
    EXPECT_FLOAT_EQ(flying.body().linearVelocity.z, 10.0f) << "no ground, no drag";
}

TEST(QeCarWheelStages, TyreGripFactors)
{
    QeCarHandling h = blankHandling();
    h.values[uint32_t(Item::front_burst_tyre_grip_multiple)] = 0.6f;
    h.values[uint32_t(Item::rear_burst_tyre_grip_multiple)] = 0.5f;
    QeCar car;
    prepare(car, h);
    // Damage of 0.4 costs this tyre a tenth of its grip, the (1 - 0.1) below.
    car.damageEffects().tyreDamage[0] = 0.4f;
    // One bit per wheel index: wheel 0 is a rear wheel and wheel 2 a front one, so both burst
    // items are used.
    car.damageEffects().burstTyres = (1u << 0) | (1u << 2);
    car.damageEffects().gripScale = 0.8f;
    EXPECT_NEAR(car.tyreGrip(0), 0.8f * (1 - 0.1f) * 0.5f, 1e-6f) << "worn and burst rear";
    EXPECT_NEAR(car.tyreGrip(1), 0.8f, 1e-6f);
    // The burst item is taken as a loss: 0.6 leaves 1 - 0.6 = 0.4 of the grip, so 0.8 x 0.4 =
    // 0.32. The rear value of 0.5 gives the same result read either way, so only this line tells
    // the two readings apart.
    EXPECT_NEAR(car.tyreGrip(2), 0.8f * 0.4f, 1e-6f) << "burst front";
}

TEST(QeCarWheelStages, SolidAxleCamberAndBrakeTemperatures)
{
    QeCarHandling h = blankHandling();
    h.ints[uint32_t(Item::solid_axle_bits)] = 1; // the rear pair only
    QeCar car;
    prepare(car, h);
    car.wheel(0).compression = 0.1f;
    car.wheel(1).compression = 0.0f;
    // The front pair gets the same 0.1 m difference as the rear, so its zero camber comes from the
    // axle bits and not from equal compressions.
    car.wheel(2).compression = 0.1f;
    car.solidAxles();
    EXPECT_NEAR(car.wheel(0).axleCamber, -0.0665682f, 1e-6f) << "atan(0.1 / 1.5)";
    EXPECT_NEAR(car.wheel(1).axleCamber, 0.0665682f, 1e-6f);
    EXPECT_FLOAT_EQ(car.wheel(2).axleCamber, 0.0f) << "the front axle is independent";

    // 1000 N m on 1000 kg: b = 0.6795786; full brake at 10 m/s heats towards 923.15 K.
    QeCar braking;
    prepare(braking, blankHandling());
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        braking.wheel(i).brakeTorque = 1000.0f;
        // Wheel 0 starts at the temperature that brakes cool towards and shows heating alone; the
        // others start hotter, so wheel 1 can show heating followed by cooling.
        braking.wheel(i).brakeTemperature = i == 0 ? 293.15f : 400.0f;
    }
    braking.body().linearVelocity = QeVector4{0, 0, 10, 0};
    braking.setControl(QE_CAR_CONTROL_BRAKE, 1.0f);
    braking.driveInputs(0.1f);
    braking.brakeTemperatures(0.1f);
    // The gap to 923.15 K is 630 K and shrinks by 0.6795786 x 0.07 = 4.757%, which is 29.97 K in
    // this step.
    EXPECT_NEAR(braking.wheel(0).brakeTemperature, 323.11942f, 1e-3f);
    braking.setControl(QE_CAR_CONTROL_BRAKE, 0.0f);
    braking.driveInputs(0.1f);
    braking.brakeTemperatures(0.1f);
    // Wheel 1 first heats from 400 K to about 424.89 K by the same rule. The step off the brake
    // then removes 3.33% of its 131.74 K above 293.15 K, leaving about 420.50 K.
    EXPECT_NEAR(braking.wheel(1).brakeTemperature,
                293.15f + (1 - 0.0333f) * (923.15f - (1 - 0.6795786f * 0.07f) * (923.15f - 400.0f) - 293.15f), 1e-3f)
        << "off the brake it cools towards 293.15 K";
}

TEST(QeCarWheelStages, RoughGroundKicksTheSpinAtSpeed)
{
    QeSurfaceMechanics rough{};
    rough.roughness = 1.0f;
    struct Case { float speed; bool kicked; };
    // At 20 m/s a = 1: 12 x 1 x 0.1 is above certainty, and each kick is at most 0.05 rad/s.
    const Case cases[] = {{20.0f, true}, {8.0f, false}};
    for (const Case& c : cases) {
        QeCar car;
        prepare(car, blankHandling());
        for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
            car.wheel(i).surface = &rough;
        car.body().linearVelocity = QeVector4{0, 0, c.speed, 0};
        // Starting from no rotation, a non-zero component afterwards can only come from a kick.
        car.body().angularVelocity = QeVector4{0, 0, 0, 0};
        car.bumpKicks(0.1f);
        const QeVector4& w = car.body().angularVelocity;
        // Asks whether some axis moved, not which one or how far; the size is covered by the
        // bounds below, which also hold at 8 m/s, where all three stay 0.
        EXPECT_EQ(w.x != 0.0f || w.y != 0.0f || w.z != 0.0f, c.kicked) << c.speed;
        EXPECT_LE(std::fabs(w.x), 0.05f);
        EXPECT_LE(std::fabs(w.y), 0.05f);
        EXPECT_LE(std::fabs(w.z), 0.05f);
    }
}

TEST(QeCarWheelStages, LaunchWheelspinLosesDrivenGrip)
{
    QeCarHandling h = blankHandling();
    // The loss is whole up to 2 m/s and has faded to nothing at 10 m/s. At 6 m/s it is 0.5 x 4 / 8
    // = 0.25, which leaves a grip of 0.75.
    h.values[uint32_t(Item::speed_for_full_starting_wheelspin)] = 10.0f;
    h.values[uint32_t(Item::speed_for_no_starting_wheelspin)] = 2.0f;
    h.values[uint32_t(Item::stating_wheelspin_grip_loss)] = 0.5f;
    struct Case { const char* name; int32_t gear; float throttle, speed; uint32_t wheel; float grip; };
    // Loss 0.5 x clamp((10 - speed) / 8).
    const Case cases[] = {
        {"from rest", 1, 1.0f, 0.0f, 0, 0.5f},
        {"half way", 1, 1.0f, 6.0f, 0, 0.75f},
        {"past the full-wheelspin speed", 1, 1.0f, 12.0f, 0, 1.0f},
        {"part throttle", 1, 0.5f, 0.0f, 0, 1.0f},
        {"an undriven wheel", 1, 1.0f, 0.0f, 2, 1.0f},
        {"second gear", 2, 1.0f, 0.0f, 0, 1.0f},
    };
    for (const Case& c : cases) {
        QeCar car;
        prepare(car, h);
        // Only the rear pair is driven, so wheel 2 keeps its full grip under conditions that cost
        // wheel 0 half.
        car.wheel(0).driven = car.wheel(1).driven = 1;
        car.transmission().gear = c.gear;
        car.engine().throttle = c.throttle;
        car.body().linearVelocity = QeVector4{0, 0, c.speed, 0};
        EXPECT_NEAR(car.launchGrip(c.wheel), c.grip, 1e-6f) << c.name;
    }
}

TEST(QeCarWheelStages, TyreZonesHeatCoolAndShare)
{
    // Sliding 4 m/s under its static load: work 2 x 4 = 8; a patch shape of 0.5 puts 1.25 of it
    // on each edge and 0.5 in the middle.
    QeCarHandling h = blankHandling();
    h.values[uint32_t(Item::ambient_temperature)] = 300.0f;
    h.values[uint32_t(Item::tyre_patch_temp_work_rate)] = 2.0f;
    h.values[uint32_t(Item::tyre_patch_shape_front)] = 0.5f;
    struct Case { float road, spread; float zones[3]; };
    const Case cases[] = {
        {0.0f, 0.0f, {301.0f, 300.4f, 301.0f}},
        {1.0f, 0.5f, {300.873f, 300.41265f, 300.87435f}}, // then 0.1 cooled, 0.05 exchanged
    };
    for (const Case& c : cases) {
        h.values[uint32_t(Item::tyre_patch_temp_road_rate)] = c.road;
        h.values[uint32_t(Item::tyre_patch_temp_spread_rate)] = c.spread;
        QeCar car;
        prepare(car, h);
        car.resetTyreTemperatures();
        QeCarWheel& w = car.wheel(QE_CAR_WHEEL_FRONT_LEFT);
        w.slideSpeed = 4.0f;
        // A quarter of the car's weight, 2452.5 N, makes the load ratio 1, so the work depends on
        // the slide speed alone.
        w.load = 1000.0f * 9.81f / 4.0f;
        car.tyreTemperatures(0.1f);
        // Without cooling, 0.1 s adds 8 x 1.25 x 0.1 = 1 to an edge and 0.4 to the middle. In the
        // second case cooling leaves 0.9, 0.36, 0.9. The first edge then gives 0.05 x 0.54 = 0.027
        // to the middle, and the other edge gives 0.05 x 0.513 = 0.02565 to the middle already
        // warmed to 0.387. That order is why the two edges end slightly apart.
        for (uint32_t z = 0; z < 3; ++z)
            EXPECT_NEAR(w.tyreTemperature[z], c.zones[z], 1e-3f) << c.road << " zone " << z;
        EXPECT_FLOAT_EQ(car.wheel(0).tyreTemperature[1], 300.0f) << "a wheel without work stays at ambient";
    }
}

TEST(QeCarWheelStages, ShownWheelValuesEaseAndTheRollingPointStaysInItsPatch)
{
    QeCar car;
    prepare(car, blankHandling());
    QeCarWheel& w = car.wheel(0);
    w.spin = 10.0f;
    w.forceLateral = -1.0f;
    car.smoothWheelValues(0.05f); // half the way at 10 per second
    EXPECT_FLOAT_EQ(w.shownSpin, 5.0f);
    EXPECT_FLOAT_EQ(w.shownForceLateral, -0.5f);
    // 10 per second over 0.5 s would be five times the way, so the step has to be capped at the
    // whole way.
    car.smoothWheelValues(0.5f); // never past the value
    EXPECT_FLOAT_EQ(w.shownSpin, 10.0f);

    // Rolling 3 m/s for a frame carries the point 5 cm along, but it stays within 2 cm of the hub's
    // ground point; standing, it stays where it was.
    w.steerCos = 1.0f;
    car.hubKinematics();
    // Copied before the tracking call, so the distance is measured from where the ground point was
    // at the start.
    const QeVector4 ground = car.contact(0).point;
    w.rollingPoint = ground;
    w.spin = 3.0f / w.radius;
    car.trackContactPatches(1.0f / 60.0f);
    EXPECT_NEAR(qeVec3Dot(qeVec4Subtract(w.rollingPoint, ground), car.contact(0).forward), 0.02f, 1e-6f);
    w.spin = 0.0f;
    // A copy, because w refers to the live wheel and the next call may write its rolling point.
    const QeVector4 kept = w.rollingPoint;
    car.trackContactPatches(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(w.rollingPoint.z, kept.z);
}
