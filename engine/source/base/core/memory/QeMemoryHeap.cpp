// Heap pool: address-ordered B+ tree of free blocks, tagged used blocks, guards and markers.
//
// Every block start is 16-aligned and every size a multiple of 16. References are 32-bit byte
// offsets from (alignedBase - 16), so 0 is the null reference. Free blocks are nodes of a tree
// kept outside the range (below); a used block starts with its tag {next older, next newer,
// blockBytes, requestedSize}.
// A marker {tag, tag, bytes, 0} stands where a block's layout is not the plain one: in front of
// the leading guard when a small alignment gap was absorbed (forwarding marker), and behind the
// trailing guard when a small tail was absorbed (tail marker). A block in the small-block cache
// stays in the used list with the tag {next older, next newer, kCachedBit | blockBytes, next
// cached block of its size}.
#include "base/core/memory/QeMemoryHeap.h"

#include "base/core/memory/QeAllocTracker.h"

#include "base/core/QeAssert.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QePlatformUtil.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"

#include <cstring>
#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qevo {

const QeObjectTypeInfo QeMemoryHeap::typeInfo("MemoryHeap", "QeMemoryHeap", &QeIAllocPool::typeInfo);

static const char* const kSourceName = "qe_memory_heap";
static const char kLeadGuard[32] = "[BLOCKSTART] Bound checked mem.";
static const char kTailGuard[32] = "[BLOCKEND] Bound checked mem.  ";
static constexpr uint32_t kUnitsMask = 0x07FFFFFFu;
static constexpr uint32_t kMaxUsable = kUnitsMask * 16u;
static constexpr uint32_t kMaxClass = 20;

static inline uint32_t round16(uint32_t n)
{
    return QeMemoryHeap::roundTo16(n);
}

static inline uintptr_t roundUp(uintptr_t value, uintptr_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

QeMemoryHeap::QeMemoryHeap(void* base, uint32_t size, const QeHeapDesc& desc)
    : QeMemoryHeap(base, size, desc, nullptr)
{
}

QeMemoryHeap::QeMemoryHeap(void* base, uint32_t size, const QeHeapDesc& desc, QeIAllocPool* parentPool)
    : QeIAllocPool(desc), rangeBase(static_cast<uint8_t*>(base)), rangeSize(size), alignedBase(nullptr),
      usableSize(0), freeRoot(0), freeLevels(0), usedHead(0), guardSize(0), minFragment(round16(desc.minFragment)), usedBytes(0),
      initialised(false), parent(parentPool), nodes(nullptr), nodeCapacity(0), nodeTop(0),
      spareNodes(0), smallCache(nullptr), plainCache(nullptr)
{
    // Without room for the lists the heap simply runs uncached.
    if (desc.smallBlockCache) {
        smallCache = static_cast<SmallCache*>(qeAlignedAlloc(sizeof(SmallCache), 64));
        if (smallCache != nullptr)
            memset(smallCache, 0, sizeof(SmallCache));
    }
    uintptr_t start = roundUp(reinterpret_cast<uintptr_t>(rangeBase), 16);
    uintptr_t end = reinterpret_cast<uintptr_t>(rangeBase) + rangeSize;
    alignedBase = reinterpret_cast<uint8_t*>(start);
    if (rangeBase != nullptr && end > start) {
        uintptr_t usable = (end - start) & ~static_cast<uintptr_t>(15);
        usableSize = usable > kMaxUsable ? kMaxUsable : static_cast<uint32_t>(usable);
    }
    if (tracker != nullptr)
        tracker->registerPool(this, rangeBase, rangeBase + rangeSize, parent);
}

QeMemoryHeap::~QeMemoryHeap()
{
    if (parent != nullptr)
        parent->deallocate(getBase());
    qeAlignedFree(nodes);
    qeAlignedFree(smallCache);
}

const QeObjectTypeInfo* QeMemoryHeap::getTypeInfo() const
{
    return &typeInfo;
}

const char* QeMemoryHeap::getKindName() const
{
    return "heap";
}

bool QeMemoryHeap::inUsable(const uint8_t* address, uint64_t bytes) const
{
    return address >= alignedBase && address <= alignedBase + usableSize &&
           bytes <= static_cast<uint64_t>(alignedBase + usableSize - address);
}

// ---- tree ---------------------------------------------------------------------------------
//
// The tree's nodes live in a compact array outside the range, not in the free blocks: a descent
// then walks a few kilobytes that stay in the cache instead of one node per page of the range,
// and free memory is left alone. It is a B+ tree: leaves hold the free blocks in address order
// (reference, size in units, alignment class) and are linked both ways; an inner node holds, for
// each child, the child's lowest reference, its largest block and its best class. Every node but
// the root is at least half full, so with thousands of free blocks a search reads three or four
// nodes, each a short scan of one cache line, where a binary tree would follow a dozen links.
// A change in a leaf is carried up only as far as a summary changes.

static constexpr uint32_t kFanout = 32;
static constexpr uint32_t kMinFill = kFanout / 2;
static constexpr uint32_t kMaxHeight = 12; // 2^27 blocks at half fill need 9 levels

// Entries past a node's count read as units 0, class 0 and key kNoKey, so a scan runs over the
// whole node without a branch on each entry. Keys and sizes stay below 2^31, so signed
// comparisons order them too (SSE2 has no unsigned ones).
static constexpr uint32_t kNoKey = 0x7FFFFFFFu;

struct QeMemoryHeap::Node {
    uint32_t units[kFanout]; // leaf: block sizes in 16-byte units; inner: each child's largest
    uint32_t key[kFanout];   // leaf: block references; inner: each child's lowest
    uint32_t child[kFanout]; // inner: child slots
    uint8_t cls[kFanout];    // leaf: each block's alignment class; inner: each child's best
    uint32_t parent;         // 0 for the root; a spare slot links the next spare here
    uint32_t prev;           // leaf: the leaves before and after it in address order, 0 at the ends
    uint32_t next;
    uint16_t count;
    uint8_t leaf;
    uint8_t spare;
};

struct QeMemoryHeap::Place {
    uint32_t leaf;  // slot, 0 for none
    uint32_t index;
    int depth;      // the leaf's level below the root when `route` holds the way down, else -1
    uint8_t route[kMaxHeight]; // the entry taken at each level on the way down, the root's first
};

static constexpr uint32_t kFirstNodeCapacity = 16; // slots, the zero slot included

// Slots a tree of `freeBlocks` entries can need: each level holds at most 1/kMinFill of the
// entries of the level below (a single node aside), plus the zero slot.
static inline uint64_t nodesFor(uint64_t freeBlocks)
{
    return freeBlocks / (kMinFill - 1) + kMaxHeight + 1;
}

// Free blocks are never adjacent, so there is at most one more of them than used blocks. The
// array holds every tree that many blocks can shape, so an operation never grows it halfway.
// Growing moves the array, so no node reference may be held across this.
inline bool QeMemoryHeap::reserveNodesFor(uint64_t freeBlocks)
{
    const uint64_t needed = nodesFor(freeBlocks);
    return nodeCapacity >= needed || growNodes(needed);
}

// An allocation keeps room for one used block more than it leaves live: a free or a shrink
// then never has to grow the array. Cached blocks separate free blocks as used ones do, and a
// block moving between the cache and the used list changes neither count's sum.
inline bool QeMemoryHeap::reserveNodesForAllocation()
{
    return reserveNodesFor(blocksBesideTree() + 2);
}

bool QeMemoryHeap::growNodes(uint64_t minCapacity)
{
    uint64_t capacity = nodeCapacity == 0 ? kFirstNodeCapacity : uint64_t(nodeCapacity) * 2;
    while (capacity < minCapacity)
        capacity *= 2;
    if (capacity > 0xFFFFFFFFu)
        return false;
    Node* grown = static_cast<Node*>(qeAlignedAlloc(static_cast<size_t>(capacity) * sizeof(Node), 64));
    if (grown == nullptr)
        return false;
    if (nodes != nullptr) {
        memcpy(grown, nodes, static_cast<size_t>(nodeTop + 1) * sizeof(Node));
        qeAlignedFree(nodes);
    } else {
        memset(grown, 0, sizeof(Node));
    }
    nodes = grown;
    nodeCapacity = static_cast<uint32_t>(capacity);
    return true;
}

uint32_t QeMemoryHeap::takeNode(bool leaf)
{
    uint32_t slot = spareNodes;
    if (slot != 0)
        spareNodes = nodes[slot].parent;
    else
        slot = ++nodeTop;
    QE_ASSERT(slot < nodeCapacity);
    Node& n = nodes[slot];
    memset(n.units, 0, sizeof(n.units));
    for (uint32_t& key : n.key)
        key = kNoKey;
    memset(n.child, 0, sizeof(n.child));
    memset(n.cls, 0, sizeof(n.cls));
    n.parent = 0;
    n.prev = 0;
    n.next = 0;
    n.count = 0;
    n.leaf = leaf ? 1 : 0;
    n.spare = 0;
    return slot;
}

void QeMemoryHeap::dropNode(uint32_t slot)
{
    Node& n = nodes[slot];
    n.count = 0;
    n.spare = 1;
    n.parent = spareNodes;
    spareNodes = slot;
}

// Alignment class of a free block: log2 of the largest power of two dividing the address
// where its user data would start with no gap (block + tag + leading guard), 4 to 20. Measuring
// at the user address keeps the search's skip test exact for guarded heaps too.
uint32_t QeMemoryHeap::ownClass(uint32_t ref) const
{
    // Starts are 16-aligned and the guard is 0 or 32, so the count is at least 4; the or-ed bit
    // caps it at 20 without a branch.
    const uintptr_t user = reinterpret_cast<uintptr_t>(alignedBase) + guardSize + ref;
    return static_cast<uint32_t>(__builtin_ctzll(static_cast<unsigned long long>(user | (uintptr_t(1) << kMaxClass))));
}

#if defined(__SSE2__)
static_assert(kFanout % 16 == 0, "the vector scans take 16 entries at a time");

// Index of the first entry of `values` that is at least `least`, kFanout when none is. The
// scan stops at the first group of eight that holds one: a first fit or a sorted key is
// usually found in the front half.
static inline uint32_t firstAtLeast(const uint32_t* values, uint32_t least)
{
    const __m128i below = _mm_set1_epi32(static_cast<int>(least) - 1);
    for (uint32_t i = 0; i < kFanout; i += 8) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i + 4));
        const uint32_t mask = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(low, below)))) |
                              static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(high, below)))) << 4;
        if (mask != 0)
            return i + static_cast<uint32_t>(__builtin_ctz(mask));
    }
    return kFanout;
}

