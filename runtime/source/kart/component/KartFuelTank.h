// The kart's fuel tank of the Refuel mode: the level as a fraction of a tank, burnt while the
// driver works the pedals, lost on damage and refilled at fuel pickups, and the three speed
// factors the level gives the motion block. The Refuel rules enable it; while disabled every
// operation does nothing. Only the machine that simulates the kart changes the level; every
// machine shows the refuel effect. A capacity of 0 or less keeps the tank full and its factors
// at 1. Update thread only.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "kart/component/KartBehaviour.h"

#include <cstdint>

namespace game {

// "FUELCHANGE": the level crossed a tenth of the tank; the level before the change and the
// direction (1 rising, 0 falling).
struct FuelChangeMessage {
    GameMessageHeader header;
    Kart* kart;
    float previousLevel;
    uint8_t rising;
};

class KartFuelTank : public KartBehaviour {
public:
    static constexpr uint32_t kRefuelEffect = 17;       // the mode effect spawner's kind
    static constexpr uint32_t kOutOfFuelMessage = 15;   // on-screen message of an empty tank
    static constexpr uint32_t kCueOutOfFuel = 221;
    static constexpr uint32_t kCueEmptyTank = 236;
    static constexpr uint32_t kCueLastTwelfth = 235;    // crossing below k/12 plays 235 - k
    static constexpr uint32_t kCueRouting = 6;

    void attach(Kart& owner) override { attachAndReset(owner); }
    // Enabled: the start fuel, the factors from it, no refuel effect.
    void reset() override;
    // Burn and the factors (where simulated), then the refuel effect.
    void update(float dt) override;

    // Adds `amount` (a fraction of a tank) where simulated; the effect shows everywhere.
    void refuel(float amount);
    // Takes `amount` away where simulated; the level never drops below 0.
    void consume(float amount);
    // "fuel.kart_damage_drop_amount" of the capacity.
    void dropOnDamage();
    // The three factors from the level, the fuel display, the empty-tank notice and the
    // countdown cues.
    void recomputeFactors();
    // "KARTOUTOFFUEL" and, for a local human player, the empty-tank cues.
    void outOfFuel();

    // The burn of one frame: "fuel.fuel_burn_rate" at the speed fraction x the class multiplier x
    // "fuel.burn_rate_fuel_amount" at the level x dt, over the capacity.
    float burnAmount(float dt) const;

    float level = 1.0f;
    float speedFactor = 1.0f;
    float turnFactor = 1.0f;
    float wheelTurnFactor = 1.0f;
    uint8_t enabled = 0;
    uint8_t noBurn = 0; // the kart burns no fuel while set
    uint32_t refuelEffect = 0; // the mode effect's handle; 0 none
    float refuelEffectTime = 0.0f;

private:
    bool simulatedHere() const;
    bool burnsFuel() const;
    void applyFactors();
    void runRefuelEffect(float dt);
    void sendFuelChange(float previous, bool rising);
    void playCountdownCue(float previous);
};

} // namespace game
