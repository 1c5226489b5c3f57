// The HUD's two behaviour objects inside every kart: the kart damage object (its state word,
// which the HUD shows, and its reset) and the HUD marker. Built with the kart
// library, since the kart holds them by value. Update thread only.
#pragma once
#include "kart/component/KartBehaviour.h"

#include <cstdint>

namespace game {

class KartDamage : public KartBehaviour {
public:
    enum State : uint32_t { kMajor = 0, kMinor = 1, kNone = 2 };

    void attach(Kart& owner) override { attachAndReset(owner); }
    // While enabled: back to undamaged, "DAMAGESTATECHANGED" (kart, 2) sent, and the damage value
    // follows the state.
    void reset() override;
    bool isDamaged() const { return state != kNone; }
    // One hit when `hit`: nothing while disabled or with damage option 1; else "KARTDAMAGED",
    // the health drops by "kart.damage.damage_per_hit" (twice that with option 2, scaled by the
    // player's damage multiplier when set), never below 0, and the state follows it.
    void apply(bool hit);
    float getHealth() const { return damageValue; }

    uint32_t state = kNone;
    uint8_t enabled = 1;
    uint8_t repairing = 0;
    float damageValue = 0.0f; // health: state x "kart.damage.damage_per_state" after a reset
};

class KartHudMarker : public KartBehaviour {
public:
    void attach(Kart& owner) override { attachAndReset(owner); }
    void reset() override { value = 0; }

    uint16_t value = 0;
};

} // namespace game
