// The script environment module: the global "engine" and its bundle functions over the world
// control module's global bundle set.
#include "engine/systems/script_env/QeScriptEnvironmentModule.h"

#include "QeWorldControlTestRig.h"
#include "architecture/low_level/assets/QeBundleSet.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeLuaProbe.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace qevo;
using worldtest::WorldControlRig;

namespace {

// Puts the module on top of a world control rig and drives it mostly from Lua, through the global
// "engine". The effects are read back from the rig: its global bundle set and the exit flags it
// records.
class ScriptEnvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(w.initialised, QE_OK);
        // Has to be registered before resolveDependencies(), which fails when the modules it needs
        // cannot be found.
        w.rig.system.modules["WorldControl"] = &w.module;
        ASSERT_EQ(module.resolveDependencies(w.rig.system), QE_OK);
        ASSERT_EQ(module.initialise(), QE_OK);
    }
    // One test has already shut the module down by the time this runs, so a second shutdown() must
    // also return QE_OK.
    void TearDown() override { EXPECT_EQ(module.shutdown(), QE_OK); }

    std::string probe(const char* expression) { return qetest::luaProbe(w.rig.luaState(), expression); }

    // Declared before the module so that it is destroyed after it; the module uses the rig's world
    // control and Lua state.
    WorldControlRig w;
    QeScriptEnvironmentModule module;
};

} // namespace

TEST_F(ScriptEnvTest, LoadBundleBlocksTheExitFirstWhenTheGlobalSetIsIdle)
{
    ASSERT_TRUE(w.global().isIdle());
    ASSERT_EQ(w.lua("engine:loadBundle('ui/fonts')"), QE_OK);
    // The exit flag is looked at only after the application queue has been dispatched; a 0 in
    // exitAllowed stands for a blocked exit.
    w.applicationQueue->dispatch();
    EXPECT_EQ(w.exitAllowed, std::vector<int>{0});
    EXPECT_TRUE(w.global().holds("ui/fonts"));
    // The rig never finishes loading 'ui/fonts', so the set is still busy when this second request
    // arrives. The bundle is added all the same, which the count of 2 confirms.
    ASSERT_EQ(w.lua("engine:loadBundle('ui/icons')"), QE_OK);
    w.applicationQueue->dispatch();
    EXPECT_EQ(w.exitAllowed, std::vector<int>{0}) << "the set was busy: no second block";
    EXPECT_EQ(w.global().getHeldCount(), 2u);
}

TEST_F(ScriptEnvTest, UnloadBundleReleasesAndIsBundleLoadedAnswers)
{
    EXPECT_EQ(probe("engine:isBundleLoaded('ui/fonts')"), "false");
    // The rig's loader never runs, so the set holds the bundle while the loader does not list it:
    // the answer is the loader's.
    w.holdLoaded(w.global(), "ui/fonts");
    EXPECT_EQ(probe("engine:isBundleLoaded('ui/fonts')"), "false");
    ASSERT_EQ(w.lua("engine:unloadBundle('ui/fonts')"), QE_OK);
    EXPECT_FALSE(w.global().holds("ui/fonts"));
    // Called on the C++ object to see the status of releasing a bundle that is no longer held.
    EXPECT_EQ(module.unloadBundle("ui/fonts"), QE_ENOENT) << "released already";
    EXPECT_EQ(probe("engine:isBundleLoaded(5)"), "false") << "a number is taken as its text";
    // The dot call passes a plain table as self, which has to end in a Lua error instead of an
    // answer.
    EXPECT_NE(probe("engine.isBundleLoaded({}, 'x')").find("<error"), std::string::npos) << "only the module answers";
}

TEST_F(ScriptEnvTest, TheGlobalGoesWithTheModule)
{
    EXPECT_STREQ(QeScriptEnvironmentModule::typeInfo.getShortName(), "ScriptEnvModule");
    EXPECT_EQ(probe("type(engine)"), "userdata");
    EXPECT_EQ(probe("type(ScriptEnvModule.loadBundle)"), "function");
    // Shut down early to watch the global disappear; TearDown() repeats the call.
    EXPECT_EQ(module.shutdown(), QE_OK);
    EXPECT_EQ(probe("engine"), "nil") << "scripts that outlive the module find nothing to call";
}

TEST_F(ScriptEnvTest, ABundleControlJoinsTheScriptOfItsObject)
{
    QeComponentFactoryList& factories = w.rig.builder.getDefinitions()->factories;
    QeGameComponentHierarchy root; // the object, held here rather than by a factory
    ASSERT_EQ(root.allocateChildren(w.rig.otherPool, 2), QE_OK);
    QeGameComponent* script = factories.find("Script")->create();
    QeGameComponent* bundles = factories.find("BundleControl")->create();
    ASSERT_TRUE(script != nullptr && bundles != nullptr);
    root.children[0] = script;
    root.children[1] = bundles;
    // The components get their parent before initialise(), since root is the only link between the
    // two siblings.
    script->parent = bundles->parent = &root;
    QeGameObjectBuildContext context;
    context.instanceName = "holder";
    QeGameObjectAssetResolver resolver(nullptr);
    // The missing asset is reported, but the script still provides the "holder" environment that
    // the bundle control joins next, so the script has to be initialised first.
    EXPECT_EQ(script->initialise(context, resolver), QE_ENOATTR) << "no script asset";
    ASSERT_EQ(bundles->initialise(context, resolver), QE_OK);
    EXPECT_EQ(probe("getmetatable(holder.component.BundleControl) == BundleControl"), "true");
    ASSERT_EQ(w.lua("holder.component.BundleControl:loadBundle('ui/extra')"), QE_OK);
    EXPECT_TRUE(w.manual().holds("ui/extra")) << "held for as long as the object lives";
    // Releasing the component gives its bundles back without any unloadBundle() from a script. The
    // script goes last, and afterwards the "holder" global is gone.
    EXPECT_EQ(factories.releaseComponent(*bundles), QE_OK);
    EXPECT_FALSE(w.manual().holds("ui/extra"));
    EXPECT_EQ(factories.releaseComponent(*script), QE_OK);
    EXPECT_EQ(probe("holder"), "nil");
    root.freeChildren(w.rig.otherPool);
}

// With no modules registered, the lookup fails, and initialise() after a failed lookup must refuse
// as well instead of running without its dependencies.
TEST(QeScriptEnvironmentModule, NeedsApplicationScriptSystemAndWorldControl)
{
    qetest::QeTestPool pool;
    qetest::QeFakeModuleSystem system(&pool);
    QeScriptEnvironmentModule module;
    EXPECT_EQ(module.resolveDependencies(system), QE_EINVAL);
    EXPECT_EQ(module.initialise(), QE_EINVAL);
}
