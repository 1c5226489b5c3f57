// The power-up system's award side: gives a kart a power-up of a kind and starts its holder. One
// power-up object per kart slot, reused once the holder has let go of it, so an award never
// allocates. The number of uses each kind comes with is a table, 1 for every kind until set.
// Update thread only.
#pragma once
#include "gameplay/powerups/PowerupType.h"

#include <cstdint>

namespace game {

class Kart;

class PowerupSystem {
public:
    static constexpr uint32_t kKarts = 12;

    PowerupSystem();

    // Gives `kart` a power-up of `kind` unless it holds one, its display is locked, the kind is
    // out of range or the kart is not in the kart module's list: the holder takes it and starts,
    // skipping the roulette when `flag` is set. True when given.
    bool forcePowerupOfType(Kart& kart, uint32_t kind, uint32_t flag);
    // The same with the roulette (a pickup's award, the PickupBonanza re-award).
    bool awardPowerup(Kart& kart, uint32_t kind);
    // A human kart without a power-up gets a forced one while the auto-force option is on.
    void applyAutoForce(Kart& kart);

    // Uses a kind comes with (at least 1); kinds from 18 on are ignored.
    void setUses(uint32_t kind, uint32_t uses);
    uint32_t getUses(uint32_t kind) const { return kind < kPowerupKindCount ? uses[kind] : 0; }
    bool autoForce = false;
    uint32_t autoForceKind = kPowerupKers;

private:
    bool give(Kart& kart, uint32_t kind, bool skipRoulette);

    uint32_t uses[kPowerupKindCount];
    PowerupType slots[kKarts]; // by kart index
};

} // namespace game
