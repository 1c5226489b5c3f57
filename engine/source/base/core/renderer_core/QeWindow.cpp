// The window without a display back end: settings are kept, frames are counted, and the
// process's control events stand in for the window's close button.
#include "base/core/renderer_core/QeWindow.h"

#include "base/core/memory/QeAllocPool.h"
#include "platform/win32/W32Process.h"

#include <cstring>
#include <new>

namespace qevo {

QeWindow* QeWindow::create(QeIAllocPool& pool)
{
    void* memory = pool.allocate(sizeof(QeWindow), alignof(QeWindow) < 8 ? 8 : alignof(QeWindow));
    return memory != nullptr ? new (memory) QeWindow(&pool) : nullptr;
}

QeWindow::QeWindow(QeIAllocPool* owner)
    : pool(owner), device(nullptr), closeCallback(nullptr), closeData(nullptr), presentCount(0), opened(false),
      headless(true)
{
    memset(&desc, 0, sizeof(desc));
}

QeWindow::~QeWindow()
{
    close();
}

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

QEerrno QeWindow::pumpMessages()
{
    if (!opened)
        return qeSetErrno(QE_EFAULT);
    uint32_t ctrlType = 0;
    while (w32::takeCtrlEvent(&ctrlType)) {
        if (closeCallback != nullptr)
            closeCallback(closeData);
    }
    return QE_OK;
}

QEerrno QeWindow::present()
{
    ++presentCount;
    return QE_OK;
}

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

void QeWindow::setCloseCallback(QeWindowCloseCallback callback, void* data)
{
    closeCallback = callback;
    closeData = data;
}

} // namespace qevo
