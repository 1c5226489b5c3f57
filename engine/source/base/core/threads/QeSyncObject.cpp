// Waits on wait objects and the translation of wait results.
#include "base/core/threads/QeSyncObject.h"

#include "platform/win32/W32Error.h"
#include "platform/win32/W32Wait.h"

namespace qevo {

QEerrno qeSyncErrnoFromWin32(uint32_t win32Error)
{
    if (win32Error == w32::kErrorInvalidHandle)
        return QE_ESRCH;
    if (win32Error == w32::kErrorNotOwner)
        return QE_EACCES;
    return qeErrnoFromWin32(win32Error);
}

// Maps a wait result for `count` objects; the signalled or abandoned index goes to *index.
static QEerrno waitResult(uint32_t result, uint32_t count, uint32_t* index)
{
    if (result < w32::kWaitObject0 + count) {
        // The offset from the base is the object's position: kWaitObject0 + 2 gives index 2.
        if (index != nullptr)
            *index = result - w32::kWaitObject0;
        return QE_OK;
    }
    if (result >= w32::kWaitAbandoned0 && result < w32::kWaitAbandoned0 + count) {
        // The index is reported here too, since an abandoned wait still gives the caller ownership
        // of that mutex.
        if (index != nullptr)
            *index = result - w32::kWaitAbandoned0;
        return qeSetErrno(QE_ECANCELED);
    }
    if (result == w32::kWaitTimeout)
        return qeSetErrno(QE_ETIMEDOUT);
    if (result == w32::kWaitFailed) {
        QEerrno code = qeSyncErrnoFromWin32(w32::getLastError());
        // A failure whose error translates to 0 must not read as a satisfied wait, so QE_EDOOFUS
        // stands in.
        return qeSetErrno(code != QE_OK ? code : QE_EDOOFUS);
    }
    return qeSetErrno(QE_EDOOFUS);
}

QeSyncObject::~QeSyncObject() = default;

QEerrno QeSyncObject::wait(uint32_t milliseconds)
{
    // The handle comes from the virtual getHandle(), so a derived class chooses what is waited on
    // just by overriding it.
    return waitResult(w32::waitForSingleObject(getHandle(), milliseconds), 1, nullptr);
}

QEerrno QeSyncObject::tryWait()
{
    return wait(0);
}

bool QeSyncObject::sameHandle(const QeHandle& handle) const
{
    return handle == getHandle();
}

QEerrno qeWaitForMultiple(QeSyncObject* const* objects, uint32_t count, uint32_t milliseconds, bool waitAll,
                          uint32_t* index)
{
    // An empty set returns before any platform call, and *index is left unwritten.
    if (count == 0)
        return QE_OK;
    // This bound also protects the fixed array below, which has room for 64 handles.
    if (count > QE_MAX_WAIT_OBJECTS)
        return qeSetErrno(QE_EDOM);
    QeHandle handles[QE_MAX_WAIT_OBJECTS];
    for (uint32_t i = 0; i < count; ++i)
        handles[i] = objects[i]->getHandle();
    uint32_t result = w32::waitForMultipleObjects(count, handles, waitAll, milliseconds);
    // When all objects are awaited, the result singles out no object, so *index stays untouched.
    return waitResult(result, count, waitAll ? nullptr : index);
}

} // namespace qevo
