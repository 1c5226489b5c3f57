// Heap contexts: the named pools of one heap ("APPLICATION", "UPDATE" or "RENDER"), built from a
// memory-map document. Top-level pools take their memory from a region's root pool, nested pools
// carve theirs out of the pool that encloses them. After loading a context does not change, so
// findPool and getPool take no lock; a context is built and destroyed on the thread that owns it.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/QeErrno.h"
#include "base/core/text/QeString.h"
#include "base/core/memory/QeMemoryPoolFactory.h"

#include <cstdint>

namespace qevo {

class QeIAllocTracker;
class QeIAllocPool;
class QeIXmlReader;
template <class K, class V, class Traits>
class QeHashMap;
template <class K>
struct QeHashKeyTraits;

// One pool of a context, in creation order.
struct QeMemoryPoolEntry {
    QeIAllocPool* pool;
    const QeMemoryPoolFactory* factory;
    QeIAllocPool* parent;       // enclosing pool, or null for a top-level pool
    void* block;                // memory the pool took, or null (bucket, redirect, physical)
    uint32_t blockSize;
    QeIAllocPool* blockSource;  // where block came from
    uint32_t size;              // the element's size attribute (0 for a bucket)
    uint32_t depth;             // 0 for top-level pools
    QePoolAttributes attributes;
};

class QeMemoryContext {
public:
    // regionRoots: regionCount pools from which top-level pools take memory (region 0 is used).
    QeMemoryContext(QeIAllocPool& objectPool, QeIAllocPool* const* regionRoots, uint32_t regionCount,
                    QeIAllocTracker* tracker);
    // Destroys the pools from the last created to the first; blocks taken from a region go back.
    ~QeMemoryContext();
    QeMemoryContext(const QeMemoryContext&) = delete;
    QeMemoryContext& operator=(const QeMemoryContext&) = delete;

    // Opens the reader, builds the pools of its "memorymap" element and closes it. 22 when the
    // document has no "memorymap", no "name", or does not read cleanly; otherwise the first
    // failure of a pool element (22 malformed, 12 no memory), each traced; pools that could be
    // built stay built, including those after a failed one.
    QEerrno readMemoryMap(QeIXmlReader& reader);
    // The pool of that name (cut to 31 characters, compared exactly), or null.
    QeIAllocPool* findPool(const char* name) const;
    // Every pool in creation order.
    const QeArray<QeMemoryPoolEntry>& getPools() const { return pools; }
    const char* getName() const { return name.c_str(); }

private:
    struct MapValue {
        QeIAllocPool* pool;
        const QeMemoryPoolFactory* factory;
    };
    typedef QeHashMap<QeFixedString32, MapValue, QeHashKeyTraits<QeFixedString32>> PoolMap;

    QEerrno createPools(QeIXmlReader& reader, QeIAllocPool* parent, const QePoolAttributes& parentAttributes,
                        uint32_t depth, const QeXmlToken* pending);
    QEerrno addPool(const QePoolBuild& build, const QeMemoryPoolFactory* factory, QeIAllocPool* pool, uint32_t depth);
    void giveBack(const QePoolBuild& build);

    QeFixedString32 name;
    QeIAllocPool* objectPool;
    QeIAllocPool* const* regionRoots;
    uint32_t regionCount;
    QeIAllocTracker* tracker;
    PoolMap* poolMap; // from objectPool; null when it could not be had
    QeArray<QeMemoryPoolEntry> pools;
};

// The three heap contexts of the application (index 0 APPLICATION, 1 UPDATE, 2 RENDER by
// convention) and the memory regions their top-level pools come from.
class QeMemoryContextTable {
public:
    static const uint32_t kContextCount = 3;

    QeMemoryContextTable();
    // Destroys the contexts (last index first), then the regions.
    ~QeMemoryContextTable();
    QeMemoryContextTable(const QeMemoryContextTable&) = delete;
    QeMemoryContextTable& operator=(const QeMemoryContextTable&) = delete;

    // Makes `count` regions, each with a system pool named "FakeVirtual" as its root and no page
    // committer. 12 when an allocation fails (nothing is kept); 37 when regions exist.
    QEerrno setupRegions(uint32_t count);
    // Replaces a region's root pool (tools and tests bound the memory this way); the pool is not
    // owned and must outlive the contexts. 33 for an index past the regions.
    QEerrno setRegionRootPool(uint32_t index, QeIAllocPool* pool);
    // Builds context `index` from the document. 12 when the context cannot be allocated (the slot
    // stays null), 33 for a bad index, 37 when the slot is taken, 22 without regions; otherwise
    // the result of readMemoryMap (the context stays in its slot).
    QEerrno loadContext(QeIXmlReader& reader, QeIAllocTracker* tracker, uint32_t index);
    // Asks every context whose name equals contextName exactly, in index order; the last answer,
    // or null when no context matched.
    QeIAllocPool* getPool(const char* contextName, const char* poolName) const;
    QeMemoryContext* getContext(uint32_t index) const { return index < kContextCount ? contexts[index] : nullptr; }
    uint32_t getRegionCount() const { return regionCount; }

private:
    void releaseRegions();

    QeMemoryContext* contexts[kContextCount];
    uint32_t regionCount;
    void** regionCommitters;          // per region; always null here
    QeIAllocPool** regionRootPools;   // per region
    QeIAllocPool** ownedRoots;        // the "FakeVirtual" pools this table made, per region
};

} // namespace qevo
