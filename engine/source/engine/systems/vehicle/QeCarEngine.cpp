// The engine's set-up from the handling record, its torque rule and the boost state machine.
#include "engine/systems/vehicle/QeCarEngine.h"

#include "engine/systems/vehicle/QeCarControls.h"
#include "engine/systems/vehicle/QeCarDivide.h"

#include <cmath>

namespace qevo {

namespace {

using Item = QeCarHandlingItem;

constexpr float kShakeDamping = 4.0f;       // 1/s
constexpr float kShakeStiffness = 9.0f;     // 1/s^2
constexpr float kShakeKick = 0.15f;
constexpr float kShakeKickRate[2] = {15.0f, 25.0f}; // kicks per second
constexpr float kShakeLimit = 0.00375f;
constexpr float kShakeBounce = 0.8f;
constexpr float kMisfireRate = 2.2f;
constexpr float kFrictionScale = 3000.0f;
constexpr float kFrictionInertiaScale = 5.0f;
constexpr float kFrictionSpeedSpan = 30.0f; // rad/s over which friction builds up
constexpr float kSmallestTorqueSpeed = 20.0f; // rad/s: power over a smaller speed is not torque
constexpr float kStarterTorquePerInertia = 333.33f;
constexpr float kCrankWrap = 1000.0f * 3.14159265f;
// A full charge lasts 6 seconds of use; at the recharge rate below, an empty one takes 4 seconds
// to fill.
constexpr float kBoostDrain = 1.0f / 6.0f;  // charge per second while active
constexpr float kBoostRecharge = 0.25f;     // charge per second while recharging
constexpr int32_t kBoostUses = 8;
constexpr int32_t kEventBoostStarted = QE_CAR_EVENT_BOOST_STARTED;
constexpr int32_t kEventBoostRecharged = QE_CAR_EVENT_BOOST_RECHARGED;

float clamp01(float v)
{
    return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

} // namespace

// A linear congruential step modulo 2^32. The upper 16 bits are returned, since the low bits of
// such a generator repeat after short periods.
uint32_t QeCarRandom::next()
{
    state = state * 1103515245u + 1079528463u;
    return state >> 16;
}

// With a curve step of 50, a speed of 125 gives position 2.5, halfway between entries 2 and 3.
float qeCarPowerAt(const QeCarHandling& handling, float speed)
{
    const float position = qeCarDivide(speed, handling.powerCurveStep);
    // Written as a negated test so that a NaN position also ends here, before the cast to an
    // integer.
    if (!(position >= 0.0f) || position > float(QE_CAR_POWER_CURVE_ENTRIES - 1))
        return 0.0f;
    const uint32_t lower = uint32_t(position);
    if (handling.powerCurve[lower] == 0.0f)
        return 0.0f;
    // At exactly the last entry there is no upper neighbour to interpolate with.
    if (lower + 1 >= QE_CAR_POWER_CURVE_ENTRIES)
        return handling.powerCurve[lower];
    const float fraction = position - float(lower);
    return handling.powerCurve[lower] + (handling.powerCurve[lower + 1] - handling.powerCurve[lower]) * fraction;
}

// Keeps a pointer to the record as well as copies, so a changed record needs a new setup. torque()
// reads through the pointer and must not run before this.
void QeCarEngine::setup(const QeCarHandling& h)
{
    handling = &h;
    inertia = h.get(Item::engine_inertia);
    idleSpeed = h.get(Item::idle_rate);
    starterStrength = h.get(Item::starter_motor_strength_multiple);
    layout = h.engineLayout;
    friction = h.get(Item::engine_friction);
    maximumSpeed = h.get(Item::rev_limit);
    maximumPower = 0.0f;
    peakTorque = 0.0f;
    for (uint32_t i = 0; i < QE_CAR_POWER_CURVE_ENTRIES; ++i) {
        maximumPower = std::fmax(maximumPower, h.powerCurve[i]);
        if (i > 0)
            peakTorque = std::fmax(peakTorque, qeCarDivide(h.powerCurve[i], float(i) * h.powerCurveStep));
    }
    rollingBackTorque = peakTorque;
}

void QeCarEngine::reset()
{
    throttle = 0.0f;
    starterEngaged = 0;
    starterKick = 1.0f;
    misfireTimeLeft = 0.0f;
    timeSinceLimiter = 9999.0f;
    brakingScale = 1.0f;
    releaseFactor = 1.0f;
    previousSpeed = 0.0f;
    shake[0] = shake[1] = QeCarEngineOscillator{0.0f, 0.0f};
    smoothedSpeed = 0.0f;
    speedState = 0.0f;
    speed = 0.0f;
    crankAngle = 0.0f;
    shiftEventCount = 0;
}

// Two damped springs, kicked at random. Velocity is updated before position, which keeps the
// explicit integration stable at small steps; below 99% of idle both keep their last state.
void QeCarEngine::shakeStep(float dt, QeCarRandom& random)
{
    if (speedState < 0.99f * idleSpeed)
        return;
    for (uint32_t i = 0; i < 2; ++i) {
        QeCarEngineOscillator& o = shake[i];
        o.velocity = (1.0f - kShakeDamping * dt) * o.velocity - o.position * dt * kShakeStiffness;
        if (random.chance(kShakeKickRate[i] * dt))
            o.velocity += random.uniform(-kShakeKick, kShakeKick);
        o.position += o.velocity * dt;
        if (std::fabs(o.position) > kShakeLimit) {
            o.position = o.position > 0.0f ? kShakeLimit : -kShakeLimit;
            o.velocity = -kShakeBounce * o.velocity;
        }
    }
}

// Returns a power-like amount that torque() divides by speed. It opposes the rotation and vanishes
// at idle: with idle 100, a speed of 400 counts as min(400, 300) = 300.
float QeCarEngine::frictionAt(float engineSpeed) const
{
    const float k = releaseFactor * brakingScale * friction * kFrictionScale;
    const float j = kFrictionInertiaScale * inertia;
    if (engineSpeed > 0.0f)
        return -k * j * std::fmin(std::fabs(engineSpeed), std::fabs(engineSpeed - idleSpeed)) / kFrictionSpeedSpan;
    return k * j * std::fabs(engineSpeed) / kFrictionSpeedSpan;
}

// The random draws share one generator, so adding or reordering them changes every later draw.
float QeCarEngine::torque(float dt, const QeCarEngineInputs& in, QeCarRandom& random)
{
    const QeCarHandling& h = *handling;
    const float omega = speedState;
    shakeStep(dt, random);

    misfireTimeLeft = std::fmax(misfireTimeLeft - dt, 0.0f);
    // A misfire cuts the drive for 0.02 to 0.08 s. Scaling the chance by dt keeps the rate
    // independent of step length.
    if (in.damage.misfire > 0.0f && misfireTimeLeft <= 0.0f && random.chance(kMisfireRate * in.damage.misfire * dt))
        misfireTimeLeft = 0.02f + random.uniform(0.0f, 0.06f);

    float driveShare;
    if (omega > maximumSpeed) {
        timeSinceLimiter = 0.0f;
        driveShare = 0.0f;
    } else {
        timeSinceLimiter += dt;
        driveShare = misfireTimeLeft > 0.0f ? 0.0f : throttle;
    }

    // Rolling back in first the engine pulls with its rolling-back torque: as a power at the
    // speed the torque rule divides by, so that torque is what reaches the clutch.
    const bool rollingBack = in.gear == QE_CAR_GEAR_FIRST && in.forwardSpeed < 0.0f;
    const float power = rollingBack ? rollingBackTorque * std::fmax(std::fabs(omega), kSmallestTorqueSpeed)
                                    : qeCarPowerAt(h, omega);
    // With a full tank and a weight factor of 0.05 the drive is divided by 1.05.
    const float fuelLoad = 1.0f + qeCarDivide(in.fuel, h.fuelCapacity()) * h.get(Item::fuel_weight_factor);
    float drive = in.damage.powerFactor * power * h.get(Item::weather_power_multiple) / fuelLoad;
    if (in.boostActive != 0)
        drive *= 2.0f;
    if (omega < 0.9f * idleSpeed)
        driveShare = 0.0f;

    float result;
    if (in.fuel <= 0.0f || in.switchedOff != 0) {
        throttle = 0.0f;
        starterEngaged = 0;
        // Adding idleSpeed moves the point of no friction from idle to rest, so a dead engine runs
        // down to a stop instead of settling at idle.
        result = frictionAt(omega + idleSpeed);
    } else {
        result = (1.0f - driveShare) * frictionAt(omega) + driveShare * drive;
    }
    result /= std::fmax(std::fabs(omega), kSmallestTorqueSpeed);

    // The starter sets a lower bound on the torque up to 125% of idle, overlapping the 90% at
    // which the engine's own drive begins.
    if (starterEngaged != 0 && omega < 1.25f * idleSpeed)
        result = std::fmax(result, inertia * kStarterTorquePerInertia * starterKick * starterStrength);
    // Redrawn on each step of slow cranking for use in the next step; above this speed the last
    // draw is kept.
    if (omega < 0.3125f * idleSpeed)
        starterKick = 0.4f + random.uniform(0.0f, 1.2f);

    crankAngle += omega * dt;
    // The wrap is 500 whole turns, so the crank's visible angle does not jump.
    if (std::fabs(crankAngle) > kCrankWrap)
        crankAngle = std::fmod(crankAngle, kCrankWrap);
    // The clamp stops a step longer than a third of a second from overshooting.
    smoothedSpeed += (omega - smoothedSpeed) * clamp01(3.0f * dt);
    return result;
}

void QeCarBoost::prepare(bool fitted)
{
    state = fitted ? QE_CAR_BOOST_RECHARGING : QE_CAR_BOOST_EMPTY;
    charge = 0.0f;
    usesLeft = fitted ? kBoostUses : 0;
    gearAtStart = 0;
}

// Requests count in the ready state alone. A use is taken at the start, so after the eighth the
// charge drains into the empty state, which has no way out but prepare().
int32_t QeCarBoost::step(float dt, bool requested, int32_t gear)
{
    switch (state) {
    case QE_CAR_BOOST_READY:
        if (!requested)
            return -1;
        state = QE_CAR_BOOST_ACTIVE;
        gearAtStart = gear;
        if (usesLeft > 0)
            --usesLeft;
        return kEventBoostStarted;
    case QE_CAR_BOOST_ACTIVE:
        charge -= dt * kBoostDrain;
        if (charge < 0.0f) {
            charge = 0.0f;
            state = usesLeft > 0 ? QE_CAR_BOOST_RECHARGING : QE_CAR_BOOST_EMPTY;
        }
        return -1;
    case QE_CAR_BOOST_RECHARGING:
        charge += dt * kBoostRecharge;
        if (charge > 1.0f) {
            charge = 1.0f;
            state = QE_CAR_BOOST_READY;
            return kEventBoostRecharged;
        }
        return -1;
    default:
        return -1;
    }
}

} // namespace qevo