static inline uint32_t largestOf(const uint32_t* values)
{
    __m128i best = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    for (uint32_t i = 4; i < kFanout; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
        const __m128i more = _mm_cmpgt_epi32(v, best);
        best = _mm_or_si128(_mm_and_si128(more, v), _mm_andnot_si128(more, best));
    }
    __m128i v = _mm_shuffle_epi32(best, 0x4E);
    __m128i more = _mm_cmpgt_epi32(v, best);
    best = _mm_or_si128(_mm_and_si128(more, v), _mm_andnot_si128(more, best));
    v = _mm_shuffle_epi32(best, 0xB1);
    more = _mm_cmpgt_epi32(v, best);
    best = _mm_or_si128(_mm_and_si128(more, v), _mm_andnot_si128(more, best));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(best));
}

static inline uint32_t largestByte(const uint8_t* values)
{
    __m128i best = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    for (uint32_t i = 16; i < kFanout; i += 16)
        best = _mm_max_epu8(best, _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)));
    best = _mm_max_epu8(best, _mm_srli_si128(best, 8));
    best = _mm_max_epu8(best, _mm_srli_si128(best, 4));
    best = _mm_max_epu8(best, _mm_srli_si128(best, 2));
    best = _mm_max_epu8(best, _mm_srli_si128(best, 1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(best)) & 0xFFu;
}
#else
static inline uint32_t firstAtLeast(const uint32_t* values, uint32_t least)
{
    uint32_t i = 0;
    while (i < kFanout && values[i] < least)
        ++i;
    return i;
}

static inline uint32_t largestOf(const uint32_t* values)
{
    uint32_t best = 0;
    for (uint32_t i = 0; i < kFanout; ++i)
        best = values[i] > best ? values[i] : best;
    return best;
}

static inline uint32_t largestByte(const uint8_t* values)
{
    uint32_t best = 0;
    for (uint32_t i = 0; i < kFanout; ++i)
        best = values[i] > best ? values[i] : best;
    return best;
}
#endif

static inline uint32_t largestUnits(const QeMemoryHeap::Node& n)
{
    return largestOf(n.units);
}

static inline uint32_t bestClass(const QeMemoryHeap::Node& n)
{
    return largestByte(n.cls);
}

// Clears entry `i`, the node's last, after the entries moved down over it.
static inline void clearEntry(QeMemoryHeap::Node& n, uint32_t i)
{
    n.units[i] = 0;
    n.key[i] = kNoKey;
    n.child[i] = 0;
    n.cls[i] = 0;
}

inline uint32_t QeMemoryHeap::indexInParent(uint32_t slot) const
{
    const Node& p = nodes[nodes[slot].parent];
    uint32_t i = 0;
    while (p.child[i] != slot)
        ++i;
    return i;
}

// Writes node `slot`'s summary (lowest reference, largest block, best class) into entry `index`
// of its parent.
inline void QeMemoryHeap::storeSummary(uint32_t parentSlot, uint32_t index, uint32_t slot)
{
    const Node& n = nodes[slot];
    Node& p = nodes[parentSlot];
    p.key[index] = n.key[0];
    p.units[index] = largestUnits(n);
    p.cls[index] = static_cast<uint8_t>(bestClass(n));
}

// Carries node `slot`'s changed entries up: each level's summary of the level below is
// recomputed, and a level whose summary stays the same leaves every level above it as it was.
void QeMemoryHeap::refreshUp(uint32_t slot)
{
    for (uint32_t parentSlot = nodes[slot].parent; parentSlot != 0; parentSlot = nodes[slot].parent) {
        const uint32_t index = indexInParent(slot);
        const Node& p = nodes[parentSlot];
        const uint32_t key = p.key[index];
        const uint32_t units = p.units[index];
        const uint8_t cls = p.cls[index];
        storeSummary(parentSlot, index, slot);
        if (p.key[index] == key && p.units[index] == units && p.cls[index] == cls)
            return;
        slot = parentSlot;
    }
}

// An entry of leaf `from` went from (oldUnits, oldCls) to (newUnits, newCls), or was put
// in (old values 0) or taken out (new values 0). A summary above can only follow a rise without
// reading its node again, and a fall only where the entry held the node's largest value; a
// level whose summary stays the same leaves every level above it as it was.
void QeMemoryHeap::carryUp(const Place& from, uint32_t oldUnits, uint32_t oldCls, uint32_t newUnits,
                           uint32_t newCls)
{
    uint32_t slot = from.leaf;
    int level = from.depth;
    for (uint32_t parentSlot = nodes[slot].parent; parentSlot != 0; parentSlot = nodes[slot].parent) {
        const Node& n = nodes[slot];
        // A descent left the way down; a block reached from a neighbouring leaf has none.
        const uint32_t at = level > 0 ? from.route[--level] : indexInParent(slot);
        Node& p = nodes[parentSlot];
        const uint32_t units = p.units[at];
        const uint32_t cls = p.cls[at];
        uint32_t nextUnits = units;
        uint32_t nextCls = cls;
        if (newUnits >= units)
            nextUnits = newUnits;
        else if (oldUnits == units)
            nextUnits = largestUnits(n);
        if (newCls >= cls)
            nextCls = newCls;
        else if (oldCls == cls)
            nextCls = bestClass(n);
        const bool keyMoved = p.key[at] != n.key[0];
        if (!keyMoved && nextUnits == units && nextCls == cls)
            return;
        p.key[at] = n.key[0];
        p.units[at] = nextUnits;
        p.cls[at] = static_cast<uint8_t>(nextCls);
        oldUnits = units;
        oldCls = cls;
        newUnits = nextUnits;
        newCls = nextCls;
        slot = parentSlot;
    }
}

// Gives a free block a new size and, when `ref` differs, a new address that keeps its place in
// the address order (a block that gave up its front, or that a freed block in front joined).
void QeMemoryHeap::setBlock(const Place& at, uint32_t ref, uint32_t units)
{
    Node& n = nodes[at.leaf];
    const uint32_t oldUnits = n.units[at.index];
    const uint32_t oldCls = n.cls[at.index];
    const uint32_t cls = ownClass(ref);
    n.key[at.index] = ref;
    n.units[at.index] = units;
    n.cls[at.index] = static_cast<uint8_t>(cls);
    carryUp(at, oldUnits, oldCls, units, cls);
}

// Shifts the entries from `index` on up by one and writes the new one there; nothing above the
// node is touched.
static void putEntry(QeMemoryHeap::Node& n, uint32_t index, uint32_t key, uint32_t units, uint32_t cls, uint32_t child)
{
    const uint32_t moved = n.count - index;
    memmove(&n.units[index + 1], &n.units[index], moved * sizeof(n.units[0]));
    memmove(&n.key[index + 1], &n.key[index], moved * sizeof(n.key[0]));
    memmove(&n.cls[index + 1], &n.cls[index], moved * sizeof(n.cls[0]));
    n.units[index] = units;
    n.key[index] = key;
    n.cls[index] = static_cast<uint8_t>(cls);
    if (!n.leaf) {
        memmove(&n.child[index + 1], &n.child[index], moved * sizeof(n.child[0]));
        n.child[index] = child;
    }
    ++n.count;
}

// Puts a block at `at`, splitting the leaf when it is full.
void QeMemoryHeap::insertBlock(const Place& at, uint32_t key, uint32_t units, uint32_t cls)
{
    if (nodes[at.leaf].count == kFanout) {
        splitAndInsert(at.leaf, at.index, key, units, cls, 0);
        return;
    }
    putEntry(nodes[at.leaf], at.index, key, units, cls, 0);
    carryUp(at, 0, 0, units, cls);
}

