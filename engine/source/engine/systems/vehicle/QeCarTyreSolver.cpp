// The tyre stage of the car step: the ground probes at the current and the predicted pose, the
// response matrices that couple the four wheels through the chassis, and the sub-stepped solver
// that advances engine, clutch, differentials, brakes, suspension and tyres together and then
// moves the chassis by what the wheels gave it.
#include "engine/systems/vehicle/QeCar.h"

#include "engine/systems/vehicle/QeCarContactSet.h"
#include "engine/systems/vehicle/QeCarDivide.h"
#include "engine/systems/vehicle/QeSurfaceMechanics.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cmath>
#include <cstring>

namespace qevo {

namespace {

using Item = QeCarHandlingItem;

constexpr uint32_t kGroundProbeFilter = 0x42; // group 2, bodies skipped: the car never finds itself
constexpr float kProbeMargin = 0.25f;         // m beyond the wheel's travel at both ends
constexpr float kSteepestGround = 0.25881904f; // cos 75 degrees
constexpr float kAirTimeForTouchdown = 0.5f;
constexpr float kGravity = 9.81f;
constexpr float kSubStepsPerSecond = 999.99994f;
constexpr float kTestImpulsePerMass = 0.0001f;
constexpr float kPatchReach = 0.02f;       // m the contact patch stretches before it slides
constexpr float kPatchStiffness = 50.0f;   // 1/s: the stretch's pull back
constexpr float kStictionBelowSpeed = 10.0f; // m/s of rim speed
constexpr float kDifferentialTorqueShare = 0.5f * 0.01f;

// The entries average 1 (each row of seven adds up to 7 within rounding), so over a full cycle the
// jittered sub-steps cover the nominal time. Changing one entry alone would make the solver run
// fast or slow against dt.
constexpr float kJitter[QE_CAR_JITTER_ENTRIES] = {
    1.050522f, 1.030965f, 0.9825848f, 0.94652f,  1.069735f, 0.8318655f, 1.087807f,
    1.137515f, 1.041281f, 0.9345994f, 0.8441029f, 1.027065f, 0.989599f,  1.025838f,
    1.041675f, 1.080527f, 1.015547f,  0.9521979f, 0.799171f, 1.137766f,  0.9731168f,
};

float clamp(float v, float lo, float hi)
{
    return std::fmin(std::fmax(v, lo), hi);
}

QeVector4 add(const QeVector4& a, const QeVector4& b) { return qeVec4Add(a, b); }
QeVector4 scale(const QeVector4& a, float s) { return qeVec4Scale(a, s); }

// The velocity change along `to` at `at` for a unit impulse along `from` at `from point`.
float responseOf(const QeCarBody& body, const QeVector4& fromPoint, const QeVector4& from, const QeVector4& at,
                 const QeVector4& to)
{
    // Applies a small trial impulse and divides it out again at the end. Scaling it by the mass
    // makes the linear part of the trial 0.0001 m/s whatever the car weighs. The result is m/s per
    // N s, made of the centre's own change and the turn's contribution at the second point.
    const QeVector4 centre = body.matrix.row[3];
    const float impulse = kTestImpulsePerMass * body.mass;
    const QeVector4 push = scale(from, impulse);
    const QeVector4 linear = scale(push, body.inverseMass);
    const QeVector4 angular = body.angularImpulse(qeVec4Subtract(fromPoint, centre), push);
    const QeVector4 change = add(linear, qeVec3Cross(angular, qeVec4Subtract(at, centre)));
    return qeCarDivide(qeVec3Dot(change, to), impulse);
}

// 1 at the lowest speed, `mid` at the middle one, `high` at the high one, quadratic in between;
// a multiple the table leaves 0 keeps the configured inertia.
float inertiaFactor(float speed, float lowest, float midSpeed, float highSpeed, float mid, float high)
{
    if (!(mid > 0.0f))
        mid = 1.0f;
    if (!(high > 0.0f))
        high = 1.0f;
    if (speed <= lowest)
        return 1.0f;
    if (speed < midSpeed) {
        // With lowest 10, middle 30 and a multiple of 3, a speed of 20 gives u = 0.5 and a factor
        // of 1 + 2 * 0.25 = 1.5.
        const float u = clamp(qeCarDivide(speed - lowest, midSpeed - lowest), 0.0f, 1.0f);
        return 1.0f + (mid - 1.0f) * u * u;
    }
    const float u = clamp(qeCarDivide(speed - midSpeed, highSpeed - midSpeed), 0.0f, 1.0f);
    // Above the high speed u is clamped to 1, so the factor stays at `high`. A high speed not
    // above the middle one leaves no range to blend over, and the factor steps straight to `high`.
    return highSpeed > midSpeed ? mid + (high - mid) * u * u : high;
}


} // namespace

uint32_t qeCarSubStepCount(float dt)
{
    // About one sub-step per millisecond, rounded down: 1/60 s gives 16 and 1/30 s gives 33. A dt
    // too short for one still gets one, so the division by the count in tyreStage holds.
    const float n = std::floor(dt * kSubStepsPerSecond);
    return n >= 1.0f ? uint32_t(n) : 1u;
}

float qeCarSubStepJitter(uint32_t index)
{
    return kJitter[index % QE_CAR_JITTER_ENTRIES];
}

void qeCarFrictionLimit(float* l, float* t, float drop)
{
    // Slip is in units of the peak, so a length up to 1 passes unchanged. Beyond it the pair is
    // shortened to 1 minus the drop, which is fully reached at twice the peak. With l = 1.2, t =
    // 0.9 and drop 0.2, r is 1.5 and the factor 0.9 / 1.5 = 0.6, giving 0.72 and 0.54, of length
    // 0.9.
    const float r = std::sqrt(*l * *l + *t * *t);
    if (!(r > 1.0f))
        return;
    const float factor = (1.0f - clamp(r - 1.0f, 0.0f, 1.0f) * drop) / r;
    *l *= factor;
    *t *= factor;
}

float qeCarBrakeSpin(float spin, float loss)
{
    // The loss moves the spin towards zero and stops there: 1.5 with a loss of 2 gives 0, not
    // -0.5. The loss must not be negative, or it would speed the wheel up.
    if (spin > 0.0f)
        return std::fmax(spin - loss, 0.0f);
    if (spin < 0.0f)
        return std::fmin(spin + loss, 0.0f);
    return 0.0f;
}

// Only the low 8 bits of x and y count, so the lattice repeats every 256 points. That is what lets
// qeCarBumpNoise pass ix + 1 = 256 and get the value of point 0. The multiplications rely on
// unsigned wrap-around.
uint8_t qeCarBumpLatticeHash(uint32_t x, uint32_t y)
{
    // The point's 16-bit key through a multiplicative mix; the high byte is the best mixed.
    uint32_t key = ((x & 0xFFu) | ((y & 0xFFu) << 8)) * 0x9E3779B1u;
    key ^= key >> 15;
    key *= 0x85EBCA6Bu;
    key ^= key >> 13;
    return uint8_t(key >> 24);
}

float qeCarBumpNoise(float x, float y)
{
    // Bilinear value noise in -1..1. Rounding down instead of towards zero keeps u and v in 0..1
    // for negative coordinates too: x = -0.25 lies in cell -1, which masks to 255, with u = 0.75.
    // The coordinates must be finite and fit an int64_t, or the conversion is undefined.
    const float fx = std::floor(x), fy = std::floor(y);
    const float u = x - fx, v = y - fy;
    const uint32_t ix = uint32_t(int64_t(fx) & 0xFF), iy = uint32_t(int64_t(fy) & 0xFF);
    const auto value = [](uint32_t px, uint32_t py) { return float(qeCarBumpLatticeHash(px, py)) / 127.5f - 1.0f; };
    const float a = value(ix, iy), b = value(ix + 1, iy), c = value(ix, iy + 1), d = value(ix + 1, iy + 1);
    return (a + (b - a) * u) * (1.0f - v) + (c + (d - c) * u) * v;
}

void QeCarContactSet::reset()
{
    for (QeCarContact& c : contacts) {
        // Zeroing drops any patch stretch and load history, so the next run starts with relaxed
        // tyres. The axis and both ground distances are then set, because zero is a valid ground
        // distance (the rest position) and would read as contact.
        std::memset(&c, 0, sizeof c);
        c.steeringAxis = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        c.ground = c.predictedGround = QE_CAR_NO_GROUND;
    }
    engagementTimer = 0.0f;
    elapsed = 0.0f;
}

QeVector4 QeCar::wheelRestPoint(uint32_t i) const
{
    // The mount is the hub at full extension; the rest point is the tyre's bottom at rest.
    const QeCarWheel& w = wheels[i];
    // minHeight is negative below rest, so subtracting it raises the point. A mount at 0.1 with
    // minHeight -0.08 and radius 0.33 gives 0.1 + 0.08 - 0.33 = -0.15.
    return QeVector4{w.mount.x, w.mount.y - w.minHeight - w.radius, w.mount.z, 1.0f};
}

float QeCar::probeWheel(uint32_t i, const QeMatrix4& m, bool keep)
{
    // The result is the ground's distance from the rest point along the car's up axis, on the same
    // scale as the wheel's compression, so solve can subtract one from the other. With keep set,
    // the hit is also stored on the wheel. The look-ahead passes false because its pose is a trial
    // one.
    QeCarWheel& w = wheels[i];
    QeCarContact& c = contactSet.contacts[i];
    const QeVector4 up = m.row[1];
    const QeVector4 rest = qeMatrixTransformPoint(m, wheelRestPoint(i));
    const float top = w.maxHeight + kProbeMargin;
    const float bottom = w.minHeight - kProbeMargin;
    const QeVector4 start = add(rest, scale(up, top)).toPoint();
    const QeVector4 end = add(rest, scale(up, bottom)).toPoint();
    if (keep) {
        w.probeTop = start;
        w.probeBottom = end;
        c.axis = up;
    }
    QePhysicsRayHit hit;
    // No world, no hit and too steep a face are all treated as no ground. The slope is measured
    // against the car's own up axis, so a wall beside the wheel does not hold it up, while a
    // banked road under a banked car does.
    if (world == nullptr || !world->rayCast(start, end, &hit, kGroundProbeFilter) || !(qeVec3Dot(hit.normal, up) > kSteepestGround))
        return QE_CAR_NO_GROUND;
    // The ray runs downwards, so fraction 0 is the top. With top 0.35 and bottom -0.35, a fraction
    // of 0.4 gives 0.07: ground 7 cm above the rest point.
    const float distance = top + (bottom - top) * hit.fraction;
    if (keep) {
        w.contactPoint = hit.point;
        w.contactNormal = hit.normal;
        w.surface = qeCarSurfaceOf(hit.material);
        w.groundGeometry = hit.geometry;
        return distance;
    }
    // The look-ahead sees the surface's bumps and how deep a tyre sinks into it.
    const QeSurfaceMechanics* surface = qeCarSurfaceOf(hit.material);
    return surface != nullptr ? distance + bumpHeight(*surface, w, hit.point) - surface->depth : distance;
}

float QeCar::bumpHeight(const QeSurfaceMechanics& s, const QeCarWheel& w, const QeVector4& point) const
{
    if (!(s.bumpsMagnitude != 0.0f) || !(s.bumpsRealProportion > 0.0f))
        return 0.0f;
    // The bumps grow in as the car's speed goes from the first limit to the second, and likewise
    // with the wheel's slide. slideSpeed is still the previous step's here, since wheelOutputs
    // writes it after the solver.
    const float speedFade = clamp(qeCarDivide(speed() - s.shakeCarSpeedNo, s.shakeCarSpeedFull - s.shakeCarSpeedNo), 0.0f, 1.0f);
    const float slipFade =
        clamp(qeCarDivide(w.slideSpeed - s.shakeSteerSpeedNo, s.shakeSteerSpeedFull - s.shakeSteerSpeedNo), 0.0f, 1.0f);
    // Time-based bumps depend on runTime alone, so all wheels on such a surface see the same
    // height at once. The others are fixed to the ground by the hit's x and z, so a wheel meets
    // them as it travels.
    const float noise = s.bumpsTimeBased != 0 ? qeCarBumpNoise(qeCarDivide(runTime, s.bumpsWavelength), 0.0f)
                                              : qeCarBumpNoise(qeCarDivide(point.x, s.bumpsWavelength),
                                                               qeCarDivide(point.z, s.bumpsWavelength));
    return noise * s.bumpsMagnitude * speedFade * slipFade * s.bumpsRealProportion;
}

void QeCar::probeGround(bool lookAhead)
{
    const QeMatrix4& m = bodyState.matrix;
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        QeCarContact& c = contactSet.contacts[i];
        if ((damage.lostWheels & (1u << i)) != 0) {
            c.ground = c.predictedGround = QE_CAR_NO_GROUND;
            continue;
        }
        if (lookAhead) {
            c.predictedGround = probeWheel(i, m, false);
        } else {
            // probeWheel writes these only on a hit. Without the reset, a wheel over a gap would
            // keep the last surface, and setUpSolver would go on using its grip.
            wheels[i].surface = nullptr;
            wheels[i].groundGeometry = nullptr;
            c.ground = probeWheel(i, m, true);
        }
    }
}

