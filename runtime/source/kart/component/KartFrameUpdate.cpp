// The kart's frame: Kart::update runs the kart's blocks in a fixed order, and the small pieces of
// logic that live directly in it (steering wheel, rough ground, visibility, state machine,
// materials, idle handling, statistics). Missing links are skipped: no player (no force feedback,
// statistics or idle handling), no services (nothing driven here), no skin component.
#include "kart/component/Kart.h"

#include "engine/systems/world/rendering/QeModelComponent.h"
#include "game_event_structure/Player.h"
#include "kart/component/KartComponentTypes.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/values/KartValueBinding.h"
#include "track_data/TrackSurfaceProperties.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr uint32_t kRaceRunning = 2;
constexpr uint32_t kDriveReverse = 2;
constexpr uint32_t kRoughGesture = 17;
constexpr float kRoughGestureTimeout = 10.0f;
constexpr uint32_t kEffectRumbleStrip = 12;
constexpr uint32_t kEffectPitRepair = 13;
constexpr float kRumblePerSpeed = 0.02f;
constexpr float kSafeTransformPeriod = 5.0f;
constexpr float kBubbleExitTime = 0.5f;
constexpr float kNearDistance = 120.0f;
constexpr float kPadIdleTime = 5.0f;

// Statistics cells of group 1.
enum KartStatCell : uint32_t {
    STAT_DISTANCE = 3,
    STAT_BOOST_TIME = 7,
    STAT_SLIPSTREAM_TIME = 8,
    STAT_SINCE_CONTACT = 10,
    STAT_OPPONENTS_SHAKEN = 11,
    STAT_AIR_TIME = 14,
    STAT_ROUGH_TIME = 15,
};

uint32_t kartIndex(const Kart& kart)
{
    KartModule* module = kart.owner != nullptr ? kart.owner->getKartModule() : nullptr;
    return module != nullptr ? module->indexOfKart(&kart) : KartModule::kNoKart;
}

} // namespace

void KartSteeringWheel::update(float steerInput, float dt)
{
    steer = steerInput < -1.0f ? -1.0f : (steerInput > 1.0f ? 1.0f : steerInput);
    float target = steer * kMaxAngle;
    target = target < -kMaxAngle ? -kMaxAngle : (target > kMaxAngle ? kMaxAngle : target);
    const float kept = std::pow(kKeptPerSixtieth, dt * 60.0f);
    angle += (-target - angle) * (1.0f - kept);
}

void kartUpdateShadowBlobs(Kart& kart, float dt); // KartShadowBlobs.cpp

void Kart::update(float dt)
{
    updateDrivers();
    lifeTime += dt;
    input.update(dt);
    trackProgress.update(dt);
    positionTracker.updateDistance();
    if (locallyDriven)
        updateDriverControls(dt);
    // The battery and the modifiers scale this frame's motion factors, so they run before the
    // motion step.
    updateSlipstreamCharge(dt);
    racingLineBattery.update(dt);
    updateRoughGround();
    updateModifiers(dt);
    physics.updateGround(dt);
    followBody(dt);
    updateMovement(dt);
    updateBlocks(dt);
    updateFireHolds(dt);
    updateTeamModifierDebug();
    updateJumpBoost(dt);
    updateVisualFrame(dt);
    if (player != nullptr && owner != nullptr)
        owner->setHudDamageState(*player, damage.state);
    saveGroundedTransform(dt);
    updateBubbleExit();
    updateVisibility();
    updateStateMachine(dt);
    updateMaterials(dt);
    endTrackContactFrame();
    updateForcedKers(dt);
    endCarriedFrame();
    if (isLocalHuman())
        updateLocalPlayer(dt);
    if (skinComponent != nullptr)
        skinComponent->updateReactions(dt);
    // The restart, the ground pass's kart contact and a driver's catch-up request last one frame.
    justRestarted = 0;
    touchingKart = 0;
    catchUpRequest = 0;
    catchUpValue = 0.0f;
}

void Kart::updateDrivers()
{
    locallyDriven = owner != nullptr && owner->isDrivenHere(playerSlot);
    aiDriven = owner != nullptr && owner->isAiDriven(kartIndex(*this)) ? 1 : 0;
}

// A kart driven elsewhere follows its replicated state (network smoothing); one driven here turns
// its steering wheel and reports its pedals.
void Kart::updateDriverControls(float dt)
{
    float steerInput =
        locomotion.localVelocity.z != 0.0f ? locomotion.effectiveSteer : locomotion.steer * handling.steeringScale;
    if (locomotion.driveDirection == kDriveReverse)
        steerInput = -steerInput;
    steeringWheel.update(steerInput, dt);
    controlState[0] = locomotion.brake > 0.0f ? 1 : 0;
    controlState[1] = locomotion.throttle > 0.0f ? 1 : 0;
    controlState[2] = 0;
}

