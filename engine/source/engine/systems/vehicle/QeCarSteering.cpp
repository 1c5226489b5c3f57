// Steering: the driver's demand becomes each wheel's steering cosine and sine, in the direct mode
// or the pad mode with its speed-dependent lock, input curve and self-steer into a slide; then
// the front axle's Ackermann geometry, the low-speed rear steer and each wheel's toe.
#include "engine/systems/vehicle/QeCar.h"

#include "engine/systems/vehicle/QeCarDivide.h"

#include <cmath>

namespace qevo {

namespace {

using Item = QeCarHandlingItem;

constexpr float kSlipAngleFromSpeed = 2.0f;  // m/s below which the demand stands for the slip angle
constexpr float kWobbleGain = 0.14f;
constexpr float kStraight = 1e-7f;           // rad
constexpr float kRearSteerBelow = 15.0f;     // m/s
constexpr int32_t kRearCounterSteer = 1;

float clamp01(float v)
{
    return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

float clampUnit(float v)
{
    return std::fmin(std::fmax(v, -1.0f), 1.0f);
}

// Zero counts as positive, so the result is never 0.
float signOf(float v)
{
    return v < 0.0f ? -1.0f : 1.0f;
}

// The lock-by-speed table at `speed`: index clamped to 0..23, the fraction 1 at the top.
float tableLock(const QeCarHandling& h, float speed)
{
    // With a scale of 4, a speed of 10 gives position 2.5, halfway between entries 2 and 3.
    const float position = std::fmax(qeCarDivide(speed, h.steeringTableScale), 0.0f);
    const uint32_t last = QE_CAR_STEERING_ENTRIES - 2;
    // The comparison is made in float before the cast, since a position too large for uint32_t has
    // no defined conversion. Position 23.4 blends entries 23 and 24; from 24 on the last entry
    // holds.
    const uint32_t index = position >= float(last) ? last : uint32_t(position);
    const float fraction = position >= float(last) ? std::fmin(position - float(last), 1.0f) : position - float(index);
    return h.steeringTable[index] + (h.steeringTable[index + 1] - h.steeringTable[index]) * fraction;
}

// Adds the angle with the sum formulas for cosine and sine. Both results are worked out before
// either is stored, because each needs both old values.
void turnBy(QeCarWheel& w, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const float cosine = w.steerCos * c - w.steerSin * s;
    const float sine = w.steerSin * c + w.steerCos * s;
    w.steerCos = cosine;
    w.steerSin = sine;
}

} // namespace

// Takes effect at the next steer(), which reads the mode from the control block.
void QeCar::setPadSteering(bool on)
{
    controlBlock.setInt(QE_CAR_STEERING_PAD_MODE, on ? 1 : 0);
}

// Below 2 m/s the measured angle would be mostly noise, so the demand stands in for it. From 2 to
// 4 m/s the two are blended, half and half at 3, so the result does not jump.
float QeCar::frontSlipAngle() const
{
    const float lock = handlingCopy.get(Item::max_steering_lock);
    const float demand = getControl(QE_CAR_CONTROL_STEERING);
    const float carSpeed = speed();
    if (carSpeed < kSlipAngleFromSpeed)
        return demand * lock;
    const float blend = clamp01((carSpeed - kSlipAngleFromSpeed) * 0.5f);
    const QeMatrix4& m = bodyState.matrix;
    const QeCarWheel& left = wheels[QE_CAR_WHEEL_FRONT_LEFT];
    const QeCarWheel& right = wheels[QE_CAR_WHEEL_FRONT_RIGHT];
    const QeVector4 local{(left.mount.x + right.mount.x) * 0.5f, (left.mount.y + right.mount.y) * 0.5f,
                          (left.mount.z + right.mount.z) * 0.5f, 0.0f};
    const QeVector4 offset = qeVec4Add(qeVec4Add(qeVec4Scale(m.row[0], local.x), qeVec4Scale(m.row[1], local.y)),
                                       qeVec4Scale(m.row[2], local.z));
    // The velocity of the front axle's midpoint: the chassis velocity plus what the yaw, pitch and
    // roll add at that offset.
    const QeVector4 v = qeVec4Add(bodyState.linearVelocity, qeVec3Cross(bodyState.angularVelocity, offset));
    const float forward = qeVec3Dot(v, m.row[2]);
    const float lateral = qeVec3Dot(v, m.row[0]);
    const float angle = forward != 0.0f ? std::atan(lateral / forward) : 0.0f;
    return blend * angle + (1.0f - blend) * demand * lock;
}

float QeCar::padSteerAngle(float s)
{
    const QeCarHandling& h = handlingCopy;
    const float lock0 = h.get(Item::max_steering_lock);
    const float minLock = h.get(Item::pad_min_lock);
    const float carSpeed = speed();
    // The power is taken of the size alone, as a negative base with a fractional exponent gives
    // NaN. With linearity 2, a demand of -0.5 becomes -0.25.
    const float u = signOf(s) * std::pow(std::fabs(s), h.get(Item::pad_linearity));

    float lock;
    if (h.ints[uint32_t(Item::steering_table_present)] != 0) {
        lock = tableLock(h, carSpeed);
    } else {
        const float full = h.get(Item::speed_for_full_pad_lock);
        // The lock falls in inverse proportion to speed: 0.6 rad with full lock up to 10 m/s
        // leaves 0.2 rad at 30 m/s. The minimum lock applies to this branch and not to the table.
        lock = carSpeed > full && carSpeed > 0.0f ? lock0 * full / carSpeed : lock0;
        lock = std::fmax(lock, minLock);
    }

    float rate = h.get(Item::pad_auto_steer);
    const float speedThreshold = h.get(Item::selfsteer_speed_threshold);
    if (speedThreshold > 0.0f) {
        const float low = h.get(Item::selfsteer_low_speeds);
        // Rises from the low-speed rate at standstill to the full rate at the threshold: 0.2 and
        // 0.8 with a threshold of 20 m/s give 0.5 at 10 m/s.
        rate = low + (h.get(Item::pad_auto_steer) - low) * std::fmin(1.0f, carSpeed / speedThreshold);
    }
    // Replaces the rate found above: none at full lock, growing to the full rate as the lock
    // shrinks to its minimum.
    if (h.flag(QeCarHandlingFlag::SelfSteerRule))
        rate = h.get(Item::pad_auto_steer) * clamp01(qeCarDivide(lock0 - lock, lock0 - minLock));
    const float angleThreshold = h.get(Item::selfsteer_angle_threshold);
    if (angleThreshold > 0.0f && carSpeed > 0.0f) {
        const QeMatrix4& m = bodyState.matrix;
        const QeVector4& v = bodyState.linearVelocity;
        // Rounding can push the quotient just past 1, where acos gives NaN, hence the clamp.
        const float slide = std::acos(clampUnit(qeVec3Dot(m.row[2], v) / carSpeed));
        const float lowAngle = h.get(Item::selfsteer_lowangle_threshold);
        const float fa = clamp01(qeCarDivide(slide - lowAngle, angleThreshold - lowAngle));
        // Positive yaw turns the nose towards +x (the car's left): into a slide that goes left.
        const float intoSlide = qeVec3Dot(bodyState.angularVelocity, m.row[1]) * signOf(qeVec3Dot(v, m.row[0]));
        const float minReturn = h.get(Item::selfsteer_min_return_rate);
        // Self-steer fades as the nose already turns into the slide: with return rates 0.5 and
        // 1.5, a yaw of 1 rad/s halves it and 1.5 removes it.
        const float fr = clamp01(qeCarDivide(intoSlide - minReturn, h.get(Item::selfsteer_max_return_rate) - minReturn));
        rate = (1.0f - fr) * fa * rate;
    }

    float selfSteer = rate * frontSlipAngle();
    const float onlyWhenNeeded = h.get(Item::selfsteer_only_when_needed);
    // A dead zone sized by the current lock: at 0.1 and a lock of 0.4 rad, a self-steer of -0.1
    // becomes -0.06.
    if (onlyWhenNeeded > 0.0f)
        selfSteer = signOf(selfSteer) * std::fmax(std::fabs(selfSteer) - onlyWhenNeeded * lock, 0.0f);
    // When driver and self-steer agree in direction, the help is scaled towards the driver's
    // share: 0.2 rad at u = 0.25 drops to 0.05 with the item at 1 and stays 0.2 with it at 0.
    if (selfSteer != 0.0f && signOf(selfSteer) == signOf(u) && u != 0.0f)
        selfSteer += (std::fabs(u) * selfSteer - selfSteer) * h.get(Item::selfsteer_only_if_correcting);

    // Both angles are clamped before they are compared, so self-steer that the lock cuts off does
    // not count in driftSteer.
    const float driven = std::fmin(std::fmax(lock * u, -lock0), lock0);
    const float angle = std::fmin(std::fmax(lock * u + selfSteer, -lock0), lock0);
    driftSteer = clamp01(qeCarDivide(std::fabs(angle - driven), lock0));
    return angle;
}

void QeCar::steer(float)
{
    const QeCarHandling& h = handlingCopy;
    const float lock0 = h.get(Item::max_steering_lock);
    const float carSpeed = speed();
    float s = getControl(QE_CAR_CONTROL_STEERING);
    const float wobble = damage.steeringWobble;
    if (wobble > 0.0f) {
        // The product of two sines of different rates gives an uneven sway. Below a wobble of 0.5
        // it is kept negative, so the car pulls to one side.
        float o = std::sin(8.0f * runTime) * std::sin(5.3f * runTime);
        if (wobble < 0.5f)
            o = -std::fabs(o);
        // Fades in with speed up to 5 m/s; a wobble of 0.5 then moves the demand by at most 0.105.
        s += o * (wobble + 1.0f) / 2.0f * std::fmin(1.0f, 0.2f * carSpeed) * kWobbleGain;
    }
    s = clampUnit(s);
    driftSteer = 0.0f;
    const float angle = controlBlock.getInt(QE_CAR_STEERING_PAD_MODE) != 0 ? padSteerAngle(s) : lock0 * s;

    // Every wheel starts straight, because the steps below skip the front wheels at a near-zero
    // angle and the rear ones unless they counter-steer.
    for (QeCarWheel& w : wheels) {
        w.steerCos = 1.0f;
        w.steerSin = 0.0f;
    }
    QeCarWheel& left = wheels[QE_CAR_WHEEL_FRONT_LEFT];
    QeCarWheel& right = wheels[QE_CAR_WHEEL_FRONT_RIGHT];
    if (std::fabs(angle) > kStraight) {
        const float wheelbase = (left.mount.z + right.mount.z - wheels[0].mount.z - wheels[1].mount.z) * 0.5f;
        const float track = right.mount.x - left.mount.x; // negative: x is positive on the left
        const float radius = -(std::cos(angle) / std::sin(angle)) * wheelbase;
        // Each front wheel gets its own turning radius over the wheelbase. With a 2.6 m wheelbase,
        // 1.6 m track and 0.3 rad, k is -2.93 on the left and -3.54 on the right, so the inner
        // left wheel turns 0.329 rad and the outer 0.275.
        const float k[2] = {qeCarDivide(radius - track / 2.0f, wheelbase), qeCarDivide(radius + track / 2.0f, wheelbase)};
        QeCarWheel* front[2] = {&left, &right};
        for (uint32_t i = 0; i < 2; ++i) {
            const float n = std::sqrt(k[i] * k[i] + 1.0f);
            front[i]->steerSin = -signOf(k[i]) / n;
            front[i]->steerCos = std::fabs(k[i]) / n;
            // lockLimit counts the front wheels from 0, unlike damage.toe, which goes by wheel
            // index. The cap acts on the sine, so the cosine is found again to keep the pair at
            // unit length.
            const float limit = damage.lockLimit[i];
            if (limit < 1.0f && std::fabs(front[i]->steerSin) > lock0 * limit) {
                front[i]->steerSin = signOf(front[i]->steerSin) * lock0 * limit;
                front[i]->steerCos = std::sqrt(std::fmax(1.0f - front[i]->steerSin * front[i]->steerSin, 0.0f));
            }
        }
    }
    if (h.valueA() == kRearCounterSteer && carSpeed < kRearSteerBelow) {
        const QeCarWheel* sameSide[2] = {&left, &right};
        for (uint32_t i = 0; i < 2; ++i) {
            QeCarWheel& rear = wheels[i];
            // Opposes the front wheel on the same side, after its damage limit: fully at
            // standstill, half at 7.5 m/s, nothing at 15, so there is no step where it ends.
            rear.steerSin = -(1.0f - carSpeed / kRearSteerBelow) * sameSide[i]->steerSin;
            rear.steerCos = std::sqrt(std::fmax(1.0f - rear.steerSin * rear.steerSin, 0.0f));
        }
    }
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        QeCarWheel& w = wheels[i];
        const float toe = damage.toe[i] + h.get(i >= QE_CAR_WHEEL_FRONT_LEFT ? Item::toe_in_front : Item::toe_in_rear);
        // Toe comes last, on top of the steering and outside the lock limit, with opposite signs
        // on the two sides of an axle.
        turnBy(w, i % 2 == 0 ? toe : -toe);
        w.steerAngle = std::atan2(w.steerSin, w.steerCos);
    }
}

} // namespace qevo
