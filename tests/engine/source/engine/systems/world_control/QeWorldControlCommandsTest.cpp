// The console commands and the "__world" script library of the world control module.
#include "QeWorldControlTestRig.h"

#include "architecture/low_level/assets/QeBundleSet.h"
#include "base/core/values/QeValueMap.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "tasks/console/QeDebugConsole.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qevo;
using worldtest::WorldControlRig;

namespace {

// Compares whole lines, spacing included, whereas the helper below accepts a part of a line.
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
    // Stops the test when the rig did not come up; the sets and tables used later exist only after
    // a successful initialise.
    void SetUp() override { ASSERT_EQ(w.initialised, QE_OK); }
    // The template "scripted": one "Script" component whose script asset is none, so the object
    // gets an empty namespace of its own.
    void addScriptedTemplate()
    {
        // The ASSERTs below leave only this helper, so a test should call it inside
        // ASSERT_NO_FATAL_FAILURE.
        QeGameObjectDefinitions& definitions = *w.rig.builder.getDefinitions();
        QeGameObjectTemplate* objectTemplate = definitions.createTemplate("scripted", 1);
        ASSERT_NE(objectTemplate, nullptr);
        objectTemplate->entries[0].name.set("script");
        objectTemplate->entries[0].factory = definitions.factories.find("Script");
        // The sole entry has no other to hang from, hence the parent index -1 and no children.
        objectTemplate->entries[0].parentIndex = -1;
        objectTemplate->entries[0].childCount = 0;
        objectTemplate->entryCount = 1;
        // Taken from the definitions' own pool, since the finished template is handed over to
        // them.
        QeValueMap* defaults = QeValueMap::create(definitions.getPool());
        QeIValueTree* scope = nullptr;
        ASSERT_EQ(defaults->createChild(1, 0, &scope), QE_OK);
        // The scope's key must equal the entry's name set above, as a component looks up its
        // properties under its own name.
        ASSERT_EQ(defaults->addChild("script", scope), QE_OK);
        ASSERT_EQ(scope->setFromText("scriptAsset", qeValueTypeAssetGuid(), "0x0"), QE_OK);
        objectTemplate->defaults = defaults;
        // Checked before the insert, so that a missing "Script" factory ends the test here and not
        // later during a spawn.
        ASSERT_NE(objectTemplate->entries[0].factory, nullptr);
        ASSERT_EQ(definitions.insertTemplate(objectTemplate), QE_OK);
    }
    WorldControlRig w;
};

} // namespace

TEST_F(WorldCommandsTest, ListsOnEmptyTablesAndSets)
{
    struct Case {
        const char* line;
        std::vector<std::string> expect;
    };
    // The expected lines are compared whole and in order. An empty table or set prints a line with
    // a zero count, and a missing argument prints an error line instead of a result.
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
    // The first group is written 'Trio' but listed as 'trio'. The second counts as a scene group
    // because its bundles sit inside scenesettings.
    ASSERT_EQ(w.addGroups("<g><group name='Trio'><bundle name='a'/><bundle name='b'/><bundle name='c'/></group>"
                          "<group name='menu'><scenesettings guid='0x10'><bundle name='m'/></scenesettings></group></g>"),
              QE_OK);
    const std::vector<std::string> lines = w.console("listassetgroups");
    EXPECT_EQ(countOf(lines, "global asset group 'trio'"), 3u);
    EXPECT_EQ(countOf(lines, "scene asset group  'menu'"), 1u);
    // Three lines for the bundles of 'trio' and one for 'menu' make four, so neither kind adds a
    // separate count line once it has entries.
    EXPECT_EQ(lines.size(), 4u);
}

TEST_F(WorldCommandsTest, BundlesLoadedAndListedBySet)
{
    QEerrno err = QE_OK;
    EXPECT_EQ(w.console("bl ui/fonts", &err), std::vector<std::string>{"Loading bundle 'ui/fonts' ..."});
    EXPECT_EQ(err, QE_OK);
    w.applicationQueue->dispatch();
    // Comparing the whole vector also proves that just one such message arrived, with flag 0.
    EXPECT_EQ(w.exitAllowed, std::vector<int>{0}) << "a load into the empty global set holds the exit";
    w.holdLoaded(w.manual(), "scene/one");
    const std::vector<std::string> lines = w.console("lb");
    // A set with bundles prints one line for each, while the empty streaming set prints its zero
    // count.
    EXPECT_EQ(lines, (std::vector<std::string>{"global bundle    'ui/fonts'", "manual bundle    'scene/one'",
                                                "0 streaming bundles"}));
    EXPECT_EQ(w.console("unloadbundle ui/fonts", &err), std::vector<std::string>{"Unloading bundle 'ui/fonts' ..."});
    // The short command prints the same text as before although nothing is left to release, so
    // only the returned code tells the two calls apart.
    EXPECT_EQ(w.console("bu ui/fonts", &err), std::vector<std::string>{"Unloading bundle 'ui/fonts' ..."});
    EXPECT_EQ(err, QE_ENOENT) << "released already";
}

