// The "content" device: paths that name their content explicitly ("<8 hex digits><name>/path"),
// served through the content manager. Jobs run in the order they were posted; with no worker
// set (the only form built here) each job runs at once on the posting thread, so a request is
// complete when the operation returns. Overlays of this type are not allowed.
#pragma once
#include "architecture/low_level/storage/devices/QeStorageDevice.h"
#include "architecture/low_level/storage/files/QeContentManager.h"

namespace qevo {

class QeContentMountDesc : public QeStorageMountDesc {
public:
    // mode 1: a path without a content id is taken in the base content.
    QeContentMountDesc(QeIAllocPool* devicePool, QeContentManager* manager, uint32_t mode);
    const char* typeName() const override; // "content"
    QeContentManager* contentManager;
    uint32_t mode;
};

class QeStorageDeviceContent : public QeStorageDevice {
public:
    explicit QeStorageDeviceContent(const QeContentMountDesc& desc);
    ~QeStorageDeviceContent() override;

    QEerrno cancel(QeStorageRequest* request) override;
    QEerrno cancelAll() override;
    void listDirectory(const char* pattern, QeDirectoryListing* listing, QeStorageRequest* request) override;
    void exists(const char* path, QeStorageRequest* request) override;
    // A start at or past the end: 34; more data than the buffer holds: the buffer is filled
    // and the status is 27 (the file stays open for readContinue unless closeWhenDone).
    void read(const char* path, QeStorageBuffer buffer, uint64_t offset, uint32_t size, uint32_t priority,
              bool closeWhenDone, QeStorageRequest* request) override;
    void readContinue(QeStorageRequest* earlier, QeStorageBuffer buffer, uint64_t offset, bool absolute,
                      uint32_t size, bool closeWhenDone, QeStorageRequest* request) override;
    void readAligned(const char* path, QeIAllocPool* pool, uint32_t alignment, uint32_t granule,
                     QeStorageBuffer* outBuffer, uint64_t offset, uint32_t size, uint32_t priority,
                     uint32_t extraBytes, QeStorageRequest* request) override;
    void getFileSize(const char* path, uint64_t* size, uint64_t* storedSize, uint64_t* roundedSize,
                     QeStorageRequest* request) override;

private:
    // The content and the path inside it; 22 when the path names no content and mode is not 1.
    QEerrno resolve(const char* path, QeContentId* id, char* inner) const;
    void readWith(class QeContentFile* file, QeStorageBuffer buffer, uint64_t offset, uint32_t size,
                  bool closeWhenDone, QeStorageRequest* request);

    QeIAllocPool* pool;
    QeContentManager* contentManager;
    uint32_t mode;
};

} // namespace qevo