// The count reported is the highest since the kart last had no rough wheel.
void Kart::updateRoughGround()
{
    const bool pending = roughGroundPending != 0;
    roughGroundPending = 0;
    KartGameServices* services = owner;
    if (physics.groundState != 0) {
        if (player != nullptr && services != nullptr)
            services->stopForceFeedback(*player, kEffectRumbleStrip);
        return;
    }
    uint32_t count = 0;
    bool rumble = false;
    for (const WheelContact& wheel : physics.stableWheelContacts) {
        if (wheel.hasContact == 0 || wheel.surface == nullptr)
            continue;
        if (wheel.surface->roughGround)
            ++count;
        if (uint32_t(wheel.surface->name) == kKartSurfaceRumble)
            rumble = true;
    }
    const bool onRough = pending || count > 2;
    if (onRough && wasOnRoughGround == 0 && trackProgress.volumeKindA != KartTrackProgress::kNoVolume &&
        trackProgress.volumeKindA != KartTrackProgress::kVolumeKindNoGestures && skinComponent != nullptr)
        skinComponent->requestReaction(kRoughGesture, 0, 0.0f, kRoughGestureTimeout, false);
    wasOnRoughGround = onRough ? 1 : 0;
    if (count == 0) {
        roughWheelCount = 0;
    } else if (count > roughWheelCount) {
        roughWheelCount = count;
        kartSendValue(*this, "KARTONROUGHGROUND", count);
    }
    if (player == nullptr || services == nullptr)
        return;
    if (!rumble) {
        services->stopForceFeedback(*player, kEffectRumbleStrip);
        return;
    }
    if (player->raceData != nullptr && player->raceData->locked == 0)
        services->startForceFeedback(*player, kEffectRumbleStrip, "rumble_strip",
                                     std::fabs(locomotion.localVelocity.z) * kRumblePerSpeed, 1.0f, 0);
}

// The kart transform follows the body moved by the physics step; a kart driven here first
// springs its displayed suspension.
void Kart::followBody(float dt)
{
    QeMatrix4 bodyMatrix;
    physics.getBodyMatrix(&bodyMatrix);
    if (locallyDriven)
        updateVisualSuspension(bodyMatrix, dt);
    QeMatrix4 transform;
    qeMatrixMultiply(&transform, bodyOffset, bodyMatrix);
    setWorldTransform(transform);
    if (player != nullptr && owner != nullptr) {
        QeVector4 position = bodyMatrix.row[3];
        position.w = 0.0f;
        owner->updateRenderShadow(*player, position);
    }
}

// A carrier (the bottle rocket) moves the kart itself, so the motion block steps only without one.
void Kart::updateMovement(float dt)
{
    if (bottleRocket == nullptr)
        locomotion.update(dt);
    if (splineFollower != nullptr || rideStarted != 0)
        updateSplineRide(dt);
    // A modifier applies only in the frame that sets it.
    for (float& factor : locomotion.frameFactors)
        factor = 1.0f;
}

// Shadow blobs, sound, the behaviours and the effects, in that order.
void Kart::updateBlocks(float dt)
{
    if (bodyBlob != kKartNoBlob)
        kartUpdateShadowBlobs(*this, dt);
    audio.update(dt);
    powerupHolder.update(dt);
    hudMarker.update(dt);
    damage.update(dt);
    if (locallyDriven && player != nullptr && owner != nullptr) {
        if (damage.repairing != 0)
            owner->startForceFeedback(*player, kEffectPitRepair, "pit_repair", 1.0f, 1.0f, 0);
        else
            owner->stopForceFeedback(*player, kEffectPitRepair);
    }
    fuelTank.update(dt);
    flagHolder.update(dt);
    vfx.update(dt, trackProgress.volumeKindA);
}

// The respawn falls back on the last transform saved on the ground.
void Kart::saveGroundedTransform(float dt)
{
    safeTransformTime -= dt;
    if (safeTransformTime <= 0.0f && physics.groundState == 0) {
        safeTransformTime = kSafeTransformPeriod;
        physics.getBodyMatrix(&lastGroundedTransform);
    }
}

// The bubble lets go once it has held the kart long enough and the driver's bubble animation
// has ended.
void Kart::updateBubbleExit()
{
    if (inBubble != 0 && bubbleTime > kBubbleExitTime &&
        (skinComponent == nullptr || !skinComponent->isBubbleRequestActive())) {
        if (skinComponent != nullptr)
            skinComponent->requestBubbleExit();
        inBubble = 0;
    }
}

void Kart::updateVisibility()
{
    const uint8_t shown = suppressCount == 0 ? 1 : 0;
    const uint8_t near = (nearestViewDistance < kNearDistance || nearestHiddenViewDistance < kNearDistance) ? 1 : 0;
    const uint8_t visible = shown & near;
    if (shown != appliedShown) {
        if (modelComponent != nullptr)
            modelComponent->setVisible(shown != 0);
        if (KartSkinComponent* skin = skinComponent) {
            if (shown != 0) {
                skin->visibility |= KartSkinComponent::kShownFlags;
                skin->applyDamageState(damage.state);
            } else {
                skin->visibility &= uint16_t(~KartSkinComponent::kShownFlags);
            }
        }
    }
    if (visible != appliedVisible || near != appliedNear)
        vfx.setVisibility(shown != 0, near != 0);
    appliedShown = shown;
    appliedVisible = visible;
    appliedNear = near;
}

