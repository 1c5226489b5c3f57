// The per-wheel stages around the tyre solver: each tyre's grip factor, the drag of soft
// surfaces at the wheels, the solid axles' camber and the brake temperatures.
#include "engine/systems/vehicle/QeCar.h"

#include "engine/systems/vehicle/QeCarDivide.h"
#include "engine/systems/vehicle/QeSurfaceMechanics.h"

#include <cmath>

namespace qevo {

namespace {

using Item = QeCarHandlingItem;

// Computes wheel effects for one car: tyreGrip and launchGrip return factors and change nothing,
// while the other stages update the wheels or the body in place. solidAxles leaves each wheel's
// axleCamber for tyreTemperatures, which adds it to the body's roll to share heat across the
// tread, so a stale camber would heat the wrong edge. surfaceDrag and bumpKicks are the two stages
// that change the body's velocities. smoothWheelValues writes only the shown copies and leaves the
// solver's spin and forces alone.
constexpr float kTyreDamageGripLoss = 0.25f;
constexpr float kLaunchThrottle = 0.9f;
constexpr float kGravity = 9.81f;
constexpr float kSlideWorkPerLoad = 8.0f; // m/s of sliding that heats at one static load
constexpr float kOwnDragShare = 0.05f; // the rest of each wheel's drag is the four wheels' mean
constexpr float kBrakeHeatPerTorque = 0.6795786f;
constexpr float kBrakeHotTemperature = 923.15f;  // K
constexpr float kBrakeColdTemperature = 293.15f; // K
constexpr float kBrakeHeatRate = 0.7f;
constexpr float kBrakeCoolRate = 0.333f;
constexpr float kBrakeHeatFromSpeed = 2.0f; // m/s
constexpr float kBumpsFromSpeed = 8.0f;     // m/s
constexpr float kBumpsSpeedSpan = 12.0f;    // m/s to a full kick
constexpr float kBumpRate = 12.0f;          // kicks per second at a full kick
constexpr float kBumpKick = 0.05f;          // rad/s
constexpr float kShownValueRate = 10.0f;    // 1/s the presentation values ease at
constexpr float kPatchHalfLength = 0.02f;   // m the rolling point may stray from the hub's ground point

// fmax returns the other operand when one is NaN, so a NaN input comes out as 0 and does not
// spread.
float clamp01(float v)
{
    return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

} // namespace

// Wear and a burst multiply, and the burst item is read as a loss: full tyre damage with a burst
// value of 0.4 gives 0.75 * 0.6 = 0.45, which gripScale then scales.
float QeCar::tyreGrip(uint32_t i) const
{
    // Front wheels have the higher indices, so one comparison tells the axles apart.
    const bool front = i >= QE_CAR_WHEEL_FRONT_LEFT;
    float tyre = 1.0f - kTyreDamageGripLoss * damage.tyreDamage[i];
    if ((damage.burstTyres & (1u << i)) != 0)
        tyre *= 1.0f - handlingCopy.get(front ? Item::front_burst_tyre_grip_multiple : Item::rear_burst_tyre_grip_multiple);
    return damage.gripScale * tyre;
}

// A factor of 1 leaves the grip alone. Anything less needs a launch gear, more than 0.9 throttle
// and a driven wheel.
float QeCar::launchGrip(uint32_t i) const
{
    const QeCarHandling& h = handlingCopy;
    const int32_t gear = gearbox.gear;
    // Reverse counts as a launch gear only for cars with the Creep flag.
    const bool launchGear = gear == QE_CAR_GEAR_FIRST || (gear == QE_CAR_GEAR_REVERSE && h.flag(QeCarHandlingFlag::Creep));
    if (!launchGear || !(powerUnit.throttle > kLaunchThrottle) || wheels[i].driven == 0)
        return 1.0f;
    const float full = h.get(Item::speed_for_full_starting_wheelspin);
    const float none = h.get(Item::speed_for_no_starting_wheelspin);
    const float carSpeed = speed();
    // Rolling back means moving against the body's row 2 axis in first gear. It passes the speed
    // test below at any speed.
    const bool rollingBack =
        gear == QE_CAR_GEAR_FIRST && qeVec3Dot(bodyState.linearVelocity, bodyState.matrix.row[2]) < 0.0f;
    if (!(carSpeed < full) && !rollingBack)
        return 1.0f;
    return 1.0f - h.get(Item::stating_wheelspin_grip_loss) * clamp01(qeCarDivide(full - carSpeed, full - none));
}

void QeCar::resetTyreTemperatures()
{
    for (QeCarWheel& w : wheels)
        for (float& zone : w.tyreTemperature)
            zone = handlingCopy.get(Item::ambient_temperature);
}

void QeCar::tyreTemperatures(float dt)
{
    const QeCarHandling& h = handlingCopy;
    const float ambient = h.get(Item::ambient_temperature);
    // A quarter of the car's weight: 1200 kg gives 2943 N. Loads are measured against it, so a
    // load factor of 1 is a wheel at rest on level ground.
    const float staticLoad = bodyState.mass * kGravity / float(QE_CAR_WHEELS);
    const float roll = bodyState.matrix.row[0].y;
    const float cooling = h.get(Item::tyre_patch_temp_road_rate) * dt;
    const float spread = h.get(Item::tyre_patch_temp_spread_rate) * dt;
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        QeCarWheel& w = wheels[i];
        // A lost wheel is skipped whole, so its zones keep their last temperatures and do not even
        // cool.
        if ((damage.lostWheels & (1u << i)) != 0)
            continue;
        const float loadFactor = qeCarDivide(w.load, staticLoad);
        // Sliding counts only up to 8 m/s per static load, so a half-loaded tyre heats as if
        // sliding at 4 m/s at most. With no load both terms are zero and the tyre only cools.
        const float work = h.get(Item::tyre_patch_temp_work_rate) * std::fmin(w.slideSpeed, kSlideWorkPerLoad * loadFactor) +
                           std::fabs(w.spin) * loadFactor * h.get(Item::tyre_patch_temp_roll_rate);
        const float shape = h.get(i >= QE_CAR_WHEEL_FRONT_LEFT ? Item::tyre_patch_shape_front : Item::tyre_patch_shape_rear);
        // The chassis' roll loads the outer edge of the left wheels when the right side dips.
        const float lean = w.axleCamber + (i % 2 == 0 ? roll : -roll);
        float* t = w.tyreTemperature;
        // The three weights always add up to 3, so shape and lean move heat between the zones
        // without changing the total. Shape 0.2 and lean 0.1 give 1.0, 0.8 and 1.2.
        t[0] += (1.0f + shape / 2.0f - lean) * work * dt;
        t[1] += (1.0f - shape) * work * dt;
        t[2] += (1.0f + shape / 2.0f + lean) * work * dt;
        for (uint32_t z = 0; z < 3; ++z)
            t[z] -= (t[z] - ambient) * cooling;
        for (uint32_t z = 0; z + 1 < 3; ++z) {
            // What one zone loses its neighbour gains, so the sum is kept. The second pair sees
            // the middle zone already changed: 90, 80, 80 at spread 0.1 becomes 89, 81, 80 and
            // then 89, 80.9, 80.1.
            const float exchange = (t[z] - t[z + 1]) * spread;
            t[z] -= exchange;
            t[z + 1] += exchange;
        }
    }
}

// Works in two passes, because each wheel's drag needs the mean of all four amounts before any
// impulse is applied.
void QeCar::surfaceDrag(float dt)
{
    const float carSpeed = speed();
    float amounts[QE_CAR_WHEELS];
    float sum = 0.0f;
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        const QeCarWheel& w = wheels[i];
        amounts[i] = 0.0f;
        if (w.surface != nullptr) {
            const QeSurfaceMechanics& s = *w.surface;
            // Drag fades in between the surface's two speeds: with 5 and 15 m/s, a car at 10 m/s
            // gets half the slowdown.
            const float ramp = clamp01(qeCarDivide(carSpeed - s.minimumSpeedForSlowdown,
                                                   s.speedForMaximumSlowdown - s.minimumSpeedForSlowdown));
            amounts[i] = s.slowdown * ramp + damage.wheelDrag[i];
        }
        sum += amounts[i];
    }
    // Divides by all the wheels, so one without a surface adds zero and lowers the mean.
    const float mean = sum / float(QE_CAR_WHEELS);
    QeCarBody& b = bodyState;
    const QeVector4 centre = b.matrix.row[3];
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        QeCarWheel& w = wheels[i];
        // Mostly shared, which limits the yaw from one wheel on a soft surface: amounts 4, 0, 0, 0
        // have mean 1, giving 1.15 at the first wheel and 0.95 at the others.
        const float drag = kOwnDragShare * amounts[i] + (1.0f - kOwnDragShare) * mean;
        if (w.surface == nullptr || !(drag > 0.0f))
            continue;
        const QeVector4 offset = qeVec4Subtract(w.contactPoint, centre);
        const QeVector4 pointVelocity = qeVec4Add(b.linearVelocity, qeVec3Cross(b.angularVelocity, offset));
        const float pointSpeed = qeVec3Length(pointVelocity);
        // A point at rest has no direction to oppose, and the division below would be by zero.
        if (pointSpeed > 0.0f) {
            // Drag acts as a deceleration: the impulse is mass * drag * dt against the point's
            // motion. Each wheel uses the whole mass, so four wheels at drag 1 together slow a
            // sliding car by about 4 m/s each second.
            const QeVector4 impulse = qeVec4Scale(pointVelocity, -b.mass * drag * dt / pointSpeed);
            b.linearVelocity = qeVec4Add(b.linearVelocity, qeVec4Scale(impulse, b.inverseMass));
            // The body changes inside the loop, so the next wheel's point velocity already
            // includes this impulse.
            b.angularVelocity = qeVec4Add(b.angularVelocity, b.angularImpulse(offset, impulse));
        }
        w.spin = std::fmax(w.spin - qeCarDivide(drag * dt, w.radius), 0.0f);
    }
}

