// The local players' devices in a windowed race, through the project's own default action maps:
// each key, button and mouse button drives its one slot's action and no other slot's.
#include "states/RaceSlotDevices.h"

#include "base/core/memory/QePoolNew.h"
#include "engine/source/input/system/QeFakeInputLibrary.h"
#include "engine/source/input/system/QeInputTestDocuments.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputSystem.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace game;
using namespace qevo;
using qetest::QeFakeInputLibrary;

// Slots 0 and 1 both read the keyboard, so they need different presets to keep their keys apart.
// Slots 2 and 3 have a pad alone and use the first layout again. The expected pad index equals the
// slot index in each row.
TEST(RaceSlotDevices, EachSlotHasItsLayoutAndItsOwnPad)
{
    struct Case {
        const char* preset;
        bool keyboard;
        bool mouse;
        uint32_t pad;
    };
    const Case cases[RaceSlotDevices::kMaxSlots] = {
        {"Preset1", true, true, 0},
        {"Preset2", true, false, 1},
        {"Preset1", false, false, 2},
        {"Preset1", false, false, 3},
    };
    for (uint32_t slot = 0; slot < RaceSlotDevices::kMaxSlots; ++slot) {
        const RaceSlotDevice& device = RaceSlotDevices::deviceOf(slot);
        EXPECT_STREQ(device.preset, cases[slot].preset) << slot;
        EXPECT_EQ(device.keyboard, cases[slot].keyboard) << slot;
        EXPECT_EQ(device.mouse, cases[slot].mouse) << slot;
        EXPECT_EQ(device.pad, cases[slot].pad) << slot;
    }
}

namespace {

// The kind of fake library that a table row acts on; SlotDevices::library() turns it into the
// pointer.
enum Device { kKeyboard, kMouse, kPad };

// An input system with a keyboard, a mouse and four pads (fake libraries under the real names),
// the project's default keyboard and pad action maps, and `players` input players.
class SlotDevices : public ::testing::Test {
protected:
    // Registers the libraries, reads the action maps and adds one input player per slot. No device
    // is connected here, so each test decides which devices exist when it calls bind.
    void SetUp() override
    {
        for (QeFakeInputLibrary* library : {keyboard, mouse, pads})
            ASSERT_EQ(system.addLibrary(library), QE_OK);
        // Read as the input module reads them: the keyboard's file first, then the pad's.
        for (const char* file : {"data/system/defaultKeyboardActionMap.xml", "data/system/defaultPadActionMap.xml"}) {
            const std::string text = qetest::readFile(qetest::sourcePath(file));
            // Without this text the presets the tests bind would be missing. GoogleTest skips the
            // test body after a fatal failure in SetUp.
            ASSERT_FALSE(text.empty()) << file;
            qetest::readActionMapText(system, text.c_str(), nullptr, true);
        }
        // One key per slot, in slot order: bind takes the whole array, and the tests ask for a
        // slot's action values through keys[slot].
        for (uint32_t& key : keys)
            ASSERT_EQ(system.addPlayer(&key), QE_OK);
    }
    // Runs while the pool member still exists, which the system and the libraries it owns were
    // built on.
    void TearDown() override { system.shutdown(); }
    void connectAll()
    {
        keyboard->connect(0);
        mouse->connect(0);
        for (uint32_t i = 0; i < QeFakeInputLibrary::kSlots; ++i)
            connectPad(i);
    }
    // A stick reads 0 to 1 with its centre at one half.
    void connectPad(uint32_t index)
    {
        pads->connect(index);
        // An axis left at 0 would read as a stick pushed fully to one end, so both axes are
        // centred as soon as the pad is connected.
        pads->set(index, "xinput_left_stick_x", 0.5f);
        pads->set(index, "xinput_left_stick_y", 0.5f);
    }
    // Any kind other than kKeyboard and kMouse yields the pads.
    QeFakeInputLibrary* library(Device device) const
    {
        return device == kKeyboard ? keyboard : device == kMouse ? mouse : pads;
    }

    const QeInputControlNames& names = qeInputControlNames();
    // Must stay declared before the system and the three libraries: members are constructed in
    // declaration order and destroyed in reverse, and all of those are built from this pool.
    qetest::QeTestPool pool;
    QeInputSystem system{pool};
    // Owned by the system once added.
    QeFakeInputLibrary* keyboard = qeNewFromPool<QeFakeInputLibrary>(&pool, names.libKeyboard, names.keyboard,
                                                                     names.keyboardControls, QE_INPUT_KEYBOARD_CONTROLS);
    QeFakeInputLibrary* mouse = qeNewFromPool<QeFakeInputLibrary>(&pool, names.libMouse, names.mouse,
                                                                  names.mouseControls, QE_INPUT_MOUSE_CONTROLS);
    QeFakeInputLibrary* pads = qeNewFromPool<QeFakeInputLibrary>(&pool, names.libXInput, names.xinputPad,
                                                                 names.xinputControls, QE_INPUT_XINPUT_CONTROLS);
    uint32_t keys[RaceSlotDevices::kMaxSlots] = {};
};

} // namespace

