// Address-range sub-allocation of one large block: two heaps growing towards each other from its
// two ends (allocation always from the downward heap), each keeping its blocks in an address-
// ordered circular list and its free blocks in an AVL tree with subtree maxima of size and natural
// alignment. Records come from fixed arrays with free stacks, so no operation allocates. Free
// neighbours are always merged, and a heap's frontier block (the one nearest the gap) is never
// free: freeing it gives its bytes back to the gap. Every pair operation holds the pair's lock.
// Only addresses are managed: the memory itself is never touched here.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"

#include <cstddef>
#include <cstdint>

namespace qevo {

class QeIAllocPool;
struct QeGfxSubAllocation;
struct QeGfxFreeNode;

// Attached to a block by its user; asked by the compactor.
class QeGfxSubAllocationOwner {
public:
    virtual ~QeGfxSubAllocationOwner() = default;
    virtual bool mayMove(QeGfxSubAllocation* block) = 0;
    // `to` holds a copy of `from`; true: the owner uses `to` from now on, false: it keeps `from`.
    virtual bool acceptMove(QeGfxSubAllocation* from, QeGfxSubAllocation* to) = 0;
};

struct QeGfxSubAllocation {
    QeGfxSubAllocation* next; // address order, circular
    QeGfxSubAllocation* prev;
    uintptr_t start;
    size_t size;      // a multiple of 16
    size_t alignment; // a power of two, at least 16 for allocations
    QeGfxFreeNode* node; // present exactly when the block is free
    QeGfxSubAllocationOwner* owner;

    bool isFree() const { return node != nullptr; }
    uintptr_t end() const { return start + size; }
    // Lowers the alignment of an allocated block (up to 16 means 16); 22 for a value that is not
    // a power of two, above the current one, or on a free block.
    QEerrno setAlignment(size_t newAlignment);
};

struct QeGfxFreeNode {
    QeGfxFreeNode* left;
    QeGfxFreeNode* right;
    QeGfxSubAllocation* block;
    uintptr_t key; // the block's start
    size_t size;
    size_t naturalAlignment;
    int32_t balance; // height(right) - height(left)
    size_t maxSize;  // of the subtree, this node included
    size_t maxAlignment;
};

// Largest power of two dividing the address; 8 for addresses that are not multiples of 16.
size_t qeGfxNaturalAlignment(uintptr_t address);

struct QeGfxRange {
    uintptr_t boundary; // the block's bottom for the upward heap, its top for the downward one
    size_t used;        // bytes from the boundary
    size_t* freeBytes;  // the gap between the heaps, shared by both ranges
};

class QeGfxSubAllocator {
public:
    QeGfxSubAllocator();
    virtual ~QeGfxSubAllocator();
    uint32_t recordsInUse() const { return recordCount - recordsFreeCount; }
    uint32_t recordsFree() const { return recordsFreeCount; }
    uint32_t nodesFree() const { return nodesFreeCount; }
    int direction() const { return dir; }
    QeGfxSubAllocation* head() const { return first; } // the lowest block, null when empty
    // The block nearest the gap (the lowest of the downward heap, the highest of the upward one).
    QeGfxSubAllocation* frontierBlock() const;
    // First free block, from the end away from the frontier, that can hold `size` bytes at
    // `alignment`; null when none.
    QeGfxSubAllocation* findFree(size_t size, size_t alignment) const;
    QeGfxSubAllocation* largestFree() const;
    uintptr_t frontier() const { return dir > 0 ? range.boundary + range.used : range.boundary - range.used; }
    const QeGfxRange& rangeRecord() const { return range; }
    // Debug walk: list order and coverage of the used region, no two free neighbours, a frontier
    // that is not free, tree order, balance and maxima, and one node per free block. 0 or 22.
    QEerrno checkIntegrity() const;

private:
    friend class QeGfxSubAllocatorPair;

