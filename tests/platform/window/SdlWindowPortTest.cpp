// The SDL window port: SDL's events as Win32 window messages, and its windows on SDL's offscreen
// video driver (no display needed).
#include "platform/window/SdlWindowPort.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The event is zeroed first, so fields not set here, such as windowID, hold 0 rather than leftover
// stack contents.
SDL_Event windowEvent(uint8_t kind, int32_t data1 = 0, int32_t data2 = 0)
{
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = kind;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
}

// Only the scancode and modifiers are filled in. keysym.sym stays 0, so the mapping has to work
// from the physical key to pass.
SDL_Event keyEvent(uint32_t type, SDL_Scancode scancode, uint16_t mod)
{
    SDL_Event e = {};
    e.type = type;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event plainEvent(uint32_t type)
{
    SDL_Event e = {};
    e.type = type;
    return e;
}

} // namespace

TEST(SdlWindowMessages, EventsMapToWin32Messages)
{
    struct Case {
        const char* name;
        SDL_Event event;
        bool mapped;
        uint32_t message;
        uint64_t wParam;
        int64_t lParam;
    };
    // Key-up lParam: repeat 1, scan code, previous state and transition bits, Alt as context.
    const int64_t escapeUp = int64_t(int32_t(0xC0010001u));
    // 0xE01C0001 holds repeat count 1 in the low word, scan code 0x1C in bits 16 to 23, and bits
    // 31, 30 and 29 for transition, previous state and Alt. The Escape value has scan code 0x01
    // and bit 29 clear. Going through int32_t sign-extends the value, so the upper half of the
    // 64-bit lParam is all ones.
    const int64_t altEnterUp = int64_t(int32_t(0xE01C0001u));
    const Case cases[] = {
        {"quit", plainEvent(SDL_QUIT), true, w32::kWmClose, 0, 0},
        {"close", windowEvent(SDL_WINDOWEVENT_CLOSE), true, w32::kWmClose, 0, 0},
        {"size changed", windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1280, 720), true, w32::kWmSize, w32::kSizeRestored,
         w32::makeSizeParam(1280, 720)},
        {"maximised", windowEvent(SDL_WINDOWEVENT_MAXIMIZED), true, w32::kWmSize, w32::kSizeMaximized, 0},
        {"restored", windowEvent(SDL_WINDOWEVENT_RESTORED), true, w32::kWmSize, w32::kSizeRestored, 0},
        {"minimised", windowEvent(SDL_WINDOWEVENT_MINIMIZED), true, w32::kWmSize, w32::kSizeMinimized, 0},
        {"focus gained", windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), true, w32::kWmActivate, w32::kWaActive, 0},
        {"focus lost", windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), true, w32::kWmActivate, w32::kWaInactive, 0},
        {"moved", windowEvent(SDL_WINDOWEVENT_MOVED, 5, 5), false, 0, 0, 0},
        {"Escape up", keyEvent(SDL_KEYUP, SDL_SCANCODE_ESCAPE, KMOD_NONE), true, w32::kWmKeyUp, w32::kVkEscape, escapeUp},
        {"Enter up with Alt", keyEvent(SDL_KEYUP, SDL_SCANCODE_RETURN, KMOD_LALT), true, w32::kWmSysKeyUp, w32::kVkReturn,
         altEnterUp},
        {"Tab up with right Alt", keyEvent(SDL_KEYUP, SDL_SCANCODE_TAB, KMOD_RALT), true, w32::kWmSysKeyUp, w32::kVkTab,
         int64_t(int32_t(0xE00F0001u))},
        {"key down is no window message", keyEvent(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, KMOD_NONE), false, 0, 0, 0},
        {"unknown scancode", keyEvent(SDL_KEYUP, SDL_Scancode(500), KMOD_NONE), false, 0, 0, 0},
        {"mouse motion", plainEvent(SDL_MOUSEMOTION), false, 0, 0, 0},
    };
    // Only the address is used: it stands for a window and has to come back unchanged in m.window.
    int handle = 0;
    for (const Case& c : cases) {
        w32::WindowMessage m;
        EXPECT_EQ(w32::windowMessageFromSdl(c.event, &handle, &m), c.mapped) << c.name;
        // For an unmapped event only the false return is checked; what m then holds is left open.
        if (!c.mapped)
            continue;
        EXPECT_EQ(m.window, &handle) << c.name;
        EXPECT_EQ(m.message, c.message) << c.name;
        EXPECT_EQ(m.wParam, c.wParam) << c.name;
        EXPECT_EQ(m.lParam, c.lParam) << c.name;
    }
}

namespace {

// Collects what the pump hands over.
struct Collect final : w32::WindowMessageSink {
    std::vector<uint32_t> messages;
    void onMessage(uint32_t message, uint64_t, int64_t) override { messages.push_back(message); }
};

} // namespace

// Follows one window from creation to destruction. The same class name is refused before
// registration and again after unregistration, so the check depends on the current registrations
// and not on a name once seen.
TEST(SdlWindowPort, OffscreenWindowsOfRegisteredClassesOnly)
{
    // SDL picks its video driver when the video subsystem starts, so this has to come before
    // port.start().
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    w32::SdlWindowPort port;
    ASSERT_TRUE(port.start()) << SDL_GetError();
    w32::WindowHandle window = nullptr;
    EXPECT_EQ(port.createWindow("TMBW_WindowClass", "t", 640, 360, &window), w32::kErrorClassDoesNotExist);
    ASSERT_TRUE(port.registerClass("TMBW_WindowClass"));
    ASSERT_EQ(port.createWindow("TMBW_WindowClass", "Tumblewheel", 640, 360, &window), 0u);
    uint32_t width = 0, height = 0;
    EXPECT_TRUE(port.getClientSize(window, &width, &height));
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 360u);
    port.showWindow(window, true);
    port.setWindowedStyleAndSize(window, 800, 450);
    EXPECT_TRUE(port.getClientSize(window, &width, &height));
    EXPECT_EQ(width, 800u);

    // A quit pushed from outside reaches the sink as WM_CLOSE.
    SDL_Event quit = plainEvent(SDL_QUIT);
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // value on error. Asserting 1 keeps a failed push from looking like a fault in the pump.
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    Collect sink;
    port.pump(window, sink);
    // Showing and resizing the window may have queued messages of their own, so the test looks for
    // the close message anywhere in the list instead of comparing the whole list.
    EXPECT_NE(std::find(sink.messages.begin(), sink.messages.end(), w32::kWmClose), sink.messages.end());
    port.destroyWindow(window);
    port.unregisterClass("TMBW_WindowClass");
    EXPECT_EQ(port.createWindow("TMBW_WindowClass", "t", 640, 360, &window), w32::kErrorClassDoesNotExist);
}
