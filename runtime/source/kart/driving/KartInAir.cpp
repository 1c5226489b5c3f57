// The kart off the ground: the body flies on its own velocity, and this step turns it toward its
// flight direction while falling, predicts where it lands and turns it to meet that surface in
// time, lets the steering yaw it a little, and reports the landing once per stay on the ground.
// The body's angular velocity is the base plus this step's correction.
#include "kart/driving/KartLocomotion.h"

#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "base/core/maths/QeRandom.h"
#include "base/core/maths/QeTransform.h"
#include "kart/component/Kart.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/module/KartGameServices.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/module/KartMessages.h"
#include "kart/animation/KartSkinningTest.h"
#include "track_data/TrackSurfaceProperties.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kGravityY = -29.43f; // three times 9.81, as the body falls in the air
constexpr float kMinLandingNormalY = 0.1f;
constexpr float kEndAngle = 0.17453294f;    // 10 degrees
constexpr float kSoftAngle = 0.43633232f;   // 25 degrees
constexpr float kMediumAngle = 0.7853982f;  // 45 degrees
constexpr float kAxisFloor = 0.0001f;
constexpr float kZeroFloor = 1.1920929e-07f;
constexpr float kYawKeptPerSixtieth = 0.5f;
constexpr float kVariationWindow = 12.0f; // s of game time sharing one take-off variation
constexpr int32_t kVariationChance = 3;   // in 10
constexpr uint32_t kRequestJump = 16;
constexpr uint32_t kRequestJumpLand = 17;
constexpr uint32_t kRequestJumpEnd = 18;

struct Quat {
    float x, y, z, w;
};

QeVector4 dir(QeVector4 v)
{
    v.w = 0.0f;
    return v;
}

QeVector4 unit(const QeVector4& v)
{
    const float len = qeVec3Length(v);
    return len > 0.0f ? QeVector4{v.x / len, v.y / len, v.z / len, 0.0f} : QeVector4{};
}

// The unit rotation whose matrix rows are the local axes right, up and forward.
Quat quatOfAxes(const QeVector4& r, const QeVector4& u, const QeVector4& f)
{
    const QeQuaternion q = qeQuaternionFromAxes(r, u, f);
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return n > 0.0f ? Quat{q.x / n, q.y / n, q.z / n, q.w / n} : Quat{0, 0, 0, 1};
}

// The shorter-arc rotation carrying `from` onto `to`, as a world axis times its angle; zero when
// the axis part is too short to give a direction.
QeVector4 rotationBetween(const Quat& from, Quat to)
{
    if (from.x * to.x + from.y * to.y + from.z * to.z + from.w * to.w < 0.0f)
        to = {-to.x, -to.y, -to.z, -to.w};
    // to * conjugate(from)
    const float ax = -from.x, ay = -from.y, az = -from.z, aw = from.w;
    const Quat rel = {to.w * ax + to.x * aw + to.y * az - to.z * ay, to.w * ay - to.x * az + to.y * aw + to.z * ax,
                      to.w * az + to.x * ay - to.y * ax + to.z * aw, to.w * aw - to.x * ax - to.y * ay - to.z * az};
    const float len = std::sqrt(rel.x * rel.x + rel.y * rel.y + rel.z * rel.z);
    if (len <= kAxisFloor)
        return QeVector4{};
    const float angle = 2.0f * std::acos(std::fmax(-1.0f, std::fmin(1.0f, rel.w)));
    return QeVector4{rel.x / len * angle, rel.y / len * angle, rel.z / len * angle, 0.0f};
}

// Rodrigues' rotation of v about the unit axis by angle.
QeVector4 rotateAbout(const QeVector4& v, const QeVector4& axis, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const QeVector4 cross = qeVec3Cross(axis, v);
    const float along = qeVec3Dot(axis, v) * (1.0f - c);
    return QeVector4{v.x * c + cross.x * s + axis.x * along, v.y * c + cross.y * s + axis.y * along,
                     v.z * c + cross.z * s + axis.z * along, 0.0f};
}

const TrackSurfaceProperties* surfaceOf(const QePhysicsRayHit& hit)
{
    if (hit.material != nullptr)
        return componentDataOf(hit.material);
    return componentDataOf(hit.geometry);
}

