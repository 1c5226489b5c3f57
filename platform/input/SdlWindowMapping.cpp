// The scancode table is the US layout's; SDL scancodes are USB usage numbers, which do not change
// with the layout, as make codes do not.
#include "platform/input/SdlWindowMapping.h"

#include <SDL.h>

#include <cstring>

namespace w32 {

namespace {

// Turns keyboard, text and mouse input in SDL's terms into raw input records and character
// messages. One table ties each SDL scancode to a virtual key, a make code and an extended-key
// flag; it is searched by scancode when a key event arrives and by make code when a program asks
// for a key's virtual code. The post functions build a record or message and pass it to the sink
// before they return. Nothing is kept between calls, so they can be called in any order.
struct KeyRow {
    SDL_Scancode scancode;
    KeyCode key;
};

// The flag tells apart keys that share a make code: 0x47 is Home with it and keypad 7 without.
// Each pair of make code and flag must stay unique, because vkFromMakeCode returns the first
// match. Virtual keys may repeat, as both Enter keys have 0x0D.
const KeyRow kKeys[] = {
    {SDL_SCANCODE_A, {0x41, 0x1E, false}}, {SDL_SCANCODE_B, {0x42, 0x30, false}},
    {SDL_SCANCODE_C, {0x43, 0x2E, false}}, {SDL_SCANCODE_D, {0x44, 0x20, false}},
    {SDL_SCANCODE_E, {0x45, 0x12, false}}, {SDL_SCANCODE_F, {0x46, 0x21, false}},
    {SDL_SCANCODE_G, {0x47, 0x22, false}}, {SDL_SCANCODE_H, {0x48, 0x23, false}},
    {SDL_SCANCODE_I, {0x49, 0x17, false}}, {SDL_SCANCODE_J, {0x4A, 0x24, false}},
    {SDL_SCANCODE_K, {0x4B, 0x25, false}}, {SDL_SCANCODE_L, {0x4C, 0x26, false}},
    {SDL_SCANCODE_M, {0x4D, 0x32, false}}, {SDL_SCANCODE_N, {0x4E, 0x31, false}},
    {SDL_SCANCODE_O, {0x4F, 0x18, false}}, {SDL_SCANCODE_P, {0x50, 0x19, false}},
    {SDL_SCANCODE_Q, {0x51, 0x10, false}}, {SDL_SCANCODE_R, {0x52, 0x13, false}},
    {SDL_SCANCODE_S, {0x53, 0x1F, false}}, {SDL_SCANCODE_T, {0x54, 0x14, false}},
    {SDL_SCANCODE_U, {0x55, 0x16, false}}, {SDL_SCANCODE_V, {0x56, 0x2F, false}},
    {SDL_SCANCODE_W, {0x57, 0x11, false}}, {SDL_SCANCODE_X, {0x58, 0x2D, false}},
    {SDL_SCANCODE_Y, {0x59, 0x15, false}}, {SDL_SCANCODE_Z, {0x5A, 0x2C, false}},
    {SDL_SCANCODE_1, {0x31, 0x02, false}}, {SDL_SCANCODE_2, {0x32, 0x03, false}},
    {SDL_SCANCODE_3, {0x33, 0x04, false}}, {SDL_SCANCODE_4, {0x34, 0x05, false}},
    {SDL_SCANCODE_5, {0x35, 0x06, false}}, {SDL_SCANCODE_6, {0x36, 0x07, false}},
    {SDL_SCANCODE_7, {0x37, 0x08, false}}, {SDL_SCANCODE_8, {0x38, 0x09, false}},
    {SDL_SCANCODE_9, {0x39, 0x0A, false}}, {SDL_SCANCODE_0, {0x30, 0x0B, false}},
    {SDL_SCANCODE_RETURN, {0x0D, 0x1C, false}}, {SDL_SCANCODE_ESCAPE, {0x1B, 0x01, false}},
    {SDL_SCANCODE_BACKSPACE, {0x08, 0x0E, false}}, {SDL_SCANCODE_TAB, {0x09, 0x0F, false}},
    {SDL_SCANCODE_SPACE, {0x20, 0x39, false}}, {SDL_SCANCODE_MINUS, {0xBD, 0x0C, false}},
    {SDL_SCANCODE_EQUALS, {0xBB, 0x0D, false}}, {SDL_SCANCODE_LEFTBRACKET, {0xDB, 0x1A, false}},
    {SDL_SCANCODE_RIGHTBRACKET, {0xDD, 0x1B, false}}, {SDL_SCANCODE_BACKSLASH, {0xDC, 0x2B, false}},
    {SDL_SCANCODE_SEMICOLON, {0xBA, 0x27, false}}, {SDL_SCANCODE_APOSTROPHE, {0xDE, 0x28, false}},
    {SDL_SCANCODE_GRAVE, {0xC0, 0x29, false}}, {SDL_SCANCODE_COMMA, {0xBC, 0x33, false}},
    {SDL_SCANCODE_PERIOD, {0xBE, 0x34, false}}, {SDL_SCANCODE_SLASH, {0xBF, 0x35, false}},
    {SDL_SCANCODE_CAPSLOCK, {0x14, 0x3A, false}}, {SDL_SCANCODE_F1, {0x70, 0x3B, false}},
    {SDL_SCANCODE_F2, {0x71, 0x3C, false}}, {SDL_SCANCODE_F3, {0x72, 0x3D, false}},
    {SDL_SCANCODE_F4, {0x73, 0x3E, false}}, {SDL_SCANCODE_F5, {0x74, 0x3F, false}},
    {SDL_SCANCODE_F6, {0x75, 0x40, false}}, {SDL_SCANCODE_F7, {0x76, 0x41, false}},
    {SDL_SCANCODE_F8, {0x77, 0x42, false}}, {SDL_SCANCODE_F9, {0x78, 0x43, false}},
    {SDL_SCANCODE_F10, {0x79, 0x44, false}}, {SDL_SCANCODE_F11, {0x7A, 0x57, false}},
    {SDL_SCANCODE_F12, {0x7B, 0x58, false}}, {SDL_SCANCODE_PRINTSCREEN, {0x2C, 0x37, true}},
    {SDL_SCANCODE_SCROLLLOCK, {0x91, 0x46, false}}, {SDL_SCANCODE_PAUSE, {0x13, 0x45, false}},
    {SDL_SCANCODE_INSERT, {0x2D, 0x52, true}}, {SDL_SCANCODE_HOME, {0x24, 0x47, true}},
    {SDL_SCANCODE_PAGEUP, {0x21, 0x49, true}}, {SDL_SCANCODE_DELETE, {0x2E, 0x53, true}},
    {SDL_SCANCODE_END, {0x23, 0x4F, true}}, {SDL_SCANCODE_PAGEDOWN, {0x22, 0x51, true}},
    {SDL_SCANCODE_RIGHT, {0x27, 0x4D, true}}, {SDL_SCANCODE_LEFT, {0x25, 0x4B, true}},
    {SDL_SCANCODE_DOWN, {0x28, 0x50, true}}, {SDL_SCANCODE_UP, {0x26, 0x48, true}},
    {SDL_SCANCODE_NUMLOCKCLEAR, {0x90, 0x45, true}}, {SDL_SCANCODE_KP_DIVIDE, {0x6F, 0x35, true}},
    {SDL_SCANCODE_KP_MULTIPLY, {0x6A, 0x37, false}}, {SDL_SCANCODE_KP_MINUS, {0x6D, 0x4A, false}},
    {SDL_SCANCODE_KP_PLUS, {0x6B, 0x4E, false}}, {SDL_SCANCODE_KP_ENTER, {0x0D, 0x1C, true}},
    {SDL_SCANCODE_KP_1, {0x61, 0x4F, false}}, {SDL_SCANCODE_KP_2, {0x62, 0x50, false}},
    {SDL_SCANCODE_KP_3, {0x63, 0x51, false}}, {SDL_SCANCODE_KP_4, {0x64, 0x4B, false}},
    {SDL_SCANCODE_KP_5, {0x65, 0x4C, false}}, {SDL_SCANCODE_KP_6, {0x66, 0x4D, false}},
    {SDL_SCANCODE_KP_7, {0x67, 0x47, false}}, {SDL_SCANCODE_KP_8, {0x68, 0x48, false}},
    {SDL_SCANCODE_KP_9, {0x69, 0x49, false}}, {SDL_SCANCODE_KP_0, {0x60, 0x52, false}},
    {SDL_SCANCODE_KP_PERIOD, {0x6E, 0x53, false}}, {SDL_SCANCODE_NONUSBACKSLASH, {0xE2, 0x56, false}},
    {SDL_SCANCODE_APPLICATION, {0x5D, 0x5D, true}}, {SDL_SCANCODE_LCTRL, {0x11, 0x1D, false}},
    {SDL_SCANCODE_LSHIFT, {0x10, 0x2A, false}}, {SDL_SCANCODE_LALT, {0x12, 0x38, false}},
    {SDL_SCANCODE_LGUI, {0x5B, 0x5B, true}}, {SDL_SCANCODE_RCTRL, {0x11, 0x1D, true}},
    {SDL_SCANCODE_RSHIFT, {0x10, 0x36, false}}, {SDL_SCANCODE_RALT, {0x12, 0x38, true}},
    {SDL_SCANCODE_RGUI, {0x5C, 0x5C, true}},
};

// UTF-8 decoding of one code point; 0 bytes used for a malformed start or sequence.
uint32_t decodeUtf8(const unsigned char* s, uint32_t* codePoint)
{
    // The high bits of the first byte give the length, and the rest start the value. For the bytes
    // C3 A9 the length is 2 and the value starts at 3; the second byte adds its low six bits,
    // 0x29, giving 3 * 64 + 41 = 233, or U+00E9.
    const unsigned char c = s[0];
    uint32_t length, value;
    if (c < 0x80)
        return *codePoint = c, 1;
    if ((c & 0xE0) == 0xC0)
        length = 2, value = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
        length = 3, value = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
        length = 4, value = c & 0x07;
    else
        return 0;
    // Each byte is checked before the next is read, so a sequence cut short by the end of the
    // string never leads past its terminator.
    for (uint32_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) // also stops at the terminating zero
            return 0;
        value = (value << 6) | (s[i] & 0x3F);
    }
    *codePoint = value;
    return length;
}

} // namespace

