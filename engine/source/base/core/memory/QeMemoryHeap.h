// The general-purpose pool over one address range: any size and alignment, frees in any order,
// shrinking in place. Free blocks live in an address-ordered B+ tree of wide nodes; every inner
// node keeps, for each child, its lowest address, its largest block and its best alignment, so
// the lowest-addressed fit is found in a few levels. The tree's nodes sit in a compact array
// taken from the host allocator, so a search stays in the cache and nothing but a freed block's
// cleared tag is written into free memory. Used blocks carry a 16-byte tag and sit in a doubly
// linked list. Tags hold 32-bit offsets from the heap base, not pointers, so a block costs 16
// bytes of tag on 64-bit too.
// Invariant: no two free blocks are adjacent, and free plus used bytes cover the usable range
// exactly.
// With the small-block cache on, a freed block of up to 1 KiB of data is kept whole on a list of
// its size instead of going back to the tree, and the next request of that size takes the newest
// one: placement is then no longer the lowest-addressed fit, so the cache is a setting. Cached
// blocks count as free bytes and as neither live nor free blocks; they go back to the tree when
// an allocation finds no fit, when the largest free block is asked for, and at reset.
#pragma once
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

// Heap descriptor: a QeAllocDesc, the smallest free block a split may leave behind, and whether
// freed small blocks are cached for reuse.
struct QeHeapDesc : QeAllocDesc {
    QeHeapDesc(const QeAllocDesc& desc, uint32_t minFragmentBytes, bool cacheSmallBlocks = false)
        : QeAllocDesc(desc), minFragment(minFragmentBytes), smallBlockCache(cacheSmallBlocks)
    {
    }
    uint32_t minFragment; // bytes, rounded up to 16 by the heap; memory maps pass 32
    bool smallBlockCache; // off: every allocation is the lowest-addressed fit
};

class QeMemoryHeap : public QeIAllocPool {
public:
    static const QeObjectTypeInfo typeInfo; // "MemoryHeap"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Manages [rangeBase, rangeBase + rangeSize); nothing is written until the first use.
    // A single free block is below 2 GiB, so larger ranges are cut to that.
    QeMemoryHeap(void* rangeBase, uint32_t rangeSize, const QeHeapDesc& desc);
    // The owning form: the range came from `parent` and goes back to it (deallocate of getBase)
    // when the heap is destroyed.
    QeMemoryHeap(void* rangeBase, uint32_t rangeSize, const QeHeapDesc& desc, QeIAllocPool* parent);
    ~QeMemoryHeap() override;
    QeMemoryHeap(const QeMemoryHeap&) = delete;
    QeMemoryHeap& operator=(const QeMemoryHeap&) = delete;

