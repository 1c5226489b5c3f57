// The RAM disc device.
#include "architecture/low_level/storage/devices/QeStorageDeviceRamDisc.h"

#include "architecture/low_level/storage/manager/QeStorageRequest.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/text/QeWildcard.h"

#include <cstring>

namespace qevo {

namespace {

class RamDiscType : public QeNamedRegistration {
public:
    RamDiscType() : QeNamedRegistration("ramdisc", 0) {}
    QeStorageDevice* create(const QeStorageMountDesc& desc) const override
    {
        if (desc.pool == nullptr)
            return nullptr;
        // The first pool supplies the memory of the device itself, the second is handed to its
        // constructor for file data and the file table.
        return qeNewFromPool<QeStorageDeviceRamDisc>(desc.pool, desc.pool);
    }
};

RamDiscType s_ramDiscType;

// Lower-cased copy of a path; false (63) for a path of 260 characters or more.
bool makeKey(const char* path, char* key)
{
    // The length test also guards the strcpy here and the one in write, since both targets hold
    // QE_STORAGE_PATH_SIZE characters including the terminator.
    if (path == nullptr || strlen(path) >= QE_STORAGE_PATH_SIZE) {
        qeSetErrno(QE_ENAMETOOLONG);
        return false;
    }
    strcpy(key, path);
    qeStringToLower(key);
    return true;
}

} // namespace

const char* QeRamDiscMountDesc::typeName() const
{
    return "ramdisc";
}

QeStorageDeviceRamDisc::QeStorageDeviceRamDisc(QeIAllocPool* owner) : pool(owner), files(*owner)
{
}

QeStorageDeviceRamDisc::~QeStorageDeviceRamDisc()
{
    for (File& f : files)
        pool->deallocate(f.data);
    files.clear();
}

uint32_t QeStorageDeviceRamDisc::getFileCount()
{
    lock.lock();
    uint32_t n = files.size();
    lock.unlock();
    return n;
}

// Binary search for the first path not below `key`; it depends on `files` staying sorted by
// strcmp. With "a", "c", "e" and key "d", mid 1 moves lo to 2, mid 2 moves hi to 2, so the result
// is -1 and *insertAt is 2. Call it with the lock held.
int64_t QeStorageDeviceRamDisc::find(const char* key, uint32_t* insertAt) const
{
    uint32_t lo = 0;
    uint32_t hi = files.size();
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (strcmp(files[mid].path, key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (insertAt != nullptr)
        *insertAt = lo;
    return lo < files.size() && strcmp(files[lo].path, key) == 0 ? static_cast<int64_t>(lo) : -1;
}

// Requests complete inside the call that starts them, so none is ever left to cancel or reorder;
// these three just report that they are not supported.
QEerrno QeStorageDeviceRamDisc::cancel(QeStorageRequest*)
{
    return qeSetErrno(QE_ENOSYS);
}

QEerrno QeStorageDeviceRamDisc::cancelAll()
{
    return qeSetErrno(QE_ENOSYS);
}

QEerrno QeStorageDeviceRamDisc::setPriority(QeStorageRequest*, uint32_t)
{
    return qeSetErrno(QE_ENOSYS);
}




void QeStorageDeviceRamDisc::exists(const char* path, QeStorageRequest* request)
{
    char key[QE_STORAGE_PATH_SIZE];
    if (!makeKey(path, key)) {
        request->complete(QE_ENOENT);
        return;
    }
    lock.lock();
    bool found = find(key, nullptr) >= 0;
    lock.unlock();
    request->complete(found ? QE_OK : QE_ENOENT);
}

QEerrno QeStorageDeviceRamDisc::readSpan(const char* path, uint64_t offset, uint32_t size, QEerrno pastEnd,
                                         const File** file, uint32_t* bytes) const
{
    *file = nullptr;
    *bytes = 0;
    char key[QE_STORAGE_PATH_SIZE];
    int64_t i = makeKey(path, key) ? find(key, nullptr) : -1;
    if (i < 0)
        return QE_ENOENT;
    const File& f = files[static_cast<uint32_t>(i)];
    // An offset equal to the size is allowed and takes 0 bytes. For a 100-byte file, offset 40
    // with size 0 gives 60 bytes, with size 10 gives 10, and offset 101 gives `pastEnd`. The
    // returned pointer leads into `files`, so it holds only until the lock is released.
    if (offset > f.size)
        return pastEnd;
    *file = &f;
    *bytes = f.size - static_cast<uint32_t>(offset);
    if (size != 0 && size < *bytes)
        *bytes = size;
    return QE_OK;
}

void QeStorageDeviceRamDisc::read(const char* path, QeStorageBuffer buffer, uint64_t offset, uint32_t size, uint32_t,
                                  bool, QeStorageRequest* request)
{
    lock.lock();
    const File* f = nullptr;
    uint32_t bytes = 0;
    QEerrno status = readSpan(path, offset, size, QE_EIO, &f, &bytes);
    if (status == QE_OK) {
        // There are no partial reads: a buffer smaller than the span fails as a whole and reports
        // 0 bytes. A null buffer fails even when there is nothing to copy.
        if (buffer.data == nullptr || buffer.capacity < bytes) {
            status = QE_EIO;
            bytes = 0;
        } else if (bytes > 0) {
            memcpy(buffer.data, static_cast<const char*>(f->data) + offset, bytes);
        }
    }
    lock.unlock();
    // Completed after the lock is released, so nothing that completion sets off runs under it.
    request->complete(status, bytes);
}


void QeStorageDeviceRamDisc::readAligned(const char* path, QeIAllocPool* bufferPool, uint32_t alignment, uint32_t,
                                         QeStorageBuffer* outBuffer, uint64_t offset, uint32_t size, uint32_t,
                                         uint32_t extraBytes, QeStorageRequest* request)
{
    lock.lock();
    const File* f = nullptr;
    uint32_t bytes = 0;
    // Past the end, the block such a read would ask for is refused.
    QEerrno status = readSpan(path, offset, size, QE_ENOMEM, &f, &bytes);
    if (status == QE_OK) {
        // Added in 64 bits so that a large extraBytes cannot wrap round to a small block.
        uint64_t total = static_cast<uint64_t>(bytes) + extraBytes;
        // An empty result still allocates one byte, so success gives a real block, though its
        // capacity is recorded as 0. An alignment of 0 is taken as 1.
        void* block = total <= 0xFFFFFFFFu && bufferPool != nullptr
                          ? bufferPool->allocate(static_cast<uint32_t>(total ? total : 1), alignment ? alignment : 1)
                          : nullptr;
        if (block == nullptr) {
            status = QE_ENOMEM;
            bytes = 0;
        } else {
            if (bytes > 0)
                memcpy(block, static_cast<const char*>(f->data) + offset, bytes);
            // The block now belongs to the caller and came from the caller's pool. The extra bytes
            // are left unset and are not part of the reported count.
            outBuffer->data = block;
            outBuffer->capacity = static_cast<uint32_t>(total);
        }
    }
    lock.unlock();
    request->complete(status, bytes);
}

void QeStorageDeviceRamDisc::write(const char* path, QeStorageBuffer buffer, uint32_t size, uint32_t, bool,
                                   QeStorageRequest* request)
{
    char key[QE_STORAGE_PATH_SIZE];
    if (!makeKey(path, key)) {
        request->complete(QE_ENAMETOOLONG);
        return;
    }
    if (size > 0 && (buffer.data == nullptr || buffer.capacity < size)) {
        request->complete(QE_EIO);
        return;
    }
    // The new data is in place before the old file goes: a failed write keeps the old file.
    void* data = nullptr;
    if (size > 0) {
        // Allocating and copying before the lock is taken keeps other users of the device from
        // waiting on them.
        data = pool->allocate(size, 16);
        if (data == nullptr) {
            request->complete(QE_ENOMEM);
            return;
        }
        memcpy(data, buffer.data, size);
    }
    lock.lock();
    uint32_t at = 0;
    int64_t i = find(key, &at);
    QEerrno status = QE_OK;
    // Replacing swaps the data in place and cannot fail; the path and the sort order stay as they
    // are.
    if (i >= 0) {
        File& f = files[static_cast<uint32_t>(i)];
        pool->deallocate(f.data);
        f.data = data;
        f.size = size;
    } else {
        File f;
        strcpy(f.path, key);
        f.data = data;
        f.size = size;
        // `at` comes from the search above and is still right because the lock has been held
        // since. If the table cannot take the entry, the new data has no owner and is freed here.
        status = files.insertAt(at, f);
        if (status != QE_OK)
            pool->deallocate(data);
    }
    lock.unlock();
    request->complete(status, status == QE_OK ? size : 0);
}



void QeStorageDeviceRamDisc::remove(const char* pattern, QeStorageRequest* request)
{
    char key[QE_STORAGE_PATH_SIZE];
    if (!makeKey(pattern, key)) {
        request->complete(QE_ENOENT);
        return;
    }
    lock.lock();
    uint32_t removed = 0;
    // Runs from the back because erasing shifts the later entries down; those still to be visited
    // keep their index. The pattern was lower-cased by makeKey like the stored paths, which is
    // what makes the match ignore case.
    for (uint32_t i = files.size(); i-- > 0;) {
        if (qeWildcardMatch(key, files[i].path)) {
            pool->deallocate(files[i].data);
            files.eraseAt(i);
            ++removed;
        }
    }
    lock.unlock();
    request->complete(removed > 0 ? QE_OK : QE_ENOENT);
}








} // namespace qevo