// False, with *out untouched, for a scancode that has no row.
bool keyFromSdlScancode(int scancode, KeyCode* out)
{
    for (const KeyRow& row : kKeys)
        if (int(row.scancode) == scancode) {
            *out = row.key;
            return true;
        }
    return false;
}

int sdlScancodeFromName(const char* name)
{
    if (name == nullptr)
        return -1;
    char spaced[64];
    const size_t length = strlen(name);
    // A name may have at most 63 characters, which leaves room for the terminator that the loop
    // below copies along with them.
    if (length == 0 || length >= sizeof(spaced))
        return -1;
    // A script's arguments are split at spaces, so "Left_Shift" stands for SDL's "Left Shift".
    for (size_t i = 0; i <= length; ++i)
        spaced[i] = name[i] == '_' ? ' ' : name[i];
    const SDL_Scancode code = SDL_GetScancodeFromName(spaced);
    // SDL's unknown scancode is 0 and is turned into -1 here. A name SDL knows may still have no
    // row in kKeys, in which case keyFromSdlScancode refuses its code.
    return code != SDL_SCANCODE_UNKNOWN ? int(code) : -1;
}

uint32_t vkFromMakeCode(uint32_t make)
{
    // Any bit above the low byte marks an extended key, so 0x147 and 0xE047 both find Home (0x24),
    // while 0x47 finds keypad 7 (0x67). The result is 0 when no row fits.
    const bool e0 = make > 0xFF;
    for (const KeyRow& row : kKeys)
        if (row.key.make == (make & 0xFF) && row.key.e0 == e0)
            return row.key.vk;
    return 0;
}