    void* allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment) override;
    void* allocate(uint32_t size, uint32_t alignment) override;
    QEerrno reallocDown(void* address, uint32_t newSize) override;
    QEerrno deallocate(void* address) override;
    QEerrno reset() override;
    void* getBase() override;
    uint32_t getSize() override;
    uint32_t getFreeBytes() override;
    uint32_t getUsedBytes() override;
    uint32_t getLargestFreeBlock(uint32_t alignment) override;
    uint32_t getAllocationSize(const void* address) override;
    QEerrno checkIntegrity() override;
    bool owns(const void* address) const override;
    QEerrno getStats(QeAllocPoolStats* out) override;
    void setTracker(QeIAllocTracker* tracker) override;
    QEerrno reportFailure(QEerrno code, const char* file, int line, const char* function, const char* format,
                          ...) override __attribute__((format(printf, 6, 7)));
    virtual const char* getKindName() const; // "heap"

    // The cache's plain hit and short way, inline for owners that hold the heap itself (a
    // factory's pool): a block of the request's own size when the heap has no guards, fills,
    // free checks or tracker and one is cached, else null; true when a free went to the cache,
    // false (null included) when it must take deallocate.
    void* allocateCached(uint32_t size, uint32_t alignment);
    bool deallocateCached(void* address);

    // Effective alignment is at least 16; the block is the lowest-addressed one that fits.
    void* allocateAligned(uint32_t size, uint32_t alignment);
    QEerrno shrinkBlock(void* address, uint32_t newSize); // reallocDown without the report
    // Prints the statistics block through qeTrace.
    void printStatistics();
    // Debug walk for tests, deeper than checkIntegrity: tree order, fill, depth and summaries,
    // leaf links, no two adjacent free blocks, every node slot either in the tree or spare,
    // used list consistent, cached blocks on their lists, blocks tiling the usable range. 0 or 80.
    QEerrno checkStructure();

    static uint32_t roundTo16(uint32_t n) { return (n + 15u) & ~15u; }

    // No block reaches 2^31 bytes, so the bit tells a cached tag from a used one.
    static constexpr uint32_t kCachedBit = 0x80000000u;
    static constexpr uint32_t kCacheLargestRequest = 1024;
    // Block sizes in units: 1 KiB of data, the tag, both guards and an absorbed tail fit below this.
    static constexpr uint32_t kCacheSizes = 80;
    static constexpr uint32_t kCacheBytesPerSize = 64u << 10;
    static constexpr uint32_t kCacheShareOfRange = 8; // the cache holds at most 1/8 of the range

    struct Cell {
        uint32_t w0; // tag: next older; marker: tag
        uint32_t w1; // tag: next newer; marker: tag
        uint32_t w2; // tag: blockBytes; marker: bytes
        uint32_t w3; // tag: requestedSize; marker: 0
    };
    struct Node; // a node of the free-block tree; layout in the .cpp
    struct SmallCache {
        uint32_t head[kCacheSizes];  // newest cached block of each size in units, 0 when none
        uint32_t bytes[kCacheSizes]; // bytes cached of each size
        uint32_t blocks;             // cached blocks in all
        uint32_t totalBytes;
    };