void QeCar::bumpKicks(float dt)
{
    float roughness = 0.0f;
    for (const QeCarWheel& w : wheels)
        roughness += w.surface != nullptr ? w.surface->roughness : 0.0f;
    roughness /= float(QE_CAR_WHEELS);
    const float carSpeed = speed();
    if (!(carSpeed > kBumpsFromSpeed) || !(roughness > 0.0f))
        return;
    // Grows without a cap above 8 m/s: on roughness 0.5 it is 0.5 at 20 m/s and 1.0 at 32 m/s. It
    // scales both how often kicks come and how hard they are.
    const float a = roughness * (carSpeed - kBumpsFromSpeed) / kBumpsSpeedSpan;
    // Multiplying by dt makes the rate independent of the step length: strength 0.5 at 60 steps a
    // second is a chance of 0.1 per step.
    if (!random.chance(kBumpRate * a * dt))
        return;
    // Each axis takes its own random byte, mapped to -1 up to 127/128, so strength 0.5 changes an
    // axis by at most 0.025 rad/s.
    float* components[3] = {&bodyState.angularVelocity.x, &bodyState.angularVelocity.y, &bodyState.angularVelocity.z};
    for (float* c : components)
        *c += kBumpKick * a * float(int32_t(random.next() & 0xFFu) - 128) / 128.0f;
}

