// The script environment module: the global "engine" and its bundle functions over the world
// control module's global bundle set.
#include "engine/systems/script_env/QeScriptEnvironmentModule.h"

#include "QeWorldControlTestRig.h"
#include "architecture/low_level/assets/QeBundleSet.h"
#include "base/core/QeObjectTypeInfo.h"
#include "support/QeFakeModuleSystem.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace qevo;
using worldtest::WorldControlRig;

namespace {

class ScriptEnvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(w.initialised, QE_OK);
        w.rig.system.modules["WorldControl"] = &w.module;
        ASSERT_EQ(module.resolveDependencies(w.rig.system), QE_OK);
        ASSERT_EQ(module.initialise(), QE_OK);
    }
    void TearDown() override { EXPECT_EQ(module.shutdown(), QE_OK); }

    std::string probe(const char* expression)
    {
        lua_State* L = w.rig.luaState();
        const std::string chunk = std::string("return tostring(") + expression + ")";
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            std::string message = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "<error: " + message + ">";
        }
        std::string value = lua_tostring(L, -1);
        lua_pop(L, 1);
        return value;
    }

    WorldControlRig w;
    QeScriptEnvironmentModule module;
};

} // namespace

TEST_F(ScriptEnvTest, LoadBundleBlocksTheExitFirstWhenTheGlobalSetIsIdle)
{
    ASSERT_TRUE(w.global().isIdle());
    ASSERT_EQ(w.lua("engine:loadBundle('ui/fonts')"), QE_OK);
    w.applicationQueue->dispatch();
    EXPECT_EQ(w.exitAllowed, std::vector<int>{0});
    EXPECT_TRUE(w.global().holds("ui/fonts"));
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
    EXPECT_EQ(module.unloadBundle("ui/fonts"), QE_ENOENT) << "released already";
    EXPECT_EQ(probe("engine:isBundleLoaded(5)"), "false") << "a number is taken as its text";
    EXPECT_NE(probe("engine.isBundleLoaded({}, 'x')").find("<error"), std::string::npos) << "only the module answers";
}

TEST_F(ScriptEnvTest, TheGlobalGoesWithTheModule)
{
    EXPECT_STREQ(QeScriptEnvironmentModule::typeInfo.getShortName(), "ScriptEnvModule");
    EXPECT_EQ(probe("type(engine)"), "userdata");
    EXPECT_EQ(probe("type(ScriptEnvModule.loadBundle)"), "function");
    EXPECT_EQ(module.shutdown(), QE_OK);
    EXPECT_EQ(probe("engine"), "nil") << "scripts that outlive the module find nothing to call";
}

TEST(QeScriptEnvironmentModule, NeedsApplicationScriptSystemAndWorldControl)
{
    qetest::QeTestPool pool;
    qetest::QeFakeModuleSystem system(&pool);
    QeScriptEnvironmentModule module;
    EXPECT_EQ(module.resolveDependencies(system), QE_EINVAL);
    EXPECT_EQ(module.initialise(), QE_EINVAL);
}
