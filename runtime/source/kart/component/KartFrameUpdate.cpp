// The kart's frame: Kart::update runs the kart's 39 steps in a fixed order, and the small pieces
// of logic that live directly in it (steering wheel, rough ground, visibility, state machine,
// materials, idle handling, statistics). A step whose block is not built yet calls that block's
// empty hook, so the order holds as the blocks arrive. Missing links are skipped: no player (no
// force feedback, statistics or idle handling), no services (nothing driven here), no skin
// component.
#include "kart/component/Kart.h"

#include "engine/systems/world/rendering/QeModelComponent.h"
#include "game_event_structure/Player.h"
#include "kart/component/KartComponentTypes.h"
#include "kart/module/KartGameServices.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"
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

// Step 9. The count reported is the highest since the kart last had no rough wheel.
static void updateRoughGround(Kart& kart, bool pending)
{
    Player* player = kart.player;
    KartGameServices* services = kart.owner;
    if (kart.physics.groundState != 0) {
        if (player != nullptr && services != nullptr)
            services->stopForceFeedback(*player, kEffectRumbleStrip);
        return;
    }
    uint32_t count = 0;
    bool rumble = false;
    for (const WheelContact& wheel : kart.physics.stableWheelContacts) {
        if (wheel.hasContact == 0 || wheel.surface == nullptr)
            continue;
        if (wheel.surface->roughGround)
            ++count;
        if (uint32_t(wheel.surface->name) == kKartSurfaceRumble)
            rumble = true;
    }
    const bool onRough = pending || count > 2;
    if (onRough && kart.wasOnRoughGround == 0 && kart.trackProgress.volumeKindA != KartTrackProgress::kNoVolume &&
        kart.trackProgress.volumeKindA != KartTrackProgress::kVolumeKindNoGestures && kart.skinComponent != nullptr)
        kart.skinComponent->requestReaction(kRoughGesture, 0, 0.0f, kRoughGestureTimeout, false);
    kart.wasOnRoughGround = onRough ? 1 : 0;
    if (count == 0) {
        kart.roughWheelCount = 0;
    } else if (count > kart.roughWheelCount) {
        kart.roughWheelCount = count;
        kartSendValue(kart, "KARTONROUGHGROUND", count);
    }
    if (player == nullptr || services == nullptr)
        return;
    if (!rumble) {
        services->stopForceFeedback(*player, kEffectRumbleStrip);
        return;
    }
    if (player->raceData != nullptr && player->raceData->locked == 0)
        services->startForceFeedback(*player, kEffectRumbleStrip, "rumble_strip",
                                     std::fabs(kart.locomotion.localVelocity.z) * kRumblePerSpeed, 1.0f, 0);
}

// Step 29.
static void updateVisibility(Kart& kart)
{
    const uint8_t shown = kart.suppressCount == 0 ? 1 : 0;
    const uint8_t near =
        (kart.nearestViewDistance < kNearDistance || kart.nearestHiddenViewDistance < kNearDistance) ? 1 : 0;
    const uint8_t visible = shown & near;
    if (shown != kart.appliedShown) {
        if (kart.modelComponent != nullptr)
            kart.modelComponent->setVisible(shown != 0);
        if (KartSkinningTest* skin = kart.skinComponent) {
            if (shown != 0) {
                skin->flags |= KartSkinningTest::kShownFlags;
                skin->applyDamageState(kart.damage.state);
            } else {
                skin->flags &= ~KartSkinningTest::kShownFlags;
            }
        }
    }
    if (visible != kart.appliedVisible || near != kart.appliedNear)
        kart.vfx.setVisibility(shown != 0, near != 0);
    kart.appliedShown = shown;
    kart.appliedVisible = visible;
    kart.appliedNear = near;
}

// Step 35, for a local human kart driven here.
static void updateIdle(Kart& kart, float dt)
{
    Player& player = *kart.player;
    KartGameServices* services = kart.owner;
    const float idleTime = kart.input.idleTime;
    if (services != nullptr)
        services->setPadIdle(player, idleTime > kPadIdleTime);
    kart.tutorialHints.update(dt);
    const bool overKick = idleTime > kartGlobalValues().get(KG_NETWORK_KICKING_IDLE_TIME);
    if (overKick && kart.idleKickFlagged == 0) {
        kart.idleKickFlagged = 1;
        if (services != nullptr)
            services->setPlayerRaceFlag(player, 1);
    } else if (!overKick && kart.idleKickFlagged != 0) {
        kart.idleKickFlagged = 0;
        if (services != nullptr)
            services->setPlayerRaceFlag(player, 0);
    }
}

// Step 37, for a local human kart.
static void updateStatistics(Kart& kart, float dt)
{
    KartGameServices* services = kart.owner;
    Player& player = *kart.player;
    if (services == nullptr)
        return;
    if (kart.roughWheelCount > 2)
        services->addStatistic(player, STAT_ROUGH_TIME, dt);
    for (float& countdown : kart.opponentCountdown) {
        if (countdown == -1.0f)
            continue;
        countdown -= dt;
        if (countdown <= 0.0f) {
            services->addStatistic(player, STAT_OPPONENTS_SHAKEN, 1.0f);
            countdown = -1.0f;
        }
    }
    if (kart.inSlipstream != 0)
        services->addStatistic(player, STAT_SLIPSTREAM_TIME, dt);
    kart.statsTime += dt;
    services->setStatistic(player, STAT_SINCE_CONTACT, kart.statsTime);
    if (kart.boostRemaining > 0.0f)
        services->addStatistic(player, STAT_BOOST_TIME, dt);
    if (kart.jumpAirTime > 0.0f)
        services->addStatistic(player, STAT_AIR_TIME, dt);
    services->addStatistic(player, STAT_DISTANCE, kart.getForwardDisplacement());
}

