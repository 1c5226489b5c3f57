// Boost requests, the boost timers, the start of a queued boost and the three start-line
// outcomes. Every boost enters through Kart::requestBoost; a queued code (pendingBoost) waits for
// the driver's boost animation, whose event calls Kart::startPendingBoost. Update thread only.
#include "kart/component/Kart.h"

#include "game_event_structure/Player.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/driving/KartModifiers.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/values/KartValueBinding.h"

namespace game {

namespace {

// A boost code carries its kind in the low byte and flags above it. 0x40000020 is kind 0x20 with
// the start-line bit, and 0x1000002 is kind 2 with one flag.
constexpr uint32_t kKindMask = 0xff;
constexpr uint32_t kKersBoost = 0x1000002;
constexpr uint32_t kJumpBit = 0x2000000;
constexpr uint32_t kSpeedPadBit = 0x8000000;
constexpr uint32_t kStartLineBit = 0x40000000;
constexpr uint32_t kLongStartBoost = 0x40000004;
constexpr uint32_t kStartLineBoost = 0x40000020;
// This bit and the next two are tested against teamModifierBits, not against a boost code, so 0x20
// here has nothing to do with boost kind 0x20.
constexpr uint32_t kInfiniteKersBit = 0x20;
constexpr uint32_t kJumpKersBit = 0x40;
constexpr uint32_t kBoostGhostBit = 0x1000;
// A powerup type for forcePowerupOfType, not a boost kind.
constexpr uint32_t kKersKind = 5;
constexpr uint32_t kTakingDamageNode = 15;
constexpr uint32_t kGuaranteedStartStat = 1;
constexpr uint32_t kEffectBoost = 3;
constexpr uint32_t kEffectBoostShort = 4;
constexpr uint32_t kEffectBoostLong = 5;
constexpr uint32_t kEffectBoostStartLine = 6;
constexpr uint32_t kEffectStartWheelSpin = 7;

// Kinds are ranked by comparing this number, so the order is 1, 2, 4, 0x10, 0x20 whatever their
// durations are.
uint32_t kindOf(uint32_t code) { return code & kKindMask; }

// The timing record of a kind; null for kinds without one.
const KartBoostTimings* timingsOf(uint32_t code)
{
    switch (kindOf(code)) {
    case 1: return &kartGlobalValues().getBoostTimings(KART_BOOST_SHORT);
    case 2: return &kartGlobalValues().getBoostTimings(KART_BOOST_MEDIUM);
    case 4: return &kartGlobalValues().getBoostTimings(KART_BOOST_LONG);
    case 0x10: return &kartGlobalValues().getBoostTimings(KART_BOOST_TINY);
    case 0x20: return &kartGlobalValues().getBoostTimings(KART_BOOST_STARTLINE);
    default: return nullptr;
    }
}

bool hasGuaranteedStart(const Kart& kart)
{
    return kart.player != nullptr && kart.player->getHandlingModifiers().getByteStat(kGuaranteedStartStat) != 0;
}

void sendAnimationRequest(Kart& kart, uint32_t request)
{
    if (kart.skinComponent == nullptr)
        return;
    kart.skinComponent->sendRequest(request, true); // reaches the driver's network too
}

} // namespace

const KartBoostTimings* kartBoostTimings(uint32_t code) { return timingsOf(code); }

void Kart::startBoostTimer(uint32_t code)
{
    if (code == 0)
        return;
    const KartBoostTimings* t = timingsOf(code);
    float duration = t != nullptr ? kartValueFloat(t->duration) : 0.0f;
    // A racing-line trigger may give the released charge its own length, used once.
    if ((code & KartRacingLineBattery::kBatteryBoostBit) != 0 && racingLineBattery.nextBoostDuration >= 0.0f) {
        duration = racingLineBattery.nextBoostDuration;
        // A negative value means no override. It is used up here even when the time already
        // remaining turns out longer.
        racingLineBattery.nextBoostDuration = -1.0f;
    }
    if (duration > boostRemaining)
        boostRemaining = duration;
    boostSinceStart = 0.0f;
    boostCountdown = boostRemaining;
}

// Bypasses the queue and the animation, and leaves boostSinceStart and boostCountdown alone. The
// next code that startPendingBoost starts replaces this kind, whatever its rank.
void Kart::startFullStrengthBoost(float seconds)
{
    boostKind = kFullStrengthBoost;
    if (seconds > boostRemaining)
        boostRemaining = seconds;
}

void Kart::requestBoost(uint32_t code)
{
    // A refused request returns before the clock is reset, so it does not hold back the animation
    // of the next one.
    if (inBubble != 0 || bottleRocket != nullptr || teleporting != 0 || rocketRide != 0)
        return;
    if (skinComponent != nullptr && skinComponent->isNodeActive(kTakingDamageNode))
        return;
    // Comes before the cooldown test, so a jump boost grants the powerup even when it is too early
    // for another animation.
    if ((code & kJumpBit) != 0 && (teamModifierBits & kJumpKersBit) != 0 && owner != nullptr)
        owner->forcePowerupOfType(*this, kKersKind, 1);
    const float cooldown = kartGlobalValues().get(KG_BOOST_ANIMATION_START_COOLDOWN);
    // Every accepted request zeroes the clock at the end, so requests that keep arriving before it
    // reaches the cooldown all take this branch.
    if (boostRequestClock < cooldown) {
        // Matches the exact code, without further flags. It replays the animation and leaves
        // pendingBoost, boostKind and the timer as they are.
        if (code == kKersBoost) {
            if (skinComponent != nullptr) {
                skinComponent->setParameter(eParamQuickBoost, 1.0f);
                skinComponent->sendRequest(eReqBoost3, true);
            }
        } else {
            // Too soon for another animation: upgrade what waits, or run the boost on at once.
            boostFrameCount = 0;
            if (pendingBoost != 0) {
                if (kindOf(code) > kindOf(pendingBoost))
                    pendingBoost = code;
            } else {
                // Nothing waits, so no animation event would start this boost. The timer gets the
                // duration of the resulting boostKind, not of the code: with kind 4 running, a
                // request of kind 1 renews the long duration.
                if (kindOf(code) > kindOf(boostKind))
                    boostKind = code;
                startBoostTimer(boostKind);
            }
        }
    } else {
        const bool quick = code == kLongStartBoost || (code & (kStartLineBit | kSpeedPadBit | kJumpBit)) != 0;
        if (skinComponent != nullptr) {
            skinComponent->setParameter(eParamQuickBoost, quick ? 1.0f : 0.0f);
            skinComponent->sendRequest(code == kLongStartBoost ? eReqBoost2 : eReqBoost3, true);
        }
        lastBoostRequest = code;
        // Leaves the highest kind among the request, the running boost and the waiting code in
        // pendingBoost, and a waiting code wins ties. With kind 4 running and nothing waiting, a
        // request of kind 1 queues the running code again, so the animation does not start a
        // weaker boost.
        if (kindOf(code) > kindOf(boostKind)) {
            if (pendingBoost == 0 || kindOf(pendingBoost) < kindOf(code))
                pendingBoost = code;
        } else if (pendingBoost == 0 || kindOf(pendingBoost) < kindOf(boostKind)) {
            pendingBoost = boostKind;
        }
    }
    // Needs both the flag and the kind bit of kKersBoost, but allows other flags too. It applies
    // on either side of the cooldown, and the forcedKersActive test keeps a repeat from renewing
    // the time.
    if ((code & kKersBoost) == kKersBoost && (teamModifierBits & kInfiniteKersBit) != 0 && forcedKersActive == 0) {
        forcedKersActive = 1;
        forcedKersTime = kartGlobalValues().get(KG_INFINITE_KERS_TIME);
    }
    boostRequestClock = 0.0f;
}

namespace {

// The boost start of each kind: the sound block's boost kind, the viewport's screen effect and
// the boost ghost's time. The start-line boost plays the long effect with the short ghost time.
struct BoostStart {
    uint32_t kind;
    uint32_t soundKind;
    const char* screenEffect; // null: none
    KartGlobalKey ghostTime;
    // When false, ghostTime is not read.
    bool hasGhost;
};

const BoostStart* boostStartOf(uint32_t code)
{
    static const BoostStart starts[] = {
        {1, 1, "Boost_Low", KG_BOOST_GHOST_SHORT_TIME, true},
        {2, 2, "Boost_Medium", KG_BOOST_GHOST_MEDIUM_TIME, true},
        {4, 3, "Boost_High", KG_BOOST_GHOST_LONG_TIME, true},
        {0x10, 0, nullptr, KG_BOOST_GHOST_SHORT_TIME, false},
        {0x20, 3, "Boost_High", KG_BOOST_GHOST_SHORT_TIME, true},
    };
    for (const BoostStart& start : starts) {
        if (start.kind == (code & 0xff))
            return &start;
    }
    // The caller then skips sound, screen effect and ghost, but still sends the message and starts
    // the timer.
    return nullptr;
}

} // namespace

void Kart::startPendingBoost()
{
    // Without a player the code stays pending for a later call.
    if (pendingBoost == 0 || player == nullptr)
        return;
    const uint32_t code = pendingBoost;
    const BoostStart* start = boostStartOf(code);
    if (start != nullptr) {
        audio.playBoost(start->soundKind);
        // Remote profiles see no boost effect of their own, except at the start line.
        const bool profileOk = player->getKind() != Player::eTypeRemote || kindOf(code) == 0x20;
        if (start->screenEffect != nullptr && player->getLocalIndex() >= 0 && profileOk && owner != nullptr)
            owner->setViewportEffect(*player, start->screenEffect);
        if (start->hasGhost && (teamModifierBits & kBoostGhostBit) != 0) {
            stateMachine.state = KartStateMachine::kGhosted | KartStateMachine::kTimed;
            stateMachine.timer = kartGlobalValues().get(start->ghostTime);
            stateMachine.apply();
        }
    }
    kartSendBoostApplied(*this, code, true);
    if (owner != nullptr) {
        // The default covers kinds 2 and 0x10, and also 0x20 without the start-line bit.
        // kLongStartBoost has that bit but kind 4, so it gets the long effect.
        uint32_t effect = kEffectBoost;
        const char* name = "boost";
        if ((code & kStartLineBit) != 0 && (code & 0x20) != 0) {
            effect = kEffectBoostStartLine;
            name = "boost_startline";
        } else if (kindOf(code) == 1) {
            effect = kEffectBoostShort;
            name = "boost_short";
        } else if (kindOf(code) == 4) {
            effect = kEffectBoostLong;
            name = "boost_long";
        }
        owner->startForceFeedback(*player, effect, name, 1.0f, 1.0f, 0);
    }
    // An equal kind also replaces the code, which brings in the new flags. A weaker one leaves
    // boostKind alone, yet its own duration can still extend the timer below.
    if (kindOf(code) >= kindOf(boostKind) || boostKind == kFullStrengthBoost)
        boostKind = code;
    boostFrameCount = 0;
    startBoostTimer(code);
    boostRuleFlag = owner != nullptr && owner->getBoostSetting() && locallyDriven ? 1 : 0;
    boostChainCount = 0;
    if (kindOf(code) >= kindOf(strongestBoost))
        strongestBoost = code;
    if (locallyDriven && owner != nullptr)
        owner->reportBoost(*this, code);
    // Cleared last, so the calls above still see the code as pending.
    pendingBoost = 0;
}

void Kart::onNormalStart()
{
    if (hasGuaranteedStart(*this)) {
        requestBoost(kLongStartBoost);
        return;
    }
    sendAnimationRequest(*this, eReqBackToNormal);
}

void Kart::onStartBoost()
{
    if (!locallyDriven)
        return;
    // A guaranteed start gets the long boost instead of the start-line one, and only while no
    // boost kind is set, so it does not stack on one already running.
    if (!hasGuaranteedStart(*this))
        requestBoost(kStartLineBoost);
    else if (kindOf(boostKind) == 0)
        requestBoost(kLongStartBoost);
}

// A guaranteed start turns the wheel spin into the long boost, with neither slow time nor spin
// animation.
void Kart::onWheelSpinStart()
{
    if (hasGuaranteedStart(*this)) {
        requestBoost(kLongStartBoost);
        return;
    }
    wheelSpinTime = kartGlobalValues().get(KG_WHEEL_SPIN_START_MINIMUM_SLOW_TIME);
    sendAnimationRequest(*this, eReqWheelSpin);
    if (player != nullptr && player->inputDevice != nullptr && owner != nullptr)
        owner->startForceFeedback(*player, kEffectStartWheelSpin, "start_wheelspin", 1.0f, 1.0f, 1);
}

// The early press is the throttle held at the green light: its hold time is the first rev mark,
// the time since the previous release began the second, and the release time the rev time.
void KartLocomotion::judgeStartBoost()
{
    // Must be read before startLineJudged is set on the next statement. That flag is set even when
    // the test fails, so a kart gets one judgement.
    const bool judge = driveDirection == DIRECTION_NEUTRAL && startRevFlag != 0 && startLineJudged == 0 &&
                       kart != nullptr && kart->locallyDriven;
    startLineJudged = 1;
    if (!judge)
        return;
    // A computer driver's throttle is its own decision, not a player's timing: the outcome is the
    // driver's to send (takeDriverStart).
    if (kart->aiDriven != 0) {
        driverStartPending = 1;
        return;
    }
    judgeThrottleStart();
}

// Needs a non-null kart, which judgeStartBoost checks before it calls this or sets
// driverStartPending.
void KartLocomotion::judgeThrottleStart()
{
    const float before = kartGlobalValues().get(KG_STARTLINE_BOOST_WINDOW_BEFORE_GO);
    if (throttleDown != 0) {
        // With a window of 0.3, a hold of 0.2 and 0.8 since the previous release give 1, the
        // boost. A hold of 0.5 gives 2, the wheel spin, and so does a hold of 0.2 with only 0.25
        // since that release.
        const uint32_t result = before > holdTime && before < sincePreviousRelease ? 1 : 2;
        if (kart->owner != nullptr)
            kart->owner->sendKartAction(*kart, result);
        setDirection(DIRECTION_FORWARD);
        return;
    }
    if (kart->owner != nullptr)
        kart->owner->sendKartAction(*kart, 0);
    // Throttle up is a normal start, but a release longer ago than the window still opens a second
    // chance after the green light.
    if (before < releaseTime)
        startBoostWindow = kartGlobalValues().get(KG_STARTLINE_BOOST_WINDOW_AFTER_GO);
}

// Answers the judgement that judgeStartBoost left open. Clearing the flag first means that either
// this or takeThrottleStart settles it, once.
void KartLocomotion::takeDriverStart(uint32_t action)
{
    if (driverStartPending == 0)
        return;
    driverStartPending = 0;
    if (kart != nullptr && kart->owner != nullptr)
        kart->owner->sendKartAction(*kart, action);
}

// Settles the open start from the throttle times as they stand at this call, by the same rule as a
// player's.
void KartLocomotion::takeThrottleStart()
{
    if (driverStartPending == 0)
        return;
    driverStartPending = 0;
    judgeThrottleStart();
}

void Kart::applyKartAction(uint32_t action)
{
    // These numbers are the ones judgeThrottleStart passes to sendKartAction, so both places must
    // change together. Other values do nothing.
    switch (action) {
    case 0: onNormalStart(); break;
    case 1: onStartBoost(); break;
    case 2: onWheelSpinStart(); break;
    default: break;
    }
}

} // namespace game
