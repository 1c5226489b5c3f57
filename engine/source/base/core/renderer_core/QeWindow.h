// The engine's one top-level window and its graphics device. Created, opened, pumped,
// presented and closed on the main thread. Without a display back end the window is headless:
// it keeps its settings, presents nothing, and turns the console's Ctrl-C and SIGTERM into the
// close callback, as a user closing the window would.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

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
    bool opened;
    bool headless;
};

// The engine application's name for the window.
typedef QeWindow QeGfxWindow;

} // namespace qevo