void kartUpdateShadowBlobs(Kart& kart, float dt); // KartShadowBlobs.cpp

void Kart::update(float dt)
{
    KartGameServices* services = owner;
    // 1. Who drives the kart this frame.
    locallyDriven = services != nullptr && services->isDrivenHere(playerSlot);
    aiDriven = services != nullptr && services->isAiDriven(kartIndex(*this)) ? 1 : 0;
    // 2.
    lifeTime += dt;
    // 3.
    input.update(dt);
    // 4.
    trackProgress.update(dt);
    positionTracker.updateDistance();
    // 5.
    const bool roughPending = roughGroundPending != 0;
    roughGroundPending = 0;
    // 6. A kart driven elsewhere follows its replicated state (network smoothing); one driven
    // here turns its steering wheel and reports its pedals.
    if (locallyDriven) {
        float steerInput = locomotion.localVelocity.z != 0.0f ? locomotion.effectiveSteer
                                                               : locomotion.steer * handling.steeringScale;
        if (locomotion.driveDirection == kDriveReverse)
            steerInput = -steerInput;
        steeringWheel.update(steerInput, dt);
        controlState[0] = locomotion.brake > 0.0f ? 1 : 0;
        controlState[1] = locomotion.throttle > 0.0f ? 1 : 0;
        controlState[2] = 0;
    }
    // 7.
    updateSlipstreamCharge(dt);
    // 8.
    racingLineBattery.update(dt);
    // 9.
    updateRoughGround(*this, roughPending);
    // 10.
    updateModifiers(dt);
    // 11.
    physics.updateGround(dt);
    // 12.
    QeMatrix4 bodyMatrix;
    physics.getBodyMatrix(&bodyMatrix);
    if (locallyDriven)
        updateVisualSuspension(bodyMatrix, dt);
    QeMatrix4 transform;
    qeMatrixMultiply(&transform, bodyOffset, bodyMatrix);
    setWorldTransform(transform);
    if (player != nullptr && services != nullptr) {
        QeVector4 position = bodyMatrix.row[3];
        position.w = 0.0f;
        services->updateRenderShadow(*player, position);
    }
    // 13. Debug drawing comes with the kart debug display.
    // 14.
    if (bottleRocket == nullptr)
        locomotion.update(dt);
    if (splineFollower != nullptr || rideStarted != 0)
        updateSplineRide(dt);
    // 15. A modifier applies only in the frame that sets it.
    for (float& factor : locomotion.frameFactors)
        factor = 1.0f;
    // 16.
    if (bodyBlob != kKartNoBlob)
        kartUpdateShadowBlobs(*this, dt);
    // 17.
    audio.update(dt);
    // 18.
    powerupHolder.update(dt);
    hudMarker.update(dt);
    damage.update(dt);
    // 19.
    if (locallyDriven && player != nullptr && services != nullptr) {
        if (damage.repairing != 0)
            services->startForceFeedback(*player, kEffectPitRepair, "pit_repair", 1.0f, 1.0f, 0);
        else
            services->stopForceFeedback(*player, kEffectPitRepair);
    }
    // 20.
    fuelTank.update(dt);
    flagHolder.update(dt);
    // 21.
    vfx.update(dt, trackProgress.volumeKindA);
    // 22.
    updateFireHolds(dt);
    // 23.
    updateTeamModifierDebug();
    // 24.
    updateJumpBoost(dt);
    // 25.
    updateVisualFrame(dt);
    // 26.
    if (player != nullptr && services != nullptr)
        services->setHudDamageState(*player, damage.state);
    // 27.
    safeTransformTime -= dt;
    if (safeTransformTime <= 0.0f && physics.groundState == 0) {
        safeTransformTime = kSafeTransformPeriod;
        physics.getBodyMatrix(&lastGroundedTransform);
    }
    // 28.
    if (inBubble != 0 && bubbleTime > kBubbleExitTime &&
        (skinComponent == nullptr || !skinComponent->isBubbleRequestActive())) {
        if (skinComponent != nullptr)
            skinComponent->requestBubbleExit();
        inBubble = 0;
    }
    // 29.
    updateVisibility(*this);
    // 30.
    updateStateMachine(dt);
    // 31.
    updateMaterials(dt);
    // 32. The track-side movers set it again next frame.
    onTrackObject = 0;
    if (splineJump != 0 && splineRequested == 0 && physics.groundState == 0)
        splineJump = 0;
    // 33.
    updateForcedKers(dt);
    // 34.
    instantFlag = 0;
    if (inBubble != 0 || bottleRocket != nullptr || teleporting != 0)
        input.idleTime = 0.0f;
    // 35.
    const bool localHuman = isLocalHuman();
    if (localHuman && locallyDriven)
        updateIdle(*this, dt);
    // 36.
    if (localHuman)
        powerupWarning.update(dt);
    // 37.
    if (localHuman)
        updateStatistics(*this, dt);
    // 38.
    if (skinComponent != nullptr)
        skinComponent->updateReactions(dt);
    // 39.
    justRestarted = 0;
    touchingKart = 0;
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

} // namespace game
