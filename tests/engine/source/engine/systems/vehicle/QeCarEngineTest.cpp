// The power unit against hand-worked figures: the power curve, the engine's set-up and torque
// rule, the shift speeds, the gear requests, gear-change events, pedal mapping and the boost.
#include "engine/systems/vehicle/QeCarEngine.h"

#include "engine/systems/vehicle/QeCar.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qevo;

namespace {

using Item = QeCarHandlingItem;

// Curve step 100 rad/s: the power rises 1000 W per entry to 5000 W at entry 5 (500 rad/s), then
// falls 500 W per entry. Idle 100 rad/s, rev limit 1000 rad/s.
QeCarHandling testHandling()
{
    QeCarHandling h;
    // Zeroing first leaves each item not set below at 0. The gears from third up then have no
    // ratio, which makes second the top gear, and the tank has neither capacity nor weight.
    std::memset(&h, 0, sizeof h);
    h.powerCurveStep = 100.0f;
    // The tail of the curve runs below zero: entry 15 is 0 W and entry 31 is 5000 - 500 x 26 =
    // -8000 W. A lookup on the last entry can therefore be told from one past it, which gives 0.
    for (uint32_t i = 0; i < QE_CAR_POWER_CURVE_ENTRIES; ++i)
        h.powerCurve[i] = i <= 5 ? 1000.0f * float(i) : 5000.0f - 500.0f * float(i - 5);
    h.values[uint32_t(Item::idle_rate)] = 100.0f;
    h.values[uint32_t(Item::rev_limit)] = 1000.0f;
    h.values[uint32_t(Item::engine_inertia)] = 0.2f;
    h.values[uint32_t(Item::engine_friction)] = 0.02f;
    h.values[uint32_t(Item::starter_motor_strength_multiple)] = 1.0f;
    h.values[uint32_t(Item::weather_power_multiple)] = 1.0f;
    // Second has twice the ratio of first, so at one road speed the engine turns half as fast in
    // second. The shift speeds further down rest on this when they compare the power at c with the
    // power at c / 2.
    h.values[uint32_t(Item::gear_1st)] = 0.1f;
    h.values[uint32_t(Item::gear_2nd)] = 0.2f;
    h.values[uint32_t(Item::gear_1st_downshift_multiple)] = 0.9f;
    h.values[uint32_t(Item::gear_all_downshift_multiple)] = 0.75f;
    return h;
}

} // namespace