// The track-side movers set onTrackObject again next frame; a spline jump ends on landing unless
// a ride is waiting.
void Kart::endTrackContactFrame()
{
    onTrackObject = 0;
    if (splineJump != 0 && splineRequested == 0 && physics.groundState == 0)
        splineJump = 0;
}

// A placement without smoothing lasts one frame; a kart in a bubble, on a rocket or teleporting
// is not idle, whatever its pads say.
void Kart::endCarriedFrame()
{
    instantFlag = 0;
    if (inBubble != 0 || bottleRocket != nullptr || teleporting != 0)
        input.idleTime = 0.0f;
}

// A local person's kart: idle handling (only when driven here), the power-up warning and the
// statistics.
void Kart::updateLocalPlayer(float dt)
{
    if (locallyDriven)
        updateIdle(dt);
    powerupWarning.update(dt);
    updateStatistics(dt);
}

void Kart::updateIdle(float dt)
{
    KartGameServices* services = owner;
    const float idleTime = input.idleTime;
    if (services != nullptr)
        services->setPadIdle(*player, idleTime > kPadIdleTime);
    tutorialHints.update(dt);
    const bool overKick = idleTime > kartGlobalValues().get(KG_NETWORK_KICKING_IDLE_TIME);
    if (overKick && idleKickFlagged == 0) {
        idleKickFlagged = 1;
        if (services != nullptr)
            services->setPlayerRaceFlag(*player, 1);
    } else if (!overKick && idleKickFlagged != 0) {
        idleKickFlagged = 0;
        if (services != nullptr)
            services->setPlayerRaceFlag(*player, 0);
    }
}

void Kart::updateStatistics(float dt)
{
    KartGameServices* services = owner;
    if (services == nullptr)
        return;
    if (roughWheelCount > 2)
        services->addStatistic(*player, STAT_ROUGH_TIME, dt);
    for (float& countdown : opponentCountdown) {
        if (countdown == -1.0f)
            continue;
        countdown -= dt;
        if (countdown <= 0.0f) {
            services->addStatistic(*player, STAT_OPPONENTS_SHAKEN, 1.0f);
            countdown = -1.0f;
        }
    }
    if (inSlipstream != 0)
        services->addStatistic(*player, STAT_SLIPSTREAM_TIME, dt);
    statsTime += dt;
    services->setStatistic(*player, STAT_SINCE_CONTACT, statsTime);
    if (boostRemaining > 0.0f)
        services->addStatistic(*player, STAT_BOOST_TIME, dt);
    if (jumpAirTime > 0.0f)
        services->addStatistic(*player, STAT_AIR_TIME, dt);
    services->addStatistic(*player, STAT_DISTANCE, getForwardDisplacement());
}

bool Kart::needsReset() const
{
    const uint32_t raceMode = owner != nullptr ? owner->getRaceMode() : 0;
    const uint32_t raceState = owner != nullptr ? owner->getRaceState() : 0;
    if (raceMode == kRaceModeTimeTrial || raceState != kRaceRunning)
        return false;
    return facingBackwardsTime > kartGlobalValues().get(KG_WRONG_WAY_GHOST_TIME) || isAwaitingReset() ||
           trackProgress.respawning != 0;
}

void Kart::updateStateMachine(float dt)
{
    const bool reset = needsReset();
    if (locallyDriven) {
        const uint8_t idle = input.idleTime > kartGlobalValues().get(KG_IDLE_TIME) ? 1 : 0;
        if (idle != idleReported) {
            idleReported = idle;
            if (owner != nullptr)
                owner->postKartIdle(kartIndex(*this), idle != 0);
        }
    }
    facingBackwardsTime = trackProgress.facingBackwards != 0 ? facingBackwardsTime + dt : 0.0f;
    if (stateMachine.isResetting()) {
        if (!reset)
            stateMachine.reset();
    } else if (reset) {
        stateMachine.state = KartStateMachine::kGhosted;
        stateMachine.apply();
    }
    if (trackProgress.finished != 0 && onPodium == 0) {
        if (!stateMachine.hasFlag(KartStateMachine::kFinished)) {
            stateMachine.state = KartStateMachine::kGhosted | KartStateMachine::kFinished;
            stateMachine.apply();
        }
    } else if (onPodium != 0 && stateMachine.isGhosted()) {
        stateMachine.reset();
    }
    stateMachine.update(dt);
}

void Kart::updateMaterials(float dt)
{
    if (player == nullptr || player->raceData == nullptr)
        return;
    materialState.choose(stateMachine.isGhosted(), player->raceData->immune != 0, onTrackObject != 0, dt);
}

void Kart::resetWheelCollision()
{
    physics.restoreCollisionGroups();
}

bool Kart::isHuman() const
{
    return player != nullptr && (player->getKind() == Player::eTypeProfile || player->getKind() == Player::eTypeRemote);
}

bool Kart::isLocalHuman() const
{
    return player != nullptr && player->getKind() == Player::eTypeProfile;
}

void Kart::onMessageKind(uint32_t kind)
{
    if (owner != nullptr)
        owner->onKartMessage(*this, kind);
}

} // namespace game
