// The properties, script, debug and world modules find what they need through the module system:
// each refuses with 22 without "Application", and takes its pool from the application's heap
// contexts.
#include "engine/systems/debug/QeDebugConsoleModule.h"
#include "engine/systems/debug/QeDebugDrawModule.h"
#include "engine/systems/debug/QeDebugOSDModule.h"
#include "engine/systems/debug/QePropertiesModule.h"
#include "base/core/values/QePropertyRegistry.h"
#include "engine/systems/script/QeBootScriptModule.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

using namespace qevo;

namespace {

using FakeModuleSystem = qetest::QeFakeModuleSystem;

// Each call of make builds a new module, so every loop pass starts with one that no earlier step
// has resolved or initialised.
struct Case {
    const char* what;
    std::function<std::unique_ptr<QeModule>()> make;
};

const Case kCases[] = {
    {"Properties", [] { return std::unique_ptr<QeModule>(new QePropertiesModule()); }},
    {"ScriptSystem", [] { return std::unique_ptr<QeModule>(new QeScriptSystemModule()); }},
    {"BootScript", [] { return std::unique_ptr<QeModule>(new QeBootScriptModule()); }},
    {"DebugConsole", [] { return std::unique_ptr<QeModule>(new QeDebugConsoleModule()); }},
    {"DebugDraw", [] { return std::unique_ptr<QeModule>(new QeDebugDrawModule()); }},
    {"DebugOSD", [] { return std::unique_ptr<QeModule>(new QeDebugOSDModule()); }},
    {"GameObjModule", [] { return std::unique_ptr<QeModule>(new QeGameObjectBuilderModule()); }},
    {"WorldObjects", [] { return std::unique_ptr<QeModule>(new QeWorldObjectModule()); }},
};

} // namespace

// The table of modules is left empty, so the lookup of "Application" has nothing to find. The
// module is a temporary that dies at the end of each check.
TEST(QeModuleDependencies, MissingApplicationIs22)
{
    qetest::QeTestPool pool;
    FakeModuleSystem system(&pool);
    for (const Case& c : kCases)
        EXPECT_EQ(c.make()->resolveDependencies(system), QE_EINVAL) << c.what;
}

// Splits the two failures apart. With every name registered the lookups succeed and resolving
// gives QE_OK, so the missing heap contexts show only when initialise asks for a pool, as
// QE_EFAULT.
TEST(QeModuleDependencies, WithoutHeapContextsInitialiseIs14)
{
    qetest::QeTestPool pool;
    FakeModuleSystem system(&pool);
    QeApplicationServices application; // no heap-context table: every pool lookup fails
    // These three are never initialised. They stand in the table only so that lookups by name
    // succeed for whichever module under test asks for them.
    QeScriptSystemModule scripts;
    QeGameObjectBuilderModule builder;
    QePropertiesModule properties;
    system.modules["Application"] = &application;
    system.modules["ScriptSystem"] = &scripts;
    system.modules["GameObjectBuilder"] = &builder;
    system.modules["Properties"] = &properties;
    for (const Case& c : kCases) {
        // The module is destroyed at the end of each pass, before the application and the modules
        // it may have looked up, which live until the test ends.
        std::unique_ptr<QeModule> module = c.make();
        EXPECT_EQ(module->resolveDependencies(system), QE_OK) << c.what;
        EXPECT_EQ(module->initialise(), QE_EFAULT) << c.what;
    }
}

TEST(QeModuleDependencies, TheWorldObjectModuleBuildsWithTheBuilderAndRegistersWithTheProperties)
{
    qetest::QeTestPool pool;
    FakeModuleSystem system(&pool);
    // Taken before any module receives the pool, so the comparison at the end covers everything
    // allocated in between.
    const int live = pool.getLiveCount();
    QeApplicationServices application;
    QeGameObjectBuilderModule builder;
    QePropertiesModule properties;
    QeWorldObjectModule world;
    system.modules["Application"] = &application;
    system.modules["GameObjectBuilder"] = &builder;
    system.modules["Properties"] = &properties;
    // The pools are handed over directly because this application has no heap contexts either.
    // Without these calls initialise would fail with QE_EFAULT as in the test above.
    builder.setPool(&pool);
    properties.setPool(&pool);
    world.setPool(&pool);
    // The builder and the properties must be running before the world module, whose factory and
    // property groups are looked for in them below.
    for (QeModule* module : {static_cast<QeModule*>(&builder), static_cast<QeModule*>(&properties)}) {
        ASSERT_EQ(module->resolveDependencies(system), QE_OK);
        ASSERT_EQ(module->initialise(), QE_OK);
    }
    EXPECT_EQ(world.initialise(), QE_EFAULT); // dependencies not resolved yet
    ASSERT_EQ(world.resolveDependencies(system), QE_OK);
    ASSERT_EQ(world.initialise(), QE_OK);
    EXPECT_EQ(world.initialise(), QE_EALREADY);

    // A template of one world object, built through the module's list.
    QeGameObjectDefinitions& definitions = *builder.getDefinitions();
    QeGameObjectTemplate* objectTemplate = definitions.createTemplate("marker", 1);
    ASSERT_NE(objectTemplate, nullptr);
    // The template is filled in by hand: one entry, with parentIndex -1 because it hangs below no
    // other entry. entryCount has to be set as well, since the call above only received the number
    // 1 as an argument.
    objectTemplate->entries[0].name.set("root");
    // The factory is found by name in the builder's definitions, after world.initialise has run.
    // The check for null comes before insertTemplate, so a missing factory stops the test there.
    objectTemplate->entries[0].factory = definitions.factories.find("WorldObject");
    objectTemplate->entries[0].parentIndex = -1;
    objectTemplate->entries[0].childCount = 0;
    objectTemplate->entryCount = 1;
    ASSERT_NE(objectTemplate->entries[0].factory, nullptr);
    ASSERT_EQ(definitions.insertTemplate(objectTemplate), QE_OK);
    QeGameObjectInstance instance(pool);
    instance.setTemplateName("marker");
    instance.name.assign("flag");
    // Sets every byte of the id to 9. The same bytes are the key for findObjectById, both while
    // the object lives and after shutdown.
    memset(instance.uniqueId, 9, sizeof(instance.uniqueId));
    QeWorldObjectRecord* record = nullptr;
    ASSERT_EQ(world.getList()->createObject(instance.uniqueId, instance, &record, QE_WORLD_OBJECT_MODE_ACTIVE), QE_OK);
    EXPECT_EQ(world.findObjectById(instance.uniqueId), record);
    // The property group carries the instance's name "flag", not the template's name "marker".
    EXPECT_TRUE(properties.getRegistry()->hasGroup("flag"));

    // Shutting down in reverse order destroys the object and leaves nothing behind.
    EXPECT_EQ(world.shutdown(), QE_OK);
    EXPECT_EQ(world.findObjectById(instance.uniqueId), nullptr);
    EXPECT_FALSE(properties.getRegistry()->hasGroup("flag"));
    EXPECT_EQ(properties.shutdown(), QE_OK);
    EXPECT_EQ(builder.shutdown(), QE_OK);
    // The instance is still in scope when the blocks are counted, so storage its name holds from
    // the pool has to go back first or it would count as a leak.
    instance.name.reserve(0);
    EXPECT_EQ(pool.getLiveCount(), live);
}
