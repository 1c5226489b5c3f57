// The car component's type record.
#include "engine/systems/vehicle/QeCarPhysicsComponent.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QeCarPhysicsComponent::typeInfo("CarPhysics", "QeCarPhysicsComponent", &QeGameComponent::typeInfo);

const QeObjectTypeInfo* QeCarPhysicsComponent::getTypeInfo() const
{
    return &typeInfo;
}

} // namespace qevo