private:
    Cell* cell(uint32_t ref) const { return reinterpret_cast<Cell*>(alignedBase + ref - 16); }
    uint8_t* addrOf(uint32_t ref) const { return alignedBase + ref - 16; }
    uint32_t refOf(const uint8_t* address) const { return static_cast<uint32_t>(address - alignedBase) + 16; }
    bool inUsable(const uint8_t* address, uint64_t bytes) const;
    void countAllocation();
    uint32_t liveBlocks() const { return stats.allocCount - stats.freeCount; } // wraps alike
    void* allocateFromTree(uint32_t size, uint32_t alignment);
    uint8_t* placeBlock(uint8_t* start, uint8_t* user, uint32_t size, uint32_t blockBytes, uint32_t gap);
    uint8_t* finishBlock(uint32_t tagRef, uint8_t* user, uint32_t size, uint32_t blockBytes, uint32_t gap);
    void unlinkUsed(uint32_t older, uint32_t newer);
    void* takeCached(uint32_t size);
    void* takeCachedOfItsSize(uint32_t size);
    // allocate and deallocate past the cache's plain hit and short way: kept out of line, so
    // those take no frame.
    [[gnu::noinline]] void* allocateAnyWay(uint32_t size, uint32_t alignment);
    [[gnu::noinline]] QEerrno deallocateAnyWay(void* address);
    bool cacheHasRoom(uint32_t blockBytes) const;
    bool cacheLimitsAllow(uint32_t blockBytes) const;
    bool cacheFreedPlainBlock(uint8_t* user);
    void countFree(uint32_t blockBytes);
    void cacheBlock(uint32_t tagRef, uint32_t blockBytes);
    void releaseCache();
    void refreshShortWays();
    uint64_t blocksBesideTree() const;

    struct Place; // a free block: its leaf's slot and its index there
    bool reserveNodesFor(uint64_t freeBlocks);
    bool reserveNodesForAllocation();
    bool growNodes(uint64_t minCapacity);
    uint32_t takeNode(bool leaf);
    void dropNode(uint32_t slot);
    uint32_t ownClass(uint32_t ref) const;
    uint32_t indexInParent(uint32_t slot) const;
    void storeSummary(uint32_t parentSlot, uint32_t index, uint32_t slot);
    void refreshUp(uint32_t slot);
    void carryUp(const Place& from, uint32_t oldUnits, uint32_t oldCls, uint32_t newUnits, uint32_t newCls);
    void setBlock(const Place& at, uint32_t ref, uint32_t units);
    void insertBlock(const Place& at, uint32_t key, uint32_t units, uint32_t cls);
    void splitAndInsert(uint32_t slot, uint32_t index, uint32_t key, uint32_t units, uint32_t cls, uint32_t child);
    void removeEntry(uint32_t slot, uint32_t index, const Place* from);
    void refill(uint32_t slot);
    void locate(uint32_t ref, Place* at) const;
    void freeRange(uint8_t* start, uint32_t bytes);
    bool findFit(uint32_t slot, int depth, uint32_t baseUnits, uint32_t rounded, uint32_t alignment, uint32_t alignLog2,
                 Place* found) const;
    bool findFirstFit(uint32_t baseUnits, uint32_t rounded, uint32_t alignment, uint32_t alignLog2, Place* found) const;
    bool fits(uint32_t ref, uint32_t units, uint32_t rounded, uint32_t alignment) const;
    uint32_t leftmostLeaf() const;
    QEerrno findTag(const uint8_t* user, uint32_t* tagRef, uint32_t* forwardedGap) const;
    // The tag of a live block handed out by this heap; a failure is reported under `function`.
    QEerrno findLiveBlock(const uint8_t* user, const char* function, uint32_t* tagRef, uint32_t* gap);
    bool isMarkerFor(const uint8_t* at, uint32_t tagRef) const;
    QEerrno checkUsedBlockGuards(uint32_t tagRef) const;
    struct TreeWalk; // what checkStructure gathers from the tree
    bool checkNode(uint32_t slot, uint32_t parentSlot, int depth, TreeWalk& walk) const;
    bool badSlot(uint32_t slot) const;
    bool checkCacheLists(uint32_t* blocks) const;

    uint8_t* rangeBase;
    uint32_t rangeSize;
    uint8_t* alignedBase;   // rangeBase rounded up to 16
    uint32_t usableSize;    // bytes from alignedBase, a multiple of 16
    uint32_t freeRoot;      // slot of the tree's root node, 0 when nothing is free
    uint32_t freeLevels;    // levels of the tree, leaves included; 0 when nothing is free
    uint32_t usedHead;      // newest block of the used list (cached blocks stay in it), 0 when none
    uint32_t guardSize;     // 32 with boundsChecking at the last reset, else 0
    uint32_t minFragment;   // multiple of 16
    uint32_t usedBytes;     // bytes of the usable range not inside free blocks
    bool initialised;
    QeIAllocPool* parent;   // owning form: where the range goes back to, else null
    Node* nodes;            // the tree's nodes by slot; slot 0 is all zero and stands for none
    uint32_t nodeCapacity;  // slots, the zero slot included
    uint32_t nodeTop;       // highest slot taken since the last reset
    uint32_t spareNodes;    // spare slots, linked through their parent field
    SmallCache* smallCache; // from the host allocator when the descriptor asks for it, else null
    // smallCache once reset, with no guards, fills, free checks or tracker: a small block's
    // allocation and free may then take the short ways; else null.
    SmallCache* plainCache;
};

// ---- the small-block cache's short ways -----------------------------------------------------

// The shared counters after an allocation; only an allocation can raise the used bytes' peak.
// Every block counted in is counted out once, so the live count is read as their difference.
inline void QeMemoryHeap::countAllocation()
{
    ++stats.allocCount;
    if (usedBytes > stats.peakBytes)
        stats.peakBytes = usedBytes;
}

inline void QeMemoryHeap::countFree(uint32_t blockBytes)
{
    usedBytes -= blockBytes;
    ++stats.freeCount;
}

