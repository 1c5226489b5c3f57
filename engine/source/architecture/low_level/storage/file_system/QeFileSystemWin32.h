// The block file system over one folder that the file stream reads the loose data folders
// through, and the "filesystem" device that does every operation at once with plain file calls.
// Paths given to either are relative to its root; "/" becomes "\" before the platform call.
#pragma once
#include "architecture/low_level/storage/devices/QeStorageDevice.h"
#include "architecture/low_level/storage/file_system/QeFileSystem.h"
#include "architecture/low_level/storage/manager/QeStoragePath.h"
#include "architecture/low_level/storage/manager/QeStorageRequest.h"
#include "base/core/containers/QeArray.h"
#include "base/core/threads/QeCriticalSection.h"

namespace w32 {
struct File;
}

namespace qevo {

class QeIoRetryHandler;
class QeWin32ReadFile;
class QeWin32WriteFile;

// Lists the entries of `folder` (a platform path) whose names match `namePattern` (the engine's
// wildcard match) into the listing: 0, 2 when the folder is missing or nothing matched, or the
// first error adding a name.
QEerrno qeListFolder(const char* folder, const char* namePattern, QeDirectoryListing* listing);

class QeFileSystemWin32 : public QeFileSystem {
public:
    // root: made absolute (empty: paths are used as given). When that fails the system has no
    // free handles and every open answers 24.
    QeFileSystemWin32(const char* root, uint32_t blockSize, uint32_t handleCount, QeIAllocPool* pool,
                      QeIoRetryHandler* retryHandler);
    ~QeFileSystemWin32() override;

    uint32_t getBlockSize() override;
    QEerrno exists(const char* path, uint32_t timeout) override;
    QEerrno isExternal(const char* path, bool* external, uint32_t timeout) override; // 78
    QEerrno getFileInfo(const char* path, uint64_t* size, uint64_t* storedSize, uint32_t* blockCount,
                        bool* transformed, uint32_t timeout) override;
    QEerrno listDirectory(const char* pattern, QeDirectoryListing* listing, uint32_t timeout) override;
    uint32_t getBufferAlignment() override;  // 4
    uint32_t getReadGranularity() override;  // 32768
    uint32_t getSectorsPerBlock() override;
    QEerrno locateBlocks(const char* path, uint32_t firstBlock, uint32_t count, int32_t bufferTag, uint32_t* answer,
                         uint64_t* distance, bool* ahead, bool* directAllowed, uint32_t timeout) override;
    QEerrno open(const char* path, uint32_t mode, int32_t* handle, uint32_t timeout) override;
    QEerrno read(int32_t handle, void* buffer, uint32_t size, int32_t bufferIndex, uint32_t firstBlock, uint32_t count,
                 int32_t* tag, uint32_t* inBufferOffset, uint32_t* bytes, QeSyncObject* cancel,
                 uint32_t timeout) override;
    QEerrno write(int32_t handle, const void* data, uint32_t size, uint32_t timeout) override;
    QEerrno close(int32_t handle) override;
    QEerrno remove(const char* path, uint32_t timeout) override;
    QEerrno getBlockInfo(int32_t handle, uint32_t block, uint32_t* storedSize, uint32_t* encoding) override;
    QEerrno reservedWrite() override; // 78
    QEerrno poll() override;
    QEerrno wait(uint32_t timeout) override;
    QEerrno finishTransfer(int32_t handle, void* destination, uint32_t destinationSize, const void* source,
                           uint32_t firstBlock, uint32_t count, uint32_t* bytes, uint32_t timeout) override; // 78
    QEerrno hintList(uint32_t kind, const char* const* paths, uint32_t count, uint32_t flags) override;
    QEerrno hint(uint32_t kind, const char* path, uint32_t flags) override;

    const char* getRoot() const { return root; }

private:
    struct OpenFile {
        int32_t handle;
        QeWin32ReadFile* reader; // mode 0
        QeWin32WriteFile* writer; // mode 1
        uint32_t mode;
        uint64_t position; // read: the file size; write: the next write position
        char path[QE_STORAGE_PATH_SIZE];
    };
    bool fullPath(const char* path, char* out) const;
    OpenFile* lookup(int32_t handle) const; // lock held
    // Lock held: the open file for a transfer or close; 16 while a transfer runs, 22 for no such handle.
    QEerrno lookupIdle(int32_t handle, OpenFile** file) const;
    void destroy(OpenFile* file);

