// The chase logic: situation switches, the rigs in their order, trigger pairs, shakes and
// obstruction avoidance.
#include "gameplay/cameras/CameraLogicChase3.h"

#include "base/core/QeObjectTypeInfo.h"
#include "game_values/GameValue.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "gameplay/cameras/CameraMaths.h"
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

const char* const kPrefix = "camera.chase3";
const char* const kSetNames[CameraLogicChase3::eParamSetCount] = {
    "default_slow", "default_fast", "look_behind", "boost_tiny", "boost_short", "boost", "boost_long",
    "inair", "drs_normal", "bottlerocket_normal", "bottlerocket_override"};
// The fast rig's weight keeps 0.9 of its gap per 1/60 s.
constexpr float kSpeedWeightDamping = 1.0f - 0.8999999762f;
// A rig settled at start-up or by a trigger runs once over this long, so its blends end.
constexpr float kSettleTime = 10.0f;
// A trigger rig at or above this weight has shown and is switched off once its hold runs out.
constexpr float kTriggerShownWeight = 0.001f;
// The probes sit at the camera end of the ray: the camera itself, then right, left, above and
// below it by the kart's axes, so a pillar beside the line of sight is seen before it cuts it.
constexpr float kVerticalProbe = 0.85f;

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

// Switches a rig to `on` when it is not there yet; a switch mid-blend blends on from where it
// stood, so repeating it every frame would restart the blend each frame.
void switchTo(BlendedChaseRig& rig, bool on)
{
    if (rig.isOn() != on)
        rig.setOn(on);
}

// The boost rig of a running boost: the first kind present of tiny, short, medium and long; -1
// for a start-line boost alone.
int boostRigOf(uint32_t kinds)
{
    static const uint32_t order[CameraLogicChase3::kBoostRigs] = {ChaseTarget::eBoostTiny, ChaseTarget::eBoostShort,
                                                                  ChaseTarget::eBoostMedium, ChaseTarget::eBoostLong};
    for (uint32_t i = 0; i < CameraLogicChase3::kBoostRigs; ++i)
        if ((kinds & order[i]) != 0)
            return int(i);
    return -1;
}

} // namespace

CameraLogicChase3::CameraLogicChase3() = default;

const qevo::QeObjectTypeInfo* CameraLogicChase3::getType() const
{
    return &typeInfo;
}

void CameraLogicChase3::loadValues()
{
    for (uint32_t i = 0; i < eParamSetCount; ++i)
        ChaseParams::read(kPrefix, kSetNames[i], &params[i]);
    DeltaMovement::read(kPrefix, "gear_change", &gearChange);
    static const char* const views[2] = {"forwardsCam", "backwardsCam"};
    char name[128];
    for (int view = 0; view < 2; ++view) {
        std::snprintf(name, sizeof(name), "camera.chase3.damping.%s.lengthIncrease", views[view]);
        damping.lengthIncrease[view] = getGameValue(name);
        std::snprintf(name, sizeof(name), "camera.chase3.damping.%s.lengthDecrease", views[view]);
        damping.lengthDecrease[view] = getGameValue(name);
        std::snprintf(name, sizeof(name), "camera.chase3.damping.%s.kartSpeedPercentEffect", views[view]);
        damping.speedEffect[view].value = getGameValue(name);
    }
    debug.speedScrubActive = getGameValue("camera.chase3.debug.speedScrubActive");
    debug.speedScrub = getGameValue("camera.chase3.debug.speedScrub");
    debug.deltaCameraActive = getGameValue("camera.chase3.debug.deltaCameraActive");
    debug.deltaCameraName = getGameValue("camera.chase3.debug.deltacamera");
    debug.deltaCameraScrub = getGameValue("camera.chase3.debug.deltaCameraScrub");
    collisionMask = kDefaultCollisionMask;
    reset();
}