void QeCar::hubKinematics()
{
    const QeMatrix4& m = bodyState.matrix;
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        const QeCarWheel& w = wheels[i];
        QeCarContact& c = contactSet.contacts[i];
        // Builds the frame that the solver keeps for its whole run, so this must follow any change
        // of pose, compression or steering that the run should see. The forward axis is the car's,
        // turned by the steering angle in the car's own floor plane. Without steering, the side
        // axis points along matrix row 0.
        c.axis = m.row[1];
        c.point = qeMatrixTransformPoint(m, wheelRestPoint(i));
        // Moves the point from the tyre's bottom at rest to its bottom at the present compression,
        // which gives the impulses their true lever arm.
        c.point = add(c.point, scale(c.axis, w.compression)).toPoint();
        c.forward = add(scale(m.row[2], w.steerCos), scale(m.row[0], w.steerSin));
        c.side = qeVec3Cross(c.axis, c.forward);
    }
}

void QeCar::predictGround(float dt)
{
    // The hubs follow the chassis only through the solver: the run starts from the chassis as the
    // step found it, and what the stages before the solver did to it (gravity among them) is the
    // chassis' predicted acceleration over the run.
    const QeVector4 centre = bodyState.matrix.row[3];
    float entering[QE_CAR_WHEELS];
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        QeCarContact& c = contactSet.contacts[i];
        const QeVector4 offset = qeVec4Subtract(c.point, centre);
        const QeVector4 before = add(velocityBeforeStep, qeVec3Cross(angularVelocityBeforeStep, offset));
        const QeVector4 now = add(bodyState.linearVelocity, qeVec3Cross(bodyState.angularVelocity, offset));
        // The run starts from this older velocity, and the acceleration below spreads the other
        // stages' change over it. Gravity alone changes the velocity by -0.1635 m/s in 1/60 s,
        // which comes back as -9.81 m/s².
        c.axisVelocity = qeVec3Dot(before, c.axis);
        entering[i] = qeVec3Dot(now, c.axis);
        c.axisAcceleration = qeCarDivide(entering[i] - c.axisVelocity, dt);
    }
    // The integration is a trial to find the pose for the second probe. The body must be put back
    // before the solver, which moves the chassis itself at its end.
    const QeCarBody now = bodyState;
    bodyState.integrate(dt);
    probeGround(true);
    bodyState = now;
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        QeCarContact& c = contactSet.contacts[i];
        const bool both = c.ground != QE_CAR_NO_GROUND && c.predictedGround != QE_CAR_NO_GROUND;
        // How fast the ground itself rises under the wheel, with the chassis' own motion taken
        // out. On flat ground, a chassis sinking at 1 m/s sees the distance grow by dt while
        // entering * dt is -dt, so the rate is 0. If either probe missed there is no difference to
        // take, and the ground is treated as level.
        c.approachRate = both ? qeCarDivide(c.predictedGround - c.ground + entering[i] * dt, dt) : 0.0f;
    }
}

