// Semaphores over platform semaphores.
#include "base/core/threads/QeSemaphore.h"

#include "platform/win32/W32Error.h"
#include "platform/win32/W32Semaphore.h"

namespace qevo {

QeSemaphore::QeSemaphore(int32_t initialCount, int32_t maximumCount)
    : handle(w32::createSemaphore(initialCount, maximumCount))
{
}

QeSemaphore::~QeSemaphore()
{
    if (handle != nullptr)
        w32::closeHandle(handle);
}

QeHandle QeSemaphore::getHandle() const
{
    return handle;
}

QEerrno QeSemaphore::release(int32_t count)
{
    if (w32::releaseSemaphore(handle, count, nullptr))
        return QE_OK;
    uint32_t error = w32::getLastError();
    // Tested ahead of the shared table because it has its own code. With a maximum of 4 and a
    // count of 3, release(2) ends here with 1, and the count stays 3 rather than rising to 4.
    if (error == w32::kErrorTooManyPosts)
        return qeSetErrno(QE_EPERM);
    QEerrno code = qeSyncErrnoFromWin32(error);
    return code != QE_OK ? qeSetErrno(code) : QE_OK;
}

} // namespace qevo
