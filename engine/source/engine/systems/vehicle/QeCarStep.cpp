// One car's step: the pre-step that reads the chassis body, the step's stages in their order and
// the post-step that writes the velocities back. The engine, tyre and suspension stages are the
// plain forms the car model starts from: a spring and damper per wheel over a ground probe, a
// tyre force limited by the surface's grip, an engine torque from the power curve through the
// gear, and quadratic air drag.
#include "engine/systems/vehicle/QeCar.h"

#include "engine/systems/vehicle/QeCarDescription.h"
#include "engine/systems/vehicle/QeCarDivide.h"
#include "engine/systems/vehicle/QeSurfaceMechanics.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cmath>

namespace qevo {

namespace {

using Item = QeCarHandlingItem;

constexpr float kGravity = 9.81f;
constexpr float kFinalDrive = 3.7f;
constexpr uint32_t kGroundProbeFilter = 0x42; // group 2, bodies skipped: the car never finds itself
constexpr float kAirTimeForTouchdown = 0.5f;

QeVector4 add(const QeVector4& a, const QeVector4& b) { return qeVec4Add(a, b); }
QeVector4 scale(const QeVector4& a, float s) { return qeVec4Scale(a, s); }

} // namespace

// The stages, each a function of its own; they read and write only the car they are given.
struct QeCarStepStages {
    static float engineTorque(const QeCar& car, float speed)
    {
        const QeCarHandling& h = car.handlingCopy;
        const float step = h.powerCurveStep;
        if (!(step > 0.0f))
            return 0.0f;
        const float position = std::fmin(std::fmax(speed, step) / step, float(QE_CAR_POWER_CURVE_ENTRIES - 1));
        const uint32_t i = uint32_t(position);
        const float f = position - float(i);
        const float power = i + 1 < QE_CAR_POWER_CURVE_ENTRIES ? h.powerCurve[i] * (1.0f - f) + h.powerCurve[i + 1] * f
                                                               : h.powerCurve[i];
        return qeCarDivide(power, std::fmax(speed, step));
    }

    static float gearRatio(const QeCar& car, int32_t gear)
    {
        static const Item gears[8] = {Item::gear_1st, Item::gear_2nd, Item::gear_3rd, Item::gear_4th,
                                      Item::gear_5th, Item::gear_6th, Item::gear_7th, Item::gear_8th};
        if (gear < 0)
            return car.handlingCopy.get(Item::gear_reverse);
        return gear >= 1 && gear <= 8 ? car.handlingCopy.get(gears[gear - 1]) : 0.0f;
    }

    // Driver inputs and gear selection: requests first, then the automatic box.
    static void selectGear(QeCar& car, float forwardSpeed)
    {
        QeCarControls& c = car.controlBlock;
        QeCarTransmission& t = car.gearbox;
        const int32_t before = t.gear;
        const int32_t select = c.getInt(QE_CAR_CONTROL_SELECT_GEAR);
        if (select >= 1 && select <= 8 && select <= t.topGear && gearRatio(car, select) != 0.0f)
            t.gear = select;
        else if (select == 9)
            t.gear = 0;
        else if (select == 10 || select < 0)
            t.gear = -1;
        c.setInt(QE_CAR_CONTROL_SELECT_GEAR, 0);
        if (c.getByte(QE_CAR_CONTROL_SHIFT_UP) != 0 && t.gear < t.topGear)
            ++t.gear;
        if (c.getByte(QE_CAR_CONTROL_SHIFT_DOWN) != 0 && t.gear > -1)
            --t.gear;
        c.setByte(QE_CAR_CONTROL_SHIFT_UP, 0);
        c.setByte(QE_CAR_CONTROL_SHIFT_DOWN, 0);
        const int32_t request = c.getInt(QE_CAR_CONTROL_GEAR_REQUEST);
        if (request >= 0 && request <= 10) {
            t.gear = request == 10 ? -1 : (request == 9 ? 0 : request);
            c.setInt(QE_CAR_CONTROL_GEAR_REQUEST, QE_CAR_NO_GEAR_REQUEST);
        }
        if (t.autoShift != 0) {
            const float throttle = c.getFloat(QE_CAR_CONTROL_THROTTLE);
            const float brake = c.getFloat(QE_CAR_CONTROL_BRAKE);
            if (t.brakeReverses != 0 && brake > 0.1f && throttle < 0.1f && forwardSpeed < 0.5f)
                t.gear = -1;
            else if (t.gear <= 0 && throttle > 0.1f)
                t.gear = 1;
            else if (t.gear >= 1 && car.shiftTimer > 0.5f) {
                const float limit = car.maximumSpeed();
                if (t.gear < t.topGear && car.engineRate > 0.85f * limit)
                    ++t.gear;
                else if (t.gear > 1 && car.engineRate < 0.4f * limit)
                    --t.gear;
            }
        }
        if (t.gear != before) {
            car.shiftTimer = 0.0f;
            car.eventQueue.push(t.gear > before ? QE_CAR_EVENT_GEAR_UP : QE_CAR_EVENT_GEAR_DOWN);
        }
    }

