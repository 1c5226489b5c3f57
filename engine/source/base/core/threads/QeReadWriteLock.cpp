// Reader/writer lock from two platform mutexes and a manual-reset event.
#include "base/core/threads/QeReadWriteLock.h"

#include "platform/win32/W32Error.h"
#include "platform/win32/W32Event.h"
#include "platform/win32/W32Mutex.h"
#include "platform/win32/W32Wait.h"

#include <initializer_list>

namespace qevo {

// Maps a failed wait on `count` objects; 0 only for success.
static QEerrno waitCode(uint32_t result, uint32_t count)
{
    // Success is a range of `count` values: with two objects, kWaitObject0 and kWaitObject0 + 1
    // both count.
    if (result < w32::kWaitObject0 + count)
        return QE_OK;
    if (result >= w32::kWaitAbandoned0 && result < w32::kWaitAbandoned0 + count)
        return qeSetErrno(QE_ECANCELED);
    if (result == w32::kWaitTimeout)
        return qeSetErrno(QE_ETIMEDOUT);
    QEerrno code = qeSyncErrnoFromWin32(w32::getLastError());
    // A platform error that the table turns into 0 is replaced, so a failed wait cannot be taken
    // for a held lock.
    return qeSetErrno(code != QE_OK ? code : QE_EDOOFUS);
}

static bool isAbandoned(uint32_t result, uint32_t count)
{
    return result >= w32::kWaitAbandoned0 && result < w32::kWaitAbandoned0 + count;
}

// The event starts set to match readerCount 0, so the first writer passes it without any reader
// having come and gone.
QeReadWriteLock::QeReadWriteLock()
    : writeMutex(w32::createMutex(false)),
      countMutex(w32::createMutex(false)),
      readerCount(0),
      noReadersEvent(w32::createEvent(true, true))
{
}

QeReadWriteLock::~QeReadWriteLock()
{
    if (noReadersEvent != nullptr)
        w32::waitForSingleObject(noReadersEvent, w32::kInfinite);
    for (QeHandle handle : {noReadersEvent, countMutex, writeMutex}) {
        if (handle != nullptr)
            w32::closeHandle(handle);
    }
}

QEerrno QeReadWriteLock::lockRead()
{
    // Both mutexes are taken in one wait, which holds neither until both are free. A reader queued
    // behind a writer while holding countMutex would block unlockRead, and that writer would wait
    // for noReadersEvent forever.
    QeHandle both[2] = {writeMutex, countMutex};
    uint32_t result = w32::waitForMultipleObjects(2, both, true, w32::kInfinite);
    if (result != w32::kWaitObject0) {
        // An abandoned wait handed us both mutexes: give them back rather than block everyone.
        if (isAbandoned(result, 2)) {
            w32::releaseMutex(countMutex);
            w32::releaseMutex(writeMutex);
        }
        return waitCode(result, 2);
    }
    // Only the step from 0 to 1 resets the event. It happens before writeMutex is released, so the
    // next writer already finds the event reset.
    if (readerCount++ == 0)
        w32::resetEvent(noReadersEvent);
    w32::releaseMutex(countMutex);
    w32::releaseMutex(writeMutex);
    return QE_OK;
}

QEerrno QeReadWriteLock::unlockRead()
{
    // Takes countMutex alone, because a writer waiting for the readers to leave already holds
    // writeMutex.
    uint32_t result = w32::waitForSingleObject(countMutex, w32::kInfinite);
    if (result != w32::kWaitObject0) {
        if (isAbandoned(result, 1))
            w32::releaseMutex(countMutex);
        return waitCode(result, 1);
    }
    // Decrementing from 0 would wrap the unsigned count to 4294967295 and keep writers out.
    if (readerCount == 0) {
        w32::releaseMutex(countMutex);
        return qeSetErrno(QE_EACCES);
    }
    if (--readerCount == 0)
        w32::setEvent(noReadersEvent);
    w32::releaseMutex(countMutex);
    return QE_OK;
}

QEerrno QeReadWriteLock::lockWrite()
{
    // With writeMutex held no new reader can register, so readerCount can only fall and the event,
    // once set, stays set for the whole write.
    uint32_t result = w32::waitForSingleObject(writeMutex, w32::kInfinite);
    if (result != w32::kWaitObject0) {
        if (isAbandoned(result, 1))
            w32::releaseMutex(writeMutex);
        return waitCode(result, 1);
    }
    result = w32::waitForSingleObject(noReadersEvent, w32::kInfinite);
    if (result != w32::kWaitObject0) {
        // Without this release, a failed wait would leave readers and writers shut out, although
        // the caller was told it has no lock.
        w32::releaseMutex(writeMutex);
        return waitCode(result, 1);
    }
    return QE_OK;
}

QEerrno QeReadWriteLock::unlockWrite()
{
    if (w32::releaseMutex(writeMutex))
        return QE_OK;
    QEerrno code = qeSyncErrnoFromWin32(w32::getLastError());
    return code != QE_OK ? qeSetErrno(code) : QE_OK;
}

} // namespace qevo
