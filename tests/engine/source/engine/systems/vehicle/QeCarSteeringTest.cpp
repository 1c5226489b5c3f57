// Steering against hand-worked figures: a 2.6 m wheelbase and 1.5 m track, so a front angle a
// gives the turn radius -cot(a) x 2.6 and the inner and outer wheels cot(outer) - cot(inner) =
// 1.5 / 2.6; toe, rear counter-steer, the pad lock by speed and the self-steer into a slide.
#include "engine/systems/vehicle/QeCar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qevo;

namespace {

using Item = QeCarHandlingItem;

struct SteerCase {
    const char* name;
    bool pad;
    float demand;
    QeVector4 velocity;
    float minLock, autoSteer;
    int32_t rearMode;
    float toeFront, toeRear;
    float sine[4]; // rear left, rear right, front left, front right
};

// Sines of 0.25 rad and 0.3 rad on this axle: {inner (left), outer (right)}.
constexpr float kSin25[2] = {0.2657344f, 0.2313714f};
constexpr float kSin30[2] = {0.3215998f, 0.2731917f};

QeCar* makeCar(const SteerCase& c, QeCar& car)
{
    QeCarHandling h;
    std::memset(&h, 0, sizeof h);
    h.values[uint32_t(Item::max_steering_lock)] = 0.5f;
    h.values[uint32_t(Item::speed_for_full_pad_lock)] = 10.0f;
    h.values[uint32_t(Item::pad_linearity)] = 1.0f;
    h.values[uint32_t(Item::pad_min_lock)] = c.minLock;
    h.values[uint32_t(Item::pad_auto_steer)] = c.autoSteer;
    h.values[uint32_t(Item::toe_in_front)] = c.toeFront;
    h.values[uint32_t(Item::toe_in_rear)] = c.toeRear;
    h.ints[uint32_t(Item::rear_steering_mode)] = c.rearMode;
    car.controls().clear();
    car.applyHandling(h);
    qeMatrixIdentity(&car.body().matrix);
    const float x[4] = {0.75f, -0.75f, 0.75f, -0.75f};
    const float z[4] = {-1.3f, -1.3f, 1.3f, 1.3f};
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
        car.wheel(i).mount = QeVector4{x[i], 0.0f, z[i], 1.0f};
    car.setPadSteering(c.pad);
    car.setControl(QE_CAR_CONTROL_STEERING, c.demand);
    car.body().linearVelocity = c.velocity;
    return &car;
}

} // namespace

TEST(QeCarSteering, WheelDirections)
{
    const SteerCase cases[] = {
        {"no demand: straight but for toe", false, 0, {0, 0, 5, 0}, 0, 0, 0, 0.01f, 0.02f,
         {std::sin(0.02f), -std::sin(0.02f), std::sin(0.01f), -std::sin(0.01f)}},
        {"direct half demand of a 0.5 lock", false, 0.5f, {0, 0, 20, 0}, 0, 0, 0, 0, 0,
         {0, 0, kSin25[0], kSin25[1]}},
        {"the other way the right wheel is inner", false, -0.5f, {0, 0, 20, 0}, 0, 0, 0, 0, 0,
         {0, 0, -kSin25[1], -kSin25[0]}},
        {"pad at twice the full-lock speed: half the lock", true, 1, {0, 0, 20, 0}, 0, 0, 0, 0, 0,
         {0, 0, kSin25[0], kSin25[1]}},
        {"pad: the minimum lock is larger", true, 1, {0, 0, 20, 0}, 0.3f, 0, 0, 0, 0, {0, 0, kSin30[0], kSin30[1]}},
        {"rear counter-steer at 5 m/s: two thirds of the front", false, 0.5f, {0, 0, 5, 0}, 0, 0, 1, 0, 0,
         {-2.0f / 3.0f * kSin25[0], -2.0f / 3.0f * kSin25[1], kSin25[0], kSin25[1]}},
        {"rear counter-steer off above 15 m/s", false, 0.5f, {0, 0, 16, 0}, 0, 0, 1, 0, 0,
         {0, 0, kSin25[0], kSin25[1]}},
    };
    for (const SteerCase& c : cases) {
        QeCar car;
        makeCar(c, car);
        car.steer(0.01f);
        for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
            EXPECT_NEAR(car.wheel(i).steerSin, c.sine[i], 1e-5f) << c.name << " wheel " << i;
            const float unit = car.wheel(i).steerSin * car.wheel(i).steerSin + car.wheel(i).steerCos * car.wheel(i).steerCos;
            EXPECT_NEAR(unit, 1.0f, 1e-5f) << c.name << " wheel " << i;
            EXPECT_GT(car.wheel(i).steerCos, 0.0f) << c.name << " wheel " << i;
        }
        EXPECT_FLOAT_EQ(car.driftSteerAmount(), 0.0f) << c.name << ": no self-steer, no drift steer";
    }
}

TEST(QeCarSteering, SelfSteerIntoASlideAndTheSlipAngle)
{
    // Sliding left at 1 m/s while going 10 m/s: the front axle's slip angle is atan(0.1); half
    // of it is steered in, and that share of the 0.5 lock is the drift-steer amount.
    const SteerCase sliding = {"", true, 0, {1, 0, 10, 0}, 0, 0.5f, 0, 0, 0, {}};
    QeCar car;
    makeCar(sliding, car);
    EXPECT_NEAR(car.frontSlipAngle(), 0.0996687f, 1e-6f);
    car.steer(0.01f);
    EXPECT_NEAR(car.driftSteerAmount(), 0.0498343f / 0.5f, 1e-5f);
    EXPECT_GT(car.wheel(QE_CAR_WHEEL_FRONT_LEFT).steerSin, 0.0f) << "steered towards the slide";

    const SteerCase slow = {"", false, 0.4f, {0.3f, 0, 1, 0}, 0, 0, 0, 0, 0, {}};
    QeCar walking;
    makeCar(slow, walking);
    EXPECT_NEAR(walking.frontSlipAngle(), 0.2f, 1e-6f) << "below 2 m/s the demand times the lock";
}
