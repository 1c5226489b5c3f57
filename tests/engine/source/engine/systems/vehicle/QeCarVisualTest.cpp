// The presentation pose against hand-worked figures: rest gives an identity tilt, the smoothed
// acceleration clamped by its caps, an axle beyond its visual limit lifts and pitches the body,
// and wheel angles wrap at 100 pi.
#include "engine/systems/vehicle/QeCar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qevo;

namespace {

using Item = QeCarHandlingItem;

// Wheelbase 2.6 m about the body origin, visual limits 0.1 m, amplifications off, vibration
// gated off (the noise never reaches a threshold of 2).
void prepareVisual(QeCar& car, float rate = 0.0f)
{
    QeCarHandling h;
    std::memset(&h, 0, sizeof h);
    h.values[uint32_t(Item::visual_acc_new_rate)] = rate;
    h.values[uint32_t(Item::visual_acc_cap_roll)] = 2.0f;
    h.values[uint32_t(Item::visual_acc_cap_pitch)] = 4.0f;
    h.values[uint32_t(Item::visual_amplification_roll)] = 1.0f;
    h.values[uint32_t(Item::visual_amplification_pitch)] = 1.0f;
    h.values[uint32_t(Item::visual_vib_min_threshold)] = 2.0f;
    h.values[uint32_t(Item::visual_vib_max_threshold)] = 3.0f;
    h.values[uint32_t(Item::visual_front_max_height)] = 0.1f;
    h.values[uint32_t(Item::visual_rear_max_height)] = 0.1f;
    car.controls().clear();
    car.applyHandling(h);
    qeMatrixIdentity(&car.body().matrix);
    const float x[4] = {0.75f, -0.75f, 0.75f, -0.75f};
    const float z[4] = {-1.3f, -1.3f, 1.3f, 1.3f};
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
        car.wheel(i).mount = QeVector4{x[i], 0.0f, z[i], 1.0f};
    car.resetVisualNoise();
}

void expectRow(const QeVector4& row, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(row.x, x, 1e-5f) << what;
    EXPECT_NEAR(row.y, y, 1e-5f) << what;
    EXPECT_NEAR(row.z, z, 1e-5f) << what;
}

} // namespace

TEST(QeCarVisual, AtRestTheTiltIsIdentity)
{
    QeCar car;
    prepareVisual(car);
    car.visualBodyMotion(0.01f);
    const QeMatrix4& t = car.visualTiltMatrix();
    expectRow(t.row[0], 1, 0, 0, "right");
    expectRow(t.row[1], 0, 1, 0, "up");
    expectRow(t.row[2], 0, 0, 1, "forward");
    expectRow(t.row[3], 0, 0, 0, "no lift");
}

TEST(QeCarVisual, FullRateAccelerationIsTheRawOneClamped)
{
    QeCar car;
    prepareVisual(car, 2.0f);
    car.body().linearVelocity = QeVector4{3, 0, -5, 0}; // from rest within one second
    car.visualBodyMotion(1.0f);
    expectRow(car.smoothedVisualAcceleration(), 2, 0, -4, "caps 2 across and 4 along");
}

TEST(QeCarVisual, AxlesBeyondTheirLimitLiftAndPitchTheBody)
{
    QeCar both;
    prepareVisual(both);
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
        both.wheel(i).compression = 0.15f;
    both.visualBodyMotion(0.01f);
    expectRow(both.visualTiltMatrix().row[1], 0, 1, 0, "both axles: no pitch");
    expectRow(both.visualTiltMatrix().row[3], 0, 0.05f, 0, "lifted by the common 0.05");

    // Rear 0.06 beyond: 1.3 x 0.06 / 2.6 = 0.03 of it lifts, the other 0.03 pitches about the
    // front axle: a forward lean of 0.03 / 1.3.
    QeCar rear;
    prepareVisual(rear);
    rear.wheel(0).compression = rear.wheel(1).compression = 0.16f;
    rear.visualBodyMotion(0.01f);
    const float lean = 0.03f / 1.3f;
    const float n = std::sqrt(1.0f + lean * lean);
    const QeMatrix4& t = rear.visualTiltMatrix();
    expectRow(t.row[1], 0, 1 / n, lean / n, "up leans forward");
    expectRow(t.row[2], 0, -lean / n, 1 / n, "the nose goes down");
    expectRow(t.row[3], 0, 0.03f / n, 0.03f * lean / n, "lift along the visual up");
}

TEST(QeCarVisual, WheelAnglesWrapAtAHundredPi)
{
    QeCar car;
    prepareVisual(car);
    car.wheel(0).spin = 100.0f;
    car.wheel(1).spin = -100.0f;
    for (int i = 0; i < 400; ++i)
        car.wheelAngles(0.01f);
    EXPECT_NEAR(car.wheel(0).angle, 400.0f - 628.31854f, 1e-2f);
    EXPECT_NEAR(car.wheel(1).angle, -400.0f + 628.31854f, 1e-2f);
}
