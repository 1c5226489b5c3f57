// The "qefs" device: index lookups on the calling thread, entry reads through the storage
// manager, decoding of encoded blocks, and the loop that finishes reads still running.
#include "architecture/low_level/storage/devices/QeStorageDeviceQeFS.h"

#include "architecture/low_level/storage/file_system/QeFileSystemQeFS.h"
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/threads/QeThread.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace qevo {

// One read in service: where its data goes and, for an encoded entry, what to decode.
struct QeStorageDeviceQeFS::Job {
    QeFSEntry entry;
    bool decode;               // the volume read fetched stored blocks into `staging`
    bool cancelled;            // complete with 85 once the volume read has stopped
    uint32_t firstBlock;
    // Stays 0 for a plain entry, as do firstBlock, skip and storedLength; startRead fills them in
    // only when `decode` is set.
    uint32_t count;
    uint32_t skip;             // bytes of the first decoded block before the range
    uint32_t length;           // bytes asked for
    uint32_t storedLength;
    // The volume read gets the address of this field and fills it in later, so a Job needs a fixed
    // place in memory. That is why it is allocated by itself and not kept inside `pending`, whose
    // elements move.
    QeStorageBuffer staging;   // from the device's pool
    QeStorageBuffer caller;    // read: the caller's buffer
    QeIAllocPool* outPool;     // readAligned: where the caller's buffer comes from
    uint32_t alignment;
    uint32_t granule;
    uint32_t extraBytes;
    // Null for read and set for readAligned; finish tells the two kinds of request apart by it.
    QeStorageBuffer* outBuffer;
};

namespace {

class ArchiveDeviceType : public QeNamedRegistration {
public:
    ArchiveDeviceType() : QeNamedRegistration("qefs", 1) {}
    // The object is built with placement new in a block from the mount's pool, so a device whose
    // construction failed is destroyed by hand and its block given back before null is returned.
    // The cast requires that desc really is a QeArchiveMountDesc, whose typeName gives the name
    // registered here.
    QeStorageDevice* create(const QeStorageMountDesc& desc) const override
    {
        if (desc.pool == nullptr)
            return nullptr;
        void* memory = desc.pool->allocate(sizeof(QeStorageDeviceQeFS), alignof(QeStorageDeviceQeFS));
        if (memory == nullptr)
            return nullptr;
        QeStorageDeviceQeFS* device = new (memory) QeStorageDeviceQeFS(static_cast<const QeArchiveMountDesc&>(desc));
        if (device->getError() != QE_OK) {
            device->~QeStorageDeviceQeFS();
            desc.pool->deallocate(memory);
            return nullptr;
        }
        return device;
    }
};

ArchiveDeviceType s_archiveDeviceType;

// The resolved entry of a file at `path`: 2 when there is none, 21 when it is a folder.
QEerrno findFile(const QeFSIndex& index, const char* path, QeFSEntry* out)
{
    // resolve can itself yield none, so the none test comes after both steps, and the folder test
    // looks at the resolved entry. *out is written only on success.
    QeFSEntry e = index.findPath(path);
    if (!e.isNone())
        e = index.resolve(e);
    if (e.isNone())
        return QE_ENOENT;
    if (index.isFolder(e.entry))
        return QE_EISDIR;
    *out = e;
    return QE_OK;
}

} // namespace

QeArchiveMountDesc::QeArchiveMountDesc(QeIAllocPool* devicePool, QeIAllocPool* loadPool, QeStorageManager* storage,
                                       const char* path, QeThread* loopThread)
    : QeStorageMountDesc(devicePool), indexPool(loadPool), manager(storage), thread(loopThread),
      indexCallback(nullptr), callbackObject(nullptr), key(nullptr), workerSet(nullptr)
{
    qeStringCopy(volumePath, path != nullptr ? path : "", sizeof(volumePath));
}

const char* QeArchiveMountDesc::typeName() const
{
    return "qefs";
}

// The first failure is kept in `error` and the later steps are skipped; create reads it through
// getError. The order matters: the decoder is built from the key text and block size of the loaded
// index, and the loop starts only when the index, the decoder and the pending list are ready for
// it.
QeStorageDeviceQeFS::QeStorageDeviceQeFS(const QeArchiveMountDesc& desc)
    : pool(desc.pool), manager(desc.manager), index(*desc.pool, desc.key), pending(*desc.pool), stopping(false),
      wake(0, 0xFFFF), gate(1, 0xFFFF), interrupt(false, false), ready(false), loopStarted(false), error(QE_OK)
{
    qeStringCopy(volumePath, desc.volumePath, sizeof(volumePath));
    // volumeFilePath searches for '/' alone when it cuts the folder out of this path.
    qeStringReplaceChar(volumePath, '\\', '/');
    if (manager == nullptr || desc.thread == nullptr) {
        error = QE_EINVAL;
        return;
    }
    error = loadIndex(desc);
    if (error == QE_OK && index.partSize() != 0) {
        qeTraceChannel("storage", "qefs: %s is split into part files\n", volumePath);
        error = QE_EIO;
    }
    if (error == QE_OK)
        error = decoder.create(pool, index.keyText(), index.blockSize());
    // Room is made up front so that posting a read seldom has to allocate; post still handles a
    // push that fails.
    if (error == QE_OK && pending.reserve(512) != QE_OK)
        error = QE_ENOMEM;
    if (error != QE_OK)
        return;
    decoder.setWorkerSet(desc.workerSet);
    QeRunLoop::startOnThread(this, desc.thread);
    // Tells the destructor that there is a loop to stop. After a failed construction it stays
    // false, and the waits on `started` and `stopped` are skipped.
    loopStarted = true;
    ready = true;
    if (desc.indexCallback != nullptr)
        desc.indexCallback(desc.callbackObject, index);
}

QeStorageDeviceQeFS::~QeStorageDeviceQeFS()
{
    if (loopStarted) {
        // The stop must not overtake the start of the loop, so wait until it has begun. What
        // follows is the same sequence post uses to get the lock from a waiting loop.
        QeSignalledRunLoop::started.wait(QE_WAIT_INFINITE);
        stop();
        gate.wait(QE_WAIT_INFINITE);
        interrupt.set();
        lock.lock();
        stopping = true;
        // With no pair pending the loop sleeps on `wake`; this extra count lets it through to see
        // `stopping`.
        wake.release(1);
        lock.unlock();
        interrupt.reset();
        gate.release(1);
        // From here on no loop touches `pending`, so the leftovers are walked without the lock.
        stopped.wait(QE_WAIT_INFINITE);
    }
    for (Pending& p : pending) {
        // A volume read still running may write its buffer: that memory is left to it.
        if (p.volume->isDone()) {
            if (p.job->staging.data != nullptr)
                pool->deallocate(p.job->staging.data);
            pool->deallocate(p.job);
        }
    }
    pending.clear();
    decoder.destroy();
    index.unload();
}

uint32_t QeStorageDeviceQeFS::getPendingCount()
{
    lock.lock();
    uint32_t n = pending.size();
    lock.unlock();
    return n;
}

// A whole read of the volume through the storage manager into a buffer from `from`.
QEerrno QeStorageDeviceQeFS::readVolume(const char* path, QeIAllocPool* from, uint64_t offset, uint32_t size,
                                        QeStorageBuffer* out)
{
    *out = {nullptr, 0};
    QeStorageRequestRef r = manager->requestRead(path, from, out, offset, size, 2, 0, 16);
    if (!r)
        return QE_ENOMEM;
    QEerrno err = r->wait(QE_WAIT_INFINITE);
    if (err == QE_OK && r->getResult() < size)
        err = QE_EIO;
    if (err != QE_OK && out->data != nullptr) {
        from->deallocate(out->data);
        *out = {nullptr, 0};
    }
    return err == QE_ETIMEDOUT ? QE_EINPROGRESS : err;
}

// Works in two passes: a small read finds out the kind of volume and the size of its index, then a
// second read from offset 0 fetches the whole index. Both buffers are temporary and go back to
// `from` before the function returns.
QEerrno QeStorageDeviceQeFS::loadIndex(const QeArchiveMountDesc& desc)
{
    QeIAllocPool* from = desc.indexPool != nullptr ? desc.indexPool : pool;
    QeStorageBuffer head;
    // The masked header of a plain index, or the key block of a signed one.
    QEerrno err = readVolume(volumePath, from, 0, QE_FS_HEADER_BYTES, &head);
    if (err != QE_OK)
        return err;
    bool isSigned = false;
    uint32_t size = 0;
    if (QeFSIndex::isMaskedHeader(static_cast<uint8_t*>(head.data))) {
        size = QeFSIndex::maskedIndexSize(static_cast<uint8_t*>(head.data));
    } else if (desc.key != nullptr) {
        // The plain header is too short for the signed form, so it is dropped and a larger block
        // is read from the same offset. If that read fails, readVolume has left nothing in `head`
        // to free.
        from->deallocate(head.data);
        err = readVolume(volumePath, from, 0, QE_FS_SIGNED_BLOCK_BYTES, &head);
        if (err != QE_OK)
            return err;
        uint8_t header[QE_FS_HEADER_BYTES];
        if (QeFSIndex::readHeaderBlock(*desc.key, static_cast<uint8_t*>(head.data), header) == QE_OK &&
            QeFSIndex::isMaskedHeader(header)) {
            isSigned = true;
            size = QeFSIndex::maskedIndexSize(header);
        }
    }
    from->deallocate(head.data);
    // Still 0 when neither form of header was recognised, which includes a signed volume mounted
    // without a key.
    if (size == 0) {
        qeTraceChannel("storage", "qefs: %s is not an archive volume\n", volumePath);
        return QE_EIO;
    }
    QeStorageBuffer body;
    err = readVolume(volumePath, from, 0, size, &body);
    if (err != QE_OK)
        return err;
    const uint8_t* bytes = static_cast<uint8_t*>(body.data);
    err = isSigned ? index.loadSigned(bytes, size) : index.loadPlain(bytes, size);
    from->deallocate(body.data);
    if (err != QE_OK) {
        qeTraceChannel("storage", "qefs: the index of %s does not load: %d\n", volumePath, int(err));
        // Running out of memory stays distinguishable; any other load failure is reported as a bad
        // volume.
        return err == QE_ENOMEM ? err : QE_EIO;
    }
    return QE_OK;
}

// Volume files are looked for beside the mounted volume. With volumePath "data/main.x" and the
// name "part.y", the slash is at 4, `folder` becomes 5 and the result is "data/part.y". Without a
// slash the name stands alone. Returns false for an unknown file number or a path that does not
// fit in QE_STORAGE_PATH_SIZE.
bool QeStorageDeviceQeFS::volumeFilePath(uint32_t volumeFile, char* out) const
{
    if (volumeFile >= index.volumeFileCount())
        return false;
    const char* slash = strrchr(volumePath, '/');
    int folder = slash != nullptr ? int(slash - volumePath) + 1 : 0;
    int n = snprintf(out, QE_STORAGE_PATH_SIZE, "%.*s%s", folder, volumePath, index.volumeFileName(volumeFile));
    return n > 0 && n < static_cast<int>(QE_STORAGE_PATH_SIZE);
}

// The loop sleeps in step while holding `lock`, so taking the lock alone could block until some
// read finishes. Setting `interrupt` ends that sleep. `gate` is held until `interrupt` is reset,
// which keeps the loop from taking the lock back first or waking again on the same signal.
void QeStorageDeviceQeFS::post(Pending&& pair)
{
    gate.wait(QE_WAIT_INFINITE);
    interrupt.set();
    lock.lock();
    QEerrno err = pending.pushBack(static_cast<Pending&&>(pair));
    // One count for each pair, added under the lock so that `wake` and `pending` stay in step.
    if (err == QE_OK)
        wake.release(1);
    lock.unlock();
    interrupt.reset();
    gate.release(1);
    if (err != QE_OK) {
        // No room to wait in the loop: finish it here.
        pair.volume->wait(QE_WAIT_INFINITE);
        finish(pair.request.get(), pair.volume.get(), pair.job);
    }
}

// Runs on the loop thread, or on the thread that started the read if the volume read was done at
// once or could not be queued. The volume read must have ended. It frees the job and completes the
// request exactly once, whatever the outcome.
void QeStorageDeviceQeFS::finish(QeStorageRequest* request, QeStorageRequest* volume, Job* job)
{
    QEerrno status = volume->getStatus();
    uint64_t result = volume->getResult();
    // Tested first, so a cancelled request ends as cancelled even if its volume read succeeded in
    // the meantime.
    if (job->cancelled) {
        status = QE_ECANCELED;
        result = 0;
    } else if (job->decode && status == QE_OK) {
        uint8_t* decoded = nullptr;
        uint32_t decodedSize = 0;
        // Decoding yields whole blocks except at the end of the file. With 65536-byte blocks, a
        // 170000-byte file and a read from 70000 to the end, firstBlock is 1 and count 2: `from`
        // is 65536, `span` 131072, `tail` 104464, so 104464 bytes are decoded.
        uint64_t from = uint64_t(job->firstBlock) * index.blockSize();
        uint64_t span = uint64_t(job->count) * index.blockSize();
        uint64_t tail = index.fileSize(job->entry.entry) - from;
        decodedSize = static_cast<uint32_t>(span < tail ? span : tail);
        if (result < job->storedLength) {
            qeTraceChannel("storage", "qefs: short volume read (%u of %u bytes)\n", uint32_t(result),
                           job->storedLength);
            status = QE_EIO;
        } else if ((decoded = static_cast<uint8_t*>(pool->allocate(decodedSize, 16))) == nullptr) {
            status = QE_ENOMEM;
        } else {
            uint32_t produced = 0;
            status = decoder.decode(index, job->entry.entry, job->firstBlock, job->count,
                                    static_cast<uint8_t*>(job->staging.data), decoded, decodedSize, &produced);
            if (status == QE_OK && produced != decodedSize)
                status = QE_EIO;
        }
        // Until now `result` counted stored bytes; from here it counts bytes of the file given to
        // the caller.
        result = 0;
        if (status == QE_OK && job->outBuffer == nullptr) {
            // A buffer that is too small still receives as much as fits, and the request then
            // completes with QE_EFBIG and that byte count.
            uint32_t n = job->length < job->caller.capacity ? job->length : job->caller.capacity;
            memcpy(job->caller.data, decoded + job->skip, n);
            result = n;
            status = n < job->length ? QE_EFBIG : QE_OK;
        } else if (status == QE_OK) {
            // Rounds the buffer up to a multiple of the granule: length 100, one extra byte and
            // granule 64 give (101 + 63) / 64 * 64 = 128. The sum is done in 64 bits so that a
            // size beyond 32 bits is noticed and refused instead of wrapping. The result reports
            // only `length`, not the padding.
            uint32_t unit = job->granule != 0 ? job->granule : 1;
            uint64_t bytes = (uint64_t(job->length) + job->extraBytes + unit - 1) / unit * unit;
            void* out = bytes <= 0xFFFFFFFFu ? job->outPool->allocate(uint32_t(bytes), job->alignment) : nullptr;
            if (out == nullptr) {
                status = QE_ENOMEM;
            } else {
                memcpy(out, decoded + job->skip, job->length);
                *job->outBuffer = {out, uint32_t(bytes)};
                result = job->length;
            }
        }
        if (decoded != nullptr)
            pool->deallocate(decoded);
    } else if (job->decode) {
        // A failed volume read may have counted stored bytes, which mean nothing to the caller of
        // an encoded read.
        result = 0;
    }
    if (job->staging.data != nullptr)
        pool->deallocate(job->staging.data);
    pool->deallocate(job);
    request->complete(status, result);
}

// Shared by read, which passes `buffer`, and readAligned, which passes `outPool` and `outBuffer`.
// Every early exit completes the request itself; after that, the job belongs to finish, reached
// directly or through post.
void QeStorageDeviceQeFS::startRead(const char* path, const QeStorageBuffer* buffer, QeIAllocPool* outPool,
                                    uint32_t alignment, uint32_t granule, QeStorageBuffer* outBuffer, uint64_t offset,
                                    uint32_t size, uint32_t priority, uint32_t extraBytes, QeStorageRequest* request)
{
    if (!ready) {
        request->complete(QE_ENOENT);
        return;
    }
    QeFSEntry e{};
    const QEerrno found = findFile(index, path, &e);
    if (found != QE_OK) {
        request->complete(found);
        return;
    }
    uint32_t fileSize = index.fileSize(e.entry);
    // An empty file read from 0 succeeds with zero bytes and no volume read; without this case the
    // range test below would refuse it.
    if (fileSize == 0 && offset == 0) {
        request->complete(QE_OK, uint64_t(0));
        return;
    }
    // An offset equal to the file size is refused as well. Past this point the offset is below a
    // 32-bit size, so the narrowing casts below lose nothing.
    if (offset >= fileSize) {
        request->complete(QE_ERANGE);
        return;
    }
    // A size of 0 means up to the end, and a larger one is cut there: in a 170000-byte file,
    // offset 70000 gives at most 100000.
    uint32_t length = fileSize - uint32_t(offset);
    if (size != 0 && size < length)
        length = size;
    char volumeFile[QE_STORAGE_PATH_SIZE];
    if (!volumeFilePath(index.volumeFile(e.entry), volumeFile)) {
        request->complete(QE_ENAMETOOLONG);
        return;
    }
    Job* job = static_cast<Job*>(pool->allocate(sizeof(Job), alignof(Job)));
    if (job == nullptr) {
        request->complete(QE_ENOMEM);
        return;
    }
    *job = {e, (index.flags(e.entry) & QE_FS_ENCODED) != 0, false, 0, 0, 0, length, 0, {nullptr, 0},
            buffer != nullptr ? *buffer : QeStorageBuffer{nullptr, 0}, outPool, alignment, granule, extraBytes,
            outBuffer};
    QeStorageRequestRef volume;
    if (!job->decode) {
        // Stored plain: the bytes at the entry's offset are the file.
        uint64_t start = index.copyOffset(e.entry) + offset;
        if (buffer != nullptr)
            volume = manager->requestReadInto(volumeFile, *buffer, start, length, priority, true);
        else
            volume = manager->requestRead(volumeFile, outPool, outBuffer, start, length, priority, extraBytes, alignment);
    } else {
        uint32_t bs = index.blockSize();
        // Finds the blocks that cover the range. With 65536-byte blocks, offset 70000 and length
        // 100000, firstBlock is 1, the last byte 169999 lies in block 2, so count is 2, and skip
        // is 70000 - 65536 = 4464.
        job->firstBlock = uint32_t(offset / bs);
        job->count = (uint32_t(offset) + length - 1) / bs - job->firstBlock + 1;
        job->skip = uint32_t(offset) - job->firstBlock * bs;
        uint64_t stored = index.runStoredSize(e.entry, job->firstBlock, job->count);
        if (stored > 0xFFFFFFFFu) {
            pool->deallocate(job);
            request->complete(QE_EFBIG);
            return;
        }
        job->storedLength = uint32_t(stored);
        volume = manager->requestRead(volumeFile, pool, &job->staging, index.blockOffset(e.entry, job->firstBlock),
                                      job->storedLength, priority, 0, 16);
    }
    if (!volume) {
        pool->deallocate(job);
        request->complete(QE_ENOMEM);
        return;
    }
    // Already finished, so there is nothing for the loop to wait for; any decoding is then started
    // from this thread.
    if (volume->isDone()) {
        finish(request, volume.get(), job);
        return;
    }
    post(Pending{QeStorageRequestRef(request), volume, job});
}

void QeStorageDeviceQeFS::read(const char* path, QeStorageBuffer buffer, uint64_t offset, uint32_t size,
                               uint32_t priority, bool, QeStorageRequest* request)
{
    startRead(path, &buffer, nullptr, 0, 0, nullptr, offset, size, priority, 0, request);
}

void QeStorageDeviceQeFS::readAligned(const char* path, QeIAllocPool* outPool, uint32_t alignment, uint32_t granule,
                                      QeStorageBuffer* outBuffer, uint64_t offset, uint32_t size, uint32_t priority,
                                      uint32_t extraBytes, QeStorageRequest* request)
{
    startRead(path, nullptr, outPool, alignment, granule, outBuffer, offset, size, priority, extraBytes, request);
}

void QeStorageDeviceQeFS::step()
{
    // Sleeps while nothing is pending, then puts the count back, because this is only a test. The
    // count is really used up further down, when a pair leaves the list.
    wake.wait(QE_WAIT_INFINITE);
    wake.release(1);
    if (stopping)
        return;
    // Queues behind a poster that has set `interrupt`, so the loop takes the lock only after the
    // change is made and the event reset. Giving the gate back at once lets the next poster
    // interrupt the wait below.
    gate.wait(QE_WAIT_INFINITE);
    lock.lock();
    gate.release(1);
    // The array holds 64 objects and the last one used is `interrupt`, which leaves 63 for reads.
    // With 70 pending, the last 7 are not watched yet; when slot 5 finishes, the pair at 69 moves
    // into it and is watched from the next step.
    uint32_t n = pending.size() < 63 ? pending.size() : 63;
    if (n == 0) {
        lock.unlock();
        return;
    }
    QeSyncObject* objects[64];
    for (uint32_t i = 0; i < n; ++i)
        objects[i] = &pending[i].volume->getEvent();
    objects[n] = &interrupt;
    uint32_t fired = n;
    QEerrno err = qeWaitForMultiple(objects, n + 1, QE_WAIT_INFINITE, false, &fired);
    // Woken by `interrupt`, or without a finished read: let go of the lock and start over in the
    // next step with a fresh look at the list.
    if (err != QE_OK || fired >= n || !pending[fired].volume->isDone()) {
        lock.unlock();
        return;
    }
    Pending done = static_cast<Pending&&>(pending[fired]);
    // The last pair fills the gap, so order is not kept; the test avoids moving a pair onto
    // itself.
    if (fired + 1 != pending.size())
        pending[fired] = static_cast<Pending&&>(pending.back());
    pending.popBack();
    // Takes back the count post added for this pair.
    wake.wait(0);
    lock.unlock();
    // Done without the lock, so that decoding and copying do not hold up posters. The pair has
    // left the list, so cancel can no longer find it.
    finish(done.request.get(), done.volume.get(), done.job);
}

// Marks the job under the lock, then cancels the volume read outside it; the local reference keeps
// that read alive in between. A request that is not in the list, for instance because it has
// already finished, gives QE_OK and nothing happens.
QEerrno QeStorageDeviceQeFS::cancel(QeStorageRequest* request)
{
    QeStorageRequestRef volume;
    gate.wait(QE_WAIT_INFINITE);
    interrupt.set();
    lock.lock();
    for (Pending& p : pending) {
        if (p.request.get() == request) {
            p.job->cancelled = true;
            volume = p.volume;
            break;
        }
    }
    lock.unlock();
    interrupt.reset();
    gate.release(1);
    if (!volume)
        return QE_OK;
    // The request completes (with 85) in the loop once the volume read has stopped.
    return manager->cancelRequest(volume);
}


// The priority that counts is that of the volume read, so the call is passed on to the device
// serving it. A request that is no longer pending, or whose volume read has no device, gives
// QE_EINVAL.
QEerrno QeStorageDeviceQeFS::setPriority(QeStorageRequest* request, uint32_t priority)
{
    QeStorageRequestRef volume;
    gate.wait(QE_WAIT_INFINITE);
    interrupt.set();
    lock.lock();
    for (Pending& p : pending)
        if (p.request.get() == request)
            volume = p.volume;
    lock.unlock();
    interrupt.reset();
    gate.release(1);
    if (!volume || volume->getDevice() == nullptr)
        return qeSetErrno(QE_EINVAL);
    return volume->getDevice()->setPriority(volume.get(), priority);
}

void QeStorageDeviceQeFS::listDirectory(const char* pattern, QeDirectoryListing* listing, QeStorageRequest* request)
{
    bool added = false;
    QEerrno err = qeFSListDirectory(index, pattern, listing, &added);
    // A pattern that leaves the listing empty is reported as not found, although the index walk
    // itself succeeded.
    if (err == QE_OK && listing->isEmpty())
        err = QE_ENOENT;
    request->complete(err);
}

// Unlike findFile this accepts folders too; an entry that does not resolve counts as absent.
void QeStorageDeviceQeFS::exists(const char* path, QeStorageRequest* request)
{
    QeFSEntry e = index.findPath(path);
    request->complete(!e.isNone() && !index.resolve(e).isNone() ? QE_OK : QE_ENOENT);
}

// The sizes are zeroed first, so they read 0 when the lookup fails. The rounded size is the next
// multiple of 32768: for 40000, (40000 + 32767) with the low 15 bits cleared is 65536.
void QeStorageDeviceQeFS::getFileSize(const char* path, uint64_t* size, uint64_t* storedSize, uint64_t* roundedSize,
                                      QeStorageRequest* request)
{
    *size = *storedSize = *roundedSize = 0;
    QeFSEntry e{};
    const QEerrno found = findFile(index, path, &e);
    if (found != QE_OK) {
        request->complete(found);
        return;
    }
    *size = index.fileSize(e.entry);
    *storedSize = index.storedSize(e.entry);
    *roundedSize = (*size + 0x7FFF) & ~uint64_t(0x7FFF);
    request->complete(QE_OK);
}














} // namespace qevo