    // Suspension and ground contact: one probe per wheel along the car's down direction.
    static void probeGround(QeCar& car, float dt)
    {
        const QeMatrix4& m = car.bodyState.matrix;
        const QeVector4 up = m.row[1];
        for (QeCarWheel& w : car.wheels) {
            const QeVector4 hub = qeMatrixTransformPoint(m, w.mount);
            const float reach = w.radius + w.travel;
            const QeVector4 start = add(hub, scale(up, w.travel)).toPoint();
            const QeVector4 end = add(hub, scale(up, -w.radius)).toPoint();
            QePhysicsRayHit hit;
            const bool touched = car.world != nullptr && car.world->rayCast(start, end, &hit, kGroundProbeFilter);
            const float previous = w.compression;
            if (touched) {
                const float distance = hit.fraction * reach;
                w.compression = reach - distance;
                if (w.compression > w.travel)
                    w.compression = w.travel;
                if (w.onGround == 0 && w.airTime > kAirTimeForTouchdown)
                    car.eventQueue.push(QE_CAR_EVENT_TOUCHDOWN);
                w.onGround = 1;
                w.airTime = 0.0f;
                w.contactPoint = hit.point;
                w.contactNormal = hit.normal;
                w.surface = qeCarSurfaceOf(hit.material);
            } else {
                w.compression = 0.0f;
                w.onGround = 0;
                w.airTime += dt;
                w.surface = nullptr;
            }
            w.compressionSpeed = dt > 0.0f ? (w.compression - previous) / dt : 0.0f;
        }
    }

