// The tutorial hints' timers.
#include "kart/component/KartTutorialHints.h"

#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartModule.h"
#include "kart/values/KartValueBinding.h"

namespace game {

namespace {

// Race modes in which the last-place hint runs.
enum : uint32_t { kModeCatchTheTrophy = 3, kModeGates = 5, kModeTotalRacing = 6 };
// Racing-line battery states and the charge at which the racing-line hint goes.
enum : uint32_t { kBatteryCharging = 1, kBatteryBanked = 2, kBatteryBoosting = 4, kBatteryFullLevel = 3 };
// The race position index of the kart the last one is measured against (the eleventh).
constexpr uint32_t kEleventhPosition = 10;

// One copy of the tuning values serves every kart's hints, so the frame steps read plain members
// and look up no keys. The times are compared with sums of dt. pitExpectedDamageState is compared
// with the damage state number, and a state at or below it calls for the pit.
struct TutorialValues {
    float accelerationActivateTime;
    float accelerationDeactivateTime;
    float reverseTime;
    float reverseDeactivateTime;
    float reverseConeBaseDistance;
    float reverseConeBaseRadius;
    float reverseConeHeight;
    float pitExpectedDamageState;
    float powerupResetTime;
    float powerupTime;
    bool ignoreKersIfTrophies;
    float lastPositionTime;
    float lastPlaceMinDistance;
};

TutorialValues s_values = {};
// Guards only the first fetch: an edited value reaches the hints at the next refreshValues, not
// before.
bool s_valuesFetched = false;

float readFloat(const char* key)
{
    return kartValueFloat(getGameValue(key));
}

} // namespace

// One flag for the whole class: the last local human's kart to run start decides it for all
// instances.
bool KartTutorialHints::lastPlaceHintOn = false;

void KartTutorialHints::refreshValues()
{
    s_values.accelerationActivateTime = readFloat("tutorials.accelerationActivateTime");
    s_values.accelerationDeactivateTime = readFloat("tutorials.accelerationDeactivateTime");
    s_values.reverseTime = readFloat("tutorials.reverseTime");
    s_values.reverseDeactivateTime = readFloat("tutorials.reverseDeactivateTime");
    s_values.reverseConeBaseDistance = readFloat("tutorials.reverseConeBaseDistance");
    s_values.reverseConeBaseRadius = readFloat("tutorials.reverseConeBaseRadius");
    s_values.reverseConeHeight = readFloat("tutorials.reverseConeHeight");
    s_values.pitExpectedDamageState = readFloat("tutorials.pitExpectedDamageState");
    s_values.powerupResetTime = readFloat("tutorials.powerupResetTime");
    s_values.powerupTime = readFloat("tutorials.powerupTime");
    s_values.ignoreKersIfTrophies = kartValueFlag(getGameValue("tutorials.ignoreKersIfTrophies"));
    s_values.lastPositionTime = readFloat("tutorials.lastPositionTime");
    s_values.lastPlaceMinDistance = readFloat("kart_global.race.12th_pos_min_distance_to_score");
    s_valuesFetched = true;
}

bool KartTutorialHints::isForLocalHuman() const
{
    return kart != nullptr && kart->isLocalHuman();
}

void KartTutorialHints::attach(Kart& owner)
{
    kart = &owner;
    // The fetch has to come before reset, which copies lastPositionTime into lastPlaceWait; the
    // other way round the first kart would begin with a wait of 0.
    if (!s_valuesFetched)
        refreshValues();
    if (isForLocalHuman())
        reset();
}

void KartTutorialHints::detach()
{
    facingObstacle = 0;
    kart = nullptr;
}

// True without services or without a pending tutorial event. During a pending event it is true
// only when the ignoreKersIfTrophies value is set and the player has at least one trophy. The
// result holds until the next reset; it switches the racing-line hint off and makes the pit hint
// wait a lap.
bool KartTutorialHints::computeOutsideTutorialEvent() const
{
    KartGameServices* services = kart != nullptr ? kart->owner : nullptr;
    if (services == nullptr || !services->isTutorialEventPending())
        return true;
    const Player* player = kart->getPlayer();
    const bool hasTrophy = player != nullptr && player->trophyCount >= 1;
    return s_values.ignoreKersIfTrophies && hasTrophy;
}

void KartTutorialHints::reset()
{
    for (float& hint : hints)
        hint = 0.0f;
    // A wait of 0 means not armed, so these three hints stay quiet until start fills the waits.
    // damageTime 0 likewise lets noteDamage record again.
    accelerateWait = accelerateHold = powerupWait = 0.0f;
    damageTime = 0.0f;
    damageLap = 0;
    inPitZone = pitHintBlocked = 0;
    reverseWait = reverseHold = coneMoveTimer = 0.0f;
    facingObstacle = 0;
    outsideTutorialEvent = computeOutsideTutorialEvent() ? 1 : 0;
    active = 0;
    // Start does not touch this wait, so it gets its full length here.
    lastPlaceWait = s_values.lastPositionTime;
}

void KartTutorialHints::start()
{
    if (!isForLocalHuman())
        return;
    const uint32_t mode = kart->owner != nullptr ? kart->owner->getRaceMode() : 0;
    lastPlaceHintOn = mode == kModeCatchTheTrophy || mode == kModeGates || mode == kModeTotalRacing;
    active = 1;
    // Only a wait above 0 counts as armed, so a tuning value of 0 leaves that hint off until the
    // next start.
    accelerateWait = s_values.accelerationActivateTime;
    powerupWait = s_values.powerupTime;
    reverseWait = s_values.reverseTime;
}

void KartTutorialHints::noteDamage(uint32_t damageState)
{
    // A damageTime other than 0 means a damage is already on record, and the first one is kept
    // because the lap count in updatePit is measured from it.
    if (kart == nullptr || damageTime != 0.0f || float(damageState) > s_values.pitExpectedDamageState)
        return;
    damageTime = kart->owner != nullptr ? kart->owner->getRaceTime() : 0.0f;
    damageLap = kart->trackProgress.lapCount;
}

void KartTutorialHints::noteConeContact(bool driveableSurface, bool ownBody)
{
    if (!driveableSurface && !ownBody)
        facingObstacle = 1;
}

void KartTutorialHints::send(uint32_t hint, bool shown)
{
    if (!isForLocalHuman() || kart->owner == nullptr)
        return;
    const int32_t localIndex = kart->getPlayer()->getLocalIndex();
    kart->owner->sendHintMessage(localIndex >= 0 ? uint32_t(localIndex) : 0, kFirstMessage + hint, shown);
}

// A hint on screen is left alone, so its shown time runs on and no second message goes out. A
// fading hint is negative and passes the test: it is shown again and its pending hide message is
// dropped.
void KartTutorialHints::show(uint32_t hint)
{
    if (hints[hint] > 0.0f)
        return;
    send(hint, true);
    hints[hint] = kShownStart;
}

// A hint shown for a while lingers less: it stays at most about three seconds after being shown.
void KartTutorialHints::hide(uint32_t hint)
{
    if (hints[hint] <= 0.0f)
        return;
    // Shown for 1 s the value is 1.01, which becomes -1.99 and leaves about two more seconds.
    // Shown for 5 s it is 5.01; 2.01 is above -0.01, so the hint takes -0.01 and goes almost at
    // once.
    const float lingering = hints[hint] - kHideLinger;
    hints[hint] = lingering < kHideAtOnce ? lingering : kHideAtOnce;
}

void KartTutorialHints::hideAtOnce(uint32_t hint)
{
    if (hints[hint] > 0.0f)
        hints[hint] = kHideAtOnce;
}

void KartTutorialHints::hidePowerupHint()
{
    hide(kUsePowerup);
    powerupWait = 0.0f;
}

void KartTutorialHints::update(float dt)
{
    if (active == 0 || !isForLocalHuman())
        return;
    updateReverse(dt);
    updateAccelerate(dt);
    updatePowerup(dt);
    updatePit();
    if (outsideTutorialEvent == 0)
        updateRacingLine();
    if (lastPlaceHintOn)
        updateLastPlace(dt);
    // Runs last, so a hint set to -0.01 by a step above already sends its hide message in this
    // update when dt is 0.01 or more.
    advanceHints(dt);
}

void KartTutorialHints::moveCone(float dt)
{
    coneMoveTimer += dt;
    if (coneMoveTimer < kConeMovePeriod)
        return;
    coneMoveTimer = 0.0f;
    // A fresh sample: the contacts of the next half second decide again.
    facingObstacle = 0;
}

void KartTutorialHints::updateReverse(float dt)
{
    if (isShown(kReverse)) {
        // Each obstacle contact refills the hold, so the hint starts hiding only after
        // reverseDeactivateTime without one.
        reverseHold = facingObstacle != 0 ? s_values.reverseDeactivateTime : reverseHold - dt;
        if (reverseHold <= 0.0f)
            hide(kReverse);
    } else if (reverseWait > 0.0f) {
        // The wait has to run down in one stretch: an update without the flag puts it back to the
        // full time. Once the hint has been shown the wait stays 0, so it is raised once per
        // start.
        if (facingObstacle != 0)
            reverseWait -= dt;
        else
            reverseWait = s_values.reverseTime;
        if (reverseWait <= 0.0f) {
            show(kReverse);
            reverseWait = 0.0f;
            reverseHold = s_values.reverseDeactivateTime;
        }
    }
    // Clears the flag only after the wait and the hold above have used it.
    moveCone(dt);
}

// Two opposing timers: the wait runs while the throttle is released and the hold runs while it is
// pressed, and each refills the other. Whichever reaches 0 first decides between showing the hint
// and dropping it until the next start.
void KartTutorialHints::updateAccelerate(float dt)
{
    const bool pressed = kart->locomotion.throttle > 0.0f;
    if (isShown(kAccelerate)) {
        if (pressed)
            accelerateHold -= dt;
        else
            accelerateHold = s_values.accelerationDeactivateTime;
        if (accelerateHold <= 0.0f) {
            hide(kAccelerate);
            accelerateWait = 0.0f;
        }
        return;
    }
    if (accelerateWait <= 0.0f)
        return;
    if (!pressed) {
        accelerateWait -= dt;
        accelerateHold = s_values.accelerationDeactivateTime;
    } else {
        accelerateWait = s_values.accelerationActivateTime;
        accelerateHold -= dt;
    }
    // A driver who has held the throttle long enough needs no accelerate hint any more.
    if (accelerateHold <= 0.0f) {
        accelerateWait = 0.0f;
    } else if (accelerateWait <= 0.0f) {
        show(kAccelerate);
        accelerateWait = 0.0f;
        accelerateHold = s_values.accelerationDeactivateTime;
    }
}

void KartTutorialHints::updatePowerup(float dt)
{
    const Player* player = kart->getPlayer();
    // A leader, or a kart without race data, pauses the wait instead of losing it.
    const bool leading = player == nullptr || player->raceData == nullptr || player->raceData->positionIndex == 0;
    if (powerupWait <= 0.0f || leading)
        return;
    // The wait runs only while a power-up is held. With empty hands it is raised to at least
    // powerupResetTime, so a new power-up is not followed by the hint at once.
    if (!kart->powerupHolder.isEmpty())
        powerupWait -= dt;
    else if (powerupWait < s_values.powerupResetTime)
        powerupWait = s_values.powerupResetTime;
    if (powerupWait <= 0.0f && !isShown(kUsePowerup))
        show(kUsePowerup);
}

void KartTutorialHints::updatePit()
{
    if (isShown(kGoToPit)) {
        if (pitHintBlocked != 0)
            hideAtOnce(kGoToPit);
        else if (inPitZone == 0)
            hide(kGoToPit);
    } else if (inPitZone != 0 && pitHintBlocked == 0 && damageTime != 0.0f) {
        const float raceTime = kart->owner != nullptr ? kart->owner->getRaceTime() : 0.0f;
        const uint32_t lap = kart->trackProgress.lapCount;
        // For a damage on lap 2 this turns true on lap 3 once the race clock has passed the damage
        // time, and from lap 4 on whatever the clock says.
        const bool lapLater = (raceTime > damageTime && lap == damageLap + 1) || lap > damageLap + 1;
        const bool damaged = float(kart->damage.state) <= s_values.pitExpectedDamageState;
        if ((outsideTutorialEvent == 0 || lapLater) && damaged)
            show(kGoToPit);
    }
    // The zone has to be reported again before each update; without a fresh notePitZone the next
    // one starts hiding the hint.
    inPitZone = 0;
}

void KartTutorialHints::updateRacingLine()
{
    const KartRacingLineBattery& battery = kart->racingLineBattery;
    if (isShown(kRacingLine)) {
        if (battery.inactive != 0)
            hideAtOnce(kRacingLine);
    } else if (battery.inactive == 0 && (battery.state == kBatteryCharging || battery.state == kBatteryBanked) &&
               battery.level > 0) {
        show(kRacingLine);
    }
    // A full charge being released shows that the driver has understood, so the hint begins to
    // fade; lower levels leave it up.
    if (battery.state == kBatteryBoosting && battery.level == kBatteryFullLevel)
        hide(kRacingLine);
}

// In last place (beyond the eleventh) with the eleventh kart out of reach.
bool KartTutorialHints::isFarBehindInLastPlace() const
{
    const Player* player = kart->getPlayer();
    if (player == nullptr || player->raceData == nullptr || player->raceData->positionIndex <= kEleventhPosition)
        return false;
    KartModule* module = kart->owner != nullptr ? kart->owner->getKartModule() : nullptr;
    for (uint32_t i = 0; module != nullptr && i < KartModule::kMaxKarts; ++i) {
        const Kart* other = module->getKart(i);
        const Player* otherPlayer = other != nullptr ? other->getPlayer() : nullptr;
        if (otherPlayer == nullptr || otherPlayer->raceData == nullptr ||
            otherPlayer->raceData->positionIndex != kEleventhPosition)
            continue;
        // The first kart found at that position settles the answer. The gap must be strictly
        // greater than the minimum distance.
        return other->positionTracker.raceDistance - kart->positionTracker.raceDistance > s_values.lastPlaceMinDistance;
    }
    return false;
}

void KartTutorialHints::updateLastPlace(float dt)
{
    if (!isFarBehindInLastPlace()) {
        // Any update within reach refills the wait, so the hint needs lastPositionTime of unbroken
        // distance.
        lastPlaceWait = s_values.lastPositionTime;
        hide(kLastPlace);
        return;
    }
    lastPlaceWait -= dt;
    if (lastPlaceWait <= 0.0f) {
        lastPlaceWait = s_values.lastPositionTime;
        show(kLastPlace);
    }
}

void KartTutorialHints::advanceHints(float dt)
{
    for (uint32_t hint = 0; hint < kHintCount; ++hint) {
        float& value = hints[hint];
        // Counting up from a negative value makes the 0 crossing happen once, so one hide message
        // goes out per fade.
        if (value < 0.0f) {
            value += dt;
            if (value >= 0.0f) {
                send(hint, false);
                value = 0.0f;
            }
        } else if (value > 0.0f) {
            value += dt;
        }
    }
}

} // namespace game
