// Forces and corrections on the chassis as a whole: gravity, air resistance per body axis,
// rolling resistance, downforce at its pressure point, the slipstream between cars, and the
// driving aids the handling switches on. Each changes the body state's velocities directly.
#include "engine/systems/vehicle/QeCar.h"

#include "engine/systems/vehicle/QeCarDivide.h"
#include "engine/systems/vehicle/QeCarManager.h"

#include <cmath>

namespace qevo {

namespace {

using Item = QeCarHandlingItem;

constexpr float kGravity = 9.81f;
constexpr float kRollingResistanceScale = 3.0f;
constexpr float kSlipstreamMinimumDistance = 0.1f; // m
constexpr float kSlipstreamLateralScale = 4.0f;
constexpr float kLeaderShare = 0.333f;             // of the follower's saving the leader gets
constexpr float kSlipstreamFromSpeed = 25.0f;      // m/s
// A car's saving grows linearly with its own speed, from nothing at 25 m/s to full at 66 m/s.
constexpr float kSlipstreamFullSpan = 41.0f;       // m/s over which it fades in
constexpr float kSlipstreamTopRevs = 0.8f;         // of the maximum engine speed
constexpr float kGovernorMargin = 1.2f;
constexpr float kGovernorBrake = 0.25f;            // of the speed per second
constexpr float kYawDampingBelow = 12.0f;          // m/s
constexpr float kYawRateFree = 3.0f;               // rad/s
constexpr float kTiltFree = 0.5f;                  // vertical component of an axis
constexpr float kTiltScale = 6.9930067f;           // full correction at a vertical component of 0.643
constexpr float kTiltRate = 10.0f;                 // rad/s^2 at full correction
constexpr float kCreepBelow = 1.5f;                // m/s
constexpr float kCreepBrakeReleaseBelow = 1.6f;    // m/s
constexpr float kCreepForwardLimit = 0.1f;         // m/s

// A NaN comes out as 0, because fmax returns its other argument.
float clamp01(float v)
{
    return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

QeVector4 along(const QeVector4& axis, float amount)
{
    return QeVector4{axis.x * amount, axis.y * amount, axis.z * amount, 0.0f};
}

void addTo(QeVector4* v, const QeVector4& d)
{
    v->x += d.x;
    v->y += d.y;
    v->z += d.z;
}

// A car without the participation setting still takes part while its brake value is exactly zero.
bool participates(const QeCar& car)
{
    return car.slipstreamParticipation() || car.brakeValue() == 0.0f;
}

} // namespace

// Works in three passes: reset all factors, multiply in the effect of each ordered pair, then
// shape each result by the car's own speed and revs. A factor of 1 means no saving, and smaller
// means less air.
void QeCarManager::slipstream(QeCar* const* cars, uint32_t count)
{
    // The reset has to finish before the pair loop starts, because a pair changes both of its cars
    // and a later reset would wipe savings already gathered.
    for (uint32_t i = 0; i < count; ++i)
        cars[i]->setSlipstreamFactor(1.0f);
    for (uint32_t j = 0; j < count; ++j) {
        QeCar& follower = *cars[j];
        if (!follower.isEnabled())
            continue;
        for (uint32_t k = 0; k < count; ++k) {
            QeCar& leader = *cars[k];
            if (k == j || !leader.isEnabled())
                continue;
            const QeMatrix4& lm = leader.body().matrix;
            const QeVector4 gap = qeVec4Subtract(lm.row[3], follower.body().matrix.row[3]);
            // Measured along the leader's heading, so it is positive when the follower is behind
            // the leader, whichever way the follower points.
            const float ahead = qeVec3Dot(lm.row[2], gap);
            // The wake is as long as the distance the leader covers in one second: 50 m at 50 m/s.
            const float reach = std::fmax(leader.speed(), 0.1f);
            if (ahead < kSlipstreamMinimumDistance || ahead > reach)
                continue;
            // The wake widens with distance. At 20 m behind, an offset of 2.5 m halves the effect
            // and 5 m removes it. The minimum distance tested above keeps this division away from
            // zero.
            const float lateral = clamp01(std::fabs(qeVec3Dot(lm.row[0], gap)) * kSlipstreamLateralScale / ahead);
            // Full strength over the nearer half of the reach, then a linear fall to zero. With a
            // reach of 50 m, a gap of 25 m gives 1 and 37.5 m gives 0.5.
            const float strength = std::fmin(1.0f, 2.0f * (1.0f - ahead / reach));
            const float effect = (1.0f - lateral) * strength;
            // Savings from several cars multiply, and since the effect lies in 0..1 the factor
            // can't go below zero.
            if (participates(follower))
                follower.setSlipstreamFactor(follower.slipstreamFactor() * (1.0f - effect));
            if (participates(leader))
                leader.setSlipstreamFactor(leader.slipstreamFactor() * (1.0f - kLeaderShare * effect));
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        QeCar& car = *cars[i];
        float factor = 1.0f - (1.0f - car.slipstreamFactor()) *
                                  clamp01((car.speed() - kSlipstreamFromSpeed) / kSlipstreamFullSpan);
        const QeCarTransmission& t = car.transmission();
        const float maximum = car.engine().maximumSpeed;
        // In top gear the saving is taken away again over the last fifth of the engine's range. At
        // 90 percent of maximum speed half of it is gone, so a factor of 0.4 becomes 0.7.
        if (t.gear == t.topGear && t.gear != QE_CAR_GEAR_REVERSE && maximum > 0.0f &&
            car.engine().speed > kSlipstreamTopRevs * maximum)
            factor += (1.0f - factor) * clamp01((car.engine().speed / maximum - kSlipstreamTopRevs) * 5.0f);
        // Halves whatever saving is left, which keeps the final factor within 0.5..1.
        car.setSlipstreamFactor((factor + 1.0f) / 2.0f);
    }
}

// The stages run in sequence on the same velocity, so each sees what the previous one left:
// gravity, sideways and vertical drag, forward drag with rolling resistance, then downforce.
void QeCar::aerodynamics(float dt)
{
    QeCarBody& b = bodyState;
    const QeCarHandling& h = handlingCopy;
    const QeMatrix4& m = b.matrix;
    // This multiplies drag and downforce alike, so a car in a slipstream also loses grip from the
    // air.
    const float k = slipstream * h.get(Item::air_density_multiple);
    QeVector4& v = b.linearVelocity;
    v.y -= kGravity * dt;
    const Item sideways[2] = {Item::air_resistance_x, Item::air_resistance_y};
    for (uint32_t axis = 0; axis < 2; ++axis) {
        const float c = qeVec3Dot(v, m.row[axis]);
        // The product of magnitude and signed value is quadratic but keeps its sign, so the push
        // opposes the motion along the axis: -10 m/s gives -100, which the leading minus turns
        // positive.
        addTo(&v, along(m.row[axis], -std::fabs(c) * c * h.get(sideways[axis]) * k * dt * b.inverseMass));
    }

    const QeVector4& forward = m.row[2];
    const float c = qeVec3Dot(v, forward);
    const float drag = std::fabs(c) * c * h.get(Item::air_resistance_z) * k;
    // Throttle lowers a marked wheel's rolling resistance only while a gear is engaged and the
    // clutch control is below 1. At throttle 0.75 such a wheel then counts a quarter.
    const bool rollingCounts = gearbox.gear != QE_CAR_GEAR_NEUTRAL && controlBlock.getFloat(QE_CAR_CONTROL_CLUTCH) < 1.0f;
    float rolling = 0.0f;
    for (const QeCarWheel& w : wheels) {
        if (w.onGround == 0)
            continue;
        float share = w.rollingResistance / float(QE_CAR_WHEELS);
        if (w.rollingOffThrottle != 0 && rollingCounts)
            share *= 1.0f - powerUnit.throttle;
        rolling += share;
    }
    // The mass here cancels against inverseMass below, so rolling resistance slows light and heavy
    // cars equally, unlike drag.
    rolling *= kRollingResistanceScale * b.mass;
    // Drag already carries the sign of the forward speed, while rolling is a plain magnitude and
    // needs its sign chosen here.
    const float force = c > 0.0f ? drag + rolling : drag - rolling;
    addTo(&v, along(forward, -force * dt * b.inverseMass));

    const float speed = qeVec3Length(v);
    if (!(speed > 0.0f))
        return;
    const float directionality = h.get(Item::downforce_directionality);
    // The cosine between heading and travel: 1 when driving straight ahead, 0 when sliding
    // sideways. Downforce exists only above the directionality threshold.
    const float q = qeVec3Dot(forward, v) / speed;
    if (!(q > directionality))
        return;
    // Rescales the cosine from threshold..1 to 0..1 before squaring. With a threshold of 0.5, a
    // cosine of 0.75 counts half the speed and so a quarter of the downforce.
    const float s = qeCarDivide(q - directionality, 1.0f - directionality) * speed;
    const float downforce =
        (h.get(Item::downforce_central) + h.get(Item::downforce_rear_and_front)) * k * s * s * damage.aeroFactor;
    bool anyInAir = false;
    for (const QeCarWheel& w : wheels)
        anyInAir = anyInAir || w.onGround == 0;
    // One wheel off the ground is enough to switch to the airborne pressure points, which differ
    // for rising and falling.
    const float point = !anyInAir  ? h.get(Item::downforce_pressure_point)
                        : v.y > 0.0f ? h.get(Item::downforce_pressure_point_in_air_upwards)
                                     : h.get(Item::downforce_pressure_point_in_air);
    const float rearZ = (wheels[QE_CAR_WHEEL_REAR_LEFT].mount.z + wheels[QE_CAR_WHEEL_REAR_RIGHT].mount.z) * 0.5f;
    const float frontZ = (wheels[QE_CAR_WHEEL_FRONT_LEFT].mount.z + wheels[QE_CAR_WHEEL_FRONT_RIGHT].mount.z) * 0.5f;
    // A point of 0 lies at the rear axle and 1 at the front. With axles at -1.3 and 1.2 m, 0.4
    // puts it at -0.3 m.
    const QeVector4 offset = along(forward, (1.0f - point) * rearZ + point * frontZ);
    const QeVector4 impulse = along(m.row[1], -downforce * dt);
    addTo(&v, along(impulse, b.inverseMass));
    addTo(&b.angularVelocity, b.angularImpulse(offset, impulse));
}

// Applies with manual shifting only, and holds the car near the speed its current gear allows.
void QeCar::speedGovernor(float dt)
{
    governor = 0.0f;
    if (gearbox.autoShift != 0)
        return;
    const float ratio = gearbox.ratio(gearbox.gear);
    if (gearbox.gear == QE_CAR_GEAR_NEUTRAL || !(ratio > 0.0f))
        return;
    // The first driven wheel sets the radius; wheel 0 serves if none is driven.
    float radius = wheels[0].radius;
    for (const QeCarWheel& w : wheels)
        if (w.driven != 0) {
            radius = w.radius;
            break;
        }
    // For example, an engine maximum of 800 rad/s, a ratio of 0.1 and a radius of 0.33 m give 26.4
    // m/s, or about 31.7 with the margin.
    const float limit = std::fabs(powerUnit.maximumSpeed * ratio * radius) * kGovernorMargin;
    const float forwardSpeed = qeVec3Dot(bodyState.linearVelocity, bodyState.matrix.row[2]);
    bool allGrounded = true;
    for (const QeCarWheel& w : wheels)
        allGrounded = allGrounded && w.onGround != 0;
    if (!(forwardSpeed > limit) || !allGrounded)
        return;
    governor = forwardSpeed / limit;
    // Spins and chassis velocity shrink by the same factor, so this braking adds no slip between
    // tyre and road.
    const float keep = 1.0f - kGovernorBrake * dt;
    for (QeCarWheel& w : wheels)
        w.spin *= keep;
    bodyState.linearVelocity = qeVec4Scale(bodyState.linearVelocity, keep);
}

void QeCar::yawDamping(float dt)
{
    if (!handlingCopy.flag(QeCarHandlingFlag::YawDamping))
        return;
    // Full damping at 8 m/s and below, none from 12 m/s.
    const float a = clamp01((kYawDampingBelow - speed()) * 0.25f);
    if (!(a > 0.0f))
        return;
    // Rises from 0 at 3 rad/s to 1 at 6. At 10 m/s and 4.5 rad/s both weights are 0.5, so the
    // whole angular velocity, roll and pitch included, decays by 0.5 per second.
    const float c = clamp01((std::fabs(bodyState.angularVelocity.y) - kYawRateFree) / kYawRateFree);
    bodyState.angularVelocity = qeVec4Scale(bodyState.angularVelocity, 1.0f - 2.0f * c * a * dt);
}

// The scale climbs to its cap while all wheels are in the air and sinks gradually to 1 after
// touchdown, so it outlasts the landing.
void QeCar::airTime(float dt)
{
    bool anyGrounded = false;
    for (const QeCarWheel& w : wheels)
        anyGrounded = anyGrounded || w.onGround != 0;
    if (anyGrounded)
        airTimeScale = std::fmax(airTimeScale - handlingCopy.get(Item::jumpassist_fall_rate) * dt, 1.0f);
    else
        airTimeScale = std::fmin(airTimeScale + handlingCopy.get(Item::jumpassist_third) * dt,
                                 handlingCopy.get(Item::jumpassist_multiple_cap));
}

void QeCar::rollPitchLimiter(float dt)
{
    if (!handlingCopy.flag(QeCarHandlingFlag::RollPitchLimiter))
        return;
    const QeMatrix4& m = bodyState.matrix;
    QeVector4& w = bodyState.angularVelocity;
    const float roll = m.row[0].y;
    if (std::fabs(roll) > kTiltFree) {
        // A vertical component of 0.5715 gives about half correction, or 5 rad/s^2.
        const float c = clamp01((std::fabs(roll) - kTiltFree) * kTiltScale);
        if (qeVec3Dot(w, m.row[2]) * roll < 0.0f) {
            // At full correction the spin about every axis is dropped before the correction is
            // added.
            if (c == 1.0f)
                w.setZero();
            addTo(&w, along(m.row[2], (roll > 0.0f ? c : -c) * kTiltRate * dt));
        }
    }
    const float pitch = m.row[2].y;
    if (std::fabs(pitch) > kTiltFree) {
        const float c = clamp01((std::fabs(pitch) - kTiltFree) * kTiltScale);
        // The signs are reversed from the roll case because a positive turn about the right axis
        // lowers the forward axis.
        if (qeVec3Dot(w, m.row[0]) * pitch > 0.0f) {
            if (c == 1.0f)
                w.setZero();
            addTo(&w, along(m.row[0], (pitch >= 0.0f ? -c : c) * kTiltRate * dt));
        }
    }
    w.w = 0.0f;
}

void QeCar::lowSpeedCreep(float dt)
{
    if (!handlingCopy.flag(QeCarHandlingFlag::Creep))
        return;
    const QeVector4& forward = bodyState.matrix.row[2];
    const float carSpeed = speed();
    if (carSpeed < kCreepBelow && damage.hold == 0)
        addTo(&bodyState.linearVelocity, along(forward, -brake * dt));
    // Uses the velocity just changed above, so the brake lets go in the same step that forward
    // speed falls to the limit. With brake at zero, standstillBrake has no effect either.
    if (carSpeed < kCreepBrakeReleaseBelow && qeVec3Dot(bodyState.linearVelocity, forward) <= kCreepForwardLimit)
        brake = 0.0f;
}

void QeCar::standstillBrake(float dt)
{
    const float rate = handlingCopy.get(Item::magic_brake);
    if (!(rate > 0.0f))
        return;
    const float carSpeed = speed();
    if (!(carSpeed > 0.0f))
        return;
    uint32_t grounded = 0;
    for (const QeCarWheel& w : wheels)
        grounded += w.onGround != 0 ? 1 : 0;
    // The reduction scales with the share of wheels on the ground. Stopping at zero keeps the
    // brake from reversing the car.
    const float reduced = std::fmax(carSpeed - float(grounded) / float(QE_CAR_WHEELS) * brake * rate * dt, 0.0f);
    bodyState.linearVelocity = qeVec4Scale(bodyState.linearVelocity, reduced / carSpeed);
}

} // namespace qevo
