// The fuel tank.
#include "kart/component/KartFuelTank.h"

#include "base/core/QeTrace.h"
#include "databases/RaceKartClass.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValueDivide.h"
#include "kart/component/Kart.h"
#include "kart/driving/KartModifiers.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/values/KartTuningValues.h"
#include "osd/kart/PlayerHudData.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

// Keeps a kart's fuel as a fraction of a full tank, from 0 to 1, and turns it into factors for top
// speed, turning and wheel turning. On the machine that drives the kart, a frame first burns fuel
// and then applies the factors; the refuel effect is advanced on every machine. After a change of
// level here, recomputeFactors must run, or the factors and the display go stale. The HUD's
// fuelLevel doubles as memory: its old value tells that routine whether the tank has just run dry
// or crossed a twelfth.
constexpr float kTenths = 10.0f;
constexpr float kTwelfths = 12.0f;

// The capacity every fraction is taken of; 0 when the data gives none that can divide.
float tankCapacity()
{
    const float capacity = kartTuningValues().get(KT_FUEL_TANK_CAPACITY);
    // NaN fails the comparison and infinity fails isfinite, so callers can test for an unusable
    // capacity with a plain == 0.
    return capacity > 0.0f && std::isfinite(capacity) ? capacity : 0.0f;
}

// A level crosses a tenth when its tenths count changes.
float tenths(float level)
{
    // 0.52 gives 5 and 0.49 gives 4, so that burn crosses a tenth. A full tank gives 10, so even a
    // small burn from full counts as a crossing to 9.
    return std::floor(level * kTenths);
}

QeVector4 kartPosition(const Kart& kart)
{
    QeVector4 p = kart.kartTransform.row[3];
    p.w = 0.0f;
    return p;
}

} // namespace

bool KartFuelTank::simulatedHere() const
{
    // Callers such as consume and recomputeFactors rely on the null check here before they
    // dereference kart.
    return kart != nullptr && kart->locallyDriven;
}

void KartFuelTank::reset()
{
    if (enabled == 0 || kart == nullptr)
        return;
    const float capacity = tankCapacity();
    if (capacity == 0.0f) {
        // The flag is shared by all tanks, so the trace is written once however many karts reset.
        static bool traced = false;
        if (!traced)
            qeTraceChannel("KART", "fuel.fuel_tank_capacity is not above 0: tanks stay full\n");
        traced = true;
    }
    // A start fuel of 30 with a capacity of 60 gives level 0.5; a start fuel above the capacity is
    // clamped to 1. With no usable capacity the quotient is ignored and the tank starts full.
    const float start = divideByTuning(kartTuningValues().get(KT_FUEL_START_FUEL), capacity);
    level = capacity == 0.0f ? 1.0f : std::fmin(std::fmax(start, 0.0f), 1.0f);
    // Set before recomputeFactors because that call returns early on machines that don't simulate
    // the kart; there the factors stay at 1.
    speedFactor = turnFactor = wheelTurnFactor = 1.0f;
    recomputeFactors();
    refuelEffect = 0;
}

void KartFuelTank::update(float dt)
{
    if (enabled == 0 || kart == nullptr)
        return;
    if (simulatedHere()) {
        // Burning comes before applyFactors, so the motion block gets the factors of the level
        // left after this frame's burn.
        if (burnsFuel())
            consume(burnAmount(dt));
        applyFactors();
    }
    runRefuelEffect(dt);
}

bool KartFuelTank::burnsFuel() const
{
    const Kart& k = *kart;
    // Without a player nothing burns. Without an owner the profile check is skipped and burning
    // stays possible.
    if (k.player == nullptr || (k.owner != nullptr && k.owner->profileBlocksFuel(*k.player)))
        return false;
    const bool carried = k.weaponHeld != 0 || k.inBubble != 0 || k.rocketRide != 0 || k.teleporting != 0 ||
                         k.bottleRocket != nullptr;
    // A kart that coasts with no pedal input, or is moved by one of the states above, uses no
    // fuel.
    return !carried && k.locomotion.pedalSum > 0.0f && noBurn == 0;
}

