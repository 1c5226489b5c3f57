// Property registry: named, typed run-time values that owners (providers) publish in groups and
// that tools and the console read and write by dotted name ("group.member"). Only djb2 hashes of
// names are kept. A property lives in its provider's memory (bound) or behind a value object;
// its writes are immediate, or deferred through a block that its owning thread commits once a
// frame, after which the block's change watchers run. Records stay until collectRecords finds
// them unused, so an index stays valid while a handle or a queued write refers to it.
#pragma once
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/QeErrno.h"
#include "base/core/containers/QeHashMap.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QePropertyBlock;
class QePropertyRegistry;
class QeTypedValue;

struct QePropertyId {
    uint32_t groupHash; // djb2 of the group name
    uint32_t pathHash;  // djb2 of the whole dotted path
};

enum QePropertyMode : uint32_t { QE_PROPERTY_READER = 0, QE_PROPERTY_WRITER = 1 };

struct QePropertyHandle {
    uint32_t pathHash;
    uint32_t mode;        // QE_PROPERTY_WRITER, anything else reads
    int32_t recordIndex;  // -1: invalid
    bool isValid() const { return recordIndex >= 0; }
};

// A property served by an object rather than by plain memory.
class QePropertyValue {
public:
    virtual ~QePropertyValue();
    virtual uint32_t size() const = 0; // bytes of the value, at most 65535
    virtual QEerrno set(const void* bytes, uint32_t length) = 0;
    virtual QEerrno get(void* out, uint32_t length) const = 0;
};

// Owner of a group. Asked, under the registry's lock, to register the property of pathHash
// (a child of root); registering nothing leaves the acquire invalid.
class QePropertyProvider {
public:
    virtual ~QePropertyProvider();
    virtual QEerrno registerProperty(QePropertyRegistry& registry, const QePropertyId& root, uint32_t pathHash) = 0;
};

struct QePropertyWatchCallback {
    void (*callback)(void* userData);
    void* userData;
};

struct QePropertyWatcher {
    QePropertyWatchCallback call;
    QePropertyWatcher* nextInBlock;
    uint32_t pathHash;
    uint16_t refCount;  // records that point at it
    uint8_t blockIndex;
    uint8_t flags;      // kWatcherChanged, kWatcherGroupRemoved
};

struct QePropertyRecord {
    uint16_t useCount;
    uint32_t groupHash;
    uint32_t pathHash;
    uint16_t size;
    uint16_t flags; // QePropertyRegistry::kFlag*
    uint16_t queued; // deferred writes not yet applied, in either half (atomic)
    uint32_t blockIndex;
    void* memory;            // bound properties
    QePropertyValue* value;  // the others
    QePropertyWatcher* watcher;
    int32_t prev;
    int32_t next; // also links the free list
};

class QePropertyRegistry {
public:
    static const uint16_t kFlagWriter = 0x1;
    static const uint16_t kFlagBound = 0x2;
    static const uint16_t kFlagRemoved = 0x4;
    static const uint16_t kFlagDeferred = 0x10;
    static const uint16_t kFlagFree = 0x8000; // on the free list
    static const uint8_t kWatcherChanged = 0x1;
    static const uint8_t kWatcherGroupRemoved = 0x2;
    static const uint32_t kMaxBlocks = 256;

    // Everything the registry allocates comes from pool.
    explicit QePropertyRegistry(QeIAllocPool& pool);
    virtual ~QePropertyRegistry();
    QePropertyRegistry(const QePropertyRegistry&) = delete;
    QePropertyRegistry& operator=(const QePropertyRegistry&) = delete;

    // pathHash continued over "." and name; the group stays.
    virtual void makeChildId(QePropertyId* out, const QePropertyId& parent, const char* name);
    // As bind, the record also pointing at the watcher registered under watcherKey (2 when none).
    virtual QEerrno bindWatched(const QePropertyId& parent, const char* name, void* memory, uint32_t size,
                                uint32_t watcherKey, const char* blockName);
    // A property of size bytes at memory, which must outlive it; 84 above 65535, 2 for an
    // unknown group or block, 12 when no record can be had. A null blockName writes at once.
    virtual QEerrno bind(const QePropertyId& parent, const char* name, void* memory, uint32_t size,
                         const char* blockName);
    virtual QEerrno bindValue(const QePropertyId& parent, const char* name, QePropertyValue* value,
                              const char* blockName);
    // A watcher of the parent's path extended by name, called in the named block's commit. *outKey
    // is the path hash (0 on failure: 2 unknown block, 12 no memory).
    virtual QEerrno addWatcher(uint32_t* outKey, const QePropertyId& parent, const char* name,
                               const QePropertyWatchCallback& call, const char* blockName);

