// The "qefs" device: serves a mount straight from one archive volume read through the storage
// manager (the volume must be reachable through another mount). Existence, sizes and listings
// are answered from the loaded index on the calling thread; a read becomes a read of the entry's
// stored bytes from its own volume file, whose blocks are decoded on the chain lanes when the
// entry is encoded. A run loop of its own finishes the reads whose volume read was still running.
// Every request completes exactly once, a cancelled one with 85 once its volume read has stopped.
#pragma once
#include "architecture/low_level/storage/archive/QeFSDecoder.h"
#include "architecture/low_level/storage/archive/QeFSIndex.h"
#include "architecture/low_level/storage/devices/QeStorageDevice.h"
#include "architecture/low_level/storage/manager/QeStoragePath.h"
#include "architecture/low_level/storage/manager/QeStorageRequest.h"
#include "base/core/containers/QeArray.h"
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/threads/QeRunLoop.h"
#include "base/core/threads/QeSemaphore.h"

namespace qevo {

class QePublicKey;
class QeStorageManager;
class QeThread;
class QeWorkerSet;

typedef void (*QeArchiveIndexCallback)(void* object, const QeFSIndex& index);

class QeArchiveMountDesc : public QeStorageMountDesc {
public:
    QeArchiveMountDesc(QeIAllocPool* devicePool, QeIAllocPool* indexPool, QeStorageManager* manager,
                       const char* volumePath, QeThread* thread);
    const char* typeName() const override; // "qefs"

    QeIAllocPool* indexPool;   // the buffers that hold the header and index while loading
    QeStorageManager* manager; // through which the volume is read
    char volumePath[QE_STORAGE_PATH_SIZE];
    QeThread* thread;          // runs the device's loop
    QeArchiveIndexCallback indexCallback; // optional: called once with the loaded index
    void* callbackObject;
    const QePublicKey* key;    // optional: also accepts signed volumes
    QeWorkerSet* workerSet;    // optional: decoding jobs go there (else on the completing thread)
};

class QeStorageDeviceQeFS : public QeStorageDevice, public QeSignalledRunLoop {
public:
    explicit QeStorageDeviceQeFS(const QeArchiveMountDesc& desc);
    ~QeStorageDeviceQeFS() override; // requests still pending are not completed
    QEerrno getError() const { return error; } // construction: 5 the volume, the read's code, 12
    const QeFSIndex& getIndex() const { return index; }
    uint32_t getPendingCount();

    QEerrno cancel(QeStorageRequest* request) override;
    QEerrno setPriority(QeStorageRequest* request, uint32_t priority) override;
    void listDirectory(const char* pattern, QeDirectoryListing* listing, QeStorageRequest* request) override;
    void exists(const char* path, QeStorageRequest* request) override;
    void read(const char* path, QeStorageBuffer buffer, uint64_t offset, uint32_t size, uint32_t priority,
              bool closeWhenDone, QeStorageRequest* request) override;
    void readAligned(const char* path, QeIAllocPool* pool, uint32_t alignment, uint32_t granule,
                     QeStorageBuffer* outBuffer, uint64_t offset, uint32_t size, uint32_t priority,
                     uint32_t extraBytes, QeStorageRequest* request) override;
    void getFileSize(const char* path, uint64_t* size, uint64_t* storedSize, uint64_t* roundedSize,
                     QeStorageRequest* request) override;

    bool initialise() override { return true; }
    void step() override;
    void shutdown() override {}

    struct Job;

private:
    struct Pending {
        QeStorageRequestRef request;
        QeStorageRequestRef volume; // the read of the volume file
        Job* job;                   // what to do once it finished
    };
    QEerrno loadIndex(const QeArchiveMountDesc& desc);
    QEerrno readVolume(const char* path, QeIAllocPool* pool, uint64_t offset, uint32_t size, QeStorageBuffer* out);
    void startRead(const char* path, const QeStorageBuffer* buffer, QeIAllocPool* outPool, uint32_t alignment,
                   uint32_t granule, QeStorageBuffer* outBuffer, uint64_t offset, uint32_t size, uint32_t priority,
                   uint32_t extraBytes, QeStorageRequest* request);
    void finish(QeStorageRequest* request, QeStorageRequest* volume, Job* job);
    bool volumeFilePath(uint32_t volumeFile, char* out) const;
    void post(Pending&& pair); // the posting protocol

    QeIAllocPool* pool;
    QeStorageManager* manager;
    char volumePath[QE_STORAGE_PATH_SIZE];
    QeFSIndex index;
    QeFSDecoder decoder;
    QeArray<Pending> pending;
    bool stopping;
    QeSemaphore wake;  // count = pending pairs
    QeSemaphore gate;  // one poster at a time
    QeEvent interrupt; // manual reset: makes the loop let go of the lock
    QeCriticalSection lock;
    bool ready;
    bool loopStarted;
    QEerrno error;
};

} // namespace qevo
