// The racing-line state's running times and the throttle it takes back while banking.
#include "ai/AIRacingLineState.h"

#include "ai/AIDriver.h"

#include <cmath>

namespace game {

void AIRacingLineState::reset()
{
    choice.reset();
    banked = 0;
    active = released = false;
    brakeTime = coastTime = throttleTime = slowTime = 0.0f;
    releaseValue = charge = 0.0f;
    m1 = releaseScale = m3 = slowSpeed = 0.0f;
    position = up = qevo::QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
}

// The release scale is read back from the choice, so it carries the cap of 0.5. The running times
// are not cleared here: update holds them at 0 while inactive, but a start during an active
// attempt lets them run on.
void AIRacingLineState::start(float skill, float first, float scale, float third, float slow, float charged,
                              BandDrawSeed seed)
{
    RacingLineActivation activation = {};
    activation.x = skill;
    activation.p2 = scale;
    choice.onRacingLineActivated(activation, seed);
    m1 = first;
    releaseScale = choice.p2;
    m3 = third;
    slowSpeed = slow;
    charge = charged;
    banked = 0;
    active = true;
    released = false;
}

// Clearing the release makes limitThrottle coast again if more banks are wanted.
void AIRacingLineState::onBank()
{
    ++banked;
    released = false;
}

void AIRacingLineState::onRelease()
{
    released = true;
    // With x 0.6 and a scale of 0.5 the kart coasts on for 0.4 * 0.5 = 0.2 s after the release;
    // once the drawn number of banks is made there is no wait.
    releaseValue = banked < choice.chosenBand ? (1.0f - choice.x) * releaseScale : 0.0f;
}

void AIRacingLineState::update(float dt, float speed, bool throttleOn, bool braking, const qevo::QeVector4& at,
                               const qevo::QeVector4& kartUp)
{
    if (!active) {
        brakeTime = coastTime = throttleTime = slowTime = releaseValue = 0.0f;
    } else {
        slowTime = slowSpeed > speed ? slowTime + dt : 0.0f;
        brakeTime = braking ? brakeTime + dt : 0.0f;
        coastTime = !throttleOn ? coastTime + dt : 0.0f;
        throttleTime = throttleOn ? throttleTime + dt : 0.0f;
        releaseValue = std::fmax(0.0f, releaseValue - dt);
    }
    position = at;
    up = kartUp;
    // Comes last, so when the attempt ends here the position and up vector just stored are zeroed
    // as well.
    if (active && slowTime > kSlowLimit)
        reset();
}

// Banks still to make: coast (no throttle) until the release; the banks made: hold the throttle
// for three quarters of the charge, then let go so the kart banks again.
void AIRacingLineState::limitThrottle(AIKartControls* controls, bool releasedArg, int32_t maxBank) const
{
    // With releasedArg set, one bank made is enough to take the hold-then-let-go branch, whatever
    // the target.
    const int32_t limit = releasedArg ? 0 : kBankLimit;
    const int32_t target = choice.chosenBand < maxBank ? choice.chosenBand : maxBank;
    if (!active)
        return;
    const bool heldLongEnough = throttleTime > kThrottleShare * charge;
    if (releasedArg && banked > limit) {
        if (heldLongEnough)
            controls->throttle = 0.0f;
        return;
    }
    if (target <= banked) {
        // A driver aiming for all three banks keeps the throttle after the last one, as there is
        // no further bank to let go for. Otherwise, a charge of 2 cuts the throttle after 1.5 s of
        // holding it.
        if (target != kBankLimit && heldLongEnough)
            controls->throttle = 0.0f;
        return;
    }
    // Only a positive throttle is cut; a negative one is left as it is.
    if ((!released || releaseValue > 0.0f) && controls->throttle > 0.0f)
        controls->throttle = 0.0f;
}

} // namespace game
