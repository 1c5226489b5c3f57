// The fixed vocabulary the input layer compares by id: library names, device kinds and the
// controls of each device library, in the order the libraries list them. Every id is made by a
// static initialiser before main and never changes, so any thread may read the tables.
#pragma once
#include "input/system/QeInputActionIdWrapper.h"

#include <cstdint>

namespace qevo {

constexpr uint32_t QE_INPUT_KEYBOARD_CONTROLS = 512; // 256 virtual keys, then 256 make codes
constexpr uint32_t QE_INPUT_MOUSE_CONTROLS = 8;
constexpr uint32_t QE_INPUT_XINPUT_CONTROLS = 20;
constexpr uint32_t QE_INPUT_DI_AXES = 32;
constexpr uint32_t QE_INPUT_DI_HATS = 4;
constexpr uint32_t QE_INPUT_DI_BUTTONS = 128;
// Axes, then per hat its name and four directions, then the buttons.
constexpr uint32_t QE_INPUT_DI_CONTROLS = QE_INPUT_DI_AXES + QE_INPUT_DI_HATS * 5 + QE_INPUT_DI_BUTTONS;

struct QeInputControlNames {
    // Library names.
    QeInputActionIdWrapper libKeyboard, libMouse, libXInput, libDirectInput;
    // Device kinds; a DirectInput kind is its product GUID text instead.
    QeInputActionIdWrapper keyboard, mouse, xinputPad, xinputWheel, xinputKeyboard, diDeviceDefault;

    QeInputActionIdWrapper keyboardControls[QE_INPUT_KEYBOARD_CONTROLS]; // "vk_code_0x00".., "scan_code_0x00"..
    QeInputActionIdWrapper mouseControls[QE_INPUT_MOUSE_CONTROLS];
    QeInputActionIdWrapper xinputControls[QE_INPUT_XINPUT_CONTROLS];
    QeInputActionIdWrapper diAxes[QE_INPUT_DI_AXES];
    QeInputActionIdWrapper diHats[QE_INPUT_DI_HATS];        // "di_pov_0" ..
    QeInputActionIdWrapper diDpads[QE_INPUT_DI_HATS * 4];   // per hat: up, down, left, right
    QeInputActionIdWrapper diButtons[QE_INPUT_DI_BUTTONS];  // "di_button_0" ..
};

// The vocabulary; filled before main by a static initialiser (or by the first call, whichever
// comes first).
const QeInputControlNames& qeInputControlNames();

// Index of id in table[0, count), or -1.
int32_t qeInputFindId(const QeInputActionIdWrapper* table, uint32_t count, QeInputActionIdWrapper id);

// DirectInput control `index` in listing order (0 .. QE_INPUT_DI_CONTROLS - 1); the null id beyond.
QeInputActionIdWrapper qeInputDirectInputControlAt(uint32_t index);

// The name id of the library whose vocabulary holds the control, or the null id. The mouse owns
// every name that begins with "win_mouse_"; the others own exactly their tables.
QeInputActionIdWrapper qeInputControlLibrary(QeInputActionIdWrapper control);

} // namespace qevo
