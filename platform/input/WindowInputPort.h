// The Win32 calls the keyboard and mouse libraries make: raw-input registration and records, the
// virtual-key map, the cursor and client-area queries, with the platform's numbers and record
// layouts. They are answered by the installed window input backend (SDL, a script, a test
// double); the messages themselves reach the libraries through the window's listeners, handed
// to the window by the backend's pump.
#pragma once
#include "platform/win32/W32Error.h"

#include <cstdint>

namespace w32 {

typedef void* WindowHandle;

enum : uint32_t {
    kWmSetFocus = 0x0007,
    kWmKillFocus = 0x0008,
    kWmInput = 0x00FF,
    kWmKeyDown = 0x0100,
    kWmKeyUp = 0x0101,
    kWmChar = 0x0102,
    kWmDeadChar = 0x0103,
    kWmSysKeyDown = 0x0104,
    kWmSysKeyUp = 0x0105,
    kWmSysChar = 0x0106,
    kWmSysDeadChar = 0x0107,
    kWmUniChar = 0x0109,

    kRimTypeMouse = 0,
    kRimTypeKeyboard = 1,
    kRimTypeHid = 2,
    kRidInput = 0x10000003,
    kRiKeyBreak = 1,
    kRiKeyE0 = 2,
    kRiKeyE1 = 4,
    kRiMouseLeftDown = 0x0001,
    kRiMouseLeftUp = 0x0002,
    kRiMouseRightDown = 0x0004,
    kRiMouseRightUp = 0x0008,
    kRiMouseMiddleDown = 0x0010,
    kRiMouseMiddleUp = 0x0020,
    kRiMouseWheel = 0x0400,
    kWheelDelta = 120,

    kMapVkVscToVkEx = 3,
};

struct RawInputHeader {
    uint32_t dwType; // kRimType...
    uint32_t dwSize;
    void* hDevice;
    uint64_t wParam;
};

struct RawMouse {
    uint16_t usFlags;
    uint16_t usButtonFlags; // kRiMouse...
    uint16_t usButtonData;  // wheel: signed notches times kWheelDelta
    uint32_t ulRawButtons;
    int32_t lLastX, lLastY;
    uint32_t ulExtraInformation;
};

struct RawKeyboard {
    uint16_t MakeCode;
    uint16_t Flags; // kRiKeyBreak, kRiKeyE0, kRiKeyE1
    uint16_t Reserved;
    uint16_t VKey;
    uint32_t Message; // kWmKeyDown ...
    uint32_t ExtraInformation;
};

struct RawInput {
    RawInputHeader header;
    union {
        RawMouse mouse;
        RawKeyboard keyboard;
    } data;
};

struct RawInputDevice {
    uint16_t usUsagePage;
    uint16_t usUsage;
    uint32_t dwFlags;
    WindowHandle hwndTarget;
};

struct Point {
    int32_t x, y;
};

struct Rect {
    int32_t left, top, right, bottom;
};

// Receives the messages of the window, in order, on the main thread.
class WindowMessageSink {
public:
    virtual void onMessage(uint32_t message, uint64_t wParam, int64_t lParam) = 0;

protected:
    ~WindowMessageSink() = default;
};

// Delivers a record as kWmInput; its handle (lParam) reads back through getRawInputData during
// that call only, as a raw-input handle does.
void postRawInput(WindowMessageSink& sink, const RawInput& record);

class WindowInputBackend {
public:
    virtual ~WindowInputBackend();
    // Hands the sink every keyboard, text, mouse and focus message waiting since the last pump.
    virtual void pumpWindow(WindowMessageSink& sink) = 0;
    // The cursor on the screen, the client area's top-left on the screen and its size; false when
    // there is no cursor. Any thread.
    virtual bool getCursor(Point* screen, Point* clientOrigin, Point* clientSize) = 0;
    // The user asked to close the window.
    virtual bool quitRequested() { return false; }
    virtual bool registerRawInput(const RawInputDevice&) { return true; }
    // One native event that a window port drained, translated as pumpWindow would; a backend
    // handed events this way leaves the queue to the port from then on.
    virtual void translateNativeEvent(const void* nativeEvent, WindowMessageSink& sink)
    {
        (void)nativeEvent, (void)sink;
    }
};

// Installs the backend (null removes it); returns the previous one. Not owned.
WindowInputBackend* setWindowInputBackend(WindowInputBackend* backend);
// What the window's pump calls: the backend's messages, and whether it asks to close.
void pumpWindowInput(WindowMessageSink& sink);
bool windowInputQuitRequested();
// What a window port that drains the native event queue calls for each event.
void translateWindowInputEvent(const void* nativeEvent, WindowMessageSink& sink);

bool registerRawInputDevices(const RawInputDevice* devices, uint32_t count, uint32_t size);
// kRidInput copies the record behind a live handle; the bytes copied, or all ones on failure.
uint32_t getRawInputData(int64_t handle, uint32_t command, void* data, uint32_t* size, uint32_t headerSize);
// kMapVkVscToVkEx of a make code (0xE0xx for extended keys): the left or right modifier codes, else
// the key's virtual-key code; 0 when unknown.
uint32_t mapVirtualKeyA(uint32_t code, uint32_t mapType);
bool getCursorPos(Point* point);
bool screenToClient(WindowHandle window, Point* point);
bool getClientRect(WindowHandle window, Rect* rect);

} // namespace w32