void QeCar::computeResponse()
{
    // Entry [i][j] is the velocity change at wheel j for a unit impulse at wheel i. Forces in the
    // ground plane use the tangent inertias, so setUpSolver must have filled them first.
    // applyWheelImpulses uses the same two bodies, which keeps the chassis' final velocity in line
    // with what the solver worked with.
    QeCarBody tangent = bodyState;
    for (uint32_t axis = 0; axis < 3; ++axis)
        tangent.inertia[axis] = contactSet.tangentInertia[axis];
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        const QeCarContact& a = contactSet.contacts[i];
        for (uint32_t j = 0; j < QE_CAR_WHEELS; ++j) {
            const QeCarContact& b = contactSet.contacts[j];
            contactSet.response[QE_CAR_RESPONSE_NORMAL][i][j] = responseOf(bodyState, a.point, a.axis, b.point, b.axis);
            contactSet.response[QE_CAR_RESPONSE_LONGITUDINAL][i][j] =
                responseOf(tangent, a.point, a.forward, b.point, b.forward);
            contactSet.response[QE_CAR_RESPONSE_LATERAL][i][j] = responseOf(tangent, a.point, a.side, b.point, b.side);
        }
    }
}

// The step's precomputed values: differential factor, tangent inertias, fades and flags, slip
// limits, handbrake, grips, brake losses, engine torque, the clutch and the load normalisers.
void QeCar::setUpSolver(float dt, float h)
{
    QeCarContactSet& set = contactSet;
    const QeCarHandling& hd = handlingCopy;
    const float throttle = powerUnit.throttle;
    // Blends from the off-throttle multiplier to 1 as the throttle opens: a multiplier of 0.4 at
    // half throttle gives 0.7.
    set.differentialFactor = (1.0f - throttle) * hd.get(Item::diff_off_throttle_multiplier) + throttle;

    const float v = speed();
    const float lowest = hd.get(Item::tyre_inertias_lowest_speed);
    const float midSpeed = hd.get(Item::tyre_inertias_mid_speed);
    const float highSpeed = hd.get(Item::tyre_inertias_high_speed);
    const Item mids[3] = {Item::tyre_x_inertia_multiple_mid, Item::tyre_y_inertia_multiple_mid, Item::tyre_z_inertia_multiple_mid};
    const Item highs[3] = {Item::tyre_x_inertia_multiple_high, Item::tyre_y_inertia_multiple_high,
                           Item::tyre_z_inertia_multiple_high};
    for (uint32_t axis = 0; axis < 3; ++axis)
        set.tangentInertia[axis] = bodyState.inertia[axis] *
                                   inertiaFactor(v, lowest, midSpeed, highSpeed, hd.get(mids[axis]), hd.get(highs[axis]));
    const float drift = hd.get(Item::tyre_inertia_multiple_with_drift_steer);
    // Only the inertia about the up axis is changed by drift steering and air time, so these alter
    // how readily tyre forces yaw the car and leave pitch and roll alone.
    set.tangentInertia[1] *= (1.0f + (drift - 1.0f) * driftSteer) * airTimeScale;

    const float brakeFront = hd.get(Item::brake_torque_front);
    const float brakeRear = hd.get(Item::brake_torque_rear);
    const float handbrakeTorque =
        handbrake != 0 ? qeCarDivide(brakeRear, brakeFront + brakeRear) * hd.get(Item::handbrake_strength_multiple) *
                             (brakeFront + brakeRear)
                       : 0.0f;
    const float comZ = hd.get(Item::com_z);
    const float braking = clamp(brake, 0.0f, 1.0f);
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        QeCarContact& c = set.contacts[i];
        QeCarWheel& w = wheels[i];
        const bool front = w.front != 0;
        const bool grounded = c.ground != QE_CAR_NO_GROUND;
        // On the ground the fade runs out at 1 per second. In the air it builds twice as fast, so
        // it is full after half a second.
        c.fade = grounded ? std::fmax(c.fade - dt, 0.0f) : std::fmin(c.fade + 2.0f * dt, 1.0f);
        // The last run's flags have to be saved before the next line clears them. solve then sets
        // them again if any sub-step exceeds the limit.
        c.previousAntiLock = c.antiLock;
        c.previousTraction = c.traction;
        c.antiLock = c.antiLockBraking = c.traction = 0;
        // The peak slip is an angle. Its tangent turns it into sideways speed per unit of rim
        // speed, which is the form solve needs.
        c.slipLimit = std::tan(hd.get(front ? Item::front_peak_slip : Item::rear_peak_slip));
        c.inertia = hd.get(front ? Item::wheel_inertia_front : Item::wheel_inertia_rear);
        // One over the impulse of the wheel's static load in one sub-step. comZ serves here as the
        // front axle's share of the weight, and the 0.5 splits the axle between its two wheels.
        c.loadNormaliser = qeCarDivide(1.0f, bodyState.mass * h * kGravity * 0.5f * (front ? comZ : 1.0f - comZ));
        // How hard the tyre pressed last step against its static load.
        const float loadFactor = c.loadImpulse * c.loadNormaliser / float(std::max(set.lastSubSteps, 1u));
        // The load factor is 1 at static load. It reads the previous run's impulse and sub-step
        // count, so it must be taken before solve clears the one and tyreStage replaces the other.
        const float power = hd.get(Item::weight_grip_power);
        // With a positive power, grip per newton falls as load rises: a power of 0.2 at twice the
        // static load gives 2^-0.2 = 0.87, so the total force grows 1.74 times. A wheel that had
        // no load last step gets 1, which also avoids a negative power of zero.
        const float sensitivity = power != 0.0f && loadFactor > 0.0f ? std::pow(loadFactor, -power) : 1.0f;
        const float surfaceGrip = w.surface != nullptr ? w.surface->grip : 1.0f;
        c.grip = hd.get(front ? Item::grip_front : Item::grip_rear) * surfaceGrip * sensitivity * tyreGrip(i) * launchGrip(i);
        if (!front && handbrake != 0)
            c.grip *= 1.0f - hd.get(Item::handbrake_grip_loss);
        // The spin the brakes can take in one sub-step, in rad/s: 1500 N m for 0.001 s on an
        // inertia of 1.5 gives 1. The handbrake's torque is added at the rear only and does not
        // depend on the pedal.
        c.brakeLoss = qeCarDivide(((front ? 0.0f : handbrakeTorque) + w.brakeTorque * braking) * h, c.inertia);
    }

    QeCarEngineInputs inputs;
    inputs.forwardSpeed = qeVec3Dot(bodyState.linearVelocity, bodyState.matrix.row[2]);
    inputs.gear = gearbox.gear;
    inputs.fuel = fuel;
    inputs.boostActive = boostSystem.state == QE_CAR_BOOST_ACTIVE ? 1 : 0;
    inputs.damage = damage;
    // Computed once per step and held constant through the sub-steps, even though the engine speed
    // changes in them.
    set.engineTorque = powerUnit.torque(dt, inputs, random);

    // A new gear's ratio takes effect once the clutch has had its delay.
    const float gearRatio = gearbox.gear == QE_CAR_GEAR_NEUTRAL ? 0.0f : gearbox.ratio(gearbox.gear);
    // The old ratio goes on driving until the timer runs out. The timer is loaded when the
    // difference is first seen and loses dt in that same step, so a delay of 0 switches at once. A
    // further gear change during the delay does not restart it, and the ratio taken is the one
    // wanted at the end.
    if (gearRatio != set.effectiveRatio) {
        if (set.engagementTimer <= 0.0f)
            set.engagementTimer = gearbox.autoClutch != 0 ? std::fmax(hd.get(Item::auto_clutch_gear_delay), 0.0f) : 0.0f;
        set.engagementTimer -= dt;
        if (set.engagementTimer <= 0.0f) {
            set.effectiveRatio = gearRatio;
            set.engagementTimer = 0.0f;
        }
    }
    const float pedal = clamp(controlBlock.getFloat(QE_CAR_CONTROL_CLUTCH), 0.0f, 1.0f);
    // The ratio is wheel speed per engine speed, so dividing by it turns the clutch's torque into
    // torque at the wheels: 500 N m at a ratio of 0.1 allows 5000. The absolute value keeps the
    // limit positive for a negative ratio.
    set.clutchCapacity =
        qeCarDivide(hd.get(Item::clutch_max_torque) * hd.unitValue * (1.0f - pedal), std::fabs(set.effectiveRatio));
}