void CameraLogicChase3::reset()
{
    speedWeight = 0.0f;
    snap = true;
    previousGear = 0;
    QeMatrix4 identity;
    qevo::qeMatrixIdentity(&identity);
    slow.start(&params[eDefaultSlow], identity);
    fast.start(&params[eDefaultFast], identity);
    lookBehind.start(&params[eLookBehind], identity);
    for (uint32_t i = 0; i < kBoostRigs; ++i) {
        boostRigs[i].resetBlend();
        boostRigs[i].start(&params[eBoostTiny + i], identity);
        boostRigs[i].updateHeld(this, kSettleTime, 1.0f, identity, false);
    }
    inAir.resetBlend();
    inAir.start(&params[eInAir], identity);
    inAir.update(this, kSettleTime, 1.0f, identity);
    drs.resetBlend();
    drs.start(&params[eDrsNormal], identity);
    bottleRocket.resetBlend();
    bottleRocket.start(&params[eBottleRocketNormal], identity);
    bottleRocketOverride.resetBlend();
    bottleRocketOverride.start(&params[eBottleRocketOverride], identity);
    shake.clear();
    for (TriggerPair& pair : pairs) {
        pair.trigger.resetBlend();
        pair.trigger.start(nullptr, identity);
        pair.boost.resetBlend();
        pair.boost.start(nullptr, identity);
        pair.boost.updateHeld(this, kSettleTime, 1.0f, identity, false);
    }
    holdTime = 0.0f;
    debugDeltaLoaded = false;
    recheckLimitingProbe = false;
    limitingProbe = 0;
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
    readTarget(&target);
    const bool lookingBehind = camera != nullptr && camera->isLookingBehind();
    Situation situation;
    if (target.isKart) {
        situation.boostStarted = target.boostStarted;
        situation.ridingRocket = target.ridingRocket;
        if (!snap) {
            situation.drsActive = target.drsActive && !target.eliminated;
            situation.boosting = target.boostKinds != 0;
            if (situation.boosting) {
                switchBoostRigs(target);
            } else {
                for (BoostChaseRig& rig : boostRigs)
                    switchTo(rig, false);
                applyGearChange(target.gear);
            }
            switchInAir(target);
        }
    }
    const float blend = snap ? 1.0f : cameraSmoothing(kSpeedWeightDamping, dt);
    speedWeight += (target.speedRatio - speedWeight) * blend;
    applyDebugValues();
    runRigs(dt, target, situation, lookingBehind);
    shake.applyToPose(&pose, dt, 1.0f);
    if (snap)
        resetProbes();
    else
        avoidObstruction(target.pose, dt, target.relativeSpeed, target.avoidance, lookingBehind);
    snap = false;
    return true;
}

void CameraLogicChase3::readTarget(ChaseTarget* out) const
{
    if (scriptedTarget != nullptr)
        *out = *scriptedTarget;
    else if (camera != nullptr)
        camera->readTarget(out);
    else
        *out = ChaseTarget();
}

// A boost of a kind raises that kind's rig; a boost starting this frame stretches its fade-out
// over the boost's length.
void CameraLogicChase3::switchBoostRigs(const ChaseTarget& target)
{
    const int chosen = boostRigOf(target.boostKinds);
    if (chosen < 0)
        return;
    BoostChaseRig& rig = boostRigs[chosen];
    if (!rig.isOn() && rig.weight() == 0.0f) {
        rig.start(&params[eBoostTiny + uint32_t(chosen)], target.pose);
        rig.setOn(true);
    }
    if (target.boostStarted) {
        rig.durationOverride = target.boostDuration;
        rig.setOn(true);
    }
}

// Only a shift up plays the gear-change movement; the gear is not followed during a boost, so
// the first frame after one compares with the gear from before it.
void CameraLogicChase3::applyGearChange(uint32_t gear)
{
    if (gear != previousGear && previousGear != 0 && gear != 0 && gear > previousGear) {
        slow.setDelta(&gearChange, 0.0f);
        fast.setDelta(&gearChange, 0.0f);
    }
    previousGear = gear;
}

void CameraLogicChase3::switchInAir(const ChaseTarget& target)
{
    if (target.airborne && !target.onPathSpline) {
        if (inAir.weight() == 0.0f) {
            inAir.start(&params[eInAir], target.pose);
            inAir.setOn(true);
        } else {
            switchTo(inAir, true);
        }
    } else {
        switchTo(inAir, false);
    }
}

