// The kinds whose use launches a weapon or boosts the kart, and the triples. The kinds with
// effects of their own live in types/. Update thread only.
#pragma once
#include "gameplay/powerups/PowerupType.h"

#include <cstdint>

namespace game {

// Weapon pools of the weapons race system, by weapon kind.
enum WeaponPoolKind : uint32_t {
    kWeaponPoolRicochet = 0,
    kWeaponPoolHoming = 1,
    kWeaponPoolEnergy = 2,
    kWeaponPoolOilSplat = 3,
    kWeaponPoolBalloon = 4,
    kWeaponPoolSafetyCar = 5,
    kWeaponPoolShockwave = 6,
    kWeaponPoolRainCloud = 7,
    kWeaponPoolBottleRocket = 8,
    kWeaponPoolNone = 9,
};

// The weapon pool a kind's use launches into; kWeaponPoolNone for kinds that launch nothing.
uint32_t powerupWeaponPool(uint32_t kind);

// A single kind that launches one weapon (or, with the kart's spread bits, a spread of clones).
// SafetyCar and RainCloud keep their weapon and last while it is live.
class PowerupTypeWeapon : public PowerupType {
public:
    static constexpr uint32_t kSpreadRicochetBit = 0x2;   // TripleBubble
    static constexpr uint32_t kSpreadBubbleTrapBit = 0x4; // TripleBubbleTrap

    explicit PowerupTypeWeapon(uint32_t kind) : PowerupType(kind, 1) {}
    bool onUse(PowerupUseRequest& request) override;
    int isDone(float dt) override;

    const void* launched = nullptr; // the kept weapon (identity only); null when none

private:
    bool launchSpread(PowerupUseRequest& request, uint32_t pool);
};

// Kers: the kart's boost reaction.
class PowerupTypeKers : public PowerupType {
public:
    PowerupTypeKers() : PowerupType(kPowerupKers, 1) {}
    bool onUse(PowerupUseRequest& request) override;
};

// Three singles of the base kind, fired 2, 1, 0; done when all three have ended.
class PowerupTypeTriple : public PowerupType {
public:
    static constexpr uint32_t kShots = 3;

    // The singles come from `system`'s pool; a missing one counts as spent.
    PowerupTypeTriple(uint32_t kind, PowerupSystem& owner);
    ~PowerupTypeTriple() override;
    uint32_t getDisplayKind() const override;
    bool onUse(PowerupUseRequest& request) override;
    int isDone(float dt) override;

    PowerupType* getSingle(uint32_t index) const { return index < kShots ? singles[index] : nullptr; }
    // Destroys every remaining single (a jammed kart loses all three).
    void destroySingles();

private:
    void destroySingle(uint32_t index);

    PowerupSystem& owner;
    PowerupType* singles[kShots] = {};
};

// A new object of `kind` for `system` (factories and triples call it); null when the pool is
// full or the kind is out of range.
PowerupType* createPowerupObject(uint32_t kind, PowerupSystem& system);

} // namespace game