void QeCar::tyreStage(float dt)
{
    QeCarContactSet& set = contactSet;
    const uint32_t n = qeCarSubStepCount(dt);
    const float h = dt / float(n);
    // The order matters. Both ground distances must be known before solve, the tangent inertias
    // are set in setUpSolver before computeResponse reads them, and the response matrices must
    // match the frames from hubKinematics.
    predictGround(dt);
    setUpSolver(dt, h);
    computeResponse();
    solve(dt, n, h);
    // Stored only after solve, because setUpSolver needs the previous run's count to average that
    // run's load. wheelOutputs then needs the new one.
    set.lastSubSteps = n;
    set.elapsed += dt;
    wheelOutputs(dt);
}

void QeCar::solve(float dt, uint32_t n, float h)
{
    // Works on velocities at the four wheels instead of on the chassis body. An impulse at one
    // wheel reaches the others through the response matrices, and its sum is kept so that the body
    // can be updated once at the end. c is the chassis' speed along the axis, vh the hub's speed
    // relative to it, d the compression and G the ground's distance.
    QeCarContactSet& set = contactSet;
    const QeCarHandling& hd = handlingCopy;
    const float (&R)[QE_CAR_CONTACTS][QE_CAR_CONTACTS] = set.response[QE_CAR_RESPONSE_NORMAL];
    const float (&RL)[QE_CAR_CONTACTS][QE_CAR_CONTACTS] = set.response[QE_CAR_RESPONSE_LONGITUDINAL];
    const float (&RT)[QE_CAR_CONTACTS][QE_CAR_CONTACTS] = set.response[QE_CAR_RESPONSE_LATERAL];
    const bool compressFirst = hd.flag(QeCarHandlingFlag::SuspensionPreAdvance);
    const float drop = hd.get(Item::skidding_grip_drop);
    const float absStrength = qeCarAssistStrength(hd.get(Item::abs_strength));
    const float atcStrength = qeCarAssistStrength(hd.get(Item::atc_strength));
    const bool braking = brake > 0.0f;
    const float engineInertia = powerUnit.inertia;
    const float ratio = set.effectiveRatio;
    const float pedal = clamp(controlBlock.getFloat(QE_CAR_CONTROL_CLUTCH), 0.0f, 1.0f);
    // The couplings follow the engine torque as felt at the wheels, so out of gear or with the
    // pedal fully down the amount is 0 and the differentials are skipped.
    const float differentialAmount =
        ratio != 0.0f ? qeCarDivide(std::fabs(set.engineTorque) * kDifferentialTorqueShare * (1.0f - pedal), std::fabs(ratio))
                      : 0.0f;

    // The run's working values, per wheel.
    float d[QE_CAR_CONTACTS], vh[QE_CAR_CONTACTS], c[QE_CAR_CONTACTS], G[QE_CAR_CONTACTS], r[QE_CAR_CONTACTS];
    float vLong[QE_CAR_CONTACTS], vLat[QE_CAR_CONTACTS], minD[QE_CAR_CONTACTS], maxD[QE_CAR_CONTACTS];
    float springK[QE_CAR_CONTACTS], tyreDamping[QE_CAR_CONTACTS], peakDepth[QE_CAR_CONTACTS];
    bool active[QE_CAR_CONTACTS];
    float load[QE_CAR_CONTACTS] = {}, excess[QE_CAR_CONTACTS] = {};
    const bool sampling = telemetryWanted();
    const QeVector4 centre = bodyState.matrix.row[3];
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        QeCarContact& k = set.contacts[i];
        const QeCarWheel& w = wheels[i];
        active[i] = (damage.lostWheels & (1u << i)) == 0;
        d[i] = w.compression;
        vh[i] = w.compressionSpeed;
        c[i] = k.axisVelocity;
        G[i] = k.ground;
        r[i] = k.approachRate;
        const QeVector4 offset = qeVec4Subtract(k.point, centre);
        // The ground-plane speeds start from the velocity after the earlier stages, unlike c,
        // which starts from the one before them and catches up through axisAcceleration.
        const QeVector4 velocity = add(bodyState.linearVelocity, qeVec3Cross(bodyState.angularVelocity, offset));
        vLong[i] = qeVec3Dot(velocity, k.forward);
        vLat[i] = qeVec3Dot(velocity, k.side);
        minD[i] = w.minHeight;
        maxD[i] = w.maxHeight;
        const bool front = w.front != 0;
        springK[i] = hd.get(front ? Item::front_tyre_spring_constant : Item::rear_tyre_spring_constant);
        tyreDamping[i] = front ? hd.tyreDampingFront : hd.tyreDampingRear;
        peakDepth[i] = hd.get(front ? Item::front_peak_tyre_depth : Item::rear_peak_tyre_depth);
        // These sums belong to one run. The patch stretches are not cleared with them: they carry
        // over between steps, and a standing car is held by them.
        k.normalImpulse = k.longitudinalImpulse = k.lateralImpulse = k.loadImpulse = 0.0f;
        k.slipSumLongitudinal = k.slipSumLateral = 0.0f;
        k.patchTravelLongitudinal = k.patchTravelLateral = k.patchTime = 0.0f;
        k.touched = 0;
    }
    uint32_t driven = 0;
    for (const QeCarWheel& w : wheels)
        driven += w.driven != 0 ? 1 : 0;
    const float hubInverse = 1.0f / QE_CAR_HUB_MASS;
    const float g[QE_CAR_CONTACTS] = {-kGravity * set.contacts[0].axis.y, -kGravity * set.contacts[1].axis.y,
                                      -kGravity * set.contacts[2].axis.y, -kGravity * set.contacts[3].axis.y};
    float engineSpeed = powerUnit.speedState;
    float engineSum = 0.0f;
    const uint32_t pairs[2][2] = {{QE_CAR_WHEEL_REAR_LEFT, QE_CAR_WHEEL_REAR_RIGHT},
                                  {QE_CAR_WHEEL_FRONT_LEFT, QE_CAR_WHEEL_FRONT_RIGHT}};
    const Item diffMax[3] = {Item::rear_diff_max_torque, Item::front_diff_max_torque, Item::centre_diff_max_torque};
    const Item diffNone[3] = {Item::rear_diff_no_effect_rate, Item::front_diff_no_effect_rate,
                              Item::centre_diff_no_effect_rate};
    const Item diffFull[3] = {Item::rear_diff_full_effect_rate, Item::front_diff_full_effect_rate,
                              Item::centre_diff_full_effect_rate};

    for (uint32_t step = 0; step < n; ++step) {
        set.jitterIndex = (set.jitterIndex + 1) % QE_CAR_JITTER_ENTRIES;
        // The jitter index carries on from the last run instead of restarting, so successive runs
        // use different parts of the table. The brake loss was worked out with the plain h and is
        // not jittered.
        const float s = h * kJitter[set.jitterIndex];

        // Engine, then the clutch couples it with the driven wheels.
        engineSpeed += qeCarDivide(set.engineTorque * s, engineInertia);
        float clutchTorque = 0.0f;
        if (ratio != 0.0f && driven > 0) {
            float wheelSpeed = 0.0f, shareSum = 0.0f;
            for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
                if (wheels[i].driven != 0 && active[i]) {
                    // Spins are scaled to wheel 0's radius, so wheels of different size rolling at
                    // the same road speed count as turning equally and do not load the clutch.
                    wheelSpeed += wheels[i].spin * qeCarDivide(wheels[i].radius, wheels[0].radius);
                    shareSum += qeCarDivide(wheels[i].driveShare, set.contacts[i].inertia);
                }
            wheelSpeed /= float(driven);
            // The clutch locks when its capacity is enough to bring both sides together.
            const float gap = ratio * engineSpeed - wheelSpeed;
            // Estimates the torque that would close the gap within this sub-step, since torque
            // slows the engine and speeds the wheels up together. With a gap of 10, a ratio of
            // 0.1, an engine inertia of 0.2, a shareSum of 0.5 and s = 0.001, it is 10 / (0.001 *
            // 0.55), about 18200 N m. A capacity of 5000 cuts that down and the clutch slips.
            const float locking = qeCarDivide(gap, s * (qeCarDivide(ratio * ratio, engineInertia) + shareSum));
            const float torque = clamp(locking, -set.clutchCapacity, set.clutchCapacity);
            clutchTorque = torque;
            engineSpeed -= qeCarDivide(torque * s * ratio, engineInertia);
            for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
                if (wheels[i].driven != 0 && active[i])
                    wheels[i].spin += qeCarDivide(torque * wheels[i].driveShare * s, set.contacts[i].inertia);
        }
        engineSpeed = std::fmax(engineSpeed, 0.0f);

        // Differentials: limited-slip couplings with a dead band.
        if (differentialAmount > 0.0f) {
            for (uint32_t which = 0; which < 3; ++which) {
                const float maxTorque = hd.get(diffMax[which]);
                if (!(maxTorque > 0.0f))
                    continue;
                float left, right, inertiaLeft, inertiaRight;
                if (which < 2) {
                    const QeCarWheel& a = wheels[pairs[which][0]];
                    const QeCarWheel& b = wheels[pairs[which][1]];
                    left = a.spin * a.radius;
                    right = b.spin * b.radius;
                    inertiaLeft = set.contacts[pairs[which][0]].inertia;
                    inertiaRight = set.contacts[pairs[which][1]].inertia;
                } else {
                    // The third coupling works between the axles: it compares the mean rim speed
                    // of wheels 2 and 3 with that of wheels 0 and 1.
                    left = 0.5f * (wheels[2].spin * wheels[2].radius + wheels[3].spin * wheels[3].radius);
                    right = 0.5f * (wheels[0].spin * wheels[0].radius + wheels[1].spin * wheels[1].radius);
                    inertiaLeft = set.contacts[2].inertia + set.contacts[3].inertia;
                    inertiaRight = set.contacts[0].inertia + set.contacts[1].inertia;
                }
                const float delta = left - right;
                const float none = hd.get(diffNone[which]);
                // Below the no-effect rate the coupling is open, and it reaches full strength at
                // the full-effect rate. With rates of 0.5 and 2.5 m/s, a difference of 1.5 gives
                // half.
                const float ramp = clamp(qeCarDivide(std::fabs(delta) - none, hd.get(diffFull[which]) - none), 0.0f, 1.0f);
                // The product includes s, so this is an angular impulse. Its sign follows the
                // difference, so it is taken from the faster side and given to the slower one.
                const float torque = maxTorque * (delta > 0.0f ? 1.0f : -1.0f) * s * set.differentialFactor *
                                     differentialAmount * ramp;
                if (which < 2) {
                    wheels[pairs[which][0]].spin -= qeCarDivide(torque, inertiaLeft);
                    wheels[pairs[which][1]].spin += qeCarDivide(torque, inertiaRight);
                } else {
                    wheels[2].spin -= qeCarDivide(torque, inertiaLeft);
                    wheels[3].spin -= qeCarDivide(torque, inertiaLeft);
                    wheels[0].spin += qeCarDivide(torque, inertiaRight);
                    wheels[1].spin += qeCarDivide(torque, inertiaRight);
                }
            }
        }

        // Brakes never turn a wheel backwards.
        for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
            wheels[i].spin = qeCarBrakeSpin(wheels[i].spin, set.contacts[i].brakeLoss);

        // The hubs on their springs, coupled through the chassis.
        float P[QE_CAR_CONTACTS];
        QeCarSuspensionForces forces[QE_CAR_CONTACTS] = {};
        for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
            const float a = set.contacts[i].axisAcceleration;
            c[i] += a * s;
            // vh is relative to the chassis, so the hub gets gravity less the chassis' own
            // acceleration. In free fall the two are equal and the hub does not move on its
            // spring.
            vh[i] += (g[i] - a) * s;
        }
        for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
            // i ^ 1 finds the other wheel of the axle (0 with 1, 2 with 3), so axle mates must
            // stay neighbours in the wheel order. The forces of all four wheels are taken before
            // any is applied, so the order of the wheels does not affect them.
            const float axleMean = 0.5f * (d[i] + d[i ^ 1u]);
            if (active[i])
                forces[i] = qeCarSuspensionForces(wheels[i].suspension, d[i], vh[i], axleMean, tyreLoadScale);
            P[i] = forces[i].total() * s;
        }
        // With the flag, compression advances on the speed from before the suspension's push.
        // Without it, the later loop advances it with the speed after the push.
        if (compressFirst)
            for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
                d[i] += vh[i] * s;
        for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
            for (uint32_t k = 0; k < QE_CAR_WHEELS; ++k) {
                // The push lifts the chassis at all four wheels. Since vh is relative to the
                // chassis, it loses the same amount, and the wheel's own hub is also driven down
                // by its share.
                c[k] += R[i][k] * P[i];
                vh[k] -= R[i][k] * P[i];
            }
            vh[i] -= P[i] * hubInverse;
            set.contacts[i].normalImpulse += P[i];
        }
        for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
            QeCarContact& k = set.contacts[i];
            if (!active[i])
                continue;
            if (!compressFirst)
                d[i] += vh[i] * s;
            // The distance changes by the ground's own rise less the chassis' rise, which spares a
            // new ray cast in each sub-step.
            if (G[i] != QE_CAR_NO_GROUND)
                G[i] += (r[i] - c[i]) * s;
            // At the end of its travel the hub takes the chassis with it.
            const bool below = d[i] < minD[i], above = d[i] > maxD[i];
            if (below || above) {
                d[i] = below ? minD[i] : maxD[i];
                // A hub already moving back from the stop is left alone, otherwise the stop would
                // hold it there.
                if ((below && vh[i] < 0.0f) || (above && vh[i] > 0.0f)) {
                    // The impulse that brings the relative speed to exactly zero: q changes it by
                    // R[i][i] through the chassis and by hubInverse through the hub. It is added
                    // to the normal impulse, so the chassis body gets the knock as well.
                    const float q = vh[i] / (R[i][i] + hubInverse);
                    for (uint32_t j = 0; j < QE_CAR_WHEELS; ++j) {
                        c[j] += R[i][j] * q;
                        vh[j] -= R[i][j] * q;
                    }
                    vh[i] = 0.0f;
                    k.normalImpulse += q;
                }
            }

            // The tyre's load on the ground.
            float F = 0.0f;
            if (G[i] != QE_CAR_NO_GROUND) {
                // Both are measured from the rest point, so their difference is how far the tyre
                // is squashed: ground at 0.02 with a compression of 0.01 is 1 cm.
                const float depth = G[i] - d[i];
                if (depth >= 0.0f) {
                    k.touched = 1;
                    // The speed at which the tyre is being squashed: the ground's rise less the
                    // hub's full speed, which is the chassis' plus its own.
                    const float u = r[i] - c[i] - vh[i];
                    // The clamp keeps the damping of a fast rebound from pulling the wheel to the
                    // ground. At 200000 N/m, 1 cm for 0.001 s gives 2 N s.
                    F = std::fmax(0.0f, (springK[i] * depth + tyreDamping[i] * u) * s);
                    // The ground pushes the hub only. The chassis feels it through the suspension
                    // in the following sub-steps, or through the end stop.
                    vh[i] += F * hubInverse;
                    if (depth > peakDepth[i]) {
                        d[i] = G[i] - peakDepth[i];
                        if (u > 0.0f) {
                            const float p = u / (R[i][i] + hubInverse);
                            F += p;
                            vh[i] += p * hubInverse;
                            for (uint32_t j = 0; j < QE_CAR_WHEELS; ++j)
                                r[j] -= R[i][j] * p;
                        }
                    }
                }
            }
            // Added before the early exit below, so sub-steps in the air count as zero in the mean
            // load.
            k.loadImpulse += F;
            load[i] = qeCarDivide(F, s);
            excess[i] = 0.0f;
            if (!(F > 0.0f))
                continue;

            // The contact patch stretches before it slides.
            QeCarWheel& w = wheels[i];
            const float rim = w.radius * w.spin;
            // Positive when the rim turns slower than the road passes, as in braking, and negative
            // when the wheel is driven faster.
            const float slipLong = vLong[i] - rim;
            const float slipLat = vLat[i];
            k.patchLateral = clamp(k.patchLateral - slipLat * s, -kPatchReach, kPatchReach);
            k.patchLongitudinal = clamp(k.patchLongitudinal - slipLong * s, -kPatchReach, kPatchReach);
            k.patchTravelLongitudinal += vLong[i] * s;
            k.patchTravelLateral += vLat[i] * s;
            k.patchTime += s;
            // The stretch acts as a spring and the slip as its damper. At the full reach of 0.02 m
            // the spring alone gives 50 * 0.02 = 1, the edge of the friction circle, so a patch
            // can hold the car with no slip at all. The longitudinal value has the opposite sign,
            // which the blend below turns round.
            const float stictionLat = clamp(slipLat - kPatchStiffness * k.patchLateral, -1.0f, 1.0f);
            const float stictionLong = clamp(kPatchStiffness * k.patchLongitudinal - slipLong, -1.0f, 1.0f);

            // The floor of 1 m/s keeps the normalised slip finite when the wheel stands still.
            const float rimSpeed = std::fmax(1.0f, std::fabs(rim));
            const float limit = k.slipLimit * rimSpeed;
            // In units of the peak: with a slip limit of 0.1 at a rim speed of 20 m/s, sideways
            // slip of 1 m/s gives 0.5.
            float t = qeCarDivide(slipLat, limit);
            float l = qeCarDivide(slipLong, limit);
            if (rimSpeed < kStictionBelowSpeed) {
                // Slip ratios say little near standstill, so the patch takes over as the rim
                // slows: at 9 m/s it counts half, and from 8 m/s down entirely.
                const float b = clamp((kStictionBelowSpeed - rimSpeed) * 0.5f, 0.0f, 1.0f);
                t += (stictionLat - t) * b;
                l += (-stictionLong - l) * b;
            }

            const float circle = std::sqrt(std::fmax(0.0f, 1.0f - t * t));
            // The circle is what the sideways slip leaves for braking: t = 0.6 leaves 0.8. The
            // flags are raised when the slip exceeds the larger of that and the assist's strength.
            // They record the event and do not change this sub-step's forces.
            if (l > std::fmax(circle, absStrength) && handbrake == 0) {
                k.antiLock = 1;
                if (braking)
                    k.antiLockBraking = 1;
            }
            if (l < -std::fmax(circle, atcStrength))
                k.traction = 1;

            // Must be measured before qeCarFrictionLimit shortens the slip.
            excess[i] = std::fmax(std::sqrt(l * l + t * t) - 1.0f, 0.0f);
            qeCarFrictionLimit(&l, &t, drop);
            const float longitudinal = -l * F * k.grip;
            const float lateral = -t * F * k.grip;
            for (uint32_t j = 0; j < QE_CAR_WHEELS; ++j) {
                // The change is felt at all four wheels at once, so the wheels later in this loop
                // already see it in their own slip.
                vLong[j] += RL[i][j] * longitudinal;
                vLat[j] += RT[i][j] * lateral;
            }
            // The road's push on the car turns the wheel the other way: a driving push slows the
            // spin, a braking one speeds it up.
            w.spin -= qeCarDivide(longitudinal * w.radius, k.inertia);
            k.longitudinalImpulse += longitudinal;
            k.lateralImpulse += lateral;
            k.slipSumLongitudinal += l;
            k.slipSumLateral += t;
        }
        engineSum += engineSpeed;
        // Asked again in each sub-step because a posted sample uses up budget, which can run out
        // in the middle of a run.
        if (sampling && telemetryWanted())
            fillTelemetry(d, forces, load, excess, clutchTorque, engineSpeed);
    }

    powerUnit.speedState = engineSpeed;
    // The mean over the run is what gets reported, while the last value is kept apart as the next
    // run's start.
    powerUnit.speed = engineSum / float(n);
    // In each sub-step the tyre's push comes after the brakes took the spin: a wheel the brakes
    // hold would keep the last push's spin and turn on a parked car. The next sub-step's brakes
    // would take it anyway.
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
        if (std::fabs(wheels[i].spin) <= set.contacts[i].brakeLoss)
            wheels[i].spin = 0.0f;
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        wheels[i].compression = d[i];
        wheels[i].compressionSpeed = vh[i];
    }
    // The order matters: the patches need the chassis' final velocity, and both calls measure the
    // contact points from the centre as it stood during the run, so the body may move only
    // afterwards.
    applyWheelImpulses();
    settlePatchesOnChassisTravel();
    bodyState.integrate(dt);
}

