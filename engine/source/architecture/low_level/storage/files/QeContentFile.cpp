// Content files, content volume files and forwarding files.
#include "architecture/low_level/storage/files/QeContentFile.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "platform/win32/W32Clock.h"

#include <cstdio>
#include <cstring>

namespace qevo {

// Starts with no record, which the other methods take to mean "not open". The default retry
// handler stands in until open() picks one for the content's class, and retryDelayMs is the pause
// before each repeated attempt.
QeContentFile::QeContentFile(QeContentManager* owner, const QeContentId& contentId, uint32_t retryDelayMs)
    : manager(owner), id(contentId), handler(qeDefaultIoRetryHandler()),
      readCancelObject(nullptr), abortEvent(false, false), retryDelay(retryDelayMs), openFlags(0),
      pending(false), pendingBuffer(nullptr), pendingOffset(0), pendingSize(0), bytesRead(nullptr), attempts(0)
{
    path[0] = '\0';
}

// A read still under way is cancelled and waited for through close(). The check on the record
// keeps close() from setting QE_EPERM for a file that is not open.
QeContentFile::~QeContentFile()
{
    if (record)
        close();
}

QeHandle QeContentFile::getHandle() const
{
    return nullptr;
}

bool QeContentFile::sameHandle(const QeHandle&) const
{
    return false;
}

// An answer of 1 tells the caller to try again; any other ends its loop. It needs path and handler
// set, so open() fills both before its first attempt.
uint32_t QeContentFile::report(QEerrno result, uint32_t phase)
{
    return qeReportIoResult(handler, result, phase, path, attempts, &abortEvent, cancelObject, readCancelObject);
}

QEerrno QeContentFile::openOnce()
{
    return manager->openFile(path, id, &record);
}

// Drops the old record before asking the manager for a new one under the same path. If that fails,
// the caller must check the record before using it.
QEerrno QeContentFile::reopen()
{
    record.reset();
    return openOnce();
}

QEerrno QeContentFile::open(const char* text, uint32_t flags)
{
    // Opening twice is refused, so a record with a read outstanding is not replaced.
    if (record)
        return qeSetErrno(QE_EALREADY);
    // The longest accepted path has QE_STORAGE_PATH_SIZE - 1 characters, which leaves room for the
    // terminator in path. A null path gets the same error.
    if (text == nullptr || strlen(text) >= QE_STORAGE_PATH_SIZE)
        return qeSetErrno(QE_ENAMETOOLONG);
    strcpy(path, text);
    openFlags = flags;
    QeIoRetryHandler* chosen = manager->getRetryHandler(manager->classify(id));
    handler = chosen != nullptr ? chosen : qeDefaultIoRetryHandler();
    QEerrno err;
    for (;;) {
        err = openOnce();
        if (report(err, QE_IO_PHASE_OPEN) != 1)
            break;
        w32::sleep(retryDelay);
    }
    // Counted once per finished operation, after the loop, so every retry of one open reports the
    // same number.
    ++attempts;
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QEerrno QeContentFile::getSize(uint32_t* size)
{
    if (!record)
        return qeSetErrno(QE_EPERM);
    *size = static_cast<uint32_t>(record->getFileSize());
    return QE_OK;
}

// Only issues the read; wait() collects it. buffer and bytes must stay valid until then, because
// wait() may issue the same read again from the saved arguments. One read at a time: a second gets
// QE_EALREADY.
QEerrno QeContentFile::read(void* buffer, uint64_t offset, uint32_t size, uint32_t* bytes, QeSyncObject* extraWait)
{
    if (!record)
        return qeSetErrno(QE_EPERM);
    if (pending)
        return qeSetErrno(QE_EALREADY);
    readCancelObject = extraWait;
    // Clears what an earlier cancel() set, so that it does not count against this read.
    abortEvent.reset();
    pendingBuffer = buffer;
    pendingOffset = offset;
    pendingSize = size;
    bytesRead = bytes;
    status = QE_EINPROGRESS;
    QEerrno err = QE_OK;
    bool repeat = false;
    for (;;) {
        if (repeat) {
            w32::sleep(retryDelay);
            // QE_ENXIO is the one error answered with a new record; other errors retry on the one
            // already held.
            if (err == QE_ENXIO)
                err = reopen();
        }
        repeat = true;
        if (record)
            err = manager->readFile(record.get(), buffer, offset, size, bytes);
        if (report(err, QE_IO_PHASE_READ_ISSUE) != 1)
            break;
    }
    if (err != QE_OK) {
        status = err;
        return qeSetErrno(err);
    }
    // Set only once the manager has accepted the read, so wait() after a failed issue returns at
    // once and status keeps the error.
    pending = true;
    return QE_OK;
}

// QE_OK means the read is over, not that it worked: the outcome is in status. The time limit
// covers only the first wait; the retries below sleep and wait without limit, even when called
// through tryWait().
QEerrno QeContentFile::wait(uint32_t milliseconds)
{
    if (!pending)
        return QE_OK;
    QeSyncObject* objects[3];
    const uint32_t n = qeIoWaitObjects(&abortEvent, cancelObject, readCancelObject, objects);
    QEerrno result = QE_OK;
    int32_t index = -1;
    QEerrno err = manager->waitFile(record.get(), &result, objects, n, &index, milliseconds);
    // pending stays set here, so the caller can wait again for the same read.
    if (err == QE_ETIMEDOUT || err == QE_ECANCELED)
        return err;
    if (err != QE_OK)
        return QE_EPERM;
    if (index >= 0) {
        // Given up by the user: the read is cancelled and waited for, so the buffer is free.
        manager->cancelFile(record.get());
        int32_t ignored;
        manager->waitFile(record.get(), &result, nullptr, 0, &ignored, QE_WAIT_INFINITE);
        status = QE_ECANCELED;
        pending = false;
        return QE_ENOSYS;
    }
    status = result;
    // No bytes for a non-empty request counts as a failure: 4096 asked and 0 read becomes QE_EIO.
    // With 100 read the status stays QE_OK, and the caller sees the short count in *bytesRead.
    if (status == QE_OK && bytesRead != nullptr && *bytesRead == 0 && pendingSize > 0)
        status = QE_EIO;
    while (report(status, QE_IO_PHASE_READ_COMPLETE) == 1) {
        if (qeIoCancelSignalled(cancelObject, readCancelObject)) {
            status = QE_ECANCELED;
            break;
        }
        w32::sleep(retryDelay);
        // The missing record covers a reopen that failed on an earlier pass, whatever its error
        // was.
        if (status == QE_ENXIO || !record) {
            status = reopen();
            if (status != QE_OK)
                continue;
        }
        status = manager->readFile(record.get(), pendingBuffer, pendingOffset, pendingSize, bytesRead);
        // A read that could not be issued goes back to report() like one that failed later, so the
        // handler decides again.
        if (status != QE_OK)
            continue;
        err = manager->waitFile(record.get(), &result, objects + 1, n - 1, &index, QE_WAIT_INFINITE);
        // The reissued read is ended before going on, so nothing still writes to the buffer when
        // the loop stops.
        if (err == QE_OK && index >= 0) {
            manager->cancelFile(record.get());
            manager->waitFile(record.get(), &result, nullptr, 0, &index, QE_WAIT_INFINITE);
        }
        status = err != QE_OK ? QE_EIO : result;
        if (status == QE_OK && bytesRead != nullptr && *bytesRead == 0 && pendingSize > 0)
            status = QE_EIO;
    }
    pending = false;
    ++attempts;
    return QE_OK;
}

QEerrno QeContentFile::tryWait()
{
    return wait(0);
}

QEerrno QeContentFile::close()
{
    if (!record)
        return qeSetErrno(QE_EPERM);
    // The record must outlive the read, and the caller may free the buffer after close(), so the
    // cancelled read is waited for first.
    if (pending) {
        manager->cancelFile(record.get());
        QEerrno result;
        int32_t index;
        manager->waitFile(record.get(), &result, nullptr, 0, &index, QE_WAIT_INFINITE);
        status = QE_ECANCELED;
        pending = false;
    }
    record.reset();
    return QE_OK;
}

// Only asks for the end of the read. pending stays set, so wait() or close() must still follow
// before the buffer is reused.
QEerrno QeContentFile::cancel()
{
    if (!record)
        return qeSetErrno(QE_EPERM);
    abortEvent.set();
    manager->cancelFile(record.get());
    return QE_OK;
}

QeContentVolumeLayout::~QeContentVolumeLayout() = default;

// Opens the parts from first up to the smaller of first + requested and the layout's count: first
// 2, requested 4 and 5 available gives parts 2, 3 and 4. The layout's block size wins over the
// default unless it is 0.
QeContentVolumeFile::QeContentVolumeFile(QeIAllocPool* owner, QeContentManager* contentManager,
                                         const QeContentId& id, QeContentVolumeLayout* volumeLayout,
                                         uint32_t first, uint32_t requested, uint32_t defaultBlockSize)
    : pool(owner), manager(contentManager), layout(volumeLayout), parts(nullptr), partCount(0), blockSize(0),
      firstPart(first), currentPart(-1), baseOffset(0)
{
    blockSize = layout->getBlockSize();
    if (blockSize == 0)
        blockSize = defaultBlockSize;
    uint32_t available = layout->getPartCount();
    uint32_t last = available < first + requested ? available : first + requested;
    if (last <= first)
        return;
    parts = static_cast<QeContentFile**>(pool->allocate((last - first) * sizeof(QeContentFile*), alignof(void*)));
    if (parts == nullptr)
        return;
    for (uint32_t number = first; number < last; ++number) {
        QeContentFile* part = qeNewFromPool<QeContentFile>(pool, manager, id, 0u);
        // Stopping at the first failure keeps the array without gaps, so parts[i] is always volume
        // part first + i. The parts opened so far remain usable.
        if (part == nullptr)
            break;
        char name[QE_STORAGE_PATH_SIZE];
        if (layout->getPartName(number, name, sizeof(name)) != QE_OK || part->open(name, QE_FILE_READ) != QE_OK) {
            qeDeleteFromPool(pool, part);
            break;
        }
        parts[partCount++] = part;
    }
}

QeContentVolumeFile::~QeContentVolumeFile()
{
    for (uint32_t i = 0; i < partCount; ++i)
        qeDeleteFromPool(pool, parts[i]);
    pool->deallocate(parts);
}

QeContentFile* QeContentVolumeFile::current() const
{
    return currentPart >= 0 ? parts[currentPart] : nullptr;
}

// Opens no file, only selects a block in a part that is already open. The path must end in seven
// characters such as "000.003", part then block, with the part counted from firstPart. With
// 65536-byte blocks and a part start of 4096, block 3 gives baseOffset 3 * 65536 + 4096 = 200704.
QEerrno QeContentVolumeFile::open(const char* path, uint32_t)
{
    size_t n = path != nullptr ? strlen(path) : 0;
    if (n < 7) // the part and block numbers live in the last seven characters
        return qeSetErrno(QE_ENOENT);
    int part = -1;
    int block = -1;
    // Eight bytes take the seven characters and the terminator that sscanf needs.
    char tail[8];
    memcpy(tail, path + n - 7, 8);
    if (sscanf(tail, "%d.%d", &part, &block) != 2 || part < 0 || block < 0 ||
        static_cast<uint32_t>(part) >= partCount)
        return qeSetErrno(QE_ENOENT);
    currentPart = part;
    // Widened before multiplying, since block 70000 of 65536 bytes already lies beyond 32 bits.
    baseOffset = static_cast<uint64_t>(blockSize) * static_cast<uint32_t>(block) +
                 layout->getPartStart(firstPart + static_cast<uint32_t>(part));
    return QE_OK;
}

QEerrno QeContentVolumeFile::wait(uint32_t milliseconds)
{
    QeContentFile* f = current();
    return f != nullptr ? f->wait(milliseconds) : QE_OK;
}

QEerrno QeContentVolumeFile::tryWait()
{
    return wait(0);
}

QeHandle QeContentVolumeFile::getHandle() const
{
    QeContentFile* f = current();
    return f != nullptr ? f->getHandle() : nullptr;
}

bool QeContentVolumeFile::sameHandle(const QeHandle& handle) const
{
    QeContentFile* f = current();
    return f != nullptr && f->sameHandle(handle);
}

// Each block passes for a file of its own, so the answer is the block size, whichever block is
// selected.
QEerrno QeContentVolumeFile::getSize(uint32_t* size)
{
    *size = blockSize;
    return QE_OK;
}

QEerrno QeContentVolumeFile::read(void* buffer, uint64_t offset, uint32_t size, uint32_t* bytesRead,
                                  QeSyncObject* extraWait)
{
    QeContentFile* f = current();
    if (f == nullptr)
        return qeSetErrno(QE_EPERM);
    // offset counts from the start of the block: with baseOffset 200704, offset 512 reads at
    // 201216 in the part. Nothing here stops a read at the end of the block, so the caller keeps
    // offset + size within it.
    return f->read(buffer, baseOffset + offset, size, bytesRead, extraWait);
}

// The part stays open for the next block. A read under way is not ended, and wait() no longer
// reaches it afterwards, so wait for it first.
QEerrno QeContentVolumeFile::close()
{
    currentPart = -1;
    baseOffset = 0;
    return QE_OK;
}

QEerrno QeContentVolumeFile::cancel()
{
    QeContentFile* f = current();
    return f != nullptr ? f->cancel() : qeSetErrno(QE_EPERM);
}

QEerrno QeContentVolumeFile::getStatus()
{
    QeContentFile* f = current();
    return f != nullptr ? f->getStatus() : QE_OK;
}

void QeContentVolumeFile::setCancelObject(QeSyncObject* object)
{
    cancelObject = object;
    // Goes to every part, not just the current one, because a later open() may select another.
    for (uint32_t i = 0; i < partCount; ++i)
        parts[i]->setCancelObject(object);
}

QEerrno QeContentVolumeFile::hint(uint64_t, uint32_t)
{
    return QE_EDOOFUS;
}

QeForwardFile::QeForwardFile(QeIoRetryHandler* handler, QeStorageFile* innerFile)
    : embedded(handler, 20), inner(innerFile), currentFile(nullptr)
{
}

QeForwardFile::~QeForwardFile() = default;

QEerrno QeForwardFile::wait(uint32_t milliseconds)
{
    return currentFile != nullptr ? currentFile->wait(milliseconds) : QE_OK;
}

QEerrno QeForwardFile::tryWait()
{
    return wait(0);
}

QeHandle QeForwardFile::getHandle() const
{
    return currentFile != nullptr ? currentFile->getHandle() : nullptr;
}

bool QeForwardFile::sameHandle(const QeHandle& handle) const
{
    return currentFile != nullptr && currentFile->sameHandle(handle);
}

QEerrno QeForwardFile::open(const char* path, uint32_t flags)
{
    if (inner == nullptr)
        return qeSetErrno(QE_EPERM);
    // Reading is always added to the caller's flags. currentFile is set only on success; until
    // then reads get QE_EPERM while wait() returns QE_OK, as there is nothing to wait for.
    QEerrno err = inner->open(path, flags | QE_FILE_READ);
    if (err == QE_OK)
        currentFile = inner;
    return err;
}

QEerrno QeForwardFile::getSize(uint32_t* size)
{
    return currentFile != nullptr ? currentFile->getSize(size) : qeSetErrno(QE_EPERM);
}

QEerrno QeForwardFile::read(void* buffer, uint64_t offset, uint32_t size, uint32_t* bytesRead, QeSyncObject* extraWait)
{
    return currentFile != nullptr ? currentFile->read(buffer, offset, size, bytesRead, extraWait)
                                  : qeSetErrno(QE_EPERM);
}

QEerrno QeForwardFile::close()
{
    if (currentFile == nullptr)
        return qeSetErrno(QE_EPERM);
    QEerrno err = currentFile->close();
    // Cleared even if the close failed, so a second close() gets QE_EPERM instead of reaching the
    // inner file again.
    currentFile = nullptr;
    return err;
}

QEerrno QeForwardFile::cancel()
{
    return currentFile != nullptr ? currentFile->cancel() : qeSetErrno(QE_EPERM);
}

QEerrno QeForwardFile::getStatus()
{
    return currentFile != nullptr ? currentFile->getStatus() : QE_OK;
}

void QeForwardFile::setCancelObject(QeSyncObject* object)
{
    cancelObject = object;
    embedded.setCancelObject(object);
}

QEerrno QeForwardFile::hint(uint64_t, uint32_t)
{
    return QE_EDOOFUS;
}

} // namespace qevo
