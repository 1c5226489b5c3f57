// Type records and interfaces of the least movers and lily pads.
#include "gameplay/trackside/MoverComponents.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

const qevo::QeObjectTypeInfo MoverBaseComponent::typeInfo("MoverBaseCompon", "MoverBaseComponent",
                                                          &qevo::QeGameComponent::typeInfo);

const qevo::QeObjectTypeInfo* MoverBaseComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* MoverBaseComponent::queryInterface(const qevo::QeObjectTypeInfo* type)
{
    return type == &MoverTransformBroadcaster::typeInfo ? &broadcaster : nullptr;
}

const qevo::QeObjectTypeInfo LillypadComponent::typeInfo("LillypadCompone", "LillypadComponent",
                                                         &qevo::QeGameComponent::typeInfo);

const qevo::QeObjectTypeInfo* LillypadComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* LillypadComponent::queryInterface(const qevo::QeObjectTypeInfo* type)
{
    return type == &MoverTransformBroadcaster::typeInfo ? &broadcaster : nullptr;
}

} // namespace game
