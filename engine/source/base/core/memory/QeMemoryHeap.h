// The general-purpose pool over one address range: any size and alignment, frees in any order,
// shrinking in place. Free blocks live in an address-ordered AVL tree whose nodes carry the
// largest size and best alignment of their subtree, so the lowest-addressed fit is found in
// logarithmic time. The tree's nodes sit in a compact array taken from the host allocator, so
// a search stays in the cache and nothing but a freed block's cleared tag is written into free
// memory. Used blocks carry a 16-byte tag and sit in a doubly linked list. Tags hold 32-bit
// offsets from the heap base, not pointers, so a block costs 16 bytes of tag on 64-bit too.
// Invariant: no two free blocks are adjacent, and free plus used bytes cover the usable range
// exactly.
#pragma once
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

// Heap descriptor: a QeAllocDesc and the smallest free block a split may leave behind.
struct QeHeapDesc : QeAllocDesc {
    QeHeapDesc(const QeAllocDesc& desc, uint32_t minFragmentBytes) : QeAllocDesc(desc), minFragment(minFragmentBytes) {}
    uint32_t minFragment; // bytes, rounded up to 16 by the heap; memory maps pass 32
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
    QEerrno reportFailure(QEerrno code, const char* file, int line, const char* function, const char* format,
                          ...) override __attribute__((format(printf, 6, 7)));
    virtual const char* getKindName() const; // "heap"

    // Effective alignment is at least 16; the block is the lowest-addressed one that fits.
    void* allocateAligned(uint32_t size, uint32_t alignment);
    QEerrno shrinkBlock(void* address, uint32_t newSize); // reallocDown without the report
    // Prints the statistics block through qeTrace.
    void printStatistics();
    // Debug walk for tests, deeper than checkIntegrity: tree order, balance and maxima, no two
    // adjacent free blocks, every node slot either in the tree or spare, used list consistent,
    // blocks tiling the usable range. 0 or 80.
    QEerrno checkStructure();

    struct Cell; // the 16-byte node, tag and marker record; layout in the .cpp
    struct Node; // a free block's tree node; layout in the .cpp

private:
    Cell* cell(uint32_t ref) const;
    uint8_t* addrOf(uint32_t ref) const { return alignedBase + ref - 16; }
    uint32_t refOf(const uint8_t* address) const { return static_cast<uint32_t>(address - alignedBase) + 16; }
    bool inUsable(const uint8_t* address, uint64_t bytes) const;
    void countAllocation();

    struct Path; // the slots of a descent, root first
    Cell* node(uint32_t slot) const;
    uint32_t keyOf(uint32_t slot) const;
    bool reserveNode();
    bool reserveNodesForAllocation();
    bool growNodes();
    uint32_t takeNode(uint32_t ref);
    void dropNode(uint32_t slot);
    void setLink(const Path& path, int i, uint32_t slot);
    uint32_t ownClass(uint32_t ref) const;
    bool update(uint32_t slot);
    void raiseUp(const Path& path, int from, uint32_t units, uint32_t cls);
    uint32_t rotateLeft(uint32_t slot);
    uint32_t rotateRight(uint32_t slot);
    uint32_t fixRightHeavy(uint32_t slot, bool& same);
    uint32_t fixLeftHeavy(uint32_t slot, bool& same);
    void descend(uint32_t ref, Path& path) const;
    void insertAt(Path& path, uint32_t ref, uint32_t units);
    void removeAt(Path& path);
    void resizeAt(Path& path, uint32_t newRef, uint32_t units);
    void treeInsert(uint32_t ref, uint32_t units);
    void freeRange(uint8_t* start, uint32_t bytes);
    uint32_t findFit(uint32_t slot, uint32_t baseUnits, uint32_t rounded, uint32_t alignment, uint32_t alignLog2) const;
    uint32_t findFirstFit(uint32_t baseUnits, uint32_t rounded, uint32_t alignment, uint32_t alignLog2, Path& path);
    bool fits(uint32_t slot, uint32_t rounded, uint32_t alignment) const;
    QEerrno findTag(const uint8_t* user, uint32_t* tagRef, uint32_t* forwardedGap) const;
    // The tag of a live block handed out by this heap; a failure is reported under `function`.
    QEerrno findLiveBlock(const uint8_t* user, const char* function, uint32_t* tagRef, uint32_t* gap);
    bool isMarkerFor(const uint8_t* at, uint32_t tagRef) const;
    QEerrno checkUsedBlockGuards(uint32_t tagRef) const;
    int checkSubtree(uint32_t slot, const uint8_t*& lastEnd, uint32_t& live, QEerrno& err) const;
    bool badSlot(uint32_t slot) const;

    uint8_t* rangeBase;
    uint32_t rangeSize;
    uint8_t* alignedBase;   // rangeBase rounded up to 16
    uint32_t usableSize;    // bytes from alignedBase, a multiple of 16
    uint32_t freeRoot;      // slot of the tree root, 0 when nothing is free
    uint32_t usedHead;      // newest used block, 0 when none
    uint32_t guardSize;     // 32 with boundsChecking at the last reset, else 0
    uint32_t minFragment;   // multiple of 16
    uint32_t usedBytes;     // bytes of the usable range not inside free blocks
    bool initialised;
    QeIAllocPool* parent;   // owning form: where the range goes back to, else null
    Node* nodes;            // the tree's nodes by slot; slot 0 is all zero, the missing child
    uint32_t nodeCapacity;  // slots, the zero slot included
    uint32_t nodeTop;       // highest slot taken since the last reset
    uint32_t spareNodes;    // spare slots, linked through their left field
};

// The locked heap (memory-map attribute "shared"): see QeLockedPool.h.
template <class Pool>
class QeLockedPool;
typedef QeLockedPool<QeMemoryHeap> QeMemoryHeapLocked;

} // namespace qevo