// A full node and one entry more are shared between it and a new right sibling, which is
// then entered in the parent (a new root when the node was the root). The parent's entries
// are then exact, and the summaries above the last node that took an entry without splitting
// are recomputed from it.
void QeMemoryHeap::splitAndInsert(uint32_t slot, uint32_t index, uint32_t key, uint32_t units, uint32_t cls,
                                  uint32_t child)
{
    uint32_t allUnits[kFanout + 1];
    uint32_t allKeys[kFanout + 1];
    uint32_t allChildren[kFanout + 1];
    uint8_t allClasses[kFanout + 1];
    const bool leaf = nodes[slot].leaf != 0;
    const uint32_t right = takeNode(leaf);
    Node& l = nodes[slot];
    Node& r = nodes[right];
    for (uint32_t i = 0, from = 0; i <= kFanout; ++i) {
        if (i == index) {
            allUnits[i] = units;
            allKeys[i] = key;
            allChildren[i] = child;
            allClasses[i] = static_cast<uint8_t>(cls);
            continue;
        }
        allUnits[i] = l.units[from];
        allKeys[i] = l.key[from];
        allChildren[i] = leaf ? 0u : l.child[from];
        allClasses[i] = l.cls[from];
        ++from;
    }
    const uint32_t leftCount = (kFanout + 1) / 2;
    const uint32_t rightCount = kFanout + 1 - leftCount;
    memcpy(l.units, allUnits, leftCount * sizeof(l.units[0]));
    memcpy(l.key, allKeys, leftCount * sizeof(l.key[0]));
    memcpy(l.cls, allClasses, leftCount * sizeof(l.cls[0]));
    memcpy(r.units, allUnits + leftCount, rightCount * sizeof(r.units[0]));
    memcpy(r.key, allKeys + leftCount, rightCount * sizeof(r.key[0]));
    memcpy(r.cls, allClasses + leftCount, rightCount * sizeof(r.cls[0]));
    for (uint32_t i = leftCount; i < kFanout; ++i)
        clearEntry(l, i);
    l.count = static_cast<uint16_t>(leftCount);
    r.count = static_cast<uint16_t>(rightCount);
    if (leaf) {
        r.prev = slot;
        r.next = l.next;
        if (l.next != 0)
            nodes[l.next].prev = right;
        l.next = right;
    } else {
        memcpy(l.child, allChildren, leftCount * sizeof(l.child[0]));
        memcpy(r.child, allChildren + leftCount, rightCount * sizeof(r.child[0]));
        for (uint32_t i = leftCount; i < kFanout; ++i)
            l.child[i] = 0;
        for (uint32_t i = 0; i < leftCount; ++i)
            nodes[l.child[i]].parent = slot;
        for (uint32_t i = 0; i < rightCount; ++i)
            nodes[r.child[i]].parent = right;
    }
    const uint32_t parentSlot = l.parent;
    if (parentSlot == 0) {
        const uint32_t root = takeNode(false);
        Node& top = nodes[root];
        top.count = 2;
        top.child[0] = slot;
        top.child[1] = right;
        nodes[slot].parent = root;
        nodes[right].parent = root;
        storeSummary(root, 0, slot);
        storeSummary(root, 1, right);
        freeRoot = root;
        ++freeLevels;
        return;
    }
    const uint32_t at = indexInParent(slot);
    storeSummary(parentSlot, at, slot);
    r.parent = parentSlot;
    const Node& rn = nodes[right];
    const uint32_t rightUnits = largestUnits(rn);
    const uint32_t rightClass = bestClass(rn);
    if (nodes[parentSlot].count == kFanout) {
        splitAndInsert(parentSlot, at + 1, rn.key[0], rightUnits, rightClass, right);
        return;
    }
    putEntry(nodes[parentSlot], at + 1, rn.key[0], rightUnits, rightClass, right);
    refreshUp(parentSlot);
}

// Takes entry `index` out of node `slot` (a leaf's block at `from`, or, with `from` null, an
// inner node's child that merged into its sibling); a node left less than half full borrows
// from or merges with a sibling, and a root left with one child hands the root to it.
void QeMemoryHeap::removeEntry(uint32_t slot, uint32_t index, const Place* from)
{
    Node& n = nodes[slot];
    const uint32_t goneUnits = n.units[index];
    const uint32_t goneCls = n.cls[index];
    const uint32_t moved = n.count - index - 1u;
    memmove(&n.units[index], &n.units[index + 1], moved * sizeof(n.units[0]));
    memmove(&n.key[index], &n.key[index + 1], moved * sizeof(n.key[0]));
    memmove(&n.cls[index], &n.cls[index + 1], moved * sizeof(n.cls[0]));
    if (!n.leaf)
        memmove(&n.child[index], &n.child[index + 1], moved * sizeof(n.child[0]));
    clearEntry(n, n.count - 1u);
    --n.count;
    if (slot == freeRoot) {
        if (n.count == 0) {
            dropNode(slot);
            freeRoot = 0;
            freeLevels = 0;
        } else if (n.count == 1 && !n.leaf) {
            freeRoot = n.child[0];
            nodes[freeRoot].parent = 0;
            dropNode(slot);
            --freeLevels;
        }
        return;
    }
    if (n.count >= kMinFill) {
        // An inner node loses an entry only when two children merged: the merged child's
        // summary was rewritten, so the change is not one entry's and the node is summed anew.
        if (from != nullptr)
            carryUp(*from, goneUnits, goneCls, 0, 0);
        else
            refreshUp(slot);
        return;
    }
    refill(slot);
}

// Node `slot` (not the root) is one entry short of half full: it takes an entry from a sibling
// that can spare one, or the two become one node.
void QeMemoryHeap::refill(uint32_t slot)
{
    const uint32_t parentSlot = nodes[slot].parent;
    const uint32_t at = indexInParent(slot);
    const bool fromRight = at + 1u < nodes[parentSlot].count;
    const uint32_t leftAt = fromRight ? at : at - 1u;
    const uint32_t leftSlot = nodes[parentSlot].child[leftAt];
    const uint32_t rightSlot = nodes[parentSlot].child[leftAt + 1];
    Node& l = nodes[leftSlot];
    Node& r = nodes[rightSlot];
    const bool leaf = l.leaf != 0;
    const uint32_t siblingCount = fromRight ? r.count : l.count;
    if (siblingCount > kMinFill) {
        if (fromRight) {
            // The right sibling's first entry becomes the left node's last.
            const uint32_t to = l.count;
            l.units[to] = r.units[0];
            l.key[to] = r.key[0];
            l.cls[to] = r.cls[0];
            if (!leaf) {
                l.child[to] = r.child[0];
                nodes[l.child[to]].parent = leftSlot;
            }
            ++l.count;
            const uint32_t moved = r.count - 1u;
            memmove(&r.units[0], &r.units[1], moved * sizeof(r.units[0]));
            memmove(&r.key[0], &r.key[1], moved * sizeof(r.key[0]));
            memmove(&r.cls[0], &r.cls[1], moved * sizeof(r.cls[0]));
            if (!leaf)
                memmove(&r.child[0], &r.child[1], moved * sizeof(r.child[0]));
            clearEntry(r, moved);
            --r.count;
        } else {
            // The left sibling's last entry becomes the right node's first.
            const uint32_t moved = r.count;
            memmove(&r.units[1], &r.units[0], moved * sizeof(r.units[0]));
            memmove(&r.key[1], &r.key[0], moved * sizeof(r.key[0]));
            memmove(&r.cls[1], &r.cls[0], moved * sizeof(r.cls[0]));
            const uint32_t from = l.count - 1u;
            r.units[0] = l.units[from];
            r.key[0] = l.key[from];
            r.cls[0] = l.cls[from];
            if (!leaf) {
                memmove(&r.child[1], &r.child[0], moved * sizeof(r.child[0]));
                r.child[0] = l.child[from];
                nodes[r.child[0]].parent = rightSlot;
            }
            ++r.count;
            clearEntry(l, from);
            --l.count;
        }
        storeSummary(parentSlot, leftAt, leftSlot);
        storeSummary(parentSlot, leftAt + 1, rightSlot);
        refreshUp(parentSlot);
        return;
    }
    // Both fit in one node: the right one's entries join the left, and the right one goes.
    const uint32_t base = l.count;
    memcpy(&l.units[base], r.units, r.count * sizeof(r.units[0]));
    memcpy(&l.key[base], r.key, r.count * sizeof(r.key[0]));
    memcpy(&l.cls[base], r.cls, r.count * sizeof(r.cls[0]));
    if (leaf) {
        l.next = r.next;
        if (r.next != 0)
            nodes[r.next].prev = leftSlot;
    } else {
        memcpy(&l.child[base], r.child, r.count * sizeof(r.child[0]));
        for (uint32_t i = 0; i < r.count; ++i)
            nodes[r.child[i]].parent = leftSlot;
    }
    l.count = static_cast<uint16_t>(base + r.count);
    dropNode(rightSlot);
    storeSummary(parentSlot, leftAt, leftSlot);
    removeEntry(parentSlot, leftAt + 1, nullptr);
}

