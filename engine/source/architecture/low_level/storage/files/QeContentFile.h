// Storage files that read through the content manager: a content file (one file of a content,
// its retry handler chosen by the content's class), a content volume made of part files, and
// the forwarding file that reads through whichever inner file is current.
#pragma once
#include "architecture/low_level/storage/files/QeContentManager.h"

namespace qevo {

class QeContentFile : public QeStorageFile {
public:
    QeContentFile(QeContentManager* manager, const QeContentId& id, uint32_t retryDelayMs);
    ~QeContentFile() override;

    QEerrno wait(uint32_t milliseconds) override;
    QEerrno tryWait() override;
    QeHandle getHandle() const override;   // none: waits go through the content manager
    bool sameHandle(const QeHandle& handle) const override;
    QEerrno open(const char* path, uint32_t flags) override;
    QEerrno getSize(uint32_t* size) override;
    QEerrno read(void* buffer, uint64_t offset, uint32_t size, uint32_t* bytesRead, QeSyncObject* extraWait) override;
    QEerrno close() override;
    QEerrno cancel() override;

    uint64_t getFileSize64() const { return record ? record->getFileSize() : 0; }
    bool isOpen() const { return static_cast<bool>(record); }

private:
    QEerrno openOnce();
    QEerrno reopen();
    uint32_t report(QEerrno result, uint32_t phase);

    QeContentManager* manager;
    QeContentId id;
    QeIoRetryHandler* handler;
    QeContentFileRef record;
    QeSyncObject* readCancelObject;
    QeEvent abortEvent; // manual reset
    uint32_t retryDelay;
    char path[QE_STORAGE_PATH_SIZE];
    uint32_t openFlags;
    bool pending;
    void* pendingBuffer;
    uint64_t pendingOffset;
    uint32_t pendingSize;
    uint32_t* bytesRead;
    uint32_t attempts;
};

// What the content volume file needs of the archive index: its part files and where each
// part's data starts.
class QeContentVolumeLayout {
public:
    virtual ~QeContentVolumeLayout();
    virtual uint32_t getPartCount() = 0;
    virtual QEerrno getPartName(uint32_t part, char* out, uint32_t size) = 0;
    virtual uint64_t getPartStart(uint32_t part) = 0;
    virtual uint32_t getBlockSize() = 0; // 0 when the archive reports none
};

class QeContentVolumeFile : public QeStorageFile {
public:
    // Opens one content file per part number from firstPart up to the smaller of the layout's
    // part count and firstPart + partCount. Parts are allocated from `pool`.
    QeContentVolumeFile(QeIAllocPool* pool, QeContentManager* manager, const QeContentId& id,
                        QeContentVolumeLayout* layout, uint32_t firstPart, uint32_t partCount,
                        uint32_t defaultBlockSize);
    ~QeContentVolumeFile() override;

    QEerrno wait(uint32_t milliseconds) override;
    QEerrno tryWait() override;
    QeHandle getHandle() const override;
    bool sameHandle(const QeHandle& handle) const override;
    // The last seven characters of the path are "part.block" ("%d.%d", e.g. "002.010"): reads
    // then go to that part from that block on. A shorter path, numbers that do not read, are
    // negative or name a part that is not open: 2.
    QEerrno open(const char* path, uint32_t flags) override;
    QEerrno getSize(uint32_t* size) override; // the block size
    QEerrno read(void* buffer, uint64_t offset, uint32_t size, uint32_t* bytesRead, QeSyncObject* extraWait) override;
    QEerrno close() override;
    QEerrno cancel() override;
    QEerrno getStatus() override;
    void setCancelObject(QeSyncObject* object) override;
    QEerrno hint(uint64_t offset, uint32_t size) override; // 88

    uint32_t getOpenPartCount() const { return partCount; }
    uint64_t getBaseOffset() const { return baseOffset; }
    int32_t getCurrentPart() const { return currentPart; }

private:
    QeContentFile* current() const;

    QeIAllocPool* pool;
    QeContentManager* manager;
    QeContentVolumeLayout* layout;
    QeContentFile** parts;
    uint32_t partCount;
    uint32_t blockSize;
    uint32_t firstPart;
    int32_t currentPart; // -1 while closed
    uint64_t baseOffset;
};

class QeForwardFile : public QeStorageFile {
public:
    // inner: the file the reads go through (a content file or a content volume file); not owned.
    QeForwardFile(QeIoRetryHandler* handler, QeStorageFile* inner);
    ~QeForwardFile() override;

    QEerrno wait(uint32_t milliseconds) override;
    QEerrno tryWait() override;
    QeHandle getHandle() const override;
    bool sameHandle(const QeHandle& handle) const override;
    QEerrno open(const char* path, uint32_t flags) override; // opens the inner file with flag 2 added
    QEerrno getSize(uint32_t* size) override;
    QEerrno read(void* buffer, uint64_t offset, uint32_t size, uint32_t* bytesRead, QeSyncObject* extraWait) override;
    QEerrno close() override;
    QEerrno cancel() override;
    QEerrno getStatus() override;
    void setCancelObject(QeSyncObject* object) override;
    QEerrno hint(uint64_t offset, uint32_t size) override; // 88

private:
    QeWin32ReadFile embedded; // retry delay 20 ms
    QeStorageFile* inner;
    QeStorageFile* currentFile;
};

} // namespace qevo
