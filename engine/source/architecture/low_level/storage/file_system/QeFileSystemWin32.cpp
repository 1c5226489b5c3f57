// The Win32 block file system and the "filesystem" device.
#include "architecture/low_level/storage/file_system/QeFileSystemWin32.h"

#include "architecture/low_level/storage/files/QeWin32File.h"
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/text/QeWildcard.h"
#include "platform/win32/W32Error.h"
#include "platform/win32/W32File.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace qevo {

// Serves files of a folder tree on Win32 in two forms. The block file system hands out integer
// handles and runs one transfer at a time for the whole object: read or write starts it, and wait
// or poll must collect it before another transfer or a close is accepted. The storage device works
// inside the call itself: a request is completed before the method that received it returns, and a
// file left open is held under that request until a later call takes it over. Both use the same
// folder listing and pattern splitting.
static constexpr uint32_t kGranularity = 32768;
// Granule, offset and size must all be multiples of this before readAligned rounds its buffer up;
// it is also the smallest unit of that rounding.
static constexpr uint32_t kUnbufferedGranule = 0x8000;

// root + separator + path with every "/" made "\"; false when it does not fit.
static bool joinRoot(const char* root, const char* path, char* out)
{
    // The separator is added when neither side brings one: "C:\data" and "a/b.txt" give
    // "C:\data\a\b.txt". A root that is empty gets none, so the path then stands alone.
    size_t r = strlen(root);
    bool sep = r > 0 && root[r - 1] != '/' && root[r - 1] != '\\' && path[0] != '/' && path[0] != '\\';
    int n = snprintf(out, QE_STORAGE_PATH_SIZE, "%s%s%s", root, sep ? "\\" : "", path);
    // snprintf returns the length it wanted without the terminator, so a result equal to the
    // buffer size has already lost a character.
    if (n < 0 || n >= static_cast<int>(QE_STORAGE_PATH_SIZE))
        return false;
    // Conversion starts after the root's characters, so the root is left exactly as it was passed
    // in.
    for (char* p = out + r; *p != '\0'; ++p)
        if (*p == '/')
            *p = '\\';
    return true;
}

// Walks the whole folder with "*" and filters names here with qeWildcardMatch, so matching follows
// the storage wildcard rules and not those of the Win32 search. `folder` may come with or without
// its closing separator.
QEerrno qeListFolder(const char* folder, const char* namePattern, QeDirectoryListing* listing)
{
    char pattern[QE_STORAGE_PATH_SIZE];
    size_t n = strlen(folder);
    bool sep = n > 0 && folder[n - 1] != '\\' && folder[n - 1] != '/';
    if (snprintf(pattern, sizeof(pattern), "%s%s*", folder, sep ? "\\" : "") >= static_cast<int>(sizeof(pattern)))
        return qeSetErrno(QE_ENAMETOOLONG);
    w32::FindData data;
    w32::FindHandle find = w32::findFirstFile(pattern, &data);
    if (find == nullptr) {
        // The last error is read before any other call can replace it. A missing folder is an
        // ordinary answer and is returned without going through qeSetErrno, unlike other failures.
        uint32_t error = w32::getLastError();
        if (error == w32::kErrorFileNotFound || error == w32::kErrorPathNotFound)
            return QE_ENOENT;
        return qeSetErrnoFromWin32(error);
    }
    bool any = false;
    QEerrno err = QE_OK;
    do {
        // The continue still evaluates the loop condition, so skipping an entry moves on to the
        // next one.
        if (strcmp(data.name, ".") == 0 || strcmp(data.name, "..") == 0)
            continue;
        if (!qeWildcardMatch(namePattern, data.name))
            continue;
        err = (data.attributes & w32::kFileAttributeDirectory) ? listing->addFolder(data.name)
                                                               : listing->addFile(data.name);
        if (err != QE_OK)
            break;
        any = true;
    } while (w32::findNextFile(find, &data));
    // findNextFile gives false both at the end and on a failure; the last error tells them apart.
    // After a break `err` is already set and the last error says nothing about the walk.
    if (err == QE_OK && w32::getLastError() != w32::kErrorNoMoreFiles)
        err = qeSetErrnoFromWin32(w32::getLastError());
    // The handle is closed on every way out of the loop, but a failed close does not replace an
    // error found earlier.
    if (!w32::findClose(find) && err == QE_OK)
        err = qeSetErrno(QE_EIO);
    if (err != QE_OK)
        return err;
    // The listing may already hold names from an earlier call. QE_ENOENT therefore means that
    // nothing matched here and nothing was there before.
    return any || !listing->isEmpty() ? QE_OK : QE_ENOENT;
}

// Splits a listing pattern at its last "/" into a folder and a name pattern ("*" when empty).
static void splitPattern(const char* pattern, char* folder, char* name)
{
    // "/maps/a*.bin" gives the folder "/maps" and the name "a*.bin"; "/maps/" gives "/maps" and
    // "*"; "a*" gives an empty folder, which stands for the root.
    const char* slash = strrchr(pattern, '/');
    if (slash == nullptr) {
        folder[0] = '\0';
        qeStringCopy(name, pattern, QE_STORAGE_PATH_SIZE);
    } else {
        size_t n = static_cast<size_t>(slash - pattern);
        memcpy(folder, pattern, n);
        folder[n] = '\0';
        qeStringCopy(name, slash + 1, QE_STORAGE_PATH_SIZE);
    }
    if (name[0] == '\0')
        strcpy(name, "*");
}

// --- QeFileSystemWin32 ---------------------------------------------------------------------