// The leaf where a block at `ref` belongs and the index of the first block above it there
// (the leaf's count when all are below).
void QeMemoryHeap::locate(uint32_t ref, Place* at) const
{
    // Every leaf sits on the last level, so the descent counts levels instead of reading
    // each node's leaf flag, a cache line of its own.
    const Node* const array = nodes;
    uint32_t n = freeRoot;
    const int leafDepth = int(freeLevels) - 1;
    int depth = 0;
    for (; depth < leafDepth; ++depth) {
        const Node& inner = array[n];
        // The last child starting at or below `ref`, the first when none does. Keys are
        // ordered and free slots hold kNoKey, so the first key above `ref` bounds it.
        const uint32_t below = firstAtLeast(inner.key, ref + 1);
        const uint32_t i = below > 0 ? below - 1 : 0;
        at->route[depth] = static_cast<uint8_t>(i);
        n = inner.child[i];
    }
    const Node& leaf = array[n];
    const uint32_t i = firstAtLeast(leaf.key, ref);
    at->leaf = n;
    at->index = i;
    at->depth = depth;
}

// Gives [start, start + bytes) back to the tree, merged with free neighbours on both sides.
void QeMemoryHeap::freeRange(uint8_t* start, uint32_t bytes)
{
    const uint32_t ref = refOf(start);
    const uint32_t units = bytes / 16u;
    if (freeRoot == 0) {
        freeRoot = takeNode(true);
        freeLevels = 1;
        insertBlock(Place{freeRoot, 0, 0, {}}, ref, units, ownClass(ref));
        return;
    }
    Place at;
    locate(ref, &at);
    const Node& leaf = nodes[at.leaf];
    Place pred = at;
    Place succ = at;
    pred.leaf = 0;
    succ.leaf = 0;
    if (at.index > 0) {
        pred.leaf = at.leaf;
        pred.index = at.index - 1;
    } else if (leaf.prev != 0) {
        pred = Place{leaf.prev, nodes[leaf.prev].count - 1u, -1, {}};
    }
    if (at.index < leaf.count)
        succ.leaf = at.leaf;
    else if (leaf.next != 0)
        succ = Place{leaf.next, 0, -1, {}};
    const uint32_t predRef = pred.leaf != 0 ? nodes[pred.leaf].key[pred.index] : 0;
    const uint32_t predUnits = pred.leaf != 0 ? nodes[pred.leaf].units[pred.index] : 0;
    const uint32_t succUnits = succ.leaf != 0 ? nodes[succ.leaf].units[succ.index] : 0;
    const bool joinPred = pred.leaf != 0 && predRef + predUnits * 16u == ref;
    const bool joinSucc = succ.leaf != 0 && ref + bytes == nodes[succ.leaf].key[succ.index];
    if (joinPred) {
        // Same address, larger block; the successor, when it joins too, then goes. Only summaries
        // changed, so the successor is still where it was found.
        setBlock(pred, predRef, predUnits + units + (joinSucc ? succUnits : 0u));
        if (joinSucc)
            removeEntry(succ.leaf, succ.index, &succ);
    } else if (joinSucc) {
        setBlock(succ, ref, units + succUnits);
    } else {
        insertBlock(at, ref, units, ownClass(ref));
    }
}

bool QeMemoryHeap::fits(uint32_t ref, uint32_t units, uint32_t rounded, uint32_t alignment) const
{
    uintptr_t block = reinterpret_cast<uintptr_t>(addrOf(ref));
    uintptr_t user = roundUp(block + 16 + guardSize, alignment);
    uint64_t need = static_cast<uint64_t>(user - block) + guardSize + rounded;
    return static_cast<uint64_t>(units) * 16u >= need;
}

// Lowest-addressed fitting block under `slot`. An entry is skipped when its largest block is
// below the plain need plus one unit of gap where no block is aligned enough to need no gap.
bool QeMemoryHeap::findFit(uint32_t slot, int depth, uint32_t baseUnits, uint32_t rounded, uint32_t alignment,
                           uint32_t alignLog2, Place* found) const
{
    const Node& n = nodes[slot];
    if (depth >= int(kMaxHeight))
        return false; // only a corrupt tree is this deep
    const uint32_t enough = alignLog2 < kMaxClass ? alignLog2 : kMaxClass;
    for (uint32_t i = 0; i < n.count; ++i) {
        const uint32_t gapUnits = n.cls[i] >= enough ? 0 : 1;
        if (n.units[i] < baseUnits + gapUnits)
            continue;
        if (!n.leaf) {
            found->route[depth] = static_cast<uint8_t>(i);
            if (findFit(n.child[i], depth + 1, baseUnits, rounded, alignment, alignLog2, found))
                return true;
        } else if (fits(n.key[i], n.units[i], rounded, alignment)) {
            found->leaf = slot;
            found->index = i;
            found->depth = depth;
            return true;
        }
    }
    return false;
}

// The lowest-addressed fit, false when there is none.
bool QeMemoryHeap::findFirstFit(uint32_t baseUnits, uint32_t rounded, uint32_t alignment, uint32_t alignLog2,
                                Place* found) const
{
    if (freeRoot == 0)
        return false;
    if (alignLog2 > 4)
        return findFit(freeRoot, 0, baseUnits, rounded, alignment, alignLog2, found);
    // Every block start is 16-aligned, so an entry holds a fit exactly when its largest block is
    // large enough: one path down, leftmost first.
    const Node* const array = nodes;
    uint32_t n = freeRoot;
    const int leafDepth = int(freeLevels) - 1;
    for (int depth = 0;; ++depth) {
        const Node& at = array[n];
        const uint32_t i = firstAtLeast(at.units, baseUnits);
        if (i == kFanout)
            return false; // only at the root: below it the summaries promise a fit
        if (depth == leafDepth) {
            found->leaf = n;
            found->index = i;
            found->depth = depth;
            return true;
        }
        found->route[depth] = static_cast<uint8_t>(i);
        n = at.child[i];
    }
}

uint32_t QeMemoryHeap::leftmostLeaf() const
{
    uint32_t n = freeRoot;
    while (n != 0 && !nodes[n].leaf)
        n = nodes[n].child[0];
    return n;
}


// ---- small-block cache ----------------------------------------------------------------------
//
// Free plus allocate through the tree costs two descents and the merges; a program that frees
// and allocates small blocks of a few sizes over and over gets them back from a list per size at
// the cost of a few stores. The lists are bounded (per size and in all, against the range), so
// the cache holds no more than a small share of the heap away from merging.

inline uint64_t QeMemoryHeap::blocksBesideTree() const
{
    return uint64_t(liveBlocks()) + (smallCache != nullptr ? smallCache->blocks : 0u);
}

// True when the cache is on, a request of at most 1 KiB could take a block of `blockBytes`
// (takeCached's rule), and there is room for it.
bool QeMemoryHeap::cacheHasRoom(uint32_t blockBytes) const
{
    const uint32_t largestNeed = kCacheLargestRequest + 2 * guardSize + 16;
    const uint32_t largestTail = minFragment != 0 ? minFragment - 16 : 0;
    return smallCache != nullptr && blockBytes / 16u < kCacheSizes && blockBytes <= largestNeed + largestTail &&
           cacheLimitsAllow(blockBytes);
}


// A cached block for a plain request of `size` bytes, placed and counted; null when none is
// cached. A block larger by less than minFragment is the one the tree would give with its tail
// absorbed, so those sizes serve too.
void* QeMemoryHeap::takeCached(uint32_t size)
{
    SmallCache* c = smallCache;
    const uint32_t need = round16(size) + 2 * guardSize + 16;
    const uint32_t units = need / 16u;
    for (uint32_t u = units; u < kCacheSizes && (u == units || (u - units) * 16u < minFragment); ++u) {
        const uint32_t ref = c->head[u];
        if (ref == 0)
            continue;
        const uint32_t next = cell(ref)->w3;
        c->head[u] = next;
        if (next != 0)
            __builtin_prefetch(cell(next), 1);
        c->bytes[u] -= u * 16u;
        c->totalBytes -= u * 16u;
        --c->blocks;
        uint8_t* start = addrOf(ref);
        return finishBlock(ref, start + 16 + guardSize, size, u * 16u, 0);
    }
    return nullptr;
}

// Gives every cached block back to the tree, merged with its neighbours. The node reserve
// already covers the free blocks this can make, since cached blocks count in it.
void QeMemoryHeap::releaseCache()
{
    SmallCache* c = smallCache;
    if (c == nullptr || c->blocks == 0)
        return;
    for (uint32_t u = 0; u < kCacheSizes; ++u) {
        for (uint32_t ref = c->head[u]; ref != 0;) {
            Cell* t = cell(ref);
            const uint32_t next = t->w3;
            unlinkUsed(t->w0, t->w1);
            *t = Cell{0, 0, 0, 0};
            freeRange(addrOf(ref), u * 16u);
            ref = next;
        }
        c->head[u] = 0;
        c->bytes[u] = 0;
    }
    c->blocks = 0;
    c->totalBytes = 0;
}

