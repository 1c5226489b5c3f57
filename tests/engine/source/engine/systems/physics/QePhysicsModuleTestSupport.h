// A physics module over test doubles: a fake module system with the four modules it needs, the
// builder initialised on a test pool, an initialised debug console and an asset system.
#pragma once
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeConfig.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/physics/QePhysicsSystemModule.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

namespace physmodtest {

// Game and real time get the same length, so a test gets the same frame whichever delta the module
// reads.
inline qevo::QeFrameTiming frameOf(double seconds)
{
    qevo::QeFrameTiming timing = {};
    timing.gameDelta = seconds;
    timing.realDelta = seconds;
    return timing;
}

class PhysicsModuleTest : public ::testing::Test {
protected:
    // The settings come first because the application hands them on, and the builder is resolved
    // and initialised before the module resolves against it. The module itself is left
    // uninitialised, so a test can still change settings, the builder or the console before it
    // starts the module.
    void SetUp() override
    {
        ASSERT_EQ(config.init(otherPool), qevo::QE_OK);
        application.setConfig(&config);
        ASSERT_EQ(assets.initialise(64), qevo::QE_OK);
        builder.setPool(&otherPool);
        system.modules = {{"Application", &application},
                          {"GameObjectBuilder", &builder},
                          {"WorldObjectControl", &control},
                          {"ScriptSystem", &scripts}};
        ASSERT_EQ(builder.resolveDependencies(system), qevo::QE_OK);
        ASSERT_EQ(builder.initialise(), qevo::QE_OK);
        ASSERT_EQ(qevo::QeDebugConsole::initialise(), qevo::QE_OK);
        module.setPool(&pool);
        module.setAssetSystem(&assets);
        ASSERT_EQ(module.resolveDependencies(system), qevo::QE_OK);
    }
    // The module goes first, while the builder and the console it was started with are still up.
    // Several tests have already shut one of the three down by then, so a second shutdown has to
    // be harmless.
    void TearDown() override
    {
        module.shutdown();
        builder.shutdown();
        qevo::QeDebugConsole::shutdown();
    }

    qetest::QeTestPool pool;      // the module's
    // Kept apart from the module's pool so that refusals and live counts there are not disturbed
    // by settings or assets. It must be declared before the asset system, which is constructed
    // from it.
    qetest::QeTestPool otherPool; // the settings' and the asset system's
    qevo::QeConfig config;
    qevo::QeDSTAssetSystem assets{otherPool};
    qetest::QeFakeModuleSystem system{&pool};
    qevo::QeApplicationServices application;
    qevo::QeGameObjectBuilderModule builder;
    qevo::QeWorldObjectControlModule control;
    qevo::QeScriptSystemModule scripts;
    qevo::QePhysicsSystemModule module;
};

} // namespace physmodtest
