// The vehicle simulation's asset types are listed by short name beside the physics asset types,
// each under its parent asset class.
#include "engine/systems/vehicle/QePhysicsVehicleAssets.h"

#include "base/core/QeObjectTypeInfo.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(VehicleAssetTypes, AreListedUnderTheirParents)
{
    struct Case {
        const char* name;
        const QeObjectTypeInfo* record;
        const QeObjectTypeInfo* parent;
    };
    const Case cases[] = {
        {"PhysVehicleMech", &QePhysicsVehicleMechanicsAsset::typeInfo, &QeDSTAsset::typeInfo},
        {"PhysVehicleDmg", &QePhysicsVehicleDamageAsset::typeInfo, &QeDSTDataBufferAsset::typeInfo},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qeFindTypeInfo(c.name), c.record) << c.name;
        EXPECT_EQ(c.record->getParent(), c.parent) << c.name;
        EXPECT_TRUE(c.record->isA(&QeDSTAsset::typeInfo)) << c.name;
    }
}
