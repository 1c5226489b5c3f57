// The window procedure keeps the Win32 logic: the port only moves messages, so every decision
// (system keys, full screen, deferred size changes) is made here for every port alike. While
// settings are applied, the size messages the change itself causes are ignored; a size message
// from outside marks a display change that the next pump reads back from the device.
#include "renderer/device/window/QeWindow.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "platform/input/WindowInputPort.h"
#include "platform/win32/W32Process.h"
#include "platform/window/WindowPort.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxFormats.h"

#include <cstring>
#include <new>

namespace qevo {

namespace {

// The class name the constructor registers with the port and open creates the window with.
const char* const kClassName = "TMBW_WindowClass";
// Takes the place of the class name when registration is refused. The destructor compares against
// it, so a class that was never registered is not unregistered.
const char* const kRegistrationError = "error registering class";

// The port's and the input backend's messages reach the window through this.
class PumpSink final : public w32::WindowMessageSink {
public:
    // Holds only a reference, so a sink must not outlive its window; pumpMessages keeps one on the
    // stack for the length of a pump.
    explicit PumpSink(QeWindow& window) : window(window) {}
    void onMessage(uint32_t message, uint64_t wParam, int64_t lParam) override
    {
        window.dispatchMessage(message, wParam, lParam);
    }

private:
    QeWindow& window;
};

// Appends under the lock, so listeners are called in the order they were added. A full array gives
// QE_ENOMEM and stays unchanged. Duplicates are not looked for: a listener added twice is called
// twice and has to be removed twice.
template <class T>
QEerrno addTo(QeCriticalSection& lock, T** items, uint32_t* count, T* item)
{
    lock.lock();
    QEerrno err = QE_OK;
    if (*count == QE_WINDOW_MAX_LISTENERS)
        err = qeSetErrno(QE_ENOMEM);
    else
        items[(*count)++] = item;
    lock.unlock();
    return err;
}

// Removes the first entry equal to item, or gives QE_ENOENT when there is none.
template <class T>
QEerrno removeFrom(QeCriticalSection& lock, T** items, uint32_t* count, T* item)
{
    lock.lock();
    QEerrno err = qeSetErrno(QE_ENOENT);
    for (uint32_t i = 0; i < *count; ++i) {
        if (items[i] != item)
            continue;
        // Shifting the tail down keeps the call order and leaves no gap: removing A from [A, B, C]
        // gives [B, C, null] with the count going from 3 to 2.
        for (uint32_t j = i + 1; j < *count; ++j)
            items[j - 1] = items[j];
        items[--*count] = nullptr;
        err = QE_OK;
        break;
    }
    lock.unlock();
    return err;
}

// Compares only sizes, full screen and aspect correction. Settings that differ just in title, back
// buffer format or resource limits count as the same, so applyDisplaySettings and applySize return
// before storing them.
bool sameSettings(const QeWindowDesc& a, const QeWindowDesc& b)
{
    return a.windowedWidth == b.windowedWidth && a.windowedHeight == b.windowedHeight &&
           a.fullscreenWidth == b.fullscreenWidth && a.fullscreenHeight == b.fullscreenHeight &&
           a.fullscreen == b.fullscreen && a.aspectCorrection == b.aspectCorrection;
}

} // namespace

QeWindowMessageListener::~QeWindowMessageListener() {}
QeWindowFrameListener::~QeWindowFrameListener() {}

// Places the window in pool memory aligned to at least 8 bytes and gives null when the pool
// refuses. A null port is allowed and makes a headless window: no system window, no GL surface,
// only the offscreen device.
QeWindow* QeWindow::create(QeIAllocPool& pool, w32::WindowPort* port)
{
    void* memory = pool.allocate(sizeof(QeWindow), alignof(QeWindow) < 8 ? 8 : alignof(QeWindow));
    return memory != nullptr ? new (memory) QeWindow(&pool, port) : nullptr;
}

QeWindow::QeWindow(QeIAllocPool* owner, w32::WindowPort* windowPort)
    : pool(owner), port(windowPort), device(nullptr), backend(nullptr), surface(nullptr), backendFactory{},
      closeCallback(nullptr), closeData(nullptr), preResizeHook(nullptr), postResizeHook(nullptr),
      resizeHookUser(nullptr), messageFilter(nullptr), messageFilterUser(nullptr), handle(nullptr), desktopWidth(0),
      desktopHeight(0), presentCount(0), listenerCount(0), frameListenerCount(0), opened(false), visible(false), focused(true),
      quitSeen(false), insideSizeMove(false), applying(false), displayChangePending(false)
{
    // Zero means "not set yet" to completeSizes, so the first open falls back to its defaults
    // instead of reading garbage as the current sizes.
    memset(&desc, 0, sizeof(desc));
    memset(listeners, 0, sizeof(listeners));
    memset(frameListeners, 0, sizeof(frameListeners));
    strcpy(className, kClassName);
    // A refused class leaves a name no window can be made of, so open fails later.
    if (port != nullptr && !port->registerClass(className))
        strcpy(className, kRegistrationError);
}

// close comes first because Win32 does not unregister a class while a window of it still exists.
QeWindow::~QeWindow()
{
    close();
    listenerLock.lock();
    listenerCount = 0;
    frameListenerCount = 0;
    listenerLock.unlock();
    if (port != nullptr && strcmp(className, kRegistrationError) != 0)
        port->unregisterClass(className);
}

// Without a system window the object's own address stands in, so listeners and the device still
// get a handle that is not null and is unique to this window.
QeWindowHandle QeWindow::getHandle() const
{
    return handle != nullptr ? handle : const_cast<QeWindow*>(this);
}

void QeWindow::getDesktopSize(uint32_t* width, uint32_t* height) const
{
    *width = desktopWidth;
    *height = desktopHeight;
}

QEerrno QeWindow::open(const QeWindowDesc& newDesc)
{
    // On a window that is already open only the stored settings change; neither the window nor the
    // device is touched here. The format name is cut at the array's end because later code reads
    // it as a string.
    if (opened) {
        desc = newDesc;
        desc.backBufferFormat[sizeof(desc.backBufferFormat) - 1] = '\0';
        return QE_OK;
    }
    // err carries a Win32 error code, 0 for success. A failed desktop query skips createWindow and
    // is reported through the same branch as a failed creation.
    uint32_t err = port != nullptr ? port->getDesktopSize(&desktopWidth, &desktopHeight) : 0;
    // A zero size would make a window and a back buffer of nothing: completed as settings are.
    QeWindowDesc next = newDesc;
    // Works on a copy because completeSizes reads desc for the current sizes, and needs the
    // desktop size queried just before for the full screen default.
    completeSizes(&next);
    desc = next;
    if (port != nullptr) {
        const char* title = desc.title != nullptr ? desc.title : "";
        if (err == 0)
            err = port->createWindow(className, title, desc.windowedWidth, desc.windowedHeight, &handle);
        if (err != 0) {
            // opened is still false here, so the window can be opened again after a failure.
            handle = nullptr;
            qeTrace("[QeWindow] the window could not be created (Win32 error %u)\n", err);
            return qeSetErrnoFromWin32(err);
        }
    }
    // From here on, interrupt and termination requests are collected for pumpMessages to take.
    w32::watchCtrlEvents();
    opened = true;
    // The result is not checked: a window without a device still opens, and the code that uses the
    // device tests for null.
    createDevice();
    // Full screen was asked for but the device came up windowed. The stored settings follow the
    // device, or the next toggle would go the wrong way and the cursor would stay hidden.
    if (device != nullptr && desc.fullscreen != 0 && !device->isFullScreen()) {
        QeWindowDesc windowed = desc;
        windowed.fullscreen = 0;
        applySize(windowed);
    }
    if (port != nullptr) {
        port->showWindow(handle, true);
        port->showCursor(desc.fullscreen == 0);
    }
    visible = true;
    return QE_OK;
}

QEerrno QeWindow::setVisible(bool shown)
{
    if (!opened)
        return qeSetErrno(QE_EFAULT);
    if (port != nullptr && handle != nullptr)
        port->showWindow(handle, shown);
    visible = shown;
    return QE_OK;
}

// Builds surface, backend and device in that order, each on the one before. With no pool or no
// backend factory it leaves all three null and the window runs without graphics.
void QeWindow::createDevice()
{
    if (pool == nullptr || backendFactory.create == nullptr)
        return;
    // The last mode the display lists gives the shape the picture is made for.
    float targetAspect = 16.0f / 9.0f;
    if (port != nullptr) {
        w32::DisplayMode modes[256];
        const uint32_t count = port->listDisplayModes(modes, 256);
        // A mode list ending in 1920x1080 gives about 1.78. An empty list, or a last mode of zero
        // height, keeps 16:9 and avoids a division by zero.
        if (count > 0 && modes[count - 1].height > 0)
            targetAspect = float(modes[count - 1].width) / float(modes[count - 1].height);
        surface = port->createGlSurface(handle);
    }
    QEerrno err = backendFactory.create(backendFactory.user, surface, &backend);
    // The second attempt is made only if the first one had a surface; without one the first
    // attempt was offscreen already, and its error goes straight to the check below.
    if (err != QE_OK && surface != nullptr) {
        qeTrace("[QeWindow] no device on the window's context (%d); rendering offscreen\n", err);
        port->destroyGlSurface(surface);
        surface = nullptr;
        err = backendFactory.create(backendFactory.user, nullptr, &backend);
    }
    if (err != QE_OK) {
        backend = nullptr;
        qeTrace("[QeWindow] no graphics device (%d)\n", err);
        return;
    }
    QeGfxDeviceDesc params;
    qeGfxDefaultDeviceDesc(&params);
    // Bounded by both array sizes, as the two limits are separate constants. Zero and negative
    // limits are passed on as 0.
    for (uint32_t i = 0; i < QE_WINDOW_RESOURCE_LIMITS && i < QE_GFX_POOL_SETTING_COUNT; ++i)
        params.poolSizes[i] = desc.resourceLimits[i] > 0 ? uint32_t(desc.resourceLimits[i]) : 0;
    // On a headless window the desktop size is still 0 at this point, so full screen settings
    // without a size of their own start the device at 1280x720.
    effectiveSize(desc, &params.width, &params.height);
    params.targetAspect = targetAspect;
    params.fullscreen = desc.fullscreen;
    params.aspectCorrection = desc.aspectCorrection;
    params.window = getHandle();
    params.presentInterval = 1;
    qeGfxBackBufferFormat(desc.backBufferFormat, &params.backBufferFormat); // unknown names: B8G8R8A8
    // The device gets the static forwarders, not the hooks themselves. They look the hooks up at
    // call time, so setResizeHooks also works after the device is made.
    params.preResize = &QeWindow::forwardPreResize;
    params.preResizeUser = this;
    params.postResize = &QeWindow::forwardPostResize;
    params.postResizeUser = this;
    void* memory = pool->allocate(sizeof(QeGfxDX11), alignof(QeGfxDX11) < 8 ? 8 : alignof(QeGfxDX11));
    if (memory != nullptr)
        device = new (memory) QeGfxDX11(*pool, *backend, params);
    // The constructor cannot return an error, so it is asked for afterwards. destroyDevice copes
    // with a null device and also releases the backend and surface made above.
    if (device == nullptr || device->getCreateError() != QE_OK) {
        qeTrace("[QeWindow] the graphics device could not be created\n");
        destroyDevice();
        return;
    }
    // Headless, the desktop is the largest mode the offscreen device offers.
    uint32_t mode[2] = {0, 0};
    // Modes are listed with the largest last. The full screen size is filled in only if it is
    // still missing, which is the case when the caller gave none and completeSizes had no desktop
    // size to use.
    if (port == nullptr && device->getDisplayModeCount() > 0 &&
        device->getDisplayMode(device->getDisplayModeCount() - 1, mode) == QE_OK) {
        desktopWidth = mode[0];
        desktopHeight = mode[1];
        if (desc.fullscreenWidth == 0 || desc.fullscreenHeight == 0) {
            desc.fullscreenWidth = desktopWidth;
            desc.fullscreenHeight = desktopHeight;
        }
    }
}

// Takes things down in the reverse of createDevice: the device refers to the backend, and the
// backend draws on the surface. Each step tests for null, so it serves half-built states and
// repeated calls alike.
void QeWindow::destroyDevice()
{
    if (device != nullptr) {
        device->~QeGfxDX11();
        pool->deallocate(device);
        device = nullptr;
    }
    if (backend != nullptr)
        backendFactory.destroy(backendFactory.user, backend);
    backend = nullptr;
    if (surface != nullptr)
        port->destroyGlSurface(surface);
    surface = nullptr;
}

QEerrno QeWindow::close()
{
    // Full screen is left while device and window both still exist. The surface then goes with
    // destroyDevice, before the window it was made for.
    if (device != nullptr && device->isFullScreen())
        device->setDisplayMode(desc.windowedWidth, desc.windowedHeight, false);
    destroyDevice();
    if (handle != nullptr)
        port->destroyWindow(handle);
    handle = nullptr;
    opened = false;
    visible = false;
    return QE_OK;
}

// Runs one frame's worth of events: frame listeners, the port's messages, the input backend,
// interrupts, the quit event, and last the display change those messages may have flagged. Close
// requests only call the callback; the window stays open until close is called.
QEerrno QeWindow::pumpMessages()
{
    if (!opened)
        return qeSetErrno(QE_EFAULT);
    // The lock is held while the listeners run, so another thread that adds or removes one waits
    // until the round is over.
    listenerLock.lock();
    for (uint32_t i = 0; i < frameListenerCount; ++i)
        frameListeners[i]->onFrame(getHandle());
    listenerLock.unlock();
    PumpSink sink(*this);
    if (port != nullptr)
        port->pump(handle, sink);
    w32::pumpWindowInput(sink);
    uint32_t ctrlType = 0;
    while (w32::takeCtrlEvent(&ctrlType)) {
        // A run that ends early says who ended it.
        qeTraceChannel("ENGINE", "Window: closed by %s\n",
                       ctrlType == w32::kCtrlCEvent ? "an interrupt (SIGINT)" : "a termination request (SIGTERM)");
        if (closeCallback != nullptr)
            closeCallback(closeData);
    }
    // With a port the window's own WM_CLOSE stands for the backend's quit.
    if (port == nullptr && !quitSeen && w32::windowInputQuitRequested()) {
        // Remembered so that a quit request which stays raised calls the close callback once, not
        // on every pump.
        quitSeen = true;
        qeTraceChannel("ENGINE", "Window: closed by the input's quit event\n");
        if (closeCallback != nullptr)
            closeCallback(closeData);
    }
    // Handled after all messages are in, so a burst of size messages costs one resize, made with
    // the final size.
    if (displayChangePending && device != nullptr) {
        QeWindowDesc next = desc;
        if (device->isFullScreen()) {
            next.fullscreen = 1;
        } else {
            uint32_t width = 0, height = 0;
            // If the client size cannot be read the stored size stays. A size of zero is put back
            // to the stored one by completeSizes inside applySize.
            if (port != nullptr && handle != nullptr && port->getClientSize(handle, &width, &height)) {
                next.windowedWidth = width;
                next.windowedHeight = height;
            }
            next.fullscreen = 0;
        }
        applySize(next);
    }
    displayChangePending = false;
    return QE_OK;
}

QEerrno QeWindow::addMessageListener(QeWindowMessageListener* listener)
{
    return addTo(listenerLock, listeners, &listenerCount, listener);
}

QEerrno QeWindow::removeMessageListener(QeWindowMessageListener* listener)
{
    return removeFrom(listenerLock, listeners, &listenerCount, listener);
}

QEerrno QeWindow::addFrameListener(QeWindowFrameListener* listener)
{
    return addTo(listenerLock, frameListeners, &frameListenerCount, listener);
}

QEerrno QeWindow::removeFrameListener(QeWindowFrameListener* listener)
{
    return removeFrom(listenerLock, frameListeners, &frameListenerCount, listener);
}

// A message passes the filter, then the listeners, then handleMessage, and reaches the system's
// default handling only if none of the window's own rules claimed it. A filter that returns true
// ends it at once, so even focus and size state are not updated.
void QeWindow::dispatchMessage(uint32_t message, uint64_t wParam, int64_t lParam)
{
    const w32::WindowMessage record = {getHandle(), message, wParam, lParam};
    if (messageFilter != nullptr && messageFilter(messageFilterUser, record))
        return;
    listenerLock.lock();
    for (uint32_t i = 0; i < listenerCount; ++i)
        listeners[i]->onMessage(record.window, message, wParam, lParam);
    listenerLock.unlock();
    if (!handleMessage(message, wParam) && port != nullptr)
        port->defaultHandling(record);
}

// Returns true when the message is dealt with and default handling must not run, false to let the
// system do its part as well.
bool QeWindow::handleMessage(uint32_t message, uint64_t wParam)
{
    switch (message) {
    case w32::kWmSetFocus:
    case w32::kWmKillFocus:
        focused = message == w32::kWmSetFocus;
        return false;
    case w32::kWmSize:
        // Maximizing counts at any time, restoring only outside a border drag or move. While
        // applying is set the message comes from the window's own change, and reacting to it would
        // start another resize.
        if ((wParam == w32::kSizeMaximized || (wParam == w32::kSizeRestored && !insideSizeMove)) && !applying)
            displayChangePending = true;
        return false;
    case w32::kWmActivate:
        return true;
    case w32::kWmClose:
        qeTraceChannel("ENGINE", "Window: closed by the window system\n");
        if (closeCallback != nullptr)
            closeCallback(closeData);
        return true;
    case w32::kWmKeyUp:
        return wParam == w32::kVkEscape;
    case w32::kWmSysKeyUp:
        // System key messages come with Alt held. Alt+Enter switches either way; Alt+Tab acts only
        // in full screen, where the toggle means going back to windowed. Every system key release
        // is claimed, whether it toggles or not.
        if (wParam == w32::kVkReturn || (wParam == w32::kVkTab && desc.fullscreen != 0))
            toggleFullScreen();
        return true;
    case w32::kWmSysCommand:
        // Windows uses the low four bits of the command internally, so they are masked off:
        // 0xF012, sent when the title bar is dragged, compares as 0xF010, SC_MOVE. Claiming the
        // commands below keeps the system from carrying them out.
        switch (wParam & 0xFFF0) {
        case w32::kScSize:
        case w32::kScMove:
        case w32::kScMaximize:
        case w32::kScKeyMenu:
        case w32::kScTaskList:
        case w32::kScScreenSave:
        case w32::kScMonitorPower:
            return true;
        default:
            return false;
        }
    case w32::kWmEnterSizeMove:
        insideSizeMove = true;
        return false;
    case w32::kWmExitSizeMove:
        insideSizeMove = false;
        return false;
    default:
        return false;
    }
}

// The count goes up even without a device, so it counts calls and not pictures shown.
QEerrno QeWindow::present()
{
    ++presentCount;
    if (device != nullptr)
        device->present();
    return QE_OK;
}

// Width and height are replaced as a pair: 800x0 becomes the current windowed size, or 1280x720 if
// there is none, never a mix of the two. The full screen size falls back to the desktop's, which
// may itself be 0 on a headless window; effectiveSize covers that case.
void QeWindow::completeSizes(QeWindowDesc* next) const
{
    if (next->windowedWidth == 0 || next->windowedHeight == 0) {
        next->windowedWidth = desc.windowedWidth != 0 ? desc.windowedWidth : 1280;
        next->windowedHeight = desc.windowedHeight != 0 ? desc.windowedHeight : 720;
    }
    if (next->fullscreenWidth == 0 || next->fullscreenHeight == 0) {
        const bool current = desc.fullscreenWidth != 0 && desc.fullscreenHeight != 0;
        next->fullscreenWidth = current ? desc.fullscreenWidth : desktopWidth;
        next->fullscreenHeight = current ? desc.fullscreenHeight : desktopHeight;
    }
    next->backBufferFormat[sizeof(next->backBufferFormat) - 1] = '\0';
}

// Picks the size for the mode in use and never gives zero. Full screen with 0x0 on a 1920x1080
// desktop gives 1920x1080; with an unknown desktop, or windowed, it gives 1280x720.
void QeWindow::effectiveSize(const QeWindowDesc& d, uint32_t* width, uint32_t* height) const
{
    const bool full = d.fullscreen != 0;
    *width = full ? d.fullscreenWidth : d.windowedWidth;
    *height = full ? d.fullscreenHeight : d.windowedHeight;
    if (*width == 0 || *height == 0) {
        *width = full && desktopWidth != 0 ? desktopWidth : 1280;
        *height = full && desktopHeight != 0 ? desktopHeight : 720;
    }
}

// For changes the program or user asks for: it switches the display mode and restyles the window,
// unlike applySize. The settings are stored even without a device.
QEerrno QeWindow::applyDisplaySettings(const QeWindowDesc& newDesc)
{
    QeWindowDesc next = newDesc;
    completeSizes(&next);
    if (sameSettings(next, desc))
        return QE_OK;
    // Both comparisons need the old settings, so they are made before desc is overwritten.
    const bool fullscreenChanged = next.fullscreen != desc.fullscreen;
    const bool fullscreenSizeChanged =
        next.fullscreenWidth != desc.fullscreenWidth || next.fullscreenHeight != desc.fullscreenHeight;
    desc = next;
    if (device == nullptr)
        return QE_OK;
    uint32_t width = 0, height = 0;
    effectiveSize(desc, &width, &height);
    // Saved and restored instead of cleared, because the fallback below calls this method again
    // and the outer call must still be marked as applying when the inner one returns.
    const bool wasApplying = applying;
    applying = true;
    // A new full screen size given while windowed is only stored: going from 1920x1080 to
    // 2560x1440 switches no mode until full screen is turned on.
    if (fullscreenChanged || (desc.fullscreen != 0 && fullscreenSizeChanged)) {
        if (device->setDisplayMode(width, height, desc.fullscreen != 0) != QE_OK) {
            // Refused full screen: the same settings, windowed (refused windowed stops here, as
            // the settings then equal the current ones).
            QeWindowDesc windowed = desc;
            windowed.fullscreen = 0;
            applyDisplaySettings(windowed);
            applying = wasApplying;
            return QE_OK;
        }
    }
    device->resize(width, height, desc.fullscreen != 0, desc.aspectCorrection != 0);
    if (desc.fullscreen == 0 && port != nullptr && handle != nullptr)
        port->setWindowedStyleAndSize(handle, desc.windowedWidth, desc.windowedHeight);
    if (port != nullptr)
        port->showCursor(desc.fullscreen == 0);
    applying = wasApplying;
    return QE_OK;
}

// For changes that have already happened on the display: it stores the settings and resizes the
// device's buffers, but leaves display mode, window style and cursor alone. Asking for the mode
// again here would fight the change being followed.
void QeWindow::applySize(const QeWindowDesc& newDesc)
{
    QeWindowDesc next = newDesc;
    completeSizes(&next);
    if (sameSettings(next, desc))
        return;
    desc = next;
    if (device == nullptr)
        return;
    uint32_t width = 0, height = 0;
    effectiveSize(desc, &width, &height);
    const bool wasApplying = applying;
    applying = true;
    device->resize(width, height, desc.fullscreen != 0, desc.aspectCorrection != 0);
    applying = wasApplying;
}

void QeWindow::toggleFullScreen()
{
    if (device == nullptr)
        return;
    // Only the flag changes; both sizes stay in desc, so toggling twice returns to the same window
    // size.
    QeWindowDesc next = desc;
    next.fullscreen = desc.fullscreen != 0 ? 0 : 1;
    applyDisplaySettings(next);
}

// A requested size of 0 is reported to the hook as the desktop's, width and height each on their
// own; the effective size is passed through unchanged.
void QeWindow::callResizeHook(QeWindowResizeHook hook, uint32_t width, uint32_t height, uint32_t effectiveWidth,
                              uint32_t effectiveHeight) const
{
    if (hook != nullptr)
        hook(resizeHookUser, width != 0 ? width : desktopWidth, height != 0 ? height : desktopHeight, effectiveWidth,
             effectiveHeight);
}

// Static because the device stores a plain function pointer; user is the window that createDevice
// passed along with it.
void QeWindow::forwardPreResize(void* user, uint32_t width, uint32_t height, uint32_t effectiveWidth,
                                uint32_t effectiveHeight)
{
    const QeWindow* self = static_cast<QeWindow*>(user);
    self->callResizeHook(self->preResizeHook, width, height, effectiveWidth, effectiveHeight);
}

void QeWindow::forwardPostResize(void* user, uint32_t width, uint32_t height, uint32_t effectiveWidth,
                                 uint32_t effectiveHeight)
{
    const QeWindow* self = static_cast<QeWindow*>(user);
    self->callResizeHook(self->postResizeHook, width, height, effectiveWidth, effectiveHeight);
}

void QeWindow::setCloseCallback(QeWindowCloseCallback callback, void* data)
{
    closeCallback = callback;
    closeData = data;
}

// Both hooks share one user pointer, so setting them replaces it for the two together. Null turns
// a hook off.
void QeWindow::setResizeHooks(QeWindowResizeHook preResize, QeWindowResizeHook postResize, void* user)
{
    preResizeHook = preResize;
    postResizeHook = postResize;
    resizeHookUser = user;
}

void QeWindow::setMessageFilter(QeWindowMessageFilter filter, void* user)
{
    messageFilter = filter;
    messageFilterUser = user;
}

} // namespace qevo
