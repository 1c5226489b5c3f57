// The HUD's behaviour objects inside a kart: the kart damage object (its state word, which the
// HUD shows, and its reset), the simple damage object and the HUD marker. Built with the kart
// library, since the kart holds them by value. Update thread only.
#pragma once
#include "kart/component/KartBehaviour.h"

#include <cstdint>

namespace game {

class KartDamage : public KartBehaviour {
public:
    enum State : uint32_t { kMajor = 0, kMinor = 1, kNone = 2 };
    static constexpr uint32_t kForceFeedbackEffect = 1;
    static constexpr uint32_t kDamageStatistic = 5;     // the player's damage taken
    static constexpr int kImmunityModifier = 7;         // a handling-modifier byte: hits do no harm

    void attach(Kart& owner) override { attachAndReset(owner); }
    // While enabled: back to undamaged, "DAMAGESTATECHANGED" (kart, 2) sent, armed, and the damage
    // value follows the state.
    void reset() override;
    bool isDamaged() const { return state != kNone; }
    // One hit when `hit`: nothing while disabled, disarmed or with damage option 1; else
    // "KARTDAMAGED" and the force-feedback effect; a player whose immunity modifier is set takes
    // nothing more; a local player's damage statistic grows; the health drops by
    // "kart.damage.damage_per_hit" (twice that with option 2, scaled by the player's damage
    // multiplier when set), never below 0, and the state follows it.
    void apply(bool hit);
    // The state of a kart in the race: kept (the kart's skin shows it), sent to the other machines
    // and announced. Nothing for a kart not in the race.
    void setState(uint32_t newState);
    // A state decided elsewhere (a remote kart's, from the network): kept, put on the kart's
    // damage meshes and announced.
    void showState(uint32_t newState);
    // While enabled, a kart in the race is reset and its state posted and shown again; then its
    // damaged parts follow the state.
    void reapply();
    float getHealth() const { return damageValue; }

    uint32_t state = kNone;
    uint8_t enabled = 1;
    uint8_t armed = 1; // hits count
    uint8_t repairing = 0;
    float damageValue = 0.0f; // health: state x "kart.damage.damage_per_state" after a reset
    uint32_t hitsTaken = 0;   // hits that sent "KARTDAMAGED", over the kart's life; no reset clears it

private:
    bool isInRace() const;
    void announce();
};

// The damage object of a kart that only shows a state: no health, hits or network message; a
// state set is kept, put on the kart's damage meshes and announced, in the race or not.
class KartSimpleDamage : public KartBehaviour {
public:
    void attach(Kart& owner) override { attachAndReset(owner); }
    void reset() override { state = KartDamage::kMajor; }
    void setState(uint32_t newState);

    uint32_t state = KartDamage::kMajor;
};

class KartHudMarker : public KartBehaviour {
public:
    void attach(Kart& owner) override { attachAndReset(owner); }
    void reset() override { value = 0; }

    uint16_t value = 0;
};

} // namespace game
