// The motion block's frame: pedal bookkeeping, surface flags and grip, the movement frame, ground
// hold and slope, drive direction, the motion step and its hand-over to the body, then revs,
// gears, the over-rev timer and impact reactions. Everything is in the movement frame (rows
// right, up, forward); the body never drives itself, it only takes the velocities written here.
#include "kart/driving/KartLocomotion.h"

#include "physics/world/world/QePhysicsBody.h"
#include "base/core/QeTime.h"
#include "game_event_structure/KartHandlingModifiers.h"
#include "game_event_structure/Player.h"
#include "kart/component/Kart.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/module/KartGameServices.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/animation/KartSkinningTest.h"
#include "kart/values/KartValueBinding.h"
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

// Rodrigues' rotation of v about the unit axis by angle.
QeVector4 rotateAbout(const QeVector4& v, const QeVector4& axis, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const QeVector4 cross = qeVec3Cross(axis, v);
    const float along = qeVec3Dot(axis, v) * (1.0f - c);
    return QeVector4{v.x * c + cross.x * s + axis.x * along, v.y * c + cross.y * s + axis.y * along,
                     v.z * c + cross.z * s + axis.z * along, v.w};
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
    const uint8_t startRev = startRevFlag, judged = startLineJudged, rain = rainedOn;
    const MessageSubscription subscription = startLights;
    *this = KartLocomotion();
    startLights = subscription;
    kart = owner;
    handling = record;
    startRevFlag = startRev;
    startLineJudged = judged;
    rainedOn = rain;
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
    // No volume carries a rain shelter yet, so every kart counts as unsheltered.
    const bool sheltered = false;
    if (kart->physics.groundState != 0 || rainedOn == 0 || sheltered) {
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
        baseAngularVelocity = qeVec4Scale(qeVec3Cross(bodyUp, rows[1]), kOrientationRate);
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

void KartLocomotion::updateMotion(float dt)
{
    Kart& k = *kart;
    const KartHandling& h = *handling;
    KartPhysics& p = k.physics;
    const bool onGround = p.groundState == 0;
    const bool onSpline = false; // spline rides come with their own step

    // 1.
    if (k.instantFlag != 0)
        worldVelocity = QeVector4{};
    localVelocity = QeVector4{qeVec3Dot(worldVelocity, rows[0]), qeVec3Dot(worldVelocity, rows[1]),
                              qeVec3Dot(worldVelocity, rows[2]), 0.0f};
    const float v = localVelocity.z;
    // 2. - 5.
    const float s = clampf(ratio(std::fabs(v), globals().get(KG_MAX_SPEED_FOR_GRAPHS)), 0.0f, 1.0f);
    const float e = h.getDecelerationEngine() * kartValueGraph(h.decelerationEngineGraph, s);
    const float u = throttle - brake;
    const bool forward = driveDirection == DIRECTION_FORWARD;
    const bool reverse = driveDirection == DIRECTION_REVERSE;
    const bool driving = (forward && u > 0.0f) || (reverse && u < 0.0f);
    float limit = forward ? h.getTopSpeed() : (reverse ? h.getMaximumSpeedBackwards() : 0.0f);
    const float accel = value(h.acceleration);
    const float manual = h.getDecelerationManual();
    // 6.
    float a;
    if (!forward && !reverse)
        a = -e;
    else if (forward)
        a = driving ? accel * u * kartValueGraph(h.accelerationGraph, s)
                    : kartValueGraph(h.decelerationManualGraph, s) * u * manual;
    else
        a = driving ? u * accel : u * manual;
    // 7.
    if (yawRate != 0.0f && frameFactors[FACTOR_MAX_SPEED] <= 1.0f) {
        const GameValue* turnGraph = v >= 0.0f ? h.turnSpeedGraph : h.turnSpeedGraphBackwards;
        const float full = kartValueGraph(turnGraph, s) * value(h.turnSpeed) * kDegrees;
        const float t = clampf(ratio(std::fabs(yawRate), full), 0.0f, 1.0f);
        frameFactors[FACTOR_MAX_SPEED] *= kartValueGraph(h.turnRateMaxSpeedReduction, t);
        frameFactors[FACTOR_ACCELERATION] *= kartValueGraph(h.turnRateAccelerationReduction, t);
    }
    // 8. The part of the factor above 1 is added unshaped by the graph.
    const float f = frameFactors[FACTOR_ACCELERATION];
    if (driving) {
        if (std::fabs(f) <= 1.0f)
            a *= f;
        else if (f > 1.0f)
            a += (f - 1.0f) * u * accel;
        else
            a += (f + 1.0f) * u * accel;
    } else if (u < 0.0f) {
        a *= frameFactors[FACTOR_BRAKE];
    }
    const float m = frameFactors[FACTOR_MAX_SPEED];
    if (m > 1.0f)
        limit *= m;
    targetSpeed = std::fabs(u) * limit * m;
    // 9.
    if (onGround && !onSpline) {
        auto engineBrake = [&a, v](float rate) { a = v > 0.0f ? std::fmin(a, -rate) : std::fmax(a, rate); };
        if (!forward && !reverse) {
            engineBrake(e);
        } else {
            const float target = targetSpeed; // carries the sign of the limit
            if ((std::fabs(v) > std::fabs(target) || u == 0.0f) && (u == 0.0f || signOf(u) == signOf(target)))
                engineBrake(frameFactors[FACTOR_ENGINE_BRAKING] * e);
            const float slope = value(h.verticalAcceleration) * std::sin(std::fmin(pitch, kPi / 2.0f)) * u;
            a += forward ? slope : -slope;
        }
    } else {
        a = 0.0f;
    }
    // 10.
    float b;
    if (rainedOn != 0 || slippery != 0)
        b = globals().get(KG_RAIN_ACCEL_MULT);
    else if (k.aiDriven != 0)
        b = globals().get(KG_ICE_ACCELERATION_MULT_NO_GRIP);
    else if (k.boostKind != 0)
        b = globals().get(KG_BOOST_GRIP_ACCEL_MULT);
    else
        b = globals().get(KG_NORMAL_GRIP_ACCEL_MULT);
    a *= b + (1.0f - b) * grip;
    // 11. In neutral (limit 0) a rolling kart is left to engine braking and step 12, which stop
    // it at zero; only a kart at rest is held.
    bool capped = false;
    if (limit != 0.0f ? v != 0.0f : v == 0.0f) {
        const float next = v + a * dt;
        if (std::fabs(next) > std::fabs(limit)) {
            a = (limit - v) / dt;
            capped = true;
        } else if ((forward && next < 0.0f) || (reverse && next > 0.0f)) {
            a = -v / dt;
        }
    }
    // 12.
    float verticalSpeed = springSpeed + correctionSpeed;
    bool stopped = false;
    if (!driving && std::fabs(v) < std::fabs(a) * dt) {
        localVelocity.z = 0.0f;
        a = 0.0f;
        stopped = true;
    }
    // 13.
    float c = 0.0f;
    const float x = localVelocity.x;
    if (x != 0.0f) {
        const float noGrip = value(h.lateralDecelerationNoGrip);
        c = -(noGrip + (value(h.lateralDeceleration) - noGrip) * grip) * signOf(x);
        if (std::fabs(c) * dt > std::fabs(x)) {
            localVelocity.x = 0.0f;
            c = 0.0f;
        }
    }
    // 14. Following a path spline on a stick-to-surface volume comes with the track-space
    // volume queries.
    // 15.
    localVelocity.y = 0.0f;
    const float z = localVelocity.z;
    displacement = QeVector4{localVelocity.x * dt + c * dt * dt * 0.5f, verticalSpeed * dt,
                             z * dt + a * dt * dt * 0.5f, 0.0f};
    localVelocity.x += c * dt;
    localVelocity.z = stopped ? 0.0f : (capped ? limit : z + a * dt);
    worldVelocity = qeVec4Add(qeVec4Add(qeVec4Scale(rows[0], localVelocity.x), qeVec4Scale(rows[1], localVelocity.y)),
                              qeVec4Scale(rows[2], localVelocity.z));
    worldVelocity.w = 0.0f;
    // 16.
    QePhysicsBody* body = p.body;
    const bool here = k.locallyDriven;
    if (body != nullptr) {
        if (here && onGround && !onSpline) {
            if (impulsePending != 0) {
                linearImpulseVelocity = qeVec4Scale(pendingLinearImpulse, 1.0f / dt);
                angularImpulseVelocity = qeVec4Scale(pendingAngularImpulse, 1.0f / dt);
            } else if (p.wasInAir == 1) {
                linearImpulseVelocity = QeVector4{};
                angularImpulseVelocity = QeVector4{};
            }
            if (k.instantFlag != 0) {
                body->setLinearVelocity(QeVector4{});
                body->setAngularVelocity(QeVector4{});
                baseAngularVelocity = QeVector4{};
                k.setWorldTransform(k.startTransform);
            } else {
                const QeVector4 moved = qeVec4Add(
                    qeVec4Add(qeVec4Scale(rows[0], displacement.x), qeVec4Scale(rows[1], displacement.y)),
                    qeVec4Scale(rows[2], displacement.z));
                QeVector4 linear = qeVec4Add(qeVec4Scale(moved, 1.0f / dt), responseVelocity);
                linear = withW(qeVec4Add(linear, linearImpulseVelocity), 0.0f);
                body->setLinearVelocity(linear);
                body->setAngularVelocity(withW(qeVec4Add(baseAngularVelocity, angularImpulseVelocity), 0.0f));
            }
            body->setGravityScale(0.0f);
        } else if (here) {
            body->getAngularVelocity(&baseAngularVelocity);
            if (!onSpline)
                body->setGravityScale(kAirGravityScale);
            if (p.wasInAir == 0) {
                body->setAngularVelocity(QeVector4{});
                baseAngularVelocity = QeVector4{};
            }
            responseVelocity = QeVector4{};
            responseDropOff = 0.0f;
        } else if (onGround) {
            QeVector4 linear;
            body->getLinearVelocity(&linear);
            linear = qeVec4Add(linear, qeVec4Scale(rows[1], verticalSpeed - qeVec3Dot(linear, rows[1])));
            body->setLinearVelocity(withW(linear, 0.0f));
            QeVector4 angular;
            body->getAngularVelocity(&angular);
            body->setAngularVelocity(withW(qeVec4Add(angular, baseAngularVelocity), 0.0f));
        }
    }
    // 17.
    const QeVector4 linearRemoved = shorten(linearImpulseVelocity, kLinearImpulseDecay * dt);
    const QeVector4 angularRemoved = shorten(angularImpulseVelocity, kAngularImpulseDecay * dt);
    if (!onGround && body != nullptr && here) {
        QeVector4 lv, av;
        body->getLinearVelocity(&lv);
        body->getAngularVelocity(&av);
        body->setLinearVelocity(withW(qeVec4Subtract(lv, linearRemoved), 0.0f));
        body->setAngularVelocity(withW(qeVec4Subtract(av, angularRemoved), 0.0f));
    }
    pendingLinearImpulse = QeVector4{};
    pendingAngularImpulse = QeVector4{};
    impulsePending = 0;
    // 18.
    responseDropOffTimer = std::fmax(responseDropOffTimer - dt, 0.0f);
    if (responseDropOffTimer == 0.0f)
        responseDropOff = 1.0f;
    shorten(responseVelocity, responseDropOff * globals().get(KG_K2K_RESPONSE_SPEED_DROPOFF) * dt);
    // 19. With full grip the velocity follows the heading; with less the lag becomes lateral speed.
    float slide;
    if (rainedOn != 0 || slippery != 0)
        slide = globals().get(KG_RAIN_VELOCITY_SLIDE_AMOUNT);
    else if (k.aiDriven != 0)
        slide = globals().get(KG_ICE_VELOCITY_SLIDE_AMOUNT_NO_GRIP);
    else if (k.boostKind != 0)
        slide = globals().get(KG_BOOST_GRIP_VELOCITY_SLIDE_AMOUNT);
    else
        slide = globals().get(KG_NORMAL_GRIP_VELOCITY_SLIDE_AMOUNT);
    slideTurn = (slide + (1.0f - slide) * grip) * appliedYawRate * dt;
    if (slideTurn != 0.0f)
        worldVelocity = rotateAbout(worldVelocity, withW(normalised(rows[1]), 0.0f), slideTurn);
    // 20.
    if (!here) {
        const bool brakeByte = k.controlState[0] != 0, throttleByte = k.controlState[1] != 0;
        braking = (forward && brakeByte && !throttleByte) || (reverse && throttleByte && !brakeByte) ? 1 : 0;
    } else if (k.aiDriven != 0) {
        braking = !driving && u != 0.0f ? 1 : 0;
    } else if (k.isLocalHuman()) {
        braking = !driving && (throttle > 0.0f || brake > 0.0f) ? 1 : 0;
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
    const uint32_t n = kartValueListSize(upSpeeds);
    const float upper = gear - 1 < n ? kartValueListItem(upSpeeds, gear - 1) * top : top;
    const float lower = gear >= 2 ? kartValueListItem(downSpeeds, gear - 2) * top : 0.0f;
    float w = localVelocity.z;
    if (!k.locallyDriven) {
        const QeVector4& rv = k.physics.linearVelocity;
        w = std::sqrt(rv.x * rv.x + rv.y * rv.y + rv.z * rv.z);
        if (!forward)
            w = -w;
    }
    if (gear - 1 < n && w > upper && throttle - brake > 0.0f) {
        if (sinceGearChange > kGearChangeGap) {
            ++gear;
            sinceGearChange = 0.0f;
            if (k.audio.sweepActive == 0)
                k.audio.playGearChange(true);
        }
    } else if (gear >= 2 && w <= lower) {
        if (sinceGearChange > kGearChangeGap) {
            --gear;
            sinceGearChange = 0.0f;
            if (k.audio.sweepActive == 0)
                k.audio.playGearChange(false);
        }
    } else {
        const float span = upper - lower;
        const float f = span != 0.0f ? (w - lower) / span : 0.0f;
        if (upper >= 0.0f) {
            // The top gear follows the last entry of the tables.
            const uint32_t upCount = kartValueListSize(upRevs), downCount = kartValueListSize(downRevs);
            const uint32_t iu = upCount == 0 ? 0 : (gear - 1 < upCount ? gear - 1 : upCount - 1);
            const uint32_t id = downCount == 0 ? 0 : (gear - 1 < downCount ? gear - 1 : downCount - 1);
            const float bottom = kartValueListItem(downRevs, id);
            revs = bottom + (kartValueListItem(upRevs, iu) - bottom) * f;
            if (gear == 1 && throttleHold > 0.0f && throttleHold < 1.0f)
                revs = idle + (revs - idle) * throttleHold;
        } else {
            // Reverse keeps the gear it had and may run far outside its table's band: the revs
            // stay within idle..11000 instead of running off to tens of thousands.
            revs = idle + (kReverseRevTop - idle) * clampf(f, 0.0f, 1.0f);
        }
    }
    if (gear < 1)
        gear = 1;
    if (gear > n + 1)
        gear = n + 1;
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
    KartSkinningTest* skin = kart->skinComponent;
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
    Kart& k = *kart;
    KartPhysics& p = k.physics;
    const bool here = k.locallyDriven;
    const KartGlobalValues& g = globals();
    firstFrame = 0;

    // 1.
    if (!here) {
        brake = k.controlState[0] != 0 ? 1.0f : 0.0f;
        throttle = k.controlState[1] != 0 ? 1.0f : 0.0f;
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
    // 2.
    stickToSurface = 0;
    slippery = 0;
    if (p.groundState == 0) {
        for (const WheelContact& wheel : p.stableWheelContacts) {
            if (wheel.hasContact == 0 || wheel.surface == nullptr)
                continue;
            if (wheel.surface->superSticky)
                stickToSurface = 1;
            if (wheel.surface->ice)
                slippery = 1;
        }
    }
    // 3. The kart's state word has no bit set yet, so every touching kart takes part.
    for (uint32_t i = 0; i < p.touchingKarts.size(); ++i) {
        Kart* other = p.touchingKarts[i];
        if (other != nullptr && other != &k)
            resolveKartContact(*other);
    }
    // 4.
    updateSurfaceGrip();
    updateRainGrip();
    // 5. The ground normal made perpendicular to the body's forward axis.
    QeMatrix4 body;
    p.getBodyMatrix(&body);
    const QeVector4 normal = withW(normalised(p.groundNormal), 0.0f);
    const QeVector4 forwardRow = withW(body.row[2], 0.0f);
    const QeVector4 right = qeVec3Cross(normal, forwardRow);
    if (qeVec3Length(right) > 0.0f) {
        rows[2] = forwardRow;
        rows[0] = withW(normalised(right), 0.0f);
        rows[1] = withW(normalised(qeVec3Cross(forwardRow, rows[0])), 0.0f);
    }
    // 6.
    if (p.body != nullptr) {
        if (p.groundState == 0 && p.wasInAir == 1) {
            QeVector4 v;
            p.body->getLinearVelocity(&v);
            localVelocity = QeVector4{qeVec3Dot(v, rows[0]), 0.0f, qeVec3Dot(v, rows[2]), 0.0f};
            springSpeed = qeVec3Dot(v, rows[1]);
            worldVelocity = withW(qeVec4Add(qeVec4Scale(rows[0], localVelocity.x), qeVec4Scale(rows[2], localVelocity.z)), 0.0f);
        } else if (p.groundState == 1 && p.wasInAir == 0) {
            p.body->setLinearVelocity(
                withW(qeVec4Add(qeVec4Add(worldVelocity, responseVelocity), linearImpulseVelocity), 0.0f));
        }
    }
    // 7.
    updateSlopeAngles();
    updateGroundHold(dt);
    // 8.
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
    // 9.
    if (gridRevTimer > 0.0f) {
        gridRevTimer -= dt;
        if (gridRevTimer <= 0.0f) {
            gridRevTimer = 0.0f;
            const Player* player = k.player;
            const bool alternative = player != nullptr && player->getHandlingModifiers().getByteStat(1) != 0;
            if (k.skinComponent != nullptr)
                k.skinComponent->setParameter(eParamRevving, alternative ? 0.5f : 1.0f);
            revReady = alternative ? 0 : 1;
        }
    }
    // 10.
    if (startBoostWindow > 0.0f) {
        startBoostWindow -= dt;
        if (throttleDown != 0) {
            startBoostWindow = -1.0f;
            if (k.owner != nullptr)
                k.owner->sendKartAction(k, kKartActionStartBoost);
        }
    }
    // 11. - 12. The spline ride steps with the kart's frame.
    if (here) {
        updateDirection(dt);
        updateInAir(dt);
    }
    updateOrientation(dt);
    updateMotion(dt);
    // 13.
    updateRevsAndGears(dt);
    const float maxRevs = value(handling->kartMaxRPMs);
    // 14.
    const uint32_t raceState = k.owner != nullptr ? k.owner->getRaceState() : 0;
    if (raceState == 0)
        k.audio.stopAll();
    else if (k.audio.enabled != 0)
        k.audio.startEngine();
    // 15. The fall is per frame, not per second.
    const uint32_t topGear = kartValueListSize(g.getClassHandle(KART_150_GEAR_CHANGE_UP_RPM));
    if (gear != topGear || revs < maxRevs - kOverRevMargin) {
        if (overRevTimer > 0.0f)
            overRevTimer -= overRevFall;
        overRevTimer = clampf(overRevTimer, 0.0f, kOverRevMax);
    } else {
        overRevTimer = clampf(overRevTimer + dt, 0.0f, kOverRevMax);
        overRevFall = overRevTimer / kOverRevEmptyFrames;
    }
    // 16. - 17. The sound block's audio parameters come with the kart sound.
    k.audio.setEngineRevs(revs, maxRevs);
    // 18. The impact effect comes with the kart effect set.
    if (impactCount > 0) {
        QeVector4 mean = qeVec4Scale(impactPointSum, 1.0f / float(impactCount));
        mean.w = 1.0f;
        collisionReaction(mean, strongestImpact);
    }
    // 19.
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
