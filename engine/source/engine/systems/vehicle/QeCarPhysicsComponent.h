// The vehicle simulation's car component ("CarPhysics"): its type record, registered
// at start-up beside the physics component types. Creating, stepping and destroying cars is the
// vehicle simulation's.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"

namespace qevo {

class QeCarPhysicsComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "CarPhysics", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

} // namespace qevo
