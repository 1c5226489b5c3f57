// Control slots, transmission modes and the step's event queue.
#include "engine/systems/vehicle/QeCarControls.h"

#include "engine/systems/vehicle/QeCar.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qevo;

// Checks the car's input slots, the flags behind its transmission modes, the queue of events and
// the body's integration. Only the first test builds a whole car; the others work on zeroed
// structs of their own. The transmission mode decides whether a clutch write takes effect, so that
// test sets the mode before it writes the pedal.
TEST(QeCarControls, SteeringIsStoredNegatedAndClutchFollowsTheMode)
{
    QeCar car;
    car.controls().clear();
    car.setControl(QE_CAR_CONTROL_STEERING, 0.5f);
    EXPECT_FLOAT_EQ(car.getControl(QE_CAR_CONTROL_STEERING), 0.5f);
    float stored;
    // The raw bits of the slot are copied into a float, so this sees the stored -0.5 that
    // getControl turns back into 0.5.
    std::memcpy(&stored, &car.controls().slots[QE_CAR_CONTROL_STEERING], sizeof stored);
    EXPECT_FLOAT_EQ(stored, -0.5f);
    car.setControl(QE_CAR_CONTROL_THROTTLE, 0.7f);
    EXPECT_FLOAT_EQ(car.getControl(QE_CAR_CONTROL_THROTTLE), 0.7f);
    ASSERT_TRUE(car.transmission().setMode(QE_CAR_MODE_FULL_AUTO));
    car.setControl(QE_CAR_CONTROL_CLUTCH, 1.0f);
    EXPECT_FLOAT_EQ(car.getControl(QE_CAR_CONTROL_CLUTCH), 0.0f) << "the automatic clutch owns the pedal";
    ASSERT_TRUE(car.transmission().setMode(QE_CAR_MODE_MANUAL));
    car.setControl(QE_CAR_CONTROL_CLUTCH, 1.0f);
    EXPECT_FLOAT_EQ(car.getControl(QE_CAR_CONTROL_CLUTCH), 1.0f);
    car.setControlFlag(QE_CAR_CONTROL_HANDBRAKE, 1);
    EXPECT_EQ(car.controls().getByte(QE_CAR_CONTROL_HANDBRAKE), 1);
    // No gear was asked for, so the writes to the other slots must leave this one at its sentinel.
    EXPECT_EQ(car.controls().getInt(QE_CAR_CONTROL_GEAR_REQUEST), QE_CAR_NO_GEAR_REQUEST);
}

TEST(QeCarControls, TransmissionModes)
{
    struct Case { int32_t mode; uint8_t a, b, c; };
    // The five flag triples all differ, so getMode can tell the mode from the flags alone; 3 and 4
    // differ just in brakeReverses.
    const Case cases[] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {2, 0, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 1}};
    QeCarTransmission t{};
    for (const Case& c : cases) {
        ASSERT_TRUE(t.setMode(c.mode));
        EXPECT_EQ(t.autoShift, c.a) << c.mode;
        EXPECT_EQ(t.autoClutch, c.b) << c.mode;
        EXPECT_EQ(t.brakeReverses, c.c) << c.mode;
        EXPECT_EQ(t.getMode(), c.mode);
    }
    // The loop above ended on mode 4, so a refused mode must still read back as 4.
    for (int32_t bad : {5, -1, 100}) {
        EXPECT_FALSE(t.setMode(bad));
        EXPECT_EQ(t.getMode(), 4) << bad << " changes nothing";
    }
}

TEST(QeCarControls, FifthEventOfAStepIsDropped)
{
    QeCarEventQueue queue{};
    const int32_t codes[] = {QE_CAR_EVENT_SHIFT_CLASH, QE_CAR_EVENT_TOUCHDOWN, QE_CAR_EVENT_GEAR_CHANGED,
                             QE_CAR_EVENT_BOOST_STARTED};
    for (int32_t code : codes)
        EXPECT_TRUE(queue.push(code));
    // The four slots are full: the push reports false and the fourth code stays in place instead
    // of being overwritten.
    EXPECT_FALSE(queue.push(QE_CAR_EVENT_BOOST_RECHARGED));
    EXPECT_EQ(queue.count, 4u);
    EXPECT_EQ(queue.codes[3], QE_CAR_EVENT_BOOST_STARTED);
    queue.clear();
    EXPECT_TRUE(queue.push(QE_CAR_EVENT_CREATED));
}

TEST(QeCarBody, IntegrateTurnsTheAxesAboutTheSpin)
{
    QeCarBody b{};
    qeMatrixIdentity(&b.matrix);
    b.linearVelocity = QeVector4{1.0f, 0.0f, 2.0f, 0.0f};
    b.angularVelocity = QeVector4{0.0f, 3.14159265f / 2.0f, 0.0f, 0.0f}; // a quarter turn a second about up
    // One second at pi/2 radians a second gives exactly 90 degrees, and moves the position by the
    // whole linear velocity, (1, 0, 2).
    b.integrate(1.0f);
    EXPECT_FLOAT_EQ(b.matrix.row[3].x, 1.0f);
    EXPECT_FLOAT_EQ(b.matrix.row[3].z, 2.0f);
    // About +y a quarter turn takes forward (+z) to +x and right (+x) to -z.
    EXPECT_NEAR(b.matrix.row[2].x, 1.0f, 1e-6f);
    EXPECT_NEAR(b.matrix.row[0].z, -1.0f, 1e-6f);
    EXPECT_NEAR(b.matrix.row[1].y, 1.0f, 1e-6f);
    // Dividing by the zero row lengths would give NaN, which would fail the comparison with 0.
    QeMatrix4 zero{};
    qeCarOrthonormalise(&zero);
    EXPECT_EQ(zero.row[0].x, 0.0f) << "a zero matrix stays zero";
}