// The cache's limits, per size and in all, leave room for a block of `blockBytes` of a size it
// keeps.
inline bool QeMemoryHeap::cacheLimitsAllow(uint32_t blockBytes) const
{
    const SmallCache* c = smallCache;
    return c->bytes[blockBytes / 16u] + blockBytes <= kCacheBytesPerSize &&
           c->totalBytes + blockBytes <= usableSize / kCacheShareOfRange;
}

// Keeps the block whose tag is at `tagRef` on its size's list, given cacheHasRoom. It stays in
// the used list: a free and a reuse then touch no other block's tag.
inline void QeMemoryHeap::cacheBlock(uint32_t tagRef, uint32_t blockBytes)
{
    SmallCache* c = smallCache;
    const uint32_t units = blockBytes / 16u;
    Cell* t = cell(tagRef);
    t->w2 = kCachedBit | blockBytes;
    t->w3 = c->head[units];
    c->head[units] = tagRef;
    c->bytes[units] += blockBytes;
    c->totalBytes += blockBytes;
    ++c->blocks;
}

// takeCached's first look for a plain heap: the newest cached block of the request's own size,
// placed and counted with no tail; null when there is none.
inline void* QeMemoryHeap::takeCachedOfItsSize(uint32_t size)
{
    SmallCache* c = smallCache;
    const uint32_t blockBytes = roundTo16(size) + 16;
    const uint32_t units = blockBytes / 16u;
    const uint32_t ref = c->head[units];
    if (ref == 0)
        return nullptr;
    Cell* t = cell(ref);
    c->head[units] = t->w3;
    c->bytes[units] -= blockBytes;
    c->totalBytes -= blockBytes;
    --c->blocks;
    t->w2 = blockBytes;
    t->w3 = size;
    usedBytes += blockBytes;
    countAllocation();
    stats.overheadBytes += blockBytes - size;
    return addrOf(ref) + 16;
}

inline void* QeMemoryHeap::allocateCached(uint32_t size, uint32_t alignment)
{
    if (plainCache == nullptr || alignment > 16 || size > kCacheLargestRequest)
        return nullptr;
    return takeCachedOfItsSize(size);
}

// The cache's short way for a plain heap and a block with neither an absorbed gap nor tail. The
// tag is checked as findTag checks such a block; any other case takes the full way, which caches
// too. True when the block went to the cache.
inline bool QeMemoryHeap::cacheFreedPlainBlock(uint8_t* user)
{
    if (plainCache == nullptr)
        return false;
    // The tag's offset from the base: one unsigned compare tests both ends of the range.
    const uint64_t tagAt = uint64_t(reinterpret_cast<uintptr_t>(user) - reinterpret_cast<uintptr_t>(alignedBase)) - 16u;
    if ((tagAt & 15u) != 0 || tagAt >= usableSize)
        return false;
    Cell* t = reinterpret_cast<Cell*>(user - 16);
    const uint32_t bytes = t->w2;
    const bool marker = t->w0 == t->w1 && t->w0 != 0;
    // A plain block of a request the cache serves: its size is its request's and the tag's.
    if (marker || t->w3 > kCacheLargestRequest || roundTo16(t->w3) + 16u != bytes || bytes > usableSize - tagAt)
        return false;
    // Without guards a block of a request of at most 1 KiB is one the cache keeps: only its
    // limits remain to be checked.
    if (!cacheLimitsAllow(bytes))
        return false;
    stats.overheadBytes -= bytes - t->w3;
    cacheBlock(refOf(user - 16), bytes);
    countFree(bytes);
    return true;
}

inline bool QeMemoryHeap::deallocateCached(void* address)
{
    return cacheFreedPlainBlock(static_cast<uint8_t*>(address));
}

// The locked heap (memory-map attribute "shared"): see QeLockedPool.h.
template <class Pool>
class QeLockedPool;
typedef QeLockedPool<QeMemoryHeap> QeMemoryHeapLocked;

} // namespace qevo
