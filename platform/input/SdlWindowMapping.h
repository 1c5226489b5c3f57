// SDL keys, text and mouse events in Win32's terms, shared by the SDL backend and the script
// backend (whose key events name SDL scancodes): one table from SDL scancode to virtual key, make
// code and E0 prefix, and the window messages each event becomes.
#pragma once
#include "platform/input/WindowInputPort.h"

#include <cstdint>

namespace w32 {

struct KeyCode {
    uint8_t vk;   // generic for modifiers (0x10, 0x11, 0x12), as raw input reports them
    uint8_t make; // without its prefix
    bool e0;      // extended: right Ctrl and Alt, the navigation block, keypad Enter and divide
};

// False for a scancode the table does not hold.
bool keyFromSdlScancode(int scancode, KeyCode* out);
// SDL's name of a scancode ("Return", "Left Alt" ...), with '_' for a space; -1 when unknown.
int sdlScancodeFromName(const char* name);
// The virtual-key code of the first key the table gives that make code (extended when
// make > 0xFF, prefix in the high byte); 0 when none.
uint32_t vkFromMakeCode(uint32_t make);

// Virtual keys that are also control characters (their kWmChar code is the key's code).
enum : uint8_t {
    kControlBackspace = 0x08,
    kControlTab = 0x09,
    kControlReturn = 0x0D,
    kControlEscape = 0x1B,
};

// kWmInput with a keyboard record, pressed or released; a press of Backspace, Tab, Return or
// Escape is followed by its kWmChar, as a window's message translation gives it.
void postKey(WindowMessageSink& sink, const KeyCode& key, bool down);
// kWmChar per code point of UTF-8 text; a malformed byte is skipped.
void postText(WindowMessageSink& sink, const char* utf8);
// kWmInput with a mouse record: button flags (kRiMouse...) and wheel notches (away from the user
// positive).
void postMouse(WindowMessageSink& sink, uint16_t buttonFlags, int32_t wheelNotches);
// The record flags of SDL mouse button 1 (left), 2 (middle) or 3 (right); 0 for any other.
uint16_t mouseButtonFlags(int sdlButton, bool down);

} // namespace w32
