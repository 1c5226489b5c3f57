// The storage device interface, the mount descriptor devices are created from and the registry
// of device types. A device finishes every request operation by completing its request exactly
// once (QeStorageRequest::complete); an operation it does not offer completes with 78 (a
// synchronous slot returns 78). Device operations may be called from any thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeDirectoryListing;
class QeIAllocPool;
class QeStorageDevice;
class QeStorageRequest;

// A caller's buffer: data and its capacity in bytes.
struct QeStorageBuffer {
    void* data;
    uint32_t capacity;
};

// What a mount is made from. The caller keeps ownership; it may be a temporary.
class QeStorageMountDesc {
public:
    explicit QeStorageMountDesc(QeIAllocPool* devicePool) : pool(devicePool) {}
    virtual const char* typeName() const = 0; // the registered device type
    virtual ~QeStorageMountDesc();

    QeIAllocPool* pool; // the device is created in it and freed into it
};

// One device type, registered by a static object before start-up. Registering a name already
// present replaces that entry. A nonzero value allows overlay mounts of the type.
class QeNamedRegistration {
public:
    QeNamedRegistration(const char* name, uint32_t value); // name: at most 15 characters
    virtual ~QeNamedRegistration();
    // Allocates the device from desc.pool and constructs it; null on failure.
    virtual QeStorageDevice* create(const QeStorageMountDesc& desc) const = 0;

    const char* getName() const { return name; }
    uint32_t getValue() const { return value; }

    QeNamedRegistration(const QeNamedRegistration&) = delete;
    QeNamedRegistration& operator=(const QeNamedRegistration&) = delete;

private:
    friend const QeNamedRegistration* qeFindStorageDeviceType(const char* name);
    char name[16];
    uint32_t value;
    QeNamedRegistration* next;
};

// The registration of that exact (case-sensitive) name, or null.
const QeNamedRegistration* qeFindStorageDeviceType(const char* name);
// Creates the device of the descriptor's type; null when no type matches or creation fails.
QeStorageDevice* qeCreateStorageDevice(const QeStorageMountDesc& desc);
// Destroys a device made by qeCreateStorageDevice and frees it into `pool`.
void qeDestroyStorageDevice(QeStorageDevice* device, QeIAllocPool* pool);

class QeStorageDevice {
public:
    virtual ~QeStorageDevice();

    // Every operation has a body that answers "not supported": a synchronous slot returns 78, a
    // request operation zeroes its out-values and completes with 78, a hint does nothing. A
    // device overrides only what it offers.

    // Synchronous slots. cancel completes the cancelled request with 85.
    virtual QEerrno cancel(QeStorageRequest* request);
    virtual QEerrno cancelAll();
    virtual QEerrno setPriority(QeStorageRequest* request, uint32_t priority); // 0 highest .. 2

    // Request operations; `request` is completed exactly once, possibly before the call returns.
    // listDirectory: 0, or 2 when nothing matched and the listing is empty.
    virtual void listDirectory(const char* pattern, QeDirectoryListing* listing, QeStorageRequest* request);
    virtual void createDirectory(const char* path, QeStorageRequest* request);
    virtual void getFreeSpace(const char* path, uint64_t* bytes, QeStorageRequest* request);
    virtual void exists(const char* path, QeStorageRequest* request) = 0; // 0 or 2
    // Reads size bytes from offset (size 0: to the end); 27 when the buffer held only part.
    // Result: bytes read.
    virtual void read(const char* path, QeStorageBuffer buffer, uint64_t offset, uint32_t size, uint32_t priority,
                      bool closeWhenDone, QeStorageRequest* request) = 0;
    // Continues after an earlier read that left its file open (offset relative to its end unless
    // absolute).
    virtual void readContinue(QeStorageRequest* earlier, QeStorageBuffer buffer, uint64_t offset, bool absolute,
                              uint32_t size, bool closeWhenDone, QeStorageRequest* request);
    // Allocates the buffer from `pool` (alignment, sized in units of `granule`) and stores it in
    // *outBuffer, which then belongs to the caller; result: bytes read.
    virtual void readAligned(const char* path, QeIAllocPool* pool, uint32_t alignment, uint32_t granule,
                             QeStorageBuffer* outBuffer, uint64_t offset, uint32_t size, uint32_t priority,
                             uint32_t extraBytes, QeStorageRequest* request) = 0;
    virtual void write(const char* path, QeStorageBuffer buffer, uint32_t size, uint32_t priority, bool closeWhenDone,
                       QeStorageRequest* request);
    virtual void writeContinue(QeStorageRequest* earlier, QeStorageBuffer buffer, uint32_t size, bool closeWhenDone,
                               QeStorageRequest* request);
    virtual void setFileSize(const char* path, uint64_t size, QeStorageRequest* request);
    virtual void remove(const char* path, QeStorageRequest* request);
    virtual void openFile(const char* path, bool forWriting, uint32_t priority, QeStorageRequest* request);
    virtual void closeFile(QeStorageRequest* openRequest, QeStorageRequest* request); // 5 with no open file
    // Hints, no request.
    virtual void prefetchList(uint32_t kind, const char* const* paths, uint32_t count, uint32_t flags);
    virtual void prefetch(uint32_t kind, const char* path, uint32_t flags);
    // size, size in storage, size rounded up to whole blocks; 0, 2, or 21 for a directory.
    virtual void getFileSize(const char* path, uint64_t* size, uint64_t* storedSize, uint64_t* roundedSize,
                             QeStorageRequest* request);
    virtual void getAttributes(const char* path, uint32_t* flags, QeStorageRequest* request);
    virtual void setReadOnly(const char* path, uint32_t flags, QeStorageRequest* request);
};

} // namespace qevo
