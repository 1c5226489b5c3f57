// The vocabulary is built once into one function-level static; a static initialiser below makes
// it before main so its ids exist before any thread starts.
#include "input/system/QeInputControlNames.h"

#include "base/core/text/QeStringUtil.h"

#include <cstdio>

namespace qevo {

namespace {

// fill interns these by position, so the order here is the order of mouseControls. A name fewer
// than the constant would leave a null pointer at the end. The shared prefix matters too:
// qeInputControlLibrary recognises mouse controls by it.
const char* const kMouseNames[QE_INPUT_MOUSE_CONTROLS] = {
    "win_mouse_left_button_down",   "win_mouse_left_button_up",  "win_mouse_middle_button_down",
    "win_mouse_middle_button_up",   "win_mouse_right_button_down", "win_mouse_right_button_up",
    "win_mouse_wheel_down",         "win_mouse_wheel_up",
};

// The position here becomes the index in xinputControls, so moving a name moves its id.
const char* const kXInputNames[QE_INPUT_XINPUT_CONTROLS] = {
    "xinput_dpad_up",           "xinput_dpad_down",          "xinput_dpad_left",
    "xinput_dpad_right",        "xinput_button_start",       "xinput_button_back",
    "xinput_button_left_stick", "xinput_button_right_stick", "xinput_button_left_shoulder",
    "xinput_button_right_shoulder", "xinput_button_a",       "xinput_button_b",
    "xinput_button_x",          "xinput_button_y",           "xinput_left_trigger",
    "xinput_right_trigger",     "xinput_left_stick_x",       "xinput_left_stick_y",
    "xinput_right_stick_x",     "xinput_right_stick_y",
};

// Named after the joystick-state field each reads.
const char* const kDiAxisNames[QE_INPUT_DI_AXES] = {
    "di_x_axis",          "di_y_axis",          "di_z_axis",          "di_x_axis_rotation",
    "di_y_axis_rotation", "di_z_axis_rotation", "di_slider_0",        "di_slider_1",
    "di_x_axis_vel",      "di_y_axis_vel",      "di_z_axis_vel",      "di_x_axis_ang_vel",
    "di_y_axis_ang_vel",  "di_z_axis_ang_vel",  "di_slider_0_vel",    "di_slider_1_vel",
    "di_x_axis_acc",      "di_y_axis_acc",      "di_z_axis_acc",      "di_x_axis_ang_acc",
    "di_y_axis_ang_acc",  "di_z_axis_ang_acc",  "di_slider_0_acc",    "di_slider_1_acc",
    "di_x_axis_force",    "di_y_axis_force",    "di_z_axis_force",    "di_x_axis_torque",
    "di_y_axis_torque",   "di_z_axis_torque",   "di_slider_0_force",  "di_slider_1_force",
};

// The position is the offset within a hat's four entries in diDpads: up 0, down 1, left 2, right
// 3.
const char* const kDpadSuffixes[4] = {"up", "down", "left", "right"};

void fill(QeInputControlNames& n)
{
    n.libKeyboard = QeInputActionIdWrapper("lib_keyboard");
    n.libMouse = QeInputActionIdWrapper("lib_mouse");
    n.libXInput = QeInputActionIdWrapper("lib_xinput");
    n.libDirectInput = QeInputActionIdWrapper("lib_direct_input");
    n.keyboard = QeInputActionIdWrapper("keyboard");
    n.mouse = QeInputActionIdWrapper("mouse");
    n.xinputPad = QeInputActionIdWrapper("xinput_pad");
    n.xinputWheel = QeInputActionIdWrapper("xinput_wheel");
    n.xinputKeyboard = QeInputActionIdWrapper("xinput_keyboard");
    n.diDeviceDefault = QeInputActionIdWrapper("di_device_default");

    // The longest possible text, "di_dpad_" with ten digits and "_right", needs 25 bytes with its
    // terminator, so no number can cut a name short.
    char text[32];
    // One table holds both sets: vk_code_0x41 lands at 65 and scan_code_0x1E at 256 + 30 = 286.
    // The hexadecimal digits are upper case and padded to two, so a document has to write 0x0A,
    // not 0xa.
    for (uint32_t code = 0; code < 256; ++code) {
        qeStringFormat(text, sizeof(text), "vk_code_0x%02X", code);
        n.keyboardControls[code] = QeInputActionIdWrapper(text);
        qeStringFormat(text, sizeof(text), "scan_code_0x%02X", code);
        n.keyboardControls[256 + code] = QeInputActionIdWrapper(text);
    }
    for (uint32_t i = 0; i < QE_INPUT_MOUSE_CONTROLS; ++i)
        n.mouseControls[i] = QeInputActionIdWrapper(kMouseNames[i]);
    for (uint32_t i = 0; i < QE_INPUT_XINPUT_CONTROLS; ++i)
        n.xinputControls[i] = QeInputActionIdWrapper(kXInputNames[i]);
    for (uint32_t i = 0; i < QE_INPUT_DI_AXES; ++i)
        n.diAxes[i] = QeInputActionIdWrapper(kDiAxisNames[i]);
    for (uint32_t hat = 0; hat < QE_INPUT_DI_HATS; ++hat) {
        qeStringFormat(text, sizeof(text), "di_pov_%u", hat);
        n.diHats[hat] = QeInputActionIdWrapper(text);
        for (uint32_t d = 0; d < 4; ++d) {
            qeStringFormat(text, sizeof(text), "di_dpad_%u_%s", hat, kDpadSuffixes[d]);
            n.diDpads[hat * 4 + d] = QeInputActionIdWrapper(text);
        }
    }
    for (uint32_t i = 0; i < QE_INPUT_DI_BUTTONS; ++i) {
        qeStringFormat(text, sizeof(text), "di_button_%u", i);
        n.diButtons[i] = QeInputActionIdWrapper(text);
    }
}

} // namespace

const QeInputControlNames& qeInputControlNames()
{
    // Built on the first call, whichever initialiser makes it; C++ runs the construction once even
    // when threads race for it. The lambda lets the object be filled before it becomes const.
    static const QeInputControlNames names = [] {
        QeInputControlNames n;
        fill(n);
        return n;
    }();
    return names;
}

namespace {
// Makes the vocabulary before main, as other static initialisers may already compare its ids.
const QeInputControlNames& gMadeAtStartUp = qeInputControlNames();
} // namespace

int32_t qeInputFindId(const QeInputActionIdWrapper* table, uint32_t count, QeInputActionIdWrapper id)
{
    // An unfilled table slot holds the null id, so a search for null could otherwise find one.
    if (id.isNull())
        return -1;
    for (uint32_t i = 0; i < count; ++i)
        if (table[i] == id)
            return int32_t(i);
    return -1;
}

// Numbers the DirectInput controls in one run: the axes, then five slots per hat (the hat itself
// and its four directions), then the buttons. An index past the end gives the null id.
QeInputActionIdWrapper qeInputDirectInputControlAt(uint32_t index)
{
    const QeInputControlNames& n = qeInputControlNames();
    if (index < QE_INPUT_DI_AXES)
        return n.diAxes[index];
    index -= QE_INPUT_DI_AXES;
    if (index < QE_INPUT_DI_HATS * 5) {
        const uint32_t hat = index / 5, slot = index % 5;
        // Index QE_INPUT_DI_AXES + 8 has become 8, so hat 1 and slot 3: diDpads[1 * 4 + 3 - 1] is
        // entry 6, di_dpad_1_left.
        return slot == 0 ? n.diHats[hat] : n.diDpads[hat * 4 + slot - 1];
    }
    index -= QE_INPUT_DI_HATS * 5;
    return index < QE_INPUT_DI_BUTTONS ? n.diButtons[index] : QeInputActionIdWrapper();
}

// Finds the library a control name belongs to by linear searches through the tables in turn; a
// name found nowhere gives the null id.
QeInputActionIdWrapper qeInputControlLibrary(QeInputActionIdWrapper control)
{
    const QeInputControlNames& n = qeInputControlNames();
    if (control.isNull())
        return QeInputActionIdWrapper();
    if (qeInputFindId(n.keyboardControls, QE_INPUT_KEYBOARD_CONTROLS, control) >= 0)
        return n.libKeyboard;
    // Only the prefix counts here, so a win_mouse_ name absent from mouseControls still gives the
    // mouse library, whereas the other libraries need an exact match.
    if (qeStringStartsWith(control.getText(), "win_mouse_"))
        return n.libMouse;
    if (qeInputFindId(n.xinputControls, QE_INPUT_XINPUT_CONTROLS, control) >= 0)
        return n.libXInput;
    for (uint32_t i = 0; i < QE_INPUT_DI_CONTROLS; ++i)
        if (qeInputDirectInputControlAt(i) == control)
            return n.libDirectInput;
    return QeInputActionIdWrapper();
}

} // namespace qevo
