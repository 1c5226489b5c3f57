// The file stream thread: posting, pruning, choosing and accounting of block transfers.
// Invariant: an operation's status is written (only by the stream thread, or by the posting
// thread before it is queued) before its done event is set; list elements and open-set elements
// each hold one reference.
#include "architecture/low_level/storage/file_system/QeFileStream.h"

#include "architecture/low_level/storage/file_system/QeFileSystem.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/threads/QeThread.h"

#include <cstring>
#include <new>

namespace qevo {

// Sizes the operation pool and also the capacity reserved up front in the three lists, the open
// set and doneOps.
static constexpr uint32_t kOpCount = 512;
static constexpr uint32_t kThreadStack = 32768;

// Assigns into a local slot that is then forgotten, so the counted reference stays behind on
// behalf of the container or transfer that stores the bare pointer. Each takeRef needs one
// matching dropRef.
static void takeRef(QeFileStreamOp* op)
{
    QeStorageCounted* slot = nullptr;
    qeCountedAssign(&slot, op, QE_COUNTED_FILE_STREAM_OP);
}

static void dropRef(QeFileStreamOp* op)
{
    QeStorageCounted* slot = op;
    qeCountedAssign(&slot, nullptr, QE_COUNTED_FILE_STREAM_OP);
}

static uint32_t streamEntry(QeEvent*, void* data)
{
    static_cast<QeRunLoop*>(data)->run();
    return 0;
}

// --- QeFileStreamOp -----------------------------------------------------------------------

QeFileStreamOp::QeFileStreamOp(QeIAllocPool* pool, const char* opPath, uint32_t opKind, uint32_t opPriority)
    : owningPool(pool), done(false, false), status(QE_EINPROGRESS), kind(opKind), priority(opPriority), fileSize(0),
      blockCount(0), raw(true), direct(false), keepHandle(false), length(0), blocksToTransfer(0), start(0),
      firstBlock(0), buffer(nullptr), capacity(0), source(nullptr), finalStatus(QE_OK), bytesDone(0), blocksDone(0),
      handle(-1), cancelEvent(false, false), listener(nullptr)
{
    qeStringCopy(path, opPath != nullptr ? opPath : "", sizeof(path));
}

QeFileStreamOp::~QeFileStreamOp() = default;

// The pool pointer is copied out first because the destructor ends the life of the member that
// holds it.
void QeFileStreamOp::recycle()
{
    QeIAllocPool* pool = owningPool;
    this->~QeFileStreamOp();
    pool->deallocate(this);
}

// Both conditions are needed: the stream thread writes a final status some time before prune
// closes the handle and sets the done event, and until then the operation still counts as running
// for parentBlocks and cancel.
bool QeFileStreamOp::isFinished() const
{
    return getStatus() != QE_EINPROGRESS && const_cast<QeEvent&>(done).tryWait() == QE_OK;
}

// --- construction and posting ---------------------------------------------------------------

QeFileStream::QeFileStream(QeFileSystem* fs, QeIAllocPool* owner, uint32_t processor, uint32_t blocks)
    : fileSystem(fs), pool(owner), opPool(owner, kOpCount, sizeof(QeFileStreamOp), "FILE_STREAM_OPS"),
      lists{QeArray<QeFileStreamOp*>(*owner), QeArray<QeFileStreamOp*>(*owner), QeArray<QeFileStreamOp*>(*owner)},
      openSet(*owner), thread(nullptr), blocksPerTransfer(blocks != 0 ? blocks : 1), currentBuffer(0),
      queued(0, 0xFFFF), wakeEvent(true, false), stopFlag(false), asleep(false), wakes(0), valid(false), doneOps(*owner)
{
    blockSize = fileSystem->getBlockSize();
    bufferAlignment = fileSystem->getBufferAlignment();
    readGranularity = fileSystem->getReadGranularity();
    transferBytes = blocksPerTransfer * blockSize;
    // With 65536-byte blocks, two blocks per transfer and a granularity of 2048, transferBytes is
    // 131072 and each buffer gets 2048 + 131072 + 512 = 133632 bytes.
    bufferSize = readGranularity + transferBytes + 512;
    uint32_t align = bufferAlignment > 16 ? bufferAlignment : 16;
    for (TransferBuffer& b : buffers) {
        b.data = static_cast<unsigned char*>(pool->allocate(bufferSize, align));
        b.tag = -1;
    }
    memset(&previous, 0, sizeof(previous));
    // The thread is created only when every pool, buffer and reservation succeeded. Otherwise
    // valid stays false and enqueue ends each posted operation at once with QE_EIO.
    bool ok = opPool.isValid() && buffers[0].data != nullptr && buffers[1].data != nullptr &&
              openSet.reserve(kOpCount) == QE_OK && doneOps.reserve(kOpCount) == QE_OK;
    for (QeArray<QeFileStreamOp*>& list : lists)
        ok = ok && list.reserve(kOpCount) == QE_OK;
    thread = ok ? qeNewFromPool<QeThread>(pool, "QeFileStream", kThreadStack) : nullptr;
    if (thread != nullptr) {
        thread->setIdealProcessor(processor);
        valid = thread->run(streamEntry, static_cast<QeRunLoop*>(this)) == QE_OK;
    }
    if (!valid)
        qeTrace("QeFileStream: could not start (pools, buffers or thread)\n");
}

// Ends the thread and waits for it. A second call returns early because stopFlag is already set,
// and without a running thread there is nothing to wait for.
void QeFileStream::stopThread()
{
    if (!valid || stopFlag.load())
        return;
    started.wait(QE_WAIT_INFINITE);
    stop();
    // The flag is set under the list lock because enqueue tests it under the same lock: a post
    // either gets into a list before this point or is turned away with QE_ECANCELED.
    listLock.lock();
    stopFlag.store(true);
    // This extra count lets step get past its wait on an empty queue. The wake event below covers
    // the other place where step can sleep.
    queued.release(1);
    listLock.unlock();
    wakeEvent.set();
    fileSystem->stop();
    stopped.wait(QE_WAIT_INFINITE);
}

QeFileStream::~QeFileStream()
{
    // The thread must be gone before the buffers are freed, since transfers read into them.
    stopThread();
    qeDeleteFromPool(pool, thread);
    for (TransferBuffer& b : buffers)
        pool->deallocate(b.data);
    // Only reached without a thread: nothing was ever queued, or drain() emptied everything.
    for (QeArray<QeFileStreamOp*>& list : lists)
        for (QeFileStreamOp* op : list)
            dropRef(op);
    for (QeFileStreamOp* op : openSet)
        dropRef(op);
    for (QeFileStreamOp* op : doneOps)
        dropRef(op);
}

bool QeFileStream::isValid() const
{
    return valid;
}

QeArray<QeFileStreamOp*>& QeFileStream::listOf(uint32_t priority)
{
    // Priorities 0 and 1 have a list each and all larger values share the last one, so priority 7
    // lands in lists[2].
    return lists[priority < 2 ? priority : 2];
}

void QeFileStream::wake()
{
    wakeEvent.set();
}

void QeFileStream::setStatus(QeFileStreamOp* op, QEerrno code)
{
    // Release order publishes what was written to the operation before its status, for a reader
    // that loads the status with acquire order.
    op->status.store(code, std::memory_order_release);
}

// Checked on the caller's text: the operation keeps a copy cut to QE_STORAGE_PATH_SIZE, in which
// a legal path and a longer one that was cut look the same.
static bool pathTooLong(const char* path)
{
    // strnlen stops at the limit, so longer text is not scanned further. A path of exactly
    // QE_STORAGE_PATH_SIZE characters is refused because the copy also needs its terminator.
    return path != nullptr && strnlen(path, QE_STORAGE_PATH_SIZE) >= QE_STORAGE_PATH_SIZE;
}

// Returns null with errno QE_ENOMEM when the pool gives no memory, and the queue functions then
// return an empty reference. Otherwise they must hand the new operation to finishAtOnce or
// enqueue, which take the first reference to it.
QeFileStreamOp* QeFileStream::newOp(const char* path, uint32_t kind, uint32_t priority)
{
    void* memory = opPool.allocate(sizeof(QeFileStreamOp), alignof(QeFileStreamOp));
    if (memory == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return new (memory) QeFileStreamOp(&opPool, path, kind, priority);
}

// For operations that never enter a list: the caller gets an object that is already finished and
// carries the error. It does not pass through doneOps, so no listener is told.
QeFileStreamOpRef QeFileStream::finishAtOnce(QeFileStreamOp* op, QEerrno code)
{
    QeFileStreamOpRef ref(op);
    setStatus(op, code);
    op->done.set();
    return ref;
}

// Puts the operation into its priority list and the open set in one locked step, so the thread
// sees it in both or in neither. The local reference keeps it alive even if the thread finishes it
// before this returns.
QeFileStreamOpRef QeFileStream::enqueue(QeFileStreamOp* op)
{
    QeFileStreamOpRef ref(op);
    if (!valid)
        return finishAtOnce(op, QE_EIO);
    listLock.lock();
    if (stopFlag.load()) {
        listLock.unlock();
        return finishAtOnce(op, QE_ECANCELED);
    }
    // Room in the open set is reserved here so that the pushBack below cannot fail after the
    // parent has already left the set.
    if (listOf(op->priority).pushBack(op) != QE_OK || openSet.reserve(openSet.size() + 1) != QE_OK) {
        // Either of the two calls may have failed. Only if the list push succeeded is the
        // operation at the back and has to be taken off again.
        if (listOf(op->priority).size() > 0 && listOf(op->priority).back() == op)
            listOf(op->priority).popBack();
        listLock.unlock();
        return finishAtOnce(op, QE_ENOMEM);
    }
    takeRef(op);
    if (op->parent)
        leaveOpenSet(op->parent.get()); // the chained operation takes its parent's place
    openSet.pushBack(op);
    takeRef(op);
    // The semaphore counts listed operations: one release for each post, and one wait(0) when
    // prune or drain takes the operation out.
    queued.release(1);
    listLock.unlock();
    // The thread may be asleep with operations queued but none eligible, where the semaphore alone
    // would not rouse it.
    wake();
    return ref;
}

// Checks the requested range and turns it into blocks. A length of 0 means up to the end of the
// file, and a longer length is cut to that end. On an error the caller must finish the operation
// instead of queuing it.
QEerrno QeFileStream::setUpRead(QeFileStreamOp* op, uint64_t offset, uint32_t length, void* buffer, uint32_t capacity)
{
    // An empty file ends here for every offset, because 0 >= 0.
    if (offset >= op->fileSize)
        return QE_ERANGE;
    if (buffer == nullptr || capacity == 0)
        return QE_EINVAL;
    // finishPrevious decodes whole blocks straight into the caller's buffer and has no step that
    // skips leading bytes, so such a read must begin on a block boundary.
    if (!op->raw && offset % blockSize != 0)
        return QE_EFAULT;
    uint64_t len = op->fileSize - offset;
    if (length != 0 && length < len)
        len = length;
    op->finalStatus = QE_OK;
    // A buffer that is too small does not stop the read: it is filled, and the operation ends with
    // QE_EFBIG. Because that is its finalStatus, prune still treats it as a normal end.
    if (len > capacity) {
        len = capacity;
        op->finalStatus = QE_EFBIG;
    }
    uint64_t first = offset / blockSize;
    // The part of the first block before the offset counts too. With 65536-byte blocks, offset
    // 70000 and length 100000, first is 1 and the remainder is 4464, so (4464 + 100000 + 65535) /
    // 65536 gives 2 blocks.
    uint64_t blocks = (offset % blockSize + len + blockSize - 1) / blockSize;
    if (first + blocks > 0xFFFFFFFFu)
        return QE_ERANGE; // block numbers are 32-bit
    op->start = offset;
    op->length = len;
    op->firstBlock = static_cast<uint32_t>(first);
    op->blocksToTransfer = static_cast<uint32_t>(blocks);
    op->buffer = buffer;
    op->capacity = capacity;
    // A direct read lets whole blocks land in the caller's memory, past length if need be: 100000
    // bytes in two 65536-byte blocks need a capacity of 131072. chooseIn still asks the file
    // system before it uses this path.
    op->direct = op->raw && reinterpret_cast<uintptr_t>(buffer) % bufferAlignment == 0 && offset % blockSize == 0 &&
                 blocks * blockSize <= capacity;
    return QE_OK;
}

QeFileStreamOpRef QeFileStream::queueOpen(const char* path, bool forWriting, uint32_t priority)
{
    QeFileStreamOp* op = newOp(path, forWriting ? QE_FSOP_OPEN_WRITE : QE_FSOP_OPEN_READ, priority);
    if (op == nullptr)
        return QeFileStreamOpRef();
    if (pathTooLong(path))
        return finishAtOnce(op, QE_ENAMETOOLONG);
    bool transformed = false;
    QEerrno err = fileSystem->getFileInfo(path, &op->fileSize, &op->fileSize, &op->blockCount, &transformed,
                                          QE_WAIT_INFINITE);
    // A missing file is no error when opening for writing.
    if (err != QE_OK && !(forWriting && err == QE_ENOENT))
        return finishAtOnce(op, err);
    op->raw = !transformed;
    // Keeps the handle open after this operation ends, so that chained reads or writes can copy it
    // from here.
    op->keepHandle = true;
    return enqueue(op);
}

// The file lookup runs on the calling thread with an infinite wait, so this call can block. Lookup
// and range errors come back in an operation that is already finished. The buffer must stay valid
// until the operation is done, since the stream thread writes into it.
QeFileStreamOpRef QeFileStream::queueRead(const char* path, uint32_t priority, uint64_t offset, uint32_t length,
                                          void* buffer, uint32_t capacity, bool closeWhenDone)
{
    QeFileStreamOp* op = newOp(path, QE_FSOP_READ, priority);
    if (op == nullptr)
        return QeFileStreamOpRef();
    if (pathTooLong(path))
        return finishAtOnce(op, QE_ENAMETOOLONG);
    uint64_t stored = 0;
    bool transformed = false;
    QEerrno err = fileSystem->getFileInfo(path, &op->fileSize, &stored, &op->blockCount, &transformed,
                                          QE_WAIT_INFINITE);
    if (err != QE_OK)
        return finishAtOnce(op, err);
    op->raw = !transformed;
    err = setUpRead(op, offset, length, buffer, capacity);
    if (err != QE_OK)
        return finishAtOnce(op, err);
    op->keepHandle = !closeWhenDone;
    return enqueue(op);
}

QeFileStreamOpRef QeFileStream::queueReadFrom(QeFileStreamOp* parent, uint64_t offset, bool absolute, uint32_t length,
                                              void* buffer, uint32_t capacity, bool closeWhenDone)
{
    QeFileStreamOp* op = newOp(parent != nullptr ? parent->path : "", QE_FSOP_READ, parent ? parent->priority : 2);
    if (op == nullptr)
        return QeFileStreamOpRef();
    if (parent == nullptr || (parent->kind != QE_FSOP_READ && parent->kind != QE_FSOP_OPEN_READ))
        return finishAtOnce(op, QE_EINVAL);
    // A parent that is still running is accepted, whatever its later result. A finished one must
    // have ended with a code that leaves its range usable, which includes a read cut short by its
    // buffer.
    if (parent->isFinished()) {
        QEerrno s = parent->getStatus();
        if (s != QE_OK && s != QE_EFBIG && s != QE_ERANGE)
            return finishAtOnce(op, QE_EINVAL);
    }
    op->fileSize = parent->fileSize;
    op->blockCount = parent->blockCount;
    op->raw = parent->raw;
    // A relative offset counts from the end of the parent's range: start 1000, length 500 and
    // offset 20 give 1520. For an open as parent, start and length are both 0, so it counts from
    // the beginning of the file.
    uint64_t start = absolute ? offset : parent->start + parent->length + offset;
    QEerrno err = setUpRead(op, start, length, buffer, capacity);
    if (err != QE_OK)
        return finishAtOnce(op, err);
    op->parent = parent;
    op->keepHandle = !closeWhenDone;
    return enqueue(op);
}

QeFileStreamOpRef QeFileStream::queueWrite(const char* path, const void* data, uint32_t capacity, uint32_t length,
                                           uint32_t priority, bool closeWhenDone)
{
    QeFileStreamOp* op = newOp(path, QE_FSOP_WRITE, priority);
    if (op == nullptr)
        return QeFileStreamOpRef();
    if (pathTooLong(path))
        return finishAtOnce(op, QE_ENAMETOOLONG);
    // A null pointer passes this test because 0 is a multiple of every alignment. The later check
    // refuses it unless the length is 0, which is the way to open a file without writing to it.
    if (reinterpret_cast<uintptr_t>(data) % bufferAlignment != 0)
        return finishAtOnce(op, QE_EFAULT);
    if (capacity < length)
        return finishAtOnce(op, QE_ENOBUFS);
    if (data == nullptr && length != 0)
        return finishAtOnce(op, QE_EINVAL);
    // Only the pointer is kept, so the caller must leave the data unchanged and in place until the
    // operation is done.
    op->source = data;
    op->length = length;
    op->keepHandle = !closeWhenDone;
    return enqueue(op);
}

QeFileStreamOpRef QeFileStream::queueWriteNext(QeFileStreamOp* parent, const void* data, uint32_t capacity,
                                               uint32_t length, bool closeWhenDone)
{
    QeFileStreamOp* op = newOp(parent != nullptr ? parent->path : "", QE_FSOP_WRITE, parent ? parent->priority : 2);
    if (op == nullptr)
        return QeFileStreamOpRef();
    // An open for writing may start the chain as well as a write.
    if (parent == nullptr || (parent->kind != QE_FSOP_WRITE && parent->kind != QE_FSOP_OPEN_WRITE) ||
        (parent->isFinished() && parent->getStatus() != QE_OK))
        return finishAtOnce(op, QE_EINVAL);
    // A parent that closes its handle when done leaves nothing to write through.
    if (!parent->keepHandle)
        return finishAtOnce(op, QE_EPERM);
    uint64_t position = parent->kind == QE_FSOP_WRITE ? parent->start + parent->length : 0;
    // The chain can go on only from a granularity boundary: with a granularity of 2048, a parent
    // that ends at 4096 can be continued and one that ends at 5000 cannot. In effect only the last
    // write of a chain may have an odd length.
    if (position % readGranularity != 0 || reinterpret_cast<uintptr_t>(data) % bufferAlignment != 0)
        return finishAtOnce(op, QE_EFAULT);
    if (capacity < length)
        return finishAtOnce(op, QE_ENOBUFS);
    op->start = position;
    op->source = data;
    op->length = length;
    op->parent = parent;
    op->keepHandle = !closeWhenDone;
    return enqueue(op);
}

// Whether anything is open is not known yet at this point. issue looks for the handle along the
// parent chain when the close runs, and ends it with QE_EIO if there is none.
QeFileStreamOpRef QeFileStream::queueClose(QeFileStreamOp* parent)
{
    QeFileStreamOp* op = newOp(parent != nullptr ? parent->path : "", QE_FSOP_CLOSE, parent ? parent->priority : 2);
    if (op == nullptr)
        return QeFileStreamOpRef();
    if (parent == nullptr)
        return finishAtOnce(op, QE_EINVAL);
    op->parent = parent;
    return enqueue(op);
}

QeFileStreamOpRef QeFileStream::queueRemove(const char* path, uint32_t priority)
{
    QeFileStreamOp* op = newOp(path, QE_FSOP_REMOVE, priority);
    if (op == nullptr)
        return QeFileStreamOpRef();
    if (pathTooLong(path))
        return finishAtOnce(op, QE_ENAMETOOLONG);
    QEerrno err = fileSystem->exists(path, QE_WAIT_INFINITE);
    if (err != QE_OK)
        return finishAtOnce(op, err);
    return enqueue(op);
}

bool QeFileStream::inOpenSet(QeFileStreamOp* op) const
{
    return openSet.find(op) >= 0;
}

// The caller holds the list lock. Does nothing if the operation has already left, for instance
// when a second child is chained to the same parent. The dropped reference may be the last, so a
// caller that goes on using the operation needs another one.
void QeFileStream::leaveOpenSet(QeFileStreamOp* op)
{
    int64_t i = openSet.find(op);
    if (i < 0)
        return;
    openSet.eraseAtUnordered(static_cast<uint32_t>(i));
    dropRef(op);
}

// Only asks for the end: QE_EINPROGRESS means the thread will finish the operation later and the
// caller should wait on it, QE_OK that nothing was left to do.
QEerrno QeFileStream::cancel(QeFileStreamOp* op)
{
    if (op == nullptr)
        return QE_OK;
    QEerrno result = QE_OK;
    listLock.lock();
    if (op->done.tryWait() != QE_OK || op->getStatus() == QE_EINPROGRESS) {
        op->cancelEvent.set();
        result = QE_EINPROGRESS;
    } else if ((op->kind == QE_FSOP_READ || op->kind == QE_FSOP_WRITE) && op->keepHandle && inOpenSet(op) &&
               !stopFlag.load() && lists[2].pushBack(op) == QE_OK) {
        // Finished but holding its handle: queued again so that the thread closes it.
        takeRef(op);
        // The list's reference is taken before the open set's is dropped, so the count cannot
        // reach zero in between.
        leaveOpenSet(op);
        // Waiters block again from here. With the cancel event set, prune turns the status into
        // QE_ECANCELED, which differs from finalStatus, and so abandon closes the handle. The
        // earlier result is lost.
        op->done.reset();
        setStatus(op, QE_EINPROGRESS);
        op->cancelEvent.set();
        queued.release(1);
        result = QE_EINPROGRESS;
    }
    listLock.unlock();
    wake();
    return result;
}

void QeFileStream::cancelAll()
{
    listLock.lock();
    for (QeArray<QeFileStreamOp*>& list : lists)
        for (QeFileStreamOp* op : list)
            op->cancelEvent.set();
    for (QeFileStreamOp* op : openSet) {
        // Finished reads and writes that kept their handle are in no list any more, so they are
        // queued once more to have it closed. Unfinished ones were already marked in the loop
        // above.
        bool held = op->isFinished() && (op->kind == QE_FSOP_READ || op->kind == QE_FSOP_WRITE) && op->keepHandle;
        if (held && lists[2].pushBack(op) == QE_OK) {
            takeRef(op);
            op->done.reset();
            setStatus(op, QE_EINPROGRESS);
            op->cancelEvent.set();
            queued.release(1);
        }
        // Gives back the open set's reference for each element, since the set is cleared as a
        // whole. A queued element lives on through its list's reference.
        dropRef(op);
    }
    openSet.clear();
    listLock.unlock();
    wake();
}

QEerrno QeFileStream::setPriority(QeFileStreamOp* op, uint32_t newPriority)
{
    if (op == nullptr || op->priority == newPriority)
        return QE_OK;
    // The code below indexes lists with the priority itself, without the clamp in listOf, so
    // larger values must stop here.
    if (op->priority > 2)
        return QE_EDOOFUS;
    listLock.lock();
    QeArray<QeFileStreamOp*>& from = lists[op->priority];
    // An operation that is no longer in a list keeps its old priority, and the call still returns
    // QE_OK.
    int64_t i = from.find(op);
    if (i >= 0) {
        QeArray<QeFileStreamOp*>& to = listOf(newPriority);
        // Added to the new list before it is erased from the old one, so a failed push leaves the
        // operation queued where it was.
        if (to.pushBack(op) == QE_OK) {
            from.eraseAt(static_cast<uint32_t>(i)); // the reference moves with it
            op->priority = newPriority;
        }
    }
    listLock.unlock();
    wake();
    return QE_OK;
}

QEerrno QeFileStream::getPath(const QeFileStreamOp* op, char* out) const
{
    if (op == nullptr)
        return QE_EINVAL;
    // The caller's buffer must hold QE_STORAGE_PATH_SIZE characters.
    qeStringCopy(out, op->path, QE_STORAGE_PATH_SIZE);
    return QE_OK;
}

// --- the thread -----------------------------------------------------------------------------

bool QeFileStream::readByQueuedChild(const QeFileStreamOp* op, int32_t handle) const
{
    // Looks for a queued operation that has copied this handle and descends from op. The handle
    // number alone is not enough, so each candidate's parents are followed upwards. The callers
    // hold the list lock.
    for (const QeArray<QeFileStreamOp*>& list : lists)
        for (const QeFileStreamOp* q : list)
            if (q != op && q->handle == handle)
                for (const QeFileStreamOp* p = q->parent.get(); p != nullptr; p = p->parent.get())
                    if (p == op)
                        return true;
    return false;
}

// A chained read may start on the shared handle while its transformed parent waits for its last
// decode. When the parent then ends, the handle is left to that read, which closes it: closed here,
// the read would go on with a number the file system may hand to another file.
QEerrno QeFileStream::closeHandleOf(QeFileStreamOp* op)
{
    if (op->handle < 0)
        return QE_OK;
    int32_t h = op->handle;
    op->handle = -1;
    // ensureHandle copies one number down the chain, so it is wiped from the ancestors too.
    // Otherwise a later end of one of them would close the same handle again.
    for (QeFileStreamOp* p = op->parent.get(); p != nullptr; p = p->parent.get())
        if (p->handle == h)
            p->handle = -1;
    return readByQueuedChild(op, h) ? QE_OK : fileSystem->close(h);
}

void QeFileStream::clearTransfer(Transfer& t)
{
    if (t.op != nullptr)
        dropRef(t.op);
    // A zeroed bufferIndex looks like buffer 0, so a null op is what marks a transfer as empty.
    memset(&t, 0, sizeof(t));
}

// Ends an operation that failed or was cancelled: pending operations it continues end with 85,
// and the handle of the chain is closed once (taken from the parent when this one never opened).
void QeFileStream::abandon(QeFileStreamOp* op)
{
    // A pending decode of this operation is dropped first, because finishPrevious would use the
    // handle that is about to be closed.
    if (previous.op == op)
        clearTransfer(previous);
    for (QeFileStreamOp* p = op->parent.get(); p != nullptr; p = p->parent.get()) {
        if (op->handle < 0 && p->handle >= 0)
            op->handle = p->handle;
        if (p->getStatus() == QE_EINPROGRESS) {
            setStatus(p, QE_ECANCELED);
            if (previous.op == p)
                clearTransfer(previous); // its decode would need the handle closed below
        }
    }
    closeHandleOf(op);
    for (QeFileStreamOp* p = op->parent.get(); p != nullptr; p = p->parent.get())
        p->handle = -1;
    leaveOpenSet(op);
}

// Takes finished operations out of a list and does all the work due at their end. Runs under the
// list lock. Returns whether anything was removed, which tells step that a waiting child may now
// be eligible.
bool QeFileStream::prune(QeArray<QeFileStreamOp*>& list)
{
    bool changed = false;
    for (uint32_t i = 0; i < list.size();) {
        QeFileStreamOp* op = list[i];
        if (op->getStatus() == QE_EINPROGRESS && op->cancelEvent.tryWait() == QE_OK)
            setStatus(op, QE_ECANCELED);
        QEerrno status = op->getStatus();
        if (status == QE_EINPROGRESS) {
            ++i;
            continue;
        }
        // Compared with finalStatus and not with QE_OK, so a read that filled a short buffer and
        // ended with QE_EFBIG keeps its handle for chained reads instead of being abandoned.
        if (status != op->finalStatus) {
            abandon(op);
        } else if (!op->keepHandle) {
            QEerrno err = closeHandleOf(op);
            // A failed close replaces a plain success, while QE_EFBIG is kept because it tells the
            // caller more about the data.
            if (err != QE_OK && (status == QE_OK || status == QE_ERANGE))
                setStatus(op, err);
            leaveOpenSet(op);
        }
        // The index is not advanced, since another element may now be in this slot. op stays valid
        // because the list's reference is dropped only at the end of the loop body.
        list.eraseAtUnordered(i);
        // Shortens chains from the root so that a long one does not keep all its operations alive.
        // For A, B, C chained in that order, B lets go of A when it ends, and C can then let go of
        // B.
        if (op->parent && op->parent->isFinished() && !op->parent->parent)
            op->parent.reset();
        // Set after the close and the last status change, so that a waiter sees the final result.
        op->done.set();
        queued.wait(0);
        // Listeners are called later, once the list lock is released. doneOps holds its own
        // reference until then.
        if (op->listener.load() != nullptr && doneOps.pushBack(op) == QE_OK)
            takeRef(op);
        dropRef(op);
        changed = true;
    }
    return changed;
}

bool QeFileStream::parentBlocks(const QeFileStreamOp* op) const
{
    const QeFileStreamOp* p = op->parent.get();
    if (p == nullptr || p->isFinished())
        return false;
    // A child normally waits for its parent to finish. A read behind a read may start once all the
    // parent's blocks have been transferred, so the disc stays busy while the parent's last decode
    // is outstanding. Writes must wait, as they go through the handle without giving an offset.
    bool issuedAll = p->kind == QE_FSOP_READ && p->blocksDone >= p->blocksToTransfer;
    return !(op->kind == QE_FSOP_READ && issuedAll);
}

// Whether candidate (a, d, h) displaces the best read so far.
static bool displaces(uint32_t a, uint64_t d, bool h, uint32_t bestA, uint64_t bestD, bool bestH)
{
    if (a == QE_BLOCKS_ON_DISC && bestA != QE_BLOCKS_ON_DISC)
        return false;
    if (bestA == QE_BLOCKS_ALL_IN_BUFFER)
        return a == QE_BLOCKS_ALL_IN_BUFFER && d < bestD;
    if (a == QE_BLOCKS_ALL_IN_BUFFER)
        return true;
    // The shorter distance wins even against buffered data: a best read on disc at distance 50
    // stays ahead of a partly buffered candidate at 100.
    if (d != bestD)
        return d < bestD;
    if (a != bestA)
        return bestA == QE_BLOCKS_ON_DISC; // same distance: data already buffered wins
    return bestH && !h;
}

// Picks one transfer from the list. The first eligible write or remove is taken as soon as it is
// met. Reads are compared over the whole list, and a close or open is used only if no read is left
// to run. On success the transfer owns a reference.
bool QeFileStream::chooseIn(QeArray<QeFileStreamOp*>& list, Transfer* out)
{
    QeFileStreamOp* other = nullptr; // a chosen close or open
    QeFileStreamOp* best = nullptr;
    uint32_t bestAnswer = 0, bestBuffer = 0;
    uint64_t bestDistance = 0;
    bool bestAhead = false, bestDirect = false;
    for (QeFileStreamOp* op : list) {
        if (op->getStatus() != QE_EINPROGRESS || parentBlocks(op))
            continue;
        switch (op->kind) {
        case QE_FSOP_WRITE:
        case QE_FSOP_REMOVE: {
            if (op->kind == QE_FSOP_WRITE && op->length != 0 && op->bytesDone.load() >= op->length)
                continue;
            memset(out, 0, sizeof(*out));
            out->op = op;
            if (op->kind == QE_FSOP_WRITE) {
                uint64_t doneBytes = op->bytesDone.load();
                uint64_t left = op->length - doneBytes;
                // A write of 300000 bytes with transferBytes of 131072 goes out as 131072, 131072
                // and 37856 bytes, the last one marked as last.
                out->count = static_cast<uint32_t>(left < transferBytes ? left : transferBytes);
                out->source = static_cast<const unsigned char*>(op->source) + doneBytes;
                out->last = doneBytes + out->count >= op->length;
            }
            takeRef(op);
            return true;
        }
        case QE_FSOP_CLOSE:
            // A close takes precedence over an open found earlier. Among several closes the first
            // one stays.
            if (best == nullptr && (other == nullptr || other->kind != QE_FSOP_CLOSE))
                other = op;
            continue;
        case QE_FSOP_OPEN_READ:
        case QE_FSOP_OPEN_WRITE:
            if (best == nullptr && other == nullptr)
                other = op;
            continue;
        case QE_FSOP_READ:
            break;
        default:
            setStatus(op, QE_EDOOFUS);
            continue;
        }
        // Everything has been read and only the decode is outstanding, so there is nothing to
        // issue.
        if (op->blocksDone >= op->blocksToTransfer)
            continue;
        uint32_t next = op->firstBlock + op->blocksDone;
        uint32_t left = op->blocksToTransfer - op->blocksDone;
        uint32_t count = left < blocksPerTransfer ? left : blocksPerTransfer;
        // Each read is rated against both transfer buffers, the current one first. On a full tie
        // displaces returns false, so the current buffer is kept.
        for (uint32_t k = 0; k < 2; ++k) {
            uint32_t b = k == 0 ? currentBuffer : 1 - currentBuffer;
            uint32_t answer = 0;
            uint64_t distance = 0;
            bool ahead = false, directOk = false;
            QEerrno err = fileSystem->locateBlocks(op->path, next, count, buffers[b].tag, &answer, &distance, &ahead,
                                                   &directOk, QE_WAIT_INFINITE);
            if (err != QE_OK) {
                setStatus(op, err);
                break;
            }
            if (best != nullptr && !displaces(answer, distance, ahead, bestAnswer, bestDistance, bestAhead))
                continue;
            best = op;
            bestAnswer = answer;
            bestDistance = distance;
            bestAhead = ahead;
            bestDirect = directOk;
            // While a decode is pending, the other buffer still holds its data, so new data must
            // go into the current one. A read found entirely in a buffer uses that buffer as it
            // is.
            bestBuffer = previous.op == nullptr || answer == QE_BLOCKS_ALL_IN_BUFFER ? b : currentBuffer;
        }
    }
    memset(out, 0, sizeof(*out));
    // The status is tested again because the query for the second buffer may have failed after the
    // first one had made this read the best.
    if (best != nullptr && best->getStatus() == QE_EINPROGRESS) {
        uint32_t left = best->blocksToTransfer - best->blocksDone;
        out->op = best;
        out->firstBlock = best->firstBlock + best->blocksDone;
        out->count = left < blocksPerTransfer ? left : blocksPerTransfer;
        out->last = best->blocksDone + out->count >= best->blocksToTransfer;
        if (best->direct && bestDirect) {
            // Direct reads start on a block boundary, so finished blocks give the position in the
            // caller's buffer without any correction.
            uint64_t at = static_cast<uint64_t>(best->blocksDone) * blockSize;
            // Marks a transfer that bypasses the two buffers: issue then uses no buffer tag, and
            // account copies nothing.
            out->bufferIndex = -1;
            out->destination = static_cast<unsigned char*>(best->buffer) + at;
            out->destinationSize = static_cast<uint32_t>(best->capacity - at);
        } else {
            out->bufferIndex = static_cast<int32_t>(bestBuffer);
            out->destination = buffers[bestBuffer].data;
            out->destinationSize = bufferSize;
            currentBuffer = bestBuffer;
        }
    } else if (other != nullptr) {
        out->op = other;
    } else {
        return false;
    }
    // step releases the list lock before it issues the transfer, so the transfer needs a reference
    // of its own.
    takeRef(out->op);
    return true;
}

bool QeFileStream::choose(Transfer* out)
{
    // A list whose operations all wait on parents queued at another priority must not stall the
    // stream, so a list that offers nothing yields to the next.
    for (QeArray<QeFileStreamOp*>& list : lists)
        if (!list.isEmpty() && chooseIn(list, out))
            return true;
    return false;
}

QEerrno QeFileStream::ensureHandle(QeFileStreamOp* op)
{
    if (op->handle >= 0)
        return QE_OK;
    if (op->parent) {
        // A chained operation does not open the file itself: it copies the handle of the nearest
        // ancestor that has one.
        for (QeFileStreamOp* p = op->parent.get(); p != nullptr; p = p->parent.get()) {
            if (p->handle >= 0) {
                op->handle = p->handle;
                return QE_OK;
            }
        }
        return QE_EPERM; // the chain's file is no longer open
    }
    uint32_t mode = op->kind == QE_FSOP_WRITE || op->kind == QE_FSOP_OPEN_WRITE ? 1 : 0;
    return fileSystem->open(op->path, mode, &op->handle, QE_WAIT_INFINITE);
}

// Starts the chosen transfer; true when a read or write is now outstanding on the file system.
bool QeFileStream::issue(Transfer& t)
{
    QeFileStreamOp* op = t.op;
    QEerrno err = QE_OK;
    switch (op->kind) {
    case QE_FSOP_READ: {
        err = ensureHandle(op);
        if (err != QE_OK)
            break;
        int32_t tag = t.bufferIndex >= 0 ? buffers[t.bufferIndex].tag : -1;
        err = fileSystem->read(op->handle, t.destination, t.destinationSize, t.bufferIndex, t.firstBlock, t.count, &tag,
                               &t.inBufferOffset, &t.bytesAvailable, &op->cancelEvent, QE_WAIT_INFINITE);
        // Stored before the result is examined, so the tag follows what the read reported for this
        // buffer even when it failed.
        if (t.bufferIndex >= 0)
            buffers[t.bufferIndex].tag = tag;
        if (err == QE_OK || err == QE_EINPROGRESS)
            return true;
        break;
    }
    case QE_FSOP_WRITE:
        err = ensureHandle(op);
        if (err != QE_OK)
            break;
        // Opening the file was the whole job, so nothing is outstanding and step must not wait for
        // a transfer.
        if (op->length == 0) {
            setStatus(op, op->finalStatus);
            return false;
        }
        err = fileSystem->write(op->handle, t.source, t.count, QE_WAIT_INFINITE);
        if (err == QE_OK || err == QE_EINPROGRESS)
            return true;
        break;
    case QE_FSOP_REMOVE:
        err = fileSystem->remove(op->path, QE_WAIT_INFINITE);
        break;
    case QE_FSOP_OPEN_READ:
    case QE_FSOP_OPEN_WRITE:
        if (ensureHandle(op) != QE_OK)
            err = QE_EIO;
        break;
    case QE_FSOP_CLOSE: {
        QeFileStreamOp* p = op->parent.get();
        int32_t h = -1;
        for (QeFileStreamOp* q = p; q != nullptr && h < 0; q = q->parent.get())
            h = q->handle;
        if (h < 0) {
            err = QE_EIO; // nothing open
            break;
        }
        err = fileSystem->close(h);
        // Wipes every copy in the chain, so that no ancestor closes or uses the number again.
        for (QeFileStreamOp* q = p; q != nullptr; q = q->parent.get())
            if (q->handle == h)
                q->handle = -1;
        if (p != nullptr) {
            // issue runs without the list lock, while posting threads change the open set under
            // it.
            listLock.lock();
            leaveOpenSet(p);
            listLock.unlock();
        }
        break;
    }
    default:
        err = QE_EDOOFUS;
        break;
    }
    // Only the status is set here. Leaving the list and setting the done event are left to a later
    // prune.
    setStatus(op, err != QE_OK ? err : op->finalStatus);
    return false;
}

// Books a completed transfer: copies buffered raw data to the caller, advances the counters, and
// either ends the operation or leaves its decode to the next step.
void QeFileStream::account(Transfer& t, QEerrno result)
{
    QeFileStreamOp* op = t.op;
    if (result != QE_OK) {
        setStatus(op, result);
        return;
    }
    if (op->kind == QE_FSOP_WRITE) {
        op->bytesDone.fetch_add(t.count);
        op->blocksDone = 0;
        if (t.last)
            setStatus(op, op->finalStatus);
        return;
    }
    uint64_t skip0 = op->start % blockSize;
    uint64_t doneBefore = op->bytesDone.load();
    if (op->raw && t.bufferIndex >= 0) {
        // With 65536-byte blocks, start 70000, length 100000 and one block per transfer, skip0 is
        // 4464. The first transfer copies 61072 bytes to offset 0, the second copies the remaining
        // 38928 to offset 65536 - 4464 = 61072.
        uint64_t at = op->blocksDone == 0 ? 0 : static_cast<uint64_t>(op->blocksDone) * blockSize - skip0;
        uint64_t skip = op->blocksDone == 0 ? skip0 : 0;
        uint64_t available = t.bytesAvailable > skip ? t.bytesAvailable - skip : 0;
        uint64_t left = op->length > at ? op->length - at : 0;
        uint64_t n = available < left ? available : left;
        if (n > 0)
            memcpy(static_cast<unsigned char*>(op->buffer) + at,
                   buffers[t.bufferIndex].data + t.inBufferOffset + skip, n);
    }
    op->blocksDone += t.count;
    // Counts bytes of the requested range only, so a read cut short or starting inside a block
    // reports what the caller received.
    uint64_t span = static_cast<uint64_t>(op->blocksDone) * blockSize - skip0;
    op->bytesDone.store(span < op->length ? span : op->length, std::memory_order_release);
    if (op->raw) {
        if (t.last)
            setStatus(op, op->finalStatus);
        return;
    }
    // Not raw: the file system decodes it during the next step, while the next read runs.
    clearTransfer(previous);
    previous = t;
    // The decoded bytes go behind those of earlier transfers, hence the count from before this one
    // was added.
    previous.destination = static_cast<unsigned char*>(op->buffer) + doneBefore;
    previous.destinationSize = static_cast<uint32_t>(op->capacity - doneBefore);
    // The copy in previous needs its own reference, because step clears t right afterwards.
    takeRef(op);
    // The next read goes into the other buffer, so it does not overwrite data that is still to be
    // decoded.
    currentBuffer = 1 - currentBuffer;
}

// Decodes the transfer kept by account. The operation ends only with its last transfer or on an
// error. Earlier transfers leave it in progress.
void QeFileStream::finishPrevious()
{
    QeFileStreamOp* op = previous.op;
    if (op == nullptr)
        return;
    uint32_t bytes = 0;
    QEerrno err = fileSystem->finishTransfer(op->handle, previous.destination, previous.destinationSize,
                                             buffers[previous.bufferIndex].data + previous.inBufferOffset,
                                             previous.firstBlock, previous.count, &bytes, QE_WAIT_INFINITE);
    if (err != QE_OK)
        setStatus(op, err);
    else if (previous.last)
        setStatus(op, op->finalStatus);
    clearTransfer(previous);
}

void QeFileStream::step()
{
    // Blocks until something is queued, then puts the count back, because it stands for a listed
    // operation and is taken away by prune or drain.
    if (queued.wait(QE_WAIT_INFINITE) == QE_OK)
        queued.release(1);
    if (stopFlag.load())
        return;
    Transfer t;
    // The lock covers only the tidying and the choice. File system calls and listeners run without
    // it, so other threads can post meanwhile.
    listLock.lock();
    bool changed = false;
    for (QeArray<QeFileStreamOp*>& list : lists)
        changed = prune(list) || changed;
    bool chosen = choose(&t);
    listLock.unlock();
    tellListeners();

    // The new read is started first, the previous one is decoded while it runs, and only then is
    // it waited for. The decode must also come before account, which stores the next pending
    // transfer in previous.
    bool issued = chosen && issue(t);
    bool finished = previous.op != nullptr;
    finishPrevious();
    if (issued)
        account(t, fileSystem->wait(QE_WAIT_INFINITE));
    if (chosen)
        clearTransfer(t);
    // Operations are queued but none could be chosen: sleep until a post or a change.
    if (!chosen && !finished && !changed) {
        // A finished decode or a removed operation may have made a child eligible, so in those
        // cases the loop goes round again instead of sleeping.
        asleep.store(true);
        wakeEvent.wait(QE_WAIT_INFINITE);
        asleep.store(false);
        wakes.fetch_add(1);
    }
}

void QeFileStream::shutdown()
{
    // Comes first because it queues finished reads and writes that still hold a handle, and drain
    // then closes those handles.
    cancelAll();
    drain();
}

// Completes everything still queued with 85 and closes every handle, so that no waiter hangs.
void QeFileStream::drain()
{
    listLock.lock();
    // The pending decode is dropped before any handle it depends on is closed.
    clearTransfer(previous);
    for (QeArray<QeFileStreamOp*>& list : lists) {
        while (!list.isEmpty()) {
            QeFileStreamOp* op = list.back();
            list.popBack();
            if (op->getStatus() == QE_EINPROGRESS)
                setStatus(op, QE_ECANCELED);
            if (op->getStatus() != op->finalStatus) {
                abandon(op);
            } else {
                closeHandleOf(op); // nobody is left to close a kept handle
                leaveOpenSet(op);
            }
            // Set for every operation taken out, whether cancelled or complete, and before the
            // list's reference goes.
            op->done.set();
            queued.wait(0);
            if (op->listener.load() != nullptr && doneOps.pushBack(op) == QE_OK)
                takeRef(op);
            dropRef(op);
        }
    }
    // What is left in the open set is in no list, so its handles are closed here and its
    // references returned.
    for (QeFileStreamOp* op : openSet) {
        closeHandleOf(op);
        dropRef(op);
    }
    openSet.clear();
    listLock.unlock();
    tellListeners();
}

void QeFileStream::tellListeners()
{
    if (doneOps.isEmpty())
        return;
    // Held during the calls, so forgetListener cannot return while one of them is running.
    listenerLock.lock();
    for (QeFileStreamOp* op : doneOps) {
        // Loaded again because forgetListener may have cleared it since the operation was put into
        // doneOps.
        QeFileStreamListener* l = op->listener.load();
        if (l != nullptr)
            l->onFileStreamOpDone(op);
        dropRef(op);
    }
    doneOps.clear();
    listenerLock.unlock();
}

// prune and drain look at the listener when they remove the operation, so one that is set after
// that moment is not called for it.
void QeFileStream::setListener(QeFileStreamOp* op, QeFileStreamListener* l)
{
    op->listener.store(l);
}

void QeFileStream::forgetListener(QeFileStreamListener* l)
{
    // The thread moves an operation from a list to doneOps under the list lock and calls
    // listeners under the listener lock, never holding both: with both held every operation that
    // may still be told is in one of these.
    auto forget = [l](QeFileStreamOp* op) {
        QeFileStreamListener* expected = l;
        // Clears the pointer only if it is still this listener, so one set by somebody else is
        // left alone.
        op->listener.compare_exchange_strong(expected, nullptr);
    };
    // Waits for a round of calls in progress. The listener lock comes before the list lock, and a
    // new place that needs both must keep this order.
    listenerLock.lock();
    listLock.lock();
    for (QeArray<QeFileStreamOp*>& list : lists)
        for (QeFileStreamOp* op : list)
            forget(op);
    for (QeFileStreamOp* op : openSet)
        forget(op);
    for (QeFileStreamOp* op : doneOps)
        forget(op);
    listLock.unlock();
    listenerLock.unlock();
}

} // namespace qevo
