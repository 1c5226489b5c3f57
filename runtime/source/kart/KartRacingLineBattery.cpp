// The racing-line battery's charge, release and state messages. The battery's sounds, model and
// dynamo visuals are driven by the kart's sound and effect blocks; this file keeps the charge.
#include "kart/KartRacingLineBattery.h"

#include "game_values/GameValue.h"
#include "kart/Kart.h"
#include "kart/KartGameServices.h"
#include "kart/KartGlobalValues.h"
#include "kart/KartMessages.h"
#include "kart/KartSkinningTest.h"
#include "kart/KartTuningValues.h"
#include "kart/KartValueBinding.h"
#include "track_data/TrackSurfaceProperties.h"

#include <cmath>

namespace game {

namespace {

// Runs the racing-line battery as a state machine: time on the line banks levels, and a trigger
// turns the banked level into a boost. update works in a fixed order: find what the wheels stand
// on, read speed and pedals, advance the timers, then step the state and scale the turn factor.
// enter changes the state, restarts its clock and sends the matching message. onTrigger is called
// from outside update and leaves triggeredThisFrame for it to read and clear. Karts simulated
// elsewhere go through the same states but request no boost.
constexpr uint32_t kRaceStateGrid = 1;
constexpr uint32_t kBatteryBoost = 0x4000000;
constexpr uint32_t kFlaggedBoost = 0x10000000;
// This is the speed-pad value 0x08000002 with the kFlaggedBoost bit added.
constexpr uint32_t kSuperBoostSurface = 0x18000002;
constexpr uint32_t kSpeedPadSurface = 0x08000002;
constexpr uint32_t kLongGesture = 9;
constexpr float kGestureDelay = 0.2f;
constexpr float kGestureTimeout = 10.0f;
constexpr float kIdleStateTime = 1.0f;

// "RACINGLINEACTIVATED": the allowances of the line the kart just joined.
struct RacingLineActivatedMessage {
    GameMessageHeader header;
    Kart* kart;
    float maxPressBrake;
    float maxReleaseAccelerator;
    float maxTooSlow;
    float minSpeed;
    float maxTime;
};

struct RacingLinePassMessage {
    GameMessageHeader header;
    Kart* kart;
    uint32_t level;
};

float tuning(KartTuningKey key) { return kartTuningValues().get(key); }

template <class Record>
void send(Kart& kart, const char* name, Record& record)
{
    if (kart.owner != nullptr)
        kart.owner->sendMessage(&record, name, sizeof(Record));
}

} // namespace

float KartRacingLineBattery::levelMaxTime() const
{
    return kartValueFloat(kartTuningValues().getRacingLineState(level).maxTime);
}

void KartRacingLineBattery::enter(uint32_t newState)
{
    // State and clock are set even without a kart; only the message needs one. Entering the
    // current state again restarts its clock.
    state = newState;
    stateTime = 0.0f;
    if (kart == nullptr)
        return;
    switch (newState) {
    case kNone: kartSendMessage(*kart, "RACINGLINEONNONE"); break;
    case kCharging: kartSendTime(*kart, "RACINGLINEONCHARGE", levelMaxTime()); break;
    case kBanked: kartSendMessage(*kart, "RACINGLINEONBANK"); break;
    case kReleased: kartSendMessage(*kart, "RACINGLINEONRELEASE"); break;
    default: kartSendMessage(*kart, "RACINGLINEONBOOST"); break;
    }
}

void KartRacingLineBattery::reset()
{
    level = 0;
    // Written directly instead of through enter, so a reset sends no message.
    state = kNone;
    activeTime = stateTime = chargeTime = pulseTime = 0.0f;
    brakeTime = offLineTime = tooSlowTime = triggerGuard = glowTime = 0.0f;
    charging = onLine = everOnLine = accelerating = acceleratorChanged = braking = 0;
    triggeredThisFrame = justActivated = 0;
    lastTrigger = nullptr;
    nextBoostDuration = -1.0f;
    inactive = 1;
}

// Drops the banked level but leaves onLine alone, so a kart still on the line starts charging
// again from kNone at the next update.
void KartRacingLineBattery::deactivate()
{
    inactive = 1;
    level = 0;
    chargeTime = 0.0f;
    enter(kNone);
    if (kart != nullptr)
        kartSendMessage(*kart, "RACINGLINEDEACTIVATED");
}

void KartRacingLineBattery::activate()
{
    inactive = 0;
    everOnLine = 0;
    justActivated = 1;
    level = 0;
    // On the line the battery waits in kReleased until the accelerator is pressed; off the line it
    // waits in kNone.
    enter(onLine != 0 ? kReleased : kNone);
}

void KartRacingLineBattery::update(float dt)
{
    if (kart == nullptr)
        return;
    Kart& k = *kart;
    // On the grid nothing advances, timers included.
    if (k.owner != nullptr && k.owner->getRaceState() == kRaceStateGrid)
        return;
    // 2. The first flagged wheel on the ground decides.
    bool line = kartTuningValues().getFlag(KT_RACINGLINE_ALWAYS_ON);
    uint32_t surfaceBoost = 0;
    // With the always-on flag set, or in a bubble, no wheel is looked at, so surface boosts are
    // skipped too. Otherwise wheel order matters: if the first wheel is on the racing line and the
    // second on a speed pad, the line counts and no boost is requested.
    if (!line && k.inBubble == 0) {
        for (const WheelContact& wheel : k.physics.stableWheelContacts) {
            if (wheel.hasContact == 0 || wheel.surface == nullptr)
                continue;
            if (wheel.surface->superBoost) {
                surfaceBoost = kSuperBoostSurface;
                break;
            }
            if (wheel.surface->speedPad) {
                surfaceBoost = kSpeedPadSurface;
                break;
            }
            if (wheel.surface->racingLine) {
                line = true;
                break;
            }
        }
    }
    const bool allowed = !k.stateMachine.isResetting();
    if (k.locallyDriven && surfaceBoost != 0)
        k.requestBoost(surfaceBoost);
    const bool wasOnLine = onLine != 0;
    const float topSpeed = k.getTopSpeedFactor();
    const float minSpeed = tuning(KT_RACINGLINE_MIN_SPEED_PERCENTAGE) * topSpeed;
    // everOnLine stays set until activate or reset, while onLine describes this frame alone.
    everOnLine |= (line && allowed) ? 1 : 0;
    onLine = (line && allowed) ? 1 : 0;
    if (wasOnLine && onLine == 0) {
        kartSendMessage(k, "RACINGLINEDEACTIVATED");
    } else if (!wasOnLine && onLine != 0) {
        RacingLineActivatedMessage m = {{0, 0},
                                        &k,
                                        tuning(KT_RACINGLINE_MAX_PRESS_BRAKE_TIMER),
                                        tuning(KT_RACINGLINE_MAX_RELEASE_ACCELERATOR_TIMER),
                                        tuning(KT_RACINGLINE_MAX_TOO_SLOW_TIMER),
                                        minSpeed,
                                        levelMaxTime()};
        send(k, "RACINGLINEACTIVATED", m);
    }
    // 3. A kart simulated elsewhere reads its replicated velocity and pedal bytes.
    const uint8_t wasAccelerating = accelerating;
    if (k.locallyDriven) {
        speed = k.getSpeed();
        accelerating = k.locomotion.throttle > kartGlobalValues().get(KG_JOYPAD_RACINGLINE_ACCELERATOR_AMOUNT) ? 1 : 0;
        braking = k.locomotion.brake > 0.0f ? 1 : 0;
    } else {
        const qevo::QeVector4& v = k.physics.linearVelocity;
        speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        accelerating = k.controlState[1] != 0 ? 1 : 0;
        braking = k.controlState[0] != 0 ? 1 : 0;
    }
    acceleratorChanged = accelerating != wasAccelerating ? 1 : 0;
    // 4.
    tooSlowTime = speed < minSpeed ? tooSlowTime + dt : 0.0f;
    // These timers measure unbroken stretches: one frame without braking puts brakeTime back to 0.
    brakeTime = braking != 0 ? brakeTime + dt : 0.0f;
    offLineTime = onLine == 0 ? offLineTime + dt : 0.0f;
    // Capped at the limit so that the test in onTrigger passes once it is reached. With a limit of
    // 2, a guard of 1.5 still blocks and 2 lets the trigger through.
    triggerGuard = std::fmin(triggerGuard + dt, tuning(KT_RACINGLINE_MAX_TRIGGER_TIMER));
    chargeTime += dt;
    activeTime += dt;
    stateTime += dt;
    glowTime += dt;
    pulseTime += dt;
    const bool charge = triggeredThisFrame == 0 &&
                        ((inactive == 0 && (everOnLine != 0 || justActivated != 0)) ||
                         (onLine != 0 && accelerating == 0 && tooSlowTime == 0.0f));
    // The pulse restarts whenever charging begins or ends.
    if ((charge ? 1 : 0) != charging)
        pulseTime = 0.0f;
    charging = charge ? 1 : 0;
    // Leaving the line loses the partial charge at once; banked levels last until the leave-track
    // limit below.
    if (onLine == 0)
        chargeTime = 0.0f;
    // 5.
    if (inactive != 0) {
        if (onLine != 0 && (accelerating == 0 || level == 0) && (tooSlowTime == 0.0f || braking != 0) &&
            triggeredThisFrame == 0)
            activate();
    }
    switch (state) {
    case kNone:
        if (onLine != 0)
            enter(kCharging);
        break;
    case kCharging:
        // At level 0 any braking or slowness ends charging. With a level banked, both are
        // tolerated up to the limits checked after the switch.
        if (level > 0 || (braking == 0 && tooSlowTime == 0.0f)) {
            // The time needed is that of the level being left, as level rises afterwards.
            // chargeTime also runs in kBanked and kReleased, so a kart that stayed on the line
            // long enough can bank again soon after it returns to kCharging.
            if (chargeTime > levelMaxTime() && (level > 0 || tooSlowTime == 0.0f) && level < kMaxLevel) {
                ++level;
                chargeTime = 0.0f;
                enter(kBanked);
            } else if (accelerating == 0) {
                enter(kReleased);
            }
        } else {
            enter(kReleased);
        }
        break;
    case kBanked:
        // Needs the moment of release, not just a raised pedal: a kart that banked while coasting
        // must press and let go again. At the top level it stays banked.
        if (acceleratorChanged != 0 && accelerating == 0 && level < kMaxLevel)
            enter(kReleased);
        break;
    case kReleased:
        if (accelerating != 0)
            enter(kCharging);
        break;
    default:
        if (stateTime > tuning(KT_RACINGLINE_MAX_BOOSTING_STATE_TIMER))
            deactivate();
        break;
    }
    // The range test depends on the numeric order of the states.
    if (state >= kCharging && state <= kReleased) {
        if (offLineTime > tuning(KT_RACINGLINE_MAX_LEAVE_TRACK_TIMER)) {
            deactivate();
        } else if (level > 0 && (brakeTime > tuning(KT_RACINGLINE_MAX_PRESS_BRAKE_TIMER) ||
                                 tooSlowTime > tuning(KT_RACINGLINE_MAX_TOO_SLOW_TIMER))) {
            // Braking or driving slowly for too long costs all banked levels but keeps the battery
            // active.
            activate();
        }
    } else if (stateTime > kIdleStateTime) {
        // In kNone this restarts the clock through enter, so an idle battery repeats its messages
        // about once a second.
        deactivate();
    }
    // 9.
    const GameValue* mult = kartTuningValues().getRacingLineState(level).turnSpeedMult;
    // Multiplied in, so factors already applied this frame are kept. The level is read after the
    // switch, so a level banked this frame counts at once.
    if (mult != nullptr && mult->getPayload() != nullptr)
        k.locomotion.frameFactors[KartLocomotion::FACTOR_TURN] *= kartValueFloat(mult);
    // 10.
    triggeredThisFrame = 0;
    justActivated = 0;
}

void KartRacingLineBattery::onTrigger(const void* trigger, float shortDuration, float mediumDuration,
                                      float longDuration, bool flagged)
{
    if (kart == nullptr)
        return;
    Kart& k = *kart;
    // Off course: the kart waits for its respawn in the reset ghost.
    const bool blocked = k.trackProgress.respawning != 0 && k.stateMachine.isResetting();
    // Set before the early returns, so even a repeated or blocked trigger holds off charging in
    // the next update.
    triggeredThisFrame = 1;
    // Only the same trigger has to wait for the guard; a different one is accepted at once.
    if (trigger == lastTrigger && triggerGuard < tuning(KT_RACINGLINE_MAX_TRIGGER_TIMER))
        return;
    if (blocked)
        return;
    lastTrigger = trigger;
    triggerGuard = 0.0f;
    // Off the line the banked levels are forfeited, so the trigger deactivates the battery.
    if (onLine == 0)
        level = 0;
    if (level == 0) {
        deactivate();
    } else {
        // Both tables are indexed by level, so kMaxLevel must not exceed 3. Level 2 takes
        // mediumDuration and requests 0x4000002, or 0x14000002 when flagged.
        static const uint32_t kinds[] = {0, 1, 2, 4};
        const float durations[] = {-1.0f, shortDuration, mediumDuration, longDuration};
        const uint32_t released = level > kMaxLevel ? kMaxLevel : level;
        if (k.locallyDriven) {
            nextBoostDuration = durations[released];
            k.requestBoost(kBatteryBoost | kinds[released] | (flagged ? kFlaggedBoost : 0));
        }
        enter(kBoosting);
        if (released == kMaxLevel && k.skinComponent != nullptr)
            k.skinComponent->requestReaction(kLongGesture, 0, kGestureDelay, kGestureTimeout, false);
    }
    if (k.locallyDriven) {
        // Sent whether or not a boost was released; level is 0 here when the battery was
        // deactivated.
        RacingLinePassMessage m = {{0, 0}, &k, level};
        send(k, "RACINGLINEPASS", m);
    }
}

} // namespace game
