// The input module: set-up from the settings, the default device assignment, the console
// commands and the world-archive chunk "inpt".
#include "QeInputModuleTestRig.h"
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/player_input/QeUIInputContext.h"

#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/streams/QeStream.h"
#include "engine/source/input/system/QeInputTestDocuments.h"
#include "engine/systems/input/QeInputComponent.h"
#include "engine/systems/input/QeInputDefaultAssignment.h"
#include "engine/systems/input/QeInputPlayerSlot.h"
#include "input/system/QeActionMapAsset.h"
#include "input/system/QeActionMapAssetFactory.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputSystem.h"
#include "tasks/console/QeDebugConsole.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace qevo;
using inputmodtest::InputModuleRig;
using inputmodtest::Posted;

namespace {

// Actions of both the race and the menus, used to check that without any map each one reads zero.
const char* const kGameActions[] = {"Accelerate", "Brake", "Steer Left", "Steer Right", "Menu Select", "Menu Back"};

// An empty data folder of the test's own: no default map can be read from it.
std::string emptyFolder()
{
    // The path is fixed, so later calls reuse the folder and find whatever an earlier test wrote
    // there. Tests must not write files under the default maps' names.
    const std::string path = qetest::binaryDir() + "/test_input_module_empty";
    std::filesystem::create_directories(path + "/system");
    return path;
}

} // namespace

// ---- set-up

TEST(QeInputModuleSetUp, WithoutInputLibsThereIsNoLibraryTwoSlotsAndEveryActionReadsZero)
{
    // Slots and the default assignment do not depend on libraries: both exist although no device
    // can ever be announced.
    InputModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    EXPECT_EQ(rig.input().getLibraries().size(), 0u);
    ASSERT_EQ(rig.module.getSlotCount(), 2u);
    EXPECT_EQ(rig.module.getSlot(0)->playerKey, 0u);
    EXPECT_EQ(rig.module.getSlot(1)->playerKey, 1u);
    EXPECT_NE(rig.module.getDefaultAssignment(), nullptr);
    rig.update();
    for (const char* name : kGameActions) {
        const QeInputActionIdWrapper action(name);
        // The default player is a key of its own besides the two slots' keys, so it is read as
        // well.
        for (uint32_t key : {0u, 1u, QE_INPUT_DEFAULT_PLAYER}) {
            EXPECT_EQ(rig.input().getActionValue(key, action), 0.0f) << name;
            EXPECT_FALSE(rig.module.isActionPressed(key, action)) << name;
        }
    }
}

TEST(QeInputModuleSetUp, TheSettingsChooseLibrariesMapsAndSlots)
{
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        bool emptyData;
        QEerrno expect;
        uint32_t libraries;
        uint32_t slots;
    };
    // When a map is missing, `start()` fails with the library already added but no slot made,
    // hence the counts 1 and 0. With "Input.maxPlayers=0" the start succeeds with no slots and
    // still has a default assignment.
    const Case cases[] = {
        {"keyboard with its map", {"InputLibs.keyboard=true"}, false, QE_OK, 1, 2},
        {"keyboard and pads", {"InputLibs.keyboard=1", "InputLibs.x_input=1"}, false, QE_OK, 2, 2},
        {"pads without their map", {"InputLibs.x_input=true"}, true, QE_ENXIO, 1, 0},
        {"keyboard without its map", {"InputLibs.keyboard=true"}, true, QE_ENXIO, 1, 0},
        {"four players", {"Input.maxPlayers=4"}, false, QE_OK, 0, 4},
        {"no player", {"Input.maxPlayers=0"}, false, QE_OK, 0, 0},
        {"no default assignment", {"Input.useDefaultDeviceAssignment=false"}, false, QE_OK, 0, 2},
    };
    for (const Case& c : cases) {
        // An empty folder name makes the rig mount the build's data folder, where the default maps
        // are.
        InputModuleRig rig(c.settings, c.emptyData ? emptyFolder() : "");
        EXPECT_EQ(rig.start(), c.expect) << c.what;
        EXPECT_EQ(rig.input().getLibraries().size(), c.libraries) << c.what;
        EXPECT_EQ(rig.module.getSlotCount(), c.slots) << c.what;
        if (c.expect == QE_OK) {
            // Each successful row must have a default assignment except the one that switches it
            // off, which is recognised by its text; renaming that row means changing this line
            // too.
            EXPECT_EQ(rig.module.getDefaultAssignment() != nullptr, c.what != std::string("no default assignment"))
                << c.what;
        }
    }
}

