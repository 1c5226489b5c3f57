// Heap pool: address-ordered AVL tree of free blocks, tagged used blocks, guards and markers.
//
// Every block start is 16-aligned and every size a multiple of 16. References are 32-bit byte
// offsets from (alignedBase - 16), so 0 is the null reference. Free blocks are nodes of a tree
// kept outside the range (below); a used block starts with its tag {next older, next newer,
// blockBytes, requestedSize}.
// A marker {tag, tag, bytes, 0} stands where a block's layout is not the plain one: in front of
// the leading guard when a small alignment gap was absorbed (forwarding marker), and behind the
// trailing guard when a small tail was absorbed (tail marker).
#include "base/core/memory/QeMemoryHeap.h"

#include "base/core/memory/QeAllocTracker.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QePlatformUtil.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"

#include <cstring>
#include <initializer_list>

namespace qevo {

const QeObjectTypeInfo QeMemoryHeap::typeInfo("MemoryHeap", "QeMemoryHeap", &QeIAllocPool::typeInfo);

struct QeMemoryHeap::Cell {
    uint32_t w0; // node: left;  tag and marker: next (marker: tag)
    uint32_t w1; // node: right; tag and marker: prev (marker: tag)
    uint32_t w2; // node: sizeUnits | alignClass << 27; tag: blockBytes; marker: bytes
    uint32_t w3; // node: balance | subtreeUnits << 3; tag: requestedSize; marker: 0
};

static const char* const kSourceName = "qe_memory_heap";
static const char kLeadGuard[32] = "[BLOCKSTART] Bound checked mem.";
static const char kTailGuard[32] = "[BLOCKEND] Bound checked mem.  ";
static constexpr uint32_t kUnitsMask = 0x07FFFFFFu;
static constexpr uint32_t kMaxUsable = kUnitsMask * 16u;
static constexpr uint32_t kMaxClass = 20;
static constexpr int kMaxDepth = 64;

static inline uint32_t round16(uint32_t n)
{
    return (n + 15u) & ~15u;
}

static inline uintptr_t roundUp(uintptr_t value, uintptr_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

static inline uint32_t nodeUnits(const QeMemoryHeap::Cell* c)
{
    return c->w2 & kUnitsMask;
}
static inline uint32_t nodeClass(const QeMemoryHeap::Cell* c)
{
    return c->w2 >> 27;
}
static inline uint32_t nodeSub(const QeMemoryHeap::Cell* c)
{
    return c->w3 >> 3;
}
static inline int nodeBal(const QeMemoryHeap::Cell* c)
{
    uint32_t b = c->w3 & 7u;
    return b == 7u ? -1 : static_cast<int>(b);
}
static inline void setBal(QeMemoryHeap::Cell* c, int balance)
{
    c->w3 = (c->w3 & ~7u) | (static_cast<uint32_t>(balance) & 7u);
}

QeMemoryHeap::QeMemoryHeap(void* base, uint32_t size, const QeHeapDesc& desc)
    : QeMemoryHeap(base, size, desc, nullptr)
{
}

QeMemoryHeap::QeMemoryHeap(void* base, uint32_t size, const QeHeapDesc& desc, QeIAllocPool* parentPool)
    : QeIAllocPool(desc), rangeBase(static_cast<uint8_t*>(base)), rangeSize(size), alignedBase(nullptr),
      usableSize(0), freeRoot(0), usedHead(0), guardSize(0), minFragment(round16(desc.minFragment)), usedBytes(0),
      initialised(false), parent(parentPool), nodes(nullptr), nodeCapacity(0), nodeTop(0),
      spareNodes(0)
{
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
}

const QeObjectTypeInfo* QeMemoryHeap::getTypeInfo() const
{
    return &typeInfo;
}

const char* QeMemoryHeap::getKindName() const
{
    return "heap";
}

QeMemoryHeap::Cell* QeMemoryHeap::cell(uint32_t ref) const
{
    return reinterpret_cast<Cell*>(alignedBase + ref - 16);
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
// and free memory is left alone. Slot 0 is an all-zero node that stands for every missing
// child, so the maxima need no branch on it. Each node holds its block's reference and the
// words {left, right, sizeUnits | alignClass << 27, balance | subtreeUnits << 3}, children
// named by slot.
//
// Inserts, removals and resizes work without recursion: a descent records the nodes on its path,
// and changes are then fixed bottom-up along it. The maxima are refreshed only as far up as they
// change, and a growing block raises them without reading the siblings.

struct QeMemoryHeap::Node {
    Cell c;       // left and right as slots, then the node words
    uint32_t key; // the block's reference; 0 for a spare slot, whose c.w0 links the spares
};

static constexpr uint32_t kFirstNodeCapacity = 64; // slots, the zero slot included
static constexpr uint32_t kSlotsBeyondUsedBlocks = 2; // the zero slot and the one free block more

struct QeMemoryHeap::Path {
    uint32_t node[kMaxDepth]; // slots, root first
    int depth;
};

inline QeMemoryHeap::Cell* QeMemoryHeap::node(uint32_t slot) const
{
    return &nodes[slot].c;
}

inline uint32_t QeMemoryHeap::keyOf(uint32_t slot) const
{
    return nodes[slot].key;
}

// One spare slot before an operation starts, so nothing inside it can fail; an operation adds
// at most one node. Growing moves the array, so no node pointer may be held across this.
inline bool QeMemoryHeap::reserveNode()
{
    return spareNodes != 0 || nodeTop + 1 < nodeCapacity || growNodes();
}

// Free blocks are never adjacent, so there is at most one more of them than used blocks. An
// allocation keeps a slot for each used block after it plus two (the zero slot and that one
// more): a free or a shrink then always finds a spare slot and never has to grow the array.
inline bool QeMemoryHeap::reserveNodesForAllocation()
{
    const uint64_t needed = uint64_t(stats.liveCount) + 1 + kSlotsBeyondUsedBlocks;
    while (nodeCapacity < needed) {
        if (!growNodes())
            return false;
    }
    return reserveNode();
}

bool QeMemoryHeap::growNodes()
{
    const uint32_t capacity = nodeCapacity == 0 ? kFirstNodeCapacity : nodeCapacity * 2;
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
    nodeCapacity = capacity;
    return true;
}

uint32_t QeMemoryHeap::takeNode(uint32_t ref)
{
    uint32_t slot = spareNodes;
    if (slot != 0)
        spareNodes = nodes[slot].c.w0;
    else
        slot = ++nodeTop;
    nodes[slot].key = ref;
    return slot;
}

void QeMemoryHeap::dropNode(uint32_t slot)
{
    nodes[slot].key = 0;
    nodes[slot].c.w0 = spareNodes;
    spareNodes = slot;
}

// Entry i's parent link: the root, or the child field of entry i - 1 on the side of entry i.
// Any node of the subtree hanging there compares the same way, so the link is found again
// after that subtree was rotated or its root was replaced.
void QeMemoryHeap::setLink(const Path& path, int i, uint32_t slot)
{
    if (i == 0) {
        freeRoot = slot;
        return;
    }
    const uint32_t parent = path.node[i - 1];
    (&node(parent)->w0)[keyOf(path.node[i]) > keyOf(parent)] = slot;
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

// Recomputes a node's class and subtree maximum from its own values and its children (the
// zero slot reads as an empty subtree); true when either changed.
inline bool QeMemoryHeap::update(uint32_t slot)
{
    Cell* c = node(slot);
    const Cell* l = node(c->w0);
    const Cell* r = node(c->w1);
    const uint32_t w2 = c->w2;
    const uint32_t w3 = c->w3;
    uint32_t cls = ownClass(keyOf(slot));
    uint32_t sub = w2 & kUnitsMask;
    cls = nodeClass(l) > cls ? nodeClass(l) : cls;
    sub = nodeSub(l) > sub ? nodeSub(l) : sub;
    cls = nodeClass(r) > cls ? nodeClass(r) : cls;
    sub = nodeSub(r) > sub ? nodeSub(r) : sub;
    const uint32_t n2 = (w2 & kUnitsMask) | (cls << 27);
    const uint32_t n3 = (sub << 3) | (w3 & 7u);
    c->w2 = n2;
    c->w3 = n3;
    return (n2 ^ w2) | (n3 ^ w3);
}

// A subtree below level `from` gained a block of `units` and class `cls`: the maxima above can
// only rise, so no sibling is read.
void QeMemoryHeap::raiseUp(const Path& path, int from, uint32_t units, uint32_t cls)
{
    for (int i = from; i >= 0; --i) {
        Cell* c = node(path.node[i]);
        const bool subLow = nodeSub(c) < units;
        const bool clsLow = nodeClass(c) < cls;
        if (!subLow && !clsLow)
            break;
        if (subLow)
            c->w3 = (units << 3) | (c->w3 & 7u);
        if (clsLow)
            c->w2 = nodeUnits(c) | (cls << 27);
    }
}

uint32_t QeMemoryHeap::rotateLeft(uint32_t slot)
{
    Cell* c = node(slot);
    uint32_t r = c->w1;
    Cell* rc = node(r);
    c->w1 = rc->w0;
    rc->w0 = slot;
    update(slot);
    update(r);
    return r;
}

uint32_t QeMemoryHeap::rotateRight(uint32_t slot)
{
    Cell* c = node(slot);
    uint32_t l = c->w0;
    Cell* lc = node(l);
    c->w0 = lc->w1;
    lc->w1 = slot;
    update(slot);
    update(l);
    return l;
}

// Rebalances a node whose right side is two deeper; `same` tells whether the subtree keeps the
// height it had before the change (only a removal with an even right child does).
uint32_t QeMemoryHeap::fixRightHeavy(uint32_t slot, bool& same)
{
    Cell* c = node(slot);
    uint32_t r = c->w1;
    Cell* rc = node(r);
    int b = nodeBal(rc);
    same = b == 0;
    if (b >= 0) {
        setBal(c, b == 0 ? 1 : 0);
        setBal(rc, b == 0 ? -1 : 0);
        return rotateLeft(slot);
    }
    Cell* rlc = node(rc->w0);
    int bb = nodeBal(rlc);
    setBal(c, bb == 1 ? -1 : 0);
    setBal(rc, bb == -1 ? 1 : 0);
    setBal(rlc, 0);
    c->w1 = rotateRight(r);
    return rotateLeft(slot);
}

uint32_t QeMemoryHeap::fixLeftHeavy(uint32_t slot, bool& same)
{
    Cell* c = node(slot);
    uint32_t l = c->w0;
    Cell* lc = node(l);
    int b = nodeBal(lc);
    same = b == 0;
    if (b <= 0) {
        setBal(c, b == 0 ? -1 : 0);
        setBal(lc, b == 0 ? 1 : 0);
        return rotateRight(slot);
    }
    Cell* lrc = node(lc->w1);
    int bb = nodeBal(lrc);
    setBal(c, bb == -1 ? 1 : 0);
    setBal(lc, bb == 1 ? -1 : 0);
    setBal(lrc, 0);
    c->w0 = rotateLeft(l);
    return rotateRight(slot);
}

// Descends by address towards `ref`, recording the path; ends on its node (last entry) or,
// when it is not in the tree, on the node it would hang from.
void QeMemoryHeap::descend(uint32_t ref, Path& path) const
{
    uint32_t n = freeRoot;
    int depth = 0;
    while (n != 0 && depth < kMaxDepth) {
        path.node[depth++] = n;
        const uint32_t key = keyOf(n);
        if (key == ref)
            break;
        n = (&node(n)->w0)[key < ref];
    }
    path.depth = depth;
}

// Hangs a new node below the path's last entry (the tree is empty when the path is) and
// rebalances upwards.
void QeMemoryHeap::insertAt(Path& path, uint32_t ref, uint32_t units)
{
    const uint32_t slot = takeNode(ref);
    Cell* c = node(slot);
    const uint32_t cls = ownClass(ref);
    c->w0 = 0;
    c->w1 = 0;
    c->w2 = units | (cls << 27);
    c->w3 = units << 3;
    if (path.depth == 0) {
        freeRoot = slot;
        return;
    }
    const int top = path.depth - 1;
    Cell* p = node(path.node[top]);
    (ref < keyOf(path.node[top]) ? p->w0 : p->w1) = slot;
    raiseUp(path, top, units, cls);
    uint32_t child = slot;
    for (int i = top; i >= 0; --i) {
        const uint32_t n = path.node[i];
        Cell* nc = node(n);
        const int b = nodeBal(nc) + (nc->w0 == child ? -1 : 1);
        if (b == 0) {
            setBal(nc, 0);
            return;
        }
        if (b == 1 || b == -1) {
            setBal(nc, b);
            child = n;
            continue;
        }
        bool same = false;
        setLink(path, i, b > 0 ? fixRightHeavy(n, same) : fixLeftHeavy(n, same));
        return;
    }
}

// Removes the path's last entry from the tree and rebalances upwards.
void QeMemoryHeap::removeAt(Path& path)
{
    const int k = path.depth - 1;
    const uint32_t gone = path.node[k];
    const Cell* x = node(gone);
    bool removedLeft = false;
    int start = 0;
    if (x->w0 != 0 && x->w1 != 0 && k + 1 < kMaxDepth) {
        // The in-order successor takes the node's place; the removal happens at its old spot.
        // (The depth test only matters for a corrupt tree: a balanced one is far shallower.)
        int d = k + 1;
        path.node[d] = x->w1;
        while (node(path.node[d])->w0 != 0 && d + 1 < kMaxDepth) {
            path.node[d + 1] = node(path.node[d])->w0;
            ++d;
        }
        const uint32_t succ = path.node[d];
        Cell* s = node(succ);
        setLink(path, d, s->w1);
        removedLeft = d != k + 1;
        s->w0 = x->w0;
        s->w1 = x->w1;
        setBal(s, nodeBal(x));
        setLink(path, k, succ);
        path.node[k] = succ;
        start = d - 1;
        dropNode(gone);
    } else {
        setLink(path, k, x->w0 != 0 ? x->w0 : x->w1);
        const bool left = k > 0 && keyOf(gone) < keyOf(path.node[k - 1]);
        dropNode(gone);
        if (k == 0)
            return;
        removedLeft = left;
        start = k - 1;
    }
    bool shrank = true;
    for (int i = start; i >= 0; --i) {
        const uint32_t n = path.node[i];
        Cell* nc = node(n);
        bool changedHere = true;
        if (shrank) {
            const int b = nodeBal(nc) + (removedLeft ? 1 : -1);
            if (b == 2 || b == -2) {
                bool same = false;
                setLink(path, i, b > 0 ? fixRightHeavy(n, same) : fixLeftHeavy(n, same));
                shrank = !same;
            } else {
                setBal(nc, b);
                shrank = b == 0;
                changedHere = update(n);
            }
        } else {
            changedHere = update(n);
        }
        // Below level k the successor's old values are compared, so the walk goes on to k - 1.
        if (!shrank && !changedHere && i < k)
            return;
        if (i > 0)
            removedLeft = keyOf(n) < keyOf(path.node[i - 1]);
    }
}

void QeMemoryHeap::treeInsert(uint32_t ref, uint32_t units)
{
    Path path;
    descend(ref, path);
    insertAt(path, ref, units);
}

// Gives the path's last node a new size and, when `newRef` differs, a new address that keeps
// its place in the address order (a block that gave up its front, or that a freed block in
// front of it joined). The maxima are recomputed up the path as far as they change: a level
// whose maxima stay the same leaves every level above it as it was.
void QeMemoryHeap::resizeAt(Path& path, uint32_t newRef, uint32_t units)
{
    const int k = path.depth - 1;
    const uint32_t slot = path.node[k];
    Cell* c = node(slot);
    c->w2 = units | (c->w2 & ~kUnitsMask);
    nodes[slot].key = newRef;
    for (int i = k; i >= 0 && update(path.node[i]); --i) {
    }
}

// Gives [start, start + bytes) back to the tree, merged with free neighbours on both sides.
// Both neighbours lie on the search path for the block's address.
void QeMemoryHeap::freeRange(uint8_t* start, uint32_t bytes)
{
    const uint32_t ref = refOf(start);
    const uint32_t units = bytes / 16u;
    Path path;
    int predAt = -1;
    int succAt = -1;
    int depth = 0;
    // The side taken is a coin flip at every level: selected without a branch, the next load
    // waits only for this node, not for a mispredicted guess to unwind.
    const Node* const array = nodes;
    for (uint32_t n = freeRoot; n != 0 && depth < kMaxDepth; ++depth) {
        const Node& at = array[n];
        const uint32_t right = at.key < ref;
        path.node[depth] = n;
        predAt = right ? depth : predAt;
        succAt = right ? succAt : depth;
        n = (&at.c.w0)[right];
    }
    path.depth = depth;
    const uint32_t pred = predAt >= 0 ? path.node[predAt] : 0;
    const uint32_t succ = succAt >= 0 ? path.node[succAt] : 0;
    const bool joinPred = pred != 0 && keyOf(pred) + nodeUnits(node(pred)) * 16u == ref;
    const bool joinSucc = succ != 0 && ref + bytes == keyOf(succ);
    if (joinPred) {
        // Same address, larger block: the node keeps its place and the maxima can only rise.
        Cell* p = node(pred);
        const uint32_t total = nodeUnits(p) + units + (joinSucc ? nodeUnits(node(succ)) : 0u);
        p->w2 = (p->w2 & ~kUnitsMask) | total;
        raiseUp(path, predAt, total, 0);
        if (joinSucc) {
            // Raising moved no link, so the path still leads to the successor, which goes
            // without a second descent. The maxima above it already count the merged block,
            // which outweighs the one taken out; the removal refreshes the rest.
            path.depth = succAt + 1;
            removeAt(path);
        }
    } else if (joinSucc) {
        path.depth = succAt + 1;
        resizeAt(path, ref, units + nodeUnits(node(succ)));
    } else {
        insertAt(path, ref, units);
    }
}

bool QeMemoryHeap::fits(uint32_t slot, uint32_t rounded, uint32_t alignment) const
{
    uintptr_t block = reinterpret_cast<uintptr_t>(addrOf(keyOf(slot)));
    uintptr_t user = roundUp(block + 16 + guardSize, alignment);
    uint64_t need = static_cast<uint64_t>(user - block) + guardSize + rounded;
    return static_cast<uint64_t>(nodeUnits(node(slot))) * 16u >= need;
}

// Lowest-addressed fitting block under `slot`. A subtree is skipped when its largest block is
// below the plain need plus one unit of gap for subtrees where no block is aligned enough to
// need no gap.
uint32_t QeMemoryHeap::findFit(uint32_t slot, uint32_t baseUnits, uint32_t rounded, uint32_t alignment,
                               uint32_t alignLog2) const
{
    if (slot == 0)
        return 0;
    const Cell* c = node(slot);
    uint32_t gapUnits = nodeClass(c) >= (alignLog2 < kMaxClass ? alignLog2 : kMaxClass) ? 0 : 1;
    if (nodeSub(c) < baseUnits + gapUnits)
        return 0;
    if (uint32_t found = findFit(c->w0, baseUnits, rounded, alignment, alignLog2))
        return found;
    if (fits(slot, rounded, alignment))
        return slot;
    return findFit(c->w1, baseUnits, rounded, alignment, alignLog2);
}

// The lowest-addressed fit's slot and the path to it (its last entry), or 0.
uint32_t QeMemoryHeap::findFirstFit(uint32_t baseUnits, uint32_t rounded, uint32_t alignment, uint32_t alignLog2,
                                    Path& path)
{
    if (alignLog2 > 4) {
        const uint32_t slot = findFit(freeRoot, baseUnits, rounded, alignment, alignLog2);
        if (slot != 0)
            descend(keyOf(slot), path);
        return slot;
    }
    // Every block start is 16-aligned, so a subtree holds a fit exactly when its maximum is
    // large enough: one path down, leftmost first. The side is left to branches on purpose:
    // while the next node's address waits on the left child's maximum, the processor runs
    // ahead on its guess and the next loads start early, which a selection would serialise.
    if (freeRoot == 0 || nodeSub(node(freeRoot)) < baseUnits)
        return 0;
    // The array is read through a local: the path's stores could otherwise alias the member.
    const Node* const array = nodes;
    uint32_t n = freeRoot;
    int depth = 0;
    for (;;) {
        // Only a corrupt tree runs out of path or children: the maxima promise a fit below.
        if (depth == kMaxDepth)
            return 0;
        path.node[depth++] = n;
        const Cell* c = &array[n].c;
        if (nodeSub(&array[c->w0].c) >= baseUnits) {
            n = c->w0;
        } else if (nodeUnits(c) >= baseUnits) {
            path.depth = depth;
            return n;
        } else if (c->w1 != 0) {
            n = c->w1;
        } else {
            return 0;
        }
    }
}

// ---- operations ---------------------------------------------------------------------------

QEerrno QeMemoryHeap::reset()
{
    guardSize = (flags & boundsChecking) ? 32u : 0u;
    freeRoot = 0;
    nodeTop = 0;
    spareNodes = 0;
    usedHead = 0;
    usedBytes = 0;
    // Without room for a node the tree stays empty and every allocation fails.
    if (usableSize >= 16 && reserveNode())
        treeInsert(refOf(alignedBase), usableSize / 16u);
    resetStats();
    initialised = true;
    if (tracker != nullptr)
        tracker->reinitialise(this);
    return QE_OK;
}

// The shared counters after an allocation; only an allocation can raise the used bytes' peak.
inline void QeMemoryHeap::countAllocation()
{
    ++stats.allocCount;
    ++stats.liveCount;
    if (usedBytes > stats.peakBytes)
        stats.peakBytes = usedBytes;
}

void* QeMemoryHeap::allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment)
{
    void* block = allocateAligned(size, alignment);
    if (block != nullptr && tracker != nullptr)
        tracker->allocate(this, tag, uint32_t(line), block, size, alignment);
    return block;
}

void* QeMemoryHeap::allocate(uint32_t size, uint32_t alignment)
{
    void* block = allocateAligned(size, alignment);
    if (block != nullptr && tracker != nullptr)
        tracker->allocate(this, nullptr, 0, block, size, alignment);
    return block;
}

void* QeMemoryHeap::allocateAligned(uint32_t size, uint32_t alignment)
{
    if (!initialised)
        reset();
    uint32_t align = alignment < 16 ? 16u : alignment;
    if (align > usableSize)
        align = 0; // cannot be met: fail below
    else if ((align & (align - 1)) != 0)
        align = 1u << (32 - __builtin_clz(align));

    uint32_t slot = 0;
    uint32_t rounded = 0;
    Path path;
    if (size <= usableSize && align != 0 && align <= usableSize && reserveNodesForAllocation()) {
        uint32_t alignLog2 = static_cast<uint32_t>(__builtin_ctz(align));
        rounded = round16(size);
        uint32_t baseUnits = (rounded + 2 * guardSize + 16) / 16u;
        slot = findFirstFit(baseUnits, rounded, align, alignLog2, path);
    }
    if (slot == 0) {
        reportFailure(QE_ENOMEM, kSourceName, __LINE__, "qevo::QeMemoryHeap::allocateAligned",
                      "Allocation error. Requested size:%d, Free Memory:%d  Largest Free Block:%d, HeapSize:%d, "
                      "Alignment: %d",
                      static_cast<int>(size), static_cast<int>(getFreeBytes()),
                      static_cast<int>(getLargestFreeBlock(1)), static_cast<int>(getSize()),
                      static_cast<int>(alignment));
        return nullptr;
    }

    const uint32_t ref = keyOf(slot);
    uint8_t* block = addrOf(ref);
    const uint32_t blockSize = nodeUnits(node(slot)) * 16u;
    uint8_t* user = reinterpret_cast<uint8_t*>(roundUp(reinterpret_cast<uintptr_t>(block) + 16 + guardSize, align));
    uint8_t* tag = user - guardSize - 16;
    uint32_t gap = static_cast<uint32_t>(tag - block);
    uint32_t need = rounded + 2 * guardSize + 16;
    uint32_t tail = blockSize - need - gap;
    bool absorbGap = gap > 0 && gap < minFragment;
    bool absorbTail = tail > 0 && tail < minFragment;

    if (gap == 0 || absorbGap) {
        if (tail > 0 && !absorbTail)
            resizeAt(path, refOf(tag + need), tail / 16u);
        else
            removeAt(path);
    } else {
        resizeAt(path, ref, gap / 16u);
        if (tail > 0 && !absorbTail)
            treeInsert(refOf(tag + need), tail / 16u);
    }

    uint8_t* start = absorbGap ? block : tag;
    uint32_t blockBytes = need + (absorbGap ? gap : 0) + (absorbTail ? tail : 0);
    uint32_t tagRef = refOf(start);
    Cell* t = cell(tagRef);
    t->w0 = usedHead;
    t->w1 = 0;
    t->w2 = blockBytes;
    t->w3 = size;
    if (usedHead != 0)
        cell(usedHead)->w1 = tagRef;
    usedHead = tagRef;
    if (absorbGap)
        *reinterpret_cast<Cell*>(tag) = Cell{tagRef, tagRef, gap, 0};
    if (absorbTail)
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

QEerrno QeMemoryHeap::deallocate(void* address)
{
    if (address == nullptr)
        return QE_OK;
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
    if (!reserveNode())
        return reportFailure(QE_ENOMEM, kSourceName, __LINE__, "qevo::QeMemoryHeap::deallocate",
                             "No room to index the free block");
    const uint32_t blockBytes = t->w2;
    stats.overheadBytes -= blockBytes - requested;
    if (flags & trashOnFree)
        qeFillPattern(user, requested, QE_TRASH_FREE_PATTERN);

    // The neighbours in the used list lie anywhere in the range: their tags are fetched while
    // the tree takes the block, and unlinked after.
    const uint32_t older = t->w0;
    const uint32_t newer = t->w1;
    __builtin_prefetch(cell(older), 1);
    __builtin_prefetch(cell(newer), 1);
    // No node overwrites a freed block, so its tag is cleared: a second free of the address
    // finds no tag, merged or not.
    *t = Cell{0, 0, 0, 0};
    freeRange(addrOf(tagRef), blockBytes);
    if (newer != 0)
        cell(newer)->w0 = older;
    else
        usedHead = older;
    if (older != 0)
        cell(older)->w1 = newer;
    usedBytes -= blockBytes;
    ++stats.freeCount;
    --stats.liveCount;
    if (tracker != nullptr)
        tracker->deallocate(this, address);
    return QE_OK;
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
    if (!reserveNode())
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
    out->averageBytes = stats.liveCount != 0 ? usedBytes / stats.liveCount : 0;
    return QE_OK;
}

uint32_t QeMemoryHeap::getLargestFreeBlock(uint32_t alignment)
{
    if (!initialised)
        reset();
    if (freeRoot == 0)
        return 0;
    const uint32_t align = alignment == 0 ? 1u : alignment;
    int64_t best = 0;
    if (align <= 16) {
        // Every block start is 16-aligned, so the biggest block gives the answer.
        best = static_cast<int64_t>(nodeSub(node(freeRoot))) * 16 - 16 - 2 * guardSize;
    } else {
        for (uint32_t n = 1; n <= nodeTop; ++n) {
            if (keyOf(n) == 0)
                continue;
            uintptr_t block = reinterpret_cast<uintptr_t>(addrOf(keyOf(n)));
            uintptr_t user = roundUp(block + 16 + guardSize, align);
            int64_t room = static_cast<int64_t>(nodeUnits(node(n))) * 16 -
                           (static_cast<int64_t>(user - block) + guardSize);
            if (room > best)
                best = room;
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
    return c->w3;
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

// A tree link must name a slot in use whose block is a 16-aligned place inside the usable range.
bool QeMemoryHeap::badSlot(uint32_t slot) const
{
    if (slot == 0)
        return false;
    const uint32_t ref = slot <= nodeTop ? keyOf(slot) : 0;
    return ref < 16 || ref > usableSize || (ref & 15u) != 0;
}

QEerrno QeMemoryHeap::checkIntegrity()
{
    // A used-list link must name a 16-aligned place inside the usable range.
    auto bad = [&](uint32_t ref) { return ref != 0 && (ref < 16 || ref > usableSize || (ref & 15u) != 0); };

    uint32_t stack[kMaxDepth];
    int depth = 0;
    uint32_t n = freeRoot;
    if (badSlot(n))
        return reportFailure(QE_EFAULT, kSourceName, __LINE__, "qevo::QeMemoryHeap::checkIntegrity",
                             "Invalid left point in a free memory node");
    uint32_t budget = usableSize / 16u + 1;
    while (n != 0 || depth > 0) {
        while (n != 0) {
            if (depth == kMaxDepth || budget-- == 0)
                return reportFailure(QE_EFAULT, kSourceName, __LINE__, "qevo::QeMemoryHeap::checkIntegrity",
                                     "Invalid left point in a free memory node");
            stack[depth++] = n;
            uint32_t l = node(n)->w0;
            if (badSlot(l))
                return reportFailure(QE_EFAULT, kSourceName, __LINE__, "qevo::QeMemoryHeap::checkIntegrity",
                                     "Invalid left point in a free memory node");
            n = l;
        }
        n = stack[--depth];
        uint32_t r = node(n)->w1;
        if (badSlot(r))
            return reportFailure(QE_EFAULT, kSourceName, __LINE__, "qevo::QeMemoryHeap::checkIntegrity",
                                 "Invalid right point in a free memory node");
        n = r;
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
        if (guardSize != 0 && (!inUsable(addrOf(u), t->w2) || checkUsedBlockGuards(u) != QE_OK))
            return reportFailure(QE_EAUTH, kSourceName, __LINE__, "qevo::QeMemoryHeap::checkIntegrity",
                                 "Bounding check buffer and/or allocation tags appear to be corrupt");
    }
    return QE_OK;
}

// Returns the subtree height, or -1 after setting err; counts the nodes in `live`.
int QeMemoryHeap::checkSubtree(uint32_t slot, const uint8_t*& lastEnd, uint32_t& live, QEerrno& err) const
{
    if (slot == 0)
        return 0;
    if (badSlot(slot) || ++live > nodeTop) {
        err = QE_EAUTH;
        return -1;
    }
    const Cell* c = node(slot);
    int hl = checkSubtree(c->w0, lastEnd, live, err);
    if (hl < 0)
        return -1;
    const uint8_t* start = addrOf(keyOf(slot));
    const uint32_t bytes = nodeUnits(c) * 16u;
    // In address order, strictly apart from the previous free block (adjacent ones must merge).
    if (bytes == 0 || (lastEnd != nullptr && start <= lastEnd) || !inUsable(start, bytes)) {
        err = QE_EAUTH;
        return -1;
    }
    lastEnd = start + bytes;
    int hr = checkSubtree(c->w1, lastEnd, live, err);
    if (hr < 0)
        return -1;
    uint32_t cls = ownClass(keyOf(slot));
    uint32_t sub = nodeUnits(c);
    for (uint32_t child : {c->w0, c->w1}) {
        cls = nodeClass(node(child)) > cls ? nodeClass(node(child)) : cls;
        sub = nodeSub(node(child)) > sub ? nodeSub(node(child)) : sub;
    }
    if (nodeBal(c) != hr - hl || hr - hl > 1 || hl - hr > 1 || nodeClass(c) != cls || nodeSub(c) != sub) {
        err = QE_EAUTH;
        return -1;
    }
    return (hl > hr ? hl : hr) + 1;
}

QEerrno QeMemoryHeap::checkStructure()
{
    if (!initialised)
        return QE_OK;
    QEerrno err = QE_OK;
    const uint8_t* lastEnd = nullptr;
    uint32_t live = 0;
    if (nodes[0].key != 0 || nodes[0].c.w0 != 0 || nodes[0].c.w1 != 0 || nodes[0].c.w2 != 0 || nodes[0].c.w3 != 0 ||
        checkSubtree(freeRoot, lastEnd, live, err) < 0)
        return QE_EAUTH;
    // Every slot below the top is in the tree or on the spare list, never both.
    uint32_t spare = 0;
    for (uint32_t n = spareNodes; n != 0; n = node(n)->w0) {
        if (n > nodeTop || keyOf(n) != 0 || ++spare > nodeTop)
            return QE_EAUTH;
    }
    if (live + spare != nodeTop)
        return QE_EAUTH;
    // A free or a shrink must never need to grow the array.
    if (uint64_t(nodeCapacity) < uint64_t(stats.liveCount) + kSlotsBeyondUsedBlocks || live > stats.liveCount + 1)
        return QE_EAUTH;

    // Used list: consistent back links, sizes adding up to usedBytes.
    uint64_t usedSum = 0;
    uint32_t usedCount = 0;
    uint32_t prev = 0;
    for (uint32_t u = usedHead; u != 0; u = cell(u)->w0) {
        const Cell* t = cell(u);
        if (t->w1 != prev || !inUsable(addrOf(u), t->w2) || ++usedCount > usableSize / 16u)
            return QE_EAUTH;
        usedSum += t->w2;
        prev = u;
    }
    if (usedSum != usedBytes || usedCount != stats.liveCount)
        return QE_EAUTH;

    // Walk the range block by block: each step is a free block (found in the tree) or a used
    // block whose tag is in the used list; together they must tile the range exactly.
    const uint8_t* end = alignedBase + usableSize;
    uint32_t seenUsed = 0;
    for (const uint8_t* p = alignedBase; p < end;) {
        uint32_t ref = refOf(p);
        uint32_t n = freeRoot;
        while (n != 0 && keyOf(n) != ref)
            n = ref < keyOf(n) ? node(n)->w0 : node(n)->w1;
        if (n != 0) {
            p += nodeUnits(node(n)) * 16u;
            continue;
        }
        uint32_t u = usedHead;
        while (u != 0 && u != ref)
            u = cell(u)->w0;
        if (u == 0 || cell(u)->w2 == 0)
            return QE_EAUTH;
        ++seenUsed;
        p += cell(u)->w2;
    }
    return seenUsed == usedCount ? QE_OK : QE_EAUTH;
}

void QeMemoryHeap::printStatistics()
{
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
    for (uint32_t n = 1; n <= nodeTop; ++n) {
        if (keyOf(n) == 0)
            continue;
        int64_t room = static_cast<int64_t>(nodeUnits(node(n))) * 16 - (2 * guardSize + 16);
        uint32_t r = room > 0 ? static_cast<uint32_t>(room) : 0u;
        ++freeBlocks;
        largestFree = r > largestFree ? r : largestFree;
        smallestFree = r < smallestFree ? r : smallestFree;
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
