// Type records and defaults of the kart component types' least forms.
#include "kart/KartComponentTypes.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

using qevo::QeGameComponent;
using qevo::QeObjectTypeInfo;

// Gives the kart components their runtime type identity. Each getTypeInfo returns the class's own
// static record, so a caller holding a base pointer learns the real type, and the record names its
// parent. KartSkinningTest and KartDriverComponent sit under KartMorphemeComponent, the rest
// directly under QeGameComponent. Statics in one source file are constructed top to bottom, so the
// KartMorphemeComponent record is ready before the two that take its address.
const QeObjectTypeInfo KartMorphemeComponent::typeInfo("KartMorpComp", "KartMorphemeComponent", &QeGameComponent::typeInfo);
const QeObjectTypeInfo KartSkinningTest::typeInfo("KartSkinTest", "KartSkinningTest", &KartMorphemeComponent::typeInfo);
const QeObjectTypeInfo KartDriverComponent::typeInfo("KartDriver", "KartDriverComponent", &KartMorphemeComponent::typeInfo);
const QeObjectTypeInfo KartAnimTTest::typeInfo("KartAnimTTest", "KartAnimTTest", &QeGameComponent::typeInfo);
const QeObjectTypeInfo KartDriverEvents::typeInfo("KartDriverEvents", "KartDriverEvents", &QeGameComponent::typeInfo);
const QeObjectTypeInfo KartSplinejumpTriggerComponent::typeInfo("SplineJmpTrigr", "KartSplinejumpTriggerComponent",
                                                                &QeGameComponent::typeInfo);

const QeObjectTypeInfo* KartMorphemeComponent::getTypeInfo() const
{
    return &typeInfo;
}

// The time step is ignored and no state changes, here and in postUpdate.
void KartMorphemeComponent::update(float) {}

void KartMorphemeComponent::postUpdate(float) {}

const QeObjectTypeInfo* KartSkinningTest::getTypeInfo() const
{
    return &typeInfo;
}

const QeObjectTypeInfo* KartDriverComponent::getTypeInfo() const
{
    return &typeInfo;
}

const QeObjectTypeInfo* KartAnimTTest::getTypeInfo() const
{
    return &typeInfo;
}

const QeObjectTypeInfo* KartDriverEvents::getTypeInfo() const
{
    return &typeInfo;
}

const QeObjectTypeInfo* KartSplinejumpTriggerComponent::getTypeInfo() const
{
    return &typeInfo;
}

} // namespace game
