// The file-stream device: request operations, the posting protocol and the completing run loop.
#include "architecture/low_level/storage/devices/QeStorageDeviceFileStream.h"

#include "architecture/low_level/storage/file_system/QeFileSystem.h"
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/threads/QeThread.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace qevo {

// Turns storage requests into file-stream operations and carries their results back. A read,
// write, open or remove goes through startPathRequest, queues an operation and hands it to attach,
// which hangs it on the request and either completes the request or files the pair in the pending
// list. Without a cache folder onFileStreamOpDone takes the pair out again; with one, step does so
// on the loop thread. Continuing and closing calls find their operation through the earlier
// request's attachment. While the device is in service the pending list is changed only with the
// device lock held; attachments have a lock of their own.
static constexpr uint32_t kAttachmentCount = 512;
static constexpr uint32_t kMaxWaitPairs = QE_MAX_WAIT_OBJECTS - 1; // the interrupt event is the last

// Links of the attachments of every file-stream device; one process-wide lock for the family.
static QeCriticalSection& attachmentLock()
{
    // An attachment can outlive its device, so the lock guarding its owner pointer cannot be a
    // member of the device.
    static QeCriticalSection lock;
    return lock;
}

// Ties a request to its operation and remembers the path for later continue and close calls. The
// links are guarded by attachmentLock.
struct QeFileStreamAttachmentLink : public QeStorageAttachment {
    QeStorageDeviceFileStream* owner; // null once the device is gone
    QeFileStreamAttachmentLink* prev;
    QeFileStreamAttachmentLink* next;
    QeFileStreamOpRef op;
    char path[QE_STORAGE_PATH_SIZE]; // mount-relative

    ~QeFileStreamAttachmentLink() override
    {
        // Whichever goes first, attachment or device, does so under this lock: either the
        // attachment unlinks itself here, or the device has already set owner to null and its list
        // is not touched.
        attachmentLock().lock();
        if (owner != nullptr) {
            if (prev != nullptr)
                prev->next = next;
            else
                owner->attachments = next;
            if (next != nullptr)
                next->prev = prev;
            // Gives back the place that attach counted, making room under the limit of 512.
            --owner->attachmentCount;
        }
        attachmentLock().unlock();
    }
};

typedef QeFileStreamAttachmentLink FileStreamAttachment;

namespace {

class FileStreamType : public QeNamedRegistration {
public:
    FileStreamType() : QeNamedRegistration("FileStream", 1) {}
    QeStorageDevice* create(const QeStorageMountDesc& base) const override
    {
        // The cast is unchecked, so the descriptor must really be a QeFileStreamMountDesc. The
        // registered name and typeName() have to stay the same string.
        const QeFileStreamMountDesc& desc = static_cast<const QeFileStreamMountDesc&>(base);
        // The manager may be null: the cache steps test for it and are then skipped.
        if (desc.pool == nullptr || desc.fileStream == nullptr || desc.thread == nullptr)
            return nullptr;
        QeStorageDeviceFileStream* device = qeNewFromPool<QeStorageDeviceFileStream>(desc.pool, desc);
        // The constructor reports failure through this error, so a half-built device is deleted
        // here and the caller gets null.
        if (device != nullptr && device->getConstructionError() != QE_OK) {
            qeDeleteFromPool(desc.pool, device);
            return nullptr;
        }
        return device;
    }
};

FileStreamType s_fileStreamType;

uint32_t deviceEntry(QeEvent*, void* data)
{
    // The pointer must have been converted to QeRunLoop* before it became void*, as the
    // constructor does. The device has several bases, and a plain `this` could point to a
    // different address.
    static_cast<QeRunLoop*>(data)->run();
    return 0;
}

} // namespace

QeFileStreamMountDesc::QeFileStreamMountDesc(QeIAllocPool* devicePool, QeStorageManager* storageManager,
                                             QeFileStream* stream, const char* rootFolder, QeThread* loopThread,
                                             const char* cache)
    : QeStorageMountDesc(devicePool), manager(storageManager), fileStream(stream), thread(loopThread)
{
    qeStringCopy(root, rootFolder != nullptr ? rootFolder : "", sizeof(root));
    qeStringCopy(cacheFolder, cache != nullptr ? cache : "", sizeof(cacheFolder));
}

const char* QeFileStreamMountDesc::typeName() const
{
    return "FileStream";
}

QeStorageDeviceFileStream::QeStorageDeviceFileStream(const QeFileStreamMountDesc& desc)
    : fileStream(desc.fileStream), pool(desc.pool), manager(desc.manager), wake(0, 0xFFFF), interrupt(false, false),
      gate(1, 0xFFFF), pending(*desc.pool),
      attachments(nullptr), attachmentCount(0),
      stopFlag(false), cacheOn(desc.cacheFolder[0] != '\0'), loopStarted(false), constructionError(QE_OK)
{
    qeStringCopy(root, desc.root, sizeof(root));
    qeStringCopy(cacheFolder, desc.cacheFolder, sizeof(cacheFolder));
    // One place for each attachment the device allows, so posting a pair normally needs no
    // allocation while the lock is held.
    if (pending.reserve(kAttachmentCount) != QE_OK) {
        constructionError = QE_ENOMEM;
        return;
    }
    // Starting the loop comes last because the other thread may enter it at once: the paths, the
    // list and the flags must be ready by then.
    if (desc.thread->run(deviceEntry, static_cast<QeRunLoop*>(this)) != QE_OK) {
        constructionError = QE_EALREADY;
        return;
    }
    loopStarted = true;
}

QeStorageDeviceFileStream::~QeStorageDeviceFileStream()
{
    // After a failed construction no loop runs, and waiting for its events would hang.
    if (loopStarted) {
        started.wait(QE_WAIT_INFINITE);
        stop();
        // The same steps as beginPost, but taken whether or not a cache is set.
        gate.wait(QE_WAIT_INFINITE);
        interrupt.set();
        lock.lock();
        stopFlag = true;
        // The loop may be blocked on an empty list. This extra count, which belongs to no pair,
        // lets step pass its first wait and see stopFlag.
        wake.release(1);
        lock.unlock();
        interrupt.reset();
        gate.release(1);
        stopped.wait(QE_WAIT_INFINITE);
    }
    // onFileStreamOpDone also removes pairs, so the listener is dropped before the list is walked
    // below without the lock.
    fileStream->forgetListener(this);
    // Requests still in flight: cancel their operations and complete them once the stream has let
    // go of the caller's memory. The manager lock is not held here (unmount drops it).
    for (Pending& p : pending)
        fileStream->cancel(p.op.get());
    for (Pending& p : pending) {
        // All operations were asked to cancel in the loop before, so these waits overlap instead
        // of adding up.
        p.op->getDoneEvent().wait(QE_WAIT_INFINITE);
        p.request->complete(p.op->getStatus(), p.op->getBytesDone());
    }
    pending.clear();
    // Completed requests may outlive the device: their attachments forget it and their operations.
    attachmentLock().lock();
    // The lock is held for the whole walk, so no attachment can be destroyed and a->next stays
    // valid. A null owner tells the attachment's destructor to leave the device alone.
    for (FileStreamAttachment* a = attachments; a != nullptr; a = a->next) {
        a->owner = nullptr;
        a->op.reset();
    }
    attachments = nullptr;
    attachmentCount = 0;
    attachmentLock().unlock();
}

uint32_t QeStorageDeviceFileStream::getAttachmentCount()
{
    // The count covers completed requests too, for as long as they keep their attachment, and
    // places that attach has reserved but not yet filled.
    attachmentLock().lock();
    uint32_t n = attachmentCount;
    attachmentLock().unlock();
    return n;
}

uint32_t QeStorageDeviceFileStream::getPendingCount()
{
    beginPost(); // the loop holds the lock while it waits
    uint32_t n = pending.size();
    endPost();
    return n;
}

bool QeStorageDeviceFileStream::fullPath(const char* path, char* out) const
{
    // Root and path are joined without a separator, so the root has to end in one: "/data/" and
    // "a/b" give "/data/a/b". A null path gives the root alone.
    int n = snprintf(out, QE_STORAGE_PATH_SIZE, "%s%s", root, path != nullptr ? path : "");
    // snprintf returns the length it needed without the terminator, so a result equal to the
    // buffer size is already too long. In that case out holds a cut-off path that must not be
    // used.
    return n >= 0 && n < static_cast<int>(QE_STORAGE_PATH_SIZE);
}

bool QeStorageDeviceFileStream::startPathRequest(const char* path, char* full, QEerrno tooLong,
                                                 QeStorageRequest* request) const
{
    // Dropped before the path is checked, so that a refused request does not keep its former
    // operation either.
    request->destroyAttachment();
    if (fullPath(path, full))
        return true;
    request->complete(tooLong);
    return false;
}

QeFileStreamOp* QeStorageDeviceFileStream::operationOf(QeStorageRequest* request) const
{
    if (request == nullptr)
        return nullptr;
    // The cast holds only for a request that this device served. The result is null for requests
    // answered without an operation, such as exists or a read from the cache. The attachment keeps
    // the operation alive, so callers that need it longer take a reference.
    FileStreamAttachment* a = static_cast<FileStreamAttachment*>(request->getAttachment());
    return a != nullptr ? a->op.get() : nullptr;
}

// Without a cache the loop is never woken for a pair, so it never holds the lock while it
// waits: the lock alone is enough.
void QeStorageDeviceFileStream::beginPost()
{
    if (!cacheOn) {
        lock.lock();
        return;
    }
    // The gate comes before the event. With two posters inside, the first to finish would reset
    // the event while the second still needed it to make the loop let go of the lock.
    gate.wait(QE_WAIT_INFINITE);
    interrupt.set();
    lock.lock();
}

void QeStorageDeviceFileStream::endPost()
{
    lock.unlock();
    if (!cacheOn)
        return;
    // Reset before the gate opens: step passes the gate before it waits, so it does not find a
    // stale event, and the next poster's signal cannot be wiped out.
    interrupt.reset();
    gate.release(1);
}

bool QeStorageDeviceFileStream::addPending(QeStorageRequest* request, QeFileStreamOp* op, bool* finishedNow)
{
    *finishedNow = false;
    Pending pair;
    pair.request = request;
    pair.op = op;
    // Pairs compare by request alone. A request already listed, as when a running one is
    // cancelled, is not added twice and keeps its single completion.
    if (pending.find(pair) >= 0)
        return true;
    if (!cacheOn) {
        // The listener is told after the done event is set and takes this lock: finished now
        // means its call found no pair, unfinished means its call is still to come.
        if (op->isFinished()) {
            *finishedNow = true;
            return true;
        }
        return pending.pushBack(static_cast<Pending&&>(pair)) == QE_OK;
    }
    if (pending.pushBack(static_cast<Pending&&>(pair)) != QE_OK)
        return false;
    // One count for each pair added; step takes it back when the pair leaves.
    wake.release(1);
    return true;
}

void QeStorageDeviceFileStream::onFileStreamOpDone(QeFileStreamOp* op)
{
    // This reference keeps the request alive between the removal of its pair and its completion.
    QeStorageRequestRef request;
    beginPost();
    for (uint32_t i = 0; i < pending.size(); ++i) {
        if (pending[i].op.get() == op && op->isFinished()) {
            request = pending[i].request;
            pending.eraseAtUnordered(i);
            break;
        }
    }
    endPost();
    // Completed outside the lock. When no pair was found, the poster saw the finished operation
    // itself and completes the request, so it is not completed twice.
    if (request)
        request->complete(op->getStatus(), op->getBytesDone());
}

void QeStorageDeviceFileStream::attach(const QeFileStreamOpRef& op, const char* path, QeStorageRequest* request)
{
    if (!op) {
        request->complete(QE_ENOMEM);
        return;
    }
    attachmentLock().lock();
    // The place is reserved under the lock before the allocation, so concurrent posts cannot pass
    // the limit together. If the pool then fails, the place is given back.
    bool room = attachmentCount < kAttachmentCount;
    attachmentCount += room ? 1 : 0;
    attachmentLock().unlock();
    void* memory = room ? pool->allocate(sizeof(FileStreamAttachment), alignof(FileStreamAttachment)) : nullptr;
    if (memory == nullptr) {
        if (room) {
            attachmentLock().lock();
            --attachmentCount;
            attachmentLock().unlock();
        }
        fileStream->cancel(op.get());
        op->getDoneEvent().wait(QE_WAIT_INFINITE); // the caller's memory must be free before we answer
        request->complete(QE_ENOMEM);
        return;
    }
    FileStreamAttachment* a = new (memory) FileStreamAttachment();
    a->op = op;
    // Copied, because continue and close calls read the path long after the caller's string may be
    // gone.
    qeStringCopy(a->path, path, sizeof(a->path));
    attachmentLock().lock();
    // The owner is set in the same locked section that links the attachment; the destructor relies
    // on a non-null owner meaning that it is in the list.
    a->owner = this;
    a->prev = nullptr;
    a->next = attachments;
    if (attachments != nullptr)
        attachments->prev = a;
    attachments = a;
    attachmentLock().unlock();
    request->setAttachment(a, pool);
    // The listener is set before the check below. An operation that ends in between is caught by
    // one of the two later checks, here or in addPending, and one that ends afterwards finds its
    // pair.
    if (!cacheOn)
        fileStream->setListener(op.get(), this);
    if (op->isFinished()) {
        request->complete(op->getStatus(), op->getBytesDone());
        return;
    }
    beginPost();
    bool finishedNow = false;
    bool added = addPending(request, op.get(), &finishedNow);
    endPost();
    if (finishedNow) {
        request->complete(op->getStatus(), op->getBytesDone());
        return;
    }
    // The list could not take the pair, so nobody else would complete this request.
    if (!added) {
        fileStream->cancel(op.get());
        op->getDoneEvent().wait(QE_WAIT_INFINITE); // the caller's memory must be free before we answer
        request->complete(QE_ENOMEM);
    }
}

QEerrno QeStorageDeviceFileStream::cancel(QeStorageRequest* request)
{
    QeFileStreamOp* op = operationOf(request);
    if (op == nullptr)
        return qeSetErrno(QE_EINVAL);
    // The lock is held across the cancel and the new pair, so a completing thread cannot look for
    // the pair before it is in place.
    beginPost();
    QEerrno result = fileStream->cancel(op);
    bool finishedNow = false;
    // The operation is still winding down. The request is made waitable again and completes when
    // the operation really ends; the caller gets QE_EINPROGRESS meanwhile.
    if (result == QE_EINPROGRESS) {
        request->rearm();
        addPending(request, op, &finishedNow);
    }
    endPost();
    if (finishedNow)
        request->complete(op->getStatus(), op->getBytesDone());
    return result;
}

QEerrno QeStorageDeviceFileStream::cancelAll()
{
    // Requests are not completed here. They finish along the usual path as their operations end,
    // so QE_OK does not mean that they are done.
    fileStream->cancelAll();
    return QE_OK;
}

QEerrno QeStorageDeviceFileStream::setPriority(QeStorageRequest* request, uint32_t priority)
{
    QeFileStreamOp* op = operationOf(request);
    if (op == nullptr)
        return qeSetErrno(QE_EINVAL);
    // The pending list is not touched, so no lock is needed.
    QEerrno err = fileStream->setPriority(op, priority);
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

void QeStorageDeviceFileStream::listDirectory(const char* pattern, QeDirectoryListing* listing,
                                              QeStorageRequest* request)
{
    char full[QE_STORAGE_PATH_SIZE];
    if (!startPathRequest(pattern, full, QE_ENAMETOOLONG, request))
        return;
    QEerrno err = fileStream->getFileSystem()->listDirectory(full, listing, QE_WAIT_INFINITE);
    // Not found counts as success when the listing holds entries, including any it held before the
    // call.
    if (err == QE_ENOENT && !listing->isEmpty())
        err = QE_OK;
    request->complete(err);
}



void QeStorageDeviceFileStream::exists(const char* path, QeStorageRequest* request)
{
    char full[QE_STORAGE_PATH_SIZE];
    if (!startPathRequest(path, full, QE_ENOENT, request))
        return;
    // Answered on the calling thread, which waits for the file system; no operation or attachment
    // is made.
    request->complete(fileStream->getFileSystem()->exists(full, QE_WAIT_INFINITE));
}

// The cache step: a file the file system keeps elsewhere is read from its copy below the cache
// folder when one exists. True when that answered the request.
bool QeStorageDeviceFileStream::cacheRead(const char* path, const char* full, QeStorageBuffer buffer,
                                          uint64_t offset, uint32_t size, uint32_t priority,
                                          QeStorageRequest* request)
{
    if (!cacheOn || manager == nullptr)
        return false;
    bool external = false;
    if (fileStream->getFileSystem()->isExternal(full, &external, QE_WAIT_INFINITE) != QE_OK || !external)
        return false;
    char copy[QE_STORAGE_PATH_SIZE];
    if (snprintf(copy, sizeof(copy), "%s%s", cacheFolder, path) >= static_cast<int>(sizeof(copy)))
        return false;
    QeErrnoScope scope;
    QeStorageRequestRef r = manager->requestReadInto(copy, buffer, offset, size, priority, true);
    // The calling thread waits for the copy. Any failure, such as a copy that does not exist,
    // returns false and the caller reads through the stream instead.
    if (!r || r->wait(QE_WAIT_INFINITE) != QE_OK)
        return false;
    request->complete(QE_OK, r->getResult());
    return true;
}

void QeStorageDeviceFileStream::read(const char* path, QeStorageBuffer buffer, uint64_t offset, uint32_t size,
                                     uint32_t priority, bool closeWhenDone, QeStorageRequest* request)
{
    char full[QE_STORAGE_PATH_SIZE];
    if (!startPathRequest(path, full, QE_ENAMETOOLONG, request))
        return;
    if (cacheRead(path, full, buffer, offset, size, priority, request))
        return;
    // The buffer stays the caller's and must remain valid until the request completes.
    attach(fileStream->queueRead(full, priority, offset, size, buffer.data, buffer.capacity, closeWhenDone), path,
           request);
}

void QeStorageDeviceFileStream::readContinue(QeStorageRequest* earlier, QeStorageBuffer buffer, uint64_t offset,
                                             bool absolute, uint32_t size, bool closeWhenDone,
                                             QeStorageRequest* request)
{
    // A reference, not a bare pointer, so the parent operation lives until the new one is queued.
    // The earlier request must keep its attachment until attach returns, as the path is copied
    // from it.
    QeFileStreamOpRef parent(operationOf(earlier));
    request->destroyAttachment();
    if (!parent) {
        request->complete(QE_EINVAL);
        return;
    }
    attach(fileStream->queueReadFrom(parent.get(), offset, absolute, size, buffer.data, buffer.capacity, closeWhenDone),
           static_cast<FileStreamAttachment*>(earlier->getAttachment())->path, request);
}

void QeStorageDeviceFileStream::readAligned(const char* path, QeIAllocPool* bufferPool, uint32_t alignment,
                                            uint32_t granule, QeStorageBuffer* outBuffer, uint64_t offset,
                                            uint32_t size, uint32_t priority, uint32_t extraBytes,
                                            QeStorageRequest* request)
{
    char full[QE_STORAGE_PATH_SIZE];
    if (!startPathRequest(path, full, QE_ENAMETOOLONG, request))
        return;
    QeFileSystem* fs = fileStream->getFileSystem();
    uint64_t fileSize = 0, stored = 0;
    uint32_t blocks = 0;
    bool transformed = false;
    QEerrno err = fs->getFileInfo(full, &fileSize, &stored, &blocks, &transformed, QE_WAIT_INFINITE);
    if (err != QE_OK) {
        request->complete(err);
        return;
    }
    // Sized in 64 bits: an offset past the end or a file that does not fit a 32-bit buffer is
    // refused instead of wrapping into a huge (or tiny) allocation.
    if (offset >= fileSize) {
        request->complete(QE_ERANGE);
        return;
    }
    uint64_t remaining = fileSize - offset;
    // A size of 0, or one beyond the end, means the rest of the file. With 10000 bytes, offset
    // 4000 and size 8000, n is 6000.
    uint64_t n = size != 0 && remaining >= size ? size : remaining;
    uint32_t unit = granule;
    bool toEnd = size == 0 || size >= remaining;
    uint32_t gran = fs->getReadGranularity();
    uint32_t blockUnit = gran * fs->getSectorsPerBlock();
    // A read to the end is rounded to the read granularity, a partial one to a whole block, unless
    // the caller's granule is larger.
    if (toEnd)
        unit = gran > unit ? gran : unit;
    else
        unit = blockUnit > unit ? blockUnit : unit;
    if (unit == 0)
        unit = 1;
    // Rounds up to whole units: n = 6000, no extra bytes and a unit of 4096 give 10095 / 4096 = 2
    // units, or 8192 bytes.
    uint64_t bytes = (n + extraBytes + unit - 1) / unit * unit;
    if (bytes > 0xFFFFFFFFu) {
        request->complete(QE_ERANGE);
        return;
    }
    uint32_t bufferAlign = fs->getBufferAlignment();
    if (alignment > bufferAlign)
        bufferAlign = alignment;
    void* data = bufferPool->allocate(static_cast<uint32_t>(bytes), bufferAlign);
    if (data == nullptr) {
        request->complete(QE_ENOMEM);
        return;
    }
    if (cacheRead(path, full, {data, static_cast<uint32_t>(bytes)}, offset, size, priority, request)) {
        *outBuffer = {data, static_cast<uint32_t>(bytes)};
        return;
    }
    QeFileStreamOpRef op =
        fileStream->queueRead(full, priority, offset, size, data, static_cast<uint32_t>(bytes), true);
    // QE_EFBIG is let through because the buffer was filled even though the file held more. Other
    // immediate failures give the buffer back to the pool; after a later failure it stays in
    // *outBuffer for the caller to free.
    if (!op || (op->isFinished() && op->getStatus() != QE_OK && op->getStatus() != QE_EFBIG)) {
        bufferPool->deallocate(data);
        *outBuffer = {nullptr, 0};
        request->complete(op ? op->getStatus() : QE_ENOMEM);
        return;
    }
    *outBuffer = {data, static_cast<uint32_t>(bytes)};
    // *outBuffer is set before this call, since attach may complete the request and wake a waiter
    // that reads it at once.
    attach(op, path, request);
}

void QeStorageDeviceFileStream::write(const char* path, QeStorageBuffer buffer, uint32_t size, uint32_t priority,
                                      bool closeWhenDone, QeStorageRequest* request)
{
    char full[QE_STORAGE_PATH_SIZE];
    if (!startPathRequest(path, full, QE_ENAMETOOLONG, request))
        return;
    attach(fileStream->queueWrite(full, buffer.data, buffer.capacity, size, priority, closeWhenDone), path, request);
}

void QeStorageDeviceFileStream::writeContinue(QeStorageRequest* earlier, QeStorageBuffer buffer, uint32_t size,
                                              bool closeWhenDone, QeStorageRequest* request)
{
    // As in readContinue, the earlier request must still carry its operation; without one the new
    // request ends with QE_EINVAL.
    QeFileStreamOpRef parent(operationOf(earlier));
    request->destroyAttachment();
    if (!parent) {
        request->complete(QE_EINVAL);
        return;
    }
    attach(fileStream->queueWriteNext(parent.get(), buffer.data, buffer.capacity, size, closeWhenDone),
           static_cast<FileStreamAttachment*>(earlier->getAttachment())->path, request);
}


void QeStorageDeviceFileStream::remove(const char* path, QeStorageRequest* request)
{
    char full[QE_STORAGE_PATH_SIZE];
    if (!startPathRequest(path, full, QE_ENAMETOOLONG, request))
        return;
    attach(fileStream->queueRemove(full, 2), path, request);
}

void QeStorageDeviceFileStream::openFile(const char* path, bool forWriting, uint32_t priority,
                                         QeStorageRequest* request)
{
    char full[QE_STORAGE_PATH_SIZE];
    if (!startPathRequest(path, full, QE_ENAMETOOLONG, request))
        return;
    attach(fileStream->queueOpen(full, forWriting, priority), path, request);
}

void QeStorageDeviceFileStream::closeFile(QeStorageRequest* openRequest, QeStorageRequest* request)
{
    // Only a request that still holds its operation can be closed; its path is passed on to the
    // closing request.
    QeFileStreamOpRef parent(operationOf(openRequest));
    request->destroyAttachment();
    if (!parent) {
        request->complete(QE_EINVAL);
        return;
    }
    attach(fileStream->queueClose(parent.get()), static_cast<FileStreamAttachment*>(openRequest->getAttachment())->path,
           request);
}

void QeStorageDeviceFileStream::prefetchList(uint32_t kind, const char* const* paths, uint32_t count, uint32_t flags)
{
    for (uint32_t i = 0; i < count; ++i)
        prefetch(kind, paths[i], flags);
}

void QeStorageDeviceFileStream::prefetch(uint32_t kind, const char* path, uint32_t flags)
{
    char full[QE_STORAGE_PATH_SIZE];
    // There is no request to report to, so a path that does not fit is silently skipped.
    if (fullPath(path, full))
        fileStream->getFileSystem()->hint(kind, full, flags);
}

void QeStorageDeviceFileStream::getFileSize(const char* path, uint64_t* size, uint64_t* storedSize,
                                            uint64_t* roundedSize, QeStorageRequest* request)
{
    *size = *storedSize = *roundedSize = 0;
    char full[QE_STORAGE_PATH_SIZE];
    if (!startPathRequest(path, full, QE_ENOENT, request))
        return;
    QeFileSystem* fs = fileStream->getFileSystem();
    uint64_t s = 0, stored = 0;
    uint32_t blocks = 0;
    bool transformed = false;
    QEerrno err = fs->getFileInfo(full, &s, &stored, &blocks, &transformed, QE_WAIT_INFINITE);
    if (err == QE_OK) {
        // The rounded size is what the file takes in whole read units: 5000 bytes at a granularity
        // of 4096 give 8192. On failure all three sizes stay 0.
        uint64_t g = fs->getReadGranularity();
        *size = s;
        *storedSize = stored;
        *roundedSize = g != 0 ? (s + g - 1) / g * g : s;
    }
    request->complete(err);
}

void QeStorageDeviceFileStream::getAttributes(const char* path, uint32_t* flags, QeStorageRequest* request)
{
    *flags = 0;
    char full[QE_STORAGE_PATH_SIZE];
    if (!startPathRequest(path, full, QE_ENOENT, request))
        return;
    QeFileSystem* fs = fileStream->getFileSystem();
    QEerrno err = fs->exists(full, QE_WAIT_INFINITE);
    if (err == QE_OK) {
        *flags |= 1;
        bool external = false;
        // Bit 1 means the file exists, bit 2 that it is kept elsewhere. If the second query fails,
        // its bit stays clear and the request still succeeds.
        if (fs->isExternal(full, &external, QE_WAIT_INFINITE) == QE_OK && external)
            *flags |= 2;
    }
    request->complete(err);
}


void QeStorageDeviceFileStream::step()
{
    // Waits until a pair exists, then puts the count back: counts are taken only when pairs leave
    // the list.
    if (wake.wait(QE_WAIT_INFINITE) == QE_OK)
        wake.release(1);
    if (stopFlag)
        return;
    // Passing through the gate lets a poster that has just interrupted the loop finish first;
    // otherwise the loop could take the lock again ahead of it.
    gate.wait(QE_WAIT_INFINITE);
    lock.lock();
    gate.release(1);
    // Pairs beyond the wait limit are not watched yet. They move up as earlier ones leave.
    uint32_t n = pending.size() < kMaxWaitPairs ? pending.size() : kMaxWaitPairs;
    if (n == 0 || stopFlag) {
        lock.unlock();
        return;
    }
    QeSyncObject* objects[QE_MAX_WAIT_OBJECTS];
    for (uint32_t i = 0; i < n; ++i)
        objects[i] = &pending[i].op->getDoneEvent();
    objects[n] = &interrupt;
    uint32_t index = n;
    QEerrno err = qeWaitForMultiple(objects, n + 1, QE_WAIT_INFINITE, false, &index);
    // With three pairs the events have indices 0 to 2 and the interrupt has 3. An interrupt only
    // ends this step, so that the poster gets the lock; the next step waits on the changed list.
    if (err != QE_OK || index >= n || !pending[index].op->isFinished()) {
        lock.unlock();
        return;
    }
    // Every finished pair leaves in this step, not only the one that fired: a burst of
    // completions then costs one wait instead of one each.
    QeStorageRequestRef requests[kMaxWaitPairs];
    QeFileStreamOpRef ops[kMaxWaitPairs];
    uint32_t count = 0;
    // Goes past the first n pairs too, bounded by the arrays. After an erase i stays, because
    // another pair may have taken that place.
    for (uint32_t i = 0; i < pending.size() && count < kMaxWaitPairs;) {
        if (!pending[i].op->isFinished()) {
            ++i;
            continue;
        }
        requests[count] = pending[i].request;
        ops[count] = pending[i].op;
        ++count;
        pending.eraseAtUnordered(i);
        // Takes back the count of the erased pair. Left in place, it would make the loop spin on
        // an empty list.
        wake.wait(0);
    }
    lock.unlock();

    // Runs without the lock, since the copy and the completions may take long and posters must not
    // wait for them.
    for (uint32_t i = 0; i < count; ++i) {
        QeFileStreamOp* op = ops[i].get();
        uint64_t bytes = op->getBytesDone();
        if (cacheOn && manager != nullptr && op->getKind() == QE_FSOP_READ && op->getStatus() == QE_OK) {
            char full[QE_STORAGE_PATH_SIZE];
            char copy[QE_STORAGE_PATH_SIZE];
            bool external = false;
            fileStream->getPath(op, full);
            fileStream->getFileSystem()->isExternal(full, &external, QE_WAIT_INFINITE);
            if (external && snprintf(copy, sizeof(copy), "%s%s", cacheFolder, full) < static_cast<int>(sizeof(copy))) {
                QeErrnoScope scope;
                uint32_t size = static_cast<uint32_t>(bytes);
                QeStorageRequestRef w = manager->requestWrite(copy, {op->getBuffer(), size}, size, 2, true);
                // The data is still in the caller's buffer, so the copy must end before the
                // request completes. The loop is blocked meanwhile, so the cache folder must lie
                // on another device. A failed copy does not change the request's status.
                if (w)
                    w->wait(QE_WAIT_INFINITE);
            }
        }
        requests[i]->complete(op->getStatus(), bytes);
    }
}

} // namespace qevo
