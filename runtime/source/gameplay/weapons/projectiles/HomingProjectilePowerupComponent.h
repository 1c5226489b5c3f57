// A homing projectile: follows the track towards a target kart.
// The contact hooks find it by its type record on the weapon's object.
#pragma once
#include "gameplay/weapons/WeaponPowerupComponent.h"

namespace game {

class HomingProjectilePowerupComponent : public WeaponPowerupComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "HomingPUComp", parent "WeaponPUComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
};

} // namespace game