    void attach(int direction, uintptr_t boundary, size_t* freeBytes, QeGfxSubAllocation* records,
                QeGfxSubAllocation** recordStack, QeGfxFreeNode* nodes, QeGfxFreeNode** nodeStack, uint32_t count);
    void detach();
    bool before(uintptr_t a, uintptr_t b) const { return dir > 0 ? a < b : a > b; }
    QeGfxSubAllocation* takeRecord();
    void giveRecord(QeGfxSubAllocation* block);
    QEerrno insertFree(QeGfxSubAllocation* block);
    QEerrno removeFree(QeGfxSubAllocation* block);
    void linkAfter(QeGfxSubAllocation* at, QeGfxSubAllocation* block); // at null: as the only block
    void linkBefore(QeGfxSubAllocation* at, QeGfxSubAllocation* block);
    void unlink(QeGfxSubAllocation* block);
    QeGfxSubAllocation* freeContaining(uintptr_t start, size_t size) const;
    QeGfxSubAllocation* cutFrom(QeGfxSubAllocation* hole, uintptr_t start, size_t size, size_t alignment);
    QeGfxSubAllocation* placeInHole(QeGfxSubAllocation* hole, size_t size, size_t alignment);
    QeGfxSubAllocation* grow(size_t size, size_t alignment, uintptr_t start);
    QEerrno release(QeGfxSubAllocation* block);
    QEerrno split(QeGfxSubAllocation* block, size_t offset, size_t size, size_t alignment, QeGfxSubAllocation** out);
    int32_t checkNode(const QeGfxFreeNode* node, uint32_t depth, uintptr_t low, uintptr_t high, uint32_t* count) const;

    QeGfxRange range;
    QeGfxSubAllocation* first;
    QeGfxSubAllocation* records;
    QeGfxSubAllocation** recordStack;
    uint32_t recordsFreeCount;
    QeGfxFreeNode* nodes;
    QeGfxFreeNode** nodeStack;
    uint32_t nodesFreeCount;
    uint32_t recordCount;
    QeGfxFreeNode* root;
    int dir;
};

class QeGfxSubAllocatorPair;

// Told before a block of the downward heap is freed (inside the pair's lock).
class QeGfxFreeListener {
public:
    virtual ~QeGfxFreeListener() = default;
    virtual void onBlockFreed(QeGfxSubAllocation* block) = 0;
};

class QeGfxSubAllocatorPair {
public:
    QeGfxSubAllocatorPair();
    ~QeGfxSubAllocatorPair();
    QeGfxSubAllocatorPair(const QeGfxSubAllocatorPair&) = delete;
    QeGfxSubAllocatorPair& operator=(const QeGfxSubAllocatorPair&) = delete;

    // Takes each heap's record and node arrays (`nodeCount` each, 128-byte aligned) and free
    // stacks from `pool` for the block [start, start + size); 12 when the pool has no room, 22
    // for a block that is not 16-byte aligned or already initialised.
    QEerrno initialise(QeIAllocPool& pool, uint32_t nodeCount, uintptr_t start, size_t size);
    void reset(); // returns the arrays; every block is forgotten
    void destroy() {}

    // From the downward heap; `address` 0 places it freely. Null with 22 (alignment not a power of
    // two, an address outside the block, misaligned, or in the heap but in no free block), 12 (too
    // few free records, an address in the gap whose allocation does not end in it), or with no
    // code when nothing fits.
    QeGfxSubAllocation* allocate(size_t size, size_t alignment, uintptr_t address);
    QEerrno free(QeGfxSubAllocation* block); // 22: already free; 12: no free tree node
    // Frees [start, start + offset), keeps [start + offset, + size rounded to 16) as *out (a new
    // record when a tail remains, which stays in the old one; else the old one). 22 for a misaligned
    // range or tail or one past the block, 12 for too few records.
    QEerrno split(QeGfxSubAllocation* block, size_t offset, size_t size, size_t alignment, QeGfxSubAllocation** out);

    void setListener(QeGfxFreeListener* l) { listener = l; }
    QeGfxFreeListener* getListener() const { return listener; }
    QeCriticalSection& lock() { return section; }
    QeGfxSubAllocator& downHeap() { return down; }
    QeGfxSubAllocator& upHeap() { return up; }
    size_t freeBytes() const { return gapBytes; }
    uintptr_t blockStart() const { return start; }
    size_t blockSize() const { return size; }
    // Both heaps' walks and the gap count (block size less both heaps' used bytes); 0 or 22.
    QEerrno checkIntegrity();

    // For the compactor, which holds the lock already.
    QeGfxSubAllocation* allocateLocked(size_t size, size_t alignment, uintptr_t address);
    QEerrno freeLocked(QeGfxSubAllocation* block, bool tellListener);

private:
    QeGfxSubAllocator& heapOf(const QeGfxSubAllocation* block);

    QeGfxSubAllocator up;
    QeGfxSubAllocator down;
    QeIAllocPool* pool;
    void* arrays[8];
    size_t gapBytes;
    uintptr_t start;
    size_t size;
    QeCriticalSection section;
    QeGfxFreeListener* listener;
};

} // namespace qevo