QeFileSystemWin32::QeFileSystemWin32(const char* rootPath, uint32_t blockBytes, uint32_t handles, QeIAllocPool* owner,
                                     QeIoRetryHandler* handler)
    : blockSize(blockBytes), handleCount(handles), retryHandler(handler), pool(owner), bufferAlignment(4),
      readGranularity(kGranularity), sectorsPerBlock(blockBytes / kGranularity), freeHandles(*owner),
      openFiles(*owner), openWriters(0), busy(nullptr)
{
    root[0] = '\0';
    if (rootPath != nullptr && rootPath[0] != '\0') {
        // The Win32 call returns 0 on failure and the size it needs when the buffer is too small,
        // so both cases clear the root. Returning here also leaves the list of free handles empty,
        // and open then has no handle to give.
        uint32_t n = w32::getFullPathName(rootPath, sizeof(root), root);
        if (n == 0 || n >= sizeof(root)) {
            root[0] = '\0';
            return;
        }
        // The paths given by the devices start with "/"; the root carries none at its end.
        size_t len = strlen(root);
        // One character is kept, so a root that is nothing but a separator does not become empty.
        while (len > 1 && (root[len - 1] == '/' || root[len - 1] == '\\'))
            root[--len] = '\0';
    }
    // `openFiles` is indexed by handle number, so it gets its full size now. Reserving room for
    // all handles lets close put one back without growing the array. If either step fails no
    // handle is free, and an open that gets past its other checks ends in QE_EMFILE.
    if (openFiles.resize(handleCount, nullptr) != QE_OK || freeHandles.reserve(handleCount) != QE_OK)
        return;
    // Handles are taken from the back: with four of them the first open gets 3, and a handle just
    // closed is the next one given out.
    for (uint32_t i = 0; i < handleCount; ++i)
        freeHandles.pushBack(static_cast<int32_t>(i));
}

// Files still open are destroyed without the writer's close call that sets the final length; that
// happens in close alone.
QeFileSystemWin32::~QeFileSystemWin32()
{
    for (OpenFile* f : openFiles)
        if (f != nullptr)
            destroy(f);
}

// Frees the reader or writer, the record and its slot, and keeps `openWriters` in step. The handle
// number is not returned to `freeHandles`, which is the caller's part. `file` is gone afterwards.
void QeFileSystemWin32::destroy(OpenFile* file)
{
    qeDeleteFromPool(pool, file->reader);
    qeDeleteFromPool(pool, file->writer);
    openWriters -= file->mode == 1 ? 1 : 0;
    openFiles[static_cast<uint32_t>(file->handle)] = nullptr;
    pool->deallocate(file);
}

bool QeFileSystemWin32::fullPath(const char* path, char* out) const
{
    return path != nullptr && joinRoot(root, path, out);
}

// Gives null for a number out of range and for a slot that is not open. It takes no lock, so
// callers hold `lock` already.
QeFileSystemWin32::OpenFile* QeFileSystemWin32::lookup(int32_t handle) const
{
    if (handle < 0 || static_cast<uint32_t>(handle) >= openFiles.size())
        return nullptr;
    return openFiles[static_cast<uint32_t>(handle)];
}

// Any transfer in flight blocks the call, even one on another file, and QE_EBUSY comes before
// QE_EINVAL for a bad handle. Callers hold `lock`, so the answer stays true until they set `busy`.
QEerrno QeFileSystemWin32::lookupIdle(int32_t handle, OpenFile** file) const
{
    *file = lookup(handle);
    if (busy != nullptr)
        return QE_EBUSY;
    return *file != nullptr ? QE_OK : QE_EINVAL;
}

uint32_t QeFileSystemWin32::getBlockSize()
{
    return blockSize;
}

// Folders count as existing too. A path that does not fit is reported as missing and not as too
// long.
QEerrno QeFileSystemWin32::exists(const char* path, uint32_t)
{
    char full[QE_STORAGE_PATH_SIZE];
    if (!fullPath(path, full))
        return QE_ENOENT;
    return w32::getFileAttributes(full) != w32::kInvalidFileAttributes ? QE_OK : QE_ENOENT;
}

QEerrno QeFileSystemWin32::isExternal(const char*, bool* external, uint32_t)
{
    *external = false;
    return QE_ENOSYS;
}

// The outputs are cleared first, so a failure leaves zeros. Nothing is packed here, hence the
// stored size equals the size.
QEerrno QeFileSystemWin32::getFileInfo(const char* path, uint64_t* size, uint64_t* storedSize, uint32_t* blockCount,
                                       bool* transformed, uint32_t)
{
    *size = *storedSize = 0;
    *blockCount = 0;
    *transformed = false;
    char full[QE_STORAGE_PATH_SIZE];
    w32::FileAttributeData data;
    if (!fullPath(path, full) || !w32::getFileAttributesEx(full, &data))
        return QE_ENOENT;
    if (data.attributes & w32::kFileAttributeDirectory)
        return QE_EISDIR;
    *size = *storedSize = data.size;
    // Rounded up: 100000 bytes in blocks of 65536 make (100000 + 65535) / 65536 = 2 blocks, and an
    // empty file has none. A count beyond 32 bits is held at 0xFFFFFFFF.
    uint64_t blocks = (data.size + blockSize - 1) / blockSize;
    *blockCount = blocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(blocks);
    return QE_OK;
}

QEerrno QeFileSystemWin32::listDirectory(const char* pattern, QeDirectoryListing* listing, uint32_t)
{
    char folder[QE_STORAGE_PATH_SIZE];
    char name[QE_STORAGE_PATH_SIZE];
    char full[QE_STORAGE_PATH_SIZE];
    splitPattern(pattern, folder, name);
    if (!fullPath(folder, full))
        return qeSetErrno(QE_ENAMETOOLONG);
    return qeListFolder(full, name, listing);
}

uint32_t QeFileSystemWin32::getBufferAlignment()
{
    return bufferAlignment;
}

uint32_t QeFileSystemWin32::getReadGranularity()
{
    return readGranularity;
}

uint32_t QeFileSystemWin32::getSectorsPerBlock()
{
    return sectorsPerBlock;
}

// No block is kept in memory and no head position is tracked, so the answer is the same for any
// path and range: on disc, at distance 0, and readable straight into the caller's buffer.
QEerrno QeFileSystemWin32::locateBlocks(const char*, uint32_t, uint32_t, int32_t, uint32_t* answer, uint64_t* distance,
                                        bool* ahead, bool* directAllowed, uint32_t)
{
    *answer = QE_BLOCKS_ON_DISC;
    *distance = 0;
    *ahead = false;
    *directAllowed = true;
    return QE_OK;
}

