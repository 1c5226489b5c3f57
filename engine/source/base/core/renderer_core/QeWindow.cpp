// The window without a display back end: settings are kept, frames are counted, and the
// process's control events stand in for the window's close button.
#include "base/core/renderer_core/QeWindow.h"

#include "base/core/memory/QeAllocPool.h"
#include "platform/input/WindowInputPort.h"
#include "platform/win32/W32Process.h"

#include <cstring>
#include <new>

namespace qevo {

namespace {

// The port's messages reach the window's listeners through this.
class PumpSink final : public w32::WindowMessageSink {
public:
    explicit PumpSink(QeWindow& window) : window(window) {}
    // Runs inside pumpMessages, on the thread that called it.
    void onMessage(uint32_t message, uint64_t wParam, int64_t lParam) override
    {
        window.dispatchMessage(message, wParam, lParam);
    }

private:
    // The sink is a local of pumpMessages, so the window outlives this reference.
    QeWindow& window;
};

} // namespace

QeWindowMessageListener::~QeWindowMessageListener() {}

QeWindow* QeWindow::create(QeIAllocPool& pool)
{
    void* memory = pool.allocate(sizeof(QeWindow), alignof(QeWindow) < 8 ? 8 : alignof(QeWindow));
    return memory != nullptr ? new (memory) QeWindow(&pool) : nullptr;
}

QeWindow::QeWindow(QeIAllocPool* owner)
    : pool(owner), device(nullptr), closeCallback(nullptr), closeData(nullptr), presentCount(0), listenerCount(0),
      opened(false), headless(true), focused(true), quitSeen(false)
{
    memset(&desc, 0, sizeof(desc));
    memset(listeners, 0, sizeof(listeners));
}

QeWindow::~QeWindow()
{
    close();
}

// The last byte of the format name is forced to zero so that it can be read as a string even if
// the caller filled the whole array. Opening an already open window only replaces the settings.
QEerrno QeWindow::open(const QeWindowDesc& newDesc)
{
    desc = newDesc;
    desc.backBufferFormat[sizeof(desc.backBufferFormat) - 1] = '\0';
    if (!opened)
        w32::watchCtrlEvents();
    opened = true;
    return QE_OK;
}

QEerrno QeWindow::close()
{
    opened = false;
    return QE_OK;
}

// Input messages reach the listeners first, then control events and the quit request reach the
// close callback. Each waiting control event calls it once, and events are taken off even when no
// callback is set.
QEerrno QeWindow::pumpMessages()
{
    if (!opened)
        return qeSetErrno(QE_EFAULT);
    PumpSink sink(*this);
    w32::pumpWindowInput(sink);
    uint32_t ctrlType = 0;
    while (w32::takeCtrlEvent(&ctrlType)) {
        if (closeCallback != nullptr)
            closeCallback(closeData);
    }
    // quitSeen is not cleared again, even by close and open, so a quit request is reported once in
    // the window's life.
    if (!quitSeen && w32::windowInputQuitRequested()) {
        quitSeen = true;
        if (closeCallback != nullptr)
            closeCallback(closeData);
    }
    return QE_OK;
}

// The pointer is stored unchecked and called for each message, so it must not be null and must
// stay valid until removed. A listener added twice hears each message twice.
QEerrno QeWindow::addMessageListener(QeWindowMessageListener* listener)
{
    listenerLock.lock();
    QEerrno err = QE_OK;
    if (listenerCount == QE_WINDOW_MAX_LISTENERS)
        err = qeSetErrno(QE_ENOMEM);
    else
        listeners[listenerCount++] = listener;
    listenerLock.unlock();
    return err;
}

QEerrno QeWindow::removeMessageListener(QeWindowMessageListener* listener)
{
    listenerLock.lock();
    QEerrno err = qeSetErrno(QE_ENOENT);
    for (uint32_t i = 0; i < listenerCount; ++i) {
        if (listeners[i] != listener)
            continue;
        // Closing the gap keeps the calling order: removing A from A, B, C leaves B, C and a null.
        // Only the first match is removed.
        for (uint32_t j = i + 1; j < listenerCount; ++j)
            listeners[j - 1] = listeners[j];
        listeners[--listenerCount] = nullptr;
        err = QE_OK;
        break;
    }
    listenerLock.unlock();
    return err;
}

// Listeners run with listenerLock held, so another thread adding or removing one waits until the
// message has reached them all. The focus flag changes only after they have run.
void QeWindow::dispatchMessage(uint32_t message, uint64_t wParam, int64_t lParam)
{
    listenerLock.lock();
    for (uint32_t i = 0; i < listenerCount; ++i)
        listeners[i]->onMessage(getHandle(), message, wParam, lParam);
    listenerLock.unlock();
    if (message == w32::kWmSetFocus)
        focused = true;
    else if (message == w32::kWmKillFocus)
        focused = false;
}

QEerrno QeWindow::present()
{
    ++presentCount;
    return QE_OK;
}

// A size is replaced as a pair when either side is zero: 1920 x 0 over a current 1600 x 900
// becomes 1600 x 900. The windowed size falls back to 1280 x 720 when none is set, but the
// fullscreen size may stay zero.
QEerrno QeWindow::applyDisplaySettings(const QeWindowDesc& newDesc)
{
    QeWindowDesc next = newDesc;
    if (next.windowedWidth == 0 || next.windowedHeight == 0) {
        next.windowedWidth = desc.windowedWidth != 0 ? desc.windowedWidth : 1280;
        next.windowedHeight = desc.windowedHeight != 0 ? desc.windowedHeight : 720;
    }
    if (next.fullscreenWidth == 0 || next.fullscreenHeight == 0) {
        next.fullscreenWidth = desc.fullscreenWidth;
        next.fullscreenHeight = desc.fullscreenHeight;
    }
    next.backBufferFormat[sizeof(next.backBufferFormat) - 1] = '\0';
    desc = next;
    return QE_OK;
}

// The callback is run from pumpMessages, so data must stay valid until it is replaced.
void QeWindow::setCloseCallback(QeWindowCloseCallback callback, void* data)
{
    closeCallback = callback;
    closeData = data;
}

} // namespace qevo
