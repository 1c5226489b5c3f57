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

} // namespace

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
    bodyState.linearVelocity.w = 0.0f;
    bodyState.angularVelocity.w = 0.0f;
    if (chassisBody != nullptr) {
        chassisBody->setLinearVelocity(bodyState.linearVelocity);
        chassisBody->setAngularVelocity(bodyState.angularVelocity);
    }
}

} // namespace qevo
