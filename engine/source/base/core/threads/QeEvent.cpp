// Events over platform events.
#include "base/core/threads/QeEvent.h"

#include "platform/win32/W32Error.h"
#include "platform/win32/W32Event.h"

namespace qevo {

// A failed call that reports no error counts as success.
static QEerrno eventResult(bool ok)
{
    if (ok)
        return QE_OK;
    QEerrno code = qeSyncErrnoFromWin32(w32::getLastError());
    return code != QE_OK ? qeSetErrno(code) : QE_OK;
}

QeEvent::QeEvent() : handle(w32::createEvent(false, false))
{
}

QeEvent::QeEvent(bool autoReset, bool initiallySet) : handle(w32::createEvent(!autoReset, initiallySet))
{
}

QeEvent::~QeEvent()
{
    if (handle != nullptr)
        w32::closeHandle(handle);
}

QeHandle QeEvent::getHandle() const
{
    return handle;
}

QEerrno QeEvent::set()
{
    return eventResult(w32::setEvent(handle));
}

QEerrno QeEvent::reset()
{
    return eventResult(w32::resetEvent(handle));
}

} // namespace qevo