// ---- operations ---------------------------------------------------------------------------

QEerrno QeMemoryHeap::reset()
{
    guardSize = (flags & boundsChecking) ? 32u : 0u;
    freeRoot = 0;
    freeLevels = 0;
    nodeTop = 0;
    spareNodes = 0;
    usedHead = 0;
    usedBytes = 0;
    if (smallCache != nullptr)
        memset(smallCache, 0, sizeof(SmallCache));
    // Without room for the tree it stays empty and every allocation fails.
    if (usableSize >= 16 && reserveNodesFor(1))
        freeRange(alignedBase, usableSize);
    resetStats();
    initialised = true;
    refreshShortWays();
    if (tracker != nullptr)
        tracker->reinitialise(this);
    return QE_OK;
}

// The flags are the descriptor's for the heap's life; the guards are read at reset and the
// tracker may change, so both of those refresh the short ways' state.
void QeMemoryHeap::refreshShortWays()
{
    const bool plain = initialised && guardSize == 0 && tracker == nullptr &&
                       (flags & (clearOnAlloc | trashOnAlloc | validateFree | trashOnFree)) == 0;
    plainCache = plain ? smallCache : nullptr;
}

void QeMemoryHeap::setTracker(QeIAllocTracker* trackerPtr)
{
    QeIAllocPool::setTracker(trackerPtr);
    refreshShortWays();
}

void* QeMemoryHeap::allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment)
{
    void* block = allocateAligned(size, alignment);
    if (block != nullptr && tracker != nullptr)
        tracker->allocate(this, tag, uint32_t(line), block, size, alignment);
    return block;
}

// The cache's plain hit needs no frame: it is taken here, and every other request goes the full
// way, whose cache look serves the fills and the tracker too.
void* QeMemoryHeap::allocate(uint32_t size, uint32_t alignment)
{
    void* block = allocateCached(size, alignment);
    return block != nullptr ? block : allocateAnyWay(size, alignment);
}

void* QeMemoryHeap::allocateAnyWay(uint32_t size, uint32_t alignment)
{
    void* block = allocateAligned(size, alignment);
    if (block != nullptr && tracker != nullptr)
        tracker->allocate(this, nullptr, 0, block, size, alignment);
    return block;
}

// The cache first: its hit returns before the tree's search sets up anything. Before the first
// reset the cache is empty, and the tree's way runs the reset.
void* QeMemoryHeap::allocateAligned(uint32_t size, uint32_t alignment)
{
    if (smallCache != nullptr && alignment <= 16 && size <= kCacheLargestRequest) {
        void* user = takeCached(size);
        if (user != nullptr)
            return user;
    }
    return allocateFromTree(size, alignment);
}

void* QeMemoryHeap::allocateFromTree(uint32_t size, uint32_t alignment)
{
    if (!initialised)
        reset();
    uint32_t align = alignment < 16 ? 16u : alignment;
    if (align > usableSize)
        align = 0; // cannot be met: fail below
    else if ((align & (align - 1)) != 0)
        align = 1u << (32 - __builtin_clz(align));

    bool found = false;
    uint32_t rounded = 0;
    Place fit{0, 0, -1, {}};
    if (size <= usableSize && align != 0 && align <= usableSize) {
        uint32_t alignLog2 = static_cast<uint32_t>(__builtin_ctz(align));
        rounded = round16(size);
        uint32_t baseUnits = (rounded + 2 * guardSize + 16) / 16u;
        found = reserveNodesForAllocation() && findFirstFit(baseUnits, rounded, align, alignLog2, &fit);
        // Cached blocks may be what keeps a fit from forming: merged, they may hold one.
        if (!found && smallCache != nullptr && smallCache->blocks != 0) {
            releaseCache();
            found = reserveNodesForAllocation() && findFirstFit(baseUnits, rounded, align, alignLog2, &fit);
        }
    }
    if (!found) {
        reportFailure(QE_ENOMEM, kSourceName, __LINE__, "qevo::QeMemoryHeap::allocateAligned",
                      "Allocation error. Requested size:%d, Free Memory:%d  Largest Free Block:%d, HeapSize:%d, "
                      "Alignment: %d",
                      static_cast<int>(size), static_cast<int>(getFreeBytes()),
                      static_cast<int>(getLargestFreeBlock(1)), static_cast<int>(getSize()),
                      static_cast<int>(alignment));
        return nullptr;
    }

    const uint32_t ref = nodes[fit.leaf].key[fit.index];
    uint8_t* block = addrOf(ref);
    const uint32_t blockSize = nodes[fit.leaf].units[fit.index] * 16u;
    uint8_t* user = reinterpret_cast<uint8_t*>(roundUp(reinterpret_cast<uintptr_t>(block) + 16 + guardSize, align));
    uint8_t* tag = user - guardSize - 16;
    uint32_t gap = static_cast<uint32_t>(tag - block);
    uint32_t need = rounded + 2 * guardSize + 16;
    uint32_t tail = blockSize - need - gap;
    bool absorbGap = gap > 0 && gap < minFragment;
    bool absorbTail = tail > 0 && tail < minFragment;

    if (gap == 0 || absorbGap) {
        if (tail > 0 && !absorbTail)
            setBlock(fit, refOf(tag + need), tail / 16u);
        else
            removeEntry(fit.leaf, fit.index, &fit);
    } else {
        setBlock(fit, ref, gap / 16u);
        if (tail > 0 && !absorbTail) {
            const uint32_t tailRef = refOf(tag + need);
            Place after = fit;
            ++after.index;
            insertBlock(after, tailRef, tail / 16u, ownClass(tailRef));
        }
    }

    uint8_t* start = absorbGap ? block : tag;
    uint32_t blockBytes = need + (absorbGap ? gap : 0) + (absorbTail ? tail : 0);
    return placeBlock(start, user, size, blockBytes, absorbGap ? gap : 0);
}

// Makes [start, start + blockBytes) the used block of `size` bytes at `user`, its tag at the
// head of the used list.
uint8_t* QeMemoryHeap::placeBlock(uint8_t* start, uint8_t* user, uint32_t size, uint32_t blockBytes, uint32_t gap)
{
    const uint32_t tagRef = refOf(start);
    Cell* t = cell(tagRef);
    t->w0 = usedHead;
    t->w1 = 0;
    if (usedHead != 0)
        cell(usedHead)->w1 = tagRef;
    usedHead = tagRef;
    return finishBlock(tagRef, user, size, blockBytes, gap);
}

// The block whose tag at `tagRef` is linked in the used list becomes the used block of `size`
// bytes at `user`: its sizes, the markers its layout needs (`gap` absorbed in front, whatever
// lies past the trailing guard absorbed behind), guards, counters and fills.
uint8_t* QeMemoryHeap::finishBlock(uint32_t tagRef, uint8_t* user, uint32_t size, uint32_t blockBytes, uint32_t gap)
{
    const uint32_t rounded = round16(size);
    const uint32_t tail = blockBytes - gap - (rounded + 2 * guardSize + 16);
    Cell* t = cell(tagRef);
    t->w2 = blockBytes;
    t->w3 = size;
    if (gap != 0)
        *reinterpret_cast<Cell*>(user - guardSize - 16) = Cell{tagRef, tagRef, gap, 0};
    if (tail != 0)
        *reinterpret_cast<Cell*>(user + rounded + guardSize) = Cell{tagRef, tagRef, tail, 0};
    if (guardSize != 0) {
        memcpy(user - 32, kLeadGuard, 32);
        memcpy(user + size, kTailGuard, 32);
    }

    usedBytes += blockBytes;
    countAllocation();
    stats.overheadBytes += blockBytes - size;
    if (flags & (clearOnAlloc | trashOnAlloc))
        applyAllocFills(user, size);
    return user;
}

bool QeMemoryHeap::isMarkerFor(const uint8_t* at, uint32_t tagRef) const
{
    if (!inUsable(at, 16))
        return false;
    const Cell* m = reinterpret_cast<const Cell*>(at);
    return m->w0 == m->w1 && m->w0 == tagRef;
}

