// Open files that can be waited on, and the retry handler every storage file reports its
// operating-system outcomes to. A storage file is used by one thread at a time; other threads
// only set its cancel objects or its abort event.
#pragma once
#include "base/core/threads/QeSyncObject.h"

namespace qevo {

// Phases reported to a retry handler.
enum QeIoPhase : uint32_t {
    QE_IO_PHASE_OPEN = 0, // also the writer's truncation on close
    QE_IO_PHASE_READ_ISSUE = 1,
    QE_IO_PHASE_READ_COMPLETE = 2,
    QE_IO_PHASE_WRITE_ISSUE = 3,
    QE_IO_PHASE_WRITE_COMPLETE = 4,
};

class QeIoRetryHandler {
public:
    virtual ~QeIoRetryHandler();
    // 1 asks for the operation to be repeated (after the file's retry delay); anything else
    // accepts the result. waitObjects: the file's abort event, then its set cancel objects; the
    // handler may wait on them, a signalled one meaning the user gave up.
    virtual uint32_t onIoResult(QEerrno result, uint32_t phase, const char* path, uint32_t attempts,
                                QeSyncObject* const* waitObjects, uint32_t waitObjectCount);
};

// Gathers the file's abort event, then whichever of its cancel objects are set, into `out`;
// returns how many (1 to 3). These are the objects a retry handler is given.
uint32_t qeIoWaitObjects(QeSyncObject* abortEvent, QeSyncObject* cancelObject, QeSyncObject* readCancelObject,
                         QeSyncObject* out[3]);
// Offers an outcome to `handler` with the file's abort event and whichever of its cancel
// objects are set (null ones are left out); returns the handler's answer.
uint32_t qeReportIoResult(QeIoRetryHandler* handler, QEerrno result, uint32_t phase, const char* path,
                          uint32_t attempts, QeSyncObject* abortEvent, QeSyncObject* cancelObject,
                          QeSyncObject* readCancelObject);
// True when one of the set cancel objects is signalled now; never waits.
bool qeIoCancelSignalled(QeSyncObject* cancelObject, QeSyncObject* readCancelObject);

// Storage-file open flags.
enum QeStorageFileFlags : uint32_t {
    QE_FILE_READ = 2,
    QE_FILE_BUFFERED = 4, // otherwise unbuffered where the platform offers it
};

class QeStorageFile : public QeSyncObject {
public:
    ~QeStorageFile() override;
    // wait (slot 1) completes the pending read: 0 when complete (the outcome in getStatus), 60
    // when the time ran out, 85 when cancelled or abandoned.

    virtual QEerrno open(const char* path, uint32_t flags) = 0; // 37 when already open
    virtual QEerrno openRead(const char* path);                  // open with QE_FILE_READ
    virtual QEerrno getSize(uint32_t* size) = 0;                 // 1 when not open
    // Starts a read; 1 when not open, 37 while a read is pending. `extraWait` also cancels it.
    virtual QEerrno read(void* buffer, uint64_t offset, uint32_t size, uint32_t* bytesRead, QeSyncObject* extraWait) = 0;
    virtual QEerrno close() = 0;  // 1 when not open; cancels a pending read first
    virtual QEerrno cancel() = 0; // 1 when not open
    virtual QEerrno getStatus() { return status; } // result of the last read; 36 while pending
    // Also ends a pending read and is given to the retry handler while it waits.
    virtual void setCancelObject(QeSyncObject* object) { cancelObject = object; }
    virtual QeSyncObject* getCancelObject() { return cancelObject; }
    virtual QEerrno hint(uint64_t offset, uint32_t size); // 0: plain files take no hints

protected:
    QeSyncObject* cancelObject = nullptr; // not owned
    QEerrno status = QE_OK;
};

} // namespace qevo
