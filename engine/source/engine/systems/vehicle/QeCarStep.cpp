// One car's step: the pre-step that reads the chassis body, the step's stages in their order and
// the post-step that writes the velocities back. The tyre and suspension stages are the plain
// forms the car model starts from: a spring and damper per wheel over a ground probe, and a tyre
// force limited by the surface's grip, driven through a clutch that passes at most its capacity.
#include "engine/systems/vehicle/QeCar.h"

#include "engine/systems/vehicle/QeCarDescription.h"
#include "engine/systems/vehicle/QeCarDivide.h"
#include "engine/systems/vehicle/QeSurfaceMechanics.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cmath>
#include <cstring>

namespace qevo {

namespace {

using Item = QeCarHandlingItem;

constexpr uint32_t kGroundProbeFilter = 0x42; // group 2, bodies skipped: the car never finds itself
constexpr float kAirTimeForTouchdown = 0.5f;
constexpr float kSteepestGround = 0.25881904f; // cos 75 degrees

QeVector4 add(const QeVector4& a, const QeVector4& b) { return qeVec4Add(a, b); }
QeVector4 scale(const QeVector4& a, float s) { return qeVec4Scale(a, s); }

} // namespace

// The stages, each a function of its own; they read and write only the car they are given.
struct QeCarStepStages {
    // The engine through the clutch: the clutch passes at most its capacity (the pedal's share of
    // the clutch's maximum torque), as much as brings the engine to the driven wheels' speed
    // through the gear within the step; the wheels get that torque through the ratio. Returns
    // the torque at the driven axle, N m.
    static float driveEngine(QeCar& car, float dt)
    {
        QeCarEngine& e = car.powerUnit;
        const QeCarTransmission& t = car.gearbox;
        const QeCarHandling& h = car.handlingCopy;
        const QeMatrix4& m = car.bodyState.matrix;
        QeCarEngineInputs inputs;
        inputs.forwardSpeed = qeVec3Dot(car.bodyState.linearVelocity, m.row[2]);
        inputs.gear = t.gear;
        inputs.fuel = car.fuel;
        inputs.boostActive = car.boostSystem.state == QE_CAR_BOOST_ACTIVE ? 1 : 0;
        inputs.damage = car.damage;
        const float torque = e.torque(dt, inputs, car.random);
        const float ratio = t.gear == QE_CAR_GEAR_NEUTRAL ? 0.0f : t.ratio(t.gear);
        const float pedal = std::fmin(std::fmax(car.controlBlock.getFloat(QE_CAR_CONTROL_CLUTCH), 0.0f), 1.0f);
        const float capacity = ratio != 0.0f ? h.get(Item::clutch_max_torque) * h.unitValue * (1.0f - pedal) : 0.0f;
        float drivenSpin = 0.0f, shares = 0.0f;
        for (const QeCarWheel& w : car.wheels) {
            drivenSpin += w.spin * w.driveShare;
            shares += w.driveShare;
        }
        const float free = e.speedState + qeCarDivide(torque * dt, e.inertia);
        const float wheelSide = qeCarDivide(qeCarDivide(drivenSpin, shares), ratio);
        const float needed = qeCarDivide((free - wheelSide) * e.inertia, dt);
        const float clutchTorque = std::fmin(std::fmax(needed, -capacity), capacity);
        e.speedState = std::fmax(free - qeCarDivide(clutchTorque * dt, e.inertia), 0.0f);
        e.speed = e.speedState;
        return qeCarDivide(clutchTorque, ratio);
    }

