// The console commands and the "__world" script library of the world control module.
#include "QeWorldControlTestRig.h"

#include "architecture/low_level/assets/QeBundleSet.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qevo;
using worldtest::WorldControlRig;

namespace {

size_t countOf(const std::vector<std::string>& lines, const std::string& line)
{
    return size_t(std::count(lines.begin(), lines.end(), line));
}

bool has(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

class WorldCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(w.initialised, QE_OK); }
    WorldControlRig w;
};

} // namespace

TEST_F(WorldCommandsTest, ListsOnEmptyTablesAndSets)
{
    struct Case {
        const char* line;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {"listassetgroups", {"0 global asset groups", "0 scene asset groups"}},
        {"lb", {"0 global bundles", "0 manual bundles", "0 streaming bundles"}},
        {"isbundleloaded x", {"Bundle 'x' is NOT loaded"}},
        {"bc x", {"Bundle 'x' is NOT loaded"}},
        {"isbundleloaded", {"Epic Fail: Wrong number of arguments!"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.console(c.line), c.expect) << c.line;
}

TEST_F(WorldCommandsTest, AGroupOfThreeBundlesIsListedThreeTimes)
{
    ASSERT_EQ(w.addGroups("<g><group name='Trio'><bundle name='a'/><bundle name='b'/><bundle name='c'/></group>"
                          "<group name='menu'><scenesettings guid='0x10'><bundle name='m'/></scenesettings></group></g>"),
              QE_OK);
    const std::vector<std::string> lines = w.console("listassetgroups");
    EXPECT_EQ(countOf(lines, "global asset group 'trio'"), 3u);
    EXPECT_EQ(countOf(lines, "scene asset group  'menu'"), 1u);
    EXPECT_EQ(lines.size(), 4u);
}

TEST_F(WorldCommandsTest, BundlesLoadedAndListedBySet)
{
    QEerrno err = QE_OK;
    EXPECT_EQ(w.console("bl ui/fonts", &err), std::vector<std::string>{"Loading bundle 'ui/fonts' ..."});
    EXPECT_EQ(err, QE_OK);
    w.applicationQueue->dispatch();
    EXPECT_EQ(w.exitAllowed, std::vector<int>{0}) << "a load into the empty global set holds the exit";
    w.holdLoaded(w.manual(), "scene/one");
    const std::vector<std::string> lines = w.console("lb");
    EXPECT_EQ(lines, (std::vector<std::string>{"global bundle    'ui/fonts'", "manual bundle    'scene/one'",
                                                "0 streaming bundles"}));
    EXPECT_EQ(w.console("unloadbundle ui/fonts", &err), std::vector<std::string>{"Unloading bundle 'ui/fonts' ..."});
    EXPECT_EQ(w.console("bu ui/fonts", &err), std::vector<std::string>{"Unloading bundle 'ui/fonts' ..."});
    EXPECT_EQ(err, QE_ENOENT) << "released already";
}

TEST_F(WorldCommandsTest, StartAndStopCompleteTheirConsoleCommandLater)
{
    ASSERT_EQ(w.addGroups("<g><group name='track'><scenesettings guid='0'><bundle name='t'/></scenesettings></group></g>"),
              QE_OK);
    w.holdLoaded(w.manual(), "t");
    EXPECT_EQ(w.console("start track"), std::vector<std::string>{"Starting world \"track\" ..."});
    EXPECT_TRUE(QeDebugConsole::isCommandPending());
    w.updateUntil(QE_WORLD_STARTED);
    EXPECT_EQ(w.printed, (std::vector<std::string>{"Manual loading successful.", "Streaming loading successful."}));
    EXPECT_FALSE(QeDebugConsole::isCommandPending());
    w.printed.clear();
    EXPECT_EQ(w.console("stop"), std::vector<std::string>{"Unloading world ..."});
    w.updateUntil(QE_WORLD_IDLE);
    EXPECT_EQ(w.printed, std::vector<std::string>{"Unloading successful."});
    EXPECT_FALSE(QeDebugConsole::isCommandPending());
    EXPECT_EQ(QeDebugConsole::getLastCompletion(), QE_OK);

    // A refused stop completes at once with its code; a later line makes an old ticket stale.
    QEerrno err = QE_OK;
    w.console("stop", &err);
    EXPECT_EQ(err, QE_EALREADY);
    EXPECT_EQ(QeDebugConsole::getLastCompletion(), QE_EALREADY);
    const uint32_t ticket = QeDebugConsole::beginAsync();
    w.console("lb");
    EXPECT_EQ(QeDebugConsole::completeCommand(ticket, QE_OK), QE_EPERM);
}

TEST_F(WorldCommandsTest, ScriptUnloadsOnlyTheWeaponTemplates)
{
    ASSERT_EQ(w.addGroups("<g><group name='weapon_templates'><bundle name='w'/></group>"
                          "<group name='karts'><bundle name='k'/></group></g>"),
              QE_OK);
    w.holdLoaded(w.global(), "w");
    w.holdLoaded(w.global(), "k");
    ASSERT_EQ(w.lua("__world:unloadAssetGroup('karts')"), QE_OK);
    ASSERT_EQ(w.lua("__world:unloadAssetGroup('karts', function() end)"), QE_OK);
    ASSERT_EQ(w.lua("__world:loadAssetGroup('karts')"), QE_OK);
    EXPECT_TRUE(w.global().holds("k"));
    EXPECT_EQ(w.module.pendingGroupCallbackCount(), 0u);

    ASSERT_EQ(w.lua("__world:unloadAssetGroup()"), QE_OK);
    EXPECT_TRUE(has(w.printed, "Too few args to unloadAssetGroup. Expecting 2 or 3.")) << w.printed.size();

    ASSERT_EQ(w.lua("calls = 0 __world:unloadAssetGroup('weapon_templates', function() calls = calls + 1 end)"), QE_OK);
    ASSERT_EQ(w.module.pendingGroupCallbackCount(), 1u);
    for (int n = 0; n < 3; ++n)
        w.update();
    ASSERT_EQ(w.lua("assert(calls == 0)"), QE_OK) << "the unload is still running";
    WorldControlRig::complete(*w.module.getPendingGroupHandles(0), false);
    for (int n = 0; n < 3; ++n)
        w.update();
    EXPECT_EQ(w.lua("assert(calls == 1)"), QE_OK);
    EXPECT_EQ(w.module.pendingGroupCallbackCount(), 0u);
    EXPECT_FALSE(w.global().holds("w"));
}

TEST_F(WorldCommandsTest, ScriptSpawnsAndDestroysObjects)
{
    ASSERT_EQ(w.lua("spawned = __world:spawnObject('no_such_template', 1, 2, 3) assert(spawned == nil)"), QE_OK);
    EXPECT_TRUE(has(w.printed, "Failed to spawn world object."));
    w.printed.clear();
    ASSERT_NE(w.makeObject("template_source", 9), nullptr); // makes the template "inputonly"
    ASSERT_EQ(w.lua("spawned = __world:spawnObject('inputonly', 1, 2, 3) assert(type(spawned) == 'userdata')"), QE_OK);
    EXPECT_EQ(w.objectNames().size(), 2u);
    ASSERT_EQ(w.lua("__world:destroyObject(spawned)"), QE_OK);
    EXPECT_EQ(w.objectNames().size(), 1u);
    EXPECT_TRUE(w.printed.empty());
    ASSERT_EQ(w.lua("__world:destroyObject(spawned)"), QE_OK) << "a stale handle is not followed";
    EXPECT_TRUE(has(w.printed, "Failed to destroy world object."));
    EXPECT_NE(w.lua("__world.destroyObject({}, spawned)"), QE_OK) << "another first argument raises";
}
