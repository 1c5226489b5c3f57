// The modifier stack of the kart's frame: damage, immunity, slipstream, ground slowdowns, the
// running boost with its blend-in and blend-out, and hit reactions turn into the motion block's
// frame factors; plus the landing jump boost and the team-modifier debug setting. The maximum
// speed always goes through kartApplyMaxSpeed, so slowdowns never stack. Update thread only.
#include "kart/driving/KartModifiers.h"

#include "base/core/QeTime.h"
#include "base/core/maths/QeRandom.h"
#include "game_event_structure/KartHandlingModifiers.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/values/KartValueBinding.h"

#include <cmath>
#include <cstring>

namespace game {

namespace {

constexpr float kHalfPi = 1.57079633f;
// The team-modifier bits follow the name list in updateTeamModifierDebug: index 8 there is
// OffRoader and 1 << 8 is 0x100. Moving a name without its bit makes the debug setting switch on
// the wrong modifier.
constexpr uint32_t kOffRoaderBit = 0x100;
constexpr uint32_t kPickupBonanzaBit = 0x80;
constexpr uint32_t kAimAssistBit = 0x400;
constexpr uint32_t kBonanzaRefusedCue = 35;
constexpr uint32_t kRelativeTopSpeedBit = 0x10000000;
constexpr uint32_t kEffectOffRoad = 11;
constexpr uint32_t kEffectSlipstream = 9;
constexpr uint32_t kRaceRunning = 2;
constexpr const char* kSlipstreamScreenEffect = "slipstream";
constexpr float kOffRoadRumblePerSpeed = 0.02f;
constexpr int kSlipstreamStat = 12;
constexpr int kJumpKersStat = 3;
constexpr uint32_t kJumpGesture = 10;
constexpr float kJumpGestureDelay = 0.2f;
constexpr float kJumpGestureTimeout = 10.0f;
constexpr uint32_t kCopyCatBit = 0x1;
constexpr uint32_t kCopyCatSeed = 0x12345678;
constexpr uint32_t kEffectCollision = 0;
constexpr uint32_t kSlipstreamMasterBit = 0x200;
constexpr uint32_t kKersKind = 5;
// Rumble strength grows linearly with the impulse: 0.1 gives 0.5.
constexpr float kRumblePerImpulse = 5.0f;
// About 118.8 degrees, a cosine near -0.48: the contact normal has to point well back against the
// direction of travel before a knock counts as coming from ahead.
constexpr float kHeadOnAngle = 2.0734513f; // radians
constexpr float kWallAngle = 1.2566371f;   // 72 degrees

// The lowest-factor rule on one pair of factors.
void applyLowest(float& lowest, float& maxSpeed, float m)
{
    // Factors of 1 or more skip the rule and simply multiply, so gains stack while slowdowns do
    // not.
    if (m < 1.0f) {
        if (lowest <= m) {
            m = 1.0f; // a stronger slowdown is already in force
        } else {
            // The weaker slowdown is already inside maxSpeed, so it is divided out before the
            // stronger one goes in. With lowest and maxSpeed at 0.8, m = 0.6 gives 0.8 / 0.8 * 0.6
            // = 0.6, not 0.48; m = 0.9 would have left 0.8 alone. The zero test guards the
            // division.
            if (lowest != 0.0f)
                maxSpeed /= lowest;
            lowest = m;
        }
    }
    maxSpeed *= m;
}

// The stack's own maximum speed goes through the rule too, so two slowdowns of one frame (damage
// and rough ground) limit it only by the stronger.
struct Factors {
    // The strongest slowdown already contained in maxSpeed; 1 means none so far.
    float lowest = 1.0f;
    float maxSpeed = 1.0f;
    float acceleration = 1.0f;
    float turn = 1.0f;
    float engineBraking = 1.0f;
};

// Acceleration and turn stack freely, so two modifiers of 0.5 leave 0.25; the maximum speed alone
// follows the lowest-factor rule.
void multiply(Factors& f, KartModifierKind kind)
{
    const KartModifierValues& m = kartGlobalValues().getModifier(kind);
    applyLowest(f.lowest, f.maxSpeed, kartValueFloat(m.maxSpeed));
    f.acceleration *= kartValueFloat(m.acceleration);
    f.turn *= kartValueFloat(m.turning);
}

// Manual deceleration while at or under the limited top speed, the stronger one above it,
// both relative to the ordinary engine braking.
float slowdownBraking(const Kart& kart, float maxSpeed)
{
    // The result is a factor on the engine deceleration, so dividing by it makes the product the
    // wanted deceleration: engine 10 and manual 20 give 2, and 10 * 2 is 20. With no engine
    // deceleration there is nothing to scale and the factor stays 1.
    const float engine = kart.handling.getDecelerationEngine();
    if (engine == 0.0f)
        return 1.0f;
    // The speed is signed, so a kart rolling backwards counts as under the limit and gets the
    // manual deceleration.
    const bool underLimit = kart.locomotion.localVelocity.z <= kart.handling.getTopSpeed() * maxSpeed;
    return (underLimit ? kart.handling.getDecelerationManual() : kart.handling.getDecelerationSuper()) / engine;
}

// The low byte of a boost code is its size and the higher bits are flags: 0x2000004, which
// updateJumpBoost can request, gives the long boost. Size 2 and unlisted sizes fall to medium.
KartModifierKind boostModifierOf(uint32_t code)
{
    switch (code & 0xff) {
    case 1: return KART_MODIFIER_BOOST_SHORT;
    case 4: return KART_MODIFIER_BOOST_LONG;
    case 0x10: return KART_MODIFIER_BOOST_TINY;
    case 0x20: return KART_MODIFIER_BOOST_STARTLINE;
    default: return KART_MODIFIER_BOOST_MEDIUM;
    }
}

void updateWithoutBoost(Kart& kart)
{
    KartLocomotion& loco = kart.locomotion;
    KartGameServices* services = kart.owner;
    Factors f;
    // Kept at 0 while no boost runs, so the next boost starts its blend-in from the beginning.
    kart.boostElapsed = 0.0f;
    if (kart.damage.state == KartDamage::kMajor)
        multiply(f, KART_MODIFIER_DAMAGE_MAJOR);
    else if (kart.damage.state == KartDamage::kMinor)
        multiply(f, KART_MODIFIER_DAMAGE_MINOR);
    const bool immune = kart.damage.repairing != 0 ||
                        (kart.player != nullptr && kart.player->raceData != nullptr && kart.player->raceData->immune != 0);
    // At this point the factors hold nothing but damage, so immunity cancels that alone.
    // Slipstream and ground effects come later and still apply; moving this below them would wipe
    // them too.
    if (immune)
        f.lowest = f.maxSpeed = f.acceleration = f.turn = 1.0f;
    if (kart.inSlipstream != 0) {
        // The kart's stat scales the slipstream's acceleration and maximum speed but not its
        // turning. If the scaled maximum speed falls below 1, the lowest-factor rule treats it as
        // a slowdown.
        const float s = kart.handling.modifiers != nullptr ? kart.handling.modifiers->getFloatStat(kSlipstreamStat) : 1.0f;
        const KartModifierValues& m = kartGlobalValues().getModifier(KART_MODIFIER_SLIPSTREAM);
        f.acceleration *= kartValueFloat(m.acceleration) * s;
        applyLowest(f.lowest, f.maxSpeed, kartValueFloat(m.maxSpeed) * s);
        f.turn *= kartValueFloat(m.turning);
    }
    bool offRoadRumble = false;
    // Ground state 0 is on the ground. One slowdown applies at a time, a hazard before wheel spin
    // before rough ground, and a kart in the air gets none of them.
    if (kart.physics.groundState == 0) {
        if (kart.hazardTime > 0.0f) {
            multiply(f, KART_MODIFIER_HAZARD_SLOWER);
            // Has to follow multiply: the speed is compared with the limit that already includes
            // this slowdown.
            f.engineBraking = slowdownBraking(kart, f.maxSpeed);
        } else if (kart.wheelSpinTime > 0.0f) {
            multiply(f, KART_MODIFIER_WHEEL_SPIN_START);
        } else if (kart.wasOnRoughGround != 0) {
            offRoadRumble = true;
            if (kart.player != nullptr && services != nullptr)
                services->startForceFeedback(*kart.player, kEffectOffRoad, "off_road",
                                             std::fabs(loco.localVelocity.z) * kOffRoadRumblePerSpeed, 1.0f, 0);
            multiply(f, (kart.teamModifierBits & kOffRoaderBit) != 0 ? KART_MODIFIER_OFFROAD_TEAMMODIFIER
                                                                     : KART_MODIFIER_ROUGH_GROUND);
            f.engineBraking = slowdownBraking(kart, f.maxSpeed);
        }
    }
    // Wheel spin or a hop while the rough-ground flag is still set sends neither a start nor a
    // stop, so the rumble is not cut off by them.
    if (!offRoadRumble && kart.wasOnRoughGround == 0 && kart.player != nullptr && services != nullptr)
        services->stopForceFeedback(*kart.player, kEffectOffRoad);
    // During a spline jump each factor is raised to at least 1: a slowdown of 0.6 becomes 1, while
    // a slipstream gain of 1.1 stays.
    if (kart.splineJump != 0) {
        f.maxSpeed = std::fmax(f.maxSpeed, 1.0f);
        f.acceleration = std::fmax(f.acceleration, 1.0f);
        f.turn = std::fmax(f.turn, 1.0f);
        f.engineBraking = 1.0f;
    }
    // The combined maximum speed enters the frame's factors as one value. If it is below 1 it
    // competes with slowdowns other callers applied this frame instead of multiplying with them.
    kartApplyMaxSpeed(loco, f.maxSpeed);
    loco.frameFactors[KartLocomotion::FACTOR_ACCELERATION] *= f.acceleration;
    loco.frameFactors[KartLocomotion::FACTOR_TURN] *= f.turn;
    loco.frameFactors[KartLocomotion::FACTOR_ENGINE_BRAKING] *= f.engineBraking;
}

// The message goes out first because it needs boostKind, which is cleared just below. Clearing it
// sends the next updateModifiers back to updateWithoutBoost.
void endBoost(Kart& kart)
{
    kartSendBoostApplied(kart, kart.boostKind, false);
    kart.boostRemaining = 0.0f;
    kart.boostBlend = 0.0f;
    kart.boostKind = 0;
    // Negative means no forced maximum speed; updateBoost uses the value from 0 upward.
    kart.boostForcedMaxSpeed = -1.0f;
    // Lets the slipstream charge count again if the kart is still in a slipstream when the boost
    // ends.
    kart.slipstreamChargeAwarded = 0;
    // The boost's rising sweep winds down, so the gears sound again.
    if (kart.audio.sweepActive != 0)
        kart.audio.startSweepDown();
}

void updateBoost(Kart& kart, float dt)
{
    KartLocomotion& loco = kart.locomotion;
    // A held boost lasts until the driver brakes or lifts off the throttle. The test has to come
    // before the full-throttle phase below, which overwrites both pedals.
    if (kart.boostHold != 0 && (loco.brake > 0.0f || loco.throttle == 0.0f))
        kart.boostHold = 0;
    kart.boostElapsed += dt;
    kart.boostSinceStart += dt;
    kart.boostFirstFrame = kart.boostFrameCount == 0 ? 1 : 0;
    ++kart.boostFrameCount;
    if (kart.boostHold == 0)
        kart.boostRemaining -= dt;
    // A spline jump keeps the boost alive even when its time is up or a hit reaction is running.
    // On the frame a boost ends no factors are applied here; the ordinary ones return on the next
    // frame.
    if (kart.splineJump == 0 && (kart.boostRemaining <= 0.0f || kart.hitReactionKind != 0)) {
        endBoost(kart);
        return;
    }
    float blend = 1.0f;
    if (kart.boostKind != Kart::kFullStrengthBoost) {
        const KartBoostTimings* t = kartBoostTimings(kart.boostKind);
        const float inDuration = t != nullptr ? kartValueFloat(t->blendInDuration) : 0.0f;
        const float outDuration = t != nullptr ? kartValueFloat(t->blendOutDuration) : 0.0f;
        const float fullThrottle = t != nullptr ? kartValueFloat(t->fullThrottleDuration) : 0.0f;
        // Remaining plus elapsed is the boost's whole length. The blend-in is fitted first and the
        // blend-out gets what is left, so they cannot overlap: with 0.3 s in and 0.5 s out, a 0.4
        // s boost blends in for 0.3 s and out for 0.1 s.
        const float total = kart.boostRemaining + kart.boostElapsed;
        const float blendIn = std::fmin(inDuration, total);
        const float blendOut = std::fmin(outDuration, total - blendIn);
        // A hold freezes the boost's clocks: elapsed stops at the end of the blend-in and
        // remaining is refilled to the blend-out, so letting go still gives a full blend-out. With
        // boostSinceStart pinned, the throttle is forced during a hold only if the full-throttle
        // duration exceeds 0.11 s.
        if (kart.boostHold != 0) {
            kart.boostSinceStart = 0.11f;
            kart.boostElapsed = std::fmin(kart.boostElapsed, blendIn);
            kart.boostRemaining = blendOut;
            kart.boostFirstFrame = 1;
        }
        const bool fullThrottlePhase = kart.boostSinceStart < fullThrottle;
        if (fullThrottlePhase) {
            loco.throttle = 1.0f;
            loco.brake = 0.0f;
        }
        // Both ramps follow a quarter sine: halfway through the blend-in the strength is sin(45
        // degrees), about 0.71. A blend-in of zero length lands in this branch, so the division by
        // blendIn below is not reached with 0.
        if (kart.boostElapsed >= blendIn) {
            if (kart.boostRemaining < blendOut) {
                blend = std::sin(kart.boostRemaining / blendOut * kHalfPi);
            } else {
                // Once the forced throttle is over, a kart slower than its ordinary top speed
                // loses the rest of the full-strength phase and goes straight to the blend-out.
                if (!fullThrottlePhase && loco.localVelocity.z < kart.handling.getTopSpeed())
                    kart.boostRemaining = blendOut;
                blend = 1.0f;
            }
        } else {
            blend = std::sin(kart.boostElapsed / blendIn * kHalfPi);
        }
    }
    kart.boostBlend = blend;
    const KartModifierValues& m = kartGlobalValues().getModifier(boostModifierOf(kart.boostKind));
    // The blend scales just the part above 1: a modifier of 1.4 at half strength gives 1.2, and at
    // strength 0 the speed is unchanged. A forced maximum replaces the result, blend included.
    float boostMax = (kartValueFloat(m.maxSpeed) - 1.0f) * blend + 1.0f;
    if (kart.boostForcedMaxSpeed >= 0.0f)
        boostMax = kart.boostForcedMaxSpeed;
    // Dividing by the factor in force makes the product equal boostMax, so the boost overrides
    // slowdowns already applied this frame: 0.8 in force and a boost of 1.3 give 1.625, and 0.8 *
    // 1.625 is 1.3. This holds while the quotient is at least 1; below that the lowest-factor rule
    // takes over.
    const float current = loco.frameFactors[KartLocomotion::FACTOR_MAX_SPEED];
    float factor = current != 0.0f ? boostMax / current : boostMax;
    // Multiplied by the kart's own top speed, this factor leaves the class value times the boost,
    // so the boosted speed does not depend on how fast the kart is. A class value of 50 against a
    // top speed of 40 adds a factor of 1.25.
    if ((kart.boostKind & kRelativeTopSpeedBit) != 0) {
        const float topSpeed = kart.handling.getTopSpeed();
        if (topSpeed != 0.0f)
            factor *= kartGlobalValues().getClassValue(KART_150_MAXIMUM_SPEED_FORWARDS) / topSpeed;
    }
    kartApplyMaxSpeed(loco, factor);
    // Acceleration and turning are not blended; they act at full strength from the boost's first
    // frame to its last.
    loco.frameFactors[KartLocomotion::FACTOR_ACCELERATION] *= kartValueFloat(m.acceleration);
    loco.frameFactors[KartLocomotion::FACTOR_TURN] *= kartValueFloat(m.turning);
}

void updateHitReaction(Kart& kart, float dt)
{
    if (kart.hitReactionKind == 0)
        return;
    kart.hitReactionTime -= dt;
    // The frame on which the time runs out already applies no reaction factors.
    if (kart.hitReactionTime <= 0.0f) {
        kart.hitReactionTime = 0.0f;
        kart.hitReactionKind = 0;
        return;
    }
    KartLocomotion& loco = kart.locomotion;
    const KartModifierValues& m = kartGlobalValues().getModifier(
        kart.hitReactionKind == 2 ? KART_MODIFIER_POWERUP_HITREACTION_BUBBLED : KART_MODIFIER_POWERUP_HITREACTION);
    const float maxSpeed = kartValueFloat(m.maxSpeed);
    kartApplyMaxSpeed(loco, maxSpeed);
    loco.frameFactors[KartLocomotion::FACTOR_ACCELERATION] *= kartValueFloat(m.acceleration);
    // Set rather than multiplied: whatever was applied before, the brake factor is 0, and later
    // multiplications this frame leave it there.
    loco.frameFactors[KartLocomotion::FACTOR_BRAKE] = 0.0f;
    loco.frameFactors[KartLocomotion::FACTOR_TURN] *= kartValueFloat(m.turning);
    const float engine = kart.handling.getDecelerationEngine();
    // The limit uses the reaction's own maximum speed, not the frame's combined factor. With a top
    // speed of 50 and 0.4 the limit is 20: at 30 the kart gets the super deceleration, at 18 the
    // manual one or the bubble's handling.
    if (loco.localVelocity.z <= kart.handling.getTopSpeed() * maxSpeed) {
        if (kart.inBubble == 0) {
            if (engine != 0.0f)
                loco.frameFactors[KartLocomotion::FACTOR_ENGINE_BRAKING] *= kart.handling.getDecelerationManual() / engine;
        } else {
            // In a bubble both pedals are dead and the bubble's factors come on top of the
            // reaction's. Acceleration and turning multiply, while of two maximum-speed slowdowns
            // the stronger wins.
            loco.throttle = 0.0f;
            loco.brake = 0.0f;
            const KartModifierValues& b = kartGlobalValues().getModifier(KART_MODIFIER_IN_BUBBLE);
            kartApplyMaxSpeed(loco, kartValueFloat(b.maxSpeed));
            loco.frameFactors[KartLocomotion::FACTOR_ACCELERATION] *= kartValueFloat(b.acceleration);
            loco.frameFactors[KartLocomotion::FACTOR_TURN] *= kartValueFloat(b.turning);
        }
    } else if (engine != 0.0f) {
        loco.frameFactors[KartLocomotion::FACTOR_ENGINE_BRAKING] *= kart.handling.getDecelerationSuper() / engine;
    }
}

} // namespace

// The FACTOR_GENERAL slot serves as the record of the strongest slowdown inside FACTOR_MAX_SPEED.
// Writing either slot without the other breaks the division in applyLowest, so changes to the
// maximum speed belong here. Both need to be back at 1 before a new frame's modifiers.
void kartApplyMaxSpeed(KartLocomotion& locomotion, float m)
{
    applyLowest(locomotion.frameFactors[KartLocomotion::FACTOR_GENERAL],
                locomotion.frameFactors[KartLocomotion::FACTOR_MAX_SPEED], m);
}

// Turn and acceleration multiply with what is there, so repeated calls in one frame stack; the
// maximum speed follows the lowest-factor rule.
void kartScaleFrameHandling(KartLocomotion& locomotion, float turn, float acceleration, float maxSpeed)
{
    locomotion.frameFactors[KartLocomotion::FACTOR_TURN] *= turn;
    locomotion.frameFactors[KartLocomotion::FACTOR_ACCELERATION] *= acceleration;
    kartApplyMaxSpeed(locomotion, maxSpeed);
}

void Kart::updateModifiers(float dt)
{
    // The timers run down before they are read, so a slowdown that expires this frame no longer
    // acts. They may end slightly below 0, which is why their users test for greater than 0.
    if (hazardTime > 0.0f)
        hazardTime -= dt;
    if (wheelSpinTime > 0.0f)
        wheelSpinTime -= dt;
    boostRequestClock += dt;
    boostCountdown = std::fmax(boostCountdown - dt, 0.0f);
    // A running boost replaces the whole ordinary stack: damage, slipstream and ground slowdowns
    // have no effect until it ends. The hit reaction below is applied in both cases.
    if (boostKind == 0)
        updateWithoutBoost(*this);
    else
        updateBoost(*this, dt);
    if (powerupDisableTime > 0.0f)
        powerupDisableTime -= dt;
    updateHitReaction(*this, dt);
}

// A hard knock from ahead, or from a wall steeper than 72 degrees, ends a boost on the ground.
void Kart::onContactReaction(Kart& kart, void*, const KartContactInfo& contact)
{
    kart.statsTime = 0.0f;
    Player* player = kart.player;
    if (contact.impulse > kartGlobalValues().get(KG_MINIMUM_IMPULSE_FOR_RUMBLE) && player != nullptr &&
        player->raceData != nullptr && player->raceData->locked == 0 && kart.owner != nullptr)
        kart.owner->startForceFeedback(*player, kEffectCollision, "collision", contact.impulse * kRumblePerImpulse, 1.0f, 0);
    if (kart.physics.groundState != 0 || (kart.boostKind & 0xff) == 0)
        return;
    const qevo::QeVector4 n = kart.physics.groundNormal;
    qevo::QeMatrix4 body;
    kart.physics.getBodyMatrix(&body);
    // Crossing twice with the ground normal removes the part of the body's forward axis that
    // points into or out of the ground, leaving forward along the surface.
    const qevo::QeVector4 f = qevo::qeVec3Cross(qevo::qeVec3Cross(n, body.row[2]), n);
    const qevo::QeVector4& c = contact.normal;
    const float cf = c.x * f.x + c.y * f.y + c.z * f.z;
    const float cn = c.x * n.x + c.y * n.y + c.z * n.z;
    // The cosines are clamped because rounding can push them just past 1 or -1, where acos returns
    // NaN and both comparisons would fail. A normal pointing straight back gives -1, an angle of
    // 3.14, over the head-on limit; a floor contact along the ground normal gives 0 and passes
    // both tests.
    if (std::acos(std::fmax(-1.0f, std::fmin(1.0f, cf))) > kHeadOnAngle ||
        std::acos(std::fmax(-1.0f, std::fmin(1.0f, cn))) > kWallAngle) {
        // The boost is only marked as spent. The next updateBoost finds no time left and goes
        // through endBoost, which sends the message and winds the sound down.
        kart.boostRemaining = 0.0f;
        kart.boostHold = 0;
    }
}

void Kart::setSlipstreaming(bool on)
{
    Player* racer = player != nullptr && player->raceData != nullptr ? player : nullptr;
    if (on) {
        // The rumble and screen effect need a running race, but the slipstream flag is set
        // regardless. The rumble is stopped in any race state, so one begun during the race can
        // still be ended after it.
        if (racer != nullptr && owner != nullptr && owner->getRaceState() == kRaceRunning) {
            owner->startForceFeedback(*racer, kEffectSlipstream, "slipstream", 1.0f, 1.0f, 0);
            owner->setViewportEffect(*racer, kSlipstreamScreenEffect);
        }
        // Every call with true restarts the charge, so this belongs on the change into a
        // slipstream; repeated each frame it would hold the charge near 0.
        slipstreamChargeTime = 0.0f;
        slipstreamChargeAwarded = 0;
    } else if (racer != nullptr && owner != nullptr) {
        owner->stopForceFeedback(*racer, kEffectSlipstream);
    }
    inSlipstream = on ? 1 : 0;
}

void Kart::updateSlipstreamCharge(float dt)
{
    if (inSlipstream == 0)
        return;
    if (slipstreamChargeAwarded == 0)
        slipstreamChargeTime += dt;
    // The time above counts for any kart in a slipstream, but the award and the colour need the
    // modifier bit and a player who is neither a local nor a remote AI.
    if ((teamModifierBits & kSlipstreamMasterBit) == 0 || player == nullptr ||
        player->getKind() == Player::eTypeAI || player->getKind() == Player::eTypeRemoteAI)
        return;
    const KartGlobalValues& g = kartGlobalValues();
    const float l1 = g.get(KG_SLIPSTREAM_MASTER_LEVEL1_TIME);
    const float l2 = g.get(KG_SLIPSTREAM_MASTER_LEVEL2_TIME);
    const float l3 = g.get(KG_SLIPSTREAM_MASTER_LEVEL3_TIME);
    KartGlobalKey colour = KG_SLIPSTREAM_NORMAL_COLOUR;
    // The level times add up: 1, 2 and 3 s put the steps at 1, 3 and 6 s. The awarded flag keeps
    // the last colour showing after the charge time has gone back to 0.
    if (slipstreamChargeTime > l1 + l2 + l3 || slipstreamChargeAwarded != 0) {
        // Refused while the kart holds a power-up: the charge keeps growing until one fits.
        if (slipstreamChargeAwarded == 0 && owner != nullptr && owner->forcePowerupOfType(*this, kKersKind, 1)) {
            slipstreamChargeTime = 0.0f;
            slipstreamChargeAwarded = 1;
        }
        colour = KG_SLIPSTREAM_LEVEL_THREE_COLOUR;
    } else if (slipstreamChargeTime > l1 + l2) {
        colour = KG_SLIPSTREAM_LEVEL_ONE_COLOUR;
    } else if (slipstreamChargeTime > l1) {
        colour = KG_SLIPSTREAM_LEVEL_TWO_COLOUR; // level two's colour comes first
    }
    const GameValue* value = g.getHandle(colour);
    GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
    // Cleared first, so a missing value or one that is not a colour leaves 0 instead of the
    // previous frame's colour.
    slipstreamColour = 0;
    if (payload != nullptr && payload->getType() == GAME_VALUE_COLOUR) {
        const GameValueRgba c = static_cast<GameValueColour*>(payload)->getPacked();
        // Packed with alpha in the top byte, then red, green and blue: alpha 255 with 16, 32, 48
        // gives 0xFF102030.
        slipstreamColour = uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    }
}

// Offers the power-up again each frame until the time runs out, so a kart whose holder was
// occupied gets one as soon as it fits. The frame that ends the time offers none.
void Kart::updateForcedKers(float dt)
{
    if (forcedKersActive == 0)
        return;
    forcedKersTime -= dt;
    if (forcedKersTime > 0.0f) {
        if (owner != nullptr)
            owner->forcePowerupOfType(*this, kKersKind, 1); // refused while it holds one
        return;
    }
    forcedKersActive = 0; // the holder's HUD item and queued driver events go with the holder
}

// A hold acts once: past its hold time it awards, plays the refusal cue or shows the
// aimer a single time, and a release that fires presses use for one holder update.
void Kart::updateFireHolds(float dt)
{
    // Takes back the press made by the previous call, so it is visible to the holder between two
    // calls and cannot fire twice.
    if (holdPressed != 0) {
        powerupHolder.usePressed = 0;
        holdPressed = 0;
    }
    const bool held = input.fireHeld != 0;
    if (!isLocalHuman()) {
        // A computer driver's use goes through the same hold under PickupBonanza; its release
        // fires, or such a kart could never use a power-up.
        if (!held && fireHeldBefore != 0) {
            onUsePressed(true);
            holdPressed = 1;
        }
        fireHeldBefore = held ? 1 : 0;
        return;
    }
    const bool holding = powerupHolder.state == KartPowerupHolder::kReady;
    // PickupBonanza is tested first, so with both bits set the aim assist does not run. With
    // neither, a local player's release fires nothing here.
    if ((teamModifierBits & kPickupBonanzaBit) != 0) {
        if (held) {
            input.holdClock += dt;
            if (input.holdClock > kartGlobalValues().get(KG_PICKUP_BONANZA_HOLD_TIME) && shielded == 0 &&
                holdConsumed == 0) {
                // Past the hold time a full holder is emptied and the same kind awarded anew. The
                // kind has to be read before the holder gives the item up. With an empty holder
                // nothing is consumed, so the same hold can still act once a power-up is ready.
                if (holding && powerupHolder.isFull() && bonanzaUsed == 0) {
                    const uint32_t kind = powerupHolder.heldKind();
                    if (owner != nullptr)
                        owner->removeHeldItem(*this);
                    powerupHolder.takeHeld();
                    if (owner != nullptr)
                        owner->awardPowerup(*this, kind);
                    bonanzaUsed = holdConsumed = 1;
                } else if (holding) {
                    // Reached when the holder is not full or the bonanza was already used since
                    // the last shot: the player gets the refusal cue, and the coming release will
                    // not fire.
                    if (player != nullptr && owner != nullptr)
                        owner->playHudCue(*player, kBonanzaRefusedCue, 2);
                    bonanzaUsed = holdConsumed = 1;
                }
            }
        } else if (fireHeldBefore != 0 && holdConsumed == 0) {
            // Firing a held power-up makes the bonanza available again.
            if (holding)
                bonanzaUsed = 0;
            onUsePressed(true);
            holdPressed = 1;
        } else if (holdConsumed != 0) {
            // The release after a consumed hold just rearms it; firing here would spend the
            // power-up the hold has just awarded.
            holdConsumed = 0;
        }
    } else if ((teamModifierBits & kAimAssistBit) != 0) {
        if (held) {
            input.holdClock += dt;
            if (input.holdClock > kartGlobalValues().get(KG_BLUE_BUBBLE_AIM_ASSIST_HOLD_TIME) && holdConsumed == 0 &&
                holding && (powerupHolder.heldKind() == 0 || powerupHolder.heldKind() == 7)) {
                if (owner != nullptr)
                    owner->setAimerShown(*this, true);
                holdConsumed = 1;
            }
        } else if (fireHeldBefore != 0) {
            if (owner != nullptr)
                owner->setAimerShown(*this, false);
            holdConsumed = 0;
            onUsePressed(true);
            holdPressed = 1;
        }
        if (owner != nullptr)
            owner->updateAimer(*this, dt);
    }
    fireHeldBefore = held ? 1 : 0;
}

void Kart::updateTeamModifierDebug()
{
    // The position in this list is the bit number in teamModifierBits, so the order must match the
    // bit constants at the top.
    static const char* const names[] = {"CopyCat",
                                        "TripleBubble",
                                        "TripleBubbleTrap",
                                        "RedBubbleBackTracking",
                                        "PurpleBubbleTracking",
                                        "InfiniteKers",
                                        "JumpKers",
                                        "PickupBonanza",
                                        "OffRoader",
                                        "SlipstreamMaster",
                                        "BlueBubbleAimAssist",
                                        "PiercingRedBubble",
                                        "BoostGhost",
                                        "TripleExplodingBubble"};
    if (!kartTakeFlag(kartGlobalValues().getHandle(KG_TEAM_MODIFIERS_DEBUG_SET)))
        return;
    const GameValue* value = kartGlobalValues().getHandle(KG_TEAM_MODIFIERS_DEBUG_MODIFIER);
    const char* name = value != nullptr ? value->asText() : "";
    // A name that matches nothing leaves the current modifiers as they are.
    for (uint32_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
        if (std::strcmp(name, names[i]) != 0)
            continue;
        if (i == 0) {
            // The counter reseed goes through its injectable source, so tests and replays repeat.
            qevo::QeRandom random;
            random.seed(kCopyCatSeed);
            random.seed(uint32_t(qevo::qeReadPerformanceCounter()));
            const int32_t r = random.rangeInt(0, 13);
            // Adding 1 to the draw skips bit 0, so CopyCat is never paired with itself: a draw of
            // 6 sets bit 7, PickupBonanza, and the result is 0x81.
            teamModifierBits = (1u << (r + 1)) | kCopyCatBit;
        } else {
            // Assigned, not combined: the chosen modifier replaces those the kart had.
            teamModifierBits = 1u << i;
        }
        return;
    }
}

// Measures a flight while the kart is in the air, then judges on the ground whether the throttle
// was pressed close enough to the landing. The time spent off the throttle in the air sets the
// boost's size.
void Kart::updateJumpBoost(float dt)
{
    const float throttle = locomotion.throttle;
    if (physics.groundState == 1) {
        groundTime = 0.0f;
        // A locked flight is not measured, so it earns no boost; the lock is released on the first
        // frame out of the air.
        if (jumpLock == 0) {
            airTime += dt;
            if (throttle == 0.0f) {
                // Time off the throttle adds up over the whole flight, while the press clock
                // restarts whenever the throttle is released, so it measures the latest press
                // alone.
                airTimeOffThrottle += dt;
                throttleAfterLanding = 0.0f;
            } else {
                throttleAfterLanding += dt;
            }
        }
        return;
    }
    jumpLock = 0;
    groundTime += dt;
    const KartGlobalValues& g = kartGlobalValues();
    // Too short a hop is forgotten. A flight already judged ends here too, because its air time
    // was set back to 0.
    if (airTime <= g.get(KG_JUMP_MINIMUM_TIME_IN_AIR)) {
        airTime = airTimeOffThrottle = throttleAfterLanding = 0.0f;
        return;
    }
    const float window = g.get(KG_JUMP_PRESS_THROTTLE_ON_LANDING_WINDOW);
    const bool jumpKers = handling.modifiers != nullptr && handling.modifiers->getByteStat(kJumpKersStat) != 0;
    // The press clock starts in the air, so a press just before landing counts: with a window of
    // 0.2 s, pressing 0.05 s before touching down is in time and pressing 0.3 s before is too
    // early.
    const bool inWindow = throttleAfterLanding > 0.0f && throttleAfterLanding < window;
    bool handled = false;
    uint32_t kind = 0;
    if (!jumpKers) {
        if (inWindow) {
            handled = true;
            // Tested from the longest time down, since a long flight passes the shorter limits as
            // well. A well-timed press below all three limits still closes the flight, without a
            // boost.
            if (airTimeOffThrottle > g.get(KG_JUMP_TIME_IN_AIR_LONG_BOOST))
                kind = 4;
            else if (airTimeOffThrottle > g.get(KG_JUMP_TIME_IN_AIR_MEDIUM_BOOST))
                kind = 2;
            else if (airTimeOffThrottle > g.get(KG_JUMP_TIME_IN_AIR_SHORT_BOOST))
                kind = 1;
        }
    } else if (throttleAfterLanding >= window && airTimeOffThrottle > 0.0f) {
        handled = true;
    } else if (inWindow) {
        handled = true;
        if (airTimeOffThrottle > g.get(KG_JUMP_TIME_IN_AIR_SHORT_BOOST))
            kind = 4;
    }
    // A kart not driven here closes its flight the same way but requests neither the gesture nor
    // the boost.
    if (kind != 0 && locallyDriven) {
        if (skinComponent != nullptr)
            skinComponent->requestReaction(kJumpGesture, 0, kJumpGestureDelay, kJumpGestureTimeout, false);
        requestBoost(0x2000000 | kind);
    }
    // Until the window has passed on the ground the flight stays open for a late press. The press
    // adds to the clock here and is judged on the next frame, when the clock is above 0.
    if (!handled && groundTime <= window) {
        if (throttle > 0.0f)
            throttleAfterLanding += dt;
        return;
    }
    airTime = airTimeOffThrottle = throttleAfterLanding = 0.0f;
}

} // namespace game