// The chassis is integrated with the run's final velocity, which the sub-steps reached only at
// their end: a car held by its patches has gravity's pull at the run's start and the patches'
// push after it, and moves by about half a step's pull each step, which the sub-step slips never
// saw. The patch takes that travel too, so its stretch holds the car where it stands.
void QeCar::settlePatchesOnChassisTravel()
{
    const QeVector4 centre = bodyState.matrix.row[3];
    for (QeCarContact& k : contactSet.contacts) {
        // A wheel that carried no load in any sub-step has no patch to correct.
        if (!(k.patchTime > 0.0f))
            continue;
        const QeVector4 offset = qeVec4Subtract(k.point, centre);
        const QeVector4 velocity = add(bodyState.linearVelocity, qeVec3Cross(bodyState.angularVelocity, offset));
        // If the final velocity is 0.01 m/s over 0.016 s and the sub-steps summed 0.0001 m, the
        // chassis will move 0.00016 m, and the missing 0.00006 m goes into the stretch.
        const float unseenLongitudinal = qeVec3Dot(velocity, k.forward) * k.patchTime - k.patchTravelLongitudinal;
        const float unseenLateral = qeVec3Dot(velocity, k.side) * k.patchTime - k.patchTravelLateral;
        k.patchLongitudinal = clamp(k.patchLongitudinal - unseenLongitudinal, -kPatchReach, kPatchReach);
        k.patchLateral = clamp(k.patchLateral - unseenLateral, -kPatchReach, kPatchReach);
    }
}

