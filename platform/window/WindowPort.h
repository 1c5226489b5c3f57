// The Win32 windowing calls the engine window makes (class, window, desktop, show, cursor, style,
// pump, client size, default handling), answered by an installed port: SDL2 on a desktop, a
// scripted double in tests. Messages keep the Win32 numbers, so the window procedure and the
// input layer's listeners read the same record whatever made it. Main thread only.
#pragma once
#include "platform/input/WindowInputPort.h"

#include <cstdint>

namespace w32 {

enum : uint32_t {
    kWmSize = 0x0005,
    kWmActivate = 0x0006,
    kWmClose = 0x0010,
    kWmSysCommand = 0x0112,
    kWmEnterSizeMove = 0x0231,
    kWmExitSizeMove = 0x0232,

    kSizeRestored = 0,
    kSizeMinimized = 1,
    kSizeMaximized = 2,

    kWaInactive = 0,
    kWaActive = 1,

    kVkTab = 0x09,
    kVkReturn = 0x0D,
    kVkEscape = 0x1B,

    kScSize = 0xF000,
    kScMove = 0xF010,
    kScMaximize = 0xF030,
    kScKeyMenu = 0xF100,
    kScTaskList = 0xF130,
    kScScreenSave = 0xF140,
    kScMonitorPower = 0xF170,

    kErrorClassDoesNotExist = 1411,
    kErrorInvalidWindowHandle = 1400,
};

// One window message as the window procedure and the listeners see it.
struct WindowMessage {
    WindowHandle window;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam; // sign-extended
};

// Packs a client size into lParam as WM_SIZE carries it (width low word, height high word).
inline int64_t makeSizeParam(uint32_t width, uint32_t height)
{
    return int64_t((width & 0xFFFFu) | (height & 0xFFFFu) << 16);
}

struct DisplayMode {
    uint32_t width, height;
    uint32_t refreshRate; // Hz; 0 unknown
};

// A window's OpenGL 4.5 core context, for the graphics device's backend: current on the thread
// that made it; swap shows the default framebuffer.
class GlSurface {
public:
    virtual ~GlSurface();
    virtual bool makeCurrent() = 0;
    virtual void swap(uint32_t interval) = 0;
    virtual void getDrawableSize(uint32_t* width, uint32_t* height) = 0;
    // The display's modes, in its order; the last is the target shape.
    virtual uint32_t listDisplayModes(DisplayMode* out, uint32_t max) = 0;
    // Full screen at the closest mode to width x height, or windowed; false when refused.
    virtual bool setDisplayMode(uint32_t width, uint32_t height, bool fullscreen) = 0;
};

class WindowPort {
public:
    virtual ~WindowPort();
    // False when the class cannot be registered.
    virtual bool registerClass(const char* className) = 0;
    virtual void unregisterClass(const char* className) = 0;
    // A fixed-size window with a caption and system menu, centred on the desktop, whose client area
    // is width x height, hidden until shown. 0 or a Win32 error number (an unregistered class
    // gives kErrorClassDoesNotExist).
    virtual uint32_t createWindow(const char* className, const char* title, uint32_t width, uint32_t height,
                                  WindowHandle* out) = 0;
    virtual void destroyWindow(WindowHandle window) = 0;
    // The desktop's current mode; 0 or a Win32 error number.
    virtual uint32_t getDesktopSize(uint32_t* width, uint32_t* height) = 0;
    virtual void showWindow(WindowHandle window, bool visible) = 0;
    virtual void showCursor(bool visible) = 0;
    // Windowed style again, and the outer size for this client size; neither moved nor raised.
    virtual void setWindowedStyleAndSize(WindowHandle window, uint32_t width, uint32_t height) = 0;
    virtual bool getClientSize(WindowHandle window, uint32_t* width, uint32_t* height) = 0;
    // Every waiting message of the window, in order, to the sink; the installed window input
    // backend translates the same native events for its own messages before each.
    virtual void pump(WindowHandle window, WindowMessageSink& sink) = 0;
    // What the platform does with a message the window procedure leaves.
    virtual void defaultHandling(const WindowMessage& message) = 0;
    virtual uint32_t listDisplayModes(DisplayMode* out, uint32_t max) = 0;
    // The window's GL context; null where the port has none (the device then renders headless).
    virtual GlSurface* createGlSurface(WindowHandle window)
    {
        (void)window;
        return nullptr;
    }
    virtual void destroyGlSurface(GlSurface* surface) { (void)surface; }
};

} // namespace w32
