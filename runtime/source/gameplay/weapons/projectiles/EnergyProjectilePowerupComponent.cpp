#include "gameplay/weapons/projectiles/EnergyProjectilePowerupComponent.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

const qevo::QeObjectTypeInfo EnergyProjectilePowerupComponent::typeInfo(
    "EnergyPUComp", "EnergyProjectilePowerupComponent", &WeaponPowerupComponent::typeInfo);

const qevo::QeObjectTypeInfo* EnergyProjectilePowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

} // namespace game
