#include "gameplay/weapons/DistanceEffectComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/components/QeComponentFactory.h"

namespace game {

const qevo::QeObjectTypeInfo DistanceEffectComponent::typeInfo("DistanceEffectComponent", "DistanceEffectComponent",
                                                              &qevo::QeGameComponent::typeInfo);

const qevo::QeObjectTypeInfo* DistanceEffectComponent::getTypeInfo() const
{
    return &typeInfo;
}

qevo::QeComponentFactory& distanceEffectComponentFactory()
{
    static qevo::QeComponentFactoryOf<DistanceEffectComponent> factory(DistanceEffectComponent::typeInfo.getShortName());
    return factory;
}

} // namespace game
