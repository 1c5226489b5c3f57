// The one thread that performs every block transfer of a file system. Devices post operations
// (open, read, write, remove, close) from any thread; the thread keeps three priority lists,
// chooses the next transfer by priority and seek distance, reads through two transfer buffers and
// completes each operation by setting its status (36 while pending) and then its done event.
// Operations still queued when the stream is destroyed complete with 85.
#pragma once
#include "architecture/low_level/storage/manager/QeStorageCounted.h"
#include "architecture/low_level/storage/manager/QeStorageObjectPool.h"
#include "architecture/low_level/storage/manager/QeStoragePath.h"
#include "base/core/containers/QeArray.h"
#include "base/core/threads/QeRunLoop.h"
#include "base/core/threads/QeSemaphore.h"

#include <atomic>

namespace qevo {

class QeFileSystem;
class QeIAllocPool;
class QeThread;

enum QeFileStreamOpKind : uint32_t {
    QE_FSOP_READ = 0,
    QE_FSOP_WRITE = 1,
    QE_FSOP_REMOVE = 2,
    QE_FSOP_OPEN_READ = 3,
    QE_FSOP_OPEN_WRITE = 4,
    QE_FSOP_CLOSE = 5,
};

class QeFileStreamOp;
typedef QeCountedRef<QeFileStreamOp, QE_COUNTED_FILE_STREAM_OP> QeFileStreamOpRef;

// Told on the stream thread, after an operation's done event is set, without the stream's list
// lock. May be told about an operation it no longer waits for; must not post to the stream.
class QeFileStreamListener {
public:
    virtual void onFileStreamOpDone(QeFileStreamOp* op) = 0;

protected:
    ~QeFileStreamListener() = default;
};

// One posted operation. Written by the stream thread; other threads read the status, the byte
// count and the caller buffer once the done event is set and the status is not 36.
class QeFileStreamOp : public QeStorageCounted {
public:
    void recycle() override;

    QEerrno getStatus() const { return static_cast<QEerrno>(status.load(std::memory_order_acquire)); }
    // Done event set and status final.
    bool isFinished() const;
    uint64_t getBytesDone() const { return bytesDone.load(std::memory_order_acquire); }
    void* getBuffer() const { return buffer; }
    uint32_t getKind() const { return kind; }
    uint32_t getPriority() const { return priority; }
    QeEvent& getDoneEvent() { return done; }

private:
    friend class QeFileStream;
    QeFileStreamOp(QeIAllocPool* pool, const char* path, uint32_t kind, uint32_t priority);
    ~QeFileStreamOp() override;

    QeIAllocPool* owningPool;
    QeEvent done;                 // manual reset: several parties test it
    std::atomic<int32_t> status;  // 36 while pending
    char path[QE_STORAGE_PATH_SIZE];
    uint32_t kind;
    uint32_t priority;
    uint64_t fileSize;
    uint32_t blockCount;          // of the whole file
    bool raw;                     // stored plain: no decoding by the file system
    bool direct;                  // transfers may land in the caller's buffer
    bool keepHandle;              // the handle stays open after success
    uint64_t length;              // bytes to transfer
    uint32_t blocksToTransfer;
    uint64_t start;
    uint32_t firstBlock;
    void* buffer;                 // the caller's
    uint32_t capacity;
    const void* source;           // writes
    QEerrno finalStatus;          // 0, or 27 when the length was cut to the buffer
    QeFileStreamOpRef parent;     // the operation this one continues (shares its handle)
    std::atomic<uint64_t> bytesDone;
    uint32_t blocksDone;
    int32_t handle;               // -1: not open
    QeEvent cancelEvent;          // manual reset: once set the operation ends with 85
    std::atomic<QeFileStreamListener*> listener; // told when the operation finishes; may be null
};

class QeFileStream : public QeSignalledRunLoop {
public:
    // Starts the thread "QeFileStream" at once. The file system is not owned and must outlive the
    // stream. isValid() is false when a part could not be made.
    QeFileStream(QeFileSystem* fileSystem, QeIAllocPool* pool, uint32_t processor, uint32_t blocksPerTransfer);
    // stopThread, then frees everything. Every operation must have been released before.
    ~QeFileStream() override;
    // Stops the thread: operations still queued complete with 85 and every handle is closed; later
    // posts complete with 85 at once. Waits for the thread; idempotent.
    void stopThread();
    QeFileStream(const QeFileStream&) = delete;
    QeFileStream& operator=(const QeFileStream&) = delete;

    bool isValid() const;

    // Posting: each returns the new operation, already finished when a check refused it; null
    // (12 recorded) when the operation pool is exhausted. length 0 reads to the end of the file.
    QeFileStreamOpRef queueOpen(const char* path, bool forWriting, uint32_t priority);
    QeFileStreamOpRef queueRead(const char* path, uint32_t priority, uint64_t offset, uint32_t length, void* buffer,
                                uint32_t capacity, bool closeWhenDone);
    // Continues a read or an open for reading on its handle: from `offset` when absolute, else from
    // the end of the parent's range plus `offset`.
    QeFileStreamOpRef queueReadFrom(QeFileStreamOp* parent, uint64_t offset, bool absolute, uint32_t length,
                                    void* buffer, uint32_t capacity, bool closeWhenDone);
    QeFileStreamOpRef queueWrite(const char* path, const void* data, uint32_t capacity, uint32_t length,
                                 uint32_t priority, bool closeWhenDone);
    QeFileStreamOpRef queueWriteNext(QeFileStreamOp* parent, const void* data, uint32_t capacity, uint32_t length,
                                     bool closeWhenDone);
    QeFileStreamOpRef queueClose(QeFileStreamOp* parent);
    QeFileStreamOpRef queueRemove(const char* path, uint32_t priority);