TEST(QeInputModuleSetUp, DependenciesAndRepeatedLibraries)
{
    qetest::QeTestPool pool;
    qetest::QeFakeModuleSystem empty(&pool);
    QeInputSystemModule alone;
    // Resolving needs the application, which supplies the settings, so an empty module system is
    // refused at this stage.
    EXPECT_EQ(alone.resolveDependencies(empty), QE_EINVAL) << "no Application";

    InputModuleRig rig({"InputLibs.keyboard=true"});
    // The entries must go before `start()`, because that is where the module resolves its
    // dependencies.
    rig.system.modules.erase("ScriptSystem");
    rig.system.modules.erase("EventSystem");
    ASSERT_EQ(rig.start(), QE_OK) << "script and event systems are optional";
    // The settings have already added the keyboard, so a second one is refused and the library
    // count stays at 1. The class value 9 is refused as invalid, and so is a second initialise of
    // the running module, with `QE_EALREADY`.
    EXPECT_EQ(rig.input().addDeviceLibrary(QE_INPUT_LIBRARY_KEYBOARD, nullptr), QE_EALREADY);
    EXPECT_EQ(rig.input().getLibraries().size(), 1u);
    EXPECT_EQ(rig.input().addDeviceLibrary(QeInputLibraryClass(9), nullptr), QE_EINVAL);
    EXPECT_EQ(rig.module.initialise(), QE_EALREADY);
}

TEST(QeInputModuleSetUp, ActionMapFilesAreReadWholeAndAlwaysGiveTheirBufferBack)
{
    const std::string folder = emptyFolder();
    // The first map is complete and the second is opened but never closed, so the parser meets the
    // error only after "half" has been read.
    const char* malformed = "<ActionMap actionMapName='half' deviceName='keyboard' priority='1'>"
                            "<Action actionName='Honk'><Axis axisName='vk_code_0x48'/></Action></ActionMap>"
                            "<ActionMap deviceName='keyboard'>";
    FILE* file = fopen((folder + "/system/malformed.xml").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(malformed, 1, strlen(malformed), file);
    fclose(file);

    InputModuleRig rig({}, folder);
    ASSERT_EQ(rig.start(), QE_OK);
    // Baseline for the missing file: a failed read must leave the pool exactly as it was.
    const int live = rig.pool.getLiveCount();
    EXPECT_EQ(rig.module.loadActionMapFile("system/missing.xml"), QE_ENOENT);
    EXPECT_EQ(rig.pool.getLiveCount(), live);
    EXPECT_EQ(rig.module.loadActionMapFile("system/malformed.xml"), QE_OK) << "a bad document is not the file's failure";
    EXPECT_EQ(rig.input().bestPresetName(qeInputControlNames().keyboard), QeInputActionIdWrapper("half"))
        << "the map before the error stays";
}

TEST(QeInputModuleSetUp, BundledActionMapsBecomePresetsWhileTheFactoryIsRegistered)
{
    InputModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    QeAssetFactory* factory = rig.assets.findFactory(QeActionMapAsset::kTypeId);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory, rig.module.getAssetFactory());
    char document[] = "<ActionMap actionMapName='Bundled' deviceName='xinput_pad' priority='3'>"
                      "<Action actionName='Honk'><Axis axisName='xinput_button_y'/></Action></ActionMap>";
    // The length comes from `strlen`, so the document is passed without its terminating zero.
    const QeDataBlock data{document, uint32_t(strlen(document))};
    QeDSTAsset* asset = factory->onAssetBufferCreate(data, QeDataBlock{nullptr, 0}, 1, QeAssetPlacement{0, 1});
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(rig.input().bestPresetName(qeInputControlNames().xinputPad), QeInputActionIdWrapper("Bundled"));
    // The asset is destroyed before its buffer, both with the id 1 used at creation. The preset
    // read from it stays in the input system, so it must not depend on the asset's lifetime.
    factory->onAssetDestroy(asset, 1);
    factory->onAssetBufferDestroy(asset, 1);
    EXPECT_EQ(rig.input().presetCount(), 1u) << "presets stay";

    // This factory is made with a null second argument. Creation then returns null and the reason,
    // `QE_EFAULT`, is read from the errno scope.
    QeActionMapAssetFactory orphan(&rig.pool, nullptr);
    QeErrnoScope scope;
    EXPECT_EQ(orphan.onAssetBufferCreate(data, QeDataBlock{nullptr, 0}, 2, QeAssetPlacement{0, 1}), nullptr);
    EXPECT_EQ(scope.code, QE_EFAULT);

    // Stopped by hand so that the asset system can be asked while it still exists; the rig's
    // destructor then finds the module already stopped.
    rig.stop();
    EXPECT_EQ(rig.assets.findFactory(QeActionMapAsset::kTypeId), nullptr) << "unregistered at shutdown";
}

