// Pushes on a kart and kart-to-kart contacts. Nothing here goes through the rigid-body solver:
// a push is a velocity change plus a yaw kick, and a contact between karts becomes a decaying
// response velocity, a yaw kick and a slowdown of the attacker and the defender.
#include "kart/driving/KartLocomotion.h"

#include "base/core/maths/QeTransform.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/values/KartValueBinding.h"
#include "physics/world/world/QePhysicsBody.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = kPi / 180.0f;
constexpr float kTiny = 1.19209e-07f;
constexpr uint32_t kRaceModeCatchTheTrophy = 3;
constexpr uint32_t kReactionCollision = 6;
constexpr float kReactionTimeout = 5.0f;
constexpr uint32_t kFeedbackCollision = 0;

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

QeVector4 unit(const QeVector4& v)
{
    const float len = qeVec3Length(v);
    return len > 0.0f ? QeVector4{v.x / len, v.y / len, v.z / len, 0.0f} : QeVector4{};
}

QeVector4 direction(QeVector4 v)
{
    v.w = 0.0f;
    return v;
}

QeVector4 rowTimes(const QeVector4& v, const QeMatrix4& m)
{
    return QeVector4{v.x * m.row[0].x + v.y * m.row[1].x + v.z * m.row[2].x,
                     v.x * m.row[0].y + v.y * m.row[1].y + v.z * m.row[2].y,
                     v.x * m.row[0].z + v.y * m.row[1].z + v.z * m.row[2].z, 0.0f};
}

QeVector4 positionOf(const Kart& k)
{
    QeMatrix4 m;
    k.getBodyTransform(&m);
    return QeVector4{m.row[3].x, m.row[3].y, m.row[3].z, 1.0f};
}

// A kart driven here moves with its body; a remote one with its newest replicated velocity.
QeVector4 velocityOf(const Kart& k)
{
    QeVector4 v = k.physics.linearVelocity;
    if (k.locallyDriven && k.physics.body != nullptr)
        k.physics.body->getLinearVelocity(&v);
    return direction(v);
}

float forwardSpeedOf(const Kart& k)
{
    if (k.locallyDriven)
        return k.locomotion.localVelocity.z;
    const float len = qeVec3Length(k.physics.linearVelocity);
    return k.isReversing() ? -len : len;
}

bool isRidingSpline(const Kart& k)
{
    return k.splineFollower != nullptr;
}

// Adds to a response velocity and scales it back to the limit; the length before the limit.
float addResponse(QeVector4& response, const QeVector4& add, float limit)
{
    response = direction(qeVec4Add(response, add));
    const float len = qeVec3Length(response);
    if (len > limit && len > 0.0f)
        response = qeVec4Scale(response, limit / len);
    return len;
}

void sendPair(Kart& kart, const char* name, Kart& first, Kart& second)
{
    KartPairMessage m = {{0, 0}, &first, &second};
    if (kart.owner != nullptr)
        kart.owner->sendMessage(&m, name, sizeof(m));
}

uint32_t raceModeOf(const Kart& k)
{
    return k.owner != nullptr ? k.owner->getRaceMode() : 0;
}

// The Catch The Trophy hit, at most once per cooldown.
void collisionHit(Kart& k, float strength)
{
    const KartGlobalValues& g = kartGlobalValues();
    if (strength < g.get(KG_K2K_MIN_IMPACT_IMPULSE) || k.locomotion.impactCooldown[0] > 0.0f)
        return;
    k.locomotion.impactCooldown[0] = g.get(KG_K2K_IMPACT_COOLDOWN_TIMER);
    CollisionHitMessage m = {{0, 0}, &k, 0, 1};
    if (k.owner != nullptr)
        k.owner->sendMessage(&m, "COLLISIONHIT", sizeof(m));
}

