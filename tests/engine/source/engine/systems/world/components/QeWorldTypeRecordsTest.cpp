// The world model's type records: filled before main, listed, each under its parent.
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/script/QeScriptEnvironment.h"
#include "engine/systems/services/QeDnetFileStreamerModule.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/builder/QeGameObjectInstancesAsset.h"
#include "engine/systems/world/builder/QeGameObjectTemplatesAsset.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/components/QeITransformListener.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "tasks/modules/QeModule.h"

#include <gtest/gtest.h>

using namespace qevo;

// Each row goes through the same steps: both names, the lookup by short name, then the parent.
// Parents are compared by short name, so the rows also chain up: "WorldObject" sits under
// "GameCompHier", whose own row puts it under "GameComp".
TEST(QeWorldTypeRecords, ShortNamesAndParents)
{
    struct Case {
        const QeObjectTypeInfo* record;
        const char* shortName;
        const char* className;
        const char* parent; // null: no engine parent
    };
    const Case cases[] = {
        {&QeModule::typeInfo, "Module", "QeModule", nullptr},
        {&QeWorldObjectComponent::typeInfo, "WorldObject", "QeWorldObjectComponent", "GameCompHier"},
        {&QeGameComponent::typeInfo, "GameComp", "QeGameComponent", nullptr},
        {&QeGameComponentHierarchy::typeInfo, "GameCompHier", "QeGameComponentHierarchy", "GameComp"},
        {&QeGameObjectInstance::typeInfo, "GameObjInstance", "QeGameObjectInstance", nullptr},
        {&QeGameObjectInstancesAsset::typeInfo, "InstancesAsset", "QeGameObjectInstancesAsset", "DSTAsset"},
        {&QeGameObjectBuilderModule::typeInfo, "GameObjModule", "QeGameObjectBuilderModule", "Module"},
        {&QeGameObjectTemplatesAsset::typeInfo, "TemplatesAsset", "QeGameObjectTemplatesAsset", "DSTAsset"},
        {&QeWorldObjectControlModule::typeInfo, "WOControlModule", "QeWorldObjectControlModule", "Module"},
        {&QeWorldObjectModule::typeInfo, "WorldObjects", "QeWorldObjectModule", "Module"},
        {&QeDnetFileStreamerModule::typeInfo, "DnetFileStream", "QeDnetFileStreamerModule", "Module"},
        {&QeScriptVector4::typeInfo, "Vector4", "QeScriptVector4", nullptr},
    };
    // The short name is added to the later messages, so that a failure tells which row it came
    // from.
    for (const Case& c : cases) {
        EXPECT_STREQ(c.record->getShortName(), c.shortName);
        EXPECT_STREQ(c.record->getClassName(), c.className) << c.shortName;
        // Comparing addresses asks for more than a hit: the lookup must give back this very
        // record, so another record listed under the same short name would not pass.
        EXPECT_EQ(qeFindTypeInfo(c.shortName), c.record) << c.shortName << " is listed";
        const QeObjectTypeInfo* parent = c.record->getParent();
        // This has to be an ASSERT, because the parent is dereferenced below.
        ASSERT_NE(parent, nullptr) << c.shortName;
        // A class without an engine parent points at the shared nullClass record and not at null,
        // so code that walks up from these records meets a record there.
        if (c.parent == nullptr)
            EXPECT_EQ(parent, &QeObjectTypeInfo::nullClass) << c.shortName;
        else
            EXPECT_STREQ(parent->getShortName(), c.parent) << c.shortName;
    }
    // The interface record has no parent.
    EXPECT_STREQ(QeITransformListener::typeInfo.getShortName(), "ITransListener");
    // Here the parent really is null, which the loop's ASSERT would refuse; that keeps this record
    // out of the table.
    EXPECT_EQ(QeITransformListener::typeInfo.getParent(), nullptr);
}
