// The "ramdisc" device: whole files held in memory under their lower-cased path. Every operation
// runs at once on the calling thread under the device lock and completes its request before it
// returns. Overlays of this type are not allowed.
#pragma once
#include "architecture/low_level/storage/devices/QeStorageDevice.h"
#include "architecture/low_level/storage/manager/QeStoragePath.h"
#include "base/core/containers/QeArray.h"
#include "base/core/threads/QeCriticalSection.h"

namespace qevo {

class QeRamDiscMountDesc : public QeStorageMountDesc {
public:
    explicit QeRamDiscMountDesc(QeIAllocPool* devicePool) : QeStorageMountDesc(devicePool) {}
    const char* typeName() const override; // "ramdisc"
};

class QeStorageDeviceRamDisc : public QeStorageDevice {
public:
    explicit QeStorageDeviceRamDisc(QeIAllocPool* pool);
    ~QeStorageDeviceRamDisc() override;

    QEerrno cancel(QeStorageRequest* request) override;
    QEerrno cancelAll() override;
    QEerrno setPriority(QeStorageRequest* request, uint32_t priority) override;
    void exists(const char* path, QeStorageRequest* request) override;
    void read(const char* path, QeStorageBuffer buffer, uint64_t offset, uint32_t size, uint32_t priority,
              bool closeWhenDone, QeStorageRequest* request) override;
    void readAligned(const char* path, QeIAllocPool* pool, uint32_t alignment, uint32_t granule,
                     QeStorageBuffer* outBuffer, uint64_t offset, uint32_t size, uint32_t priority,
                     uint32_t extraBytes, QeStorageRequest* request) override;
    void write(const char* path, QeStorageBuffer buffer, uint32_t size, uint32_t priority, bool closeWhenDone,
               QeStorageRequest* request) override;
    // Drops every file whose path matches the wildcard pattern (case ignored); 2 when none did.
    void remove(const char* pattern, QeStorageRequest* request) override;

    uint32_t getFileCount();

private:
    struct File {
        char path[QE_STORAGE_PATH_SIZE]; // lower-cased
        void* data;                      // from the device pool; null for an empty file
        uint32_t size;
    };
    // Index of the file with the lower-cased key, or -1; *insertAt where it would go.
    int64_t find(const char* key, uint32_t* insertAt) const;
    // With the lock held: the file at `path` and how many of its bytes a read of `size` (0: to
    // the end) from `offset` takes; 2 for no such file, `pastEnd` for an offset past its end.
    QEerrno readSpan(const char* path, uint64_t offset, uint32_t size, QEerrno pastEnd, const File** file,
                     uint32_t* bytes) const;

    QeIAllocPool* pool;
    QeArray<File> files; // ordered by path, byte-wise
    QeCriticalSection lock;
};

} // namespace qevo