void QeCar::fillTelemetry(const float* compression, const QeCarSuspensionForces* forces, const float* load,
                          const float* excess, float clutchTorque, float engineSpeed)
{
    // Overwrites the single shared record and posts it at the end, so the values must all be
    // written before the post. The caller must have checked telemetryWanted, as the pointer is not
    // tested here.
    float* v = telemetry->values;
    for (uint32_t w = 0; w < QE_CAR_WHEELS; ++w) {
        v[QE_CAR_TELEMETRY_WHEEL_SPIN + w] = wheels[w].spin;
        v[QE_CAR_TELEMETRY_COMPRESSION + w] = compression[w];
        v[QE_CAR_TELEMETRY_ANTI_ROLL + w] = forces[w].antiRoll;
        v[QE_CAR_TELEMETRY_SPRING + w] = forces[w].spring;
        v[QE_CAR_TELEMETRY_DAMPER + w] = forces[w].damper;
        v[QE_CAR_TELEMETRY_WHEEL_LOAD + w] = load[w];
        v[QE_CAR_TELEMETRY_DRIVE_TORQUE + w] = wheels[w].driveShare * clutchTorque;
        v[QE_CAR_TELEMETRY_SLIDE_SPEED + w] = excess[w];
    }
    v[QE_CAR_TELEMETRY_CLUTCH_PEDAL] = controlBlock.getFloat(QE_CAR_CONTROL_CLUTCH);
    v[QE_CAR_TELEMETRY_GEAR] = float(gearbox.gear);
    v[QE_CAR_TELEMETRY_THROTTLE] = controlBlock.getFloat(QE_CAR_CONTROL_THROTTLE);
    v[QE_CAR_TELEMETRY_BRAKE] = brake;
    v[QE_CAR_TELEMETRY_ENGINE_SPEED] = engineSpeed;
    v[QE_CAR_TELEMETRY_CLUTCH_TORQUE] = clutchTorque;
    v[QE_CAR_TELEMETRY_ENGINE_TORQUE] = contactSet.engineTorque;
    postTelemetrySample();
}

