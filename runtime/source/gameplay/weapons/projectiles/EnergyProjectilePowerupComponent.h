// An energy projectile: flies straight ahead.
// The contact hooks find it by its type record on the weapon's object.
#pragma once
#include "gameplay/weapons/WeaponPowerupComponent.h"

namespace game {

class EnergyProjectilePowerupComponent : public WeaponPowerupComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "EnergyPUComp", parent "WeaponPUComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
};

} // namespace game