    // Suspension and ground contact: one probe per wheel along the car's down direction, from
    // the top of its travel to the tyre's bottom at full extension. A face steeper than 75
    // degrees from the suspension axis is no ground.
    static void probeGround(QeCar& car, float dt)
    {
        const QeMatrix4& m = car.bodyState.matrix;
        const QeVector4 up = m.row[1];
        for (QeCarWheel& w : car.wheels) {
            const QeVector4 hub = qeMatrixTransformPoint(m, w.mount);
            const float reach = w.radius + w.travel;
            const QeVector4 start = add(hub, scale(up, w.travel)).toPoint();
            const QeVector4 end = add(hub, scale(up, -w.radius)).toPoint();
            w.probeTop = start;
            w.probeBottom = end;
            QePhysicsRayHit hit;
            const bool touched = car.world != nullptr && car.world->rayCast(start, end, &hit, kGroundProbeFilter) &&
                                 qeVec3Dot(hit.normal, up) > kSteepestGround;
            const float previous = w.compression;
            if (touched) {
                const float distance = hit.fraction * reach;
                w.compression = std::fmin(reach - distance + w.minHeight, w.maxHeight);
                if (w.onGround == 0 && w.airTime > kAirTimeForTouchdown)
                    car.eventQueue.push(QE_CAR_EVENT_TOUCHDOWN);
                w.onGround = 1;
                w.airTime = 0.0f;
                w.contactPoint = hit.point;
                w.contactNormal = hit.normal;
                w.surface = qeCarSurfaceOf(hit.material);
            } else {
                w.compression = w.minHeight;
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
        const QeCarHandling& h = car.handlingCopy;
        const QeMatrix4& m = b.matrix;
        const bool handbrake = car.handbrake != 0;
        const float braking = std::fmin(std::fmax(car.brake, 0.0f), 1.0f);
        const float wheelTorque = driveEngine(car, dt);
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
        for (uint32_t index = 0; index < QE_CAR_WHEELS; ++index) {
            QeCarWheel& w = car.wheels[index];
            if (w.onGround == 0) {
                w.load = 0.0f;
                w.slideSpeed = 0.0f;
                continue;
            }
            const QeVector4 normal = w.contactNormal;
            const QeCarWheel& partner = car.wheels[index ^ 1u];
            const float axleMean = (w.compression + partner.compression) * 0.5f;
            const float spring =
                qeCarSuspensionForce(w.suspension, w.compression, w.compressionSpeed, axleMean, car.tyreLoadScale);
            w.load = std::fmax(spring, 0.0f) * std::fmax(qeVec3Dot(normal, m.row[1]), 0.0f);
            const QeVector4 offset = qeVec4Subtract(w.contactPoint, centre);
            // The tyre's own axes on the ground: forward turned by the steering, then flattened.
            const float cs = w.steerCos, sn = w.steerSin;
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
            const float limit = (tyreGrip > 0.0f ? tyreGrip : 1.0f) * surfaceGrip * car.tyreGrip(index) *
                                car.launchGrip(index) * w.load;
            const float shareOfMass = b.mass / float(QE_CAR_WHEELS);
            float drive = qeCarDivide(wheelTorque * w.driveShare, w.radius);
            const float brakeTorque = w.front != 0 ? h.get(Item::brake_torque_front) : h.get(Item::brake_torque_rear);
            float stop = braking * qeCarDivide(brakeTorque, w.radius);
            if (handbrake && w.front == 0)
                stop += h.get(Item::handbrake_strength_multiple) * qeCarDivide(brakeTorque, w.radius);
            // Braking never reverses the wheel: at most what stops it within the step.
            const float stopping = std::fmin(stop, std::fabs(along) * shareOfMass / dt);
            drive -= along > 0.0f ? stopping : -stopping;
            // The side force that stops the contact point sliding within the step, through the
            // chassis' effective mass at that point (its turn included).
            const QeVector4 turn = b.angularImpulse(offset, side);
            const float effective = b.inverseMass + qeVec3Dot(qeVec3Cross(turn, offset), side);
            float lateral = effective > 0.0f ? -across / effective / dt / float(grounded) : 0.0f;
            // The friction circle: the tyre's force never exceeds the grip limit.
            const float total = std::sqrt(drive * drive + lateral * lateral);
            w.slideSpeed = 0.0f;
            if (total > limit && total > 0.0f) {
                drive *= limit / total;
                lateral *= limit / total;
                w.slideSpeed = std::fabs(across);
            }
            w.forceLongitudinal = qeCarDivide(drive, limit);
            w.forceLateral = qeCarDivide(lateral, limit);
            const QeVector4 force = add(add(scale(normal, w.load), scale(forward, drive)), scale(side, lateral));
            const QeVector4 impulse = scale(force, dt);
            linear = add(linear, scale(impulse, b.inverseMass));
            angular = add(angular, b.angularImpulse(offset, impulse));
            w.spin = along / w.radius;
        }
        b.linearVelocity = linear;
        b.angularVelocity = angular;
    }
};

void QeCar::preStep()
{
    // The queue holds one step's events: the owner read the last ones in the step's notification.
    eventQueue.clear();
    deformation.historyStep();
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
    takeDamageEffects();
    burstBentWheels();
    const Item axes[3] = {Item::inertia_x, Item::inertia_y, Item::inertia_z};
    for (uint32_t axis = 0; axis < 3; ++axis)
        bodyState.inertia[axis] = handlingCopy.get(axes[axis]) * massScale;
    // The chassis body gets the same, with the creation's stand-ins for values a table leaves 0.
    if (chassisBody != nullptr) {
        QeMatrix4 inertia;
        qeMatrixIdentity(&inertia);
        inertia.row[0].x = bodyState.inertia[0] > 0.0f ? bodyState.inertia[0] : 1.0f;
        inertia.row[1].y = bodyState.inertia[1] > 0.0f ? bodyState.inertia[1] : 1.0f;
        inertia.row[2].z = bodyState.inertia[2] > 0.0f ? bodyState.inertia[2] : 1.0f;
        chassisBody->setMassProperties(bodyState.mass > 0.0f ? bodyState.mass : 1.0f, inertia);
    }
}

void QeCar::step(float dt)
{
    if (frozen != 0)
        return;
    velocityBeforeStep = bodyState.linearVelocity;
    angularVelocityBeforeStep = bodyState.angularVelocity;
    runTime += dt;
    gearbox.sinceUpshift += dt;
    gearbox.sinceDownshift += dt;
    gearbox.sinceGearChange += dt;
    driveInputs(dt);
    drivenWheelRelease();
    yawDamping(dt);
    speedGovernor(dt);
    airTime(dt);
    boostStep(dt);
    lowSpeedCreep(dt);
    aerodynamics(dt);
    engineReaction(dt);
    relaxTyreLoad(dt);
    QeCarStepStages::probeGround(*this, dt);
    QeCarStepStages::solveWheels(*this, dt);
    surfaceDrag(dt);
    bumpKicks(dt);
    tyreTemperatures(dt);
    wheelAngles(dt);
    solidAxles();
    rollPitchLimiter(dt);
    brakeTemperatures(dt);
    visualBodyMotion(dt);
    standstillBrake(dt);
    bodyState.integrate(dt);
}

void QeCar::relaxTyreLoad(float dt)
{
    const float step = 0.25f * dt;
    tyreLoadScale = tyreLoadScale < 1.0f ? std::fmin(tyreLoadScale + step, 1.0f) : std::fmax(tyreLoadScale - step, 1.0f);
}

void QeCar::burstBentWheels()
{
    if (!deformation.isEnabled() || descriptionBlock == nullptr)
        return;
    QeVector4 mounts[QE_CAR_WHEELS];
    float distances[QE_CAR_WHEELS];
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        mounts[i] = wheels[i].mount;
        distances[i] = wheels[i].front != 0 ? descriptionBlock->wheelBurstDistanceFront
                                            : descriptionBlock->wheelBurstDistanceRear;
    }
    damage.burstTyres = uint8_t(damage.burstTyres | deformation.burstWheels(mounts, distances, QE_CAR_WHEELS));
}

void QeCar::takeDamageEffects()
{
    if (damageBlock.car == nullptr)
        return;
    const QeCarDamageEffects& e = damageBlock.effects;
    damage.powerFactor = e.enginePowerFraction;
    damage.misfire = e.cutoutFrequency;
    damage.gearbox = e.gearboxEffect;
    damage.hold = damageBlock.state != QE_CAR_DRIVEABLE ? 1 : 0;
    damage.aeroFactor = e.downforceScale;
    damage.steeringWobble = e.steeringWobbleScale;
    damage.lockLimit[0] = e.lockScale[0];
    damage.lockLimit[1] = e.lockScale[1];
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        damage.toe[i] = e.misalignAngle[i];
        damage.wheelDrag[i] = e.rotationalResistance[i];
    }
}

void QeCar::recordTelemetry()
{
    QeCarTelemetry* t = telemetry;
    if (t == nullptr || t->budget == 0 || !t->sink->telemetryListened())
        return;
    for (uint32_t w = 0; w < QE_CAR_WHEELS; ++w) {
        t->values[QE_CAR_TELEMETRY_WHEEL_SPIN + w] = wheels[w].spin;
        t->values[QE_CAR_TELEMETRY_COMPRESSION + w] = wheels[w].compression;
        t->values[QE_CAR_TELEMETRY_WHEEL_LOAD + w] = wheels[w].load;
        t->values[QE_CAR_TELEMETRY_SLIDE_SPEED + w] = wheels[w].slideSpeed;
    }
    t->values[QE_CAR_TELEMETRY_CLUTCH_PEDAL] = controlBlock.getFloat(QE_CAR_CONTROL_CLUTCH);
    t->values[QE_CAR_TELEMETRY_GEAR] = float(gearbox.gear);
    t->values[QE_CAR_TELEMETRY_THROTTLE] = controlBlock.getFloat(QE_CAR_CONTROL_THROTTLE);
    t->values[QE_CAR_TELEMETRY_BRAKE] = brake;
    t->values[QE_CAR_TELEMETRY_ENGINE_SPEED] = powerUnit.speed;
    uint8_t payload[QE_CAR_TELEMETRY_PAYLOAD_BYTES];
    std::memcpy(payload, &t->sequence, 4);
    std::memcpy(payload + 4, t->values, QE_CAR_TELEMETRY_PAYLOAD_BYTES - 4);
    if (!t->sink->postTelemetry(payload, QE_CAR_TELEMETRY_PAYLOAD_BYTES))
        ++t->dropped;
    ++t->sequence;
    --t->budget;
}

void QeCar::postStep(float dt, bool withDamage)
{
    deformation.holdStep(dt);
    if (withDamage)
        damageBlock.step(dt);
    bodyState.linearVelocity.w = 0.0f;
    bodyState.angularVelocity.w = 0.0f;
    if (chassisBody != nullptr) {
        chassisBody->setLinearVelocity(bodyState.linearVelocity);
        chassisBody->setAngularVelocity(bodyState.angularVelocity);
    }
    recordTelemetry();
}

} // namespace qevo
