// Reading a kart's controls: named actions of the kart's input component for a local player, the
// AI driver system's controls for a computer-driven kart.
#include "kart/driving/KartInput.h"

#include "engine/systems/input/QeInputComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"

namespace game {

using namespace qevo;

namespace {

constexpr uint32_t kRaceRunning = 2;
// Either bit can move the use action in update from the per-frame onUsePressed call to the
// held-press branch.
constexpr uint32_t kPickupBonanza = 0x80;
constexpr uint32_t kBlueBubbleAimAssist = 0x400;

// Interned once: action ids are words compared by address.
struct KartActions {
    QeInputActionIdWrapper accelerate{"Accelerate"};
    QeInputActionIdWrapper brake{"Brake"};
    QeInputActionIdWrapper steerLeft{"Steer Left"};
    QeInputActionIdWrapper steerRight{"Steer Right"};
    QeInputActionIdWrapper use{"Use"};
    QeInputActionIdWrapper drop{"Drop"};
    QeInputActionIdWrapper forwardFire{"Forward Fire"};
    QeInputActionIdWrapper backwardFire{"Backward Fire"};
    QeInputActionIdWrapper altFire{"Alt Fire"};
    QeInputActionIdWrapper changeCamera{"Change Camera"};
    QeInputActionIdWrapper resetCar{"Reset Car"};
};

// The ids are built on the first call and shared by every later one, so a reader does no interning
// of its own.
const KartActions& kartActions()
{
    static const KartActions actions;
    return actions;
}

// The runtime type check guards the static_cast: a missing component or one of another type gives
// null, which callers treat as no component input.
const QeInputComponent* inputOf(const KartInput& input)
{
    const QeGameComponent* c = input.inputComponent;
    if (c == nullptr || !c->getTypeInfo()->isA(&QeInputComponent::typeInfo))
        return nullptr;
    return static_cast<const QeInputComponent*>(c);
}

// One frame's intentions, whoever had them.
struct Intentions {
    KartControls controls;
    float useValue = 0.0f;
    uint8_t altFire = 0;
    uint8_t lookBehind = 0;
    uint8_t reset = 0;
};

// The component is read first and the keyboard and mouse record is laid over it. The record only
// sets controls and clears none, so either source can hold a pedal, and it is read even without an
// input component.
void readPlayer(KartInput& input, Kart& kart, Intentions& out)
{
    const KartActions& a = kartActions();
    if (const QeInputComponent* c = inputOf(input)) {
        out.controls.throttle = c->getActionValue(a.accelerate);
        out.controls.brake = c->getActionValue(a.brake);
        // Two one-sided actions make one signed axis: right 0.75 with left 0.25 gives 0.5, and
        // equal values cancel to 0.
        out.controls.steer = c->getActionValue(a.steerRight) - c->getActionValue(a.steerLeft);
        out.controls.use = c->isActionPressed(a.use) ? 1 : 0;
        out.controls.drop = c->isActionPressed(a.drop) ? 1 : 0;
        out.controls.fireForwards = c->getActionValue(a.forwardFire) >= KartInput::kFireThreshold ? 1 : 0;
        out.controls.fireBackwards = c->getActionValue(a.backwardFire) >= KartInput::kFireThreshold ? 1 : 0;
        out.altFire = c->getActionValue(a.altFire) >= KartInput::kFireThreshold ? 1 : 0;
        out.lookBehind = c->getActionValue(a.changeCamera) >= KartInput::kFireThreshold ? 1 : 0;
        out.reset = c->isActionPressed(a.resetCar) ? 1 : 0;
        // The analogue value is kept beside the pressed flag because update ends a held use only
        // when this value is exactly 0.
        out.useValue = c->getActionValue(a.use);
    }
    KartMouseRecord mouse;
    if (kart.owner == nullptr || !kart.owner->getKeyboardMouse(kart, &mouse))
        return;
    if (mouse.keys[0] != 0)
        out.controls.throttle = 1.0f;
    if (mouse.keys[2] != 0)
        out.controls.brake = 1.0f;
    if (mouse.keys[1] != 0)
        out.lookBehind = 1;
    if (mouse.wheel[0] < 0)
        out.controls.fireBackwards = 1;
    if (mouse.wheel[1] > 0)
        out.controls.fireForwards = 1;
    // A fire direction alone only picks the request, so it must also count as a use. This covers
    // directions the component set above too, but only when a record was read.
    if (out.controls.fireForwards != 0 || out.controls.fireBackwards != 0)
        out.controls.use = 1;
}

float clampSteer(float s)
{
    return s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
}

} // namespace

void KartInput::readRawActions(float out[4]) const
{
    // Cleared before the early return, so the caller gets defined values on every path.
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    const QeInputComponent* c = inputOf(*this);
    if (c == nullptr || (kart != nullptr && kart->aiDriven != 0))
        return;
    const KartActions& a = kartActions();
    out[0] = c->getActionValue(a.accelerate);
    out[1] = c->getActionValue(a.brake);
    out[2] = c->getActionValue(a.steerLeft);
    out[3] = c->getActionValue(a.steerRight);
}

void KartInput::update(float dt)
{
    if (kart == nullptr)
        return;
    Kart& k = *kart;
    KartGameServices* services = k.owner;
    Intentions in;
    const bool ai = k.aiDriven != 0;
    if (ai) {
        // Without services the controls keep their zero defaults and the kart coasts.
        if (services != nullptr)
            services->getAiKartControls(k, &in.controls);
        // The AI gives only a flag, so 1 or 0 stands for the analogue value and the release test
        // below works for both kinds of driver.
        in.useValue = in.controls.use != 0 ? 1.0f : 0.0f;
        lookBehind = 0;
    } else {
        readPlayer(*this, k, in);
        KartControls& c = in.controls;
        if (services != nullptr && services->isMirrorMode())
            c.steer = -c.steer;
        c.steer = clampSteer(c.steer);

        // Missing services count as a race that is not running, which forces look behind off.
        const bool honoured = services != nullptr && services->getRaceState() == kRaceRunning;
        lookBehind = honoured && in.lookBehind != 0 ? 1 : 0;
        if (services != nullptr && honoured)
            services->setLookBehind(k, lookBehind != 0);

        // Inside a volume the action does nothing; the respawn from the previous volume comes
        // with respawn placement.
        if (in.reset != 0 && k.trackProgress.volume == nullptr && k.trackProgress.previousVolume == nullptr)
            k.placeAtRespawnPoint();

        // Steering and look behind do not count as input.
        const bool touched = c.throttle > 0.0f || c.brake > 0.0f || c.fireForwards != 0 || c.fireBackwards != 0 ||
                             in.altFire != 0 || c.use != 0 || c.drop != 0;
        // anyInput still holds the previous frame's answer here, so it must be updated after this
        // test. The first quiet frame adds nothing: input in frame 1 and none in frames 2 and 3
        // leaves idleTime at one dt.
        if (touched)
            idleTime = 0.0f;
        else if (anyInput == 0)
            idleTime += dt;
        anyInput = touched ? 1 : 0;

        // This flip comes on top of the mirror one, so with both active 0.4 becomes -0.4 and then
        // 0.4 again.
        if (punchDrunk != 0)
            c.steer = -c.steer;
    }
    const KartControls& c = in.controls;
    KartLocomotion& motion = k.locomotion;
    motion.steer = c.steer;
    motion.throttle = c.throttle;
    motion.brake = c.brake;
    // A sum, not a difference: both pedals fully down give 2 here, while throttle minus brake
    // would give 0.
    motion.pedalSum = c.throttle + c.brake;

    k.onDropPressed(c.drop != 0);

    // The order sets the priority: forwards beats alternative, which beats backwards. Looking
    // behind alone selects backwards, and a forward press still overrides it.
    if (c.fireForwards != 0)
        fireRequest = FIRE_FORWARDS;
    else if (in.altFire != 0)
        fireRequest = FIRE_ALTERNATIVE;
    else if (c.fireBackwards != 0 || lookBehind != 0)
        fireRequest = FIRE_BACKWARDS;
    else
        fireRequest = FIRE_NONE;

    const bool holdToFire =
        (k.teamModifierBits & kPickupBonanza) != 0 || ((k.teamModifierBits & kBlueBubbleAimAssist) != 0 && !ai);
    if (!holdToFire) {
        k.onUsePressed(c.use != 0);
    } else if (c.use != 0 && fireHeld == 0) {
        // Latched at the press, since the alternative button may be let go before use is.
        altFireAtUsePress = in.altFire;
        fireHeld = 1;
        holdClock = 0.0f;
    } else if (fireHeld != 0 && in.useValue == 0.0f) {
        // Replaces the request chosen above for the release frame only; the next update works it
        // out afresh.
        if (altFireAtUsePress != 0)
            fireRequest = FIRE_ALTERNATIVE;
        fireHeld = 0;
    }
}

} // namespace game