    // Spring, damper and tyre forces at each wheel, and the engine's drive through the gear.
    static void solveWheels(QeCar& car, float dt)
    {
        QeCarBody& b = car.bodyState;
        const QeCarControls& c = car.controlBlock;
        const QeCarHandling& h = car.handlingCopy;
        const QeMatrix4& m = b.matrix;
        const float throttle = std::fmin(std::fmax(c.getFloat(QE_CAR_CONTROL_THROTTLE), 0.0f), 1.0f);
        const float brake = std::fmin(std::fmax(c.getFloat(QE_CAR_CONTROL_BRAKE), 0.0f), 1.0f);
        const float steering = std::fmin(std::fmax(-c.getFloat(QE_CAR_CONTROL_STEERING), -1.0f), 1.0f);
        const bool handbrake = c.getByte(QE_CAR_CONTROL_HANDBRAKE) != 0;
        const int32_t gear = car.gearbox.gear;
        const float ratio = gearRatio(car, gear) * kFinalDrive;
        // Reverse under "brake reverses" is driven by the brake pedal.
        const bool reversing = gear < 0 && car.gearbox.brakeReverses != 0;
        const float pedal = reversing ? brake : throttle;
        const float braking = reversing ? 0.0f : brake;
        uint32_t drivenCount = 0;
        float drivenSpin = 0.0f;
        for (const QeCarWheel& w : car.wheels)
            if (w.driven != 0) {
                ++drivenCount;
                drivenSpin += w.spin;
            }
        const float wheelRate = drivenCount > 0 ? drivenSpin / float(drivenCount) : 0.0f;
        car.engineRate = std::fmin(std::fmax(std::fabs(wheelRate * ratio), car.idleSpeed()), car.maximumSpeed() > 0.0f ? car.maximumSpeed() : 1e9f);
        const float torque = car.engineRate >= car.maximumSpeed() ? 0.0f : engineTorque(car, car.engineRate) * pedal;
        const float steerAngle = steering * h.get(Item::max_steering_lock);
        // Every wheel works from the velocities at the start of the solve and takes its share, so
        // the wheels do not undo one another's correction.
        const QeVector4 startLinear = b.linearVelocity;
        const QeVector4 startAngular = b.angularVelocity;
        QeVector4 linear = startLinear;
        QeVector4 angular = startAngular;
        const QeVector4 centre = m.row[3];
        uint32_t grounded = 0;
        for (const QeCarWheel& w : car.wheels)
            grounded += w.onGround != 0 ? 1 : 0;
        for (QeCarWheel& w : car.wheels) {
            w.steerAngle = w.front != 0 ? steerAngle : 0.0f;
            if (w.onGround == 0) {
                w.load = 0.0f;
                continue;
            }
            const QeVector4 normal = w.contactNormal;
            const float spring = w.springRate * w.compression + w.damperRate * w.compressionSpeed;
            w.load = std::fmax(spring, 0.0f) * std::fmax(qeVec3Dot(normal, m.row[1]), 0.0f);
            const QeVector4 offset = qeVec4Subtract(w.contactPoint, centre);
            // The tyre's own axes on the ground: forward turned by the steering, then flattened.
            const float cs = std::cos(w.steerAngle), sn = std::sin(w.steerAngle);
            QeVector4 forward = add(scale(m.row[2], cs), scale(m.row[0], sn));
            forward = qeVec4Subtract(forward, scale(normal, qeVec3Dot(forward, normal)));
            const float forwardLength = qeVec3Length(forward);
            if (!(forwardLength > 1e-6f))
                continue;
            forward = scale(forward, 1.0f / forwardLength);
            const QeVector4 side = qeVec3Cross(normal, forward);
            const QeVector4 pointVelocity = add(startLinear, qeVec3Cross(startAngular, offset));
            const float along = qeVec3Dot(pointVelocity, forward);
            const float across = qeVec3Dot(pointVelocity, side);
            const float surfaceGrip = w.surface != nullptr ? w.surface->grip : 1.0f;
            const float tyreGrip = w.front != 0 ? h.get(Item::grip_front) : h.get(Item::grip_rear);
            const float limit = (tyreGrip > 0.0f ? tyreGrip : 1.0f) * surfaceGrip * w.load;
            const float shareOfMass = b.mass / float(QE_CAR_WHEELS);
            float drive = w.driven != 0 && drivenCount > 0
                              ? qeCarDivide(torque * ratio, w.radius * float(drivenCount))
                              : 0.0f;
            const float brakeTorque = w.front != 0 ? h.get(Item::brake_torque_front) : h.get(Item::brake_torque_rear);
            float stop = braking * qeCarDivide(brakeTorque, w.radius);
            if (handbrake && w.front == 0)
                stop += h.get(Item::handbrake_strength_multiple) * qeCarDivide(brakeTorque, w.radius);
            // Braking never reverses the wheel: at most what stops it within the step.
            const float stopping = std::fmin(stop, std::fabs(along) * shareOfMass / dt);
            drive -= along > 0.0f ? stopping : -stopping;
            // The surface's slowdown: a drag at the tyre growing with the speed range it names.
            if (w.surface != nullptr && w.surface->slowdown > 0.0f)
                drive -= along * w.surface->slowdown * shareOfMass * 0.5f;
            const float rolling = w.front != 0 ? h.get(Item::front_rolling_resistance) : h.get(Item::rear_rolling_resistance);
            drive -= along * rolling;
            // The side force that stops the contact point sliding within the step, through the
            // chassis' effective mass at that point (its turn included).
            const QeVector4 turn = b.angularImpulse(offset, side);
            const float effective = b.inverseMass + qeVec3Dot(qeVec3Cross(turn, offset), side);
            float lateral = effective > 0.0f ? -across / effective / dt / float(grounded) : 0.0f;
            // The friction circle: the tyre's force never exceeds the grip limit.
            const float total = std::sqrt(drive * drive + lateral * lateral);
            if (total > limit && total > 0.0f) {
                drive *= limit / total;
                lateral *= limit / total;
            }
            const QeVector4 force = add(add(scale(normal, w.load), scale(forward, drive)), scale(side, lateral));
            const QeVector4 impulse = scale(force, dt);
            linear = add(linear, scale(impulse, b.inverseMass));
            angular = add(angular, b.angularImpulse(offset, impulse));
            w.spin = along / w.radius;
        }
        b.linearVelocity = linear;
        b.angularVelocity = angular;
    }

