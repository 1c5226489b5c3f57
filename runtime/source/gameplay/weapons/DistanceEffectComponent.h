// The component of a weapon model whose shader look depends on the camera's distance. Here only
// its type and factory records: weapons find it on their world object at activation (it may be
// absent) and the weapon system registers its factory with theirs.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"

namespace qevo {
class QeComponentFactory;
}

namespace game {

class DistanceEffectComponent : public qevo::QeGameComponent {
public:
    // "DistanceEffectComponent" (found by its first 15 characters), parent "GameComp"
    static const qevo::QeObjectTypeInfo typeInfo;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
};

// The factory record, keyed "DistanceEffectC"; its components come from the pool it is added with.
qevo::QeComponentFactory& distanceEffectComponentFactory();

} // namespace game
