// The chase logic: rigs, speed blend and obstruction avoidance.
#include "gameplay/cameras/CameraLogicChase3.h"

#include "base/core/QeObjectTypeInfo.h"
#include "game_values/GameValue.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "gameplay/cameras/CameraMaths.h"
#include "kart/values/KartValueBinding.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <algorithm>
#include <cstdio>

namespace game {

using qevo::QeMatrix4;
using qevo::QeVector4;

const qevo::QeObjectTypeInfo CameraLogicChase3::typeInfo("CameraLogicChase3", "CameraLogicChase3",
                                                         &CameraLogicBase::typeInfo);

namespace {

const char* const kSetNames[CameraLogicChase3::eParamSetCount] = {"default_slow", "default_fast", "look_behind"};
// The fast rig's weight keeps 0.9 of its gap per 1/60 s.
constexpr float kSpeedWeightDamping = 1.0f - 0.8999999762f;
// The probes sit at the camera end of the ray: the camera itself, then right, left, above and
// below it by the kart's axes, so a pillar beside the line of sight is seen before it cuts it.
constexpr float kVerticalProbe = 0.85f;

float readFloat(const char* name)
{
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

QeVector4 probeOffset(uint32_t probe, const QeMatrix4& kartPose)
{
    switch (probe) {
    case 1: return kartPose.row[0];
    case 2: return qevo::qeVec4Scale(kartPose.row[0], -1.0f);
    case 3: return qevo::qeVec4Scale(kartPose.row[1], kVerticalProbe);
    case 4: return qevo::qeVec4Scale(kartPose.row[1], -kVerticalProbe);
    default: return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    }
}

} // namespace

const qevo::QeObjectTypeInfo* CameraLogicChase3::getType() const
{
    return &typeInfo;
}

void CameraLogicChase3::loadValues()
{
    for (uint32_t i = 0; i < eParamSetCount; ++i)
        ChaseParams::read("camera.chase3", kSetNames[i], &params[i]);
    static const char* const views[2] = {"forwardsCam", "backwardsCam"};
    char name[128];
    for (int view = 0; view < 2; ++view) {
        std::snprintf(name, sizeof(name), "camera.chase3.damping.%s.lengthIncrease", views[view]);
        damping.lengthIncrease[view] = readFloat(name);
        std::snprintf(name, sizeof(name), "camera.chase3.damping.%s.lengthDecrease", views[view]);
        damping.lengthDecrease[view] = readFloat(name);
        std::snprintf(name, sizeof(name), "camera.chase3.damping.%s.kartSpeedPercentEffect", views[view]);
        damping.speedEffect[view] = getGameValue(name);
    }
    collisionMask = kDefaultCollisionMask;
    reset();
}

void CameraLogicChase3::reset()
{
    QeMatrix4 identity;
    qevo::qeMatrixIdentity(&identity);
    slow.start(&params[eDefaultSlow], identity);
    fast.start(&params[eDefaultFast], identity);
    lookBehind.start(&params[eLookBehind], identity);
    speedWeight = 0.0f;
    snap = true;
    resetProbes();
}

void CameraLogicChase3::resetProbes()
{
    nextProbe = 0;
    distanceFraction = 1.0f;
    for (float& fraction : probeFraction)
        fraction = 1.0f;
}

bool CameraLogicChase3::update(float dt)
{
    time += dt;
    ChaseTarget target;
    if (camera != nullptr)
        camera->readTarget(&target);
    const float blend = snap ? 1.0f : cameraSmoothing(kSpeedWeightDamping, dt);
    speedWeight += (target.speedRatio - speedWeight) * blend;
    const bool lookingBehind = camera != nullptr && camera->isLookingBehind();
    runRigs(dt, target.pose, lookingBehind);
    if (snap)
        resetProbes();
    else
        avoidObstruction(target.pose, dt, target.relativeSpeed, target.avoidance, lookingBehind);
    snap = false;
    return true;
}

// Later rigs blend over earlier ones; the look-behind rig runs first while unused so its
// smoothing stays warm, and last (over everything) while the driver looks back.
void CameraLogicChase3::runRigs(float dt, const QeMatrix4& kartPose, bool lookingBehind)
{
    if (!lookingBehind)
        lookBehind.evaluate(this, snap, dt, 1.0f, kartPose);
    slow.evaluate(this, snap, dt, 1.0f, kartPose);
    fast.evaluate(this, snap, dt, speedWeight, kartPose);
    if (lookingBehind)
        lookBehind.evaluate(this, snap, dt, 1.0f, kartPose);
}

void CameraLogicChase3::castProbe(uint32_t probe, const QeVector4& origin, const QeVector4& end)
{
    const qevo::QePhysicsWorld* world = camera != nullptr ? camera->getPhysicsWorld() : nullptr;
    if (world == nullptr)
        return;
    qevo::QePhysicsRayHit hit;
    probeFraction[probe] = world->rayCast(origin, end, &hit, uint32_t(collisionMask)) ? hit.fraction : 1.0f;
}

// Keeps the camera in front of scenery between it and the kart: the boom is cut to the nearest
// probe's hit fraction, eased in at the pull-in rate while the obstruction closes in and let out
// at the growth rate once it clears.
void CameraLogicChase3::avoidObstruction(const QeMatrix4& kartPose, float dt, float speed, bool enabled,
                                         bool lookingBehind)
{
    const int view = lookingBehind ? 1 : 0;
    const QeVector4 origin = qevo::qeVec4AddPoint(kartPose.row[3], kartPose.row[1]);
    const QeVector4 cameraPosition = QeVector4{pose.row[3].x, pose.row[3].y, pose.row[3].z, 1.0f};
    const float oldFraction = probeFraction[limitingProbe];
    if (enabled) {
        const bool recheck = recheckLimitingProbe;
        recheckLimitingProbe = false;
        if (recheck)
            castProbe(limitingProbe, origin, qevo::qeVec4AddPoint(cameraPosition, probeOffset(limitingProbe, kartPose)));
        if (!recheck || nextProbe != limitingProbe)
            castProbe(nextProbe, origin, qevo::qeVec4AddPoint(cameraPosition, probeOffset(nextProbe, kartPose)));
        nextProbe = (nextProbe + 1) % kProbes;
    }
    float closest = 1.0f;
    for (uint32_t probe = 0; probe < kProbes; ++probe) {
        if (probeFraction[probe] < closest) {
            closest = probeFraction[probe];
            limitingProbe = probe;
        }
    }
    float rate = damping.lengthIncrease[view];
    if (closest < oldFraction && closest < distanceFraction) {
        float effect = 1.0f;
        if (damping.speedEffect[view] != nullptr && damping.speedEffect[view]->getPayload() != nullptr)
            effect = std::clamp(kartValueGraph(damping.speedEffect[view], std::clamp(speed, 0.0f, 1.0f)), 0.0f, 1.0f);
        rate = damping.lengthDecrease[view] * effect;
    }
    if (closest <= oldFraction && closest < 1.0f)
        recheckLimitingProbe = true;
    const float k = std::clamp(rate * dt, 0.0f, 1.0f);
    distanceFraction += cameraEaseInOut(k) * (closest - distanceFraction);
    pose.row[3] = QeVector4{origin.x + (cameraPosition.x - origin.x) * distanceFraction,
                            origin.y + (cameraPosition.y - origin.y) * distanceFraction,
                            origin.z + (cameraPosition.z - origin.z) * distanceFraction, 1.0f};
}

} // namespace game