TEST(QeInputModuleSetUp, TheDefaultMapsHoldEveryGameActionInPreset1ForEveryKind)
{
    InputModuleRig rig({"InputLibs.keyboard=true", "InputLibs.x_input=true"});
    ASSERT_EQ(rig.start(), QE_OK);
    const QeInputControlNames& names = qeInputControlNames();
    for (QeInputActionIdWrapper kind : {names.keyboard, names.mouse, names.xinputPad})
        EXPECT_EQ(rig.input().bestPresetName(kind), QeInputActionIdWrapper("Preset1")) << kind.getText();
    // Keyboard, mouse and pad bindings share one preset, so an action bound on several devices
    // counts once. The groups below add up to 45; an action added to the default maps has to be
    // added to its term.
    const QeInputActionMap* preset = rig.input().presetAt(0);
    ASSERT_NE(preset, nullptr);
    // The game's, the menus' (with the pointer's button), the debug tools', the drawn race's own
    // three and the sequences' skip.
    EXPECT_EQ(preset->actionCount(), 17u + 18u + 4u + 2u + 3u + 1u);
    // The count alone would not notice a renamed action, so names from the different groups are
    // looked up as well.
    const char* names2[] = {"Use", "Pause Race", "Quit Race", "Forward Fire", "Backward Fire", "Alt Fire", "Drop", "Change Camera", "Reset Car",
                            "Menu Up", "Menu Down", "Menu Left", "Menu Right", "Menu Button3", "Left Cursor Button", "DebugCamera Switch",
                            "Debug Input Event Node: A or Cross", "VRAM Debugger: Select",
                            "Sound Debug Input: Report Held", "Skip"};
    for (const char* name : names2)
        EXPECT_NE(preset->findAction(QeInputActionIdWrapper(name)), nullptr) << name;
}

// ---- default device assignment

TEST(QeInputModuleAssignment, TheKeyboardTakesSlotZeroAndPadsTheNextFreeSlotsInAnnounceOrder)
{
    InputModuleRig rig({"InputLibs.keyboard=true"});
    ASSERT_EQ(rig.start(), QE_OK);
    const QeInputControlNames& names = qeInputControlNames();
    ASSERT_TRUE(rig.module.getSlot(0)->hasSource);
    EXPECT_EQ(rig.module.getSlot(0)->source.kind, names.keyboard);
    EXPECT_EQ(rig.slotSource(1), -1);

    qetest::QeFakeInputLibrary* pads = rig.addPads();
    // Pad 2 is connected before pad 0 to show that the order of connecting decides and not the
    // index. With the keyboard on slot 0 only slot 1 is free: pad 2 gets it and pad 0 gets none.
    pads->connect(2);
    pads->connect(0);
    rig.update();
    EXPECT_EQ(rig.slotSource(1), 2) << "the first pad announced";
    EXPECT_EQ(rig.module.getSlot(1)->source.kind, names.xinputPad);
    // Both pads are reported, including the one that finds no free slot.
    ASSERT_EQ(rig.posted.size(), 2u);
    for (const Posted& p : rig.posted) {
        EXPECT_EQ(p.type, "ctrllerconn");
        EXPECT_EQ(p.slot, -1) << "posted before the slot is given";
    }
    EXPECT_EQ(rig.posted[0].source.index, 2u);
    EXPECT_EQ(rig.module.findSlotOf(pads->source(0)), -1) << "no third slot";

    QeInputSourceRef copied;
    uint32_t playerKey = QE_INPUT_NO_INDEX;
    ASSERT_TRUE(rig.module.copySlotSource(1, &copied, &playerKey));
    EXPECT_TRUE(copied == pads->source(2));
    EXPECT_EQ(playerKey, rig.module.getSlot(1)->playerKey);
    // A new reference is cleared, so finding it still cleared after the failed call shows that the
    // output was left alone.
    QeInputSourceRef untouched;
    EXPECT_FALSE(rig.module.copySlotSource(7, &untouched, &playerKey)) << "no such slot";
    EXPECT_TRUE(untouched.isCleared());
}

