/*
 * Runs one cloud as a timed state machine: update dispatches on cloudState, the step for that
 * state moves targetPosition and decides when to go on, and moveSmoothly then draws
 * smoothedPosition towards the target. The steps place the cloud through hangOver, over the user
 * while forming and rising and over the victim from falling onwards. The owning machine picks the
 * victim and ends the cloud, while other copies wait to be given the victim. The flag set on the
 * victim when the rain starts is remembered in rainedOnVictim, so that kill, reset or a new launch
 * can take it back.
 */
#include "gameplay/weapons/types/RainCloudPowerupComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponTypes.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"
#include "gameplay/weapons/types/TrapSupport.h"
#include "gameplay/weapons/types/TrapTuning.h"
#include "kart/component/Kart.h"
#include "kart/driving/KartModifiers.h"
#include "kart/module/KartGameServices.h"

namespace game {

using namespace qevo;

namespace {

constexpr uint32_t kRaceRunning = 2; // the race manager's running state
// Namespace lifetime matters here, because tuning() returns a reference to it when the component
// has no system.
const RainCloudTuning s_noTuning;

// Gives -1 when the kart has no player or race data, which matches neither of the places 0 and 1
// that chooseVictim looks for.
int32_t racePositionOf(const Kart& kart)
{
    const Player* player = kart.getPlayer();
    return player != nullptr && player->raceData != nullptr ? player->raceData->racePosition : -1;
}

// A kart without a player or race data cannot count as finished, so for it the owner's race state
// alone decides.
bool isRacing(Kart& kart)
{
    const Player* player = kart.getPlayer();
    if (player != nullptr && player->raceData != nullptr && player->raceData->finished != 0)
        return false;
    return kart.owner != nullptr && kart.owner->getRaceState() == kRaceRunning;
}

} // namespace

const QeObjectTypeInfo RainCloudPowerupComponent::typeInfo("RainCloud", "RainCloudPowerupComponent",
                                                           &WeaponPowerupComponent::typeInfo);

const QeObjectTypeInfo* RainCloudPowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

RainCloudPowerupComponent::RainCloudPowerupComponent()
{
    kind = kWeaponRainCloud;
}

const RainCloudTuning& RainCloudPowerupComponent::tuning() const
{
    return system != nullptr ? system->getTrapTuning().rainCloud : s_noTuning;
}

void RainCloudPowerupComponent::setTransform(const QeMatrix4& matrix)
{
    // All positions are set together and the velocity is zeroed below, so moveSmoothly has no gap
    // to close and the cloud does not slide in from its previous place.
    targetPosition = smoothedPosition = anchor = matrix.row[3].toPoint();
    for (uint32_t i = 0; i < 3; ++i)
        targetRows[i] = currentRows[i] = normalisedVector(matrix.row[i]);
    smoothedVelocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    setPosition(targetPosition);
}

// A pooled cloud starts without a victim, so an earlier use's victim is never rained on again.
void RainCloudPowerupComponent::onLaunch()
{
    // Must come before victim is nulled, since it needs that pointer to take the rained-on flag
    // off the earlier kart.
    clearVictimFlags();
    victim = nullptr;
    user = getUseRequest().user;
    cloudState = kCloudForming;
    stateTime = 0.0f;
    formingProgress = 0.0f;
    effectsStopped = 0;
    // Without a user the cloud keeps its last placement, and hangOver leaves it alone in the
    // forming and rising states.
    if (user != nullptr) {
        QeMatrix4 frame;
        trapKartFrame(*user, &frame);
        frame.row[3] = trapPointAlong(frame.row[3], normalisedVector(frame.row[1]), tuning().heightAboveKart);
        setTransform(frame);
    }
    effects = kCloudEffectIdle;
}

void RainCloudPowerupComponent::update(float dt)
{
    // Starts the frame with no gap between target and drawn position. A state that does not call
    // hangOver, or calls it with a null kart, therefore asks for no movement, and the remaining
    // smoothedVelocity fades out.
    targetPosition = smoothedPosition;
    switch (cloudState) {
    case kCloudForming:
        stepForming(dt);
        break;
    case kCloudRising:
        stepRising(dt);
        break;
    case kCloudAwaitingVictim:
        stepAwaitingVictim(dt);
        break;
    case kCloudFalling:
        stepFalling(dt);
        break;
    case kCloudRaining:
        stepRaining(dt);
        break;
    case kCloudLingering:
        stepLingering(dt);
        break;
    case kCloudDissipating:
        stepDissipating(dt);
        break;
    default:
        break;
    }
    moveSmoothly(dt);
}

void RainCloudPowerupComponent::enterState(int32_t state)
{
    // The time past the end of the old state is dropped, not carried over, so each state starts
    // its clock at 0.
    cloudState = state;
    stateTime = 0.0f;
}

void RainCloudPowerupComponent::hangOver(const Kart* kart, const TrapCurve* curve, float lower, float motionTime)
{
    if (kart == nullptr)
        return; // no victim: the cloud stays where it is
    const RainCloudTuning& values = tuning();
    QeMatrix4 frame;
    trapKartFrame(*kart, &frame);
    anchor = frame.row[3].toPoint();
    for (uint32_t i = 0; i < 3; ++i)
        targetRows[i] = normalisedVector(frame.row[i]);
    // Without a curve the cloud hangs at heightAboveKart. With one, lower is the share of upHeight
    // at curve value 0: with lower 0.2 and a curve value of 0.5 the share is 0.2 + 0.5 * 0.8 =
    // 0.6. A motion time of 0 reads the end of the curve.
    float h = values.heightAboveKart;
    if (curve != nullptr) {
        const float t = motionTime > 0.0f ? qeMinFloat(stateTime / motionTime, 1.0f) : 1.0f;
        h += values.upHeight * (lower + curve->evaluate(t) * (1.0f - lower));
    }
    // The height is measured along the cloud's own smoothed up, not the kart's, so a sudden tilt
    // of the kart does not swing the cloud sideways at once.
    targetPosition = trapPointAlong(anchor, currentRows[1], h);
}

void RainCloudPowerupComponent::stepForming(float dt)
{
    const RainCloudTuning& values = tuning();
    hangOver(user, nullptr, 0.0f, 0.0f);
    // Progress is a fraction of formingTime: with 0.5 s, a step of 0.1 s adds 0.2. A forming time
    // of 0 finishes on the first update.
    formingProgress = values.formingTime > 0.0f ? formingProgress + dt / values.formingTime : 1.0f;
    if (formingProgress < 1.0f)
        return;
    formingProgress = 1.0f;
    enterState(kCloudRising);
}

void RainCloudPowerupComponent::stepRising(float dt)
{
    const RainCloudTuning& values = tuning();
    stateTime += dt;
    hangOver(user, &values.raisingGraph, values.raisingLower, values.raisingTime);
    if (stateTime < values.raisingTime)
        return;
    effects &= ~kCloudEffectIdle;
    enterState(kCloudAwaitingVictim);
}

// Out of sight the cloud coasts; once the delay is over the owner looks for the victim every
// frame. Finding none, the cloud goes on without one.
void RainCloudPowerupComponent::stepAwaitingVictim(float dt)
{
    stateTime += dt;
    if (stateTime < tuning().victimSpawnDelay)
        return;
    // A copy that is not the owner stays in this state until setTargetKart has given it a kart. A
    // kart named early still waits for the delay to pass.
    if (!isOwnedLocally()) {
        if (victim != nullptr)
            enterFalling(); // the owner named it
        return;
    }
    // The owner reports the hit just for a victim it chose here, then falls on the same frame
    // whether or not one was found.
    if (victim == nullptr) {
        victim = chooseVictim();
        if (victim != nullptr)
            reportHit(*victim, QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
    }
    enterFalling();
}

Kart* RainCloudPowerupComponent::chooseVictim() const
{
    const PowerupUseRequest& request = getUseRequest();
    // Places count from 0. A leading user gives wanted 1, the kart behind; a user elsewhere,
    // without race data or null gives 0, the leader.
    const int32_t wanted = user != nullptr && racePositionOf(*user) == 0 ? 1 : 0;
    Kart* chosen = nullptr;
    for (uint32_t i = 0; i < request.targetCount && i < PowerupUseRequest::kMaxTargets; ++i)
        if (request.targets[i] != nullptr && racePositionOf(*request.targets[i]) == wanted)
            chosen = request.targets[i];
    return chosen;
}

void RainCloudPowerupComponent::enterFalling()
{
    const RainCloudTuning& values = tuning();
    enterState(kCloudFalling);
    if (system != nullptr)
        ++system->editTrapFigures().cloudsFalling;
    // The cloud jumps to the victim instead of gliding across the track: target, drawn position
    // and both sets of rows are written together.
    if (victim != nullptr) {
        QeMatrix4 frame;
        trapKartFrame(*victim, &frame);
        anchor = frame.row[3].toPoint();
        for (uint32_t i = 0; i < 3; ++i)
            targetRows[i] = currentRows[i] = normalisedVector(frame.row[i]);
        const float h = values.heightAboveKart + values.upHeight * values.fallingGraph.evaluate(0.0f);
        targetPosition = smoothedPosition = trapPointAlong(anchor, currentRows[1], h);
        // Starting with the victim's own velocity lets the smoothed cloud keep pace with a moving
        // kart; without a physics body it starts from rest.
        smoothedVelocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
        if (victim->physics.body != nullptr)
            victim->physics.getLinearVelocity(&smoothedVelocity);
    }
    effects |= kCloudEffectIdleVictim;
}

void RainCloudPowerupComponent::stepFalling(float dt)
{
    const RainCloudTuning& values = tuning();
    stateTime += dt;
    hangOver(victim, &values.fallingGraph, values.fallingLower, values.fallingTime);
    if (stateTime < values.fallingTime)
        return;
    enterState(kCloudRaining);
    startRain();
}

void RainCloudPowerupComponent::startRain()
{
    // The rain effect runs even without a victim, while the flag and the count below need one.
    effects |= kCloudEffectRain;
    if (victim == nullptr)
        return;
    victim->locomotion.rainedOn = 1;
    // Records that this cloud set the flag, so clearVictimFlags does not clear one it never set.
    // The flag outlasts the raining state and is cleared on kill, reset or relaunch.
    rainedOnVictim = 1;
    if (system != nullptr)
        ++system->editTrapFigures().cloudsRaining;
}

// Only the machine that drives the victim slows it, and only while it races.
void RainCloudPowerupComponent::capVictimSpeed()
{
    if (victim == nullptr || !victim->locallyDriven || !isRacing(*victim))
        return;
    kartApplyMaxSpeed(victim->locomotion, tuning().speedMult);
}

void RainCloudPowerupComponent::stepRaining(float dt)
{
    const RainCloudTuning& values = tuning();
    stateTime += dt;
    hangOver(victim, nullptr, 0.0f, 0.0f);
    // Applied again on every raining update, the one that ends the state included.
    capVictimSpeed();
    if (stateTime < values.rainingTime)
        return;
    enterState(kCloudLingering);
    effects &= ~kCloudEffectRain;
}

void RainCloudPowerupComponent::stepLingering(float dt)
{
    stateTime += dt;
    hangOver(victim, nullptr, 0.0f, 0.0f);
    if (stateTime >= tuning().dissipateDelay)
        enterState(kCloudDissipating);
}

void RainCloudPowerupComponent::stepDissipating(float dt)
{
    const RainCloudTuning& values = tuning();
    stateTime += dt;
    hangOver(victim, &values.dissipateGraph, values.dissipateLower, values.dissipateTime);
    // A copy that is not the owner holds the end of the curve here until it is killed from
    // elsewhere.
    if (stateTime < values.dissipateTime || !isOwnedLocally())
        return;
    effects &= ~kCloudEffectIdleVictim;
    kill();
}

// Position and orientation follow their targets by a per-frame factor; 0 puts the cloud on them.
void RainCloudPowerupComponent::moveSmoothly(float dt)
{
    const float s = tuning().movementSmoothing;
    // Dividing by dt needs a step above 0. With movementSmoothing 0.75, a cloud at rest 4 m from
    // its target takes a quarter of the wanted velocity and moves 1 m this frame.
    if (dt > 0.0f) {
        const QeVector4 wanted = qeVec4Scale(qeVec4Subtract(targetPosition, smoothedPosition), 1.0f / dt);
        smoothedVelocity = qeVec4Add(qeVec4Scale(smoothedVelocity, s), qeVec4Scale(wanted, 1.0f - s));
        smoothedPosition = trapPointAlong(smoothedPosition, smoothedVelocity, dt);
    }
    const QeQuaternion turned =
        trapBlendOrientation(trapOrientationOf(currentRows), trapOrientationOf(targetRows), 1.0f - s);
    trapOrientationRows(turned, currentRows);
    // Makes the orientation target equal to what is drawn, so a frame without a kart to follow
    // causes no further turning.
    for (uint32_t i = 0; i < 3; ++i)
        targetRows[i] = currentRows[i];
    // The component's own position is the unsmoothed target; smoothedPosition is the drawn one.
    setPosition(targetPosition);
}

void RainCloudPowerupComponent::onHit(Kart& hitKart, PowerupUseRequest* request, const QeVector4& direction,
                                      uint32_t value)
{
    (void)direction, (void)value;
    // The hit is a report only; the slowing comes later, from capVictimSpeed.
    WeaponHitReport report = hitReport(hitKart, request);
    sendWeaponHit(report);
}

void RainCloudPowerupComponent::clearVictimFlags()
{
    if (victim != nullptr && rainedOnVictim != 0)
        victim->locomotion.rainedOn = 0;
    rainedOnVictim = 0;
}

// Whatever effect still runs is stopped, whichever state the cloud was killed in.
void RainCloudPowerupComponent::onKill()
{
    clearVictimFlags();
    // Copied before effects is zeroed, or the record of what was still running would be lost.
    effectsStopped = effects;
    effects = 0;
    formingProgress = 0.0f;
    cloudState = kCloudInactive;
}

void RainCloudPowerupComponent::onReset()
{
    clearVictimFlags();
    effects = 0;
    cloudState = kCloudInactive;
}

} // namespace game
