// The engine's one top-level window and its graphics device. Created, opened, pumped,
// presented and closed on the main thread. Without a display back end the window is headless:
// it keeps its settings, presents nothing, and turns the console's Ctrl-C and SIGTERM into the
// close callback, as a user closing the window would. The pump hands the input backend's
// messages (keys, text, mouse, focus) to the message listeners, in list order, before the
// window's own handling; an input backend asking to quit closes the window the same way.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"

namespace qevo {

class QeIAllocPool;
class QeGfxDX11;

static constexpr uint32_t QE_WINDOW_RESOURCE_LIMITS = 33;

// The display settings the application hands to open and applyDisplaySettings.
struct QeWindowDesc {
    char backBufferFormat[20];                  // name, at most 19 characters
    int32_t resourceLimits[QE_WINDOW_RESOURCE_LIMITS]; // the Renderer.Gfx pool sizes, in their order
    uint32_t windowedWidth;
    uint32_t windowedHeight;
    uint32_t fullscreenWidth;  // 0: the desktop's
    uint32_t fullscreenHeight; // 0: the desktop's
    uint8_t fullscreen;        // 1 full screen, 0 windowed
    uint8_t aspectCorrection;  // full-screen aspect correction, the device's business
    const char* title;         // not owned; must outlive the open window
};

// Called on the main thread, inside pumpMessages, when the user asks to close the window.
typedef void (*QeWindowCloseCallback)(void* data);

// The window handle messages carry; never null once the window exists.
typedef void* QeWindowHandle;

// Receives every message of the window on the main thread (Win32 numbers; lParam sign-extended).
// The window ignores the result.
class QeWindowMessageListener {
public:
    virtual ~QeWindowMessageListener();
    virtual QEerrno onMessage(QeWindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) = 0;
};

static constexpr uint32_t QE_WINDOW_MAX_LISTENERS = 16;

class QeWindow {
public:
    // Allocates and constructs a window in `pool`; null when the pool refuses. The owner
    // destroys it and frees it to the same pool.
    static QeWindow* create(QeIAllocPool& pool);

    explicit QeWindow(QeIAllocPool* pool);
    virtual ~QeWindow();
    QeWindow(const QeWindow&) = delete;
    QeWindow& operator=(const QeWindow&) = delete;

    // Copies the settings and opens the window; 0. A window already open takes the settings.
    virtual QEerrno open(const QeWindowDesc& desc);
    virtual QEerrno close();        // 0; the device goes with the window
    virtual QEerrno pumpMessages(); // once per frame; 14 when not open
    virtual QEerrno present();      // the device's present; 0 without a device
    // Completes zero sizes from the current settings (1280 x 720 when none) and keeps them.
    virtual QEerrno applyDisplaySettings(const QeWindowDesc& desc);

    void setCloseCallback(QeWindowCloseCallback callback, void* data);

    // Appends the listener (no duplicate test); 12 when QE_WINDOW_MAX_LISTENERS are listed. Any
    // thread: a listener removed is never called again once this returns.
    QEerrno addMessageListener(QeWindowMessageListener* listener);
    QEerrno removeMessageListener(QeWindowMessageListener* listener); // first occurrence; 2 when absent
    // Hands one message to every listener, then handles it (focus). Main thread.
    void dispatchMessage(uint32_t message, uint64_t wParam, int64_t lParam);
    QeWindowHandle getHandle() const { return const_cast<QeWindow*>(this); }
    bool hasFocus() const { return focused; } // a headless window counts as focused
    QeGfxDX11* getDevice() const { return device; } // null: headless, or no device could be made
    bool isOpen() const { return opened; }
    bool isHeadless() const { return headless; }
    bool isFullScreen() const { return desc.fullscreen != 0; }
    const QeWindowDesc& getDesc() const { return desc; }
    uint32_t getPresentCount() const { return presentCount; }

private:
    QeIAllocPool* pool;
    QeGfxDX11* device;
    QeWindowCloseCallback closeCallback;
    void* closeData;
    QeWindowDesc desc;
    uint32_t presentCount;
    QeCriticalSection listenerLock; // held while listeners are called, so removal waits
    QeWindowMessageListener* listeners[QE_WINDOW_MAX_LISTENERS];
    uint32_t listenerCount;
    bool opened;
    bool headless;
    bool focused;
    bool quitSeen; // the input backend's quit closes the window once
};

// The engine application's name for the window.
typedef QeWindow QeGfxWindow;

} // namespace qevo