    static void applyAerodynamics(QeCar& car, float dt)
    {
        QeCarBody& b = car.bodyState;
        const QeCarHandling& h = car.handlingCopy;
        const QeMatrix4& m = b.matrix;
        const float drag[3] = {h.get(Item::air_resistance_x), h.get(Item::air_resistance_y), h.get(Item::air_resistance_z)};
        QeVector4 change{0.0f, 0.0f, 0.0f, 0.0f};
        for (int axis = 0; axis < 3; ++axis) {
            const float speed = qeVec3Dot(b.linearVelocity, m.row[axis]);
            change = add(change, scale(m.row[axis], -drag[axis] * speed * std::fabs(speed) * dt * b.inverseMass));
        }
        b.linearVelocity = add(b.linearVelocity, change);
    }

    static void applyGravity(QeCar& car, float dt)
    {
        car.bodyState.linearVelocity.y -= kGravity * dt;
    }

    static void turnWheels(QeCar& car, float dt)
    {
        for (QeCarWheel& w : car.wheels)
            w.angle = std::fmod(w.angle + w.spin * dt, 6.2831853f);
    }
};

void QeCar::preStep()
{
    if (chassisBody != nullptr) {
        chassisBody->getLinearVelocity(&bodyState.linearVelocity);
        chassisBody->getAngularVelocity(&bodyState.angularVelocity);
        chassisBody->getWorldMatrix(&bodyState.matrix);
    }
    bodyState.linearVelocity.w = bodyState.angularVelocity.w = 0.0f;
    qeCarZeroTinyVelocity(&bodyState.linearVelocity);
    qeCarZeroTinyVelocity(&bodyState.angularVelocity);
    bodyState.mass = handlingCopy.get(QeCarHandlingItem::mass) * massScale;
    bodyState.inverseMass = bodyState.mass > 0.0f ? 1.0f / bodyState.mass : 0.0f;
}

void QeCar::step(float dt)
{
    if (frozen != 0)
        return;
    velocityBeforeStep = bodyState.linearVelocity;
    angularVelocityBeforeStep = bodyState.angularVelocity;
    runTime += dt;
    shiftTimer += dt;
    const float forwardSpeed = qeVec3Dot(bodyState.linearVelocity, bodyState.matrix.row[2]);
    QeCarStepStages::selectGear(*this, forwardSpeed);
    QeCarStepStages::applyAerodynamics(*this, dt);
    QeCarStepStages::probeGround(*this, dt);
    QeCarStepStages::applyGravity(*this, dt);
    QeCarStepStages::solveWheels(*this, dt);
    QeCarStepStages::turnWheels(*this, dt);
    bodyState.integrate(dt);
}

void QeCar::postStep(float, bool)
{
    bodyState.linearVelocity.w = 0.0f;
    bodyState.angularVelocity.w = 0.0f;
    if (chassisBody != nullptr) {
        chassisBody->setLinearVelocity(bodyState.linearVelocity);
        chassisBody->setAngularVelocity(bodyState.angularVelocity);
    }
}

} // namespace qevo
