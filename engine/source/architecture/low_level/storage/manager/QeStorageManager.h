// The one place through which the system reads and writes files: a table of at most 16 mounts,
// each binding a path prefix to a storage device, searched newest to oldest; an overlay mount
// serves a path only when the file exists on it. Every request operation returns a counted
// handle at once (null only when no request record could be taken: 12 recorded); the device
// completes it, possibly before the call returns.
//
// Locking: the manager lock guards the mount table only and is never held while a device is
// called or while the manager waits (existence probes, listings of overlays, unmount draining).
// A call pins the mount it is using; unmount marks its mount closing (no longer found), waits
// without the lock until no call pins it, then unlinks it and destroys its device. So a device
// may call back into the manager from any thread, and no thread that waits ever holds the lock.
#pragma once
#include "architecture/low_level/storage/devices/QeStorageDevice.h"
#include "architecture/low_level/storage/manager/QeStorageObjectPool.h"
#include "architecture/low_level/storage/manager/QeStoragePath.h"
#include "architecture/low_level/storage/manager/QeStorageRequest.h"

namespace qevo {

struct QeStorageMount; // a mount record; the token for unmount

static constexpr uint32_t QE_STORAGE_MAX_MOUNTS = 16;
static constexpr uint32_t QE_STORAGE_MAX_REQUESTS = 512;
static constexpr uint32_t QE_STORAGE_RESERVED = 0xFFFFFFFFu; // the reserved last argument

class QeStorageManager {
public:
    // Builds the mount, request and probe pools over blocks of `pool` (IXO_STORAGE). When
    // requireAlignedBuffers is set, caller buffers of readInto and write must be page-aligned.
    QeStorageManager(QeIAllocPool* pool, bool requireAlignedBuffers);
    // Destroys every mounted device (oldest first). Outstanding requests must be released before.
    ~QeStorageManager();
    QeStorageManager(const QeStorageManager&) = delete;
    QeStorageManager& operator=(const QeStorageManager&) = delete;

    bool isValid() const; // false when the pools could not be built

    // 0 and *outMount set; 22 bad path, type or overlay without a base; 12 with 16 mounts; 63
    // path too long; 1 the device could not be created.
    QEerrno mount(const char* path, const QeStorageMountDesc& desc, bool writable, bool overlay,
                  QeStorageMount** outMount, uint32_t reserved = QE_STORAGE_RESERVED);
    // 0; 22 when not mounted; 1 when a newer overlay would lose its only base.
    QEerrno unmount(QeStorageMount* mount, uint32_t reserved = QE_STORAGE_RESERVED);

    // Reads into a buffer the device allocates from `pool` (aligned to max(alignment, page
    // size), extraBytes spare behind the data) and stores in *outBuffer (set it to {null, 0}
    // first); the buffer then belongs to the caller. size 0: to the end. Result: bytes read.
    QeStorageRequestRef requestRead(const char* path, QeIAllocPool* pool, QeStorageBuffer* outBuffer, uint64_t offset,
                                    uint32_t size, uint32_t priority, uint32_t extraBytes, uint32_t alignment,
                                    uint32_t reserved = QE_STORAGE_RESERVED);
    // Reads into the caller's buffer; 27 when it held only part of the data. Result: bytes read.
    QeStorageRequestRef requestReadInto(const char* path, QeStorageBuffer buffer, uint64_t offset, uint32_t size,
                                        uint32_t priority, bool closeWhenDone, uint32_t reserved = QE_STORAGE_RESERVED);
    // Result: bytes written. 30 when only read-only overlays cover the path.
    QeStorageRequestRef requestWrite(const char* path, QeStorageBuffer buffer, uint32_t size, uint32_t priority,
                                     bool closeWhenDone, uint32_t reserved = QE_STORAGE_RESERVED);
    QeStorageRequestRef requestExists(const char* path, uint32_t reserved = QE_STORAGE_RESERVED); // 0 or 2
    // The out-values must stay valid until the request completes; all 0 on failure.
    QeStorageRequestRef requestFileSize(const char* path, uint64_t* size, uint64_t* storedSize, uint64_t* roundedSize,
                                        uint32_t reserved = QE_STORAGE_RESERVED);
    // Lists the names under a path (wildcards allowed in the last component) into `listing`:
    // the union of every overlay that serves it and the first base mount. 0, or 2 when nothing.
    QeStorageRequestRef listDirectory(const char* pattern, QeDirectoryListing* listing,
                                      uint32_t reserved = QE_STORAGE_RESERVED);
    // The device's cancel of the request (it completes with 85); 88 when it reached no device.
    QEerrno cancelRequest(const QeStorageRequestRef& request, uint32_t reserved = QE_STORAGE_RESERVED);

    // Absolute, normalised form of `path` into out (QE_STORAGE_PATH_SIZE bytes).
    QEerrno resolvePath(const char* path, char* out, bool wildcards) const;
    uint32_t getPageSize() const { return pageSize; }
    uint32_t getMountCount();
    const char* getCurrentDirectory() const { return currentDirectory; }

private:
    QeStorageMount* findMount(QeStorageMount* after, const char* path, char* out, bool wildcards);
    QeStorageMount* findServing(const char* path, char* rel, bool forExists, QeStorageRequestRef* request);
    QeStorageRequestRef newRequest(QeStorageDevice* device);
    QeStorageRequestRef completed(QEerrno status, uint64_t result = 0);
    QeStorageMount* pinNext(QeStorageMount* current, const char* path, char* rel, bool wildcards);
    void unpin(QeStorageMount* mount);

    QeIAllocPool* pool;
    QeStorageObjectPool mountPool;
    QeStorageObjectPool requestPool;
    QeStorageObjectPool probePool;
    QeStorageMount* oldest;
    QeStorageMount* newest;
    uint32_t mountCount; // linked mounts plus mounts being created
    char currentDirectory[QE_STORAGE_PATH_SIZE];
    bool requireAlignedBuffers;
    QeCriticalSection lock;
    QeEvent unpinned; // manual reset; set when a closing mount's last pin goes
    uint32_t pageSize;
};

} // namespace qevo