TEST(QeInputModuleAssignment, DisconnectFreesTheSlotAndReconnectTakesTheFirstFreeOne)
{
    // No keyboard is set, so all three slots are open to pads.
    InputModuleRig rig({"Input.maxPlayers=3"});
    ASSERT_EQ(rig.start(), QE_OK);
    ASSERT_EQ(rig.module.loadActionMapFile("system/defaultPadActionMap.xml"), QE_OK);
    qetest::QeFakeInputLibrary* pads = rig.addPads();
    pads->connect(0);
    pads->connect(1);
    pads->connect(2);
    // Slots are given as soon as a pad connects, before any update. Only the messages wait for
    // `rig.update()`, which dispatches the queue.
    EXPECT_EQ(rig.slotSource(0), 0);
    EXPECT_EQ(rig.slotSource(1), 1);
    EXPECT_EQ(rig.slotSource(2), 2);
    rig.update();
    // Drops the three connect messages, so that the disconnect below is the only one left to
    // count.
    rig.posted.clear();

    pads->disconnect(0);
    rig.update();
    ASSERT_EQ(rig.posted.size(), 1u);
    EXPECT_EQ(rig.posted[0].type, "ctrllerdisc");
    EXPECT_EQ(rig.posted[0].slot, 0) << "posted before the slot is freed";
    EXPECT_EQ(rig.slotSource(0), -1);

    // Slots 0 and 2 are now both free. Pad 2 comes back first and takes slot 0, then pad 0 takes
    // slot 2: a returning pad does not get its former slot back.
    pads->disconnect(2);
    pads->connect(2);
    EXPECT_EQ(rig.slotSource(0), 2) << "the first free slot";
    EXPECT_EQ(rig.slotSource(2), -1);
    pads->connect(0);
    EXPECT_EQ(rig.slotSource(2), 0);
}

TEST(QeInputModuleAssignment, APadReadsItsSlotsPresetOnlyForItsOwnPlayer)
{
    // No map is loaded by hand: with the keyboard in the settings, `start()` has already read the
    // pad's bindings too. The keyboard holds slot 0, so pad 0 lands on slot 1 and its button
    // counts for player 1.
    InputModuleRig rig({"InputLibs.keyboard=true"});
    ASSERT_EQ(rig.start(), QE_OK);
    qetest::QeFakeInputLibrary* pads = rig.addPads();
    pads->connect(0);
    pads->set(0, "xinput_button_a", 1.0f);
    rig.update();
    const QeInputActionIdWrapper select("Menu Select");
    EXPECT_EQ(rig.input().getActionValue(1, select), 1.0f) << "the pad's slot";
    EXPECT_EQ(rig.input().getActionValue(0, select), 0.0f) << "the keyboard's slot";
    EXPECT_TRUE(rig.input().isActionPressed(QE_INPUT_DEFAULT_PLAYER, select)) << "the default map hears every device";
}

