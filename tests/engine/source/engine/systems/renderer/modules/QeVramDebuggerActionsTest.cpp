// The "VRAM Debugger" actions as the project's default action maps bind them: each of the four
// maps, read from data/system/, pages the VRAM overlay forward and back and shows it, from the
// keyboard and from a pad of the player it is assigned to.
#include "engine/systems/renderer/modules/QeRendererStatisticsOverlays.h"

#include "base/core/memory/QePoolNew.h"
#include "engine/source/input/system/QeFakeInputLibrary.h"
#include "engine/source/input/system/QeInputTestDocuments.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputSystem.h"
#include "renderer/scene/overlays/QeRnVramOverlay.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;
using qetest::QeFakeInputLibrary;

namespace {

// The controls a device of the maps presses for the overlay's four actions.
struct Controls {
    const char* next;     // "R1"
    const char* previous; // "L1"
    const char* select;   // "Select"
    const char* toggle;   // "R3"
};

const Controls kKeyboard = {"vk_code_0x22", "vk_code_0x21", "vk_code_0x7A", "vk_code_0x7B"};
const Controls kPad = {"xinput_button_right_shoulder", "xinput_button_left_shoulder", "xinput_button_back",
                       "xinput_button_right_stick"};

class VramActions {
public:
    explicit VramActions(const char* mapFile) : system(pool), vram(pool)
    {
        const QeInputControlNames& names = qeInputControlNames();
        pad = qeNewFromPool<QeFakeInputLibrary>(&pool, names.libXInput, names.xinputPad, names.xinputControls,
                                                QE_INPUT_XINPUT_CONTROLS);
        keyboard = qeNewFromPool<QeFakeInputLibrary>(&pool, names.libKeyboard, names.keyboard, names.keyboardControls,
                                                     QE_INPUT_KEYBOARD_CONTROLS);
        EXPECT_EQ(system.addLibrary(pad), QE_OK);
        EXPECT_EQ(system.addLibrary(keyboard), QE_OK);
        const std::string text = qetest::readFile(qetest::sourcePath((std::string("data/system/") + mapFile).c_str()));
        EXPECT_FALSE(text.empty()) << mapFile;
        EXPECT_EQ(qetest::readActionMapText(system, text.c_str()), QE_OK) << mapFile;
        uint32_t player = 99;
        EXPECT_EQ(system.addPlayer(&player), QE_OK);
        EXPECT_EQ(player, 0u) << "the overlay reads player 0";
        keyboard->connect(0);
        pad->connect(0);
        EXPECT_EQ(system.assignAllSources(player), QE_OK);
    }
    ~VramActions() { system.shutdown(); }

    // One frame with `control` of the device at `value`: the bindings update, then the overlay
    // reads the actions.
    void frame(QeFakeInputLibrary* device, const char* control, float value)
    {
        device->set(0, control, value);
        ASSERT_EQ(system.updateBindings(), QE_OK);
        QeRendererStatisticsOverlays::applyVramActions(system, vram);
    }
    // Pressed in one frame, released in the next.
    void click(QeFakeInputLibrary* device, const char* control)
    {
        frame(device, control, 1.0f);
        frame(device, control, 0.0f);
    }

    qetest::QeTestPool pool;
    QeInputSystem system;
    QeRnVramOverlay vram;
    QeFakeInputLibrary* pad;      // owned by the system
    QeFakeInputLibrary* keyboard; // owned by the system
};

} // namespace

TEST(QeVramDebuggerActions, TheDefaultMapsPageAndShowTheOverlayFromTheKeyboardAndThePad)
{
    for (const char* file : {"defaultKeyboardActionMap.xml", "defaultPadActionMap.xml", "defaultMouseActionMap.xml",
                             "defaultDIActionMap.xml"}) {
        VramActions rig(file);
        for (int d = 0; d < 2; ++d) {
            SCOPED_TRACE(std::string(file) + (d == 0 ? " keyboard" : " pad"));
            QeFakeInputLibrary* device = d == 0 ? rig.keyboard : rig.pad;
            const Controls& c = d == 0 ? kKeyboard : kPad;
            rig.vram.setShown(false);
            while (rig.vram.getPage() != 0)
                rig.vram.nextPage();

            rig.frame(device, c.next, 1.0f);
            EXPECT_EQ(rig.vram.getPage(), 0u) << "a page turns when the button is let go";
            rig.frame(device, c.next, 0.0f);
            EXPECT_EQ(rig.vram.getPage(), 1u);
            rig.click(device, c.previous);
            EXPECT_EQ(rig.vram.getPage(), 0u);
            rig.click(device, c.previous);
            EXPECT_EQ(rig.vram.getPage(), 4u) << "back from the first page to the last";

            rig.click(device, c.toggle);
            EXPECT_FALSE(rig.vram.isShown()) << "R3 alone does not show it";
            rig.frame(device, c.select, 1.0f);
            rig.click(device, c.toggle);
            EXPECT_TRUE(rig.vram.isShown()) << "R3 let go while Select is held";
            rig.click(device, c.toggle);
            EXPECT_FALSE(rig.vram.isShown());
            rig.frame(device, c.select, 0.0f);
        }
    }
}
