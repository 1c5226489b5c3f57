// The input system: player keys, preset choice on assignment and on connection, binding
// listeners, preset look-ups and the errors of its operations.
#include "QeFakeInputLibrary.h"
#include "QeInputTestDocuments.h"
#include "base/core/memory/QePoolNew.h"
#include "input/system/QeActionMapAsset.h"
#include "input/system/QeInputControlNames.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qevo;
using qetest::QeFakeInputLibrary;
using qetest::readActionMapText;

namespace {

// Runs the input system over a fake pad and a fake keyboard library, with presets read from action
// map text, and checks which presets end up in which map. Connecting a device binds it in the
// default player's map, while other players get their bindings through assignAllSources, or
// through applyPreset followed by bindSource. Control values set on a fake take effect in actions
// after updateBindings. What the binding listener hears collects in heard, which tests clear when
// they want to count a single step.
struct Heard {
    uint32_t bound;
    uint32_t player;
    QeInputSourceRef source;
};

class InputSystem : public ::testing::Test {
protected:
    InputSystem() : system(pool)
    {
        // The fakes are described by library name, device kind and control table. The pad is added
        // first, which puts its sources ahead of the keyboard's in listings.
        pad = qeNewFromPool<QeFakeInputLibrary>(&pool, names.libXInput, names.xinputPad, names.xinputControls,
                                                QE_INPUT_XINPUT_CONTROLS);
        keyboard = qeNewFromPool<QeFakeInputLibrary>(&pool, names.libKeyboard, names.keyboard, names.keyboardControls,
                                                     QE_INPUT_KEYBOARD_CONTROLS);
        EXPECT_EQ(system.addLibrary(pad), QE_OK);
        EXPECT_EQ(system.addLibrary(keyboard), QE_OK);
        // Registered here, so heard also contains the bindings made when a test first connects a
        // device.
        EXPECT_TRUE(system.addBindingListener(&onBinding, this));
    }
    ~InputSystem() override
    {
        // Shutdown comes before the count because the system still holds its libraries and maps
        // until then. Arrays local to a test are already gone at this point, so anything left over
        // was leaked by the system.
        system.shutdown();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    static void onBinding(void* self, uint32_t bound, uint32_t player, const QeInputSourceRef& source)
    {
        static_cast<InputSystem*>(self)->heard.push_back(Heard{bound, player, source});
    }
    // Pad presets "low" (priority 1, action "Low") and "high" (priority 5, action "High").
    void readPadPresets()
    {
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(readActionMapText(system,
                                    "<ActionMap actionMapName='low' deviceName='xinput_pad' priority='1'>"
                                    " <Action actionName='Low'><Axis axisName='xinput_button_a'/></Action></ActionMap>"
                                    "<ActionMap actionMapName='high' deviceName='xinput_pad' priority='5'>"
                                    " <Action actionName='High'><Axis axisName='xinput_button_b'/></Action></ActionMap>"),
                  QE_OK);
    }

    const QeInputControlNames& names = qeInputControlNames();
    qetest::QeTestPool pool;
    QeInputSystem system;
    QeFakeInputLibrary* pad;      // owned by the system
    QeFakeInputLibrary* keyboard; // owned by the system
    std::vector<Heard> heard;
    const QeInputActionIdWrapper low{"Low"}, high{"High"};
};

} // namespace

TEST_F(InputSystem, PlayerKeysAreTheLowestFree)
{
    // Starts at a value that no player gets here, so an addPlayer that failed to write the key
    // would be noticed.
    uint32_t key = 99;
    for (uint32_t expect = 0; expect < 3; ++expect) {
        ASSERT_EQ(system.addPlayer(&key), QE_OK);
        EXPECT_EQ(key, expect);
    }
    // Releasing 1 leaves a gap: player 2 keeps its key and its map, and the next player takes 1
    // and not 3.
    EXPECT_EQ(system.releasePlayer(1), QE_OK);
    EXPECT_EQ(system.playerMap(1), nullptr);
    ASSERT_EQ(system.addPlayer(&key), QE_OK);
    EXPECT_EQ(key, 1u);
    EXPECT_NE(system.playerMap(2), nullptr);
    EXPECT_EQ(system.playerMap(3), nullptr);
    EXPECT_EQ(system.playerMap(QE_INPUT_DEFAULT_PLAYER), nullptr) << "beyond the number of maps";
    // The default player cannot be released, which is a wrong argument. An unused key such as 7 is
    // reported as not found.
    EXPECT_EQ(system.releasePlayer(QE_INPUT_DEFAULT_PLAYER), QE_EINVAL);
    EXPECT_EQ(system.releasePlayer(7), QE_ENOENT);
    EXPECT_EQ(system.clearActions(7), QE_ENOENT);
    // Queries have no error result, so an unknown player simply reads as idle.
    EXPECT_EQ(system.getActionValue(7, low), 0.0f);
    EXPECT_FALSE(system.isActionDown(7, low));
}

TEST_F(InputSystem, AssignmentTakesTheGreatestPriorityAndConnectionTheLeast)
{
    readPadPresets();
    uint32_t player = 0;
    ASSERT_EQ(system.addPlayer(&player), QE_OK);
    // Connecting is enough to bind the pad in the default map. The player's map stays empty until
    // assignAllSources.
    pad->connect(0);

    // Of the two pad presets, "high" with priority 5 is taken over "low" with 1, and the actions
    // of the other one are not added.
    ASSERT_EQ(system.assignAllSources(player), QE_OK);
    const QeInputActionMap* mine = system.playerMap(player);
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(mine->findAction(high), nullptr);
    EXPECT_EQ(mine->findAction(low), nullptr);
    EXPECT_EQ(system.bestPresetName(names.xinputPad), QeInputActionIdWrapper("high"));

    // The default map got the priority-1 preset when the pad connected.
    pad->set(0, "xinput_button_a", 1.0f);
    pad->set(0, "xinput_button_b", 1.0f);
    ASSERT_EQ(system.updateBindings(), QE_OK);
    EXPECT_TRUE(system.isActionDown(QE_INPUT_DEFAULT_PLAYER, low));
    // This is the first update in which the button is down, so the action counts as pressed as
    // well as down.
    EXPECT_TRUE(system.isActionPressed(QE_INPUT_DEFAULT_PLAYER, low));
    EXPECT_FALSE(system.isActionDown(QE_INPUT_DEFAULT_PLAYER, high));
    EXPECT_TRUE(system.isActionDown(player, high));
    EXPECT_EQ(system.getActionValue(player, high), 1.0f);

    // The player keeps its binding to a vanished pad: it reads nothing.
    pad->disconnect(0);
    ASSERT_EQ(system.updateBindings(), QE_OK);
    EXPECT_FALSE(system.isActionDown(player, high));
    // A vanished pad does not count as letting go of the button, so code waiting for a release
    // will not see one.
    EXPECT_FALSE(system.isActionReleased(player, high));
    EXPECT_NE(mine->findAction(high), nullptr);
    EXPECT_TRUE((*mine->findAction(high))[0].source.isValid());
}

TEST_F(InputSystem, PriorityExtremesAreNeverChosen)
{
    // The two rules exclude opposite ends: connection seeks the least priority and never takes
    // 0xFFFFFFFF, while assignment seeks the greatest and never takes 0. With one preset at each
    // end, both rules still find a choice.
    ASSERT_EQ(readActionMapText(system,
                                "<ActionMap actionMapName='zero' deviceName='xinput_pad' priority='0'>"
                                " <Action actionName='Low'><Axis axisName='xinput_button_a'/></Action></ActionMap>"
                                "<ActionMap actionMapName='top' deviceName='xinput_pad' priority='0xFFFFFFFF'>"
                                " <Action actionName='High'><Axis axisName='xinput_button_b'/></Action></ActionMap>"),
              QE_OK);
    uint32_t player = 0;
    ASSERT_EQ(system.addPlayer(&player), QE_OK);
    pad->connect(0);
    pad->set(0, "xinput_button_a", 1.0f);
    pad->set(0, "xinput_button_b", 1.0f);
    ASSERT_EQ(system.updateBindings(), QE_OK);
    EXPECT_TRUE(system.isActionDown(QE_INPUT_DEFAULT_PLAYER, low)) << "on connection the least priority: 0";
    EXPECT_FALSE(system.isActionDown(QE_INPUT_DEFAULT_PLAYER, high));
    ASSERT_EQ(system.assignAllSources(player), QE_OK);
    const QeInputActionMap* mine = system.playerMap(player);
    EXPECT_EQ(mine->findAction(low), nullptr) << "priority 0 is never chosen for a player";
    EXPECT_NE(mine->findAction(high), nullptr);
    // The first entry comes from the connection and the second from assignAllSources, each for a
    // different player.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].player, QE_INPUT_DEFAULT_PLAYER);
    EXPECT_EQ(heard[1].player, player);

    // With only the 0xFFFFFFFF preset nothing is bound on connection.
    heard.clear();
    // A pool of its own lets the memory be counted as soon as the second system is gone, before
    // the fixture is torn down.
    qetest::QeTestPool otherPool;
    {
        QeInputSystem other(otherPool);
        QeFakeInputLibrary* otherPad = qeNewFromPool<QeFakeInputLibrary>(
            &otherPool, names.libXInput, names.xinputPad, names.xinputControls, QE_INPUT_XINPUT_CONTROLS);
        ASSERT_EQ(other.addLibrary(otherPad), QE_OK);
        ASSERT_EQ(readActionMapText(other, "<ActionMap actionMapName='top' deviceName='xinput_pad' priority='0xFFFFFFFF'>"
                                           "<Action actionName='High'><Axis axisName='xinput_button_b'/></Action></ActionMap>"),
                  QE_OK);
        ASSERT_TRUE(other.addBindingListener(&onBinding, this));
        otherPad->connect(0);
        EXPECT_TRUE(heard.empty());
        // The look-up by name follows the rule for assignment, so it still finds the preset that
        // connection passed over.
        EXPECT_EQ(other.bestPresetName(names.xinputPad), QeInputActionIdWrapper("top"));
    }
    EXPECT_EQ(otherPool.getLiveCount(), 0);
}

TEST_F(InputSystem, BindingListenersHearConnectAndDisconnectOnce)
{
    pad->connect(1); // no preset lists the pad yet: nothing bound, nothing heard
    EXPECT_TRUE(heard.empty());
    pad->disconnect(1);
    readPadPresets();
    EXPECT_FALSE(system.addBindingListener(&onBinding, this)) << "a pair is added once";

    // Binding is announced once for the source and the player whose map took it.
    pad->connect(0);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].bound, 1u);
    EXPECT_EQ(heard[0].player, QE_INPUT_DEFAULT_PLAYER);
    EXPECT_EQ(heard[0].source, pad->source(0));
    // The disconnection carries the same player and source with bound set to 0, so a listener can
    // pair it with the earlier call.
    pad->disconnect(0);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].bound, 0u);
    EXPECT_EQ(heard[1].player, QE_INPUT_DEFAULT_PLAYER);
    EXPECT_EQ(heard[1].source, pad->source(0));

    // Reconnecting takes the cleared places again, without duplicates.
    pad->connect(0);
    ASSERT_EQ(heard.size(), 3u);
    // The action responds again, so the reconnected source really is back in the binding and not
    // just announced.
    pad->set(0, "xinput_button_a", 1.0f);
    ASSERT_EQ(system.updateBindings(), QE_OK);
    EXPECT_TRUE(system.isActionDown(QE_INPUT_DEFAULT_PLAYER, low));

    // Releasing a player tells of each source it had bound.
    uint32_t player = 0;
    ASSERT_EQ(system.addPlayer(&player), QE_OK);
    ASSERT_EQ(system.assignAllSources(player), QE_OK);
    // Drops what assignAllSources reported, leaving the calls made by the release.
    heard.clear();
    ASSERT_EQ(system.releasePlayer(player), QE_OK);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].bound, 0u);
    EXPECT_EQ(heard[0].player, player);

    EXPECT_TRUE(system.removeBindingListener(&onBinding, this));
    EXPECT_FALSE(system.removeBindingListener(&onBinding, this));
    heard.clear();
    // The pad is still bound in the default map, so a listener left in place would hear this.
    pad->disconnect(0);
    EXPECT_TRUE(heard.empty());
}

