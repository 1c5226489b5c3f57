// Type records of the vehicle simulation's assets.
#include "engine/systems/vehicle/QePhysicsVehicleAssets.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QePhysicsVehicleMechanicsAsset::typeInfo("PhysVehicleMech", "QePhysicsVehicleMechanicsAsset",
                                                                &QeDSTAsset::typeInfo);
const QeObjectTypeInfo QePhysicsVehicleDamageAsset::typeInfo("PhysVehicleDmg", "QePhysicsVehicleDamageAsset",
                                                             &QeDSTDataBufferAsset::typeInfo);

} // namespace qevo