// The raw record goes out first, then the character if the key has one.
void postKey(WindowMessageSink& sink, const KeyCode& key, bool down)
{
    RawInput record = {};
    record.header.dwType = kRimTypeKeyboard;
    record.header.dwSize = sizeof(RawInput);
    RawKeyboard& k = record.data.keyboard;
    k.MakeCode = key.make;
    // Release and extended are separate bits, so letting go of the right Ctrl key sets both, while
    // pressing the left one sets neither.
    k.Flags = uint16_t((down ? 0u : uint32_t(kRiKeyBreak)) | (key.e0 ? uint32_t(kRiKeyE0) : 0u));
    k.VKey = key.vk;
    k.Message = down ? kWmKeyDown : kWmKeyUp;
    postRawInput(sink, record);
    // The keys whose press a window's message translation turns into a character as well; SDL
    // gives them no text event, and a line editor (the console) reads them as characters.
    const uint8_t kTranslated[] = {kControlBackspace, kControlTab, kControlReturn, kControlEscape};
    // Only a press yields a character, and the virtual key itself is sent as its code. Both Enter
    // keys behave alike because the comparison uses the virtual key and not the make code.
    if (down)
        for (uint8_t vk : kTranslated)
            if (key.vk == vk)
                sink.onMessage(kWmChar, vk, 1);
}

