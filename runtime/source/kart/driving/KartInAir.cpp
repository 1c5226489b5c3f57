// The kart off the ground: the body flies on its own velocity, and this step turns it toward its
// flight direction while falling, predicts where it lands and turns it to meet that surface in
// time, lets the steering yaw it a little, and reports the landing once per stay on the ground.
// The body's angular velocity is the base plus this step's correction.
#include "kart/driving/KartLocomotion.h"

#include "base/core/maths/QeRandom.h"
#include "base/core/maths/QeTransform.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/values/KartGlobalValues.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsWorld.h"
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

// The first frame back on the ground: the landing animation by how far the kart's up was from
// the ground's, the flight speed carried on along the heading, and the air time reported.
void reportLanding(KartLocomotion& motion, const QeMatrix4& body)
{
    Kart& k = *motion.kart;
    motion.correctionAngularVelocity = QeVector4{};
    const QeVector4 across = qeVec3Cross(dir(body.row[0]), dir(k.physics.groundNormal));
    const float c = std::fmax(-1.0f, std::fmin(1.0f, qeVec3Dot(motion.inAirUp, across)));
    const float theta = std::fabs(std::acos(c));
    if (theta < kEndAngle) {
        request(k, kRequestJumpEnd);
    } else {
        setSlot(k, eParamJumpLand, theta < kSoftAngle ? 2.0f : (theta < kMediumAngle ? 1.0f : 0.0f));
        request(k, kRequestJumpLand);
    }
    motion.worldVelocity = qeVec4Scale(dir(body.row[2]), qeVec3Length(motion.inAirVelocity));
    motion.worldVelocity.w = 0.0f;
    motion.landed = 1;
    kartSendTime(k, "AIRTIME", motion.airTime);
}

// The take-off animation, one of two variations. One draw per window of game time, so karts
// leaving the ground together match.
void startJumpAnimation(Kart& k)
{
    const float now = k.owner != nullptr ? k.owner->getGameTime() : 0.0f;
    QeRandom random;
    random.seed(uint32_t(int32_t(now / kVariationWindow)));
    setSlot(k, eParamJumpCycle, random.rangeInt(0, 10) < kVariationChance ? 1.0f : 0.0f);
    request(k, kRequestJump);
}

// The rotation (world axis times angle) that turns a falling kart to face along its flight,
// yawed by the steering.
QeVector4 turnToFlight(const Quat& current, const QeMatrix4& body, const QeVector4& velocity, float turn)
{
    const QeVector4 worldUp{0.0f, 1.0f, 0.0f, 0.0f};
    QeVector4 d = qeVec3Length(velocity) < kZeroFloor ? unit(body.row[2]) : unit(velocity);
    // Straight up or down the flight gives no right axis: the kart's own heading does.
    if (qeVec3Length(qeVec3Cross(worldUp, d)) <= kAxisFloor)
        d = unit(body.row[2]);
    QeVector4 right = unit(qeVec3Cross(worldUp, d));
    QeVector4 up = unit(qeVec3Cross(d, right));
    right = qeVec3RotateAbout(right, up, turn);
    d = qeVec3RotateAbout(d, up, turn);
    return rotationBetween(current, quatOfAxes(right, up, d));
}

// A falling kart eases into facing along its flight over the orientation time.
void turnWhileFalling(KartLocomotion& motion, const Quat& current, const QeMatrix4& body, const QeVector4& velocity,
                      float turnRate, float dt)
{
    const QeVector4 rotation = turnToFlight(current, body, velocity, -0.5f * motion.steer * turnRate);
    motion.fallTime += dt;
    const float ease = 1.0f - (std::cos(kPi * std::fmin(1.0f, 2.0f * motion.fallTime)) + 1.0f) / 2.0f;
    // A time of 0 (or a missing value) would put an infinite or NaN spin into the body: the turn
    // then finishes within the frame, as the landing turn does.
    float time = kartGlobalValues().get(KG_INAIR_FALLING_ANGLE_ORIENTATION_TIME);
    if (!(time > 0.0f))
        time = dt;
    motion.correctionAngularVelocity = time > 0.0f ? qeVec4Scale(rotation, ease / time) : QeVector4{};
}