// The tag of user address `user`: candidate right in front of the leading guard, or the one a
// forwarding marker there names. Every word read is first checked to lie in the usable range,
// so a wild address gives 22 rather than a stray read.
QEerrno QeMemoryHeap::findTag(const uint8_t* user, uint32_t* tagRef, uint32_t* forwardedGap) const
{
    if ((reinterpret_cast<uintptr_t>(user) & 15u) != 0 || user < alignedBase + 16 + guardSize ||
        !inUsable(user - 16 - guardSize, 16))
        return QE_EINVAL;
    const uint8_t* candidate = user - guardSize - 16;
    uint32_t ref = refOf(candidate);
    uint32_t gap = 0;
    const Cell* c = reinterpret_cast<const Cell*>(candidate);
    if (c->w0 == c->w1 && c->w0 != 0) {
        if (c->w0 >= ref || (c->w0 & 15u) != 0)
            return QE_EINVAL;
        gap = c->w2;
        if (ref - c->w0 != gap)
            return QE_EINVAL;
        ref = c->w0;
    }
    const Cell* t = cell(ref);
    if (t->w2 & kCachedBit)
        return QE_EINVAL; // freed, waiting in the cache
    if (flags & validateFree) {
        uint32_t limit = usableSize / 16u;
        uint32_t n = usedHead;
        while (n != 0 && n != ref && limit-- > 0) {
            if (!inUsable(addrOf(n), 16))
                return QE_EINVAL;
            n = cell(n)->w0;
        }
        if (n != ref)
            return QE_EINVAL;
    } else {
        uint64_t plain = static_cast<uint64_t>(round16(t->w3)) + 2 * guardSize + 16;
        uint64_t expected = plain + gap;
        bool ok = t->w2 == expected;
        if (!ok) {
            const uint8_t* tailAt = user + round16(t->w3) + guardSize;
            if (t->w3 <= usableSize && isMarkerFor(tailAt, ref))
                ok = t->w2 == expected + reinterpret_cast<const Cell*>(tailAt)->w2;
        }
        if (!ok)
            return QE_EINVAL;
    }
    if (!inUsable(addrOf(ref), t->w2) || t->w3 > t->w2)
        return QE_EINVAL;
    *tagRef = ref;
    *forwardedGap = gap;
    return QE_OK;
}

QEerrno QeMemoryHeap::findLiveBlock(const uint8_t* user, const char* function, uint32_t* tagRef, uint32_t* gap)
{
    if (!initialised)
        reset();
    if (user < rangeBase || user > rangeBase + rangeSize)
        return reportFailure(QE_EFAULT, kSourceName, __LINE__, function, "Invalid address for this heap");
    if (findTag(user, tagRef, gap) != QE_OK)
        return reportFailure(QE_EINVAL, kSourceName, __LINE__, function,
                             "Failed to find the address in the allocated list");
    return QE_OK;
}

// The cache's short way needs no frame: it is taken here, and every other free goes the full way.
QEerrno QeMemoryHeap::deallocate(void* address)
{
    if (address == nullptr || deallocateCached(address))
        return QE_OK;
    return deallocateAnyWay(address);
}

QEerrno QeMemoryHeap::deallocateAnyWay(void* address)
{
    uint8_t* user = static_cast<uint8_t*>(address);
    uint32_t tagRef = 0;
    uint32_t gap = 0;
    const QEerrno found = findLiveBlock(user, "qevo::QeMemoryHeap::deallocate", &tagRef, &gap);
    if (found != QE_OK)
        return found;
    Cell* t = cell(tagRef);
    const uint32_t requested = t->w3;
    if (guardSize != 0) {
        if (memcmp(user - 32, kLeadGuard, 32) != 0)
            return reportFailure(QE_EAUTH, kSourceName, __LINE__, "qevo::QeMemoryHeap::deallocate",
                                 "Start bounding check buffer corrupt");
        if (memcmp(user + requested, kTailGuard, 32) != 0)
            return reportFailure(QE_EAUTH, kSourceName, __LINE__, "qevo::QeMemoryHeap::deallocate",
                                 "End bounding check buffer corrupt");
    }
    const uint32_t blockBytes = t->w2;
    const bool toCache = gap == 0 && cacheHasRoom(blockBytes);
    if (!toCache && !reserveNodesFor(blocksBesideTree()))
        return reportFailure(QE_ENOMEM, kSourceName, __LINE__, "qevo::QeMemoryHeap::deallocate",
                             "No room to index the free block");
    stats.overheadBytes -= blockBytes - requested;
    if (flags & trashOnFree)
        qeFillPattern(user, requested, QE_TRASH_FREE_PATTERN);

    if (toCache) {
        cacheBlock(tagRef, blockBytes); // its tag's mark refuses a second free
    } else {
        // The neighbours in the used list lie anywhere in the range: their tags are fetched
        // while the tree takes the block, and unlinked after.
        const uint32_t older = t->w0;
        const uint32_t newer = t->w1;
        __builtin_prefetch(cell(older), 1);
        __builtin_prefetch(cell(newer), 1);
        // No node overwrites a freed block, so its tag is cleared: a second free of the address
        // finds no tag, merged or not.
        *t = Cell{0, 0, 0, 0};
        freeRange(addrOf(tagRef), blockBytes);
        unlinkUsed(older, newer);
    }
    countFree(blockBytes);
    if (tracker != nullptr)
        tracker->deallocate(this, address);
    return QE_OK;
}

// Joins the used list's blocks either side of one that leaves it.
void QeMemoryHeap::unlinkUsed(uint32_t older, uint32_t newer)
{
    if (newer != 0)
        cell(newer)->w0 = older;
    else
        usedHead = older;
    if (older != 0)
        cell(older)->w1 = newer;
}

QEerrno QeMemoryHeap::reallocDown(void* address, uint32_t newSize)
{
    const QEerrno err = shrinkBlock(address, newSize);
    if (err == QE_OK && address != nullptr && tracker != nullptr)
        tracker->reallocDown(this, address, newSize);
    return err;
}

QEerrno QeMemoryHeap::shrinkBlock(void* address, uint32_t newSize)
{
    if (address == nullptr)
        return QE_OK;
    uint8_t* user = static_cast<uint8_t*>(address);
    uint32_t tagRef = 0;
    uint32_t gap = 0;
    const QEerrno found = findLiveBlock(user, "qevo::QeMemoryHeap::reallocDown", &tagRef, &gap);
    if (found != QE_OK)
        return found;
    Cell* t = cell(tagRef);
    const uint32_t oldRounded = round16(t->w3);
    if (newSize > oldRounded)
        return reportFailure(QE_EFBIG, kSourceName, __LINE__, "qevo::QeMemoryHeap::reallocDown",
                             "ReallocDown size too large");
    if (!reserveNodesFor(blocksBesideTree() + 1))
        return reportFailure(QE_ENOMEM, kSourceName, __LINE__, "qevo::QeMemoryHeap::reallocDown",
                             "No room to index the free block");
    const uint32_t newRounded = round16(newSize);
    uint32_t released = oldRounded - newRounded;
    const uint32_t plain = oldRounded + 2 * guardSize + 16 + gap;
    if (t->w2 > plain)
        released += t->w2 - plain;

    if (guardSize != 0) {
        if (memcmp(user + t->w3, kTailGuard, 32) != 0)
            return reportFailure(QE_EAUTH, kSourceName, __LINE__, "qevo::QeMemoryHeap::reallocDown",
                                 "End bounding check buffer corrupt");
        memcpy(user + newSize, kTailGuard, 32);
        stats.overheadBytes += t->w3 - newSize;
        t->w3 = newSize;
        if (released < minFragment || released == 0) {
            if (newRounded != oldRounded) {
                uint8_t* marker = user + newRounded + 32;
                uint32_t markerBytes = static_cast<uint32_t>(addrOf(tagRef) + t->w2 - marker);
                *reinterpret_cast<Cell*>(marker) = Cell{tagRef, tagRef, markerBytes, 0};
            }
            return QE_OK;
        }
    } else {
        if (released < minFragment || released == 0)
            return QE_OK;
        stats.overheadBytes += t->w3 - newSize;
        t->w3 = newSize;
    }

    freeRange(user + newRounded + guardSize, released);
    t->w2 -= released;
    stats.overheadBytes -= released;
    usedBytes -= released;
    return QE_OK;
}

void* QeMemoryHeap::getBase()
{
    return rangeBase;
}

uint32_t QeMemoryHeap::getSize()
{
    return rangeSize;
}

uint32_t QeMemoryHeap::getFreeBytes()
{
    return usableSize - usedBytes;
}

uint32_t QeMemoryHeap::getUsedBytes()
{
    return usedBytes;
}

// The average follows from the used bytes and the live count whenever it is read, so the
// allocation and the free keep no division.
QEerrno QeMemoryHeap::getStats(QeAllocPoolStats* out)
{
    *out = stats;
    out->liveCount = liveBlocks();
    out->averageBytes = out->liveCount != 0 ? usedBytes / out->liveCount : 0;
    return QE_OK;
}

uint32_t QeMemoryHeap::getLargestFreeBlock(uint32_t alignment)
{
    if (!initialised)
        reset();
    releaseCache(); // the answer is the largest block an allocation could get
    if (freeRoot == 0)
        return 0;
    const uint32_t align = alignment == 0 ? 1u : alignment;
    int64_t best = 0;
    if (align <= 16) {
        // Every block start is 16-aligned, so the biggest block gives the answer.
        const Node& root = nodes[freeRoot];
        uint32_t largest = 0;
        for (uint32_t i = 0; i < root.count; ++i)
            largest = root.units[i] > largest ? root.units[i] : largest;
        best = static_cast<int64_t>(largest) * 16 - 16 - 2 * guardSize;
    } else {
        for (uint32_t n = leftmostLeaf(); n != 0; n = nodes[n].next) {
            for (uint32_t i = 0; i < nodes[n].count; ++i) {
                uintptr_t block = reinterpret_cast<uintptr_t>(addrOf(nodes[n].key[i]));
                uintptr_t user = roundUp(block + 16 + guardSize, align);
                int64_t room = static_cast<int64_t>(nodes[n].units[i]) * 16 -
                               (static_cast<int64_t>(user - block) + guardSize);
                if (room > best)
                    best = room;
            }
        }
    }
    return best >= 16 ? static_cast<uint32_t>(best - 16) : 0u;
}