void QeCar::solidAxles()
{
    const int32_t bits = handlingCopy.valueB();
    const uint32_t pairs[2][2] = {{QE_CAR_WHEEL_REAR_LEFT, QE_CAR_WHEEL_REAR_RIGHT},
                                  {QE_CAR_WHEEL_FRONT_LEFT, QE_CAR_WHEEL_FRONT_RIGHT}};
    for (uint32_t axle = 0; axle < 2; ++axle) {
        QeCarWheel& a = wheels[pairs[axle][0]];
        QeCarWheel& b = wheels[pairs[axle][1]];
        // Bit 0 marks the rear axle as solid and bit 1 the front, matching the order of pairs.
        if ((bits & (1 << axle)) == 0) {
            // Clears the camber so that no old tilt remains in the tyre heating.
            a.axleCamber = b.axleCamber = 0.0f;
            continue;
        }
        // The axle's tilt is the difference in compression over the distance between the mounts:
        // 0.06 m across 1.5 m is about 0.04 rad. The two wheels take it with opposite signs, as
        // the roll does in tyreTemperatures.
        const float camber = std::atan(qeCarDivide(a.compression - b.compression, a.mount.x - b.mount.x));
        a.axleCamber = -camber;
        b.axleCamber = camber;
    }
}

void QeCar::trackContactPatches(float dt)
{
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        QeCarWheel& w = wheels[i];
        const QeCarContact& c = contactSet.contacts[i];
        // Moves last step's point on by the distance the tread rolled. At 50 rad/s, a 0.3 m radius
        // and 1/60 s that is 0.25 m, far past the limit, so a fast wheel's point sits at the patch
        // edge.
        QeVector4 rolled = qeVec4Add(w.rollingPoint, qeVec4Scale(c.forward, w.spin * w.radius * dt));
        const QeVector4 offset = qeVec4Subtract(rolled, c.point);
        const float along = std::fmin(std::fmax(qeVec3Dot(offset, c.forward), -kPatchHalfLength), kPatchHalfLength);
        const float across = std::fmin(std::fmax(qeVec3Dot(offset, c.side), -kPatchHalfLength), kPatchHalfLength);
        // Rebuilt from the contact point with only the forward and side parts, so drift off the
        // contact plane is dropped each step.
        rolled = qeVec4Add(c.point, qeVec4Add(qeVec4Scale(c.forward, along), qeVec4Scale(c.side, across)));
        w.rollingPoint = rolled.toPoint();
    }
}

