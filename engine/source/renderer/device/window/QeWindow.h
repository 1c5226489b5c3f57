// The engine's one top-level window and its graphics device. Created, opened, pumped,
// presented and closed on the main thread. The window lives on a window port (SDL on a desktop,
// a scripted double in tests); without one it is headless: it keeps its settings and counts its
// frames, and the device, when a backend factory is set, renders offscreen. In both modes the
// console's Ctrl-C and SIGTERM reach the close callback, as a user closing the window would.
// Every message (the port's and the input backend's: keys, text, mouse, focus) goes to the
// filter, then to the listeners in list order, then to the window's own handling; the input
// backend asking to quit closes a headless window the same way.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"

namespace w32 {
class GlSurface;
class WindowPort;
struct WindowMessage;
} // namespace w32

namespace qevo {

class QeIAllocPool;
class QeGfxBackend;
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
// Called around every device resize with (user, width, height, effective width, effective
// height); zero sizes already replaced by the desktop's.
typedef void (*QeWindowResizeHook)(void* user, uint32_t width, uint32_t height, uint32_t effectiveWidth,
                                   uint32_t effectiveHeight);
// Sees each message first; true consumes it (no listener, no handling).
typedef bool (*QeWindowMessageFilter)(void* user, const w32::WindowMessage& message);

// Makes the device's backend: on the window's GL surface, or headless when surface is null.
// The window destroys what create made with destroy.
struct QeGfxBackendFactory {
    QEerrno (*create)(void* user, w32::GlSurface* surface, QeGfxBackend** out);
    void (*destroy)(void* user, QeGfxBackend* backend);
    void* user;
};

// The window handle messages carry; never null once the window exists.
typedef void* QeWindowHandle;

// Receives every message of the window on the main thread (Win32 numbers; lParam sign-extended).
// The window ignores the result.
class QeWindowMessageListener {
public:
    virtual ~QeWindowMessageListener();
    virtual QEerrno onMessage(QeWindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) = 0;
};

// Called once per pump, before the messages are read, on the main thread.
class QeWindowFrameListener {
public:
    virtual ~QeWindowFrameListener();
    virtual void onFrame(QeWindowHandle window) = 0;
};

static constexpr uint32_t QE_WINDOW_MAX_LISTENERS = 16;

class QeWindow {
public:
    // Allocates and constructs a window in `pool`; null when the pool refuses. The owner
    // destroys it and frees it to the same pool. `port` (not owned, outlives the window) null:
    // headless.
    static QeWindow* create(QeIAllocPool& pool, w32::WindowPort* port = nullptr);

    // Registers the window class with the port; a refusal makes open fail.
    explicit QeWindow(QeIAllocPool* pool, w32::WindowPort* port = nullptr);
    virtual ~QeWindow();
    QeWindow(const QeWindow&) = delete;
    QeWindow& operator=(const QeWindow&) = delete;

    // Copies the settings, creates the window (centred, fixed size) and the device, applies full
    // screen and shows the window. 0, or the port's Win32 error mapped. A window already open
    // takes the settings. A device that cannot be made leaves the window without one.
    virtual QEerrno open(const QeWindowDesc& desc);
    virtual QEerrno close();        // 0; leaves full screen, destroys the device, then the window
    virtual QEerrno pumpMessages(); // once per frame; 14 when not open
    virtual QEerrno present();      // the device's present; 0 without a device
    virtual QEerrno addFrameListener(QeWindowFrameListener* listener);    // 12 when full
    virtual QEerrno removeFrameListener(QeWindowFrameListener* listener); // 2 when absent
    // Appends the listener (no duplicate test); 12 when QE_WINDOW_MAX_LISTENERS are listed. Any
    // thread: a listener removed is never called again once this returns.
    virtual QEerrno addMessageListener(QeWindowMessageListener* listener);
    virtual QEerrno removeMessageListener(QeWindowMessageListener* listener); // first occurrence; 2 when absent
    // Completes zero sizes (windowed: current or 1280 x 720; full screen: current or the
    // desktop's); the same settings again do nothing. Otherwise sets the display mode when the
    // full-screen state or size changes (refused: windowed instead), resizes the device and, in
    // a window, restores its style and size.
    QEerrno applyDisplaySettings(const QeWindowDesc& desc);