float KartFuelTank::burnAmount(float dt) const
{
    const KartTuningValues& values = kartTuningValues();
    // With a rate of 2, a class factor of 1.5, a level factor of 1 and a dt of 0.02, the burn is
    // 0.06 units, or 0.001 of a tank that holds 60. A missing kart counts as standing still.
    const float rate = values.graph(KT_FUEL_BURN_RATE, kart != nullptr ? kart->getSpeedFraction() : 0.0f);
    const float classFactor = values.getForClass(KT_FUEL_BURN_RATE_MULTIPLIER, raceKartClass());
    const float levelFactor = values.graph(KT_FUEL_BURN_RATE_FUEL_AMOUNT, level);
    return divideByTuning(rate * classFactor * levelFactor * dt, tankCapacity());
}

// The maximum-speed factor joins the frame's lowest-factor rule; the turn factors multiply.
void KartFuelTank::applyFactors()
{
    KartLocomotion& motion = kart->locomotion;
    // A speed factor of 1 or more is not passed on, so the tank can't raise top speed. The turn
    // factors have no such test: 0.8 already in the frame times 0.9 leaves 0.72.
    if (speedFactor < 1.0f)
        kartApplyMaxSpeed(motion, speedFactor);
    motion.frameFactors[KartLocomotion::FACTOR_TURN] *= turnFactor;
    motion.frameFactors[KartLocomotion::FACTOR_WHEEL_TURN] *= wheelTurnFactor;
}

void KartFuelTank::runRefuelEffect(float dt)
{
    if (refuelEffectTime <= 0.0f)
        return;
    // The time runs down even without services; only moving and releasing the effect need them.
    refuelEffectTime -= dt;
    KartGameServices* services = kart->owner;
    if (services == nullptr)
        return;
    services->moveModeEffect(refuelEffect, kartPosition(*kart));
    if (refuelEffectTime <= 0.0f) {
        services->releaseModeEffect(refuelEffect, kRefuelEffect);
        // Clearing the handle keeps the next refuel from releasing this effect a second time.
        refuelEffect = 0;
    }
}

void KartFuelTank::sendFuelChange(float previous, bool rising)
{
    // Both callers have passed simulatedHere, so kart is not null here; only the owner needs a
    // test.
    if (kart->owner == nullptr)
        return;
    FuelChangeMessage m = {{0, 0}, kart, previous, uint8_t(rising ? 1 : 0)};
    kart->owner->sendMessage(&m, "FUELCHANGE", sizeof(m));
}

// The crossing is judged on the clamped level, so a full tank topped up or an empty one burnt
// on reports no change.
void KartFuelTank::refuel(float amount)
{
    if (enabled == 0 || kart == nullptr)
        return;
    if (simulatedHere()) {
        const float previous = level;
        level = std::fmin(level + amount, 1.0f);
        // One message covers the whole jump: from 0.12 to 0.58 it is sent once, with 0.12 as the
        // previous level.
        if (tenths(level) > tenths(previous))
            sendFuelChange(previous, true);
        recomputeFactors();
    }
    KartGameServices* services = kart->owner;
    if (services == nullptr)
        return;
    // A running effect is let go first, or its handle would be lost with it still showing.
    if (refuelEffect != 0)
        services->releaseModeEffect(refuelEffect, kRefuelEffect);
    refuelEffect = services->spawnModeEffect(kRefuelEffect, kartPosition(*kart));
    // The time starts afresh with each pickup, so a second one shows its effect for the full
    // length.
    refuelEffectTime = kartTuningValues().get(KT_FUEL_PICKUP_VFX_LENGTH);
}

void KartFuelTank::consume(float amount)
{
    if (enabled == 0 || amount == 0.0f || !simulatedHere())
        return;
    const float previous = level;
    level = std::fmax(level - amount, 0.0f);
    // Sent before recomputeFactors, so at this point the factors and the HUD still belong to the
    // old level.
    if (tenths(level) < tenths(previous))
        sendFuelChange(previous, false);
    recomputeFactors();
}

