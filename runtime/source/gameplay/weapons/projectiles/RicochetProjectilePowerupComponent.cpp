#include "gameplay/weapons/projectiles/RicochetProjectilePowerupComponent.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

const qevo::QeObjectTypeInfo RicochetProjectilePowerupComponent::typeInfo(
    "RicochetPUComp", "RicochetProjectilePowerupComponent", &WeaponPowerupComponent::typeInfo);

const qevo::QeObjectTypeInfo* RicochetProjectilePowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

} // namespace game
