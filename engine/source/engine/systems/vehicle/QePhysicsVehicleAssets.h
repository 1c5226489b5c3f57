// The vehicle simulation's two asset types, whose type records stand beside the physics asset
// types: the mechanics description ("PhysVehicleMech") and the damage document
// ("PhysVehicleDmg"). Only the vehicle simulation reads and uses them.
#pragma once
#include "architecture/low_level/assets/QeDSTAsset.h"

namespace qevo {

class QePhysicsVehicleMechanicsAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysVehicleMech", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
};

class QePhysicsVehicleDamageAsset : public QeDSTDataBufferAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysVehicleDmg", parent "DSTDataBufAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    explicit QePhysicsVehicleDamageAsset(const QeDataBlock& block) : QeDSTDataBufferAsset(block) {}
};

} // namespace qevo
