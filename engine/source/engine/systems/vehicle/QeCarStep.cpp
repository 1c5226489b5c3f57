// One car's step: the pre-step that reads the chassis body, the step's stages in their order (the
// tyre solver moves the chassis; the stages after it change only its velocities) and the
// post-step that writes the velocities back.
#include "engine/systems/vehicle/QeCar.h"

#include "base/core/QeTrace.h"
#include "engine/systems/vehicle/QeCarDescription.h"
#include "engine/systems/vehicle/QeCarDivide.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cmath>
#include <cstring>

namespace qevo {

namespace {

using Item = QeCarHandlingItem;

constexpr float kBendAbove = 3.0f;        // m/s: a blow this strong sets the body moving and bends it
constexpr float kBendLimitSpacings = 2.0f; // times the compression factor: how far a node may move
constexpr float kBlowHold = 0.5f;         // s a blow softens the hull's contacts
constexpr float kAxleStraight = 0.99995f; // a turned axle's cosine above this counts as straight
constexpr float kToeShare = 0.4f;         // of a bent mount's turn about the up axis that becomes toe

} // namespace

void QeCar::preStep()
{
    // The queue holds one step's events: the owner read the last ones in the step's notification.
    eventQueue.clear();
    deformation.historyStep();
    bendFromPendingBlow();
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

namespace {

// The chassis, engine and wheel values a stage may change, to put back when it breaks them.
struct QeCarStageState {
    QeCarBody body;
    float engineSpeed;
    float engineState;
    float spin[QE_CAR_WHEELS];
    float compression[QE_CAR_WHEELS];
    float compressionSpeed[QE_CAR_WHEELS];
};

bool finite3(const QeVector4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

// A stage whose result is not finite (numbers from content can do that) keeps what the car held
// before it, so no NaN reaches the chassis body or the next stage.
template <class Stage>
void QeCar::runStage(const char* name, Stage&& stage)
{
    QeCarStageState before;
    before.body = bodyState;
    before.engineSpeed = powerUnit.speed;
    before.engineState = powerUnit.speedState;
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        before.spin[i] = wheels[i].spin;
        before.compression[i] = wheels[i].compression;
        before.compressionSpeed[i] = wheels[i].compressionSpeed;
    }
    stage();
    bool finite = finite3(bodyState.linearVelocity) && finite3(bodyState.angularVelocity) &&
                  finite3(bodyState.matrix.row[0]) && finite3(bodyState.matrix.row[1]) &&
                  finite3(bodyState.matrix.row[2]) && finite3(bodyState.matrix.row[3]) &&
                  std::isfinite(powerUnit.speed) && std::isfinite(powerUnit.speedState);
    for (const QeCarWheel& w : wheels)
        finite = finite && std::isfinite(w.spin) && std::isfinite(w.compression) && std::isfinite(w.compressionSpeed);
    if (finite)
        return;
    bodyState = before.body;
    powerUnit.speed = before.engineSpeed;
    powerUnit.speedState = before.engineState;
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        wheels[i].spin = before.spin[i];
        wheels[i].compression = before.compression[i];
        wheels[i].compressionSpeed = before.compressionSpeed[i];
    }
    // One line per car: a broken value would otherwise be traced every step.
    if (nonFiniteStages++ == 0)
        qeTraceChannel("VEHICLE", "car stage \"%s\" gave a value that is not finite: the values before it are kept\n",
                       name);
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
    runStage("driver inputs", [&] { driveInputs(dt); });
    runStage("driven-wheel release", [&] { drivenWheelRelease(); });
    runStage("yaw damping", [&] { yawDamping(dt); });
    runStage("speed governor", [&] { speedGovernor(dt); });
    runStage("air time", [&] { airTime(dt); });
    runStage("boost", [&] { boostStep(dt); });
    runStage("low-speed creep", [&] { lowSpeedCreep(dt); });
    runStage("aerodynamics", [&] { aerodynamics(dt); });
    runStage("engine reaction", [&] { engineReaction(dt); });
    relaxTyreLoad(dt);
    hubKinematics();
    trackContactPatches(dt);
    probeGround(false);
    runStage("tyres", [&] { tyreStage(dt); });
    runStage("surface drag", [&] { surfaceDrag(dt); });
    runStage("bump kicks", [&] { bumpKicks(dt); });
    tyreTemperatures(dt);
    smoothWheelValues(dt);
    runStage("wheel angles", [&] { wheelAngles(dt); });
    solidAxles();
    runStage("roll and pitch limiter", [&] { rollPitchLimiter(dt); });
    brakeTemperatures(dt);
    runStage("visual body", [&] { visualBodyMotion(dt); });
    runStage("standstill brake", [&] { standstillBrake(dt); });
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

void QeCar::bendFromPendingBlow()
{
    const float speed = pendingBlowSpeed;
    pendingBlowSpeed = 0.0f;
    if (!(speed > kBendAbove) || !deformation.isEnabled() || descriptionBlock == nullptr)
        return;
    const QeCarDescription& d = *descriptionBlock;
    QeCarDent blow = pendingBlow;
    blow.depth = d.damageMultiple * d.dentPerSpeed * (speed - kBendAbove);
    blow.limit = d.maxCompressionFactor * kBendLimitSpacings * deformation.spacing();
    const int32_t node = deformation.dent(blow);
    if (node < 0)
        return;
    deformation.hold(kBlowHold, speed, 0.5f * bodyState.mass * speed * speed, node);
    markHullDirty();
    keepLatticeOutside();
}

void QeCar::keepLatticeOutside()
{
    if (externalState == nullptr || !deformation.isEnabled())
        return;
    uint32_t written = 0;
    // The block is made for the largest record, so only a lattice that never came from it fails.
    if (deformation.writeRecord(externalState, externalStateSize, &written) != QE_OK)
        qeTraceChannel("VEHICLE", "the bent lattice does not fit the car's external state block\n");
}

void QeCar::wheelMounts()
{
    if (!deformation.isEnabled() || descriptionBlock == nullptr)
        return;
    for (QeCarWheel& w : wheels) {
        // The axle runs from the hub to the car's centre line: half the track inwards.
        const QeVector4 outer = w.mount;
        const QeVector4 inner{0.0f, w.mount.y, w.mount.z, 1.0f};
        const QeVector4 movedOuter = deformation.displace(outer);
        const QeVector4 movedInner = deformation.displace(inner);
        const QeVector4 shift = qeVec4Subtract(movedOuter, outer);
        w.mountShift = qeVec3Length(shift);
        const QeVector4 rest = qeVec4Subtract(outer, inner);
        const QeVector4 turned = qeVec4Subtract(movedOuter, movedInner);
        const float restLength = qeVec3Length(rest), turnedLength = qeVec3Length(turned);
        w.mountAngle = w.mountToe = w.mountCamber = 0.0f;
        if (!(restLength > 0.0f) || !(turnedLength > 0.0f))
            continue;
        const float cosine = qeVec3Dot(rest, turned) / (restLength * turnedLength);
        if (!(cosine < kAxleStraight))
            continue;
        w.mountAngle = std::acos(std::fmax(cosine, -1.0f));
        // The turn splits into its part about the up axis (toe: the hub moved along the car,
        // forwards toeing the wheel in on either side) and about the forward axis (camber: the
        // hub moved up or down).
        const float along = turned.z, up = turned.y;
        const float sideways = std::sqrt(along * along + up * up);
        if (!(sideways > 0.0f))
            continue;
        const float angle = w.mountAngle * descriptionBlock->wheelMountDamage;
        w.mountToe = angle * kToeShare * (along / sideways);
        w.mountCamber = angle * (up / sideways);
    }
}

void QeCar::takeDamageEffects()
{
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i)
        damage.toe[i] = wheels[i].mountToe;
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
        damage.toe[i] = e.misalignAngle[i] + wheels[i].mountToe;
        damage.wheelDrag[i] = e.rotationalResistance[i];
    }
}

bool QeCar::telemetryWanted() const
{
    return telemetry != nullptr && telemetry->budget > 0 && telemetry->sink->telemetryListened();
}

void QeCar::postTelemetrySample()
{
    QeCarTelemetry* t = telemetry;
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
    wheelMounts();
    bodyParts.update(deformation, false);
    bodyState.linearVelocity.w = 0.0f;
    bodyState.angularVelocity.w = 0.0f;
    if (chassisBody != nullptr) {
        chassisBody->setLinearVelocity(bodyState.linearVelocity);
        chassisBody->setAngularVelocity(bodyState.angularVelocity);
    }
}

} // namespace qevo
