// The kart animation component's frame: the driving state into the kart network's parameter
// slots (the driver component mirrors them), the idle fidgets of a local player's driver, the
// damage-stage and wheel-spin reactions to the kart network's events. Slot values pass through
// the slot's binding (raw, fixed or named graph) with the frame's dt.
#include "kart/animation/KartSkinComponent.h"

#include "base/core/text/QeStringUtil.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "game_values/GameValue.h"
#include "kart/animation/KartAnimValues.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

// Kart network events.
enum KartNetworkEvent : uint32_t {
    eEventTyreChange = 160,
    eEventNoseOff = 187,
    eEventPartsOff = 190,
    eEventDamageStageOne = 191,
    eEventDamageStageTwo = 192,
    eEventSpinForward = 301,
    eEventSpinOff = 302,
    eEventSpinBackward = 303,
};

// Part visibility bits: in head state 0 a part shows while both its own bit and its shown bit
// (set by the kart while it is drawn) are set; in head states 1 and 2 one bit decides.
struct PartVisibilityBits {
    uint16_t attached;   // head state 0
    uint16_t detached;   // head states 1 and 2
};
// Part 0 in head state 0 needs bits 0 and 4 together, 0x11; in the other states it needs bit 8
// alone, 0x100. A row's index is the part index that updatePartVisibility also uses for parts, so
// the two orders must agree.
const PartVisibilityBits kPartBits[KartSkinComponent::eParts3] = {
    {(1u << 0) | (1u << 4), 1u << 8}, {(1u << 1) | (1u << 5), 1u << 9}, {(1u << 2) | (1u << 6), 1u << 10}};

// The race's damage option.
enum DamageOption : int32_t { kDamageNormal = 0, kDamageOff = 1, kDamageDouble = 2 };

constexpr float kCornerLean = 0.5f;       // lean output from which the driver leans into a corner
constexpr float kTyreFollowTime = 2.0f;   // s before the model's tyres follow the kart's
constexpr float kMaxSpeedParameter = 2.0f; // "speed" in top speeds

// Picks which of two tuned waits must pass before a step runs: eAnimFidgetTime or
// eAnimFidgetStateTime.
enum FidgetWait : uint8_t { eWaitFidget, eWaitState };
// The wait comes before the request, counted from the moment the previous step fell due.
struct FidgetStep {
    FidgetWait wait;
    uint32_t request;
    uint32_t variationSlot; // kKartParamSlots: a plain request
};
// The driver's idle cycle; after the last step it starts over.
const FidgetStep kFidgetSteps[] = {
    {eWaitFidget, eReqPlayFidget, eParamFidgets5}, {eWaitFidget, eReqPlayFidget, eParamFidgets5},
    {eWaitState, eReqFidgetRelax, kKartParamSlots}, {eWaitFidget, eReqPlayFidget, eParamFidgets2},
    {eWaitState, eReqFidgetIdle, kKartParamSlots},  {eWaitFidget, eReqPlayFidget, eParamFidgets5},
    {eWaitFidget, eReqPlayFidget, eParamFidgets5}, {eWaitState, eReqFidgetChill, kKartParamSlots},
    {eWaitState, eReqFidgetIdle, kKartParamSlots}};
constexpr uint32_t kFidgetStepCount = sizeof kFidgetSteps / sizeof kFidgetSteps[0];

// Indexed by gesture kind and used as the last part of a tuning key, so the order must follow
// KartGestures and the spelling must match the keys. A name left out would leave a null entry,
// which the %s in readGestureCooldowns cannot take.
const char* const kGestureNames[KartGestures::kKinds] = {
    "win",     "podium",          "topHalf",     "bottomHalf",           "overtaking",     "overtaken",
    "jostle",  "hitSomeone",      "getPickup",   "stageThreeBoostCheer", "jumpBoostCheer", "takeShortcut",
    "getKey",  "teleported",      "afterHit",    "teleportedOn",         "wetWeather",     "goOffroad"};

