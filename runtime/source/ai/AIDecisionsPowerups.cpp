// The decisions' power-up action: when the holder is ready and the usage level allows, attack
// by the held kind's rule, else defend against what the hazard list holds; boosts are held back
// while the driver steers around something.
#include "ai/AIDecisions.h"

#include "ai/AIHints.h"
#include "ai/AIPowerupUsage.h"
#include "ai/splines/AIVectorMath.h"
#include "base/core/maths/QeRandom.h"
#include "gameplay/powerups/PowerupType.h"

#include <cmath>

namespace game {

using qevo::QeVector4;

namespace {

constexpr float kBoostLeastCap = 20.0f;    // m/s
constexpr float kBoostSpeedMargin = 1.0f;  // m/s below the target speed
constexpr float kBoostTurn = 0.25f, kBoostTurnWet = 0.125f;
constexpr float kBoostSteer = 0.1f, kBoostSteerWet = 0.05f;
constexpr float kRandomForwardShare = 0.25f;

bool hintOn(const AIPowerupInputs& in, AIHintSet::Hint hint)
{
    return in.hints != nullptr && in.hints->isOn(hint);
}

// Bottle rockets are left out, so holdBoostWhileAvoiding never cancels one, although
// attackWithPowerup obeys the boost hints for it.
bool isBoostKind(uint32_t kind)
{
    return kind == kPowerupKers || kind == kPowerupTripleKers || kind == kPowerupDrs;
}

// The target's race distance less the driver's; false without a target.
bool targetGap(const AIPowerupInputs& in, int32_t target, float* gap)
{
    // The range test comes before the array access because findTarget's result may be -1. On
    // false, `gap` is left as the caller set it.
    if (target < 0 || target >= 12 || in.field == nullptr || !in.field[target].present)
        return false;
    *gap = in.field[target].raceDistance - in.raceDistance;
    return true;
}

// Reads the target's slot without any check, so call it only after targetGap has returned true for
// the same target.
bool inAimCone(const AIPowerupInputs& in, int32_t target, float angle, float range)
{
    return qeInCone(in.position, in.forward, in.field[target].position, angle, range);
}

// Hazards of `kinds` (bit per kind) within `range` m; `markedRange` for kind 2.
bool hazardWithin(const AIPowerupInputs& in, uint32_t kinds, float range, float markedRange)
{
    for (uint32_t i = 0; i < in.hazardCount; ++i) {
        const AIHazardEntry& h = in.hazards[i];
        if ((kinds & (1u << h.kind)) == 0)
            continue;
        // Distances are compared squared, which saves a root per hazard. A marked kart 7 m away
        // fails a markedRange of 5 (49 > 25), while a trap at 7 m passes a range of 10 (49 <=
        // 100).
        const float r = h.kind == kHazardMarkedKart ? markedRange : range;
        if (h.distanceSq <= r * r)
            return true;
    }
    return false;
}

} // namespace

int32_t AIDecisions::useAlways(uint32_t kind)
{
    switch (kind) {
    case kPowerupEnergyProjectile: case kPowerupBubbleTrap: case kPowerupTripleBubbleTrap: case kPowerupBalloon:
        return kActionFireBackward;
    default:
        return kActionFireForward;
    }
}

void AIDecisions::choosePowerupAction(const AIPowerupInputs& in)
{
    // Both results are cleared before the early returns, so a frame without a ready power-up never
    // keeps last frame's action or target.
    powerupAction = kActionNone;
    followedKart = -1;
    if (hintOn(in, AIHintSet::kDontUsePickup) || !in.holderReady)
        return;
    if (in.alwaysUse) {
        powerupAction = useAlways(in.heldKind);
        return;
    }
    // The usage level gates attacking only. A driver it refuses still reaches the defence below,
    // as does one whose attack rule returned none.
    if (in.usage == nullptr || in.usage->isReady(in.selfIndex))
        powerupAction = attackWithPowerup(in, in.usage != nullptr && in.usage->mustUse(in.selfIndex));
    if (powerupAction == kActionNone)
        powerupAction = defendWithPowerup(in);
}

// The forced rule of the projectiles: a driver that must use fires at random or dumps.
static int32_t forcedUse(const AIPowerupInputs& in, bool mustUse, bool ricochet, qevo::QeRandom* random)
{
    if (!mustUse)
        return kActionNone;
    // A draw at or below the dump value holds fire, so a dump of 0.5 fires in about half of the
    // frames. Only a ricochet makes a second draw, for the direction, so the number of draws taken
    // from the generator varies.
    const float dump = in.usage != nullptr ? in.usage->dump() : 0.5f;
    if (random->rangeFloat(0.0f, 1.0f) <= dump)
        return kActionNone;
    if (ricochet)
        return random->rangeFloat(0.0f, 1.0f) >= 0.5f ? kActionFireBackward : kActionFireForward;
    return kActionFireForward;
}

int32_t AIDecisions::attackWithPowerup(const AIPowerupInputs& in, bool mustUse)
{
    const int32_t target = in.usage != nullptr ? in.usage->findTarget(in.selfIndex) : -1;
    // The cone narrows with skill: targeting 0 gives 0.785 rad (45°) and targeting 1 gives 0.262
    // rad (15°).
    const float aim = (1.0f - in.targeting) * kAimAngleRange + kAimAngleLeast;
    float gap = 0.0f;
    const bool hasTarget = targetGap(in, target, &gap);
    qevo::QeRandom* draw = in.random;
    switch (in.heldKind) {
    case kPowerupRicochetProjectile:
    case kPowerupTripleRicochetProjectile:
        // The target is followed even when it is outside the aim cone, so the driver can line up
        // for a later frame. A driver that must use also waits here, since this branch never
        // reaches forcedUse.
        if (hasTarget && gap >= kTargetNear && gap <= kTargetFar) {
            followedKart = target;
            return inAimCone(in, target, aim, kAimRange) ? kActionFireForward : kActionNone;
        }
        // Fires back without an aim test. What falls through to the forced rule is no target, a
        // gap within 5 m either way, or one above 100 m.
        if (hasTarget && gap < -kTargetNear)
            return kActionFireBackward;
        return forcedUse(in, mustUse, true, draw);
    case kPowerupHomingProjectile:
    case kPowerupTripleHomingProjectile:
        if (hasTarget && gap > kTargetNear)
            return kActionFireForward;
        return forcedUse(in, mustUse, false, draw);
    case kPowerupEnergyProjectile:
        // No gap test is made here: the forward cone and its 50 m range alone decide whether the
        // target counts.
        if (hasTarget && inAimCone(in, target, aim, kAimRange))
            return kActionFireForward;
        return mustUse ? kActionFireForward : kActionNone;
    case kPowerupSafetyCar:
    case kPowerupStatic:
    case kPowerupRainCloud:
        return kActionFireForward;
    case kPowerupBubbleTrap:
    case kPowerupTripleBubbleTrap:
        // About a quarter of the releases go forward. The draw comes from the driver's second
        // generator, so it does not shift the sequence of the decisions' own draws.
        return in.second->rangeFloat(0.0f, 1.0f) >= kRandomForwardShare ? kActionFireBackward : kActionFireForward;
    case kPowerupKers:
    case kPowerupTripleKers:
    case kPowerupDrs:
        return canUseBoost(in) ? kActionFireForward : kActionNone;
    case kPowerupWetWeather:
        return in.racingLineActive ? kActionNone : kActionFireForward;
    case kPowerupBalloon:
        return kActionFireBackward;
    case kPowerupBounce: {
        // Blends from 2.094 rad (120°) at elimination 0 to the full bounceAngle at elimination 1.
        const float cone = (in.bounceAngle - kBounceLeast) * in.elimination + kBounceLeast;
        // With a target ahead but out of reach the Bounce is kept, even when the driver must use.
        // The forced release below needs no target, or one level or behind.
        if (hasTarget && gap > 0.0f)
            return inAimCone(in, target, cone, kBounceRange) ? kActionFireForward : kActionNone;
        return mustUse ? kActionFireForward : kActionNone;
    }
    case kPowerupTeleport:
        return !in.racingLineActive && mode != 4 ? kActionFireForward : kActionNone;
    case kPowerupBottleRocket:
        if (hintOn(in, AIHintSet::kDontUseBoost))
            return kActionNone;
        if (hintOn(in, AIHintSet::kUseBoost))
            return kActionFireForward;
        return in.racingLineActive ? kActionNone : kActionFireForward;
    default:
        return kActionNone;
    }
}

bool AIDecisions::canUseBoost(const AIPowerupInputs& in) const
{
    // The forbidding hint is tested first, so it wins where both are set. The permitting hint
    // skips the racing line, band and window tests altogether.
    if (hintOn(in, AIHintSet::kDontUseBoost))
        return false;
    if (hintOn(in, AIHintSet::kUseBoost))
        return true;
    return !in.racingLineActive && !(in.bandFactor < 0.0f) && boostWindowOpen(in);
}

bool AIDecisions::boostWindowOpen(const AIPowerupInputs& in) const
{
    const float turn = in.wet ? kBoostTurnWet : kBoostTurn;
    const float steer = in.wet ? kBoostSteerWet : kBoostSteer;
    // The equality lets a driver boost when its target speed is the cap itself, however close it
    // already is. Otherwise the shortfall must exceed 1 m/s: target 50 and speed 48.5 pass, speed
    // 49.2 does not.
    const bool wantsSpeed = in.targetSpeed - in.speed > kBoostSpeedMargin || in.targetSpeed == speedCap;
    return speedCap >= kBoostLeastCap && wantsSpeed && std::fabs(in.turnAhead) < turn && std::fabs(in.steer) < steer;
}

int32_t AIDecisions::defendWithPowerup(const AIPowerupInputs& in) const
{
    // Each kind has its own least ability for defending. At 0.6, for example, bubble traps and a
    // Bounce are used, while ricochets (0.65) and a teleport (0.7) are not.
    const float a = in.defensive;
    constexpr uint32_t kWeaponBit = 1u << kHazardWeapon;
    constexpr uint32_t kNotMarked = kWeaponBit | (1u << kHazardTrap) | (1u << kHazardBounceKart);
    constexpr uint32_t kAny = kNotMarked | (1u << kHazardMarkedKart);
    switch (in.heldKind) {
    case kPowerupRicochetProjectile:
    case kPowerupTripleRicochetProjectile:
        if (a < 0.65f)
            return kActionNone;
        // The first weapon in list order that lies in either cone decides the direction, not the
        // nearest one. Weapons to the side match neither cone and are passed over.
        for (uint32_t i = 0; i < in.hazardCount; ++i) {
            const AIHazardEntry& h = in.hazards[i];
            if (h.kind != kHazardWeapon || h.distanceSq > kIncomingRange * kIncomingRange)
                continue;
            if (qeInCone(in.position, in.forward, h.position, kIncomingCone, kIncomingRange))
                return kActionFireForward;
            const QeVector4 back = {-in.forward.x, -in.forward.y, -in.forward.z, 0.0f};
            if (qeInCone(in.position, back, h.position, kIncomingCone, kIncomingRange))
                return kActionFireBackward;
        }
        return kActionNone;
    case kPowerupBubbleTrap:
    case kPowerupTripleBubbleTrap:
    case kPowerupBalloon:
        return a >= 0.5f && hazardWithin(in, kWeaponBit, kIncomingRange, 0.0f) ? kActionFireBackward : kActionNone;
    case kPowerupBounce:
        return a >= 0.55f && hazardWithin(in, kNotMarked, 5.0f, 0.0f) ? kActionFireForward : kActionNone;
    case kPowerupDrs:
    case kPowerupBottleRocket:
        // Defending skips boostWindowOpen, so speed and steering do not matter here, but the
        // forbidding hint still holds. Kers kinds have no defensive use and reach the default.
        if (a < 0.8f || hintOn(in, AIHintSet::kDontUseBoost))
            return kActionNone;
        return hazardWithin(in, kAny, 10.0f, 5.0f) ? kActionFireForward : kActionNone;
    case kPowerupStatic:
        return a >= 0.9f && hazardWithin(in, kNotMarked, 10.0f, 0.0f) ? kActionFireForward : kActionNone;
    case kPowerupTeleport:
        return a >= 0.7f && hazardWithin(in, kAny, 10.0f, 5.0f) ? kActionFireForward : kActionNone;
    default:
        return kActionNone;
    }
}

void AIDecisions::holdBoostWhileAvoiding(const AIPowerupInputs& in)
{
    // Call this after choosePowerupAction, since it only withdraws an action already chosen. It
    // also withdraws one from the alwaysUse switch.
    if (mode == 0 || mode == 8)
        return;
    if ((in.repelOffset || in.racingLineActive) && in.holderReady && isBoostKind(in.heldKind))
        powerupAction = kActionNone;
}

} // namespace game