TEST_F(SlotDevices, EveryControlDrivesOnlyItsOwnSlot)
{
    connectAll();
    RaceSlotDevices devices;
    // All pads are connected by now, so one call can complete all four slots.
    ASSERT_TRUE(devices.bind(system, keys, RaceSlotDevices::kMaxSlots));
    struct Case {
        Device device;
        uint32_t index;
        const char* control;
        const char* action;
        uint32_t slot;
    };
    // Each row checks one action only, so a key that drives two actions has two rows: 0x55 is both
    // Use and Forward Fire of slot 1. In the pad rows the index equals the slot.
    const Case cases[] = {
        {kKeyboard, 0, "vk_code_0x26", "Accelerate", 0}, // Up
        {kKeyboard, 0, "vk_code_0x57", "Accelerate", 0}, // W
        {kKeyboard, 0, "vk_code_0x41", "Steer Left", 0}, // A
        {kKeyboard, 0, "vk_code_0x20", "Use", 0},        // Space
        {kKeyboard, 0, "vk_code_0x43", "Change Camera", 0},
        {kKeyboard, 0, "vk_code_0x49", "Accelerate", 1}, // I
        {kKeyboard, 0, "vk_code_0x4B", "Brake", 1},      // K
        {kKeyboard, 0, "vk_code_0x4A", "Steer Left", 1}, // J
        {kKeyboard, 0, "vk_code_0x4C", "Steer Right", 1},
        {kKeyboard, 0, "vk_code_0x55", "Use", 1}, // U
        {kKeyboard, 0, "vk_code_0x55", "Forward Fire", 1},
        {kKeyboard, 0, "vk_code_0x4F", "Backward Fire", 1}, // O
        {kKeyboard, 0, "vk_code_0x59", "Alt Fire", 1},      // Y
        {kKeyboard, 0, "vk_code_0x48", "Drop", 1},          // H
        {kKeyboard, 0, "vk_code_0x50", "Change Camera", 1}, // P
        {kKeyboard, 0, "vk_code_0x4D", "Reset Car", 1},     // M
        {kMouse, 0, "win_mouse_left_button_down", "Forward Fire", 0},
        {kPad, 0, "xinput_button_right_shoulder", "Use", 0},
        {kPad, 0, "xinput_right_trigger", "Accelerate", 0},
        {kPad, 1, "xinput_button_a", "Accelerate", 1},
        {kPad, 1, "xinput_button_right_shoulder", "Use", 1},
        {kPad, 2, "xinput_button_a", "Accelerate", 2},
        {kPad, 2, "xinput_dpad_left", "Steer Left", 2},
        {kPad, 3, "xinput_button_right_shoulder", "Use", 3},
        {kPad, 3, "xinput_button_b", "Drop", 3},
    };
    // One control is held at a time and the action is read for all four players. For the K row,
    // Brake must be 1 for keys[1] and 0 for keys[0], keys[2] and keys[3].
    for (const Case& c : cases) {
        library(c.device)->set(c.index, c.control, 1.0f);
        // Carries the device values over to the actions; the reads below depend on it.
        ASSERT_EQ(system.updateBindings(), QE_OK);
        const QeInputActionIdWrapper action(c.action);
        for (uint32_t slot = 0; slot < RaceSlotDevices::kMaxSlots; ++slot)
            EXPECT_EQ(system.getActionValue(keys[slot], action), slot == c.slot ? 1.0f : 0.0f)
                << c.control << " of device " << c.device << " " << c.index << ": " << c.action << " of slot " << slot;
        // Released before the next row. Otherwise W would find Accelerate of slot 0 still held at
        // 1 by the Up key, and its row would pass without W being bound.
        library(c.device)->set(c.index, c.control, 0.0f);
    }
    // The second layout is never what a device kind picks by default.
    EXPECT_EQ(system.bestPresetName(names.keyboard), QeInputActionIdWrapper("Preset1"));
    EXPECT_EQ(system.bestPresetName(names.xinputPad), QeInputActionIdWrapper("Preset1"));
}

// Pads that arrive during the race are bound by a later call; the first binding stays.
TEST_F(SlotDevices, APadConnectedLaterJoinsItsSlot)
{
    keyboard->connect(0);
    mouse->connect(0);
    RaceSlotDevices devices;
    // False means that something is still missing, not that nothing was bound: the keyboard rows
    // below must work as well.
    EXPECT_FALSE(devices.bind(system, keys, 2)) << "no pads yet";
    connectPad(1);
    // Pad 1 arrives before pad 0 on purpose. The order of arrival must not choose the slot, so pad
    // 1 still has to drive slot 1 in the table below.
    EXPECT_FALSE(devices.bind(system, keys, 2)) << "pad 1 of 2";
    connectPad(0);
    // With two slots asked for, pads 0 and 1 are enough; pads 2 and 3 never connect in this test.
    EXPECT_TRUE(devices.bind(system, keys, 2));
    const QeInputActionIdWrapper accelerate("Accelerate");
    struct Case {
        Device device;
        uint32_t index;
        const char* control;
        uint32_t slot;
    };
    const Case cases[] = {
        {kKeyboard, 0, "vk_code_0x26", 0},
        {kKeyboard, 0, "vk_code_0x49", 1},
        {kPad, 0, "xinput_button_a", 0},
        {kPad, 1, "xinput_button_a", 1},
    };
    // Runs after three bind calls, so the keyboard rows also show that repeated calls leave a
    // working keyboard layout for both slots.
    for (const Case& c : cases) {
        library(c.device)->set(c.index, c.control, 1.0f);
        ASSERT_EQ(system.updateBindings(), QE_OK);
        for (uint32_t slot = 0; slot < 2; ++slot)
            EXPECT_EQ(system.getActionValue(keys[slot], accelerate), slot == c.slot ? 1.0f : 0.0f)
                << c.control << " of " << c.index << ", slot " << slot;
        library(c.device)->set(c.index, c.control, 0.0f);
    }
}
