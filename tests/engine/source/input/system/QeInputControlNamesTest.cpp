// The control vocabulary: which library owns a name, and the listing order of each library.
#include "input/system/QeInputControlNames.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;

// Names must match in their exact spelling: two upper-case hex digits for keys, and a plain
// decimal from 0 to 127 without leading zeros for DirectInput buttons.
TEST(QeInputControlNames, NamesBelongToTheirLibrary)
{
    const QeInputControlNames& n = qeInputControlNames();
    struct Case {
        const char* name;
        // The empty id means that no library owns the name.
        QeInputActionIdWrapper library;
    };
    const Case cases[] = {
        {"vk_code_0x41", n.libKeyboard},
        {"scan_code_0x1E", n.libKeyboard},
        {"vk_code_0x041", QeInputActionIdWrapper()}, // three digits
        {"vk_code_0x4a", QeInputActionIdWrapper()},  // lower-case digit
        {"vk_code_0x4", QeInputActionIdWrapper()},   // one digit
        {"win_mouse_wheel_up", n.libMouse},
        {"win_mouse_anything", n.libMouse}, // the mouse owns its whole prefix
        {"xinput_right_stick_y", n.libXInput},
        {"xinput_button_guide", QeInputActionIdWrapper()},
        {"di_slider_1_force", n.libDirectInput},
        {"di_dpad_3_right", n.libDirectInput},
        {"di_button_127", n.libDirectInput},
        {"di_button_128", QeInputActionIdWrapper()},
        {"di_button_007", QeInputActionIdWrapper()},
        {"", QeInputActionIdWrapper()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeInputControlLibrary(QeInputActionIdWrapper(c.name)), c.library) << c.name;
}

TEST(QeInputControlNames, TablesFollowTheListingOrder)
{
    const QeInputControlNames& n = qeInputControlNames();
    EXPECT_STREQ(n.keyboardControls[0].getText(), "vk_code_0x00");
    // Virtual key codes fill places 0 to 255 and scan codes follow, so scan code n is at 256 + n.
    EXPECT_STREQ(n.keyboardControls[0xA0].getText(), "vk_code_0xA0");
    EXPECT_STREQ(n.keyboardControls[255].getText(), "vk_code_0xFF");
    EXPECT_STREQ(n.keyboardControls[256].getText(), "scan_code_0x00");
    EXPECT_STREQ(n.keyboardControls[511].getText(), "scan_code_0xFF");
    EXPECT_STREQ(n.mouseControls[0].getText(), "win_mouse_left_button_down");
    EXPECT_STREQ(n.mouseControls[7].getText(), "win_mouse_wheel_up");
    EXPECT_STREQ(n.xinputControls[0].getText(), "xinput_dpad_up");
    EXPECT_STREQ(n.xinputControls[14].getText(), "xinput_left_trigger");

    struct Case {
        uint32_t index;
        const char* name;
    };
    // Places 0 to 31 are axes and sliders. Each hat then takes five: its angle, up, down, left and
    // right, so hat n starts at 32 + 5 * n and the left of hat 2 is 42 + 3 = 45. Button n is at 52
    // + n, so 179 is the last place, and 180 gives the empty id.
    const Case di[] = {
        {0, "di_x_axis"},       {31, "di_slider_1_force"}, {32, "di_pov_0"},     {33, "di_dpad_0_up"},
        {42, "di_pov_2"},       {43, "di_dpad_2_up"},      {44, "di_dpad_2_down"}, {45, "di_dpad_2_left"},
        {51, "di_dpad_3_right"}, {52, "di_button_0"},      {179, "di_button_127"}, {180, nullptr},
    };
    for (const Case& c : di)
        EXPECT_EQ(qeInputDirectInputControlAt(c.index), QeInputActionIdWrapper(c.name)) << c.index;
    // This table holds directions only, four to a hat, so its index differs from the listing place
    // of the same control, 45.
    EXPECT_EQ(n.diDpads[2 * 4 + 2], QeInputActionIdWrapper("di_dpad_2_left"));
}

TEST(QeInputControlNames, EqualTextsFromAnyBufferGiveTheVocabularyId)
{
    const QeInputControlNames& n = qeInputControlNames();
    // Joined at run time, so the text lies in another buffer than the one in the table.
    std::string text = std::string("vk_code_0x") + "41";
    const QeInputActionIdWrapper made(text.c_str());
    EXPECT_EQ(made, n.keyboardControls[0x41]);
    EXPECT_EQ(qeInputFindId(n.keyboardControls, QE_INPUT_KEYBOARD_CONTROLS, made), 0x41);
    EXPECT_EQ(QeInputActionIdWrapper(std::string("xinput_pad").c_str()), n.xinputPad);
    // The empty id is in no place, so the search gives -1 and not some unused entry.
    EXPECT_EQ(qeInputFindId(n.keyboardControls, QE_INPUT_KEYBOARD_CONTROLS, QeInputActionIdWrapper()), -1);
}