void CameraLogicChase3::applyDebugValues()
{
    if (chaseValueBool(debug.speedScrubActive))
        speedWeight = chaseValueFloat(debug.speedScrub);
    if (!chaseValueBool(debug.deltaCameraActive)) {
        debugDeltaLoaded = false;
        return;
    }
    if (!debugDeltaLoaded) {
        const char* name = chaseValueText(debug.deltaCameraName);
        DeltaMovement::read(kPrefix, name != nullptr ? name : "", &debugDelta);
    }
    const float at = debugDelta.getDuration() * chaseValueFloat(debug.deltaCameraScrub);
    slow.setDelta(&debugDelta, at);
    fast.setDelta(&debugDelta, at);
    debugDeltaLoaded = true;
}

// Later rigs blend over earlier ones; the look-behind rig runs first while unused so its
// smoothing stays warm, and last (over everything) while the driver looks back.
void CameraLogicChase3::runRigs(float dt, const ChaseTarget& target, const Situation& situation, bool lookingBehind)
{
    const QeMatrix4& kartPose = target.pose;
    if (!lookingBehind)
        lookBehind.update(this, dt, 1.0f, kartPose);
    slow.update(this, dt, 1.0f, kartPose);
    fast.update(this, dt, speedWeight, kartPose);
    inAir.update(this, dt, 1.0f, kartPose);
    if (!drs.isOn() && situation.drsActive)
        drs.start(&params[eDrsNormal], kartPose);
    switchTo(drs, situation.drsActive);
    drs.update(this, dt, 1.0f, kartPose);
    if (!bottleRocket.isOn() && situation.ridingRocket)
        bottleRocket.start(&params[eBottleRocketNormal], kartPose);
    switchTo(bottleRocket, situation.ridingRocket);
    bottleRocket.update(this, dt, 1.0f, kartPose);
    for (BoostChaseRig& rig : boostRigs)
        rig.updateHeld(this, dt, 1.0f, kartPose, situation.boostStarted);
    bool overrideAllowed = false;
    for (TriggerPair& pair : pairs)
        overrideAllowed = runTriggerPair(pair, dt, target, situation) || overrideAllowed;
    const bool rocketOverride = overrideAllowed && situation.ridingRocket;
    if (!bottleRocketOverride.isOn() && rocketOverride)
        bottleRocketOverride.start(&params[eBottleRocketOverride], kartPose);
    switchTo(bottleRocketOverride, rocketOverride);
    bottleRocketOverride.update(this, dt, 1.0f, kartPose);
    holdTime = std::max(0.0f, holdTime - dt);
    if (lookingBehind)
        lookBehind.update(this, dt, 1.0f, kartPose);
}

// A trigger's placement and, while boosting inside it, the trigger's boost placement scaled by
// the trigger's weight. True when the pair lets a bottle-rocket ride override the trigger.
bool CameraLogicChase3::runTriggerPair(TriggerPair& pair, float dt, const ChaseTarget& target,
                                       const Situation& situation)
{
    pair.trigger.update(this, dt, 1.0f, target.pose);
    if (holdTime == 0.0f && pair.trigger.weight() >= kTriggerShownWeight)
        switchTo(pair.trigger, false);
    if (pair.trigger.isOn() && situation.boosting) {
        if (!pair.boost.isOn() && pair.boost.weight() == 0.0f) {
            pair.boost.start(pair.boost.getParams(), target.pose);
            pair.boost.setOn(true);
        }
        if (situation.boostStarted) {
            pair.boost.durationOverride = target.boostDuration;
            pair.boost.setOn(true);
        }
    }
    pair.boost.updateHeld(this, dt, pair.trigger.weight(), target.pose, situation.boosting);
    const ChaseParams* set = pair.trigger.getParams();
    return pair.trigger.weight() != 0.0f && pair.trigger.isOn() && set != nullptr &&
           set->flag(ChaseParams::eAllowBottleRocketOverride);
}