uint32_t QeMemoryHeap::getAllocationSize(const void* address)
{
    const uint8_t* user = static_cast<const uint8_t*>(address);
    if (user == nullptr || user < alignedBase + 16 + guardSize || !inUsable(user - 16 - guardSize, 16))
        return 0;
    const Cell* c = reinterpret_cast<const Cell*>(user - guardSize - 16);
    if (c->w0 == c->w1 && c->w0 != 0) {
        if (c->w0 >= refOf(user - guardSize - 16))
            return 0;
        c = cell(c->w0);
    }
    return (c->w2 & kCachedBit) != 0 ? 0u : c->w3;
}

bool QeMemoryHeap::owns(const void* address) const
{
    const uint8_t* p = static_cast<const uint8_t*>(address);
    return p >= rangeBase && p < rangeBase + rangeSize;
}

// ---- checks and statistics ----------------------------------------------------------------

QEerrno QeMemoryHeap::checkUsedBlockGuards(uint32_t tagRef) const
{
    const Cell* t = cell(tagRef);
    const uint8_t* tag = addrOf(tagRef);
    const uint8_t* end = tag + t->w2;
    const uint64_t plain = static_cast<uint64_t>(round16(t->w3)) + 2 * guardSize + 16;
    // A block whose tag is followed directly by its guards.
    {
        const uint8_t* user = tag + 16 + guardSize;
        if (plain <= t->w2 && memcmp(tag + 16, kLeadGuard, 32) == 0 && memcmp(user + t->w3, kTailGuard, 32) == 0) {
            if (t->w2 == plain)
                return QE_OK;
            const uint8_t* tailAt = user + round16(t->w3) + guardSize;
            if (isMarkerFor(tailAt, tagRef) && t->w2 == plain + reinterpret_cast<const Cell*>(tailAt)->w2)
                return QE_OK;
        }
    }
    // Otherwise a gap may have been absorbed: look for the forwarding marker.
    for (const uint8_t* m = tag + 16; m + 16 + 2 * guardSize <= end; m += 16) {
        if (!isMarkerFor(m, tagRef))
            continue;
        const uint8_t* user = m + 16 + guardSize;
        if (user + t->w3 + 32 > end || memcmp(m + 16, kLeadGuard, 32) != 0 || memcmp(user + t->w3, kTailGuard, 32) != 0)
            continue;
        uint64_t expected = plain + static_cast<uint64_t>(m - tag);
        if (t->w2 == expected)
            return QE_OK;
        const uint8_t* tailAt = user + round16(t->w3) + guardSize;
        if (isMarkerFor(tailAt, tagRef) && t->w2 == expected + reinterpret_cast<const Cell*>(tailAt)->w2)
            return QE_OK;
    }
    return QE_EAUTH;
}

// A tree link must name a node slot in use.
bool QeMemoryHeap::badSlot(uint32_t slot) const
{
    return slot == 0 || slot > nodeTop || nodes[slot].spare != 0;
}

QEerrno QeMemoryHeap::checkIntegrity()
{
    // A used-list link must name a 16-aligned place inside the usable range.
    auto bad = [&](uint32_t ref) { return ref != 0 && (ref < 16 || ref > usableSize || (ref & 15u) != 0); };

    // Tree: down the first children to a leaf, then along the leaves; every link must name a
    // node in use and every block a 16-aligned place inside the usable range.
    auto treeFault = [&](const char* message) {
        return reportFailure(QE_EFAULT, kSourceName, __LINE__, "qevo::QeMemoryHeap::checkIntegrity", "%s", message);
    };
    static const char kLeftFault[] = "Invalid left point in a free memory node";
    static const char kRightFault[] = "Invalid right point in a free memory node";
    uint32_t n = freeRoot;
    for (uint32_t level = 0; n != 0 && !nodes[n].leaf; ++level) {
        if (badSlot(n) || level == kMaxHeight || nodes[n].count == 0 || nodes[n].count > kFanout)
            return treeFault(kLeftFault);
        n = nodes[n].child[0];
    }
    if (n != 0 && badSlot(n))
        return treeFault(kLeftFault);
    uint32_t budget = nodeTop;
    for (uint32_t prev = 0; n != 0; prev = n, n = nodes[n].next) {
        if (badSlot(n) || !nodes[n].leaf || budget-- == 0)
            return treeFault(kRightFault);
        const Node& leaf = nodes[n];
        if (leaf.prev != prev || leaf.count == 0 || leaf.count > kFanout)
            return treeFault(kLeftFault);
        for (uint32_t i = 0; i < leaf.count; ++i) {
            if (bad(leaf.key[i]) || leaf.key[i] == 0 || !inUsable(addrOf(leaf.key[i]), uint64_t(leaf.units[i]) * 16u))
                return treeFault(kRightFault);
        }
    }

    budget = usableSize / 16u + 1;
    for (uint32_t u = usedHead; u != 0; u = cell(u)->w0) {
        if (bad(u) || budget-- == 0)
            return reportFailure(QE_EFAULT, kSourceName, __LINE__, "qevo::QeMemoryHeap::checkIntegrity",
                                 "Invalid next point in a used memory tag");
        const Cell* t = cell(u);
        if (bad(t->w0))
            return reportFailure(QE_EFAULT, kSourceName, __LINE__, "qevo::QeMemoryHeap::checkIntegrity",
                                 "Invalid next point in a used memory tag");
        if (bad(t->w1))
            return reportFailure(QE_EFAULT, kSourceName, __LINE__, "qevo::QeMemoryHeap::checkIntegrity",
                                 "Invalid prev point in a used memory tag");
        if (guardSize != 0 && (t->w2 & kCachedBit) == 0 &&
            (!inUsable(addrOf(u), t->w2) || checkUsedBlockGuards(u) != QE_OK))
            return reportFailure(QE_EAUTH, kSourceName, __LINE__, "qevo::QeMemoryHeap::checkIntegrity",
                                 "Bounding check buffer and/or allocation tags appear to be corrupt");
    }
    return QE_OK;
}

struct QeMemoryHeap::TreeWalk {
    int leafDepth = -1;         // every leaf must sit at this depth
    uint32_t nodesSeen = 0;
    uint32_t blocks = 0;
    uint32_t lastLeaf = 0;      // the previous leaf in address order, for the links
    const uint8_t* lastEnd = nullptr;
};

// Checks the subtree at `slot`, which hangs from `parentSlot`, and its blocks in address order.
bool QeMemoryHeap::checkNode(uint32_t slot, uint32_t parentSlot, int depth, TreeWalk& walk) const
{
    if (badSlot(slot) || depth >= int(kMaxHeight) || ++walk.nodesSeen > nodeTop)
        return false;
    const Node& n = nodes[slot];
    const uint32_t least = parentSlot == 0 ? (n.leaf ? 1u : 2u) : kMinFill;
    if (n.parent != parentSlot || n.count < least || n.count > kFanout)
        return false;
    for (uint32_t i = n.count; i < kFanout; ++i) {
        if (n.units[i] != 0 || n.key[i] != kNoKey || n.child[i] != 0 || n.cls[i] != 0)
            return false;
    }
    if (!n.leaf) {
        for (uint32_t i = 0; i < n.count; ++i) {
            const uint32_t c = n.child[i];
            if (!checkNode(c, slot, depth + 1, walk))
                return false;
            const Node& cn = nodes[c];
            if (n.key[i] != cn.key[0] || n.units[i] != largestUnits(cn) || n.cls[i] != bestClass(cn))
                return false;
        }
        return true;
    }
    if (walk.leafDepth < 0)
        walk.leafDepth = depth;
    if (depth != walk.leafDepth || n.prev != walk.lastLeaf || (walk.lastLeaf != 0 && nodes[walk.lastLeaf].next != slot))
        return false;
    walk.lastLeaf = slot;
    for (uint32_t i = 0; i < n.count; ++i) {
        const uint32_t ref = n.key[i];
        const uint8_t* start = ref >= 16 && (ref & 15u) == 0 ? addrOf(ref) : nullptr;
        const uint32_t bytes = n.units[i] * 16u;
        // In address order, strictly apart from the previous free block (adjacent ones must merge).
        if (start == nullptr || bytes == 0 || (walk.lastEnd != nullptr && start <= walk.lastEnd) ||
            !inUsable(start, bytes) || n.cls[i] != ownClass(ref))
            return false;
        walk.lastEnd = start + bytes;
        ++walk.blocks;
    }
    return true;
}

