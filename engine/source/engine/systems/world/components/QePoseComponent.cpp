/*
 * Defines the type record, a child of the base component's, that pose-producing components return
 * unless they override getTypeInfo.
 */
#include "engine/systems/world/components/QePoseComponent.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QePoseComponent::typeInfo("Pose", "QePoseComponent", &QeGameComponent::typeInfo);

const QeObjectTypeInfo* QePoseComponent::getTypeInfo() const
{
    return &typeInfo;
}

} // namespace qevo