TEST_F(InputSystem, PresetLookUpsAndSourceErrors)
{
    // The preset lists two device kinds, and its one action mixes a keyboard control with a pad
    // control, so the keyboard can satisfy just one of the two bindings.
    ASSERT_EQ(readActionMapText(system,
                                "<ActionMap actionMapName='keys' deviceName='keyboard' deviceName2='mouse' priority='2'>"
                                " <Action actionName='High'><Axis axisName='vk_code_0x41'/><Axis axisName='xinput_button_b'/>"
                                " </Action></ActionMap>"),
              QE_OK);
    // The fake keyboard lists no device until one connects: only pads are there.
    pad->connect(2);
    QeInputSourceRef source;
    // An existing preset without a matching device, an unknown name and a null name share one
    // error, so the caller cannot tell them apart by the code.
    EXPECT_EQ(system.findPresetSource("keys", &source), QE_EDOOFUS);
    EXPECT_EQ(system.findPresetSource("nothing", &source), QE_EDOOFUS);
    EXPECT_EQ(system.findPresetSource(nullptr, &source), QE_EDOOFUS);
    keyboard->connect(0);
    ASSERT_EQ(system.findPresetSource("keys", &source), QE_OK);
    EXPECT_EQ(source, keyboard->source(0));
    QeArray<QeInputActionIdWrapper> kinds(pool);
    ASSERT_EQ(system.presetDeviceKinds(QeInputActionIdWrapper("keys"), kinds), QE_OK);
    // The kinds are packed together: the document gives deviceName and deviceName2, yet the mouse
    // is at index 1.
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[1], names.mouse);
    EXPECT_EQ(system.presetDeviceKinds(QeInputActionIdWrapper("none"), kinds), QE_ENOENT);

    uint32_t player = 0;
    ASSERT_EQ(system.addPlayer(&player), QE_OK);
    EXPECT_EQ(system.applyPreset(player, QeInputActionIdWrapper("none")), QE_ENOENT);
    EXPECT_EQ(system.applyPreset(9, QeInputActionIdWrapper("keys")), QE_ENOENT);
    // Applying the preset brings in the actions, and bindSource then fills in the device for the
    // controls it offers.
    ASSERT_EQ(system.applyPreset(player, QeInputActionIdWrapper("keys")), QE_OK);
    // A copy with its library name emptied. The player exists, so the error is about the device
    // and differs from the unknown player below.
    QeInputSourceRef noLibrary = keyboard->source(0);
    noLibrary.library = QeInputActionIdWrapper();
    EXPECT_EQ(system.bindSource(player, noLibrary), QE_ENODEV);
    EXPECT_EQ(system.bindSource(9, keyboard->source(0)), QE_ENOENT);
    ASSERT_EQ(system.bindSource(player, keyboard->source(0)), QE_OK);
    const QeInputBindingList* list = system.playerMap(player)->findAction(high);
    ASSERT_NE(list, nullptr);
    // Bindings keep the order of the document, so index 0 is the keyboard control and index 1 the
    // pad control.
    EXPECT_EQ((*list)[0].source, keyboard->source(0));
    EXPECT_FALSE((*list)[1].source.isValid()) << "the keyboard does not take a pad control";
    // Connecting the keyboard may already have been heard for the default player, so the list need
    // not be empty. An entry for this player would mean that bindSource had called the listener.
    EXPECT_TRUE(heard.empty() || heard.back().player == QE_INPUT_DEFAULT_PLAYER) << "bindSource calls no listener";
    ASSERT_EQ(system.clearActions(player), QE_OK);
    // The player and its map remain; clearActions removes the contents.
    EXPECT_EQ(system.playerMap(player)->actionCount(), 0u);
}

