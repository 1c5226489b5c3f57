// The "FileStream" device: turns storage requests into file-stream operations on paths below its
// root folder. A request whose operation is still running when the device call returns waits in
// the pending list. Without a cache folder the stream thread completes it as soon as the
// operation finishes (the device listens to its operations), so a read costs no wake of another
// thread; with one, the device's run loop (on the descriptor's thread) completes it, since the
// cache copy is written through the storage manager. Existence, attributes, sizes and listings
// are answered on the calling thread.
//
// Locking: the device lock guards the pending list; the run loop holds it while it waits on the
// operations' done events and the interrupt event. A poster takes the gate, sets the interrupt
// event (the loop lets go of the lock), takes the lock, changes the list, and lets go in reverse.
// Order: the device lock before the stream's list lock; the stream calls listeners holding
// neither.
#pragma once
#include "architecture/low_level/storage/devices/QeStorageDevice.h"
#include "architecture/low_level/storage/file_system/QeFileStream.h"
#include "architecture/low_level/storage/manager/QeStorageRequest.h"

namespace qevo {

class QeStorageManager;
class QeThread;
struct QeFileStreamAttachmentLink;

class QeFileStreamMountDesc : public QeStorageMountDesc {
public:
    // root: prefix of every path passed to the file stream (for example "/data/"); cacheFolder:
    // empty for no cache. The device runs its loop on `thread`, which must be idle.
    QeFileStreamMountDesc(QeIAllocPool* devicePool, QeStorageManager* manager, QeFileStream* fileStream,
                          const char* root, QeThread* thread, const char* cacheFolder);
    const char* typeName() const override; // "FileStream"

    QeStorageManager* manager;
    QeFileStream* fileStream;
    char root[QE_STORAGE_PATH_SIZE];
    QeThread* thread;
    char cacheFolder[QE_STORAGE_PATH_SIZE];
};

class QeStorageDeviceFileStream : public QeStorageDevice, public QeSignalledRunLoop, private QeFileStreamListener {
public:
    explicit QeStorageDeviceFileStream(const QeFileStreamMountDesc& desc);
    // Stops the loop. Requests still pending are cancelled and completed with their operation's
    // final status (85 when it was cancelled), so no waiter is left hanging.
    ~QeStorageDeviceFileStream() override;

    QEerrno getConstructionError() const { return constructionError; }

    QEerrno cancel(QeStorageRequest* request) override;
    QEerrno cancelAll() override;
    QEerrno setPriority(QeStorageRequest* request, uint32_t priority) override;
    void listDirectory(const char* pattern, QeDirectoryListing* listing, QeStorageRequest* request) override;
    void exists(const char* path, QeStorageRequest* request) override;
    void read(const char* path, QeStorageBuffer buffer, uint64_t offset, uint32_t size, uint32_t priority,
              bool closeWhenDone, QeStorageRequest* request) override;
    void readContinue(QeStorageRequest* earlier, QeStorageBuffer buffer, uint64_t offset, bool absolute,
                      uint32_t size, bool closeWhenDone, QeStorageRequest* request) override;
    // 34 for an offset at or past the end and for a whole-file read that would not fit 32 bits.
    void readAligned(const char* path, QeIAllocPool* pool, uint32_t alignment, uint32_t granule,
                     QeStorageBuffer* outBuffer, uint64_t offset, uint32_t size, uint32_t priority,
                     uint32_t extraBytes, QeStorageRequest* request) override;
    void write(const char* path, QeStorageBuffer buffer, uint32_t size, uint32_t priority, bool closeWhenDone,
               QeStorageRequest* request) override;
    void writeContinue(QeStorageRequest* earlier, QeStorageBuffer buffer, uint32_t size, bool closeWhenDone,
                       QeStorageRequest* request) override;
    void remove(const char* path, QeStorageRequest* request) override;
    void openFile(const char* path, bool forWriting, uint32_t priority, QeStorageRequest* request) override;
    void closeFile(QeStorageRequest* openRequest, QeStorageRequest* request) override;
    void prefetchList(uint32_t kind, const char* const* paths, uint32_t count, uint32_t flags) override;
    void prefetch(uint32_t kind, const char* path, uint32_t flags) override;
    void getFileSize(const char* path, uint64_t* size, uint64_t* storedSize, uint64_t* roundedSize,
                     QeStorageRequest* request) override;
    void getAttributes(const char* path, uint32_t* flags, QeStorageRequest* request) override;

    bool initialise() override { return true; }
    void step() override;
    void shutdown() override {}

    uint32_t getPendingCount(); // requests waiting for the run loop
    uint32_t getAttachmentCount();

private:
    friend struct QeFileStreamAttachmentLink;
    struct Pending {
        QeStorageRequestRef request;
        QeFileStreamOpRef op;
        bool operator==(const Pending& other) const { return request == other.request; }
    };
    bool fullPath(const char* path, char* out) const;
    // The start of every request on a path: the request's earlier operation is dropped and the
    // device's full path written to `full` (QE_STORAGE_PATH_SIZE bytes). When root and path do not
    // fit, the request is completed with `tooLong` and the answer is false. Reads, writes and
    // listings give 63; the queries (exists, size, attributes) give 2, as the manager does for a
    // name too long to resolve: nothing can be found under it.
    bool startPathRequest(const char* path, char* full, QEerrno tooLong, QeStorageRequest* request) const;
    QeFileStreamOp* operationOf(QeStorageRequest* request) const;
    // Attaches the operation to the request and completes it now when the operation is done.
    void attach(const QeFileStreamOpRef& op, const char* path, QeStorageRequest* request);
    // Lock held. *finishedNow: the operation finished before its pair could be listened for; the
    // pair is not kept and the caller completes the request after letting go of the lock.
    bool addPending(QeStorageRequest* request, QeFileStreamOp* op, bool* finishedNow);
    void onFileStreamOpDone(QeFileStreamOp* op) override; // stream thread
    void beginPost();
    void endPost();
    bool cacheRead(const char* path, const char* full, QeStorageBuffer buffer, uint64_t offset, uint32_t size,
                   uint32_t priority, QeStorageRequest* request);

    QeFileStream* fileStream;
    QeIAllocPool* pool;
    QeStorageManager* manager;
    char root[QE_STORAGE_PATH_SIZE];
    char cacheFolder[QE_STORAGE_PATH_SIZE];
    QeSemaphore wake;      // its count equals the pending pairs
    QeEvent interrupt;     // manual reset
    QeSemaphore gate;      // one poster at a time
    QeArray<Pending> pending;
    QeCriticalSection lock;
    // Attachments come from the device's pool and are linked here, so that the device can let go
    // of their operations when it goes while callers still hold completed requests.
    QeFileStreamAttachmentLink* attachments;
    uint32_t attachmentCount; // at most 512 in service
    bool stopFlag;
    bool cacheOn;
    bool loopStarted;
    QEerrno constructionError;
};

} // namespace qevo
