// Waitable timers over platform synchronisation timers.
#include "base/core/threads/QeWaitableTimer.h"

#include "platform/win32/W32Wait.h"
#include "platform/win32/W32WaitableTimer.h"

namespace qevo {

QeWaitableTimer::QeWaitableTimer() : handle(w32::createWaitableTimer(false))
{
}

QeWaitableTimer::~QeWaitableTimer()
{
    if (handle != nullptr)
        w32::closeHandle(handle);
}

QeHandle QeWaitableTimer::getHandle() const
{
    return handle;
}

QEerrno QeWaitableTimer::start(uint32_t periodMs)
{
    if (!w32::setWaitableTimer(handle, periodMs, periodMs))
        return qeSetErrno(QE_EPERM);
    return QE_OK;
}

QEerrno QeWaitableTimer::cancel(bool drain)
{
    if (!w32::cancelWaitableTimer(handle))
        return qeSetErrno(QE_EPERM);
    // A pending tick is simply taken; finding none is not a failure of cancel.
    if (drain)
        w32::waitForSingleObject(handle, 0);
    return QE_OK;
}

} // namespace qevo