QEerrno QeMemoryHeap::checkStructure()
{
    if (!initialised)
        return QE_OK;
    const Node& zero = nodes[0];
    for (uint32_t i = 0; i < kFanout; ++i) {
        if (zero.units[i] != 0 || zero.key[i] != 0 || zero.child[i] != 0 || zero.cls[i] != 0)
            return QE_EAUTH;
    }
    if (zero.parent != 0 || zero.prev != 0 || zero.next != 0 || zero.count != 0 || zero.leaf != 0 || zero.spare != 0)
        return QE_EAUTH;
    TreeWalk walk;
    if (freeRoot != 0 && (!checkNode(freeRoot, 0, 0, walk) || nodes[walk.lastLeaf].next != 0))
        return QE_EAUTH;
    if (freeLevels != (freeRoot != 0 ? uint32_t(walk.leafDepth + 1) : 0u))
        return QE_EAUTH;
    // Every slot below the top is in the tree or on the spare list, never both.
    uint32_t spare = 0;
    for (uint32_t n = spareNodes; n != 0; n = nodes[n].parent) {
        if (n > nodeTop || nodes[n].spare == 0 || ++spare > nodeTop)
            return QE_EAUTH;
    }
    if (walk.nodesSeen + spare != nodeTop)
        return QE_EAUTH;
    // A free or a shrink must never need to grow the array.
    if (nodeCapacity < nodesFor(blocksBesideTree() + 1) || walk.blocks > blocksBesideTree() + 1)
        return QE_EAUTH;
    uint32_t cachedCount = 0;
    if (!checkCacheLists(&cachedCount))
        return QE_EAUTH;

    // Used list: consistent back links, sizes adding up to usedBytes.
    uint64_t usedSum = 0;
    uint32_t usedCount = 0;
    uint32_t cachedInList = 0;
    uint32_t prev = 0;
    for (uint32_t u = usedHead; u != 0; u = cell(u)->w0) {
        const Cell* t = cell(u);
        const uint32_t bytes = t->w2 & ~kCachedBit;
        if (t->w1 != prev || !inUsable(addrOf(u), bytes) || usedCount + cachedInList >= usableSize / 16u)
            return QE_EAUTH;
        if (t->w2 & kCachedBit) {
            ++cachedInList;
        } else {
            ++usedCount;
            usedSum += bytes;
        }
        prev = u;
    }
    if (usedSum != usedBytes || usedCount != liveBlocks() || cachedInList != cachedCount)
        return QE_EAUTH;

    // Walk the range block by block: each step is the tree's next free block or a used block
    // whose tag is in the used list (its neighbours there point back at it, and the walk meets
    // as many as the list holds); together they must tile the range exactly.
    auto listed = [&](uint32_t ref) {
        const Cell* t = cell(ref);
        auto linkable = [&](uint32_t other) { return (other & 15u) == 0 && other >= 16 && inUsable(addrOf(other), 16); };
        const bool newerOk = t->w1 == 0 ? usedHead == ref : linkable(t->w1) && cell(t->w1)->w0 == ref;
        const bool olderOk = t->w0 == 0 || (linkable(t->w0) && cell(t->w0)->w1 == ref);
        return newerOk && olderOk;
    };
    const uint8_t* end = alignedBase + usableSize;
    uint32_t seenUsed = 0;
    uint32_t seenCached = 0;
    Place next{leftmostLeaf(), 0, -1, {}}; // the next free block in address order
    for (const uint8_t* p = alignedBase; p < end;) {
        uint32_t ref = refOf(p);
        if (next.leaf != 0 && nodes[next.leaf].key[next.index] == ref) {
            p += nodes[next.leaf].units[next.index] * 16u;
            if (++next.index == nodes[next.leaf].count)
                next = Place{nodes[next.leaf].next, 0, -1, {}};
            continue;
        }
        if (!inUsable(p, 16) || !listed(ref))
            return QE_EAUTH;
        const uint32_t bytes = cell(ref)->w2 & ~kCachedBit;
        const bool cached = (cell(ref)->w2 & kCachedBit) != 0;
        if (bytes == 0 || (cached ? ++seenCached > cachedCount : ++seenUsed > usedCount))
            return QE_EAUTH;
        p += bytes;
    }
    return seenUsed == usedCount && seenCached == cachedCount ? QE_OK : QE_EAUTH;
}

// Every cached block lies in the range and carries the cache's bit and its list's size, and the
// lists add up to the cache's counters. `*blocks` gets the number of cached blocks.
bool QeMemoryHeap::checkCacheLists(uint32_t* blocks) const
{
    *blocks = 0;
    const SmallCache* c = smallCache;
    if (c == nullptr)
        return true;
    uint64_t total = 0;
    for (uint32_t u = 0; u < kCacheSizes; ++u) {
        uint64_t bytes = 0;
        for (uint32_t ref = c->head[u]; ref != 0; ref = cell(ref)->w3) {
            if ((ref & 15u) != 0 || ref < 16 || !inUsable(addrOf(ref), uint64_t(u) * 16u) || *blocks == c->blocks)
                return false;
            if (cell(ref)->w2 != (kCachedBit | (u * 16u)))
                return false;
            bytes += u * 16u;
            ++*blocks;
        }
        if (bytes != c->bytes[u])
            return false;
        total += bytes;
    }
    return *blocks == c->blocks && total == c->totalBytes;
}

void QeMemoryHeap::printStatistics()
{
    releaseCache(); // the figures are those of the tree
    char capacityText[32];
    char usedText[32];
    char wastedText[32];
    char sizeText[32];
    uint32_t size = getSize();
    uint32_t used = getUsedBytes();
    uint32_t wasted = 0;
    uint32_t usedBlocks = 0;
    uint32_t largestUsed = 0;
    uint32_t smallestUsed = 0xFFFFFFFFu;
    for (uint32_t u = usedHead; u != 0; u = cell(u)->w0) {
        const Cell* t = cell(u);
        wasted += t->w2 - t->w3;
        ++usedBlocks;
        largestUsed = t->w2 > largestUsed ? t->w2 : largestUsed;
        smallestUsed = t->w2 < smallestUsed ? t->w2 : smallestUsed;
    }
    uint32_t freeBlocks = 0;
    uint32_t largestFree = 0;
    uint32_t smallestFree = 0xFFFFFFFFu;
    for (uint32_t n = initialised ? leftmostLeaf() : 0; n != 0; n = nodes[n].next) {
        for (uint32_t i = 0; i < nodes[n].count; ++i) {
            int64_t room = static_cast<int64_t>(nodes[n].units[i]) * 16 - (2 * guardSize + 16);
            uint32_t r = room > 0 ? static_cast<uint32_t>(room) : 0u;
            ++freeBlocks;
            largestFree = r > largestFree ? r : largestFree;
            smallestFree = r < smallestFree ? r : smallestFree;
        }
    }

    qeTrace("\n\n--- Qevo QeMemoryHeap Statistics ----------------------------------\n");
    qeTrace("Heap Name:\t\t\t\t\"%s\"\n", getName());
    qeFormatByteSize(capacityText, sizeof(capacityText), size);
    qeTrace("Capacity:\t\t\t\t%s\n", capacityText);
    qeFormatByteSize(usedText, sizeof(usedText), used);
    qeTrace("Usage:\t\t\t\t\t%.2f%% (%s allocated)\n", size != 0 ? used * 100.0 / size : 0.0, usedText);
    qeFormatByteSize(wastedText, sizeof(wastedText), wasted);
    qeTrace("Wasted:\t\t\t\t\t%s (%.2f%% of usage)\n", wastedText, used != 0 ? wasted * 100.0 / used : 0.0);
    qeTrace("Block Count:\t\t\t%u used blocks, %u free blocks\n", usedBlocks, freeBlocks);
    qeFormatByteSize(sizeText, sizeof(sizeText), largestFree);
    qeTrace("Largest free block:\t\t%s\n", sizeText);
    qeFormatByteSize(sizeText, sizeof(sizeText), smallestFree);
    qeTrace("Smallest free block:\t%s\n", sizeText);
    qeFormatByteSize(sizeText, sizeof(sizeText), freeBlocks != 0 ? getFreeBytes() / freeBlocks : 0);
    qeTrace("Average free size:\t\t%s\n", sizeText);
    qeFormatByteSize(sizeText, sizeof(sizeText), largestUsed);
    qeTrace("Largest used block:\t\t%s\n", sizeText);
    qeFormatByteSize(sizeText, sizeof(sizeText), smallestUsed);
    qeTrace("Smallest used block:\t%s\n", sizeText);
    qeFormatByteSize(sizeText, sizeof(sizeText), usedBlocks != 0 ? used / usedBlocks : 0);
    qeTrace("Average used size:\t\t%s\n", sizeText);
    qeTrace("-------------------------------------------------------------------\n\n");
}

QEerrno QeMemoryHeap::reportFailure(QEerrno code, const char* file, int line, const char* function,
                                    const char* format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    formatMessage(message, format, args);
    va_end(args);
    if (code == QE_ENOMEM && (flags & printStatsOnFailure))
        printStatistics();
    return qeReportPoolFailure(code, message, "(m_flags & assertFailure ? true : false)",
                               (flags & assertFailure) != 0, (flags & breakOnFailure) != 0, this, file,
                               line, function);
}

} // namespace qevo
