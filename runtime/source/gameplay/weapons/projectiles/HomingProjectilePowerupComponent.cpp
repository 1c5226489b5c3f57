#include "gameplay/weapons/projectiles/HomingProjectilePowerupComponent.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

const qevo::QeObjectTypeInfo HomingProjectilePowerupComponent::typeInfo(
    "HomingPUComp", "HomingProjectilePowerupComponent", &WeaponPowerupComponent::typeInfo);

const qevo::QeObjectTypeInfo* HomingProjectilePowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

} // namespace game
