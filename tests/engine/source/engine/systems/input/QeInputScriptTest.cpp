// The input module's script classes: "__input", "ActionID" values and "Input" component methods.
#include "QeInputModuleTestRig.h"

#include "engine/systems/input/QeInputComponent.h"
#include "engine/systems/input/QeInputScript.h"
#include "input/system/QeInputSystem.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

using namespace qevo;
using inputmodtest::InputModuleRig;

namespace {

// Pops what it pushed, so the Lua stack is left as it was found. A global that is nil or not
// convertible to a number reads as 0.
double globalNumber(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

// Follows Lua's own truth rule: only nil and false give false, so a global holding the number 0
// would read as true.
bool globalBool(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    const bool value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
}

} // namespace

TEST(QeInputScript, GetActionValueReadsThePlayersAction)
{
    InputModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    // With no library in the settings no default map has been read, so the pad's bindings are
    // loaded here.
    ASSERT_EQ(rig.module.loadActionMapFile("system/defaultPadActionMap.xml"), QE_OK);
    qetest::QeFakeInputLibrary* pads = rig.addPads();
    pads->connect(0);
    pads->set(0, "xinput_button_a", 1.0f);
    rig.update();
    // The results are globals because locals end with the chunk. Pad 0 has taken slot 0, there
    // being no keyboard, so player 0 reads 1 while player 1, without a device, reads 0. An id that
    // was never given an action string also reads 0.
    ASSERT_EQ(rig.lua("local id = ActionID.new()\n"
                      "__input:setActionString(id, 'Menu Select')\n"
                      "selected = __input:getActionValue(0, id)\n"
                      "other = __input:getActionValue(1, id)\n"
                      "unset = __input:getActionValue(0, ActionID.new())\n"),
              QE_OK);
    EXPECT_EQ(globalNumber(rig.luaState(), "selected"), 1.0);
    EXPECT_EQ(globalNumber(rig.luaState(), "other"), 0.0);
    EXPECT_EQ(globalNumber(rig.luaState(), "unset"), 0.0);
}

TEST(QeInputScript, AssignInputGivesTheCodeToTheScript)
{
    InputModuleRig rig({"InputLibs.keyboard=true"});
    ASSERT_EQ(rig.start(), QE_OK);
    QeInputComponent* kart = rig.makeComponent("kart0", 1);
    // The script receives the module's code as a plain number, 0 for success. The second unassign
    // gives `QE_ENOENT` because the first has already removed the link.
    ASSERT_EQ(rig.lua("found = __input:assignInput(1, 'kart0', 'Preset1', 0)\n"
                      "missing = __input:assignInput(1, 'nobody', 'Preset1', 0)\n"
                      "unassigned = __input:unAssignInput(1, 'kart0')\n"
                      "again = __input:unAssignInput(1, 'kart0')\n"),
              QE_OK);
    EXPECT_EQ(globalNumber(rig.luaState(), "found"), 0.0);
    EXPECT_EQ(globalNumber(rig.luaState(), "missing"), double(QE_ENOENT));
    EXPECT_EQ(globalNumber(rig.luaState(), "unassigned"), 0.0);
    EXPECT_EQ(globalNumber(rig.luaState(), "again"), double(QE_ENOENT));
    EXPECT_EQ(kart->slot, nullptr);
    // A wrong argument is the script library's error; the module is not called.
    EXPECT_NE(rig.lua("__input:assignInput({}, 'kart0', 'Preset1', 0)"), QE_OK);
    EXPECT_EQ(kart->slot, nullptr);
}

TEST(QeInputScript, ActionIdsMadeAndCollectedLeaveNoMemoryBehind)
{
    InputModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    // A collection before the baseline keeps garbage left from start-up out of the count.
    ASSERT_EQ(rig.lua("collectgarbage('collect')"), QE_OK);
    const int live = rig.pool.getLiveCount();
    // The 200 ids become garbage at once and may be collected at any moment, so only `kept` is
    // certain to hold memory. That is why the check asks for more than the baseline and not for an
    // exact number.
    ASSERT_EQ(rig.lua("for i = 1, 200 do local id = ActionID.new(); __input:setActionString(id, 'Brake') end\n"
                      "kept = ActionID.new()\n"),
              QE_OK);
    EXPECT_GT(rig.pool.getLiveCount(), live);
    // Lua may need two passes, since an object with a finaliser is finalised in one cycle and its
    // memory is reclaimed in a later one.
    ASSERT_EQ(rig.lua("kept = nil\ncollectgarbage('collect')\ncollectgarbage('collect')"), QE_OK);
    EXPECT_EQ(rig.pool.getLiveCount(), live);

    // Makes the pool refuse the next allocation, so creating the id must end as a script error.
    // The limit is lifted again with -1 before the rig is torn down.
    rig.pool.failAfter(0);
    EXPECT_NE(rig.lua("ActionID.new()"), QE_OK) << "Failed to create (object) ActionID";
    rig.pool.failAfter(-1);
}

TEST(QeInputScript, AComponentWithoutASlotReadsZeroAndNotPressed)
{
    InputModuleRig rig({"InputLibs.keyboard=true"});
    ASSERT_EQ(rig.start(), QE_OK);
    QeInputComponent* kart = rig.makeComponent("kart0", 1);
    lua_State* L = rig.luaState();
    // Stores the component as the global "kart", so the scripts call its methods directly and not
    // through "__input".
    qeInputScriptPushComponent(L, kart);
    lua_setglobal(L, "kart");
    // The same chunk runs twice: first while the component has no slot, then when it has slot 0
    // but is disabled.
    const char* read = "local id = ActionID.new()\n"
                       "__input:setActionString(id, 'Accelerate')\n"
                       "value = kart:getActionValue(id)\n"
                       "pressed = kart:getActionPressed(id)\n";
    ASSERT_EQ(rig.lua(read), QE_OK);
    EXPECT_EQ(globalNumber(L, "value"), 0.0);
    EXPECT_FALSE(globalBool(L, "pressed"));

    ASSERT_EQ(rig.module.assignByInstanceName(0, "kart0", nullptr, 0), QE_OK);
    kart->enabled = false;
    ASSERT_EQ(rig.lua(read), QE_OK);
    EXPECT_EQ(globalNumber(L, "value"), 0.0) << "disabled";
    EXPECT_FALSE(globalBool(L, "pressed"));
}
