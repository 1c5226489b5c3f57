// The motion block's frame: pedal bookkeeping, surface flags and grip, the movement frame, ground
// hold and slope, drive direction, the motion step and its hand-over to the body, then revs,
// gears, the over-rev timer and impact reactions. Everything is in the movement frame (rows
// right, up, forward); the body never drives itself, it only takes the velocities written here.
#include "kart/driving/KartLocomotion.h"

#include "base/core/maths/QeTransform.h"
#include "base/core/QeTime.h"
#include "game_event_structure/KartHandlingModifiers.h"
#include "game_event_structure/Player.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/values/KartValueBinding.h"
#include "physics/world/world/QePhysicsBody.h"
#include "track_data/TrackSurfaceProperties.h"

#include <cmath>
#include <cstring>

namespace game {

using namespace qevo;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = kPi / 180.0f;
constexpr float kDirectionFallbackSpeed = 2.0f;
constexpr float kGearChangeGap = 0.5f;      // s between two shifts
constexpr float kTimeSinceChangeFree = 100.0f;
constexpr float kReverseRevTop = 11000.0f;
constexpr float kOverRevMargin = 500.0f;
constexpr float kOverRevMax = 30.0f;
constexpr float kOverRevEmptyFrames = 60.0f;
constexpr float kOrientationRate = 8.0f;
constexpr float kYawKickDecay = 100.0f;
constexpr float kAirGravityScale = 3.0f;
constexpr float kLinearImpulseDecay = 16.0f;
constexpr float kAngularImpulseDecay = 0.5f;
constexpr float kGridRevDelayMax = 0.75f;
// Game parameters of the kart's sound block.
enum : uint32_t { kSoundParamThrottle = 2, kSoundParamSpeed = 3, kSoundParamOverRev = 9, kSoundParamSteer = 10 };
constexpr float kSoundSpeedScale = 220.0f;
constexpr uint32_t kRaceModeCatchTheTrophy = 3;
constexpr uint32_t kRaceStateGrid = 1;
constexpr uint32_t kKartActionStartBoost = 1;
constexpr float kPushDuration = 0.2f;

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

float signOf(float v)
{
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

// Tuning values may be 0 or missing; a ratio against them is then 0.
float ratio(float num, float den)
{
    return den > 0.0f ? num / den : 0.0f;
}

QeVector4 normalised(const QeVector4& v)
{
    const float len = qeVec3Length(v);
    return len > 0.0f ? qeVec4Scale(v, 1.0f / len) : v;
}

QeVector4 withW(QeVector4 v, float w)
{
    v.w = w;
    return v;
}

// Moves `value` toward `target` by at most `step`.
float approach(float value, float target, float step)
{
    if (value < target)
        return value + step < target ? value + step : target;
    return value - step > target ? value - step : target;
}

// Shortens a vector along its own direction by `amount`, never past zero; the part removed.
QeVector4 shorten(QeVector4& v, float amount)
{
    const float len = qeVec3Length(v);
    if (len <= 0.0f)
        return QeVector4{};
    const float cut = amount < len ? amount : len;
    const QeVector4 removed = qeVec4Scale(v, cut / len);
    v = qeVec4Subtract(v, removed);
    return removed;
}

const KartGlobalValues& globals()
{
    return kartGlobalValues();
}

float value(const GameValue* v)
{
    return kartValueFloat(v);
}

} // namespace

void KartLocomotion::attach(Kart& owner, const KartHandling& handlingRecord)
{
    kart = &owner;
    handling = &handlingRecord;
    owner.physics.addContactListener(&KartLocomotion::onWorldContact, this);
    startLights.name = "STARTLIGHTSCHANGED";
    startLights.bind<KartLocomotion, &KartLocomotion::onStartLightsMessage>(this);
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->subscribe(startLights.name, &startLights);
}

void KartLocomotion::detach()
{
    if (startLights.name != nullptr)
        startLights.cancel();
    startLights = MessageSubscription();
}

void KartLocomotion::onStartLightsMessage(const GameMessageHeader* record)
{
    if (record->size < sizeof(GameMessageHeader) + sizeof(int32_t))
        return;
    int32_t state = 0;
    std::memcpy(&state, reinterpret_cast<const uint8_t*>(record) + sizeof(GameMessageHeader), sizeof(state));
    onStartLights(uint32_t(state));
}

void KartLocomotion::reset()
{
    Kart* owner = kart;
    const KartHandling* record = handling;
    // The race's flags outlive a respawn: a kart reset mid-race must still be able to drive.
    const uint8_t startRev = startRevFlag, judged = startLineJudged, owed = driverStartPending, rain = rainedOn;
    const MessageSubscription subscription = startLights;
    *this = KartLocomotion();
    startLights = subscription;
    kart = owner;
    handling = record;
    startRevFlag = startRev;
    startLineJudged = judged;
    driverStartPending = owed;
    rainedOn = rain;
}

void KartLocomotion::dropPushes()
{
    responseVelocity = pendingLinearImpulse = pendingAngularImpulse = QeVector4{};
    linearImpulseVelocity = angularImpulseVelocity = QeVector4{};
    responseDropOff = 1.0f;
    responseDropOffTimer = 0.0f;
    impulsePending = 0;
    yawKick[0] = yawKick[1] = 0.0f;
}

void KartLocomotion::onStartLights(uint32_t lightState)
{
    if (lightState != 1)
        return;
    // Reseeding with the counter replaces the fixed seed; tests and replays fix the counter.
    const uint32_t state = uint32_t(qeReadPerformanceCounter()) * 1664525u + 1013904223u;
    gridRevTimer = float(state >> 8) * (1.0f / 16777216.0f) * kGridRevDelayMax;
}

void KartLocomotion::pushFromObject(const QeVector4& moverPosition, float strength)
{
    if (kart == nullptr || !kart->locallyDriven)
        return;
    QeMatrix4 body;
    kart->physics.getBodyMatrix(&body);
    const QeVector4 up = body.row[1];
    QeVector4 away = qeVec4Subtract(body.row[3], moverPosition);
    away = qeVec4Subtract(away, qeVec4Scale(up, qeVec3Dot(away, up)));
    away = withW(normalised(away), 0.0f);
    const KartToKartResponse& r = globals().getKartToKartResponse();
    responseVelocity = qeVec4Scale(away, value(r.responseSpeed) * strength);
    const float maxSpeed = value(r.responseSpeedMax);
    const float len = qeVec3Length(responseVelocity);
    if (len > maxSpeed && len > 0.0f)
        responseVelocity = qeVec4Scale(responseVelocity, maxSpeed / len);
    const float yawMax = value(r.responseYawMax) * kDegrees;
    yawKick[1] = clampf(value(r.responseYaw) * kDegrees, -yawMax, yawMax);
    responseDropOffTimer = kPushDuration;
    if (kart->isLocalHuman() && kart->owner != nullptr)
        kart->owner->startForceFeedback(*kart->player, 0, "collision", strength, 1.0f, 0);
}

// Grip off a slippery surface: full for a computer driver, else the boost or normal value.
static float surfaceGripRule(const Kart& k)
{
    if (k.aiDriven != 0)
        return 1.0f;
    return globals().get(k.boostKind != 0 ? KG_BOOST_GRIP_SURFACE_GRIP : KG_NORMAL_GRIP_SURFACE_GRIP);
}

void KartLocomotion::updateSurfaceGrip()
{
    grip = kart->physics.groundState != 0 || slippery == 0 ? surfaceGripRule(*kart) : 0.0f;
}

void KartLocomotion::updateRainGrip()
{
    // A rained-on kart on the ground has no grip; otherwise ice keeps the grip the surface left.
    if (kart->physics.groundState != 0 || rainedOn == 0) {
        if (slippery == 0)
            grip = surfaceGripRule(*kart);
        return;
    }
    grip = 0.0f;
}

void KartLocomotion::updateSlopeAngles()
{
    QeVector4 forward = rows[2];
    if (localVelocity.z < 0.0f)
        forward = qeVec4Scale(forward, -1.0f);
    const bool upright = rows[1].y >= 0.0f;
    auto angleOf = [upright](const QeVector4& axis) {
        const QeVector4 flat{axis.x, 0.0f, axis.z, 0.0f};
        const float cosine = clampf(ratio(qeVec3Dot(axis, flat), qeVec3Length(axis) * qeVec3Length(flat)), 0.0f, 1.0f);
        const float angle = std::acos(cosine);
        const float sign = (axis.y >= 0.0f) == upright ? 1.0f : -1.0f;
        return angle * sign;
    };
    pitch = angleOf(forward);
    roll = angleOf(rows[0]);
}

void KartLocomotion::updateGroundHold(float dt)
{
    correctionSpeed = 0.0f;
    const KartPhysics& p = kart->physics;
    if (p.groundState != 0)
        return;
    if (p.wasInAir == 1 && p.body != nullptr) {
        QeVector4 v;
        p.body->getLinearVelocity(&v);
        springSpeed = qeVec3Dot(v, rows[1]);
    }
    const float h = p.heightAboveGround;
    const float hMin = globals().get(KG_PHYSICS_MINIMUM_SURFACE_HEIGHT);
    if (h < hMin) {
        correctionSpeed = (hMin - h) / dt;
        springSpeed = 0.0f;
        return;
    }
    if (h > 0.0f) {
        float k = globals().getClassValue(KART_150_GROUND_UP_FORCE_SPRING_STIFFNESS);
        const float d = globals().getClassValue(KART_150_GROUND_UP_FORCE_SPRING_DAMPING);
        if (stickToSurface != 0) {
            correctionSpeed = -h / dt;
            springSpeed = 0.0f;
            k = 0.0f;
        }
        springSpeed = -k * h + std::pow(1.0f - d, 60.0f * dt) * springSpeed;
    }
}

float KartLocomotion::updateYawRate(float steerInput, float dt)
{
    const KartHandling& h = *handling;
    const float v = localVelocity.z;
    const float s = clampf(ratio(std::fabs(v), globals().get(KG_MAX_SPEED_FOR_GRAPHS)), 0.0f, 1.0f);
    const float g = kartValueGraph(v >= 0.0f ? h.turnSpeedGraph : h.turnSpeedGraphBackwards, s);
    float target = 0.0f;
    effectiveSteer = 0.0f;
    if (v != 0.0f && driveDirection != DIRECTION_NEUTRAL) {
        target = g * steerInput * frameFactors[FACTOR_TURN] * value(h.turnSpeed) * kDegrees;
        if (v < 0.0f)
            target = -target;
        effectiveSteer = steerInput * frameFactors[FACTOR_TURN];
    }
    const float w = frameFactors[FACTOR_WHEEL_TURN] * value(h.wheelTurnSpeed) * kDegrees;
    yawRate = w <= 0.0f ? target : approach(yawRate, target, w * dt);
    const float result = yawKick[0] + yawRate + yawKick[1];
    for (float& kick : yawKick)
        kick = approach(kick, 0.0f, kYawKickDecay * dt);
    return result;
}

void KartLocomotion::updateOrientation(float dt)
{
    QeMatrix4 body;
    kart->physics.getBodyMatrix(&body);
    const QeVector4 bodyUp = withW(body.row[1], 0.0f);
    if (stickToSurface == 0) {
        // Toward the ground normal itself: the movement frame's up row is made perpendicular to
        // the body's forward axis, so turning toward it would right the roll only and leave a
        // kart pitched wherever the road's slope changes under it, as in a banked curve.
        const QeVector4 groundUp = withW(normalised(kart->physics.groundNormal), 0.0f);
        baseAngularVelocity = qeVec4Scale(qeVec3Cross(bodyUp, groundUp), kOrientationRate);
    } else {
        // The whole rotation taking the body's up onto the ground normal, within this frame.
        const QeVector4 target = withW(normalised(kart->physics.groundNormal), 0.0f);
        const QeVector4 axis = qeVec3Cross(bodyUp, target);
        QeVector4 q{axis.x, axis.y, axis.z, 1.0f + qeVec3Dot(bodyUp, target)};
        const float qLen = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        if (qLen > 0.0f)
            q = QeVector4{q.x / qLen, q.y / qLen, q.z / qLen, q.w / qLen};
        const QeVector4 vec{q.x, q.y, q.z, 0.0f};
        const float vecLen = qeVec3Length(vec);
        if (vecLen < 0.0001f) {
            baseAngularVelocity = QeVector4{};
        } else {
            const float angle = 2.0f * std::acos(clampf(q.w, -1.0f, 1.0f));
            baseAngularVelocity = qeVec4Scale(vec, angle / vecLen / dt);
        }
    }
    baseAngularVelocity.w = 0.0f;
    appliedYawRate = 0.0f;
    if (kart->locallyDriven) {
        appliedYawRate = updateYawRate(steer, dt);
        yawVector = qeVec4Scale(rows[1], appliedYawRate);
        const float skid = value(handling->skidTurnSpeedMultiplierNoGrip);
        baseAngularVelocity =
            qeVec4Add(baseAngularVelocity, qeVec4Scale(yawVector, 1.0f + (1.0f - grip) * (skid - 1.0f)));
        baseAngularVelocity.w = 0.0f;
    }
}

void KartLocomotion::setDirection(uint32_t direction)
{
    driveDirection = direction;
    directionTimer = handling != nullptr ? handling->getGearShiftDelay() : 0.0f;
}

void KartLocomotion::updateDirection(float dt)
{
    const float v = localVelocity.z;
    const float d = throttle - brake;
    if (std::fabs(v) < kDirectionFallbackSpeed && (v == 0.0f || signOf(d) != signOf(v)) &&
        driveDirection != DIRECTION_NEUTRAL) {
        directionTimer -= dt;
        if (directionTimer <= 0.0f)
            setDirection(DIRECTION_NEUTRAL);
    }
    if (d == 0.0f) {
        if (v == 0.0f)
            directionTimer = 0.0f;
        return;
    }
    if (driveDirection == DIRECTION_NEUTRAL) {
        if (startRevFlag != 0)
            driveDirection = d > 0.0f ? DIRECTION_FORWARD : DIRECTION_REVERSE;
    } else if ((driveDirection == DIRECTION_FORWARD && d > 0.0f) || (driveDirection == DIRECTION_REVERSE && d < 0.0f)) {
        directionTimer = handling->getGearShiftDelay();
    }
}

// The grip rule's value of a multiplier: wet or icy ground first, then a computer driver, a
// boosting kart and the normal value.
static float gripRuleValue(const KartLocomotion& motion, KartGlobalKey wet, KartGlobalKey computerDriver,
                           KartGlobalKey boosting, KartGlobalKey normal)
{
    if (motion.rainedOn != 0 || motion.slippery != 0)
        return globals().get(wet);
    if (motion.kart->aiDriven != 0)
        return globals().get(computerDriver);
    if (motion.kart->boostKind != 0)
        return globals().get(boosting);
    return globals().get(normal);
}

void KartLocomotion::updateMotion(float dt)
{
    MotionStep step = beginMotionStep(dt);
    step.acceleration = pedalAcceleration(step);
    reduceFactorsWhileTurning(step);
    applyAccelerationFactors(step);
    if (step.onGround)
        applyEngineBrakingAndSlope(step);
    else
        step.acceleration = 0.0f; // in the air the body keeps its own velocity
    // Less grip, less drive: down to the multiplier's share with none.
    const float gripMultiplier = gripRuleValue(*this, KG_RAIN_ACCEL_MULT, KG_ICE_ACCELERATION_MULT_NO_GRIP,
                                               KG_BOOST_GRIP_ACCEL_MULT, KG_NORMAL_GRIP_ACCEL_MULT);
    step.acceleration *= gripMultiplier + (1.0f - gripMultiplier) * grip;
    capAtSpeedLimit(step);
    stopWhenSlow(step);
    step.lateralAcceleration = lateralDeceleration(dt);
    integrateMotion(step);
    driveBody(step);
    decayImpulses(step);
    decayResponse(dt);
    turnVelocityWithHeading(dt);
    updateBraking(step);
}

KartLocomotion::MotionStep KartLocomotion::beginMotionStep(float dt)
{
    if (kart->instantFlag != 0)
        worldVelocity = QeVector4{};
    localVelocity = QeVector4{qeVec3Dot(worldVelocity, rows[0]), qeVec3Dot(worldVelocity, rows[1]),
                              qeVec3Dot(worldVelocity, rows[2]), 0.0f};
    const KartHandling& h = *handling;
    MotionStep step;
    step.dt = dt;
    step.onGround = kart->physics.groundState == 0;
    step.speed = localVelocity.z;
    step.speedFraction = clampf(ratio(std::fabs(step.speed), globals().get(KG_MAX_SPEED_FOR_GRAPHS)), 0.0f, 1.0f);
    step.engineDeceleration = h.getDecelerationEngine() * kartValueGraph(h.decelerationEngineGraph, step.speedFraction);
    step.pedal = throttle - brake;
    step.forward = driveDirection == DIRECTION_FORWARD;
    step.reverse = driveDirection == DIRECTION_REVERSE;
    step.driving = (step.forward && step.pedal > 0.0f) || (step.reverse && step.pedal < 0.0f);
    step.speedLimit = step.forward ? h.getTopSpeed() : (step.reverse ? h.getMaximumSpeedBackwards() : 0.0f);
    step.pedalRate = value(h.acceleration);
    step.verticalSpeed = springSpeed + correctionSpeed;
    return step;
}

// In neutral only the engine slows the kart; a pedal against the direction of drive brakes.
float KartLocomotion::pedalAcceleration(const MotionStep& step) const
{
    const KartHandling& h = *handling;
    const float manual = h.getDecelerationManual();
    const float pedal = step.pedal;
    if (!step.forward && !step.reverse)
        return -step.engineDeceleration;
    if (step.forward)
        return step.driving ? step.pedalRate * pedal * kartValueGraph(h.accelerationGraph, step.speedFraction)
                            : kartValueGraph(h.decelerationManualGraph, step.speedFraction) * pedal * manual;
    return step.driving ? pedal * step.pedalRate : pedal * manual;
}

// Turning hard lowers the top speed and the acceleration, unless a modifier already raised the
// top speed this frame.
void KartLocomotion::reduceFactorsWhileTurning(const MotionStep& step)
{
    if (yawRate != 0.0f && frameFactors[FACTOR_MAX_SPEED] <= 1.0f) {
        const KartHandling& h = *handling;
        const GameValue* turnGraph = step.speed >= 0.0f ? h.turnSpeedGraph : h.turnSpeedGraphBackwards;
        const float fullTurnRate = kartValueGraph(turnGraph, step.speedFraction) * value(h.turnSpeed) * kDegrees; // rad/s
        const float turnShare = clampf(ratio(std::fabs(yawRate), fullTurnRate), 0.0f, 1.0f);
        frameFactors[FACTOR_MAX_SPEED] *= kartValueGraph(h.turnRateMaxSpeedReduction, turnShare);
        frameFactors[FACTOR_ACCELERATION] *= kartValueGraph(h.turnRateAccelerationReduction, turnShare);
    }
}

// The part of the acceleration factor above 1 is added unshaped by the graph.
void KartLocomotion::applyAccelerationFactors(MotionStep& step)
{
    const float accelerationFactor = frameFactors[FACTOR_ACCELERATION];
    if (step.driving) {
        if (std::fabs(accelerationFactor) <= 1.0f)
            step.acceleration *= accelerationFactor;
        else if (accelerationFactor > 1.0f)
            step.acceleration += (accelerationFactor - 1.0f) * step.pedal * step.pedalRate;
        else
            step.acceleration += (accelerationFactor + 1.0f) * step.pedal * step.pedalRate;
    } else if (step.pedal < 0.0f) {
        step.acceleration *= frameFactors[FACTOR_BRAKE];
    }
    const float maxSpeedFactor = frameFactors[FACTOR_MAX_SPEED];
    if (maxSpeedFactor > 1.0f)
        step.speedLimit *= maxSpeedFactor;
    targetSpeed = std::fabs(step.pedal) * step.speedLimit * maxSpeedFactor;
}

void KartLocomotion::applyEngineBrakingAndSlope(MotionStep& step) const
{
    const float speed = step.speed;
    float& acceleration = step.acceleration;
    auto engineBrake = [&acceleration, speed](float rate) {
        acceleration = speed > 0.0f ? std::fmin(acceleration, -rate) : std::fmax(acceleration, rate);
    };
    if (!step.forward && !step.reverse) {
        engineBrake(step.engineDeceleration);
        return;
    }
    const float target = targetSpeed; // carries the sign of the limit
    const float pedal = step.pedal;
    if ((std::fabs(speed) > std::fabs(target) || pedal == 0.0f) && (pedal == 0.0f || signOf(pedal) == signOf(target)))
        engineBrake(frameFactors[FACTOR_ENGINE_BRAKING] * step.engineDeceleration);
    const float slope = value(handling->verticalAcceleration) * std::sin(std::fmin(pitch, kPi / 2.0f)) * pedal;
    acceleration += step.forward ? slope : -slope;
}

// In neutral (limit 0) a rolling kart is left to engine braking and the stop below, which halt it
// at zero; only a kart at rest is held.
void KartLocomotion::capAtSpeedLimit(MotionStep& step) const
{
    const float speed = step.speed, limit = step.speedLimit, dt = step.dt;
    if (limit != 0.0f ? speed == 0.0f : speed != 0.0f)
        return;
    const float next = speed + step.acceleration * dt;
    if (std::fabs(next) > std::fabs(limit)) {
        step.acceleration = (limit - speed) / dt;
        step.capped = true;
    } else if ((step.forward && next < 0.0f) || (step.reverse && next > 0.0f)) {
        step.acceleration = -speed / dt;
    }
}

// A kart not driven on stops outright when this step's deceleration would carry it past zero.
void KartLocomotion::stopWhenSlow(MotionStep& step)
{
    if (!step.driving && std::fabs(step.speed) < std::fabs(step.acceleration) * step.dt) {
        localVelocity.z = 0.0f;
        step.acceleration = 0.0f;
        step.stopped = true;
    }
}

// The sideways slide decays faster with more grip and stops at zero.
float KartLocomotion::lateralDeceleration(float dt)
{
    const float lateralSpeed = localVelocity.x;
    if (lateralSpeed == 0.0f)
        return 0.0f;
    const KartHandling& h = *handling;
    const float noGrip = value(h.lateralDecelerationNoGrip);
    const float deceleration = -(noGrip + (value(h.lateralDeceleration) - noGrip) * grip) * signOf(lateralSpeed);
    if (std::fabs(deceleration) * dt > std::fabs(lateralSpeed)) {
        localVelocity.x = 0.0f;
        return 0.0f;
    }
    return deceleration;
}

// This frame's move and the new velocities under constant acceleration.
void KartLocomotion::integrateMotion(const MotionStep& step)
{
    const float dt = step.dt;
    const float lateral = step.lateralAcceleration, forwardAcceleration = step.acceleration;
    localVelocity.y = 0.0f;
    const float forwardSpeed = localVelocity.z;
    displacement = QeVector4{localVelocity.x * dt + lateral * dt * dt * 0.5f, step.verticalSpeed * dt,
                             forwardSpeed * dt + forwardAcceleration * dt * dt * 0.5f, 0.0f};
    localVelocity.x += lateral * dt;
    localVelocity.z = step.stopped ? 0.0f : (step.capped ? step.speedLimit : forwardSpeed + forwardAcceleration * dt);
    worldVelocity = qeVec4Add(qeVec4Add(qeVec4Scale(rows[0], localVelocity.x), qeVec4Scale(rows[1], localVelocity.y)),
                              qeVec4Scale(rows[2], localVelocity.z));
    worldVelocity.w = 0.0f;
}

// The body never drives itself: on the ground a kart driven here gets this step's velocities
// without gravity; in the air it falls under scaled gravity keeping its own spin; a kart driven
// elsewhere keeps its replicated velocity but takes the ground hold and the turn.
void KartLocomotion::driveBody(const MotionStep& step)
{
    QePhysicsBody* body = kart->physics.body;
    if (body == nullptr)
        return;
    const float dt = step.dt;
    const bool drivenHere = kart->locallyDriven;
    if (drivenHere && step.onGround) {
        if (impulsePending != 0) {
            linearImpulseVelocity = qeVec4Scale(pendingLinearImpulse, 1.0f / dt);
            angularImpulseVelocity = qeVec4Scale(pendingAngularImpulse, 1.0f / dt);
        } else if (kart->physics.wasInAir == 1) {
            linearImpulseVelocity = QeVector4{};
            angularImpulseVelocity = QeVector4{};
        }
        if (kart->instantFlag != 0) {
            body->setLinearVelocity(QeVector4{});
            body->setAngularVelocity(QeVector4{});
            baseAngularVelocity = QeVector4{};
            kart->setWorldTransform(kart->startTransform);
        } else {
            const QeVector4 moved =
                qeVec4Add(qeVec4Add(qeVec4Scale(rows[0], displacement.x), qeVec4Scale(rows[1], displacement.y)),
                          qeVec4Scale(rows[2], displacement.z));
            QeVector4 linear = qeVec4Add(qeVec4Scale(moved, 1.0f / dt), responseVelocity);
            linear = withW(qeVec4Add(linear, linearImpulseVelocity), 0.0f);
            body->setLinearVelocity(linear);
            body->setAngularVelocity(withW(qeVec4Add(baseAngularVelocity, angularImpulseVelocity), 0.0f));
        }
        body->setGravityScale(0.0f);
    } else if (drivenHere) {
        body->getAngularVelocity(&baseAngularVelocity);
        body->setGravityScale(kAirGravityScale);
        if (kart->physics.wasInAir == 0) {
            body->setAngularVelocity(QeVector4{});
            baseAngularVelocity = QeVector4{};
        }
        responseVelocity = QeVector4{};
        responseDropOff = 0.0f;
    } else if (step.onGround) {
        QeVector4 linear;
        body->getLinearVelocity(&linear);
        linear = qeVec4Add(linear, qeVec4Scale(rows[1], step.verticalSpeed - qeVec3Dot(linear, rows[1])));
        body->setLinearVelocity(withW(linear, 0.0f));
        QeVector4 angular;
        body->getAngularVelocity(&angular);
        body->setAngularVelocity(withW(qeVec4Add(angular, baseAngularVelocity), 0.0f));
    }
}

// The push velocities wear off; in the air, where the body keeps its own velocity, the worn part
// is taken off the body too. A pending push is spent either way.
void KartLocomotion::decayImpulses(const MotionStep& step)
{
    const float dt = step.dt;
    const QeVector4 linearRemoved = shorten(linearImpulseVelocity, kLinearImpulseDecay * dt);
    const QeVector4 angularRemoved = shorten(angularImpulseVelocity, kAngularImpulseDecay * dt);
    QePhysicsBody* body = kart->physics.body;
    if (!step.onGround && body != nullptr && kart->locallyDriven) {
        QeVector4 linear, angular;
        body->getLinearVelocity(&linear);
        body->getAngularVelocity(&angular);
        body->setLinearVelocity(withW(qeVec4Subtract(linear, linearRemoved), 0.0f));
        body->setAngularVelocity(withW(qeVec4Subtract(angular, angularRemoved), 0.0f));
    }
    pendingLinearImpulse = QeVector4{};
    pendingAngularImpulse = QeVector4{};
    impulsePending = 0;
}

// A kart-to-kart push holds for its duration, then drops off.
void KartLocomotion::decayResponse(float dt)
{
    responseDropOffTimer = std::fmax(responseDropOffTimer - dt, 0.0f);
    if (responseDropOffTimer == 0.0f)
        responseDropOff = 1.0f;
    shorten(responseVelocity, responseDropOff * globals().get(KG_K2K_RESPONSE_SPEED_DROPOFF) * dt);
}

// With full grip the velocity follows the heading; with less the lag becomes lateral speed.
void KartLocomotion::turnVelocityWithHeading(float dt)
{
    const float slide = gripRuleValue(*this, KG_RAIN_VELOCITY_SLIDE_AMOUNT, KG_ICE_VELOCITY_SLIDE_AMOUNT_NO_GRIP,
                                      KG_BOOST_GRIP_VELOCITY_SLIDE_AMOUNT, KG_NORMAL_GRIP_VELOCITY_SLIDE_AMOUNT);
    slideTurn = (slide + (1.0f - slide) * grip) * appliedYawRate * dt;
    if (slideTurn != 0.0f)
        worldVelocity = qeVec3RotateAbout(worldVelocity, withW(normalised(rows[1]), 0.0f), slideTurn);
}

// The brake lights: a kart driven elsewhere reads its pedal bytes, a computer driver any pedal
// against the drive, a local person either pedal while not driving on.
void KartLocomotion::updateBraking(const MotionStep& step)
{
    if (!kart->locallyDriven) {
        const bool brakeByte = kart->controlState[0] != 0, throttleByte = kart->controlState[1] != 0;
        braking = (step.forward && brakeByte && !throttleByte) || (step.reverse && throttleByte && !brakeByte) ? 1 : 0;
    } else if (kart->aiDriven != 0) {
        braking = !step.driving && step.pedal != 0.0f ? 1 : 0;
    } else if (kart->isLocalHuman()) {
        braking = !step.driving && (throttle > 0.0f || brake > 0.0f) ? 1 : 0;
    } else {
        braking = 0;
    }
}

void KartLocomotion::updateRevsAndGears(float dt)
{
    Kart& k = *kart;
    const KartHandling& h = *handling;
    const KartGlobalValues& g = globals();
    const float idle = g.getClassValue(KART_150_KART_IDLE_RPMS);
    const float maxRevs = value(h.kartMaxRPMs);
    if (driveDirection == DIRECTION_NEUTRAL) {
        const uint32_t raceState = k.owner != nullptr ? k.owner->getRaceState() : 0;
        const bool pressed =
            throttle > 0.0f || (raceState == kRaceStateGrid && k.isLocalHuman() && revReady != 0);
        const float acceleration = pressed ? g.get(KG_STARTLINE_REV_SPEED_ACCELERATION) * 2.0f
                                           : g.get(KG_STARTLINE_REV_SPEED_DECELERATION) * -5.0f;
        revs += (acceleration / 2.0f * dt + revSpeed) * dt;
        const float maxRevSpeed = g.get(KG_STARTLINE_MAX_BOOST_REVS);
        revSpeed = clampf(revSpeed + acceleration * dt, -maxRevSpeed, maxRevSpeed);
        revs = clampf(revs, idle, maxRevs);
        if (raceState != kRaceStateGrid)
            revReady = 0;
        return;
    }
    revReady = 0;
    sinceGearChange += dt;
    const bool forward = driveDirection == DIRECTION_FORWARD;
    const float top = forward ? h.getTopSpeed() : h.getMaximumSpeedBackwards();
    if (gear == 0) {
        gear = 1;
        sinceGearChange = kTimeSinceChangeFree;
    }
    const GameValue* upSpeeds = g.getClassHandle(KART_150_GEAR_CHANGE_UP_SPEED);
    const GameValue* downSpeeds = g.getClassHandle(KART_150_GEAR_CHANGE_DOWN_SPEED);
    const GameValue* upRevs = g.getClassHandle(KART_150_GEAR_CHANGE_UP_RPM);
    const GameValue* downRevs = g.getClassHandle(KART_150_GEAR_CHANGE_DOWN_RPM);
    const uint32_t shiftCount = kartValueListSize(upSpeeds); // gears above the first
    const float upper = gear - 1 < shiftCount ? kartValueListItem(upSpeeds, gear - 1) * top : top;
    const float lower = gear >= 2 ? kartValueListItem(downSpeeds, gear - 2) * top : 0.0f;
    float speed = localVelocity.z;
    if (!k.locallyDriven) {
        const QeVector4& replicated = k.physics.linearVelocity;
        speed = std::sqrt(replicated.x * replicated.x + replicated.y * replicated.y + replicated.z * replicated.z);
        if (!forward)
            speed = -speed;
    }
    if (gear - 1 < shiftCount && speed > upper && throttle - brake > 0.0f) {
        if (sinceGearChange > kGearChangeGap) {
            ++gear;
            sinceGearChange = 0.0f;
            if (k.audio.sweepActive == 0)
                k.audio.playGearChange(true);
        }
    } else if (gear >= 2 && speed <= lower) {
        if (sinceGearChange > kGearChangeGap) {
            --gear;
            sinceGearChange = 0.0f;
            if (k.audio.sweepActive == 0)
                k.audio.playGearChange(false);
        }
    } else {
        const float span = upper - lower;
        const float inBand = span != 0.0f ? (speed - lower) / span : 0.0f; // 0 at lower, 1 at upper
        if (upper >= 0.0f) {
            // The top gear follows the last entry of the tables.
            const uint32_t upCount = kartValueListSize(upRevs), downCount = kartValueListSize(downRevs);
            const uint32_t upIndex = upCount == 0 ? 0 : (gear - 1 < upCount ? gear - 1 : upCount - 1);
            const uint32_t downIndex = downCount == 0 ? 0 : (gear - 1 < downCount ? gear - 1 : downCount - 1);
            const float bottom = kartValueListItem(downRevs, downIndex);
            revs = bottom + (kartValueListItem(upRevs, upIndex) - bottom) * inBand;
            if (gear == 1 && throttleHold > 0.0f && throttleHold < 1.0f)
                revs = idle + (revs - idle) * throttleHold;
        } else {
            // Reverse keeps the gear it had and may run far outside its table's band: the revs
            // stay within idle..11000 instead of running off to tens of thousands.
            revs = idle + (kReverseRevTop - idle) * clampf(inBand, 0.0f, 1.0f);
        }
    }
    if (gear < 1)
        gear = 1;
    if (gear > shiftCount + 1)
        gear = shiftCount + 1;
}

uint32_t KartLocomotion::collisionReaction(const QeVector4& point, float strength)
{
    const KartGlobalValues& g = globals();
    if (strength <= g.get(KG_ANIM_MEDIUM_HIT_THRESHOLD))
        return kNoReaction;
    QeMatrix4 body;
    kart->physics.getBodyMatrix(&body);
    const QeVector4 d = qeVec4Subtract(point, body.row[3]);
    const float a = std::atan2(qeVec3Dot(d, rows[0]), qeVec3Dot(d, rows[2]));
    const float direction = std::fabs(a) < kPi / 4.0f ? 2.0f : (std::fabs(a) > 3.0f * kPi / 4.0f ? 3.0f : (a < 0.0f ? 1.0f : 0.0f));
    KartSkinComponent* skin = kart->skinComponent;
    if (skin != nullptr)
        skin->setParameter(eParamHitDirection, direction);
    uint32_t request = kMediumHitRequest;
    if (strength > g.get(KG_ANIM_HARD_HIT_THRESHOLD)) {
        const uint32_t mode = kart->owner != nullptr ? kart->owner->getRaceMode() : 0;
        if (mode == kRaceModeCatchTheTrophy)
            return kNoReaction;
        request = kHardHitRequest;
    }
    if (skin != nullptr)
        skin->sendRequest(request, true);
    return request;
}

void KartLocomotion::update(float dt)
{
    if (dt == 0.0f || kart == nullptr || handling == nullptr)
        return;
    const bool drivenHere = kart->locallyDriven;
    firstFrame = 0;
    updatePedals(dt);
    updateSurfaceFlags();
    resolveKartContacts();
    updateSurfaceGrip();
    updateRainGrip();
    updateMovementFrame();
    takeOverBodyVelocity();
    updateSlopeAngles();
    updateGroundHold(dt);
    updateThrottleTimes(dt);
    updateGridRev(dt);
    updateStartBoostWindow(dt);
    if (drivenHere) {
        updateDirection(dt);
        updateInAir(dt); // the spline ride steps with the kart's frame, not here
    }
    updateOrientation(dt);
    updateMotion(dt);
    updateRevsAndGears(dt);
    const float maxRevs = value(handling->kartMaxRPMs);
    updateEngineSound();
    updateOverRev(dt, maxRevs);
    kart->audio.setEngineRevs(revs, maxRevs);
    updateSoundParameters();
    reactToImpacts();
    endFrame(dt);
}

// A kart driven elsewhere reads its pedals from its replicated pedal bytes. throttleHold runs up
// to 1 s while the throttle is held and down to -1 s after it is let go.
void KartLocomotion::updatePedals(float dt)
{
    if (!kart->locallyDriven) {
        brake = kart->controlState[0] != 0 ? 1.0f : 0.0f;
        throttle = kart->controlState[1] != 0 ? 1.0f : 0.0f;
    }
    if (throttle > 0.0f) {
        if (throttleHold < 0.0f)
            throttleHold = 0.0f;
        throttleHold = std::fmin(throttleHold + dt, 1.0f);
    } else {
        if (throttleHold > 0.0f) {
            throttleHold = 0.0f;
            sinceGearChange = kTimeSinceChangeFree;
        }
        throttleHold = std::fmax(throttleHold - dt, -1.0f);
    }
}

// Any wheel on a super-sticky surface holds the kart to it; any on ice makes it slippery.
void KartLocomotion::updateSurfaceFlags()
{
    const KartPhysics& physics = kart->physics;
    stickToSurface = 0;
    slippery = 0;
    if (physics.groundState != 0)
        return;
    for (const WheelContact& wheel : physics.stableWheelContacts) {
        if (wheel.hasContact == 0 || wheel.surface == nullptr)
            continue;
        if (wheel.surface->superSticky)
            stickToSurface = 1;
        if (wheel.surface->ice)
            slippery = 1;
    }
}

// Every touching kart but this one takes part.
void KartLocomotion::resolveKartContacts()
{
    const KartPhysics& physics = kart->physics;
    for (uint32_t i = 0; i < physics.touchingKarts.size(); ++i) {
        Kart* other = physics.touchingKarts[i];
        if (other != nullptr && other != kart)
            resolveKartContact(*other);
    }
}

// The ground normal made perpendicular to the body's forward axis; the frame stays as it was when
// the two are parallel.
void KartLocomotion::updateMovementFrame()
{
    const KartPhysics& physics = kart->physics;
    QeMatrix4 body;
    physics.getBodyMatrix(&body);
    const QeVector4 normal = withW(normalised(physics.groundNormal), 0.0f);
    const QeVector4 forwardRow = withW(body.row[2], 0.0f);
    const QeVector4 right = qeVec3Cross(normal, forwardRow);
    if (qeVec3Length(right) > 0.0f) {
        rows[2] = forwardRow;
        rows[0] = withW(normalised(right), 0.0f);
        rows[1] = withW(normalised(qeVec3Cross(forwardRow, rows[0])), 0.0f);
    }
}

// On landing the motion model takes the body's velocity over; on take-off the body takes the
// motion model's.
void KartLocomotion::takeOverBodyVelocity()
{
    KartPhysics& physics = kart->physics;
    if (physics.body == nullptr)
        return;
    if (physics.groundState == 0 && physics.wasInAir == 1) {
        QeVector4 bodyVelocity;
        physics.body->getLinearVelocity(&bodyVelocity);
        localVelocity = QeVector4{qeVec3Dot(bodyVelocity, rows[0]), 0.0f, qeVec3Dot(bodyVelocity, rows[2]), 0.0f};
        springSpeed = qeVec3Dot(bodyVelocity, rows[1]);
        worldVelocity =
            withW(qeVec4Add(qeVec4Scale(rows[0], localVelocity.x), qeVec4Scale(rows[2], localVelocity.z)), 0.0f);
    } else if (physics.groundState == 1 && physics.wasInAir == 0) {
        physics.body->setLinearVelocity(
            withW(qeVec4Add(qeVec4Add(worldVelocity, responseVelocity), linearImpulseVelocity), 0.0f));
    }
}

// How long the throttle has been held or released, and the previous press's figures, for the
// start-line judgement.
void KartLocomotion::updateThrottleTimes(float dt)
{
    const bool down = throttle > 0.0f;
    if (down && throttleDown == 0) {
        previousHoldTime = holdTime;
        sincePreviousRelease = releaseTime;
        holdTime = 0.0f;
    }
    throttleDown = down ? 1 : 0;
    if (down) {
        holdTime += dt;
        releaseTime = 0.0f;
    } else {
        releaseTime += dt;
    }
    sincePreviousRelease += dt;
}

// Once the grid-rev delay runs out the driver revs (half as hard with the alternative handling,
// which also leaves the revs unready).
void KartLocomotion::updateGridRev(float dt)
{
    if (gridRevTimer > 0.0f) {
        gridRevTimer -= dt;
        if (gridRevTimer <= 0.0f) {
            gridRevTimer = 0.0f;
            const Player* player = kart->player;
            const bool alternative = player != nullptr && player->getHandlingModifiers().getByteStat(1) != 0;
            if (kart->skinComponent != nullptr)
                kart->skinComponent->setParameter(eParamRevving, alternative ? 0.5f : 1.0f);
            revReady = alternative ? 0 : 1;
        }
    }
}

// A throttle press inside the open start-boost window wins the start boost, once.
void KartLocomotion::updateStartBoostWindow(float dt)
{
    if (startBoostWindow > 0.0f) {
        startBoostWindow -= dt;
        if (throttleDown != 0) {
            startBoostWindow = -1.0f;
            if (kart->owner != nullptr)
                kart->owner->sendKartAction(*kart, kKartActionStartBoost);
        }
    }
}

// What the kart bank reads of the pedals, speed, over-rev and steering; sound only.
void KartLocomotion::updateSoundParameters()
{
    KartAudio& audio = kart->audio;
    const float load = ((throttle - brake) + 1.0f) / 2.0f;
    audio.engineLoad = load;
    audio.setParameter(kSoundParamThrottle, clampf(load, 0.0f, 1.0f));
    audio.setParameter(kSoundParamSpeed, clampf(kart->getSpeedFraction() * kSoundSpeedScale, 0.0f, kSoundSpeedScale));
    if (kart->player != nullptr && kart->player->getKind() == Player::eTypeProfile) {
        audio.setParameter(kSoundParamOverRev, overRevTimer);
        audio.setParameter(kSoundParamSteer, std::fabs(steer));
    }
}

// The engine sounds while the sound system has a race; silent before it.
void KartLocomotion::updateEngineSound()
{
    if (kart->owner == nullptr || !kart->owner->isEngineSoundOn())
        kart->audio.stopAll();
    else if (kart->audio.enabled != 0)
        kart->audio.startEngine();
}

// The over-rev timer fills while the top gear runs near the rev limit and empties over 60 frames
// when it stops; the fall is per frame, not per second.
void KartLocomotion::updateOverRev(float dt, float maxRevs)
{
    const uint32_t topGear = kartValueListSize(globals().getClassHandle(KART_150_GEAR_CHANGE_UP_RPM));
    if (gear != topGear || revs < maxRevs - kOverRevMargin) {
        if (overRevTimer > 0.0f)
            overRevTimer -= overRevFall;
        overRevTimer = clampf(overRevTimer, 0.0f, kOverRevMax);
    } else {
        overRevTimer = clampf(overRevTimer + dt, 0.0f, kOverRevMax);
        overRevFall = overRevTimer / kOverRevEmptyFrames;
    }
}

// The driver reacts once to the frame's impacts, at their mean point and the strongest speed change.
void KartLocomotion::reactToImpacts()
{
    if (impactCount == 0)
        return;
    QeVector4 mean = qeVec4Scale(impactPointSum, 1.0f / float(impactCount));
    mean.w = 1.0f;
    collisionReaction(mean, strongestImpact);
}

// The frame's impact record is emptied, the cooldowns run down and the factors go back to 1.
void KartLocomotion::endFrame(float dt)
{
    impactEffectClock += dt;
    impactPointSum = QeVector4{};
    impactCount = 0;
    strongestImpact = 0.0f;
    impactSpeedSum = 0.0f;
    for (float& cooldown : impactCooldown)
        cooldown = std::fmax(cooldown - dt, 0.0f);
    for (float& factor : frameFactors)
        factor = 1.0f;
}

} // namespace game
