// The HUD's two behaviour objects inside every kart, in their least forms: the kart damage object
// (its state word, which the HUD shows, and its reset) and the HUD marker. Built with the kart
// library, since the kart holds them by value. Update thread only.
#pragma once
#include "kart/KartBehaviour.h"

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

    uint32_t state = kNone;
    uint8_t enabled = 1;
    uint8_t repairing = 0;
    float damageValue = 0.0f; // state x "kart.damage.damage_per_state"
};

class KartHudMarker : public KartBehaviour {
public:
    void attach(Kart& owner) override { attachAndReset(owner); }
    void reset() override { value = 0; }

    uint16_t value = 0;
};

} // namespace game
