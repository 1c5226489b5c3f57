// The folder reader and writer. A transfer is pending from its issue until wait() has fetched
// its outcome; the overlapped event is clear exactly while the platform still owns the transfer.
#include "architecture/low_level/storage/files/QeWin32File.h"

#include "base/core/QeStopwatch.h"
#include "base/core/text/QeStringUtil.h"
#include "platform/win32/W32Clock.h"
#include "platform/win32/W32Error.h"
#include "platform/win32/W32File.h"

#include <cstring>
#include <new>

namespace qevo {

// Reads and writes storage files through overlapped platform calls, one transfer at a time per
// object. open() creates the handle, read() or write() records the parameters and issues the
// transfer, and wait() fetches the outcome, so a failed transfer shows in the status and not in
// what wait() returns. Outcomes go through report(), and an answer of 1 makes the surrounding loop
// sleep for the retry delay and repeat the step. The overlapped record and its event are members
// of the file object, which is why close() cancels and drains a pending transfer before it gives
// up the handle.
static_assert(sizeof(w32::Overlapped) <= sizeof(QeOverlappedStorage::bytes), "overlapped storage too small");

// The cast is valid only because both file constructors build an Overlapped in these bytes with
// placement new.
w32::Overlapped* QeOverlappedStorage::get()
{
    return reinterpret_cast<w32::Overlapped*>(bytes);
}

QeIoRetryHandler* qeDefaultIoRetryHandler()
{
    static QeIoRetryHandler handler;
    return &handler;
}

// Pending maps to QE_OK because the platform has then accepted the transfer, and end of file does
// too, leaving the verdict to the byte count check after completion. A caller that knows its call
// failed must turn QE_OK into an error itself, as both openOnce() methods do.
QEerrno qeStorageErrnoFromWin32(uint32_t error)
{
    switch (error) {
    case w32::kErrorSuccess:
    case w32::kErrorIoPending:
    case w32::kErrorHandleEof: return QE_OK;
    case w32::kErrorFileNotFound:
    case w32::kErrorPathNotFound: return QE_ENOENT;
    case w32::kErrorOperationAborted: return QE_ECANCELED;
    case w32::kErrorNotReady:
    case w32::kErrorMediaChanged:
    case w32::kErrorDeviceNotConnected: return QE_ENXIO;
    default: return QE_EIO;
    }
}

// The time left of `milliseconds` after `elapsed`; infinite stays infinite.
static uint32_t remaining(uint32_t milliseconds, const QeStopwatch& clock)
{
    if (milliseconds == QE_WAIT_INFINITE)
        return QE_WAIT_INFINITE;
    double used = clock.elapsedMs();
    // The used time is cut to whole milliseconds: of 100 ms with 30.7 used, 70 remain. Testing for
    // an overrun first keeps the unsigned subtraction from wrapping.
    return used >= milliseconds ? 0 : milliseconds - static_cast<uint32_t>(used);
}

// Timeout and cancellation pass through, any other wait failure becomes QE_EPERM. The status stays
// QE_EINPROGRESS in these cases, so the caller can wait again for the same transfer.
static QEerrno mapWaitError(QEerrno err)
{
    if (err == QE_ETIMEDOUT || err == QE_ECANCELED)
        return err;
    return QE_EPERM;
}

// The overlapped event starts set, which stands for "nothing pending"; read() and close() test
// exactly that.
QeWin32ReadFile::QeWin32ReadFile(QeIoRetryHandler* retryHandler, uint32_t retryDelayMs)
    : handler(retryHandler != nullptr ? retryHandler : qeDefaultIoRetryHandler()), readCancelObject(nullptr),
      abortEvent(false, false), retryDelay(retryDelayMs), state(0), openFlags(0), pendingBuffer(nullptr),
      pendingOffset(0), pendingSize(0), bytesRead(nullptr), attempts(0), fileSize(0), file(nullptr),
      overlappedEvent(false, true)
{
    path[0] = '\0';
    new (overlapped.bytes) w32::Overlapped();
}

QeWin32ReadFile::~QeWin32ReadFile()
{
    // A pending read still refers to the overlapped record inside this object, so it has to be
    // drained before the memory goes away.
    if (file != nullptr)
        close();
}

QeHandle QeWin32ReadFile::getHandle() const
{
    return overlappedEvent.getHandle();
}

bool QeWin32ReadFile::sameHandle(const QeHandle& handle) const
{
    return handle == overlappedEvent.getHandle();
}

// Returns the handler's verdict; the loops here treat 1 as "repeat" and everything else as "accept
// the result". The cancel objects go along with the result.
uint32_t QeWin32ReadFile::report(QEerrno result, uint32_t phase)
{
    return qeReportIoResult(handler, result, phase, path, attempts, &abortEvent, cancelObject, readCancelObject);
}

// Clears kOpen but leaves kMustReopen alone, so a retry can drop the handle and still remember
// that the file is wanted.
void QeWin32ReadFile::closeHandle()
{
    if (file != nullptr) {
        w32::closeFile(file);
        file = nullptr;
    }
    state &= ~kOpen;
}

QEerrno QeWin32ReadFile::openOnce()
{
    // Without QE_FILE_BUFFERED the system cache is bypassed, and the platform then demands
    // sector-aligned buffers, offsets and sizes from the caller.
    uint32_t flags = w32::kFileFlagOverlapped | ((openFlags & QE_FILE_BUFFERED) ? 0u : static_cast<uint32_t>(w32::kFileFlagNoBuffering));
    file = w32::createFile(path, w32::kGenericRead, w32::kFileShareRead, w32::kOpenExisting, flags, &fileSize);
    if (file == nullptr) {
        QEerrno err = qeStorageErrnoFromWin32(w32::getLastError());
        // A failed create may leave a code that maps to QE_OK; passing that on would report an
        // open file with a null handle.
        return err == QE_OK ? QE_EIO : err;
    }
    return QE_OK;
}

QEerrno QeWin32ReadFile::open(const char* text, uint32_t flags)
{
    if (state & kOpen)
        return qeSetErrno(QE_EALREADY);
    if (text == nullptr || strlen(text) >= QE_STORAGE_PATH_SIZE)
        return qeSetErrno(QE_ENAMETOOLONG);
    // kMustReopen belongs to the path whose handle was lost. With another path it is dropped, so
    // that a failed open does not let read() go on as if the file had been open before.
    if (strcmp(text, path) != 0)
        state &= ~kMustReopen;
    strcpy(path, text);
    openFlags = flags;
    if (overlappedEvent.getHandle() == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // No transfer is pending on a fresh handle, so the event has to be set or the first read()
    // would answer QE_EALREADY.
    overlappedEvent.set();
    QEerrno err;
    for (;;) {
        err = openOnce();
        if (report(err, QE_IO_PHASE_OPEN) != 1)
            break;
        w32::sleep(retryDelay);
    }
    if (!(state & kRetrying))
        ++attempts;
    if (err != QE_OK)
        return qeSetErrno(err);
    state |= kOpen;
    state &= ~kMustReopen;
    return QE_OK;
}

QEerrno QeWin32ReadFile::getSize(uint32_t* size)
{
    if (!(state & kOpen))
        return qeSetErrno(QE_EPERM);
    *size = static_cast<uint32_t>(fileSize);
    return QE_OK;
}

// Works only from the pending fields and the current handle, so read() and the retry loop in
// wait() can issue the same transfer. QE_OK means finished or accepted as pending; in both cases
// the result is fetched later.
QEerrno QeWin32ReadFile::issueOnce()
{
    w32::Overlapped* ov = overlapped.get();
    ov->offset = pendingOffset;
    ov->event = overlappedEvent.getHandle();
    if (w32::readFile(file, pendingBuffer, pendingSize, nullptr, ov))
        return QE_OK;
    return qeStorageErrnoFromWin32(w32::getLastError());
}

QEerrno QeWin32ReadFile::read(void* buffer, uint64_t offset, uint32_t size, uint32_t* bytes, QeSyncObject* extraWait)
{
    // kMustReopen alone is enough: a reader whose reopen failed during an earlier wait() gets
    // another chance in the loop below.
    if (!(state & (kOpen | kMustReopen)))
        return qeSetErrno(QE_EPERM);
    // A clear event means the platform still owns the overlapped record and the previous buffer,
    // so neither may be reused yet.
    if (overlappedEvent.tryWait() == QE_ETIMEDOUT)
        return qeSetErrno(QE_EALREADY);
    readCancelObject = extraWait;
    // The event is manual reset; without this a cancel() aimed at an earlier read would wake the
    // wait for this one.
    abortEvent.reset();
    pendingBuffer = buffer;
    pendingOffset = offset;
    pendingSize = size;
    bytesRead = bytes;
    if (bytesRead != nullptr)
        *bytesRead = 0;
    status = QE_EINPROGRESS;
    if (overlappedEvent.reset() != QE_OK)
        return qeSetErrno(QE_EACCES);
    QEerrno err;
    bool repeat = false;
    for (;;) {
        if (repeat) {
            w32::sleep(retryDelay);
            state |= kRetrying;
        }
        repeat = true;
        err = QE_OK;
        // Runs inside the loop, so a failed reopen is reported and repeated like a failed issue.
        // The flag is dropped only after success.
        if (state & kMustReopen) {
            closeHandle();
            err = openOnce();
            if (err == QE_OK) {
                state |= kOpen;
                state &= ~kMustReopen;
            }
        }
        if (err == QE_OK)
            err = issueOnce();
        if (report(err, QE_IO_PHASE_READ_ISSUE) != 1)
            break;
    }
    state &= ~kRetrying;
    if (err != QE_OK) {
        // The platform did not take the transfer and will not signal the event. Setting it here
        // keeps the next read() from seeing a pending one, and the stored error lets wait() return
        // at once.
        overlappedEvent.set();
        status = err;
        return qeSetErrno(err);
    }
    return QE_OK;
}

QEerrno QeWin32ReadFile::fetchResult()
{
    uint32_t n = 0;
    QEerrno err = QE_OK;
    if (!w32::getOverlappedResult(file, overlapped.get(), &n, true))
        err = qeStorageErrnoFromWin32(w32::getLastError());
    // A read of 4096 bytes starting at the end of the file arrives here with QE_OK and n = 0 and
    // becomes QE_EIO. With 100 bytes left, n is 100 and the short read counts as success, so
    // callers must look at the byte count.
    if (err == QE_OK && n == 0 && pendingSize > 0)
        err = QE_EIO; // nothing read: past the end or a failed device
    if (bytesRead != nullptr)
        *bytesRead = n;
    return err;
}

// QE_OK says that the read is over, not that it succeeded; the outcome is in the status. The time
// limit covers the first transfer only, since repeats below wait without a limit.
QEerrno QeWin32ReadFile::wait(uint32_t milliseconds)
{
    if (status != QE_EINPROGRESS)
        return QE_OK;
    QeStopwatch clock;
    QeSyncObject* objects[4];
    objects[0] = &overlappedEvent;
    // Index 0 is the transfer, 1 the abort event, and 2 onwards the cancel objects that are
    // present. The tests on index below depend on this order.
    const uint32_t n = 1 + qeIoWaitObjects(&abortEvent, cancelObject, readCancelObject, objects + 1);
    uint32_t index = 0;
    QEerrno err = qeWaitForMultiple(objects, n, milliseconds, false, &index);
    if (err != QE_OK)
        return mapWaitError(err);
    // For the abort event at index 1, cancel() issues the platform cancel itself; the cancel
    // objects merely become signalled, so it has to be done here.
    if (index >= 2 && file != nullptr)
        w32::cancelIo(file);
    if (index >= 1) {
        // A cancelled transfer still owns its buffer until the event is set. Only the rest of the
        // caller's time is spent on that; on timeout the read stays pending and wait() must be
        // called again.
        err = overlappedEvent.wait(remaining(milliseconds, clock));
        if (err != QE_OK)
            return mapWaitError(err);
    }
    status = fetchResult();
    while (report(status, QE_IO_PHASE_READ_COMPLETE) == 1) {
        // A cancelled read ends with an error too, and the handler may ask to repeat it. Checking
        // the cancel objects first stops the loop from starting it anew.
        if (qeIoCancelSignalled(cancelObject, readCancelObject)) {
            status = QE_ECANCELED;
            break;
        }
        state |= kRetrying;
        w32::sleep(retryDelay);
        closeHandle();
        // Set before the reopen is tried, so if that fails for good the next read() knows to open
        // the file again.
        state |= kMustReopen;
        QEerrno reopened = openOnce();
        if (reopened != QE_OK) {
            status = reopened;
            // Goes back to report(), so the handler decides about the failed reopen as it does
            // about a failed read.
            continue;
        }
        state |= kOpen;
        state &= ~kMustReopen;
        // The event is still set from the finished transfer; left so, the wait below would return
        // before the new one is done.
        overlappedEvent.reset();
        status = issueOnce();
        if (status != QE_OK) {
            overlappedEvent.set();
            continue;
        }
        QeSyncObject* retryObjects[3] = {&overlappedEvent, nullptr, nullptr};
        uint32_t waitCount = 1;
        if (cancelObject != nullptr)
            retryObjects[waitCount++] = cancelObject;
        if (readCancelObject != nullptr)
            retryObjects[waitCount++] = readCancelObject;
        // After a cancel object fires, the second wait lets the platform let go of the buffer
        // before the result is fetched.
        if (qeWaitForMultiple(retryObjects, waitCount, QE_WAIT_INFINITE, false, &index) == QE_OK && index > 0) {
            w32::cancelIo(file);
            overlappedEvent.wait(QE_WAIT_INFINITE);
        }
        status = fetchResult();
    }
    state &= ~kRetrying;
    ++attempts;
    return QE_OK;
}

QEerrno QeWin32ReadFile::tryWait()
{
    // With no time to wait this is a poll, yet it completes the read in full when the event is
    // already set, including repeats the handler asks for.
    return wait(0);
}

QEerrno QeWin32ReadFile::close()
{
    if (!(state & (kOpen | kMustReopen)) && file == nullptr)
        return qeSetErrno(QE_EPERM);
    if (file != nullptr && overlappedEvent.tryWait() == QE_ETIMEDOUT) {
        w32::cancelIo(file);
        // Waiting without a limit is required: closing the handle earlier would leave the platform
        // writing to the buffer and the overlapped record.
        overlappedEvent.wait(QE_WAIT_INFINITE);
        // With the status settled, a later wait() returns at once and does not ask for a result on
        // a closed handle.
        status = QE_ECANCELED;
    }
    closeHandle();
    overlappedEvent.set();
    state &= ~(kOpen | kMustReopen);
    return QE_OK;
}

QEerrno QeWin32ReadFile::cancel()
{
    if (!(state & kOpen))
        return qeSetErrno(QE_EPERM);
    // Wakes a wait() in another thread, which then leaves the cancelling to the call below and
    // waits for the transfer to end.
    abortEvent.set();
    w32::cancelIo(file);
    return QE_OK;
}

QeWin32WriteFile::QeWin32WriteFile(QeIoRetryHandler* retryHandler, uint32_t retryDelayMs)
    : handler(retryHandler != nullptr ? retryHandler : qeDefaultIoRetryHandler()), cancelObject(nullptr),
      abortEvent(false, false), retryDelay(retryDelayMs), opened(false), reopenFlag(false), pendingData(nullptr),
      pendingOffset(0), pendingSize(0), written(nullptr), status(QE_OK), attempts(0), totalWritten(0), openFlags(0),
      file(nullptr), overlappedEvent(false, true)
{
    path[0] = '\0';
    new (overlapped.bytes) w32::Overlapped();
}

QeWin32WriteFile::~QeWin32WriteFile()
{
    // A final size of 0 leaves the file's length as it is.
    if (opened)
        close(0);
}

QeHandle QeWin32WriteFile::getHandle() const
{
    return overlappedEvent.getHandle();
}

bool QeWin32WriteFile::sameHandle(const QeHandle& handle) const
{
    return handle == overlappedEvent.getHandle();
}

uint32_t QeWin32WriteFile::report(QEerrno result, uint32_t phase)
{
    return qeReportIoResult(handler, result, phase, path, attempts, &abortEvent, cancelObject, nullptr);
}

QEerrno QeWin32WriteFile::openOnce(bool reopen)
{
    // A reopen must find the existing file, because create-always would empty what has just been
    // written. The first open keeps old contents only with QE_WRITE_KEEP_CONTENTS.
    uint32_t creation = reopen ? w32::kOpenExisting
                               : ((openFlags & QE_WRITE_KEEP_CONTENTS) ? w32::kOpenAlways : w32::kCreateAlways);
    file = w32::createFile(path, w32::kGenericWrite, w32::kFileShareWrite, creation, w32::kFileFlagOverlapped);
    if (file != nullptr)
        return QE_OK;
    QEerrno err = qeStorageErrnoFromWin32(w32::getLastError());
    return err == QE_OK ? QE_EIO : err;
}

QEerrno QeWin32WriteFile::open(const char* text, uint32_t flags)
{
    if (opened)
        return qeSetErrno(QE_EALREADY);
    if (text == nullptr || strlen(text) >= QE_STORAGE_PATH_SIZE)
        return qeSetErrno(QE_ENAMETOOLONG);
    strcpy(path, text);
    openFlags = flags;
    if (overlappedEvent.getHandle() == nullptr)
        return qeSetErrno(QE_ENOMEM);
    overlappedEvent.set();
    QEerrno err;
    for (;;) {
        err = openOnce(reopenFlag);
        if (report(err, QE_IO_PHASE_OPEN) != 1)
            break;
        w32::sleep(retryDelay);
    }
    if (!reopenFlag) {
        ++attempts;
        totalWritten = 0;
    }
    if (err != QE_OK)
        return qeSetErrno(err);
    opened = true;
    return QE_OK;
}

// The data must stay valid and unchanged until wait() is done, since the pointer is kept and a
// repeat in wait() writes from it again.
QEerrno QeWin32WriteFile::write(const void* data, uint64_t offset, uint32_t size, uint32_t* bytesWritten)
{
    if (!opened)
        return qeSetErrno(QE_EPERM);
    if (overlappedEvent.tryWait() == QE_ETIMEDOUT)
        return qeSetErrno(QE_EALREADY);
    abortEvent.reset();
    pendingData = data;
    pendingOffset = offset;
    pendingSize = size;
    written = bytesWritten;
    if (written != nullptr)
        *written = 0;
    status = QE_OK;
    if (overlappedEvent.reset() != QE_OK)
        return qeSetErrno(QE_EACCES);
    QEerrno err = QE_OK;
    if (openFlags & QE_WRITE_EXTEND_FIRST) {
        for (;;) {
            err = QE_OK;
            // The end is moved to the last byte this write will touch: offset 65536 with size 4096
            // puts it at 69632.
            if (!w32::setFilePointerEx(file, static_cast<int64_t>(offset + size), nullptr, w32::kFileBegin) ||
                !w32::setEndOfFile(file))
                err = qeStorageErrnoFromWin32(w32::getLastError());
            if (report(err, QE_IO_PHASE_WRITE_ISSUE) != 1)
                break;
            w32::sleep(retryDelay);
        }
    }
    // Skipped when the extension failed for good; that error then takes the same exit as a failed
    // issue.
    if (err == QE_OK) {
        for (;;) {
            w32::Overlapped* ov = overlapped.get();
            ov->offset = offset;
            ov->event = overlappedEvent.getHandle();
            err = w32::writeFile(file, data, size, nullptr, ov) ? QE_OK
                                                                 : qeStorageErrnoFromWin32(w32::getLastError());
            if (report(err, QE_IO_PHASE_WRITE_ISSUE) != 1)
                break;
            if (err == QE_OK)
                overlappedEvent.wait(QE_WAIT_INFINITE); // the repeated write replaces the one issued
            w32::sleep(retryDelay);
            // Clears the completion of the previous attempt, so the event stands for the write
            // issued next.
            overlappedEvent.reset();
        }
    }
    if (err != QE_OK) {
        // Nothing is in flight, so the event returns to its idle state; otherwise the next write()
        // would be refused and close() would wait for a completion that cannot come.
        overlappedEvent.set();
        status = err;
        return qeSetErrno(err);
    }
    status = QE_EINPROGRESS;
    return QE_OK;
}

// As with the reader, QE_OK only means that the write is over. On timeout the status stays
// QE_EINPROGRESS and the write remains pending.
QEerrno QeWin32WriteFile::wait(uint32_t milliseconds)
{
    if (status != QE_EINPROGRESS)
        return QE_OK;
    QEerrno err = overlappedEvent.wait(milliseconds);
    if (err != QE_OK)
        return mapWaitError(err);
    for (;;) {
        uint32_t n = 0;
        status = QE_OK;
        if (!w32::getOverlappedResult(file, overlapped.get(), &n, true))
            status = qeStorageErrnoFromWin32(w32::getLastError());
        if (status == QE_OK && n == 0 && pendingSize > 0)
            status = QE_EIO;
        if (written != nullptr)
            *written = n;
        if (report(status, QE_IO_PHASE_WRITE_COMPLETE) != 1) {
            // Counts only the attempt whose result is accepted, so the bytes of a repeated write
            // are not added twice.
            totalWritten += n;
            break;
        }
        w32::sleep(retryDelay);
        overlappedEvent.reset();
        w32::Overlapped* ov = overlapped.get();
        ov->offset = pendingOffset;
        ov->event = overlappedEvent.getHandle();
        // A pending error is the normal answer of an overlapped call. Any other one ends the loop
        // with the event set by hand, as no completion will follow.
        if (!w32::writeFile(file, pendingData, pendingSize, nullptr, ov) && w32::getLastError() != w32::kErrorIoPending) {
            overlappedEvent.set();
            status = qeStorageErrnoFromWin32(w32::getLastError());
            break;
        }
        overlappedEvent.wait(QE_WAIT_INFINITE);
    }
    ++attempts;
    return QE_OK;
}

QEerrno QeWin32WriteFile::tryWait()
{
    return wait(0);
}

// A non-zero final size is applied through a new handle after the old one is closed. With 65536
// bytes written and a final size of 50000 the file ends at 50000.
QEerrno QeWin32WriteFile::close(uint64_t finalSize)
{
    if (!opened)
        return qeSetErrno(QE_EPERM);
    if (overlappedEvent.tryWait() == QE_ETIMEDOUT) {
        w32::cancelIo(file);
        overlappedEvent.wait(QE_WAIT_INFINITE);
        status = QE_ECANCELED;
    }
    w32::closeFile(file);
    file = nullptr;
    QEerrno err = QE_OK;
    if (finalSize != 0) {
        for (;;) {
            err = openOnce(true);
            if (err == QE_OK) {
                if (!w32::setFilePointerEx(file, static_cast<int64_t>(finalSize), nullptr, w32::kFileBegin) ||
                    !w32::setEndOfFile(file))
                    err = qeStorageErrnoFromWin32(w32::getLastError());
                // Closed in each round, so a repeat starts with a fresh open and no handle is left
                // over after the loop.
                w32::closeFile(file);
                file = nullptr;
            }
            if (report(err, QE_IO_PHASE_OPEN) != 1)
                break;
            w32::sleep(retryDelay);
        }
    }
    overlappedEvent.set();
    opened = false;
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

} // namespace qevo