// A NaN fails the first comparison and comes out as low, so a 0/0 speed ratio ends as the lower
// bound instead of reaching a slot.
float clampRange(float value, float low, float high)
{
    return value > low ? (value < high ? value : high) : low;
}

float vectorLength(const QeVector4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

// Runs once per frame. The order matters: the speed is measured before its change, the lean slot
// is filled before updateCorner reads it back, and previousSpeed is replaced only after the change
// has been taken.
void KartSkinComponent::update(float dt)
{
    updatePartVisibility();
    // Kept for onKartPose: the pose callback has no time argument, and updateWheel needs one for
    // its damping.
    frameTime = dt;
    if (animation != nullptr && kart != nullptr) {
        activeNode = activeNodeIndex();
        const float speed = measureSpeed();
        const float change = measureSpeedChange(speed, dt);
        const float topSpeed = kart->getTopSpeedFactor();
        // In top speeds: 30 with a top speed of 20 gives 1.5, and 50 would give 2.5 but is held at
        // 2.
        params[eParamSpeed].update(clampRange(speed / topSpeed, 0.0f, kMaxSpeedParameter), dt, false);
        updateBrakeSmooth(dt);
        updateAcceleration(change, dt);
        params[eParamRevving].update(0.0f, dt, false);
        updateBrake(change, dt);
        // Steering scaled by speed, so full lock at a standstill gives no lean.
        params[eParamLean].update(kart->steeringWheel.steer * speed, dt, false);
        params[eParamSteeringWheel].update(kart->steeringWheel.angle, dt, false);
        updateCorner(dt);
        updateGear();
        updateLookBack(dt);
        updateDamageParameters(dt);
        followTyreFlag(dt);
        previousSpeed = speed;
        // Any active node other than 0 drops the idle cycle without sending an end request. In
        // node 0 the cycle advances only while startRevFlag is set; otherwise its state stays as
        // it is.
        if (activeNode != 0)
            stopIdleFidgets();
        else if (kart->locomotion.startRevFlag != 0)
            updateIdleFidgets();
        // Advances wheelSpinAngle, which onKartPose then adds to the rear tyres' rotation and
        // scroll.
        updateWheelSpin(dt);
    }
    updateNetworkFlags();
}

void KartSkinComponent::updatePartVisibility()
{
    for (uint32_t which = 0; which < eParts3; ++which) {
        auto* partModel = static_cast<QeModelComponent*>(findPartComponent(parts[which], &QeModelComponent::typeInfo));
        if (partModel == nullptr)
            continue;
        // The mask is tested as a whole: with visibility 0x01, part 0 in head state 0 is hidden
        // because 0x01 & 0x11 is not 0x11; with 0x11 it shows.
        const uint16_t bits = headState == 0 ? kPartBits[which].attached : kPartBits[which].detached;
        const bool shown = (visibility & bits) == bits;
        if ((partModel->visible != 0) != shown) // a change of mask posts a render command
            partModel->setVisible(shown);
    }
}

// The body's velocity for a kart simulated here (the motion block's without a body), the
// replicated one for any other.
float KartSkinComponent::measureSpeed() const
{
    if (!kart->locallyDriven)
        return vectorLength(kart->physics.linearVelocity);
    QeVector4 velocity = kart->locomotion.worldVelocity;
    if (kart->physics.body != nullptr)
        kart->physics.getLinearVelocity(&velocity);
    return vectorLength(velocity);
}

float KartSkinComponent::measureSpeedChange(float speed, float dt) const
{
    return kart->locallyDriven ? (speed - previousSpeed) * dt : kart->physics.speedChange;
}

void KartSkinComponent::updateBrakeSmooth(float dt)
{
    const bool braking = kart->controlState[0] != 0;
    // Letting go of the brake clears the held time at once, so each press ramps from 0. With a
    // smoothing time of 0.5 s, 0.2 s of braking gives 0.4, and from 0.5 s on the value stays at 1.
    brakeHeldTime = braking ? brakeHeldTime + dt : 0.0f;
    const float smoothTime = kartAnimValue(eAnimBrakeSmoothTime);
    // Without a smoothing time the held time over 0 is no number; the brake shows at once.
    float smooth = braking ? 1.0f : 0.0f;
    if (smoothTime != 0.0f)
        smooth = std::fmin(brakeHeldTime / smoothTime, 1.0f);
    params[eParamBrakeSmooth].update(smooth, dt, true);
}

// The change is that of an unsigned speed, while getSpeed carries the direction. A kart gaining
// speed in reverse therefore has a positive change, which is negated here; going forwards, only a
// gain under throttle without brake counts.
void KartSkinComponent::updateAcceleration(float change, float dt)
{
    const bool braking = kart->controlState[0] != 0, throttle = kart->controlState[1] != 0;
    float acceleration = 0.0f;
    if (kart->getSpeed() < 0.0f)
        acceleration = change > 0.0f ? -change : 0.0f;
    else if (throttle && !braking)
        acceleration = change > 0.0f ? change : 0.0f;
    params[eParamAcceleration].update(acceleration, dt, false);
}

void KartSkinComponent::updateBrake(float change, float dt)
{
    const bool braking = kart->controlState[0] != 0, throttle = kart->controlState[1] != 0;
    // Losing speed makes the change negative, so it is negated: a change of -0.3 with the brake
    // alone gives 0.3. Pressing both pedals gives 0.
    params[eParamBrake].update(change <= 0.0f && braking && !throttle ? -change : 0.0f, dt, false);
}

void KartSkinComponent::updateCorner(float dt)
{
    // Reads the slot's output, not the raw lean, so whatever the binding does to the value decides
    // when a corner begins. The sign is dropped, which makes left and right corners count alike.
    if (std::fabs(params[eParamLean].getOutput()) >= kCornerLean) {
        cornerTime += dt;
        // The parameter equals the seconds spent leaning, up to 1: 0.25 s gives 0.25. One frame
        // under the threshold starts the count again.
        params[eParamCorner].update(clampRange(cornerTime, 0.0f, 1.0f), dt, false);
    } else {
        cornerTime = 0.0f;
        params[eParamCorner].update(0.0f, dt, false);
    }
}

void KartSkinComponent::updateGear()
{
    previousGear = currentGear;
    currentGear = kart->locomotion.getGear();
    // Only a shift up is announced: 2 to 3 sends the request, 3 to 2 just updates the stored gear.
    if (previousGear < currentGear)
        sendRequest(eReqGearUp, true);
}

void KartSkinComponent::updateLookBack(float dt)
{
    const Player* player = kart->getPlayer();
    // A player without race data counts as unlocked; a kart without a player never looks back.
    const bool unlocked = player != nullptr && (player->raceData == nullptr || player->raceData->locked == 0);
    const bool lookingBack = unlocked && kart->owner != nullptr && kart->owner->isCameraLookingBehind(*kart);
    params[eParamLookBack].update(lookingBack ? 1.0f : 0.0f, dt, false);
}

void KartSkinComponent::updateDamageParameters(float dt)
{
    // Only major damage shows here; a lesser damage state still gives 0.
    params[eParamDamage].update(kart->damage.state == KartDamage::kMajor ? 1.0f : 0.0f, dt, false);
    const bool doubleDamage = kart->owner != nullptr && kart->owner->getDamageOption() == kDamageDouble;
    params[eParamDoubleDamage].update(doubleDamage ? 1.0f : 0.0f, dt, false);
}

// The model's tyres change to wet or dry tyres a while after the kart's, unless the kart
// network's tyre change comes first.
void KartSkinComponent::followTyreFlag(float dt)
{
    const uint8_t wet = kart->locomotion.rainedOn != 0 ? 1 : 0;
    if (tyreFlag == wet)
        return;
    // Adds frame times while the two flags differ, so the switch comes on the first frame at or
    // past 2 s. The flag reaches the tyres as the z value of the scroll set in
    // setTyreTextureMotion.
    tyreFollowTime += dt;
    if (tyreFollowTime >= kTyreFollowTime) {
        tyreFlag = wet;
        tyreFollowTime = 0.0f;
    }
}

void KartSkinComponent::stopIdleFidgets()
{
    fidgets.reference = 0.0f;
    fidgets.nextStepTime = 0.0f;
    fidgets.active = 0;
}

// Elapsed idle time drives the whole cycle. Passing the start time sends the start request, each
// later call runs at most one step, and falling back under the start time sends the end request
// once.
void KartSkinComponent::updateIdleFidgets()
{
    const Player* player = kart->getPlayer();
    const bool localProfile = player != nullptr && player->getKind() == Player::eTypeProfile;
    // For a player of any other kind the idle time reads as 0, so its elapsed time cannot grow.
    const float idle = localProfile ? kart->input.idleTime : 0.0f;
    // The first call takes the current idle time as zero point: 12 s already idle then counts as 0
    // s elapsed.
    if (fidgets.referenceTaken == 0) {
        fidgets.reference = idle;
        fidgets.referenceTaken = 1;
    }
    const float elapsed = idle - fidgets.reference;
    if (elapsed >= kartAnimValue(eAnimFidgetStartTime)) {
        if (fidgets.active == 0) {
            sendDriverRequest(eReqStartFidgets, true);
            // The first step's wait counts from here: started at 10 s with a wait of 5 s, it runs
            // at 15 s.
            fidgets.nextStepTime = elapsed;
            fidgets.step = 0;
            fidgets.active = 1;
        }
        if (fidgets.step >= kFidgetStepCount)
            return;
        const FidgetStep& step = kFidgetSteps[fidgets.step];
        const float wait = kartAnimValue(step.wait == eWaitFidget ? eAnimFidgetTime : eAnimFidgetStateTime);
        if (elapsed >= fidgets.nextStepTime + wait) {
            // Runs before the index moves on, because runFidgetStep reads fidgets.step itself.
            runFidgetStep();
            // Adds the wait to the due time instead of storing elapsed, so lateness does not build
            // up: a step due at 15 s but run at 15.02 s still puts the next 5 s wait's end at 20
            // s.
            fidgets.nextStepTime += wait;
            fidgets.step = (fidgets.step + 1) % kFidgetStepCount;
        }
    } else if (fidgets.active != 0) {
        sendDriverRequest(eReqEndFidgets, true);
        stopIdleFidgets();
    }
}

void KartSkinComponent::runFidgetStep()
{
    const FidgetStep& step = kFidgetSteps[fidgets.step];
    if (step.variationSlot < kKartParamSlots)
        playVariation(step.request, step.variationSlot);
    else
        sendDriverRequest(step.request, true);
}

void KartSkinComponent::readGestureCooldowns()
{
    // Room enough for the longest key: 28 characters of prefix, 20 of "stageThreeBoostCheer" and
    // the terminator make 49.
    char name[64];
    for (uint32_t kind = 0; kind < KartGestures::kKinds; ++kind) {
        qeStringFormat(name, sizeof name, "kart_anim.gesture_cooldowns.%s", kGestureNames[kind]);
        const GameValue* value = getGameValue(name);
        // A missing tuning value means no cooldown.
        gestures.cooldowns[kind] = value != nullptr ? value->asFloat() : 0.0f;
    }
}

// Arms the next damage stage event, and returns whether it took. Without an owner, with the damage
// system inactive or with damage switched off the flag is cleared even when pending is true, so
// the stage handlers leave meshes and damage alone.
bool KartSkinComponent::setDamagePending(bool pending)
{
    KartGameServices* owner = kart != nullptr ? kart->owner : nullptr;
    const bool damageOn = owner != nullptr && owner->isDamageSystemActive() && owner->getDamageOption() != kDamageOff;
    damagePending = pending && damageOn ? 1 : 0;
    return damagePending != 0;
}

void KartSkinComponent::setTakeDamageStages()
{
    const bool undamaged = kart == nullptr || kart->damage.state == KartDamage::kNone;
    setParameter(eParamTakeDamageStages, undamaged ? 0.0f : 1.0f);
}

// Stage one takes the nose off: the overlays show when the kart was whole, and a damage step
// follows unless the race doubles damage.
void KartSkinComponent::applyDamageStageOne()
{
    // A stage event with no armed hit changes nothing here.
    if (damagePending == 0)
        return;
    setMesh(damageMeshes[eNose], false);
    setMesh(damageMeshes[eInternal], true);
    // Tested ahead of damage.apply below, so the overlays go by the state the kart had when it was
    // hit.
    if (kart != nullptr && kart->damage.state == KartDamage::kNone) {
        setMesh(damageMeshes[eNoseDmg], true);
        setMesh(damageMeshes[eNoseInner], true);
        debrisPending = 1;
    }
    const bool doubleDamage = kart != nullptr && kart->owner != nullptr && kart->owner->getDamageOption() == kDamageDouble;
    // Leaves damagePending set, so a following stage two event still finds the hit armed and makes
    // the damage step there.
    if (doubleDamage)
        return;
    if (kart != nullptr) {
        kart->vfx.setEffectBit(KartVfx::eLightDamageSparks, true);
        kart->damage.apply(true);
    }
    // Comes after damage.apply so that the parameter follows the state that call leaves.
    setTakeDamageStages();
    damagePending = 0;
}

// Swaps the parts meshes for an armed hit and disarms it. Unlike stage one, it refreshes the
// take-damage parameter even when no hit was armed.
void KartSkinComponent::applyDamageStageTwo()
{
    if (damagePending != 0) {
        setMesh(damageMeshes[eParts], false);
        setMesh(damageMeshes[eInternal], true);
        if (kart != nullptr && kart->damage.state != KartDamage::kMajor) {
            setMesh(damageMeshes[ePartsDmg], true);
            setMesh(damageMeshes[ePartsInner], true);
            debrisPending = 1;
        }
        if (kart != nullptr) {
            kart->vfx.setEffectBit(KartVfx::eHeavyDamageSparks, true);
            kart->damage.apply(true);
        }
        damagePending = 0;
    }
    setTakeDamageStages();
}

// Stage events put overlays up and set debrisPending; the matching off events take the overlays
// down and spend that flag, so one hit restarts its debris once. Ids without a case are ignored.
void KartSkinComponent::onNetworkEvent(uint32_t id)
{
    switch (id) {
    case eEventTyreChange:
        if (kart != nullptr)
            tyreFlag = kart->locomotion.rainedOn != 0 ? 1 : 0;
        break;
    case eEventNoseOff:
        setMesh(damageMeshes[eNoseDmg], false);
        setMesh(damageMeshes[eNoseInner], false);
        if (debrisPending != 0 && kart != nullptr) {
            kart->vfx.restartDebris(KartVfx::eDebrisNose);
            kart->vfx.restartDebris(KartVfx::eDebrisLeft);
            kart->vfx.restartDebris(KartVfx::eDebrisRight);
            debrisPending = 0;
        }
        break;
    case eEventPartsOff:
        setMesh(damageMeshes[ePartsDmg], false);
        setMesh(damageMeshes[ePartsInner], false);
        if (debrisPending != 0 && kart != nullptr) {
            kart->vfx.restartDebris(KartVfx::eDebrisEngine);
            debrisPending = 0;
        }
        break;
    case eEventDamageStageOne: applyDamageStageOne(); break;
    case eEventDamageStageTwo: applyDamageStageTwo(); break;
    case eEventSpinForward: startWheelSpin(true); break;
    case eEventSpinOff: stopWheelSpin(); break;
    case eEventSpinBackward: startWheelSpin(false); break;
    default: break;
    }
}

// A plain function for the callback list; user must be the KartSkinComponent itself, since the
// cast is unchecked.
void KartSkinComponent::onNetworkEventListener(void* user, const QeMorphemeEvent& event)
{
    static_cast<KartSkinComponent*>(user)->onNetworkEvent(event.userId);
}

} // namespace game