bool CameraLogicChase3::pairInUse(uint32_t pair)
{
    return pairs[pair].trigger.weight() != 0.0f || pairs[pair].trigger.isOn();
}

// A new trigger fades in on the free pair while the other fades out; with pair 1 in use, pair 1
// itself restarts on the new set. The same set applied again only tops up the hold.
void CameraLogicChase3::applyParamTrigger(const ChaseParams* triggerParams, const ChaseParams* boostParams)
{
    const bool secondInUse = pairInUse(1);
    const uint32_t current = secondInUse ? 1 : 0;
    const uint32_t next = secondInUse || pairInUse(0) ? 1 : 0;
    holdTime = kTriggerHoldTime;
    BlendedChaseRig& held = pairs[current].trigger;
    if (held.isOn() && held.getParams() != nullptr && triggerParams != nullptr && held.getParams()->equals(*triggerParams))
        return;
    switchTo(held, false);
    ChaseTarget target;
    readTarget(&target);
    TriggerPair& pair = pairs[next];
    pair.trigger.start(triggerParams, target.pose);
    pair.boost.start(boostParams != nullptr ? boostParams : &params[eBoostMedium], target.pose);
    pair.boost.updateHeld(this, kSettleTime, 1.0f, target.pose, true);
    pair.trigger.setOn(true);
}

void CameraLogicChase3::forgetParamTrigger(const ChaseParams* triggerParams, const ChaseParams* boostParams)
{
    QeMatrix4 identity;
    qevo::qeMatrixIdentity(&identity);
    for (TriggerPair& pair : pairs) {
        const ChaseParams* held = pair.trigger.getParams();
        const ChaseParams* heldBoost = pair.boost.getParams();
        const bool borrowed = (held != nullptr && held == triggerParams) || (heldBoost != nullptr && heldBoost == boostParams);
        if (!borrowed)
            continue;
        pair.trigger.resetBlend();
        pair.trigger.start(nullptr, identity);
        pair.boost.resetBlend();
        pair.boost.start(nullptr, identity);
    }
}

void CameraLogicChase3::startShake(const char* name)
{
    shake.load(name);
    if (name != nullptr)
        shake.begin();
}

float CameraLogicChase3::lineOfSight(const QeMatrix4& kartPose) const
{
    const qevo::QePhysicsWorld* world = camera != nullptr ? camera->getPhysicsWorld() : nullptr;
    if (world == nullptr)
        return 1.0f;
    const QeVector4 origin = qevo::qeVec4AddPoint(kartPose.row[3], kartPose.row[1]);
    const QeVector4 end{pose.row[3].x, pose.row[3].y, pose.row[3].z, 1.0f};
    qevo::QePhysicsRayHit hit;
    return world->rayCast(origin, end, &hit, uint32_t(collisionMask)) ? hit.fraction : 1.0f;
}

void CameraLogicChase3::castProbe(uint32_t probe, const QeVector4& origin, const QeVector4& end)
{
    const qevo::QePhysicsWorld* world = camera != nullptr ? camera->getPhysicsWorld() : nullptr;
    if (world == nullptr)
        return;
    ++rayCasts;
    qevo::QePhysicsRayHit hit;
    probeFraction[probe] = world->rayCast(origin, end, &hit, uint32_t(collisionMask)) ? hit.fraction : 1.0f;
}

// Keeps the camera in front of scenery between it and the kart: the boom is cut to the nearest
// probe's hit fraction, eased in at the pull-in rate while the obstruction closes in and let out
// at the growth rate once it clears. Only the probe in rotation and, while it closes in, the
// limiting probe are cast.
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
    float rate = chaseValueFloat(damping.lengthIncrease[view]);
    if (closest < oldFraction && closest < distanceFraction) {
        // Without a speed graph the pull-in runs at its full rate rather than not at all.
        float effect = 1.0f;
        if (damping.speedEffect[view].present())
            effect = std::clamp(damping.speedEffect[view].evaluate(std::clamp(speed, 0.0f, 1.0f)), 0.0f, 1.0f);
        rate = chaseValueFloat(damping.lengthDecrease[view]) * effect;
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