    void setCloseCallback(QeWindowCloseCallback callback, void* data);
    void setResizeHooks(QeWindowResizeHook preResize, QeWindowResizeHook postResize, void* user);
    void setMessageFilter(QeWindowMessageFilter filter, void* user);
    // Before open: without a factory the window has no device.
    void setBackendFactory(const QeGfxBackendFactory& factory) { backendFactory = factory; }

    // Hands one message to the filter, every listener, then the window's handling. Main thread.
    void dispatchMessage(uint32_t message, uint64_t wParam, int64_t lParam);
    QeWindowHandle getHandle() const;
    bool hasFocus() const { return focused; } // a headless window counts as focused
    QeGfxDX11* getDevice() const { return device; } // null: no factory, or no device could be made
    bool isOpen() const { return opened; }
    bool isHeadless() const { return port == nullptr; }
    bool isFullScreen() const { return desc.fullscreen != 0; }
    // Hides or shows the open window (14 when not open); a headless window only keeps the state.
    QEerrno setVisible(bool visible);
    bool isVisible() const { return opened && visible; }
    const QeWindowDesc& getDesc() const { return desc; }
    uint32_t getPresentCount() const { return presentCount; }
    void getDesktopSize(uint32_t* width, uint32_t* height) const;

private:
    bool handleMessage(uint32_t message, uint64_t wParam);
    void toggleFullScreen();
    void applySize(const QeWindowDesc& next);
    void completeSizes(QeWindowDesc* next) const;
    void effectiveSize(const QeWindowDesc& d, uint32_t* width, uint32_t* height) const;
    void createDevice();
    void destroyDevice();
    // Zero sizes become the desktop's.
    void callResizeHook(QeWindowResizeHook hook, uint32_t width, uint32_t height, uint32_t effectiveWidth,
                        uint32_t effectiveHeight) const;
    static void forwardPreResize(void* user, uint32_t width, uint32_t height, uint32_t effectiveWidth,
                                 uint32_t effectiveHeight);
    static void forwardPostResize(void* user, uint32_t width, uint32_t height, uint32_t effectiveWidth,
                                  uint32_t effectiveHeight);

    QeIAllocPool* pool;     // holds the device; null: no device
    w32::WindowPort* port;  // null: headless
    QeGfxDX11* device;
    QeGfxBackend* backend;  // the device's, made by backendFactory
    w32::GlSurface* surface; // the port's, for the backend
    QeGfxBackendFactory backendFactory;
    QeWindowCloseCallback closeCallback;
    void* closeData;
    QeWindowResizeHook preResizeHook;
    QeWindowResizeHook postResizeHook;
    void* resizeHookUser;
    QeWindowMessageFilter messageFilter;
    void* messageFilterUser;
    char className[64];
    QeWindowDesc desc;
    void* handle; // the port's window
    uint32_t desktopWidth, desktopHeight;
    uint32_t presentCount;
    QeCriticalSection listenerLock; // held while listeners are called, so removal waits
    QeWindowMessageListener* listeners[QE_WINDOW_MAX_LISTENERS];
    uint32_t listenerCount;
    QeWindowFrameListener* frameListeners[QE_WINDOW_MAX_LISTENERS];
    uint32_t frameListenerCount;
    bool opened;
    bool visible; // shown by open, until setVisible(false)
    bool focused;
    bool quitSeen; // the input backend's quit closes a headless window once
    bool insideSizeMove;
    bool applying; // WM_SIZE is ignored while settings are applied
    bool displayChangePending;
};

// The engine application's name for the window.
typedef QeWindow QeGfxWindow;

} // namespace qevo