    char root[QE_STORAGE_PATH_SIZE];
    uint32_t blockSize;
    uint32_t handleCount;
    QeIoRetryHandler* retryHandler;
    QeIAllocPool* pool;
    uint32_t bufferAlignment;
    uint32_t readGranularity;
    uint32_t sectorsPerBlock;
    QeArray<int32_t> freeHandles;
    QeArray<OpenFile*> openFiles; // indexed by handle
    uint32_t openWriters;         // records of mode 1 in openFiles
    QeCriticalSection lock;
    OpenFile* busy;               // the record whose transfer is outstanding
};

class QeWin32MountDesc : public QeStorageMountDesc {
public:
    // A root that does not fit whole (with the current folder in front when relative, and a
    // closing separator) makes no device: mounting it fails.
    QeWin32MountDesc(QeIAllocPool* devicePool, const char* rootPath, bool absolute);
    const char* typeName() const override; // "filesystem"
    char root[QE_STORAGE_PATH_SIZE];
    bool absolute;
    bool rootFits; // false when rootPath was cut short
};

class QeStorageDeviceWin32 : public QeStorageDevice {
public:
    explicit QeStorageDeviceWin32(const QeWin32MountDesc& desc);
    ~QeStorageDeviceWin32() override; // closes every handle still held

    QEerrno cancel(QeStorageRequest* request) override;
    QEerrno cancelAll() override;
    QEerrno setPriority(QeStorageRequest* request, uint32_t priority) override; // 19
    void listDirectory(const char* pattern, QeDirectoryListing* listing, QeStorageRequest* request) override;
    void createDirectory(const char* path, QeStorageRequest* request) override;
    void getFreeSpace(const char* path, uint64_t* bytes, QeStorageRequest* request) override;
    void exists(const char* path, QeStorageRequest* request) override;
    void read(const char* path, QeStorageBuffer buffer, uint64_t offset, uint32_t size, uint32_t priority,
              bool closeWhenDone, QeStorageRequest* request) override;
    void readContinue(QeStorageRequest* earlier, QeStorageBuffer buffer, uint64_t offset, bool absolute,
                      uint32_t size, bool closeWhenDone, QeStorageRequest* request) override;
    void readAligned(const char* path, QeIAllocPool* pool, uint32_t alignment, uint32_t granule,
                     QeStorageBuffer* outBuffer, uint64_t offset, uint32_t size, uint32_t priority,
                     uint32_t extraBytes, QeStorageRequest* request) override;
    void write(const char* path, QeStorageBuffer buffer, uint32_t size, uint32_t priority, bool closeWhenDone,
               QeStorageRequest* request) override;
    void writeContinue(QeStorageRequest* earlier, QeStorageBuffer buffer, uint32_t size, bool closeWhenDone,
                       QeStorageRequest* request) override;
    void setFileSize(const char* path, uint64_t size, QeStorageRequest* request) override;
    void remove(const char* pattern, QeStorageRequest* request) override;
    void openFile(const char* path, bool forWriting, uint32_t priority, QeStorageRequest* request) override;
    void closeFile(QeStorageRequest* openRequest, QeStorageRequest* request) override;
    void getFileSize(const char* path, uint64_t* size, uint64_t* storedSize, uint64_t* roundedSize,
                     QeStorageRequest* request) override;
    void getAttributes(const char* path, uint32_t* flags, QeStorageRequest* request) override;
    void setReadOnly(const char* path, uint32_t flags, QeStorageRequest* request) override;

    const char* getRoot() const { return root; } // empty when the root did not fit

private:
    struct Held {
        QeStorageRequestRef request;
        w32::File* file;
    };
    bool fullPath(const char* path, char* out) const;
    // Opens an existing file for reading, with its size when `size` is given: 63 for a path too
    // long, else the platform's error mapped.
    QEerrno openRead(const char* path, w32::File** file, uint64_t* size);
    void keep(QeStorageRequest* request, w32::File* file);
    w32::File* take(QeStorageRequest* request);
    // Reads until `wanted` bytes arrived from the file position; 0, the mapped error, or 5 short.
    QEerrno readFully(w32::File* file, void* buffer, uint32_t wanted, uint32_t* done);
    void writeContinueOn(w32::File* file, QeStorageBuffer buffer, uint32_t size, bool closeWhenDone,
                         QeStorageRequest* request);

    char root[QE_STORAGE_PATH_SIZE];
    QeIAllocPool* pool;
    QeArray<Held> held;
    QeCriticalSection lock; // the held handles
    uint32_t pageSize;
};

} // namespace qevo