void postText(WindowMessageSink& sink, const char* utf8)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s != 0) {
        uint32_t codePoint = 0;
        const uint32_t used = decodeUtf8(s, &codePoint);
        // Skips one byte of a malformed sequence and tries again, so the text after it still
        // arrives. Stray continuation bytes are passed over the same way.
        if (used == 0) {
            ++s;
            continue;
        }
        // A code point above 0xFFFF goes out whole in one message, not as two surrogates.
        sink.onMessage(kWmChar, codePoint, 1);
        s += used;
    }
}

// With both arguments 0 the record reports a plain move. A button change and a wheel turn can
// share one record.
void postMouse(WindowMessageSink& sink, uint16_t buttonFlags, int32_t wheelNotches)
{
    RawInput record = {};
    record.header.dwType = kRimTypeMouse;
    record.header.dwSize = sizeof(RawInput);
    record.data.mouse.usButtonFlags = buttonFlags;
    if (wheelNotches != 0) {
        // Keeps the product within the signed 16 bits of the field. With Windows' wheel step of
        // 120 the limit is 273 notches, or 32760; one more would overflow.
        const int32_t limit = 32767 / kWheelDelta;
        const int32_t notches = wheelNotches > limit ? limit : (wheelNotches < -limit ? -limit : wheelNotches);
        record.data.mouse.usButtonFlags |= kRiMouseWheel;
        // The field is unsigned but carries a signed amount: one notch towards the user is -120,
        // stored as 0xFF88.
        record.data.mouse.usButtonData = uint16_t(int16_t(notches * int32_t(kWheelDelta)));
    }
    postRawInput(sink, record);
}

// Other buttons, such as the side ones, give 0, which the SDL backend takes as nothing to post.
uint16_t mouseButtonFlags(int sdlButton, bool down)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return down ? kRiMouseLeftDown : kRiMouseLeftUp;
    case SDL_BUTTON_MIDDLE: return down ? kRiMouseMiddleDown : kRiMouseMiddleUp;
    case SDL_BUTTON_RIGHT: return down ? kRiMouseRightDown : kRiMouseRightUp;
    default: return 0;
    }
}

} // namespace w32