TEST_F(InputSystem, LibrariesAndPresetListeners)
{
    bool destroyed = false;
    QeFakeInputLibrary* twin = qeNewFromPool<QeFakeInputLibrary>(&pool, names.libXInput, names.xinputPad,
                                                                  names.xinputControls, QE_INPUT_XINPUT_CONTROLS);
    twin->destroyed = &destroyed;
    // A second library of the same name is refused and destroyed, because addLibrary takes
    // ownership even when it fails. The caller must not use the pointer afterwards.
    EXPECT_EQ(system.addLibrary(twin), QE_EALREADY);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(system.getLibraries().size(), 2u);
    QeFakeInputLibrary* failing = qeNewFromPool<QeFakeInputLibrary>(&pool, names.libMouse, names.mouse,
                                                                     names.mouseControls, QE_INPUT_MOUSE_CONTROLS);
    failing->initialiseResult = QE_ENXIO;
    // The library's own set-up error is passed on, and the library is not kept.
    EXPECT_EQ(system.addLibrary(failing), QE_ENXIO);
    EXPECT_EQ(system.findLibrary(names.libMouse), nullptr);
    EXPECT_EQ(system.findLibrary(names.libKeyboard), keyboard);

    ASSERT_EQ(system.pollDevices(0.016), QE_OK);
    EXPECT_EQ(pad->polls, 1);
    pad->connect(0);
    keyboard->connect(0);
    QeArray<QeInputSourceRef> sources(pool);
    ASSERT_EQ(system.listSources(sources), QE_OK);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0], pad->source(0));
    // A listing starts afresh: the pad alone remains from the earlier two sources, while the error
    // still reports that something is missing.
    keyboard->listResult = QE_EIO;
    EXPECT_EQ(system.listSources(sources), QE_EDOOFUS);
    ASSERT_EQ(sources.size(), 1u) << "a failing library does not hide the others";
    EXPECT_EQ(sources[0], pad->source(0));

    struct Added {
        QeInputActionIdWrapper preset;
        QeInputActionIdWrapper kind;
    };
    // Declared before the listener is added, because its address is the listener's first argument
    // and has to match when the listener is removed.
    std::vector<Added> added;
    auto onPreset = [](void* list, uint32_t, QeInputActionIdWrapper preset, const QeInputActionIdWrapper* kind) {
        static_cast<std::vector<Added>*>(list)->push_back(Added{preset, *kind});
    };
    ASSERT_EQ(system.addPresetListener(onPreset, &added), QE_OK);
    // Two presets with three device kinds in all. The listener is called for each kind, so "two"
    // is heard for keyboard and mouse before "one" is heard for the pad.
    const char* document = "<ActionMap actionMapName='two' deviceName='keyboard' deviceName1='mouse' priority='1'/>"
                           "<ActionMap actionMapName='one' deviceName='xinput_pad' priority='1'/>";
    QeActionMapAsset asset(document, uint32_t(strlen(document)));
    // A missing system is refused before any preset is added, as the full read that follows still
    // succeeds and does not report duplicates.
    EXPECT_EQ(asset.readInto(nullptr, pool), QE_EFAULT);
    ASSERT_EQ(asset.readInto(&system, pool), QE_OK);
    // The index counts from 0, so the second preset read is number 1.
    EXPECT_EQ(asset.getLastPresetIndex(), 1u);
    EXPECT_TRUE(asset.getTypeInfo()->isA(&QeDSTAsset::typeInfo));
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0].preset, QeInputActionIdWrapper("two"));
    EXPECT_EQ(added[1].kind, names.mouse);
    EXPECT_EQ(added[2].preset, QeInputActionIdWrapper("one"));
    // Both names exist from the first read, so the same document now gives an error and adds no
    // entry to the list.
    EXPECT_EQ(readActionMapText(system, document, nullptr, true), QE_EALREADY);
    EXPECT_EQ(added.size(), 3u) << "the locked form tells no listener";
    EXPECT_EQ(system.removePresetListener(onPreset, &added), QE_OK);
    // The function and list must match a registered pair, and the pair is already gone.
    EXPECT_EQ(system.removePresetListener(onPreset, &added), QE_ENOENT);
}