TEST(QeInputModuleAssignment, UIScenesReadTheMenuActionsOfThePlayerMaps)
{
    {
        // The inner block ends the rig's life before the last check, which needs the module to be
        // gone.
        InputModuleRig rig({"InputLibs.keyboard=true"});
        ASSERT_EQ(rig.start(), QE_OK);
        QeUIInputContext* menu = qeUIGetInputContext();
        ASSERT_NE(menu, nullptr) << "the module hands the UI its menu input while it runs";
        qetest::QeFakeInputLibrary* pads = rig.addPads();
        pads->connect(0);
        pads->set(0, "xinput_button_a", 1.0f);
        rig.update();
        QeUIActionSample sample{};
        // Actions are looked up by the hash of their name. On the first update after the press the
        // sample is both pressed and held; a name the menu does not know returns false.
        ASSERT_TRUE(menu->sampleAction(1, qeUIHashName("Menu Select"), &sample));
        EXPECT_TRUE(sample.pressed);
        EXPECT_TRUE(sample.held);
        EXPECT_EQ(sample.value, 1.0f);
        EXPECT_FALSE(menu->sampleAction(1, qeUIHashName("Not A Menu Action"), &sample));
        // A negative player number is answered with false, not treated as a slot.
        EXPECT_FALSE(menu->hasPlayerMap(-1));
        EXPECT_TRUE(menu->hasPlayerMap(1));
    }
    EXPECT_EQ(qeUIGetInputContext(), nullptr) << "gone with the module";
}

// ---- console commands

TEST(QeInputModuleConsole, AssignInputLinksTheComponentAndKeepsTheSlotsDevice)
{
    InputModuleRig rig({"InputLibs.keyboard=true"});
    ASSERT_EQ(rig.start(), QE_OK);
    QeInputComponent* kart = rig.makeComponent("kart0", 1);
    ASSERT_NE(kart, nullptr);
    // Saved before the command so the slot can be compared with it afterwards: linking a component
    // must not replace a device the slot already has.
    const QeInputSourceRef keyboard = rig.module.getSlot(0)->source;

    // The arguments are slot, object name, preset and device. The command prints what it is about
    // to do and then the outcome, so two lines are expected.
    EXPECT_EQ(rig.console("assign_input 0 kart0 Preset1 0"),
              (std::vector<std::string>{"Assigning input 0 to kart0", "Succeeded"}));
    EXPECT_EQ(kart->slot, rig.module.getSlot(0));
    EXPECT_EQ(rig.module.getSlot(0)->source, keyboard);
    EXPECT_TRUE(rig.module.getSlot(0)->hasSource);

    EXPECT_EQ(rig.console("unassign_input 0 kart0"),
              (std::vector<std::string>{"UnAssigning input 0 from kart0", "Succeeded"}));
    EXPECT_EQ(kart->slot, nullptr);
}

// The game links a player's kart by the component itself: two components with one object id
// (or none) never take each other's link.
TEST(QeInputModuleAssignment, AComponentIsLinkedByItselfAndKeepsTheSlotsDevice)
{
    // Both components get the id byte 1, so a lookup by object id could not tell them apart.
    // Passing the component itself links `second` and leaves `first` without a slot.
    InputModuleRig rig({"InputLibs.keyboard=true"});
    ASSERT_EQ(rig.start(), QE_OK);
    QeInputComponent* first = rig.makeComponent("kart0", 1);
    QeInputComponent* second = rig.makeComponent("kart1", 1);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    const QeInputSourceRef keyboard = rig.module.getSlot(0)->source;

    EXPECT_EQ(rig.module.assignComponent(0, *second), QE_OK);
    EXPECT_EQ(second->slot, rig.module.getSlot(0));
    EXPECT_EQ(first->slot, nullptr);
    EXPECT_EQ(rig.module.getSlot(0)->source, keyboard);
    // There is no slot 9; the refusal must leave the component unlinked.
    EXPECT_EQ(rig.module.assignComponent(9, *first), QE_ENOENT);
    EXPECT_EQ(first->slot, nullptr);

    // Constructed directly and not through the builder, so the module does not know it and refuses
    // it even though slot 0 exists.
    QeInputComponent stranger(rig.otherPool); // not the module's
    EXPECT_EQ(rig.module.assignComponent(0, stranger), QE_ENOENT);
    EXPECT_EQ(stranger.slot, nullptr);
}