    // 36 when the operation will still complete (with 85), else 0.
    QEerrno cancel(QeFileStreamOp* op);
    void cancelAll();
    // 0; 88 when the operation's current priority is outside 0..2.
    QEerrno setPriority(QeFileStreamOp* op, uint32_t priority);
    QEerrno getPath(const QeFileStreamOp* op, char* out) const; // out: QE_STORAGE_PATH_SIZE bytes

    QeFileSystem* getFileSystem() const { return fileSystem; }

    // Debug queries for tests: whether the thread sleeps because nothing queued could be chosen
    // (counted from just before its wait), and how often that sleep has ended.
    bool isAsleep() const { return asleep.load(); }
    uint32_t wakeCount() const { return wakes.load(); }

    // Whom to tell when `op` finishes (null: nobody). Set after posting, a listener may miss
    // an operation that finished meanwhile: it checks the operation itself after setting.
    void setListener(QeFileStreamOp* op, QeFileStreamListener* listener);
    // Clears `listener` from every operation the stream may still tell about, and returns once
    // no call to it is in progress: it is never called again.
    void forgetListener(QeFileStreamListener* listener);

    bool initialise() override { return true; }
    void step() override;
    void shutdown() override;

private:
    struct Transfer {
        QeFileStreamOp* op;      // holds a reference while set
        uint32_t firstBlock;
        uint32_t count;          // blocks for reads, bytes for writes
        void* destination;
        uint32_t destinationSize;
        const void* source;
        bool last;
        int32_t bufferIndex;     // -1: direct into the caller's buffer
        uint32_t inBufferOffset;
        uint32_t bytesAvailable;
    };
    struct TransferBuffer {
        unsigned char* data;
        int32_t tag; // -1: nothing known
    };

    QeFileStreamOp* newOp(const char* path, uint32_t kind, uint32_t priority);
    QeFileStreamOpRef finishAtOnce(QeFileStreamOp* op, QEerrno status);
    QEerrno setUpRead(QeFileStreamOp* op, uint64_t offset, uint32_t length, void* buffer, uint32_t capacity);
    QeFileStreamOpRef enqueue(QeFileStreamOp* op);
    QeArray<QeFileStreamOp*>& listOf(uint32_t priority);
    void wake();

    bool prune(QeArray<QeFileStreamOp*>& list); // list lock held; true when any left the list
    QEerrno closeHandleOf(QeFileStreamOp* op);  // list lock held
    // Whether an operation still in the lists continues `op` and has started reading on `handle`.
    bool readByQueuedChild(const QeFileStreamOp* op, int32_t handle) const;
    void abandon(QeFileStreamOp* op);
    bool choose(Transfer* out);                 // list lock held
    bool chooseIn(QeArray<QeFileStreamOp*>& list, Transfer* out);
    bool parentBlocks(const QeFileStreamOp* op) const;
    QEerrno ensureHandle(QeFileStreamOp* op);
    bool issue(Transfer& t);
    void account(Transfer& t, QEerrno result);
    void finishPrevious();
    void clearTransfer(Transfer& t);
    void drain();
    void tellListeners(); // the finished operations gathered by prune and drain
    void setStatus(QeFileStreamOp* op, QEerrno status);
    bool inOpenSet(QeFileStreamOp* op) const;
    void leaveOpenSet(QeFileStreamOp* op);

    QeFileSystem* fileSystem;
    QeIAllocPool* pool;
    QeStorageObjectPool opPool;
    QeArray<QeFileStreamOp*> lists[3];  // each element holds a reference
    QeArray<QeFileStreamOp*> openSet;   // queued operations that own or may own a handle; references
    QeCriticalSection listLock;
    QeThread* thread;
    uint32_t blocksPerTransfer;
    uint32_t blockSize;
    uint32_t transferBytes;
    uint32_t bufferAlignment;
    uint32_t readGranularity;
    uint32_t currentBuffer;
    uint32_t bufferSize;
    QeSemaphore queued;                 // its count equals the operations in the lists
    QeEvent wakeEvent;                  // auto reset: a post or a change while nothing could be chosen
    std::atomic<bool> stopFlag;
    std::atomic<bool> asleep;           // in the wait on wakeEvent
    std::atomic<uint32_t> wakes;        // waits on wakeEvent that ended
    bool valid;
    QeArray<QeFileStreamOp*> doneOps;   // stream thread only; references, for tellListeners
    QeCriticalSection listenerLock;     // held by the stream thread while it calls listeners
    TransferBuffer buffers[2];
    Transfer previous; // a read waiting for finishTransfer (not raw)
};

} // namespace qevo