    QEerrno registerGroup(QePropertyProvider* provider, const char* groupName); // 17 exists, 28 full
    bool hasGroup(const char* groupName);
    QEerrno unregisterGroup(const char* groupName); // 2 when unknown

    // Invalid handles on failure, with the code recorded: 2 unknown group or property, 88 a second
    // writer, 1 a removed property.
    void acquire(QePropertyHandle* out, const char* group, const char* name, uint32_t mode);
    void acquireByName(QePropertyHandle* out, const char* dottedPath, uint32_t mode);
    void acquireByHash(QePropertyHandle* out, uint32_t groupHash, uint32_t pathHash, uint32_t mode);
    QEerrno release(QePropertyHandle* handle); // 22 for an invalid or surplus release

    // 22 bad handle or length, 1 through a reader, 2 removed, 12 deferred queue full.
    QEerrno setRaw(const QePropertyHandle& handle, const void* bytes, uint32_t length);
    QEerrno setValue(const QePropertyHandle& handle, const QeTypedValue& value);
    // Reads never wait for queued writes. 22 bad handle or length, 2 removed.
    QEerrno getRaw(const QePropertyHandle& handle, void* out, uint32_t length);
    QEerrno getValue(const QePropertyHandle& handle, QeTypedValue& out);
    QEerrno getPointer(const QePropertyHandle& handle, void** out); // bound only, else 22

    // The registry owns block from now on, also when this fails (the block is then destroyed).
    QEerrno registerBlock(QePropertyBlock* block, const char* name);
    uint32_t collectRecords();  // records no handle uses and no write waits for; how many
    uint32_t collectWatchers(); // watchers no record uses and no change waits for; how many

    // Applies one queued entry as an immediate write would (the block's commit); 2 when removed.
    QEerrno applyQueued(uint32_t recordIndex, const void* bytes, uint32_t length);
    QeIAllocPool& getPool() const { return *pool; }
    uint32_t recordCount() const; // live records
    const QePropertyRecord* record(int32_t index) const;

private:
    struct Group {
        QePropertyProvider* provider;
        int32_t firstRecord;
    };
    struct BlockEntry {
        uint32_t nameHash;
        QePropertyBlock* block;
    };

    QEerrno registerProperty(const QePropertyId& parent, const char* name, uint32_t size, uint16_t flags,
                             void* memory, QePropertyValue* value, QePropertyWatcher* watcher,
                             const char* blockName);
    int32_t findBlock(const char* name) const;
    QEerrno writeNow(QePropertyRecord& rec, const void* bytes, uint32_t length);
    QePropertyRecord* checkedRecord(const QePropertyHandle& handle);

    // Reads and writes through handles take no lock while other threads register, so records and
    // blocks never move: records sit in chunks allocated on demand, blocks in a fixed table. The
    // counts are stored (release) under the lock once the new entry is ready, and loaded (acquire)
    // anywhere.
    static const uint32_t kChunkShift = 7;
    static const uint32_t kChunkRecords = 1u << kChunkShift;
    static const uint32_t kMaxChunks = 512; // 65536 records, as many as the property map holds

    QePropertyRecord& recordAt(uint32_t index) const
    {
        return recordChunks[index >> kChunkShift][index & (kChunkRecords - 1)];
    }
    uint32_t loadRecordCount() const { return __atomic_load_n(&recordTotal, __ATOMIC_ACQUIRE); }
    uint32_t loadBlockCount() const { return __atomic_load_n(&blockCount, __ATOMIC_ACQUIRE); }

    QeIAllocPool* pool;
    QeHashMap<uint32_t, Group> groups;
    QeHashMap<uint32_t, int32_t> properties;
    QePropertyRecord* recordChunks[kMaxChunks]; // owned, from pool
    uint32_t recordTotal;                       // records ever made, free ones included
    int32_t freeRecord;
    QeHashMap<uint32_t, QePropertyWatcher*> watchers;
    BlockEntry blocks[kMaxBlocks];
    uint32_t blockCount;
    QeCriticalSection lock;
};

} // namespace qevo