// The lateral and vertical speeds kept, the forward speed replaced.
QeVector4 withForwardSpeed(const KartLocomotion& m, float forward)
{
    const QeVector4& l = m.localVelocity;
    return direction(qeVec4Add(qeVec4Add(qeVec4Scale(m.rows[0], l.x), qeVec4Scale(m.rows[1], l.y)),
                               qeVec4Scale(m.rows[2], forward)));
}

} // namespace

void KartLocomotion::addImpulse(const QeVector4& impulse, const QeVector4& point)
{
    if (kart == nullptr || kart->physics.body == nullptr)
        return;
    QePhysicsBody& body = *kart->physics.body;
    const float mass = body.getMass();
    if (!(mass > 0.0f) || !std::isfinite(mass))
        return;
    QeVector4 centre;
    body.getCentreOfMass(&centre);
    QeMatrix4 inverseInertia;
    body.getInverseInertia(&inverseInertia);
    const QeVector4 r = direction(qeVec4Subtract(point, centre));
    const QeVector4 spin = rowTimes(qeVec3Cross(r, direction(impulse)), inverseInertia);
    const float angle = qeVec3Length(spin);
    if (angle > 0.0f) {
        // The forward row turned about the spin axis.
        const QeVector4 turned = qeVec3RotateAbout(rows[2], qeVec4Scale(spin, 1.0f / angle), angle);
        yawKick[0] -= std::atan2(qeVec3Dot(turned, rows[0]), qeVec3Dot(turned, rows[2]));
    }
    const QeVector4 dv = direction(qeVec4Scale(impulse, 1.0f / mass));
    const float speed = qeVec3Length(dv);
    impactPointSum = qeVec4Add(impactPointSum, direction(qeVec4Subtract(point, unit(dv))));
    ++impactCount;
    strongestImpact = std::fmax(strongestImpact, speed);
    impactSpeedSum += speed;
    worldVelocity = direction(qeVec4Add(worldVelocity, dv));
}

void KartLocomotion::addImpulseAtCentre(const QeVector4& impulse)
{
    if (kart == nullptr || kart->physics.body == nullptr)
        return;
    QeVector4 centre;
    kart->physics.body->getCentreOfMass(&centre);
    addImpulse(impulse, centre);
}

void KartLocomotion::resolveKartContact(Kart& other)
{
    Kart& a = *kart;
    const QeVector4 pa = positionOf(a), pb = positionOf(other);
    const QeVector4 contact = qeVec4Scale(qeVec4Add(pa, pb), 0.5f);
    auto heading = [](const Kart& k) {
        const QeVector4 v = velocityOf(k);
        if (qeVec3Dot(v, v) < kTiny) {
            QeMatrix4 m;
            k.getBodyTransform(&m);
            return unit(m.row[2]);
        }
        return unit(v);
    };
    const QeVector4 towardB = unit(qeVec4Subtract(pb, pa));
    const QeVector4 towardA = qeVec4Scale(towardB, -1.0f);
    const float aA = std::acos(clampf(qeVec3Dot(heading(a), towardB), -1.0f, 1.0f));
    const float aB = std::acos(clampf(qeVec3Dot(heading(other), towardA), -1.0f, 1.0f));
    QeMatrix4 am;
    a.getBodyTransform(&am);
    const float lift = std::asin(clampf(qeVec3Dot(unit(am.row[1]), towardB), -1.0f, 1.0f));
    if (std::fabs(lift) < 1.0f && !isRidingSpline(other))
        sendPair(a, "WHEELKARTCOLLISION", a, other);
    Kart& attacker = aA <= aB ? a : other;
    Kart& defender = aA <= aB ? other : a;
    const float strength = defender.locomotion.applyKartToKartResponse(attacker);
    QeVector4 point = contact;
    point.w = 1.0f;
    if (defender.locomotion.kart != nullptr && defender.locomotion.handling != nullptr)
        defender.locomotion.collisionReaction(point, strength);
    defender.audio.playCollision(attacker);
}