// The angular velocity that turns the kart to meet the predicted surface a little before it
// touches, and within this frame at the latest.
QeVector4 turnToLanding(const Quat& current, const QeMatrix4& body, const QeVector4& surfaceNormal,
                        float landingTime, float dt)
{
    float t = landingTime - kartGlobalValues().get(KG_INAIR_LANDING_TIME_OFFSET);
    if (t < dt)
        t = dt;
    const QeVector4 n = unit(surfaceNormal);
    const QeVector4 f = unit(qeVec3Cross(dir(body.row[0]), n));
    const QeVector4 r = unit(qeVec3Cross(n, f));
    const QeVector4 rotation = rotationBetween(current, quatOfAxes(r, n, f));
    return t > 0.0f ? qeVec4Scale(rotation, 1.0f / t) : QeVector4{};
}

// Where the flight meets static geometry within the test steps.
struct GroundHit {
    bool hit = false;
    int32_t segment = 0; // the test step the ray hit in
    QePhysicsRayHit record;
};

// Follows the flight under gravity step by step, casting a ray along each falling step.
GroundHit predictGroundHit(QeVector4 position, QeVector4 velocity, int32_t steps, float step)
{
    GroundHit found;
    if (std::fabs(velocity.x) < kZeroFloor && std::fabs(velocity.y) < kZeroFloor && std::fabs(velocity.z) < kZeroFloor)
        velocity = QeVector4{0.0f, -1.0f, 0.0f, 0.0f};
    const QeVector4 gravity{0.0f, kGravityY, 0.0f, 0.0f};
    for (int32_t i = 0; i < steps; ++i) {
        const QeVector4 next =
            qeVec4Add(qeVec4Add(position, qeVec4Scale(velocity, step)), qeVec4Scale(gravity, 0.5f * step * step));
        if (next.y < position.y) {
            QePhysicsRayHit record;
            if (QePhysicsWorld::rayCastStatic(QeVector4{position.x, position.y, position.z, 1.0f},
                                              QeVector4{next.x, next.y, next.z, 1.0f}, &record)) {
                found.hit = true;
                found.segment = i;
                found.record = record;
                break;
            }
        }
        position = next;
        velocity = qeVec4Add(velocity, qeVec4Scale(gravity, step));
    }
    return found;
}

// A hit is a landing on a surface flat enough and driveable (or without surface properties).
bool isLanding(const GroundHit& found)
{
    if (!found.hit || !(found.record.normal.y > kMinLandingNormalY))
        return false;
    const TrackSurfaceProperties* surface = surfaceOf(found.record);
    return surface == nullptr || surface->driveable;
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
        if (landed == 0)
            reportLanding(*this, m);
        airTime = 0.0f;
        fallTime = 0.0f;
        return;
    }

    landed = 0;
    QePhysicsBody* body = p.body;
    QeVector4 angular{}, velocity{};
    if (body != nullptr) {
        body->getAngularVelocity(&angular);
        body->getLinearVelocity(&velocity);
    }
    QeVector4 base = dir(qeVec4Subtract(angular, correctionAngularVelocity));
    velocity = dir(velocity);
    airTime += dt;
    if (p.wasInAir == 0)
        startJumpAnimation(k);

    // Without test steps nothing is predicted, and the step is never divided by zero.
    const int32_t steps = int32_t(g.get(KG_INAIR_NUM_TEST_STEPS));
    float step = steps > 0 ? g.get(KG_INAIR_TEST_AHEAD_FOR_GROUND_TIME) / float(steps) : 0.0f; // s
    if (k.splineJump != 0 && dt > 0.0f) {
        const float scale = 1.0f / (60.0f * dt);
        step *= scale * scale;
    }
    const float turnRate = g.getClassValue(KART_150_IN_AIR_TURN_RATE);
    const Quat current = quatOfAxes(unit(m.row[0]), unit(m.row[1]), unit(m.row[2]));
    bool corrected = false;
    GroundHit ground;
    if (k.splineFollower == nullptr) {
        if (velocity.y < g.get(KG_INAIR_UP_SPEED_TO_CONSIDER_FALLING)) {
            turnWhileFalling(*this, current, m, velocity, turnRate, dt);
            base = QeVector4{};
            corrected = true;
        }
        ground = predictGroundHit(dir(m.row[3]), velocity, steps, step);
    }

    predictedLandingTime = -1.0f;
    const bool landingAhead = isLanding(ground);
    if (landingAhead) {
        predictedLandingTime = (float(ground.segment) + ground.record.fraction) * step;
        base = turnToLanding(current, m, ground.record.normal, predictedLandingTime, dt);
        correctionAngularVelocity = QeVector4{};
    }
    // The take-off frame records too: a hop whose every frame sees its landing ahead would
    // otherwise land at the speed of an older flight, or at none since the kart last stood.
    if (!landingAhead || p.wasInAir == 0) {
        inAirVelocity = velocity;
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