// Opens a reader, or a writer when `mode` is 1. The conflict search, the choice of a handle and
// the entry in `openFiles` happen under one hold of `lock`; otherwise two writers of the same path
// could both pass the search. `*handle` stays -1 unless everything succeeded.
QEerrno QeFileSystemWin32::open(const char* path, uint32_t mode, int32_t* handle, uint32_t)
{
    *handle = -1;
    char full[QE_STORAGE_PATH_SIZE];
    if (!fullPath(path, full))
        return qeSetErrno(QE_ENAMETOOLONG);
    lock.lock();
    QEerrno err = QE_OK;
    // A reader learns its size from its own open; only a writer looks at the path first.
    w32::FileAttributeData data;
    bool writer = mode == 1;
    // When the query fails, its last error separates a missing folder from a missing file. A file
    // missing in an existing folder needs no preparation and falls through.
    if (writer && w32::getFileAttributesEx(full, &data)) {
        if (data.attributes & w32::kFileAttributeDirectory)
            err = QE_EISDIR;
        else if (data.attributes & w32::kFileAttributeReadOnly)
            err = QE_EROFS;
    } else if (writer && w32::getLastError() == w32::kErrorPathNotFound) {
        // Make the missing folders along the path, one by one.
        char folder[QE_STORAGE_PATH_SIZE];
        // Starts behind the separator that follows the root. With the root "C:\data" and the file
        // "C:\data\a\b\c.txt" the loop makes "C:\data\a" and then "C:\data\a\b"; the last name has
        // no separator after it and is left to the writer.
        size_t start = strlen(root) + 1;
        for (size_t i = start; full[i] != '\0' && err == QE_OK; ++i) {
            if (full[i] != '\\')
                continue;
            memcpy(folder, full, i);
            folder[i] = '\0';
            // A folder that is already there is no error, since the walk starts at the top and
            // usually meets some that exist.
            if (!w32::createDirectory(folder) && w32::getLastError() != w32::kErrorAlreadyExists)
                err = QE_EIO;
        }
    }
    // Only a writer, new or open, can conflict: readers alone skip the search.
    if (err == QE_OK && (writer || openWriters > 0)) {
        for (OpenFile* f : openFiles) {
            if (f != nullptr && strcmp(f->path, full) == 0 && (mode == 1 || f->mode == 1)) {
                err = QE_EACCES; // any number of readers; a writer excludes everyone
                break;
            }
        }
    }
    if (err == QE_OK && freeHandles.isEmpty())
        err = QE_EMFILE;
    OpenFile* record = nullptr;
    if (err == QE_OK) {
        // The record and the reader or writer are two allocations, and destroy gives them back
        // separately.
        record = static_cast<OpenFile*>(pool->allocate(sizeof(OpenFile), alignof(OpenFile)));
        void* io = pool->allocate(mode == 1 ? sizeof(QeWin32WriteFile) : sizeof(QeWin32ReadFile), 8);
        if (record == nullptr || io == nullptr) {
            pool->deallocate(record);
            pool->deallocate(io);
            record = nullptr;
            err = QE_ENOMEM;
        } else {
            // Both pointers are cleared before either is set, because the failure path below and
            // destroy decide by them which object exists.
            record->reader = nullptr;
            record->writer = nullptr;
            record->mode = mode == 1 ? 1 : 0;
            record->position = 0;
            strcpy(record->path, full);
            if (mode == 1) {
                record->writer = new (io) QeWin32WriteFile(retryHandler, 0);
                err = record->writer->open(full, 0);
            } else {
                record->reader = new (io) QeWin32ReadFile(retryHandler, 0);
                err = record->reader->open(full, QE_FILE_READ);
                if (err == QE_OK) {
                    // For a reader `position` is the file size, fixed at open, and read uses it as
                    // the end of the file. For a writer it is the offset of the next write,
                    // starting at 0.
                    record->position = record->reader->getFileSize64();
                } else {
                    // A folder fails the reader's open; only then is the path looked at.
                    uint32_t attributes = w32::getFileAttributes(full);
                    if (attributes != w32::kInvalidFileAttributes && (attributes & w32::kFileAttributeDirectory))
                        err = QE_EISDIR;
                }
            }
            // The record has no handle and is not counted in `openWriters` yet, so destroy cannot
            // be used. The object's destructor runs by hand, and then both allocations are
            // returned.
            if (err != QE_OK) {
                if (record->writer != nullptr)
                    record->writer->~QeWin32WriteFile();
                if (record->reader != nullptr)
                    record->reader->~QeWin32ReadFile();
                pool->deallocate(io);
                pool->deallocate(record);
                record = nullptr;
            }
        }
    }
    if (record != nullptr) {
        // From here on nothing can fail, so a handle leaves the free list only for a file that is
        // really open.
        record->handle = freeHandles.back();
        freeHandles.popBack();
        openFiles[static_cast<uint32_t>(record->handle)] = record;
        openWriters += record->mode == 1 ? 1 : 0;
        *handle = record->handle;
    }
    lock.unlock();
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

// Starts reading `count` blocks from `firstBlock` and returns QE_EINPROGRESS on success; the
// outcome comes from wait or poll. The buffer must stay valid until then. `*tag` is -1 because no
// transfer buffer's contents are remembered here.
QEerrno QeFileSystemWin32::read(int32_t handle, void* buffer, uint32_t size, int32_t, uint32_t firstBlock,
                                uint32_t count, int32_t* tag, uint32_t* inBufferOffset, uint32_t* bytes,
                                QeSyncObject* cancel, uint32_t)
{
    if (reinterpret_cast<uintptr_t>(buffer) % bufferAlignment != 0)
        return qeSetErrno(QE_EINVAL);
    *tag = -1;
    *inBufferOffset = 0;
    *bytes = 0;
    lock.lock();
    OpenFile* f = nullptr;
    QEerrno err = lookupIdle(handle, &f);
    if (err == QE_OK && f->mode != 0)
        err = QE_EPERM;
    if (err == QE_OK) {
        // Widened before multiplying: block 65536 of a 65536-byte block size lies at 4 GiB, which
        // 32 bits cannot hold.
        uint64_t start = static_cast<uint64_t>(blockSize) * firstBlock;
        uint64_t span = static_cast<uint64_t>(blockSize) * count;
        // With blocks of 65536, reading one block from block 1 of a 100000-byte file leaves 34464
        // bytes. `*bytes` becomes 34464 while the transfer asked for is 65536, two units of 32768.
        // A start at or past the end gives 0.
        uint64_t left = f->position > start ? f->position - start : 0;
        uint64_t n = left < span ? left : span;
        *bytes = static_cast<uint32_t>(n);
        // The transfer is rounded up to the granularity; the file's end cuts it short.
        uint64_t length = (n + readGranularity - 1) / readGranularity * readGranularity;
        if (length > size)
            length = size;
        err = f->reader->read(buffer, start, static_cast<uint32_t>(length), nullptr, cancel);
        if (err == QE_OK) {
            // Marks the whole file system busy until wait clears it, and records which file's
            // reader or writer has to be waited on.
            busy = f;
            err = QE_EINPROGRESS;
        }
    }
    lock.unlock();
    return err == QE_EINPROGRESS ? err : qeSetErrno(err);
}

// Appends at the writer's own position; the caller gives no offset. As with read, QE_EINPROGRESS
// means started, and the data must stay in place until wait reports the end.
QEerrno QeFileSystemWin32::write(int32_t handle, const void* data, uint32_t size, uint32_t)
{
    if (reinterpret_cast<uintptr_t>(data) % bufferAlignment != 0)
        return qeSetErrno(QE_EINVAL);
    lock.lock();
    OpenFile* f = nullptr;
    QEerrno err = lookupIdle(handle, &f);
    // Each write has to begin on a 32768 boundary, so only the last piece may have an uneven size.
    // After writing 40000 bytes the position is 40000 and a further write is refused with
    // QE_EPERM.
    if (err == QE_OK && (f->mode != 1 || f->position % readGranularity != 0))
        err = QE_EPERM;
    if (err == QE_OK) {
        err = f->writer->write(data, f->position, size, nullptr);
        if (err == QE_OK) {
            // The position moves when the write is accepted, not when it ends; close later uses it
            // as the length of the file.
            f->position += size;
            busy = f;
            err = QE_EINPROGRESS;
        }
    }
    lock.unlock();
    return err == QE_EINPROGRESS ? err : qeSetErrno(err);
}

// Refused with QE_EBUSY while a transfer is in flight, because that transfer still uses the reader
// or writer that would be destroyed here.
QEerrno QeFileSystemWin32::close(int32_t handle)
{
    lock.lock();
    OpenFile* f = nullptr;
    QEerrno err = lookupIdle(handle, &f);
    if (err == QE_OK) {
        if (f->mode == 1)
            err = f->writer->close(f->position); // the file ends at what was written
        // Reached even when the writer's close failed, so the handle is released either way and
        // the caller must not close it again. The argument `handle` is put back since `f` no
        // longer exists.
        destroy(f);
        freeHandles.pushBack(handle);
    }
    lock.unlock();
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QEerrno QeFileSystemWin32::remove(const char* path, uint32_t)
{
    // Called before `lock` is taken because poll takes it itself. It also collects a transfer that
    // has just ended, so that one does not stand in the way.
    if (poll() != QE_OK)
        return qeSetErrno(QE_EBUSY);
    char full[QE_STORAGE_PATH_SIZE];
    if (!fullPath(path, full))
        return qeSetErrno(QE_ENAMETOOLONG);
    lock.lock();
    QEerrno err = QE_OK;
    uint32_t attributes = w32::getFileAttributes(full);
    if (attributes == w32::kInvalidFileAttributes)
        err = QE_ENOENT;
    else if (attributes & w32::kFileAttributeDirectory)
        err = w32::removeDirectory(full) ? QE_OK
                                         : (w32::getLastError() == w32::kErrorDirNotEmpty ? QE_ENOTEMPTY : QE_EIO);
    else if (!w32::deleteFile(full))
        err = QE_EIO;
    lock.unlock();
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

// Uses lookup and not lookupIdle, so it can be asked while a transfer runs. The block number is
// ignored: even the last, shorter block is given the full block size.
QEerrno QeFileSystemWin32::getBlockInfo(int32_t handle, uint32_t, uint32_t* storedSize, uint32_t* encoding)
{
    lock.lock();
    OpenFile* f = lookup(handle);
    QEerrno err = f == nullptr ? QE_EINVAL : (f->mode == 1 ? QE_EPERM : QE_OK);
    if (err == QE_OK) {
        *storedSize = blockSize;
        *encoding = 0;
    }
    lock.unlock();
    return err;
}

QEerrno QeFileSystemWin32::reservedWrite()
{
    return QE_ENOSYS;
}

// A wait of zero length: QE_EINPROGRESS while the transfer runs, otherwise the same result as
// wait, including the release of `busy`.
QEerrno QeFileSystemWin32::poll()
{
    return wait(0);
}

// Returns the outcome of the transfer in flight and frees the file system for the next one. The
// outcome is given once: a second call finds nothing outstanding and returns QE_OK.
QEerrno QeFileSystemWin32::wait(uint32_t timeout)
{
    // Only the thread that starts transfers calls this; the lock is not held while waiting.
    lock.lock();
    OpenFile* f = busy;
    lock.unlock();
    if (f == nullptr)
        return QE_OK;
    QEerrno err = f->mode == 1 ? f->writer->wait(timeout) : f->reader->wait(timeout);
    // `busy` stays set on a timeout, so the caller can wait again and new transfers are still
    // refused.
    if (err == QE_ETIMEDOUT)
        return QE_EINPROGRESS;
    lock.lock();
    // Cleared before the result is examined, so a failed transfer does not leave the file system
    // busy for good.
    busy = nullptr;
    lock.unlock();
    if (err != QE_OK)
        return err;
    // The wait above only says that the transfer has ended; whether it succeeded is the status
    // kept by the reader or writer.
    return f->mode == 1 ? f->writer->getStatus() : f->reader->getStatus();
}

// Blocks are stored as they are and read delivers them in final form, so there is no second step
// to run.
QEerrno QeFileSystemWin32::finishTransfer(int32_t, void*, uint32_t, const void*, uint32_t, uint32_t, uint32_t* bytes,
                                          uint32_t)
{
    *bytes = 0;
    return QE_ENOSYS;
}

// The results of the single hints are ignored and the list as a whole succeeds.
QEerrno QeFileSystemWin32::hintList(uint32_t kind, const char* const* paths, uint32_t count, uint32_t flags)
{
    for (uint32_t i = 0; i < count; ++i)
        hint(kind, paths[i], flags);
    return QE_OK;
}

QEerrno QeFileSystemWin32::hint(uint32_t, const char*, uint32_t)
{
    return QE_OK;
}

// --- QeStorageDeviceWin32 ------------------------------------------------------------------

namespace {

// Makes devices for mount descriptions whose typeName is "filesystem". The static cast in create
// is valid only for a QeWin32MountDesc, so no other description class may use that name.
class Win32DeviceType : public QeNamedRegistration {
public:
    Win32DeviceType() : QeNamedRegistration("filesystem", 1) {}
    QeStorageDevice* create(const QeStorageMountDesc& desc) const override
    {
        if (desc.pool == nullptr)
            return nullptr;
        QeStorageDeviceWin32* device =
            qeNewFromPool<QeStorageDeviceWin32>(desc.pool, static_cast<const QeWin32MountDesc&>(desc));
        // The device's constructor cannot return an error; it leaves the root empty when the path
        // did not fit, and the half-made device is dropped here. A successful constructor leaves
        // at least "/".
        if (device != nullptr && device->getRoot()[0] == '\0') {
            qeDeleteFromPool(desc.pool, device);
            return nullptr;
        }
        return device;
    }
};

// Being at namespace scope, it is constructed during static initialisation, which passes the name
// to the registration base without a call from elsewhere.
Win32DeviceType s_win32DeviceType;

} // namespace

QeWin32MountDesc::QeWin32MountDesc(QeIAllocPool* devicePool, const char* rootPath, bool isAbsolute)
    : QeStorageMountDesc(devicePool), absolute(isAbsolute)
{
    // The result of the copy is kept because a shortened root would still look like a proper path;
    // the device's constructor checks it.
    rootFits = qeStringCopy(root, rootPath, sizeof(root));
}

const char* QeWin32MountDesc::typeName() const
{
    return "filesystem";
}

// Builds a root with forward slashes and one at its end. For a relative description in the working
// directory "C:\game" the root "/data" becomes "C:/game/data/".
QeStorageDeviceWin32::QeStorageDeviceWin32(const QeWin32MountDesc& desc)
    : pool(desc.pool), held(*desc.pool), pageSize(w32::getSystemPageSize())
{
    bool fits = desc.rootFits;
    if (desc.absolute) {
        qeStringCopy(root, desc.root, sizeof(root));
    } else {
        char cwd[QE_STORAGE_PATH_SIZE];
        uint32_t n = w32::getCurrentDirectory(sizeof(cwd), cwd);
        if (n == 0 || n >= sizeof(cwd))
            cwd[0] = '\0';
        const char* rel = desc.root;
        // Leading slashes are dropped because the separator is added below according to how the
        // working directory ends.
        while (*rel == '/')
            ++rel;
        size_t c = strlen(cwd);
        bool sep = c > 0 && cwd[c - 1] != '\\' && cwd[c - 1] != '/';
        int written = snprintf(root, sizeof(root), "%s%s%s", cwd, sep ? "\\" : "", rel);
        if (written < 0 || written >= static_cast<int>(sizeof(root)))
            fits = false;
    }
    qeStringReplaceChar(root, '\\', '/');
    size_t n = strlen(root);
    if (n == 0 || root[n - 1] != '/') {
        // fullPath joins without a separator of its own and relies on this closing slash. Two
        // characters must be free, the slash and the terminator.
        if (n + 1 < sizeof(root)) {
            root[n] = '/';
            root[n + 1] = '\0';
        } else {
            fits = false;
        }
    }
    if (!fits) {
        // A shortened root names another folder; paths are refused instead.
        qeTraceChannel("storage", "file system root does not fit in %u characters\n", QE_STORAGE_PATH_SIZE - 1);
        root[0] = '\0';
    }
    // readAligned divides by the page size, so it must not be zero.
    if (pageSize == 0)
        pageSize = 4096;
}

QeStorageDeviceWin32::~QeStorageDeviceWin32()
{
    for (Held& h : held)
        w32::closeFile(h.file);
    held.clear();
}

// Refuses a null path and a device whose root was cleared. Callers that need an error code report
// each refusal as QE_ENAMETOOLONG, or as QE_ENOENT where they only ask about a file.
bool QeStorageDeviceWin32::fullPath(const char* path, char* out) const
{
    if (path == nullptr || root[0] == '\0')
        return false;
    int n = snprintf(out, QE_STORAGE_PATH_SIZE, "%s%s", root, path);
    if (n < 0 || n >= static_cast<int>(QE_STORAGE_PATH_SIZE))
        return false;
    qeStringReplaceChar(out, '/', '\\');
    return true;
}

// Hands the open file to the device under `request`, so a later call can name that request to go
// on with it. If the list cannot grow the file is closed, and such a later call finds nothing.
void QeStorageDeviceWin32::keep(QeStorageRequest* request, w32::File* file)
{
    lock.lock();
    Held h{QeStorageRequestRef(request), file};
    if (held.pushBack(h) != QE_OK)
        w32::closeFile(file);
    lock.unlock();
}

// Removes the entry as well as finding it, so the file has one owner: the caller must now close it
// or keep it again. Null when the request holds no file.
w32::File* QeStorageDeviceWin32::take(QeStorageRequest* request)
{
    lock.lock();
    w32::File* file = nullptr;
    for (uint32_t i = 0; i < held.size(); ++i) {
        if (held[i].request.get() == request) {
            file = held[i].file;
            held.eraseAtUnordered(i);
            break;
        }
    }
    lock.unlock();
    return file;
}

// To be called straight after the failing call, before another one can change the thread's last
// error.
static QEerrno mappedError()
{
    return qeErrnoFromWin32(w32::getLastError());
}

// `*file` is set only on success, and the caller then has to close or keep it. `size` may be null,
// as openFile passes it. Sharing is for reading only, so the open fails while somebody has the
// file open for writing.
QEerrno QeStorageDeviceWin32::openRead(const char* path, w32::File** file, uint64_t* size)
{
    char full[QE_STORAGE_PATH_SIZE];
    if (!fullPath(path, full))
        return QE_ENAMETOOLONG;
    w32::File* f = w32::createFile(full, w32::kGenericRead, w32::kFileShareRead, w32::kOpenExisting, 0, size);
    if (f == nullptr)
        return mappedError();
    *file = f;
    return QE_OK;
}

// Works has ended by the time a read or write method returns, so the thing left to cancel is a
// file held open. A request that holds none is not touched, and the answer is QE_OK all the same.
QEerrno QeStorageDeviceWin32::cancel(QeStorageRequest* request)
{
    w32::File* file = take(request);
    if (file != nullptr) {
        w32::closeFile(file);
        request->complete(QE_ECANCELED);
    }
    return QE_OK;
}

QEerrno QeStorageDeviceWin32::cancelAll()
{
    // The reference is copied under the lock, which is then released because cancel locks again
    // through take. If another thread took the file in between, cancel finds nothing and the loop
    // goes on with what is left.
    for (;;) {
        lock.lock();
        QeStorageRequestRef request = held.isEmpty() ? QeStorageRequestRef() : held.back().request;
        lock.unlock();
        if (!request)
            return QE_OK;
        cancel(request.get());
    }
}

QEerrno QeStorageDeviceWin32::setPriority(QeStorageRequest*, uint32_t)
{
    return QE_ENODEV;
}

void QeStorageDeviceWin32::listDirectory(const char* pattern, QeDirectoryListing* listing, QeStorageRequest* request)
{
    char folder[QE_STORAGE_PATH_SIZE];
    char name[QE_STORAGE_PATH_SIZE];
    char full[QE_STORAGE_PATH_SIZE];
    splitPattern(pattern, folder, name);
    if (!fullPath(folder, full)) {
        request->complete(QE_ENAMETOOLONG);
        return;
    }
    request->complete(qeListFolder(full, name, listing));
}

// Makes one folder and not its parents: a missing parent gives QE_ENOENT and an existing name
// QE_EEXIST.
void QeStorageDeviceWin32::createDirectory(const char* path, QeStorageRequest* request)
{
    char full[QE_STORAGE_PATH_SIZE];
    QEerrno status = QE_OK;
    if (!fullPath(path, full))
        status = QE_ENAMETOOLONG;
    else if (!w32::createDirectory(full))
        status = w32::getLastError() == w32::kErrorAlreadyExists ? QE_EEXIST
                 : w32::getLastError() == w32::kErrorPathNotFound ? QE_ENOENT
                                                                  : mappedError();
    request->complete(status);
}

void QeStorageDeviceWin32::getFreeSpace(const char* path, uint64_t* bytes, QeStorageRequest* request)
{
    char full[QE_STORAGE_PATH_SIZE];
    *bytes = 0;
    QEerrno status = QE_OK;
    if (!fullPath(path, full))
        status = QE_ENAMETOOLONG;
    else if (!w32::getDiskFreeSpaceEx(full, bytes))
        status = mappedError();
    request->complete(status);
}

void QeStorageDeviceWin32::exists(const char* path, QeStorageRequest* request)
{
    char full[QE_STORAGE_PATH_SIZE];
    bool found = fullPath(path, full) && w32::getFileAttributes(full) != w32::kInvalidFileAttributes;
    request->complete(found ? QE_OK : QE_ENOENT);
}

// Repeats short reads until `wanted` bytes have arrived. Callers limit `wanted` to what the file
// holds, so a read of 0 bytes before that is an error. `*done` counts what arrived even on
// failure; wanting 0 bytes succeeds at once.
QEerrno QeStorageDeviceWin32::readFully(w32::File* file, void* buffer, uint32_t wanted, uint32_t* done)
{
    *done = 0;
    while (*done < wanted) {
        uint32_t n = 0;
        if (!w32::readFile(file, static_cast<char*>(buffer) + *done, wanted - *done, &n, nullptr))
            return mappedError();
        if (n == 0)
            return QE_EIO;
        *done += n;
    }
    return QE_OK;
}

void QeStorageDeviceWin32::read(const char* path, QeStorageBuffer buffer, uint64_t offset, uint32_t size, uint32_t,
                                bool closeWhenDone, QeStorageRequest* request)
{
    w32::File* file = nullptr;
    uint64_t fileSize = 0;
    QEerrno opened = openRead(path, &file, &fileSize);
    if (opened != QE_OK) {
        request->complete(opened);
        return;
    }
    // A start exactly at the end is allowed and reads 0 bytes.
    if (offset > fileSize) {
        w32::closeFile(file);
        request->complete(QE_ERANGE);
        return;
    }
    // With a buffer of 4096 and a file of 10000 bytes, size 0 reads 4096 and ends in QE_EFBIG,
    // size 1000 reads 1000 and ends in QE_OK, and size 8192 does not fit and is treated like 0.
    // QE_EFBIG therefore comes together with valid data.
    uint32_t wanted = size != 0 && size <= buffer.capacity ? size : buffer.capacity;
    QEerrno status = QE_EFBIG;
    if (fileSize - offset <= wanted) {
        wanted = static_cast<uint32_t>(fileSize - offset);
        status = QE_OK;
    } else if (size != 0 && size <= buffer.capacity) {
        status = QE_OK; // the caller asked for exactly this much
    }
    uint32_t done = 0;
    QEerrno err = QE_OK;
    if (!w32::setFilePointerEx(file, static_cast<int64_t>(offset), nullptr, w32::kFileBegin))
        err = mappedError();
    if (err == QE_OK)
        err = readFully(file, buffer.data, wanted, &done);
    if (err != QE_OK) {
        w32::closeFile(file);
        request->complete(err, done);
        return;
    }
    // The file is closed at its end even if the caller wanted it open, and a continuation then
    // gets QE_EIO. It has to be kept before the request completes, because completion may set off
    // a continuation that looks for it at once.
    if (closeWhenDone || offset + done >= fileSize)
        w32::closeFile(file);
    else
        keep(request, file);
    request->complete(status, done);
}

// Goes on with the file held under `earlier` and, unless it is closed, holds it under `request`
// from then on. The next continuation must therefore name the newest request; an older one no
// longer finds the file.
void QeStorageDeviceWin32::readContinue(QeStorageRequest* earlier, QeStorageBuffer buffer, uint64_t offset,
                                        bool absolute, uint32_t size, bool closeWhenDone, QeStorageRequest* request)
{
    w32::File* file = take(earlier);
    if (file == nullptr) {
        request->complete(QE_EIO);
        return;
    }
    uint64_t position = 0;
    uint64_t fileSize = 0;
    if (!w32::getFileSizeEx(file, &fileSize)) {
        QEerrno err = mappedError();
        w32::closeFile(file);
        // A last error that maps to QE_OK must not turn this failure into a success.
        request->complete(err != QE_OK ? err : QE_EIO);
        return;
    }
    // A seek the file refuses (before its start) is as out of range as one past its end; the
    // file position is then unchanged and must not be read from.
    if (!w32::setFilePointerEx(file, static_cast<int64_t>(offset), &position,
                               absolute ? w32::kFileBegin : w32::kFileCurrent) ||
        position > fileSize) {
        w32::closeFile(file);
        request->complete(QE_ERANGE);
        return;
    }
    // An explicit size is cut to the buffer. Unlike read, a piece of just the requested size still
    // ends in QE_EFBIG while more of the file follows.
    uint32_t wanted = size != 0 ? (size < buffer.capacity ? size : buffer.capacity) : buffer.capacity;
    QEerrno status = QE_EFBIG;
    if (fileSize - position <= wanted) {
        wanted = static_cast<uint32_t>(fileSize - position);
        status = QE_OK;
    }
    uint32_t done = 0;
    QEerrno err = readFully(file, buffer.data, wanted, &done);
    if (err != QE_OK) {
        w32::closeFile(file);
        request->complete(err, done);
        return;
    }
    if (closeWhenDone || position + done >= fileSize)
        w32::closeFile(file);
    else
        keep(request, file);
    request->complete(status, done);
}

// Allocates the buffer from `bufferPool` and reads into it; the caller owns the block. The file is
// closed in every case, so this request cannot be continued.
void QeStorageDeviceWin32::readAligned(const char* path, QeIAllocPool* bufferPool, uint32_t alignment,
                                       uint32_t granule, QeStorageBuffer* outBuffer, uint64_t offset, uint32_t size,
                                       uint32_t, uint32_t extraBytes, QeStorageRequest* request)
{
    w32::File* file = nullptr;
    uint64_t fileSize = 0;
    QEerrno opened = openRead(path, &file, &fileSize);
    if (opened != QE_OK) {
        request->complete(opened);
        return;
    }
    // A start beyond the end, or more than a 32-bit buffer can hold, is refused before any
    // allocation is sized from it.
    if (offset > fileSize || (size == 0 && fileSize - offset > 0xFFFFFFFFu - extraBytes - 0x10000)) {
        w32::closeFile(file);
        request->complete(QE_ERANGE);
        return;
    }
    uint64_t left = fileSize - offset;
    // The cast loses nothing: with size 0 the remainder was checked above, and otherwise it is
    // used only when it is no larger than the 32-bit size.
    uint32_t bytes = size != 0 && size < left ? size : static_cast<uint32_t>(left);
    uint64_t total = static_cast<uint64_t>(bytes) + extraBytes;
    bool unbuffered = granule % kUnbufferedGranule == 0 && offset % kUnbufferedGranule == 0 &&
                      size % kUnbufferedGranule == 0 && alignment % pageSize == 0;
    if (unbuffered) {
        // Only the allocation grows, not the read. A whole file of 100000 bytes with alignment
        // 4096 and no extra bytes gets a block of 131072, four units of 32768.
        uint64_t unit = alignment > kUnbufferedGranule ? alignment : kUnbufferedGranule;
        total = (total + unit - 1) / unit * unit;
    }
    // The rounding can push the total past 32 bits, which is answered like a failed allocation. At
    // least one byte is requested, so an empty file still gets a block while its reported capacity
    // is 0.
    void* block = total <= 0xFFFFFFFFu ? bufferPool->allocate(static_cast<uint32_t>(total ? total : 1), alignment)
                                       : nullptr;
    if (block == nullptr) {
        w32::closeFile(file);
        request->complete(QE_ENOMEM);
        return;
    }
    *outBuffer = {block, static_cast<uint32_t>(total)};
    uint32_t done = 0;
    QEerrno err = QE_OK;
    if (!w32::setFilePointerEx(file, static_cast<int64_t>(offset), nullptr, w32::kFileBegin)) {
        // After a failed seek the block is freed and the caller's buffer cleared. After a failed
        // read the block stays with the caller, and the request tells how many bytes arrived.
        bufferPool->deallocate(block);
        *outBuffer = {nullptr, 0};
        err = QE_EIO;
    } else {
        err = readFully(file, block, bytes, &done);
        if (err == QE_OK && size != 0 && done < size && done < left)
            err = QE_EIO;
    }
    w32::closeFile(file);
    request->complete(err, done);
}

void QeStorageDeviceWin32::write(const char* path, QeStorageBuffer buffer, uint32_t size, uint32_t,
                                 bool closeWhenDone, QeStorageRequest* request)
{
    char full[QE_STORAGE_PATH_SIZE];
    if (!fullPath(path, full)) {
        request->complete(QE_ENAMETOOLONG);
        return;
    }
    // Create-always empties an existing file, and sharing nothing keeps others out while it is
    // open. Parent folders are not made here.
    w32::File* file = w32::createFile(full, w32::kGenericWrite, 0, w32::kCreateAlways, 0);
    if (file == nullptr) {
        request->complete(mappedError());
        return;
    }
    writeContinueOn(file, buffer, size, closeWhenDone, request);
}

// Appends, since the kept file still stands where the previous write ended. The file moves from
// `earlier` to `request`, as in readContinue.
void QeStorageDeviceWin32::writeContinue(QeStorageRequest* earlier, QeStorageBuffer buffer, uint32_t size,
                                         bool closeWhenDone, QeStorageRequest* request)
{
    w32::File* file = take(earlier);
    if (file == nullptr) {
        request->complete(QE_EIO);
        return;
    }
    writeContinueOn(file, buffer, size, closeWhenDone, request);
}

// Takes over ownership of `file`: it is closed on an error or when asked, and otherwise kept under
// `request`. Short writes are repeated, and a size of 0 succeeds without writing.
void QeStorageDeviceWin32::writeContinueOn(w32::File* file, QeStorageBuffer buffer, uint32_t size, bool closeWhenDone,
                                           QeStorageRequest* request)
{
    uint32_t done = 0;
    QEerrno err = QE_OK;
    while (done < size) {
        uint32_t n = 0;
        if (!w32::writeFile(file, static_cast<const char*>(buffer.data) + done, size - done, &n, nullptr)) {
            err = mappedError();
            break;
        }
        if (n == 0) {
            err = QE_EIO;
            break;
        }
        done += n;
    }
    // An error closes the file even if the caller wanted to go on, so a broken write cannot be
    // continued.
    if (err != QE_OK || closeWhenDone)
        w32::closeFile(file);
    else
        keep(request, file);
    request->complete(err, err == QE_OK ? size : done);
}

void QeStorageDeviceWin32::setFileSize(const char* path, uint64_t size, QeStorageRequest* request)
{
    char full[QE_STORAGE_PATH_SIZE];
    if (!fullPath(path, full)) {
        request->complete(QE_ENAMETOOLONG);
        return;
    }
    // Open-existing means that a missing file is an error and is not created.
    w32::File* file = w32::createFile(full, w32::kGenericWrite, 0, w32::kOpenExisting, 0);
    if (file == nullptr) {
        QEerrno err = mappedError();
        request->complete(err != QE_OK ? err : QE_ENOENT);
        return;
    }
    QEerrno err = QE_OK;
    // The end of the file is set at the current position, so the seek has to come first. This both
    // shortens and lengthens the file.
    if (!w32::setFilePointerEx(file, static_cast<int64_t>(size), nullptr, w32::kFileBegin) || !w32::setEndOfFile(file))
        err = mappedError();
    w32::closeFile(file);
    request->complete(err);
}

void QeStorageDeviceWin32::remove(const char* pattern, QeStorageRequest* request)
{
    char full[QE_STORAGE_PATH_SIZE];
    if (!fullPath(pattern, full)) {
        request->complete(QE_ENAMETOOLONG);
        return;
    }
    // Patterns still to list, and folders to remove once their contents are gone (deepest last).
    QeArray<QePath> patterns(*pool);
    QeArray<QePath> folders(*pool);
    QEerrno status = patterns.pushBack(QePath(full));
    bool first = true;
    while (status == QE_OK && !patterns.isEmpty()) {
        QePath current = patterns.back();
        patterns.popBack();
        w32::FindData data;
        w32::FindHandle find = w32::findFirstFile(current.c_str(), &data);
        if (find == nullptr) {
            uint32_t error = w32::getLastError();
            // Only the caller's own pattern has to match something. A later pattern that finds
            // nothing is passed over.
            if (first)
                status = error == w32::kErrorFileNotFound || error == w32::kErrorPathNotFound ? QE_ENOENT
                                                                                               : qeErrnoFromWin32(error);
            first = false;
            continue;
        }
        first = false;
        char folder[QE_STORAGE_PATH_SIZE];
        // Search results carry bare names, so the part of the pattern up to and including its last
        // slash is kept to put in front of them.
        qeStringCopy(folder, current.c_str(), sizeof(folder));
        qeStringReplaceChar(folder, '\\', '/');
        char* slash = strrchr(folder, '/');
        if (slash != nullptr)
            slash[1] = '\0';
        else
            folder[0] = '\0';
        do {
            QePath entry(folder);
            if (entry.append(data.name) != QE_OK) {
                status = QE_ENAMETOOLONG;
                break;
            }
            if (data.attributes & w32::kFileAttributeDirectory) {
                QePath inner(entry.c_str());
                if (inner.append("/*") != QE_OK || patterns.pushBack(inner) != QE_OK ||
                    folders.pushBack(entry) != QE_OK) {
                    status = QE_ENOMEM;
                    break;
                }
            } else if (!w32::deleteFile(entry.c_str())) {
                status = mappedError();
                break;
            }
        } while (w32::findNextFile(find, &data));
        w32::findClose(find);
    }
    // A folder is recorded before its subfolders are found, so going backwards removes "a/b"
    // before "a". An earlier error skips this step, and what was already deleted stays deleted.
    for (uint32_t i = folders.size(); status == QE_OK && i-- > 0;)
        if (!w32::removeDirectory(folders[i].c_str()))
            status = mappedError();
    request->complete(status);
}

// Opens for reading and leaves the file under `request`; readContinue and closeFile find it by
// that request.
void QeStorageDeviceWin32::openFile(const char* path, bool, uint32_t, QeStorageRequest* request)
{
    w32::File* file = nullptr;
    QEerrno opened = openRead(path, &file, nullptr);
    if (opened != QE_OK) {
        request->complete(opened);
        return;
    }
    keep(request, file);
    request->complete(QE_OK);
}

// `openRequest` must be the request that holds the file now. After a readContinue that is the
// continuation's request, and naming the original one gives QE_EIO.
void QeStorageDeviceWin32::closeFile(QeStorageRequest* openRequest, QeStorageRequest* request)
{
    w32::File* file = take(openRequest);
    if (file == nullptr) {
        request->complete(QE_EIO);
        return;
    }
    w32::closeFile(file);
    request->complete(QE_OK);
}



// Reads the size from the directory entry without opening the file. The three sizes are equal
// because nothing is packed or rounded here.
void QeStorageDeviceWin32::getFileSize(const char* path, uint64_t* size, uint64_t* storedSize, uint64_t* roundedSize,
                                       QeStorageRequest* request)
{
    *size = *storedSize = *roundedSize = 0;
    char full[QE_STORAGE_PATH_SIZE];
    w32::FindData data;
    w32::FindHandle find = fullPath(path, full) ? w32::findFirstFile(full, &data) : nullptr;
    if (find == nullptr) {
        request->complete(QE_ENOENT);
        return;
    }
    w32::findClose(find);
    if (data.attributes & w32::kFileAttributeDirectory) {
        request->complete(QE_EISDIR);
        return;
    }
    *size = *storedSize = *roundedSize = data.size;
    request->complete(QE_OK);
}

// Bit 0 of `*flags` is set for a read-only file. A folder gives QE_EISDIR and leaves the flags at
// 0.
void QeStorageDeviceWin32::getAttributes(const char* path, uint32_t* flags, QeStorageRequest* request)
{
    *flags = 0;
    char full[QE_STORAGE_PATH_SIZE];
    uint32_t attributes = fullPath(path, full) ? w32::getFileAttributes(full) : w32::kInvalidFileAttributes;
    if (attributes == w32::kInvalidFileAttributes) {
        request->complete(QE_ENOENT);
        return;
    }
    if (attributes & w32::kFileAttributeDirectory) {
        request->complete(QE_EISDIR);
        return;
    }
    *flags = (attributes & w32::kFileAttributeReadOnly) ? 1u : 0u;
    request->complete(QE_OK);
}

void QeStorageDeviceWin32::setReadOnly(const char* path, uint32_t flags, QeStorageRequest* request)
{
    char full[QE_STORAGE_PATH_SIZE];
    QEerrno status = QE_OK;
    if (!fullPath(path, full))
        status = QE_ENAMETOOLONG;
    else if (!w32::setFileAttributes(full, (flags & 1) ? w32::kFileAttributeReadOnly : w32::kFileAttributeNormal))
        status = w32::getLastError() == w32::kErrorFileNotFound || w32::getLastError() == w32::kErrorPathNotFound
                     ? QE_ENOENT
                     : mappedError();
    request->complete(status);
}

} // namespace qevo