TEST_F(WorldCommandsTest, StartAndStopCompleteTheirConsoleCommandLater)
{
    ASSERT_EQ(w.addGroups("<g><group name='track'><scenesettings guid='0'><bundle name='t'/></scenesettings></group></g>"),
              QE_OK);
    // The bundle is loaded beforehand because updateUntil completes no requests; otherwise the
    // start would wait until the update limit.
    w.holdLoaded(w.manual(), "t");
    EXPECT_EQ(w.console("start track"), std::vector<std::string>{"Starting world \"track\" ..."});
    // The command has printed its first line but stays pending until the world reports its end,
    // which takes further updates.
    EXPECT_TRUE(QeDebugConsole::isCommandPending());
    w.updateUntil(QE_WORLD_STARTED);
    // These lines come out during the updates, so they are found in printed and not in what
    // console returned.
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
    // The world is idle by now, so there is nothing to stop and the command ends within the call.
    w.console("stop", &err);
    EXPECT_EQ(err, QE_EALREADY);
    EXPECT_EQ(QeDebugConsole::getLastCompletion(), QE_EALREADY);
    // Running "lb" begins a newer command, so the ticket taken before it no longer matches and its
    // completion is refused.
    const uint32_t ticket = QeDebugConsole::beginAsync();
    w.console("lb");
    EXPECT_EQ(QeDebugConsole::completeCommand(ticket, QE_OK), QE_EPERM);
}

TEST_F(WorldCommandsTest, ScriptUnloadsOnlyTheWeaponTemplates)
{
    ASSERT_EQ(w.addGroups("<g><group name='weapon_templates'><bundle name='w'/></group>"
                          "<group name='karts'><bundle name='k'/></group></g>"),
              QE_OK);
    // Groups without scenesettings are global, so their bundles are held in the global set.
    w.holdLoaded(w.global(), "w");
    w.holdLoaded(w.global(), "k");
    // For any other group the calls succeed as script but change nothing: 'k' stays held, and the
    // function passed along is not queued.
    ASSERT_EQ(w.lua("__world:unloadAssetGroup('karts')"), QE_OK);
    ASSERT_EQ(w.lua("__world:unloadAssetGroup('karts', function() end)"), QE_OK);
    ASSERT_EQ(w.lua("__world:loadAssetGroup('karts')"), QE_OK);
    EXPECT_TRUE(w.global().holds("k"));
    EXPECT_EQ(w.module.pendingGroupCallbackCount(), 0u);

    // A wrong argument count is reported as a printed line and raises no script error, so the
    // chunk itself still returns QE_OK.
    ASSERT_EQ(w.lua("__world:unloadAssetGroup()"), QE_OK);
    EXPECT_TRUE(has(w.printed, "Too few args to unloadAssetGroup. Expecting 2 or 3.")) << w.printed.size();

    // calls is a script global, so it keeps its value between the separate chunks run below.
    ASSERT_EQ(w.lua("calls = 0 __world:unloadAssetGroup('weapon_templates', function() calls = calls + 1 end)"), QE_OK);
    ASSERT_EQ(w.module.pendingGroupCallbackCount(), 1u);
    for (int n = 0; n < 3; ++n)
        w.update();
    ASSERT_EQ(w.lua("assert(calls == 0)"), QE_OK) << "the unload is still running";
    // Completed as an unload, hence the false. The script function does not run here but in one of
    // the updates that follow.
    WorldControlRig::complete(*w.module.getPendingGroupHandles(0), false);
    for (int n = 0; n < 3; ++n)
        w.update();
    EXPECT_EQ(w.lua("assert(calls == 1)"), QE_OK);
    EXPECT_EQ(w.module.pendingGroupCallbackCount(), 0u);
    EXPECT_FALSE(w.global().holds("w"));
}