void QeCar::smoothWheelValues(float dt)
{
    // The cap matters for steps over 0.1 s, where the values would otherwise overshoot their
    // targets. At 1/60 s they close a sixth of the gap.
    const float a = std::fmin(1.0f, kShownValueRate * dt);
    for (QeCarWheel& w : wheels) {
        w.shownSpin += (w.spin - w.shownSpin) * a;
        w.shownForceLongitudinal += (w.forceLongitudinal - w.shownForceLongitudinal) * a;
        w.shownForceLateral += (w.forceLateral - w.shownForceLateral) * a;
    }
}

void QeCar::brakeTemperatures(float dt)
{
    // No heating up to 2 m/s and full heating from 4 m/s, so brakes held at a standstill cool.
    const float heatFromSpeed = clamp01((speed() - kBrakeHeatFromSpeed) * 0.5f);
    for (QeCarWheel& w : wheels) {
        const float share = clamp01(qeCarDivide(w.brakeTorque * kBrakeHeatPerTorque, bodyState.mass));
        const float heating = share * brake * heatFromSpeed;
        // Both branches shrink the gap to a limit temperature. Full heating from 293.15 K over 0.1
        // s leaves 0.93 of the 630 K gap, giving 337.25 K.
        if (heating > 0.0f)
            w.brakeTemperature =
                kBrakeHotTemperature - (1.0f - heating * dt * kBrakeHeatRate) * (kBrakeHotTemperature - w.brakeTemperature);
        else
            w.brakeTemperature =
                kBrakeColdTemperature + (1.0f - dt * kBrakeCoolRate) * (w.brakeTemperature - kBrakeColdTemperature);
    }
}

} // namespace qevo
