// Storage files over the platform's overlapped file calls: the folder reader and the folder
// writer. Every outcome is first offered to the retry handler, which may ask for a repeat after
// the retry delay. One thread uses a file at a time; others only set its cancel objects or its
// abort event (cancel).
#pragma once
#include "architecture/low_level/storage/files/QeStorageFile.h"
#include "architecture/low_level/storage/manager/QeStoragePath.h"
#include "base/core/threads/QeEvent.h"

namespace w32 {
struct File;
struct Overlapped;
} // namespace w32

namespace qevo {

// The platform's overlapped record, kept inline so files allocate nothing per transfer.
struct QeOverlappedStorage {
    alignas(8) unsigned char bytes[80];
    w32::Overlapped* get();
};

// The handler used when a file is given none: it never asks for a retry.
QeIoRetryHandler* qeDefaultIoRetryHandler();

// Maps the platform's error of a failed open or transfer: not found 2, aborted 85, the medium
// not ready, changed or gone 6, anything else 5.
QEerrno qeStorageErrnoFromWin32(uint32_t win32Error);

class QeWin32ReadFile : public QeStorageFile {
public:
    QeWin32ReadFile(QeIoRetryHandler* handler, uint32_t retryDelayMs);
    ~QeWin32ReadFile() override;

    QEerrno wait(uint32_t milliseconds) override;
    QEerrno tryWait() override;
    QeHandle getHandle() const override;
    bool sameHandle(const QeHandle& handle) const override;
    QEerrno open(const char* path, uint32_t flags) override;
    QEerrno getSize(uint32_t* size) override;
    QEerrno read(void* buffer, uint64_t offset, uint32_t size, uint32_t* bytesRead, QeSyncObject* extraWait) override;
    QEerrno close() override;
    QEerrno cancel() override;

    uint64_t getFileSize64() const { return fileSize; }
    bool isOpen() const { return (state & kOpen) != 0; }
    uint32_t getAttempts() const { return attempts; }

private:
    enum : uint32_t { kOpen = 1, kRetrying = 2, kMustReopen = 4 };
    QEerrno openOnce();
    QEerrno issueOnce();
    QEerrno fetchResult();
    void closeHandle();
    uint32_t report(QEerrno result, uint32_t phase);

    QeIoRetryHandler* handler;
    QeSyncObject* readCancelObject;  // given with each read
    QeEvent abortEvent;              // manual reset
    uint32_t retryDelay;             // ms
    char path[QE_STORAGE_PATH_SIZE];
    uint32_t state;
    uint32_t openFlags;
    void* pendingBuffer;
    uint64_t pendingOffset;
    uint32_t pendingSize;
    uint32_t* bytesRead;
    uint32_t attempts;
    uint64_t fileSize;
    w32::File* file;
    QeEvent overlappedEvent;         // manual reset, set while no read is pending
    QeOverlappedStorage overlapped;
};

// Writer open flags.
enum QeWriteFileFlags : uint32_t {
    QE_WRITE_KEEP_CONTENTS = 1, // open-always instead of create-always
    QE_WRITE_EXTEND_FIRST = 2,  // extend the file before each write
};

class QeWin32WriteFile : public QeSyncObject {
public:
    QeWin32WriteFile(QeIoRetryHandler* handler, uint32_t retryDelayMs);
    ~QeWin32WriteFile() override; // closes an open writer with size 0

    QEerrno wait(uint32_t milliseconds) override; // completes the pending write
    QEerrno tryWait() override;
    QeHandle getHandle() const override;
    bool sameHandle(const QeHandle& handle) const override;
    void setCancelObject(QeSyncObject* object) { cancelObject = object; }
    QeSyncObject* getCancelObject() { return cancelObject; }

    QEerrno open(const char* path, uint32_t flags); // 37 when open
    // Starts a write of size bytes at offset; 1 when not open, 37 while one is pending.
    QEerrno write(const void* data, uint64_t offset, uint32_t size, uint32_t* written);
    // Cancels a pending write; a non-zero finalSize then sets the file's end there.
    QEerrno close(uint64_t finalSize);
    QEerrno getStatus() const { return status; }
    uint64_t getTotalWritten() const { return totalWritten; }
    bool isOpen() const { return opened; }

private:
    QEerrno openOnce(bool reopen);
    uint32_t report(QEerrno result, uint32_t phase);

    QeIoRetryHandler* handler;
    QeSyncObject* cancelObject;
    QeEvent abortEvent;
    uint32_t retryDelay;
    char path[QE_STORAGE_PATH_SIZE];
    bool opened;
    bool reopenFlag;
    const void* pendingData;
    uint64_t pendingOffset;
    uint32_t pendingSize;
    uint32_t* written;
    QEerrno status;
    uint32_t attempts;
    uint64_t totalWritten;
    uint32_t openFlags;
    w32::File* file;
    QeEvent overlappedEvent;
    QeOverlappedStorage overlapped;
};

} // namespace qevo