TEST(QeInputModuleConsole, FailuresAsATable)
{
    InputModuleRig rig({"InputLibs.keyboard=true"});
    ASSERT_EQ(rig.start(), QE_OK);
    ASSERT_NE(rig.makeComponent("kart0", 1), nullptr);
    struct Case {
        const char* line;
        QEerrno expect;
        const char* last;
    };
    // The rig has slots 0 and 1 only, so 7, 5 and -1 name no slot. Slot 1 does exist, but kart0
    // was never linked to it, which gives the same `QE_ENOENT`. An unknown preset has its own
    // code, `QE_EDOOFUS`.
    const Case cases[] = {
        {"assign_input 0 nobody Preset1 0", QE_ENOENT, "Failed"},
        {"assign_input 7 kart0 Preset1 0", QE_ENOENT, "Failed"},
        {"assign_input -1 kart0 Preset1 0", QE_ENOENT, "Failed"},
        {"assign_input 0 kart0 NoSuchPreset 0", QE_EDOOFUS, "Failed"},
        {"assign_input 0 kart0", QE_EINVAL, "Error: Incorrect number of arguments!"},
        {"unassign_input 1 kart0", QE_ENOENT, "Failed"},
        {"unassign_input 5 kart0", QE_ENOENT, "Failed"},
        {"unassign_input", QE_EINVAL, "Error: Incorrect number of arguments!"},
    };
    for (const Case& c : cases) {
        QEerrno result = QE_OK;
        const std::vector<std::string> lines = rig.console(c.line, &result);
        ASSERT_FALSE(lines.empty()) << c.line;
        // Only the last line is compared, because a command with enough arguments may announce
        // itself before it reports the failure.
        EXPECT_EQ(lines.back(), c.last) << c.line;
        EXPECT_EQ(result, c.expect) << c.line;
    }
}

TEST(QeInputModuleConsole, APresetNameIsLookedUpByItsFirst31Characters)
{
    InputModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    ASSERT_NE(rig.makeComponent("kart0", 1), nullptr);
    const std::string name31(31, 'p');
    const std::string text = "<ActionMap actionMapName='" + name31 +
                             "' deviceName='keyboard' priority='1'><Action actionName='Honk'>"
                             "<Axis axisName='vk_code_0x48'/></Action></ActionMap>";
    ASSERT_EQ(qetest::readActionMapText(rig.input(), text.c_str()), QE_OK);
    // The command passes 31 letters and 9 digits, 40 characters in all. Cut to the first 31 it
    // equals the preset's name, so the lookup succeeds.
    const std::string line = "assign_input 1 kart0 " + name31 + "123456789 0";
    EXPECT_EQ(rig.console(line.c_str()).back(), "Succeeded");
    // "Honk" exists only in that preset, so finding it in player 1's map proves that the preset
    // was applied and not merely found.
    EXPECT_NE(rig.input().playerMap(1)->findAction(QeInputActionIdWrapper("Honk")), nullptr);
}

// ---- world archive chunk

namespace {

// Writes into a buffer far larger than these tests need, then cuts it to the stream's position, so
// the size of the result is the exact length of the chunk.
std::vector<uint8_t> writeChunk(InputModuleRig& rig)
{
    std::vector<uint8_t> bytes(4096);
    QeMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    QeLengthValueWriter writer;
    writer.setStream(&stream);
    EXPECT_EQ(rig.module.writeChunk(writer), QE_OK);
    bytes.resize(stream.tell());
    return bytes;
}

// Feeds the bytes to the module as they are, which lets a test pass in shortened or altered
// chunks. The code comes back unchecked, since some callers expect a failure.
QEerrno readChunk(InputModuleRig& rig, const std::vector<uint8_t>& bytes)
{
    QeMemoryReadStream stream(bytes.data(), uint32_t(bytes.size()));
    QeLengthValueReader reader;
    reader.setStream(&stream);
    return rig.module.readChunk(reader);
}

} // namespace

