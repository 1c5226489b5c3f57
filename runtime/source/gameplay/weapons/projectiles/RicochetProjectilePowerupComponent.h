// A ricochet projectile: bounces off walls along the track; a short immunity after launch keeps
// two ricochets of one kart from destroying each other.
// The contact hooks find it by its type record on the weapon's object.
#pragma once
#include "gameplay/weapons/WeaponPowerupComponent.h"

namespace game {

class RicochetProjectilePowerupComponent : public WeaponPowerupComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RicochetPUComp", parent "WeaponPUComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    float immuneTime = 0.0f; // s left of the immunity against ricochets of the same kart
};

} // namespace game
