// The racing-line battery's charge, release, state messages and sounds, and the inputs of its
// model and of the kart's dynamo (the model itself and the charge effects' particles are the
// effect block's).
#include "kart/component/KartRacingLineBattery.h"

#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/values/KartTuningValues.h"
#include "kart/values/KartValueBinding.h"
#include "track_data/TrackSurfaceProperties.h"

#include <cmath>

namespace game {

namespace {

constexpr uint32_t kRaceStateGrid = 1;
constexpr uint32_t kBatteryBoost = KartRacingLineBattery::kBatteryBoostBit;
// Combined by OR with the battery's boost bit and the level's kind bit in onTrigger.
constexpr uint32_t kFlaggedBoost = 0x10000000;
constexpr uint32_t kSuperBoostSurface = 0x18000002;
constexpr uint32_t kSpeedPadSurface = 0x08000002;
constexpr uint32_t kLongGesture = 9;
constexpr float kGestureDelay = 0.2f;
constexpr float kGestureTimeout = 10.0f;
constexpr float kIdleStateTime = 1.0f;
constexpr uint32_t kStatRacingLineBoosts = 6;
// Kart sound table entries of the battery.
constexpr uint32_t kSoundLevelOne = 41;
constexpr uint32_t kSoundLostCharge = 42;
// The bases marked level 1-3 lie one below their first entry, so level 0 must be filtered out
// first: here it would give 42, the lost-charge sound.
constexpr uint32_t kSoundReleaseLocal = 42; // + level 1-3
constexpr uint32_t kSoundReleaseMedium = 47;
constexpr uint32_t kSoundReleaseLong = 48;
constexpr uint32_t kSoundChargeStart = 49;  // + level 0-2
constexpr uint32_t kSoundChargeStop = 52;   // + level 0-2
constexpr uint32_t kSoundBanked = 54;       // + level 1-3
constexpr uint32_t kSoundLostLevel = 57;    // + level 1-3
constexpr uint32_t kSoundReleased = 61;
constexpr uint32_t kSoundFire = 62;
constexpr uint32_t kLongReleaseLine = 157; // the driver's voice line of a long release
constexpr uint32_t kParamPosition = 5;
constexpr uint32_t kParamLevel = 6;
constexpr uint32_t kParamCharge = 11;
constexpr float kDynamoPhaseWrap = 8000.0f;
constexpr float kUnlitChannel = 0.001f;

float tuning(KartTuningKey key) { return kartTuningValues().get(key); }

// The record's size is taken from its static type, so it must be passed as its concrete message
// type. Without an owner the message is dropped.
template <class Record>
void send(Kart& kart, const char* name, Record& record)
{
    if (kart.owner != nullptr)
        kart.owner->sendMessage(&record, name, sizeof(Record));
}

} // namespace

// Depends on the current level, so the result changes as soon as the level does; compare or send
// it on the right side of a level change.
float KartRacingLineBattery::levelMaxTime() const
{
    return kartValueFloat(kartTuningValues().getRacingLineState(level).maxTime);
}

bool KartRacingLineBattery::soundsOn() const
{
    // A local player's battery is silent while the kart has a bottle rocket or is on a rocket
    // ride, although its state goes on changing.
    return kart != nullptr && kart->isLocalHuman() && kart->bottleRocket == nullptr && kart->rocketRide == 0;
}

void KartRacingLineBattery::playSound(uint32_t entry)
{
    if (soundsOn())
        kart->audio.playEntry(entry);
}

// Must run before the level is cleared, because the level picks the first sound: level 2 plays
// entries 59 and 42, level 0 only 42.
void KartRacingLineBattery::playLostCharge()
{
    if (level >= 1 && level <= kMaxLevel)
        playSound(kSoundLostLevel + level);
    playSound(kSoundLostCharge);
}

// The caller checks that the level is below the maximum. Zeroing `chargeTime` starts the next
// level's charge, and zeroing `glowTime` restarts the glow in updateModel.
void KartRacingLineBattery::levelUp()
{
    ++level;
    chargeTime = 0.0f;
    glowTime = 0.0f;
    if (soundsOn()) {
        if (level == 1)
            kart->audio.playEntry(kSoundLevelOne);
        kart->audio.setParameter(kParamLevel, float(level));
    }
}

// Reads the current level, so it must run before that is cleared. A local player hears entries 43
// to 45 for levels 1 to 3; another kart plays 47 or 48 for levels 2 and 3 and nothing for level 1.
// The rides that silence playSound are not tested here.
void KartRacingLineBattery::playReleaseSound()
{
    if (kart == nullptr || level < 1 || level > kMaxLevel)
        return;
    if (kart->isLocalHuman()) {
        kart->audio.playEntry(kSoundReleaseLocal + level);
        if (level == kMaxLevel && kart->owner != nullptr)
            kart->owner->playDriverLine(*kart, kLongReleaseLine);
        return;
    }
    if (level == 2)
        kart->audio.playEntry(kSoundReleaseMedium);
    else if (level == 3)
        kart->audio.playEntry(kSoundReleaseLong);
}

void KartRacingLineBattery::stopChargeEffects(bool withSound)
{
    // Uses the level at which the effects were started, not the current one, so the stop entry
    // matches the start entry even after a level-up.
    if (withSound && chargeEffectsOn != 0 && chargeEffectLevel < kMaxLevel)
        playSound(kSoundChargeStop + chargeEffectLevel);
    chargeEffectsOn = 0;
}

// The level must be up to date before the call, since the charge time sent and the banked and
// released sounds depend on it. Entering the same state again restarts `stateTime` and repeats the
// message.
void KartRacingLineBattery::enter(uint32_t newState)
{
    state = newState;
    stateTime = 0.0f;
    if (kart == nullptr)
        return;
    switch (newState) {
    case kNone: kartSendMessage(*kart, "RACINGLINEONNONE"); break;
    case kCharging: kartSendTime(*kart, "RACINGLINEONCHARGE", levelMaxTime()); break;
    case kBanked:
        if (level >= 1 && level <= kMaxLevel)
            playSound(kSoundBanked + level);
        kartSendMessage(*kart, "RACINGLINEONBANK");
        break;
    case kReleased:
        // A release with no level banked, as after activate, sends its message without a sound.
        if (level > 0)
            playSound(kSoundReleased);
        kartSendMessage(*kart, "RACINGLINEONRELEASE");
        break;
    default:
        // The default case is boosting. The statistic is counted for a local human player only,
        // while the message goes out for any kart.
        if (kart->isLocalHuman() && kart->player != nullptr && kart->owner != nullptr)
            kart->owner->addStatistic(*kart->player, kStatRacingLineBoosts, 1.0f);
        kartSendMessage(*kart, "RACINGLINEONBOOST");
        break;
    }
}

void KartRacingLineBattery::reset()
{
    // Runs before the fields are cleared so that a running charge sound gets its stop entry.
    stopChargeEffects(true);
    modelShown = 0;
    level = 0;
    // The state is set directly instead of through enter, so a reset sends no state message.
    state = kNone;
    activeTime = stateTime = chargeTime = pulseTime = 0.0f;
    brakeTime = offLineTime = tooSlowTime = triggerGuard = glowTime = 0.0f;
    charging = onLine = everOnLine = accelerating = acceleratorChanged = braking = 0;
    triggeredThisFrame = justActivated = 0;
    // With no last trigger, the first one after a reset is accepted although the guard time is
    // also 0.
    lastTrigger = nullptr;
    nextBoostDuration = -1.0f;
    inactive = 1;
}

// The level is cleared before enter, and the kNone message goes out before the deactivated one.
// The driving and line timers are left alone.
void KartRacingLineBattery::deactivate()
{
    inactive = 1;
    stopChargeEffects(false);
    level = 0;
    chargeTime = 0.0f;
    enter(kNone);
    if (kart != nullptr)
        kartSendMessage(*kart, "RACINGLINEDEACTIVATED");
}

// Serves both to wake an inactive battery and to restart an active one whose charge was lost;
// either way it begins at level 0.
void KartRacingLineBattery::activate()
{
    stopChargeEffects(false);
    inactive = 0;
    // The kart has to be found on the line again after this before `everOnLine` counts towards
    // charging.
    everOnLine = 0;
    justActivated = 1;
    level = 0;
    // On the line it starts as released, so pressing the accelerator is what moves it to charging.
    enter(onLine != 0 ? kReleased : kNone);
}

// The order matters: line contact and pedals feed the timers, the timers feed the state, and the
// sounds, model, dynamo and turning read the resulting state and level. On the grid nothing
// advances.
void KartRacingLineBattery::update(float dt)
{
    if (kart == nullptr)
        return;
    Kart& k = *kart;
    if (k.owner != nullptr && k.owner->getRaceState() == kRaceStateGrid)
        return;
    uint32_t surfaceBoost = 0;
    const bool line = findLineSurface(&surfaceBoost);
    const bool allowed = !k.stateMachine.isResetting();
    // Requested on each frame spent on the surface, and only where the kart is driven.
    if (k.locallyDriven && surfaceBoost != 0)
        k.requestBoost(surfaceBoost);
    const float minSpeed = tuning(KT_RACINGLINE_MIN_SPEED_PERCENTAGE) * k.getTopSpeedFactor();
    // While the kart is resetting it counts as off the line even if its wheels touch it.
    updateOnLine(line && allowed, minSpeed);
    readDriving();
    const bool charge = updateTimers(dt, minSpeed);
    updateState();
    updateSoundParameters();
    updateModel(charge && k.bottleRocket == nullptr && k.rocketRide == 0 && k.isLocalHuman());
    updateDynamo(dt);
    const GameValue* turnMultiplier = kartTuningValues().getRacingLineState(level).turnSpeedMult;
    // Multiplied in, so it combines with other factors already set; it follows updateState and so
    // uses this frame's level.
    if (turnMultiplier != nullptr && turnMultiplier->getPayload() != nullptr)
        k.locomotion.frameFactors[KartLocomotion::FACTOR_TURN] *= kartValueFloat(turnMultiplier);
    // Cleared last, so that a trigger reported between two updates is still seen by the timers and
    // the state of the next one.
    triggeredThisFrame = 0;
    justActivated = 0;
}

// Whether the kart is on the racing line, always true when the tuning says so; a boost surface
// under it is reported instead. The first flagged wheel on the ground decides.
bool KartRacingLineBattery::findLineSurface(uint32_t* surfaceBoost) const
{
    const Kart& k = *kart;
    // This return comes before the wheels are read, so no boost surface is reported while the
    // tuning flag is on.
    if (kartTuningValues().getFlag(KT_RACINGLINE_ALWAYS_ON))
        return true;
    if (k.inBubble != 0)
        return false;
    for (const WheelContact& wheel : k.physics.stableWheelContacts) {
        if (wheel.hasContact == 0 || wheel.surface == nullptr)
            continue;
        // On one wheel a super boost wins over a speed pad, and both win over the line; a boost
        // surface therefore counts as off the line.
        if (wheel.surface->superBoost) {
            *surfaceBoost = kSuperBoostSurface;
            return false;
        }
        if (wheel.surface->speedPad) {
            *surfaceBoost = kSpeedPadSurface;
            return false;
        }
        if (wheel.surface->racingLine)
            return true;
    }
    return false;
}

// Joining the line tells the HUD its allowances; leaving it is announced too.
void KartRacingLineBattery::updateOnLine(bool line, float minSpeed)
{
    Kart& k = *kart;
    const bool wasOnLine = onLine != 0;
    // Stays set after the kart leaves the line, until activate or reset clears it.
    everOnLine |= line ? 1 : 0;
    onLine = line ? 1 : 0;
    // Messages are sent only on a change, so staying on or off the line sends nothing.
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
}

// A kart simulated elsewhere reads its replicated velocity and pedal bytes.
void KartRacingLineBattery::readDriving()
{
    const Kart& k = *kart;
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
    // Set for the one frame in which the pedal changes; the banked state needs this edge, not just
    // a released pedal.
    acceleratorChanged = accelerating != wasAccelerating ? 1 : 0;
}

// The timers, and whether the battery charges this frame.
bool KartRacingLineBattery::updateTimers(float dt, float minSpeed)
{
    // These three measure unbroken stretches: one frame without the condition returns them to 0. A
    // `tooSlowTime` of 0 is therefore read elsewhere as fast enough this frame.
    tooSlowTime = speed < minSpeed ? tooSlowTime + dt : 0.0f;
    brakeTime = braking != 0 ? brakeTime + dt : 0.0f;
    offLineTime = onLine == 0 ? offLineTime + dt : 0.0f;
    // Capped at the limit, which is enough to end the "below the limit" test in onTrigger.
    triggerGuard = std::fmin(triggerGuard + dt, tuning(KT_RACINGLINE_MAX_TRIGGER_TIMER));
    chargeTime += dt;
    activeTime += dt;
    stateTime += dt;
    glowTime += dt;
    pulseTime += dt;
    // Charging needs a frame without a trigger and one of two cases: an active battery that has
    // touched the line since activation, or a kart coasting on the line at sufficient speed, even
    // with the battery inactive.
    const bool charge = triggeredThisFrame == 0 &&
                        ((inactive == 0 && (everOnLine != 0 || justActivated != 0)) ||
                         (onLine != 0 && accelerating == 0 && tooSlowTime == 0.0f));
    // Both the start and the end of charging restart the model's pulse.
    if ((charge ? 1 : 0) != charging)
        pulseTime = 0.0f;
    charging = charge ? 1 : 0;
    // Leaving the line for a single frame loses the progress towards the next level, but not the
    // levels already banked.
    if (onLine == 0)
        chargeTime = 0.0f;
    return charge;
}

// Moves the battery between its states (none, charging, banked, released, boosting); leaving the
// line too long, braking or going too slow loses the charge.
void KartRacingLineBattery::updateState()
{
    // An inactive battery wakes on the line when the kart coasts or has no level, and is either
    // fast enough or braking. The switch below then runs in the same frame with the new state.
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
        // With no level banked, braking or slowness ends charging at once; with a level banked
        // they are tolerated until the timers further down run out.
        if (level > 0 || (braking == 0 && tooSlowTime == 0.0f)) {
            // The time is compared with the old level's maximum before levelUp changes it. With a
            // maximum of 1.5 s at level 0, a charge of 1.52 s gives level 1, time 0 and the banked
            // state.
            if (chargeTime > levelMaxTime() && (level > 0 || tooSlowTime == 0.0f) && level < kMaxLevel) {
                levelUp();
                enter(kBanked);
            } else if (accelerating == 0) {
                enter(kReleased);
            }
        } else {
            enter(kReleased);
        }
        break;
    case kBanked:
        // Further charging needs the accelerator released and pressed again. `chargeTime` keeps
        // running meanwhile on the line, so that time counts for the next level. At the top level
        // the battery stays banked until it is fired or lost.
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
    // Relies on kBanked lying between kCharging and kReleased in the enum.
    if (state >= kCharging && state <= kReleased) {
        if (offLineTime > tuning(KT_RACINGLINE_MAX_LEAVE_TRACK_TIMER)) {
            // The sound comes first because deactivate clears the level it depends on.
            playLostCharge();
            deactivate();
        } else if (level > 0 && (brakeTime > tuning(KT_RACINGLINE_MAX_PRESS_BRAKE_TIMER) ||
                                 tooSlowTime > tuning(KT_RACINGLINE_MAX_TOO_SLOW_TIMER))) {
            playLostCharge();
            // Braking or slowness costs the level but leaves the battery active, whereas leaving
            // the line for too long switches it off.
            activate();
        }
    } else if (stateTime > kIdleStateTime) {
        // Covers none and boosting, so a boost ends at the shorter of this time and the tuned one.
        // Because deactivate restarts `stateTime`, a battery idle off the line repeats its
        // messages about once a second.
        deactivate();
    }
}

// The race position for every kart's sound; the charge level only for a local person's.
void KartRacingLineBattery::updateSoundParameters()
{
    Kart& k = *kart;
    k.audio.setParameter(kParamPosition, float(k.positionTracker.position));
    if (k.isLocalHuman()) {
        const float maxTime = levelMaxTime();
        // A maximum time of 0 or less reads as fully charged, which also avoids dividing by zero.
        k.audio.setParameter(kParamCharge, maxTime > 0.0f ? std::fmin(chargeTime / maxTime, 1.0f) : 1.0f);
    }
}

void KartRacingLineBattery::onTrigger(const void* trigger, float shortDuration, float mediumDuration,
                                      float longDuration, bool flagged)
{
    if (kart == nullptr)
        return;
    Kart& k = *kart;
    // Off course: the kart waits for its respawn in the reset ghost.
    const bool blocked = k.trackProgress.respawning != 0 && k.stateMachine.isResetting();
    // Set before the rejections, so even a repeated or blocked trigger keeps the battery from
    // charging in the next update.
    triggeredThisFrame = 1;
    // Only the same trigger has to wait for the guard time; a different one is accepted at once.
    if (trigger == lastTrigger && triggerGuard < tuning(KT_RACINGLINE_MAX_TRIGGER_TIMER))
        return;
    if (blocked)
        return;
    // Recorded only after the blocked test, so a trigger passed while blocked can still fire
    // afterwards.
    lastTrigger = trigger;
    triggerGuard = 0.0f;
    k.audio.boostPending = 1;
    // Crossing a trigger off the line forfeits the charge; the level then is 0 and the next branch
    // deactivates the battery.
    if (onLine == 0) {
        playLostCharge();
        level = 0;
    }
    if (level == 0) {
        deactivate();
    } else {
        playSound(kSoundFire);
        // Each level has its own bit; the first entry only aligns the index. Level 3 without the
        // flag requests the battery bit with 4 and uses the long duration.
        static const uint32_t kinds[] = {0, 1, 2, 4};
        const float durations[] = {-1.0f, shortDuration, mediumDuration, longDuration};
        const uint32_t released = level > kMaxLevel ? kMaxLevel : level;
        if (k.locallyDriven) {
            // Stored before the boost is requested, so the duration is already in place when the
            // request is made.
            nextBoostDuration = durations[released];
            k.requestBoost(kBatteryBoost | kinds[released] | (flagged ? kFlaggedBoost : 0));
        }
        // The level is kept during the boost, so its turn multiplier stays in force until
        // deactivate clears it.
        enter(kBoosting);
        if (released == kMaxLevel && k.skinComponent != nullptr)
            k.skinComponent->requestReaction(kLongGesture, 0, kGestureDelay, kGestureTimeout, false);
    }
    if (k.locallyDriven) {
        // Level 0 in this message means the pass released no charge.
        RacingLinePassMessage m = {{0, 0}, &k, level};
        send(k, "RACINGLINEPASS", m);
    }
}

namespace {

void levelColour(uint32_t level, float out[4])
{
    const GameValue* colour = kartTuningValues().getRacingLineState(level).colour;
    for (uint32_t i = 0; i < 4; ++i)
        out[i] = kartValueListItem(colour, i);
}

} // namespace

void KartRacingLineBattery::updateModel(bool shown)
{
    modelShown = shown ? 1 : 0;
    // While hidden, the model's values keep their last contents.
    if (!shown)
        return;
    const float scaleLength = tuning(KT_RACINGLINE_BATTERY_SCALE_LEN);
    // One parabolic pulse over the scale length: with 0.5 s it is 0 at the start, full at 0.25 s
    // and 0 again from 0.5 s on. A length of 0 gives no pulse.
    const float d = scaleLength != 0.0f ? 2.0f * pulseTime / scaleLength - 1.0f : 1.0f;
    modelPulse = std::fmax(0.0f, std::fmin(1.0f - d * d, 1.0f)) * tuning(KT_RACINGLINE_BATTERY_MAX_SCALE);
    // This tuning value acts as a rate, not a duration: with 2 the glow peaks at 0.5 s and is gone
    // at 1 s.
    const float t = 1.0f - glowTime * tuning(KT_RACINGLINE_BATTERY_GLOW_TIME);
    modelGlow = std::fmax(0.0f, std::fmin(1.0f - t * t, 1.0f)) * tuning(KT_RACINGLINE_BATTERY_GLOW_POWER);
    modelFade = onLine != 0 ? 1.0f : tuning(KT_RACINGLINE_FADE_OUT_PERCENT);
    for (uint32_t i = 0; i < 3; ++i)
        chamberFill[i] = (kartValueFloat(kartTuningValues().getRacingLineState(i + 1).chamberPercent) + 1.0f) * 0.01f;
    if (state == kCharging) {
        float from[4], to[4];
        levelColour(level, from);
        // At the top level both ends are the same colour, so the blend has no effect and no level
        // past the last is read.
        levelColour(level < kMaxLevel ? level + 1 : level, to);
        const float maxTime = levelMaxTime();
        const float x = maxTime > 0.0f ? std::fmin(chargeTime / maxTime, 1.0f) : 1.0f;
        // The level's graph shapes the blend, so the colour need not follow the charge time
        // linearly.
        const float step = kartValueGraph(kartTuningValues().getRacingLineState(level).graph, x);
        for (uint32_t i = 0; i < 4; ++i)
            modelColour[i] = from[i] + (to[i] - from[i]) * step;
    } else if (state == kBanked || state == kReleased) {
        levelColour(level, modelColour);
    } else {
        for (float& c : modelColour)
            c = kUnlitChannel;
    }
}

void KartRacingLineBattery::updateDynamo(float dt)
{
    if (kartTuningValues().getFlag(KT_RACINGLINE_ENABLE_VFX_TESTING)) {
        const GameValue* colour = kartTuningValues().getHandle(KT_RACINGLINE_DYNAMO_COLOUR);
        GameValuePayload* payload = colour != nullptr ? colour->getPayload() : nullptr;
        // The type is checked before the cast; with any other payload the previous colour stays.
        if (payload != nullptr && payload->getType() == GAME_VALUE_COLOUR) {
            const GameValueRgba c = static_cast<GameValueColour*>(payload)->getPacked();
            const uint8_t channels[4] = {c.r, c.g, c.b, c.a};
            for (uint32_t i = 0; i < 4; ++i)
                dynamoColour[i] = float(channels[i]) / 255.0f;
        }
        dynamoSpeed = tuning(KT_RACINGLINE_DYNAMO_ANIM_SPEED);
    } else if (inactive == 0 && charging != 0) {
        // Starts once per level, not every frame, and not at the top level. The old effects stop
        // without a sound because the new level's start sound follows directly.
        if (level < kMaxLevel && (chargeEffectsOn == 0 || chargeEffectLevel != level)) {
            stopChargeEffects(false);
            chargeEffectsOn = 1;
            chargeEffectLevel = level;
            playSound(kSoundChargeStart + level);
        }
        const float maxTime = levelMaxTime();
        const float x = maxTime > 0.0f ? std::fmin(chargeTime / maxTime, 1.0f) : 1.0f;
        const float g = kartValueGraph(kartTuningValues().getRacingLineState(level).graph, x);
        const float low = tuning(KT_RACINGLINE_MIN_DYNAMO_ANIM_SPEED);
        // With limits of 1 and 5, a graph value of 0.5 gives a speed of 3.
        dynamoSpeed = low + (tuning(KT_RACINGLINE_MAX_DYNAMO_ANIM_SPEED) - low) * g;
        levelColour(level < kMaxLevel ? level + 1 : level, dynamoColour);
    } else {
        // The speed is not changed here, so the phase keeps advancing at its last value; an active
        // battery's dynamo is hidden through its alpha instead.
        stopChargeEffects(false);
        if (inactive == 0)
            dynamoColour[3] = 0.0f;
    }
    dynamoPhase += dynamoSpeed * dt;
    // Starting over at 0 keeps the phase small enough for a float to resolve the small step of
    // each frame.
    if (dynamoPhase > kDynamoPhaseWrap)
        dynamoPhase = 0.0f;
}

} // namespace game