TEST(QeInputModuleChunk, AssignedComponentsComeBackOnTheirSlotsWithPreset1)
{
    InputModuleRig rig({"InputLibs.keyboard=true"});
    ASSERT_EQ(rig.start(), QE_OK);
    QeInputComponent* first = rig.makeComponent("kart0", 1);
    QeInputComponent* second = rig.makeComponent("kart1", 2);
    ASSERT_NE(rig.makeComponent("spectator", 3), nullptr);
    // The links are crossed, kart0 on slot 1 and kart1 on slot 0, so restoring them in order of
    // creation would give the wrong result.
    ASSERT_EQ(rig.module.assignByInstanceName(1, "kart0", nullptr, 0), QE_OK);
    ASSERT_EQ(rig.module.assignByInstanceName(0, "kart1", nullptr, 0), QE_OK);
    const std::vector<uint8_t> bytes = writeChunk(rig);
    // Opening tag, count, two entries of a 16-byte id and a 4-byte slot number, closing tag: 4 + 4
    // + 40 + 4 = 52 bytes. "spectator" has no slot and takes no space.
    EXPECT_EQ(bytes.size(), 4u + 4u + 2u * (16u + 4u) + 4u);

    // The links and player 1's actions are wiped by hand, so whatever is there after reading was
    // put there by `readChunk`.
    first->slot = nullptr;
    second->slot = nullptr;
    ASSERT_EQ(rig.input().clearActions(1), QE_OK);
    ASSERT_EQ(readChunk(rig, bytes), QE_OK);
    EXPECT_EQ(first->slot, rig.module.getSlot(1));
    EXPECT_EQ(second->slot, rig.module.getSlot(0));
    // The entries have no room for a preset name, so reading must apply "Preset1" itself for the
    // actions to return.
    const QeInputActionMap* map = rig.input().playerMap(1);
    EXPECT_NE(map->findAction(QeInputActionIdWrapper("Accelerate")), nullptr) << "Preset1 applied";
}

TEST(QeInputModuleChunk, DamagedChunksAreRefusedWithACode)
{
    InputModuleRig rig({"InputLibs.keyboard=true"});
    ASSERT_EQ(rig.start(), QE_OK);
    ASSERT_NE(rig.makeComponent("kart0", 1), nullptr);
    ASSERT_EQ(rig.module.assignByInstanceName(0, "kart0", nullptr, 0), QE_OK);
    // With one linked component the chunk has 32 bytes: the tag at 0, the count at 4, the id at 8,
    // the slot at 24 and the closing tag at 28. The offsets in the table below depend on this
    // layout.
    const std::vector<uint8_t> good = writeChunk(rig);
    // Returns a copy of the good chunk with some bytes overwritten. It never changes the length,
    // so `at` plus the number of new bytes must stay within the 32.
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> out = good;
        for (size_t i = 0; i < bytes.size(); ++i)
            out[at + i] = bytes[i];
        return out;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        QEerrno expect;
    };
    // The cut at 6 falls inside the count and the cut at 20 inside the id. A count of 0xFFFFFFFF
    // has to fail for want of data. An entry for the missing slot 9 is no damage to the chunk, so
    // reading still succeeds.
    const Case cases[] = {
        {"empty", {}, QE_EIO},
        {"another chunk", with(0, {'w', 'o', 'b', 'j'}), QE_EIO},
        {"cut in the count", std::vector<uint8_t>(good.begin(), good.begin() + 6), QE_EIO},
        {"cut in an entry", std::vector<uint8_t>(good.begin(), good.begin() + 20), QE_EIO},
        {"a huge count", with(4, {0xFF, 0xFF, 0xFF, 0xFF}), QE_EIO},
        {"no closing tag", std::vector<uint8_t>(good.begin(), good.end() - 4), QE_EIO},
        {"a wrong closing tag", with(good.size() - 4, {'i', 'n', 'p', 'u'}), QE_EIO},
        {"an unknown slot", with(24, {9, 0, 0, 0}), QE_OK},
    };
    for (const Case& c : cases) {
        QeErrnoScope scope;
        const QEerrno result = readChunk(rig, c.bytes);
        if (c.expect == QE_OK)
            EXPECT_EQ(result, QE_OK) << c.what;
        else
            EXPECT_NE(result, QE_OK) << c.what;
    }
}