void QeCar::applyWheelImpulses()
{
    // Gives the chassis the run's summed impulses in one go. Suspension impulses turn it with the
    // real inertia and tyre forces with the tangent one, the same split as in computeResponse.
    QeCarBody tangent = bodyState;
    for (uint32_t axis = 0; axis < 3; ++axis)
        tangent.inertia[axis] = contactSet.tangentInertia[axis];
    const QeVector4 centre = bodyState.matrix.row[3];
    QeVector4 linear = bodyState.linearVelocity;
    QeVector4 angular = bodyState.angularVelocity;
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        const QeCarContact& k = contactSet.contacts[i];
        const QeVector4 offset = qeVec4Subtract(k.point, centre);
        const QeVector4 normal = scale(k.axis, k.normalImpulse);
        const QeVector4 tangential = add(scale(k.forward, k.longitudinalImpulse), scale(k.side, k.lateralImpulse));
        linear = add(linear, scale(add(normal, tangential), bodyState.inverseMass));
        angular = add(angular, bodyState.angularImpulse(offset, normal));
        angular = add(angular, tangent.angularImpulse(offset, tangential));
    }
    bodyState.linearVelocity = linear;
    bodyState.angularVelocity = angular;
}

void QeCar::wheelOutputs(float dt)
{
    const uint32_t n = std::max(contactSet.lastSubSteps, 1u);
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        QeCarWheel& w = wheels[i];
        QeCarContact& k = contactSet.contacts[i];
        if ((damage.lostWheels & (1u << i)) != 0)
            continue;
        const float l = k.slipSumLongitudinal / float(n);
        const float t = k.slipSumLateral / float(n);
        // The summed impulse over the step's time is the mean load in newtons, including the time
        // spent in the air.
        w.load = qeCarDivide(k.loadImpulse, dt);
        w.forceLongitudinal = -l;
        w.forceLateral = -t;
        const float normalised = std::sqrt(l * l + t * t);
        w.slideSpeed = normalised > 1.0f ? (normalised - 1.0f) * k.slipLimit * std::fmax(1.0f, std::fabs(w.radius * w.spin)) : 0.0f;
        const bool grounded = k.touched != 0;
        // The probe finds ground anywhere within its reach, even when the tyre hangs above it. A
        // wheel that did not touch in any sub-step therefore drops the surface found there.
        if (!grounded) {
            w.surface = nullptr;
            w.groundGeometry = nullptr;
        }
        if (grounded) {
            // Tested before the air time is cleared, and only for a wheel that was off the ground,
            // so a landing gives one event per wheel and short hops of up to half a second give
            // none.
            if (w.onGround == 0 && w.airTime > kAirTimeForTouchdown)
                eventQueue.push(QE_CAR_EVENT_TOUCHDOWN);
            w.airTime = 0.0f;
        } else {
            w.airTime += dt;
        }
        w.onGround = grounded ? 1 : 0;
    }
}

const QeCarContact& QeCar::contact(uint32_t i) const
{
    // Refers to the live contact, which the next step overwrites. The index is not checked.
    return contactSet.contacts[i];
}

} // namespace qevo
