// Pushes on a kart and kart-to-kart contacts. Nothing here goes through the rigid-body solver:
// a push is a velocity change plus a yaw kick, and a contact between karts becomes a decaying
// response velocity, a yaw kick and a slowdown of the attacker and the defender.
#include "kart/driving/KartLocomotion.h"

#include "physics/world/world/QePhysicsBody.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/module/KartMessages.h"
#include "kart/animation/KartSkinningTest.h"
#include "kart/values/KartValueBinding.h"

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
        // Rodrigues' turn of the forward row about the spin axis.
        const QeVector4 axis = qeVec4Scale(spin, 1.0f / angle);
        const QeVector4& f = rows[2];
        const float c = std::cos(angle), s = std::sin(angle);
        const QeVector4 cross = qeVec3Cross(axis, f);
        const float along = qeVec3Dot(axis, f) * (1.0f - c);
        const QeVector4 turned{f.x * c + cross.x * s + axis.x * along, f.y * c + cross.y * s + axis.y * along,
                               f.z * c + cross.z * s + axis.z * along, 0.0f};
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
    // The contact effect and the collision sound come with the kart effect set and kart sound.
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
    // Player race data has no exempt mark yet, so every attacker counts.
    QeVector4 point = contact;
    point.w = 1.0f;
    if (defender.locomotion.kart != nullptr && defender.locomotion.handling != nullptr)
        defender.locomotion.collisionReaction(point, strength);
}

float KartLocomotion::applyKartToKartResponse(Kart& attacker)
{
    Kart& x = *kart;
    Kart& y = attacker;
    const KartGlobalValues& g = kartGlobalValues();
    const KartToKartResponse& r = g.getKartToKartResponse();
    const float vX = forwardSpeedOf(x), vY = forwardSpeedOf(y);
    QeMatrix4 ym;
    y.getBodyTransform(&ym);
    const QeVector4 yRight = unit(ym.row[0]);
    const QeVector4 px = positionOf(x), py = positionOf(y);
    const QeVector4 yToX = qeVec4Subtract(px, py);
    float s;
    QeVector4 side;
    if (qeVec3Dot(yToX, yRight) <= 0.0f) {
        s = 1.0f;
        side = qeVec4Scale(yRight, -1.0f);
    } else {
        s = -1.0f;
        side = yRight;
    }
    const QeVector4 p = qeVec4Scale(qeVec4Add(unit(yToX), qeVec4Scale(side, 2.0f)), 1.0f / 3.0f);
    const float rel = clampf((vY - vX) / std::fmax(g.get(KG_K2K_MAXIMUM_SPEED_FOR_RELATIVE_GRAPH), 0.0001f), 0.0f, 1.0f);
    const float cur =
        clampf(vY / std::fmax(g.get(KG_K2K_MAX_SPEED_FOR_CURRENT_SPEED_COLLISION_MODIFIER), 0.0001f), 0.0f, 1.0f);
    const float mod = g.graph(KG_K2K_RELATIVE_SPEED_COLLISION_MODIFIER, rel) *
                      g.graph(KG_K2K_CURRENT_SPEED_COLLISION_MODIFIER, cur);
    const float push = kartValueFloat(r.responseSpeed) * mod;
    const float limit = kartValueFloat(r.responseSpeedMax);
    const float top = y.getBoostedTopSpeed();
    const float kick = (top != 0.0f ? vY / top : 0.0f) * kartValueFloat(r.responseYaw) * kDegrees * mod * s;
    const float yawMax = kartValueFloat(r.responseYawMax) * kDegrees;
    const float attackerShare = kartValueFloat(r.attackerResponseWeighting);
    const float attackerYawShare = kartValueFloat(r.attackerResponseYawWeighting);
    const bool defenderOnSpline = isRidingSpline(x);

    float result = 0.0f;
    if (x.locallyDriven) {
        KartLocomotion& m = x.locomotion;
        result = addResponse(m.responseVelocity, qeVec4Scale(p, push * (1.0f - attackerShare)), limit);
        m.yawKick[1] = clampf(m.yawKick[1] + (1.0f - attackerYawShare) * kick, -yawMax, yawMax);
        if (x.isLocalHuman() && x.owner != nullptr && x.player != nullptr)
            x.owner->startForceFeedback(*x.player, kFeedbackCollision, "collision", result, 1.0f, 0);
        if (!defenderOnSpline) {
            const float d = g.get(KG_SLOWDOWN_DEFENDER) *
                            g.graph(KG_SLOWDOWN_DEFENDER_GRAPH, clampf(x.getSpeedFraction(), 0.0f, 1.0f));
            if (vX > 0.0f)
                m.worldVelocity = withForwardSpeed(m, std::fmax(vX - std::fmin(d, vX), g.get(KG_SLOWDOWN_DEFENDER_MIN_SPEED)));
        }
    }
    if (y.locallyDriven) {
        KartLocomotion& m = y.locomotion;
        addResponse(m.responseVelocity, qeVec4Scale(p, -push * attackerShare), limit);
        m.yawKick[1] = clampf(m.yawKick[1] - attackerYawShare * kick, -yawMax, yawMax);
        if (y.isLocalHuman() && y.owner != nullptr && y.player != nullptr)
            y.owner->startForceFeedback(*y.player, kFeedbackCollision, "collision", qeVec3Length(m.responseVelocity),
                                        1.0f, 0);
        if (!defenderOnSpline) {
            const float d = g.get(KG_SLOWDOWN_ATTACKER) *
                            g.graph(KG_SLOWDOWN_ATTACKER_GRAPH, clampf(y.getSpeedFraction(), 0.0f, 1.0f));
            if (vY > 0.0f)
                y.setExternalVelocity(withForwardSpeed(m, std::fmax(vY - std::fmin(d, vY), g.get(KG_SLOWDOWN_ATTACKER_MIN_SPEED))));
        }
    }
    // Feedback 16 and the contact effect for an exempt attacker wait for the player race data's mark.
    sendPair(x, "KARTTOKARTCOLLISION", y, x);
    if (y.bottleRocket != nullptr)
        y.bottleRocket->onKartContact(y, x);
    else if (x.bottleRocket != nullptr)
        x.bottleRocket->onKartContact(x, y);
    if (raceModeOf(x) == kRaceModeCatchTheTrophy) {
        collisionHit(x, result);
        collisionHit(y, result);
    }
    QeMatrix4 xm;
    x.getBodyTransform(&xm);
    const uint32_t xSide = qeVec3Dot(qeVec4Subtract(py, px), xm.row[0]) > 0.0f ? 1 : 0;
    if (x.skinComponent != nullptr)
        x.skinComponent->requestReaction(kReactionCollision, xSide, 0.0f, kReactionTimeout, false);
    if (y.skinComponent != nullptr)
        y.skinComponent->requestReaction(kReactionCollision, 1 - xSide, 0.0f, kReactionTimeout, false);
    return result;
}

} // namespace game