TEST_F(WorldCommandsTest, ScriptSpawnsAndDestroysObjects)
{
    // An unknown template gives nil and a printed line instead of a script error.
    ASSERT_EQ(w.lua("spawned = __world:spawnObject('no_such_template', 1, 2, 3) assert(spawned == nil)"), QE_OK);
    EXPECT_TRUE(has(w.printed, "Failed to spawn world object."));
    w.printed.clear();
    // Called mainly for its template, but the object it makes stays in the world. That is why the
    // counts below are 2 after the spawn and 1 after the destroy.
    ASSERT_NE(w.makeObject("template_source", 9), nullptr); // makes the template "inputonly"
    ASSERT_EQ(w.lua("spawned = __world:spawnObject('inputonly', 1, 2, 3) assert(type(spawned) == 'userdata')"), QE_OK);
    EXPECT_EQ(w.objectNames().size(), 2u);
    ASSERT_EQ(w.lua("__world:destroyObject(spawned)"), QE_OK);
    EXPECT_EQ(w.objectNames().size(), 1u);
    EXPECT_TRUE(w.printed.empty());
    // spawned is a script global that still holds the old handle after the object has gone.
    ASSERT_EQ(w.lua("__world:destroyObject(spawned)"), QE_OK) << "a stale handle is not followed";
    EXPECT_TRUE(has(w.printed, "Failed to destroy world object."));
    // Called with a dot, so the empty table takes the place of __world as the first argument.
    EXPECT_NE(w.lua("__world.destroyObject({}, spawned)"), QE_OK) << "another first argument raises";
}

TEST_F(WorldCommandsTest, ScriptGetsASpawnedObjectsNamespace)
{
    ASSERT_NO_FATAL_FAILURE(addScriptedTemplate());
    ASSERT_EQ(w.lua("obj = __world:spawnObject('scripted', 1, 2, 3) assert(type(obj) == 'userdata')"), QE_OK);
    // Checks that the namespace is the table filed in _G under the component's instance name, and
    // that a second lookup returns the same table: a field set through ns is visible there, which
    // a copy would not show.
    ASSERT_EQ(w.lua("ns = __world:getObjectNamespace(obj)\n"
                    "assert(type(ns) == 'table')\n"
                    "name = ns.component.Script:getInstanceName()\n"
                    "assert(_G[name] == ns)\n"
                    "print('__world:getObjectNamespace(obj) =', ns, 'named', name)\n"
                    "ns.seen = true\n"
                    "assert(__world:getObjectNamespace(obj).seen)"),
              QE_OK);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(w.printed.empty()) << w.printed.front();

    struct Case {
        const char* what;
        const char* handle;
    };
    // Creates the "inputonly" template that the spawn below needs; nothing earlier in this test
    // has made it.
    ASSERT_NE(w.makeObject("no_script", 7), nullptr);
    const Case cases[] = {
        {"an object without a script component", "inputOnly"},
        {"a null handle", "nullHandle"},
        {"a destroyed object", "obj"},
    };
    ASSERT_EQ(w.lua("inputOnly = __world:spawnObject('inputonly', 0, 0, 0) assert(inputOnly)"), QE_OK);
    // A null handle is put in place from C++, because a failed spawn gives script nil and not a
    // null light user value. The state must be unlocked again before the next chunk runs.
    lua_State* L = w.module.getScripts()->lockState();
    ASSERT_NE(L, nullptr);
    lua_pushlightuserdata(L, nullptr);
    lua_setglobal(L, "nullHandle");
    w.module.getScripts()->unlockState();
    // Destroyed only now, after its last valid use, so that obj serves as the stale handle in the
    // third case.
    ASSERT_EQ(w.lua("__world:destroyObject(obj)"), QE_OK);
    for (const Case& c : cases) {
        w.printed.clear();
        // In these cases the call returns nil and prints a line. A value of the wrong type, tried
        // after the loop, raises an error instead.
        const std::string text = std::string("assert(__world:getObjectNamespace(") + c.handle + ") == nil)";
        ASSERT_EQ(w.lua(text.c_str()), QE_OK) << c.what;
        EXPECT_TRUE(has(w.printed, "Failed to get world object from handle.")) << c.what;
    }
    EXPECT_NE(w.lua("__world:getObjectNamespace({})"), QE_OK) << "a handle that is no light user value raises";
    w.printed.clear();
    // Without arguments the function returns no value at all, which select('#') can tell apart
    // from a returned nil.
    ASSERT_EQ(w.lua("assert(select('#', __world:getObjectNamespace()) == 0)"), QE_OK);
    EXPECT_TRUE(has(w.printed, "Wrong number of arguments to getObjectNamespace."));
}
