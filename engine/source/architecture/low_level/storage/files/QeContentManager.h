// Where content lives, and the opening and overlapped reading of content files. Content is named
// by a content id: the base content (the executable's folder), ids "1" and "3" (fixed places
// that hold no files here) and the content packs present. Open-file records are counted
// (content-file family) and come from a 32-slot pool; listing records (content-path family)
// from a 4-slot pool. The pack list is guarded by its own lock; initialise by another.
#pragma once
#include "architecture/low_level/storage/files/QeWin32File.h"
#include "architecture/low_level/storage/manager/QeStorageCounted.h"
#include "architecture/low_level/storage/manager/QeStorageObjectPool.h"
#include "architecture/low_level/storage/manager/QeStoragePath.h"
#include "base/core/containers/QeArray.h"

namespace w32 {
struct Find;
}

namespace qevo {

struct QeContentId {
    char name[32];  // up to 31 characters
    int32_t number;

    static QeContentId base();  // "0", 0
    static QeContentId none();  // "", -1
    static QeContentId fixed(int32_t number); // "1" or "3": the number in lower-case hexadecimal
    static QeContentId make(const char* name, int32_t number);
    bool isNone() const;
    bool operator==(const QeContentId& other) const;
    // Text form: 8 hexadecimal digits of the number, then the name. Parsing reads the first 8
    // characters as the number (all must be hexadecimal digits) and the rest (at most 31
    // characters) as the name; 22 otherwise.
    void format(char* out, uint32_t size) const;
    static QEerrno parse(const char* text, uint32_t length, QeContentId* out);
};

enum QeContentClass : uint32_t {
    QE_CONTENT_BASE = 0,
    QE_CONTENT_ONE = 1,
    QE_CONTENT_PACK = 2,
    QE_CONTENT_THREE = 3,
};

class QeContentManager;

// One open content file (counted): the platform file, its overlapped record and event.
class QeContentFileRecord : public QeStorageCounted {
public:
    void recycle() override;
    bool isValid() const { return valid; }
    uint64_t getFileSize() const { return fileSize; }

private:
    friend class QeContentManager;
    explicit QeContentFileRecord(QeIAllocPool* pool);
    ~QeContentFileRecord() override;

    QeIAllocPool* owningPool;
    bool valid;
    uint64_t fileSize;
    w32::File* file;
    QeEvent event; // manual reset, set while no read is running
    QeOverlappedStorage overlapped;
    uint32_t* byteCount;
};
typedef QeCountedRef<QeContentFileRecord, QE_COUNTED_CONTENT_FILE> QeContentFileRef;

// An open listing of one folder of a content (counted).
class QeContentListingRecord : public QeStorageCounted {
public:
    void recycle() override;

private:
    friend class QeContentManager;
    explicit QeContentListingRecord(QeIAllocPool* pool);
    ~QeContentListingRecord() override;

    QeIAllocPool* owningPool;
    bool valid;
    bool started;
    w32::Find* find;
    char pattern[QE_STORAGE_PATH_SIZE]; // folder, "\", pattern
};
typedef QeCountedRef<QeContentListingRecord, QE_COUNTED_CONTENT_PATH> QeContentListingRef;

class QeContentManager {
public:
    // pool: the pack list; recordPool, listingPool: the blocks of the two record pools.
    QeContentManager(QeIAllocPool* pool, QeIAllocPool* recordPool, QeIAllocPool* listingPool);
    ~QeContentManager();

    // Finds the base folder (the executable's folder); runs at once on the caller. 37 when
    // already initialised, 16 while a run is pending.
    QEerrno initialise(uint8_t flag);
    QEerrno waitResult(QEerrno* result, uint32_t timeout);
    bool isInitialised() const { return initialised; }
    // Replaces the base folder (tests and tools that run content from elsewhere).
    QEerrno setBaseFolder(const char* folder);

    uint32_t classify(const QeContentId& id) const;
    // The folder of a content: null for ids "3", "1" while it has none, and unknown ids.
    const char* getFolder(const QeContentId& id);
    int32_t getPackValue(const QeContentId& id);
    uint32_t packCount();
    QEerrno getPackId(uint32_t index, QeContentId* out); // 34 past the end
    void setBaseId(QeContentId* out) const { *out = QeContentId::base(); }
    // Adds a content pack present on the machine; 17 when its id is listed already.
    QEerrno addPack(const char* folder, int32_t value, const char* name, int32_t number);

    QeIoRetryHandler* getRetryHandler(uint32_t contentClass);
    void setRetryHandler(uint32_t contentClass, QeIoRetryHandler* handler); // null: never retry

    // Opens `path` of a content for overlapped reading. 22 bad id or no folder; 24 no record;
    // 2 not found; 6 medium not ready, changed or gone; 5 other failures.
    QEerrno openFile(const char* path, const QeContentId& id, QeContentFileRef* out);
    // Starts a read; 22 invalid record, 16 while the previous read runs; 6 or 5 on failure.
    QEerrno readFile(QeContentFileRecord* record, void* buffer, uint64_t offset, uint32_t length, uint32_t* byteCount);
    // Waits for the read or one of `extra`: an extra object gives its index and 0; the read gives
    // index -1 and its outcome in *result (0, 6, 85 or 5; bytes at the byte-count address).
    // 60 timed out, 85 abandoned, 1 a failed wait, 22 an invalid record.
    QEerrno waitFile(QeContentFileRecord* record, QEerrno* result, QeSyncObject* const* extra, uint32_t count,
                     int32_t* index, uint32_t timeout);
    // Cancels a running read (it completes with 85).
    QEerrno cancelFile(QeContentFileRecord* record);

    // Lists `pattern` (folder and a name pattern) of a content. Ids "1" and "3": 6; unknown ids
    // or no folder: 22; no record: 24.
    QEerrno openListing(const char* pattern, const QeContentId& id, QeContentListingRef* out);
    // The next name: 0, or 2 at the end; *isFolder tells folders from files.
    QEerrno nextListing(QeContentListingRecord* listing, char* name, uint32_t size, bool* isFolder);

private:
    struct Pack {
        char folder[QE_STORAGE_PATH_SIZE];
        int32_t value;
        QeContentId id;
    };
    const Pack* findPack(const QeContentId& id) const; // pack-list lock held
    QEerrno run();

    bool initialised;
    uint8_t lastFlag;
    QeIAllocPool* pool;
    QeStorageObjectPool recordPool;
    QeStorageObjectPool listingPool;
    QeCriticalSection packLock;
    QeCriticalSection initLock;
    QeIoRetryHandler* retryHandlers[4];
    char baseFolder[QE_STORAGE_PATH_SIZE];
    char oneFolder[QE_STORAGE_PATH_SIZE];
    QeArray<Pack> packs;
    uint32_t state;
    QeEvent done;
    QEerrno lastResult;
};

} // namespace qevo