namespace {

// One kart-to-kart contact's push, shared out between the defender and the attacker.
struct KartToKartPush {
    QeVector4 direction;      // toward the defender, mostly sideways off the attacker
    float speed;              // the response speed before the shares
    float speedLimit;         // of each kart's response velocity
    float yawKick;            // rad/s before the shares
    float yawLimit;           // rad/s
    float attackerShare;      // of the response speed
    float attackerYawShare;   // of the yaw kick
};

// The push grows with the speed the attacker closes at and with its own speed, and the yaw kick
// with the attacker's speed, turning the defender away from the attacker's side.
KartToKartPush kartToKartPush(const Kart& attacker, const QeVector4& toDefender, float defenderSpeed,
                              float attackerSpeed)
{
    const KartGlobalValues& g = kartGlobalValues();
    const KartToKartResponse& r = g.getKartToKartResponse();
    QeMatrix4 attackerBody;
    attacker.getBodyTransform(&attackerBody);
    const QeVector4 attackerRight = unit(attackerBody.row[0]);
    float turnSign;
    QeVector4 side;
    if (qeVec3Dot(toDefender, attackerRight) <= 0.0f) {
        turnSign = 1.0f;
        side = qeVec4Scale(attackerRight, -1.0f);
    } else {
        turnSign = -1.0f;
        side = attackerRight;
    }
    KartToKartPush push;
    push.direction = qeVec4Scale(qeVec4Add(unit(toDefender), qeVec4Scale(side, 2.0f)), 1.0f / 3.0f);
    const float closing = clampf((attackerSpeed - defenderSpeed) /
                                     std::fmax(g.get(KG_K2K_MAXIMUM_SPEED_FOR_RELATIVE_GRAPH), 0.0001f),
                                 0.0f, 1.0f);
    const float attackerFraction = clampf(
        attackerSpeed / std::fmax(g.get(KG_K2K_MAX_SPEED_FOR_CURRENT_SPEED_COLLISION_MODIFIER), 0.0001f), 0.0f, 1.0f);
    const float modifier = g.graph(KG_K2K_RELATIVE_SPEED_COLLISION_MODIFIER, closing) *
                           g.graph(KG_K2K_CURRENT_SPEED_COLLISION_MODIFIER, attackerFraction);
    push.speed = kartValueFloat(r.responseSpeed) * modifier;
    push.speedLimit = kartValueFloat(r.responseSpeedMax);
    const float top = attacker.getBoostedTopSpeed();
    push.yawKick =
        (top != 0.0f ? attackerSpeed / top : 0.0f) * kartValueFloat(r.responseYaw) * kDegrees * modifier * turnSign;
    push.yawLimit = kartValueFloat(r.responseYawMax) * kDegrees;
    push.attackerShare = kartValueFloat(r.attackerResponseWeighting);
    push.attackerYawShare = kartValueFloat(r.attackerResponseYawWeighting);
    return push;
}

// The defender's share of the push and its slowdown; its response length before the limit.
float pushDefender(Kart& defender, const KartToKartPush& push, float speed, bool slowDown)
{
    const KartGlobalValues& g = kartGlobalValues();
    KartLocomotion& motion = defender.locomotion;
    const float result =
        addResponse(motion.responseVelocity, qeVec4Scale(push.direction, push.speed * (1.0f - push.attackerShare)),
                    push.speedLimit);
    motion.yawKick[1] =
        clampf(motion.yawKick[1] + (1.0f - push.attackerYawShare) * push.yawKick, -push.yawLimit, push.yawLimit);
    if (defender.isLocalHuman() && defender.owner != nullptr && defender.player != nullptr)
        defender.owner->startForceFeedback(*defender.player, kFeedbackCollision, "collision", result, 1.0f, 0);
    if (slowDown) {
        const float slowdown = g.get(KG_SLOWDOWN_DEFENDER) *
                               g.graph(KG_SLOWDOWN_DEFENDER_GRAPH, clampf(defender.getSpeedFraction(), 0.0f, 1.0f));
        if (speed > 0.0f)
            motion.worldVelocity = withForwardSpeed(
                motion, std::fmax(speed - std::fmin(slowdown, speed), g.get(KG_SLOWDOWN_DEFENDER_MIN_SPEED)));
    }
    return result;
}

// The attacker's share of the push, the other way, and its slowdown.
void pushAttacker(Kart& attacker, const KartToKartPush& push, float speed, bool slowDown)
{
    const KartGlobalValues& g = kartGlobalValues();
    KartLocomotion& motion = attacker.locomotion;
    addResponse(motion.responseVelocity, qeVec4Scale(push.direction, -push.speed * push.attackerShare),
                push.speedLimit);
    motion.yawKick[1] = clampf(motion.yawKick[1] - push.attackerYawShare * push.yawKick, -push.yawLimit, push.yawLimit);
    if (attacker.isLocalHuman() && attacker.owner != nullptr && attacker.player != nullptr)
        attacker.owner->startForceFeedback(*attacker.player, kFeedbackCollision, "collision",
                                           qeVec3Length(motion.responseVelocity), 1.0f, 0);
    if (slowDown) {
        const float slowdown = g.get(KG_SLOWDOWN_ATTACKER) *
                               g.graph(KG_SLOWDOWN_ATTACKER_GRAPH, clampf(attacker.getSpeedFraction(), 0.0f, 1.0f));
        if (speed > 0.0f)
            attacker.setExternalVelocity(withForwardSpeed(
                motion, std::fmax(speed - std::fmin(slowdown, speed), g.get(KG_SLOWDOWN_ATTACKER_MIN_SPEED))));
    }
}

// The contact message, a carrier's own reaction, the trophy race's hits and both drivers'
// gestures, each toward the side the other kart was on at the contact.
void reportKartContact(Kart& defender, Kart& attacker, const QeVector4& toAttacker, float strength)
{
    sendPair(defender, "KARTTOKARTCOLLISION", attacker, defender);
    if (attacker.bottleRocket != nullptr)
        attacker.bottleRocket->onKartContact(attacker, defender);
    else if (defender.bottleRocket != nullptr)
        defender.bottleRocket->onKartContact(defender, attacker);
    if (raceModeOf(defender) == kRaceModeCatchTheTrophy) {
        collisionHit(defender, strength);
        collisionHit(attacker, strength);
    }
    QeMatrix4 defenderBody;
    defender.getBodyTransform(&defenderBody);
    const uint32_t defenderSide = qeVec3Dot(toAttacker, defenderBody.row[0]) > 0.0f ? 1 : 0;
    if (defender.skinComponent != nullptr)
        defender.skinComponent->requestReaction(kReactionCollision, defenderSide, 0.0f, kReactionTimeout, false);
    if (attacker.skinComponent != nullptr)
        attacker.skinComponent->requestReaction(kReactionCollision, 1 - defenderSide, 0.0f, kReactionTimeout, false);
}

} // namespace

float KartLocomotion::applyKartToKartResponse(Kart& attacker)
{
    Kart& defender = *kart;
    const float defenderSpeed = forwardSpeedOf(defender), attackerSpeed = forwardSpeedOf(attacker);
    const QeVector4 defenderPosition = positionOf(defender), attackerPosition = positionOf(attacker);
    const KartToKartPush push = kartToKartPush(attacker, qeVec4Subtract(defenderPosition, attackerPosition),
                                               defenderSpeed, attackerSpeed);
    // A defender riding a spline keeps both karts' speeds.
    const bool slowDown = !isRidingSpline(defender);
    float result = 0.0f;
    if (defender.locallyDriven)
        result = pushDefender(defender, push, defenderSpeed, slowDown);
    if (attacker.locallyDriven)
        pushAttacker(attacker, push, attackerSpeed, slowDown);
    reportKartContact(defender, attacker, qeVec4Subtract(attackerPosition, defenderPosition), result);
    return result;
}

} // namespace game
