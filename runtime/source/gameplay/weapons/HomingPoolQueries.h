// What the kart side asks of the weapons race system: the weapons in use of a weapon pool (the
// incoming power-up warning watches the homing pool) and the damage a power-up kind does. The
// weapons system registers a provider while it runs; without one every pool reads empty and no
// kind does damage. Update thread only.
#pragma once
#include <cstdint>

namespace game {

struct KartWeaponInUse;

class WeaponPoolQueries {
public:
    virtual ~WeaponPoolQueries();
    // The weapons in use of pool 0-8: at most `max` written to `out`; how many were written.
    virtual uint32_t listWeaponsInUse(uint32_t pool, KartWeaponInUse* out, uint32_t max) const = 0;
    // The "WeaponDamage" value of a power-up kind; 0 for a kind without one.
    virtual float getWeaponDamage(uint32_t kind) const = 0;
};

// The provider (not owned; null removes it). It must stay alive while registered.
void setWeaponPoolQueries(const WeaponPoolQueries* provider);
const WeaponPoolQueries* getWeaponPoolQueries();

// The provider's answers; 0 without a provider or for a pool beyond 8.
uint32_t weaponsInUseOfPool(uint32_t pool, KartWeaponInUse* out, uint32_t max);
float weaponDamageOfKind(uint32_t kind);

} // namespace game
