// Type records and defaults of the kart component types.
#include "kart/component/KartComponentTypes.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

using qevo::QeGameComponent;
using qevo::QeObjectTypeInfo;

const QeObjectTypeInfo KartSplinejumpTriggerComponent::typeInfo("SplineJmpTrigr", "KartSplinejumpTriggerComponent",
                                                                &QeGameComponent::typeInfo);

const QeObjectTypeInfo* KartSplinejumpTriggerComponent::getTypeInfo() const
{
    return &typeInfo;
}

} // namespace game