void KartFuelTank::dropOnDamage()
{
    // A drop of 6 with a capacity of 60 takes 0.1 of a tank. The enabled and ownership checks are
    // left to consume.
    consume(divideByTuning(kartTuningValues().get(KT_FUEL_KART_DAMAGE_DROP_AMOUNT), tankCapacity()));
}

void KartFuelTank::recomputeFactors()
{
    if (enabled == 0 || !simulatedHere())
        return;
    Kart& k = *kart;
    KartGameServices* services = k.owner;
    PlayerHudData* hud = k.player != nullptr && services != nullptr ? services->getHudData(*k.player) : nullptr;
    // Must be read before the HUD is overwritten below. Without HUD data it is 0, which suppresses
    // both the empty notice and the countdown cues.
    const float previous = hud != nullptr ? hud->fuelLevel : 0.0f;
    if (hud != nullptr)
        hud->fuelLevel = level;
    const KartTuningValues& values = kartTuningValues();
    if (tankCapacity() == 0.0f) {
        speedFactor = turnFactor = wheelTurnFactor = 1.0f;
    } else if (level == 0.0f) {
        // The notice goes out on the step from some fuel to none; on a later call the HUD already
        // holds 0 and it stays quiet. The exact test for 0 works because consume clamps the level
        // there.
        if (previous > 0.0f && services != nullptr) {
            const int32_t localSlot = k.player != nullptr ? k.player->getLocalIndex() : -1;
            if (services->isHudVisible() && localSlot >= 0)
                services->sendOnScreenMessage(uint32_t(localSlot), kOutOfFuelMessage);
            services->announceOutOfFuel(k);
        }
        const int kartClass = raceKartClass();
        // An empty tank takes its factors straight from the class values; the graphs and their
        // multipliers apply only above 0.
        speedFactor = values.getForClass(KT_FUEL_SPEED_ON_EMPTY, kartClass);
        turnFactor = values.getForClass(KT_FUEL_TURN_SPEED_ON_EMPTY, kartClass);
        wheelTurnFactor = values.getForClass(KT_FUEL_WHEEL_TURN_SPEED_ON_EMPTY, kartClass);
    } else {
        speedFactor = values.graph(KT_FUEL_SPEED_MODIFIERS, level) * values.get(KT_FUEL_SPEED_MODIFIER_MULTIPLIER);
        turnFactor = values.graph(KT_FUEL_TURN_SPEED_MODIFIER, level) * values.get(KT_FUEL_TURN_SPEED_MULTIPLIER);
        wheelTurnFactor =
            values.graph(KT_FUEL_WHEEL_TURN_SPEED_MODIFIER, level) * values.get(KT_FUEL_WHEEL_TURN_SPEED_MULTIPLIER);
    }
    playCountdownCue(previous);
}

// Crossing below the twelfth k/12 plays cue 235 - k: 235 for the last twelfth, 224 for the first.
void KartFuelTank::playCountdownCue(float previous)
{
    if (!kart->isLocalHuman() || kart->owner == nullptr || !(previous > 0.0f && previous > level))
        return;
    // Going from 0.26 to 0.24 gives 3 and 2, which plays 235 - 2 = 233. A drop from 0.5 to 0.2
    // skips several twelfths but plays one cue, chosen by the starting count 6: 230.
    const int32_t before = int32_t(previous * kTwelfths);
    const int32_t after = int32_t(level * kTwelfths);
    if (after < before && before - 1 < int32_t(kTwelfths))
        kart->owner->playHudCue(*kart->player, kCueLastTwelfth - uint32_t(before - 1), kCueRouting);
}

void KartFuelTank::outOfFuel()
{
    if (enabled == 0 || kart == nullptr)
        return;
    // Sent on each call whoever drives, as nothing here remembers an earlier one; the cues below
    // are for a local human only.
    kartSendMessage(*kart, "KARTOUTOFFUEL");
    if (kart->isLocalHuman() && kart->owner != nullptr) {
        kart->owner->playHudCue(*kart->player, kCueOutOfFuel, kCueRouting);
        kart->owner->playHudCue(*kart->player, kCueEmptyTank, kCueRouting);
    }
}

} // namespace game