TEST(QeCarEngine, PowerCurveIsInterpolatedAndZeroOutsideOrAboveAZeroEntry)
{
    const QeCarHandling h = testHandling();
    struct Case { float speed; float power; };
    // As an example, 376.5 lies 0.765 of the way from entry 3 to entry 4, which gives 3000 + 0.765
    // x 1000 = 3765 W. The last entry still counts as inside the curve.
    const Case cases[] = {
        {0.0f, 0.0f},      // entry 0 is 0
        {50.0f, 0.0f},     // the lower entry is 0: no interpolation towards entry 1
        {150.0f, 1500.0f},
        {376.5f, 3765.0f},
        {753.0f, 3735.0f}, // 4000 - 0.53 x 500
        {-1.0f, 0.0f},
        {3100.0f, 5000.0f - 500.0f * 26.0f}, // entry 31 itself
        {3101.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(qeCarPowerAt(h, c.speed), c.power, 0.05f) << c.speed;
}

TEST(QeCarEngine, SetupTakesMaximumPowerAndPeakTorque)
{
    const QeCarHandling h = testHandling();
    QeCarEngine e{};
    e.setup(h);
    EXPECT_FLOAT_EQ(e.maximumPower, 5000.0f);
    EXPECT_FLOAT_EQ(e.peakTorque, 10.0f) << "1000 i W over 100 i rad/s up to the peak";
    EXPECT_FLOAT_EQ(e.rollingBackTorque, 10.0f);
    EXPECT_FLOAT_EQ(e.idleSpeed, 100.0f);
    EXPECT_FLOAT_EQ(e.maximumSpeed, 1000.0f);
}

// Friction here: K = 0.02 x 3000 = 60, J = 5 x 0.2 = 1, so -2 x min(w, |w - idle|) for w > 0.
TEST(QeCarEngine, TorqueRule)
{
    const QeCarHandling h = testHandling();
    QeCarHandling fuelled = h;
    // With 60 of 60 in the tank the power is divided by 1 + 0.5 x 60 / 60 = 1.5. In the plain
    // handling both items are 0, so its fuel weighs nothing.
    fuelled.ints[uint32_t(Item::fuel_capacity)] = 60;
    fuelled.values[uint32_t(Item::fuel_weight_factor)] = 0.5f;
    struct Case {
        const char* name;
        const QeCarHandling* handling;
        float omega, throttle, fuel, forwardSpeed;
        int32_t gear;
        uint8_t starter, boost;
        float torque;
    };
    // The throttle blends friction and drive. At half throttle and 300 rad/s friction is -2 x 200
    // = -400 W, so the sum is -200 + 1500 = 1300 W, and dividing by the speed gives the torque.
    // Full throttle leaves friction out. The starter row runs at 50 rad/s, under the 0.9 x 100 =
    // 90 where drive begins.
    const Case cases[] = {
        {"full throttle: 3000 W at 300 rad/s", &h, 300, 1, 10, 5, 2, 0, 0, 10.0f},
        {"half throttle: (0.5 x -400 + 0.5 x 3000) / 300", &h, 300, 0.5f, 10, 5, 2, 0, 0, 1300.0f / 300.0f},
        {"above the rev limit only friction: -2 x 1000 / 1100", &h, 1100, 1, 10, 5, 2, 0, 0, -2000.0f / 1100.0f},
        {"empty tank: friction at w + idle, -2 x 300 / 300", &h, 300, 1, 0, 5, 2, 0, 0, -2.0f},
        {"below 0.9 idle no drive; the starter lifts it", &h, 50, 1, 10, 0, 1, 1, 0, 0.2f * 333.33f},
        {"rolling back in first pulls with the rolling-back torque", &h, 300, 1, 10, -1, 1, 0, 0, 10.0f},
        {"boost doubles the drive", &h, 300, 1, 10, 5, 2, 0, 1, 20.0f},
        {"stopped engine, no throttle: nothing", &h, 0, 0, 10, 0, 0, 0, 0, 0.0f},
        {"a full tank weighs: 3000 / 1.5 / 300", &fuelled, 300, 1, 60, 5, 2, 0, 0, 2000.0f / 300.0f},
    };
    for (const Case& c : cases) {
        QeCarEngine e{};
        e.setup(*c.handling);
        e.reset();
        // The row's state goes in after setup() and reset(), so that neither call can replace it.
        e.speedState = c.omega;
        e.throttle = c.throttle;
        e.starterEngaged = c.starter;
        QeCarEngineInputs in;
        in.fuel = c.fuel;
        in.forwardSpeed = c.forwardSpeed;
        in.gear = c.gear;
        in.boostActive = c.boost;
        // Each row gets a generator with the same seed, so a row's result does not depend on the
        // rows before it.
        QeCarRandom random{7};
        EXPECT_NEAR(e.torque(0.01f, in, random), c.torque, 1e-3f) << c.name;
    }
}

TEST(QeCarEngine, RevLimiterAndEmptyTankClearWhatTheyStop)
{
    const QeCarHandling h = testHandling();
    QeCarEngine e{};
    e.setup(h);
    e.reset();
    QeCarRandom random{1};
    QeCarEngineInputs in;
    in.fuel = 1.0f;
    e.speedState = 1100.0f;
    e.throttle = 1.0f;
    // The returned torque is dropped here: what counts is the state the call leaves behind. At
    // 1100 rad/s, above the limit of 1000, the limiter timer is held at 0.
    e.torque(0.01f, in, random);
    EXPECT_FLOAT_EQ(e.timeSinceLimiter, 0.0f);
    // Back under the limit the timer runs again and gains exactly the step of 0.01 s.
    e.speedState = 500.0f;
    e.torque(0.01f, in, random);
    EXPECT_FLOAT_EQ(e.timeSinceLimiter, 0.01f);
    in.fuel = 0.0f;
    // With the tank empty the call writes to the engine itself: the starter flag and the throttle
    // of 1 set earlier are both cleared, not merely ignored for this step.
    e.starterEngaged = 1;
    e.torque(0.01f, in, random);
    EXPECT_EQ(e.starterEngaged, 0) << "no fuel: the starter is released";
    EXPECT_FLOAT_EQ(e.throttle, 0.0f);
}

TEST(QeCarGearbox, RatiosTopGearAndShiftSpeeds)
{
    const QeCarHandling h = testHandling();
    QeCarTransmission t{};
    t.setRatios(h);
    EXPECT_EQ(t.topGear, 2);
    EXPECT_FLOAT_EQ(t.ratio(QE_CAR_GEAR_NEUTRAL), 0.1f) << "neutral holds first's ratio";
    // A shift speed is an engine speed times the gear's ratio times the 0.3 passed here.
    // Upshifting from first at 753 rad/s gives 753 x 0.1 x 0.3 = 22.59.
    t.computeShiftSpeeds(h, 0.3f);
    // From 980 down: power(c) = 7500 - 5c past the peak, power(c / 2) = 5c before it; the first
    // c with 7500 - 5c > 0.99 x 5c is 753.
    EXPECT_NEAR(t.upshiftSpeed[1], 753.0f * 0.1f * 0.3f, 1e-3f);
    EXPECT_FLOAT_EQ(t.upshiftSpeed[2], 10000.0f) << "no faster neighbour: never shifts up";
    EXPECT_FLOAT_EQ(t.downshiftSpeed[1], 0.0f);
    // Second shifts down at 0.95 x 22.59 x 0.9 = 19.31, using first's own multiple of 0.9 and not
    // the general 0.75. The gap below 22.59 keeps the box from shifting straight back after an
    // upshift.
    EXPECT_NEAR(t.downshiftSpeed[2], 0.95f * 753.0f * 0.1f * 0.3f * 0.9f, 1e-3f);
}

TEST(QeCarGearbox, OneShotRequests)
{
    const QeCarHandling h = testHandling();
    QeCarHandling three = h;
    // Two more ratios make fourth the top gear, so that top - 1, the gear a worn box skips, is
    // third.
    three.values[uint32_t(Item::gear_3rd)] = 0.3f;
    three.values[uint32_t(Item::gear_4th)] = 0.4f;
    struct Case {
        const char* name;
        const QeCarHandling* handling;
        int32_t gear;
        uint8_t up, down;
        int32_t select, request;
        bool skip;
        int32_t expect;
    };
    // A select of 0 means no selection, which is why neutral is asked for with 9. The request
    // column holds 11 where no gear is requested. In the worn rows third is left out in both
    // directions: 4 goes down to 2 and 2 goes up to 4.
    const Case cases[] = {
        {"select 9 is neutral", &h, 2, 0, 0, 9, 11, false, QE_CAR_GEAR_NEUTRAL},
        {"select above the top gear is ignored", &h, 1, 0, 0, 4, 11, false, 1},
        {"select -1 is reverse even without a reverse ratio", &h, 1, 0, 0, -1, 11, false, QE_CAR_GEAR_REVERSE},
        {"select 10 is reverse", &h, 2, 0, 0, 10, 11, false, QE_CAR_GEAR_REVERSE},
        {"select 2", &h, 1, 0, 0, 2, 11, false, 2},
        {"up from neutral is first", &h, 0, 1, 0, 0, 11, false, 1},
        {"up from first", &h, 1, 1, 0, 0, 11, false, 2},
        {"up from the top stays", &h, 2, 1, 0, 0, 11, false, 2},
        {"up from reverse is neutral", &h, 10, 1, 0, 0, 11, false, QE_CAR_GEAR_NEUTRAL},
        {"down from neutral is reverse", &h, 0, 0, 1, 0, 11, false, QE_CAR_GEAR_REVERSE},
        {"down from reverse stays", &h, 10, 0, 1, 0, 11, false, QE_CAR_GEAR_REVERSE},
        {"down from first is neutral", &h, 1, 0, 1, 0, 11, false, QE_CAR_GEAR_NEUTRAL},
        {"request 2", &h, 0, 0, 0, 0, 2, false, 2},
        {"a worn box jumps from top - 1 to the top", &three, 3, 0, 0, 0, 11, true, 4},
        {"a worn box shifts down past top - 1", &three, 4, 0, 1, 0, 11, true, 2},
        {"a worn box shifts up past top - 1", &three, 2, 1, 0, 0, 11, true, 4},
    };
    for (const Case& c : cases) {
        QeCarTransmission t{};
        t.setRatios(*c.handling);
        t.gear = c.gear;
        // Both timers start away from 0, so a timer that was restarted can be told from one left
        // alone.
        t.sinceUpshift = t.sinceDownshift = 5.0f;
        QeCarControls controls;
        controls.clear();
        controls.setByte(QE_CAR_CONTROL_SHIFT_UP, c.up);
        controls.setByte(QE_CAR_CONTROL_SHIFT_DOWN, c.down);
        controls.setInt(QE_CAR_CONTROL_SELECT_GEAR, c.select);
        controls.setInt(QE_CAR_CONTROL_GEAR_REQUEST, c.request);
        EXPECT_EQ(t.chooseGear(controls, c.skip), c.expect) << c.name;
        // Requests are used up by the call even when they change nothing, as with select 4 on a
        // two-gear box. Otherwise the same press would act again at the next step.
        EXPECT_EQ(controls.getInt(QE_CAR_CONTROL_SELECT_GEAR), 0) << c.name;
        EXPECT_EQ(controls.getInt(QE_CAR_CONTROL_GEAR_REQUEST), QE_CAR_NO_GEAR_REQUEST) << c.name;
        EXPECT_EQ(controls.getByte(QE_CAR_CONTROL_SHIFT_UP), 0) << c.name;
        if (c.up != 0 && c.gear == QE_CAR_GEAR_NEUTRAL) {
            EXPECT_FLOAT_EQ(t.sinceUpshift, 5.0f) << "up from neutral keeps the upshift timer";
        }
        if (c.up != 0 && c.gear == 1) {
            EXPECT_FLOAT_EQ(t.sinceUpshift, 0.0f);
        }
    }
}

TEST(QeCarGearbox, GearChangeEvents)
{
    struct Case {
        const char* name;
        int32_t mode, from, to;
        float clutch, speed;
        int32_t event; // -1 none
        uint32_t shiftEvents;
    };
    // Only an upshift at speed adds a shift event to the engine: the rows at 10 do, while the one
    // at 1.5 does not. A clutch value of 0 is engaged and 1 is pressed.
    const Case cases[] = {
        {"manual clutch still engaged: a clash", QE_CAR_MODE_MANUAL, 1, 2, 0.0f, 10.0f, QE_CAR_EVENT_SHIFT_CLASH, 1},
        {"clutch pressed, moving upshift: no event", QE_CAR_MODE_MANUAL, 1, 2, 1.0f, 10.0f, -1, 1},
        {"automatic clutch from rest", QE_CAR_MODE_FULL_AUTO, 0, 1, 0.0f, 0.0f, QE_CAR_EVENT_GEAR_CHANGED, 0},
        {"downshift while moving", QE_CAR_MODE_FULL_AUTO, 3, 2, 0.0f, 10.0f, QE_CAR_EVENT_GEAR_CHANGED, 0},
        {"upshift at walking pace", QE_CAR_MODE_FULL_AUTO, 1, 2, 0.0f, 1.5f, QE_CAR_EVENT_GEAR_CHANGED, 0},
        {"to neutral: nothing", QE_CAR_MODE_MANUAL, 2, 0, 0.0f, 10.0f, -1, 0},
    };
    for (const Case& c : cases) {
        QeCar car;
        car.controls().clear();
        ASSERT_TRUE(car.transmission().setMode(c.mode));
        car.controls().setFloat(QE_CAR_CONTROL_CLUTCH, c.clutch);
        car.transmission().gear = c.from;
        car.body().linearVelocity = QeVector4{0.0f, 0.0f, c.speed, 0.0f};
        // Clearing last, after the mode and state are set, leaves only what changeGear() itself
        // reports.
        car.events().clear();
        car.changeGear(c.to);
        EXPECT_EQ(car.transmission().gear, c.to) << c.name;
        EXPECT_FLOAT_EQ(car.transmission().sinceGearChange, 0.0f) << c.name;
        if (c.event < 0) {
            EXPECT_EQ(car.events().count, 0u) << c.name;
        } else {
            // This must stop the test on a mismatch, since the next line reads the first code.
            ASSERT_EQ(car.events().count, 1u) << c.name;
            EXPECT_EQ(car.events().codes[0], c.event) << c.name;
        }
        EXPECT_EQ(car.engine().shiftEventCount, c.shiftEvents) << c.name;
    }
}

TEST(QeCarGearbox, PedalMappingAndHold)
{
    QeCar car;
    car.controls().clear();
    ASSERT_TRUE(car.transmission().setMode(QE_CAR_MODE_FULL_AUTO_REVERSE));
    car.transmission().gear = QE_CAR_GEAR_REVERSE;
    car.body().linearVelocity = QeVector4{0.0f, 0.0f, -1.0f, 0.0f};
    // The two pedals get different values so that a swap shows: 0.9 must arrive at the engine and
    // 0.2 at the brake.
    car.setControl(QE_CAR_CONTROL_THROTTLE, 0.2f);
    car.setControl(QE_CAR_CONTROL_BRAKE, 0.9f);
    car.driveInputs(0.01f);
    EXPECT_FLOAT_EQ(car.engine().throttle, 0.9f) << "in reverse the brake pedal drives";
    EXPECT_FLOAT_EQ(car.brakeValue(), 0.2f);
    EXPECT_EQ(car.transmission().gear, QE_CAR_GEAR_REVERSE);
    EXPECT_FALSE(car.handbrakeSet());

    // The pedals are still at 0.2 and 0.9 here. A held car overrides both, with no throttle and
    // full brake, and leaves reverse as well.
    car.damageEffects().hold = 1;
    car.driveInputs(0.01f);
    EXPECT_EQ(car.transmission().gear, QE_CAR_GEAR_FIRST) << "a held car is forced into first";
    EXPECT_FLOAT_EQ(car.engine().throttle, 0.0f);
    EXPECT_FLOAT_EQ(car.brakeValue(), 1.0f);

    QeCar resting;
    resting.controls().clear();
    ASSERT_TRUE(resting.transmission().setMode(QE_CAR_MODE_FULL_AUTO));
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
        resting.wheel(i).onGround = 1;
    resting.driveInputs(0.01f);
    EXPECT_TRUE(resting.handbrakeSet()) << "at rest on all wheels with both pedals off";
    // One wheel in the air is enough to release the handbrake at the next call, so it is decided
    // anew from the wheels and not latched.
    resting.wheel(3).onGround = 0;
    resting.driveInputs(0.01f);
    EXPECT_FALSE(resting.handbrakeSet()) << "only with every wheel on the ground";
}

TEST(QeCarBoost, StateMachine)
{
    QeCarBoost b{};
    b.prepare(true);
    EXPECT_EQ(b.state, QE_CAR_BOOST_RECHARGING);
    EXPECT_EQ(b.usesLeft, 8);
    // The charge goes 0.25, 0.5, 0.75, 1. The request is ignored meanwhile, and reaching 1 reports
    // nothing yet: the step after it turns the boost ready.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b.step(1.0f, true, 2), -1) << "charging 0.25 a second, never above 1";
    EXPECT_FLOAT_EQ(b.charge, 1.0f);
    EXPECT_EQ(b.step(1.0f, false, 2), QE_CAR_EVENT_BOOST_RECHARGED);
    EXPECT_EQ(b.state, QE_CAR_BOOST_READY);
    EXPECT_EQ(b.step(1.0f, false, 2), -1) << "ready waits for the request";
    // Starting takes one of the 8 uses and remembers the gear passed in.
    EXPECT_EQ(b.step(1.0f, true, 3), QE_CAR_EVENT_BOOST_STARTED);
    EXPECT_EQ(b.state, QE_CAR_BOOST_ACTIVE);
    EXPECT_EQ(b.usesLeft, 7);
    EXPECT_EQ(b.gearAtStart, 3);
    b.step(3.0f, false, 3);
    b.step(3.0f, false, 3);
    EXPECT_EQ(b.state, QE_CAR_BOOST_ACTIVE) << "a charge of exactly 0 is not below it";
    // The third step takes the charge below 0, which ends the boost; the charge is then put back
    // to exactly 0 for the recharge.
    b.step(3.0f, false, 3);
    EXPECT_EQ(b.state, QE_CAR_BOOST_RECHARGING);
    EXPECT_FLOAT_EQ(b.charge, 0.0f);

    // Without a boost the state is empty from the start, and a request neither starts nor
    // recharges anything.
    QeCarBoost none{};
    none.prepare(false);
    EXPECT_EQ(none.state, QE_CAR_BOOST_EMPTY);
    EXPECT_EQ(none.step(1.0f, true, 1), -1);
    EXPECT_EQ(none.state, QE_CAR_BOOST_EMPTY);
}