void request(Kart& k, uint32_t index)
{
    k.locomotion.airRequest = index;
    if (k.skinComponent != nullptr)
        k.skinComponent->sendRequest(index, true);
}

void setSlot(Kart& k, uint32_t slot, float value)
{
    if (k.skinComponent != nullptr)
        k.skinComponent->setParameter(slot, value);
}

} // namespace

void KartLocomotion::updateInAir(float dt)
{
    if (kart == nullptr)
        return;
    Kart& k = *kart;
    KartPhysics& p = k.physics;
    const KartGlobalValues& g = kartGlobalValues();
    QeMatrix4 m;
    p.getBodyMatrix(&m);

    if (p.groundState == 0) {
        if (landed == 0) {
            correctionAngularVelocity = QeVector4{};
            const QeVector4 across = qeVec3Cross(dir(m.row[0]), dir(p.groundNormal));
            const float c = std::fmax(-1.0f, std::fmin(1.0f, qeVec3Dot(inAirUp, across)));
            const float theta = std::fabs(std::acos(c));
            if (theta < kEndAngle) {
                request(k, kRequestJumpEnd);
            } else {
                setSlot(k, eParamJumpLand, theta < kSoftAngle ? 2.0f : (theta < kMediumAngle ? 1.0f : 0.0f));
                request(k, kRequestJumpLand);
            }
            worldVelocity = qeVec4Scale(dir(m.row[2]), qeVec3Length(inAirVelocity));
            worldVelocity.w = 0.0f;
            landed = 1;
            kartSendTime(k, "AIRTIME", airTime);
        }
        airTime = 0.0f;
        fallTime = 0.0f;
        return;
    }

    landed = 0;
    QePhysicsBody* body = p.body;
    QeVector4 angular{}, v{};
    if (body != nullptr) {
        body->getAngularVelocity(&angular);
        body->getLinearVelocity(&v);
    }
    QeVector4 base = dir(qeVec4Subtract(angular, correctionAngularVelocity));
    v = dir(v);
    airTime += dt;

    if (p.wasInAir == 0) {
        // One draw per window of game time, so karts leaving the ground together match.
        const float now = k.owner != nullptr ? k.owner->getGameTime() : 0.0f;
        QeRandom random;
        random.seed(uint32_t(int32_t(now / kVariationWindow)));
        setSlot(k, eParamJumpCycle, random.rangeInt(0, 10) < kVariationChance ? 1.0f : 0.0f);
        request(k, kRequestJump);
    }

    // Without test steps nothing is predicted, and the step is never divided by zero.
    const int32_t steps = int32_t(g.get(KG_INAIR_NUM_TEST_STEPS));
    float step = steps > 0 ? g.get(KG_INAIR_TEST_AHEAD_FOR_GROUND_TIME) / float(steps) : 0.0f;
    if (k.splineJump != 0 && dt > 0.0f) {
        const float scale = 1.0f / (60.0f * dt);
        step *= scale * scale;
    }
    const float turnRate = g.getClassValue(KART_150_IN_AIR_TURN_RATE);
    const Quat current = quatOfAxes(unit(m.row[0]), unit(m.row[1]), unit(m.row[2]));
    bool corrected = false;
    bool hit = false;
    int32_t hitSegment = 0;
    QePhysicsRayHit hitRecord;

    if (k.splineFollower == nullptr) {
        if (v.y < g.get(KG_INAIR_UP_SPEED_TO_CONSIDER_FALLING)) {
            const QeVector4 worldUp{0.0f, 1.0f, 0.0f, 0.0f};
            QeVector4 d = qeVec3Length(v) < kZeroFloor ? unit(m.row[2]) : unit(v);
            // Straight up or down the flight gives no right axis: the kart's own heading does.
            if (qeVec3Length(qeVec3Cross(worldUp, d)) <= kAxisFloor)
                d = unit(m.row[2]);
            QeVector4 right = unit(qeVec3Cross(worldUp, d));
            QeVector4 up = unit(qeVec3Cross(d, right));
            const float turn = -0.5f * steer * turnRate;
            right = rotateAbout(right, up, turn);
            d = rotateAbout(d, up, turn);
            const QeVector4 rotation = rotationBetween(current, quatOfAxes(right, up, d));
            fallTime += dt;
            const float ease = 1.0f - (std::cos(kPi * std::fmin(1.0f, 2.0f * fallTime)) + 1.0f) / 2.0f;
            // A time of 0 (or a missing value) would put an infinite or NaN spin into the body:
            // the turn then finishes within the frame, as the landing turn does.
            float time = g.get(KG_INAIR_FALLING_ANGLE_ORIENTATION_TIME);
            if (!(time > 0.0f))
                time = dt;
            correctionAngularVelocity = time > 0.0f ? qeVec4Scale(rotation, ease / time) : QeVector4{};
            base = QeVector4{};
            corrected = true;
        }
        QeVector4 pos = dir(m.row[3]);
        QeVector4 vel = v;
        if (std::fabs(vel.x) < kZeroFloor && std::fabs(vel.y) < kZeroFloor && std::fabs(vel.z) < kZeroFloor)
            vel = QeVector4{0.0f, -1.0f, 0.0f, 0.0f};
        const QeVector4 gravity{0.0f, kGravityY, 0.0f, 0.0f};
        for (int32_t i = 0; i < steps; ++i) {
            const QeVector4 next =
                qeVec4Add(qeVec4Add(pos, qeVec4Scale(vel, step)), qeVec4Scale(gravity, 0.5f * step * step));
            if (next.y < pos.y) {
                QePhysicsRayHit record;
                if (QePhysicsWorld::rayCastStatic(QeVector4{pos.x, pos.y, pos.z, 1.0f},
                                                  QeVector4{next.x, next.y, next.z, 1.0f}, &record)) {
                    hit = true;
                    hitSegment = i;
                    hitRecord = record;
                    break;
                }
            }
            pos = next;
            vel = qeVec4Add(vel, qeVec4Scale(gravity, step));
        }
    }

    predictedLandingTime = -1.0f;
    bool landing = false;
    if (hit && hitRecord.normal.y > kMinLandingNormalY) {
        const TrackSurfaceProperties* surface = surfaceOf(hitRecord);
        landing = surface == nullptr || surface->driveable;
    }
    if (landing) {
        predictedLandingTime = (float(hitSegment) + hitRecord.fraction) * step;
        float t = predictedLandingTime - g.get(KG_INAIR_LANDING_TIME_OFFSET);
        if (t < dt)
            t = dt;
        const QeVector4 n = unit(hitRecord.normal);
        const QeVector4 f = unit(qeVec3Cross(dir(m.row[0]), n));
        const QeVector4 r = unit(qeVec3Cross(n, f));
        const QeVector4 rotation = rotationBetween(current, quatOfAxes(r, n, f));
        base = t > 0.0f ? qeVec4Scale(rotation, 1.0f / t) : QeVector4{};
        correctionAngularVelocity = QeVector4{};
    } else {
        inAirVelocity = v;
        inAirUp = dir(m.row[1]);
    }

    if (k.splineJump == 0 && !corrected)
        base.y += (-turnRate * steer - base.y) * (1.0f - std::pow(kYawKeptPerSixtieth, 60.0f * dt));
    if (body == nullptr)
        return;
    if (k.splineJump != 0 && k.splineFollower == nullptr) {
        const QeVector4 lateral = dir(k.rideLateralAxis);
        QeVector4 lv;
        body->getLinearVelocity(&lv);
        lv = qeVec4Add(dir(lv), qeVec4Scale(lateral, steer * g.get(KG_SPLINEJUMP_LATERAL_SPEED) * dt));
        body->setLinearVelocity(dir(lv));
    }
    body->setAngularVelocity(dir(qeVec4Add(base, correctionAngularVelocity)));
    baseAngularVelocity = base;
    if (k.splineJump == 0 && steer != 0.0f)
        body->addImpulse(qeVec4Scale(dir(m.row[0]), -g.getClassValue(KART_150_IN_AIR_SIDEWAYS_FORCE) * steer));
}

} // namespace game
