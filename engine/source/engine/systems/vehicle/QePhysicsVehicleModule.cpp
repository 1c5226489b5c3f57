// Type record of QePhysicsVehicleModule.
#include "engine/systems/vehicle/QePhysicsVehicleModule.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QePhysicsVehicleModule::typeInfo("VehicleModule", "QePhysicsVehicleModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QePhysicsVehicleModule::getTypeInfo() const
{
    return &typeInfo;
}

} // namespace qevo
