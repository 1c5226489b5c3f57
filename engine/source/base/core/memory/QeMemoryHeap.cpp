// Heap pool: address-ordered AVL tree of free blocks, tagged used blocks, guards and markers.
//
// Every block start is 16-aligned and every size a multiple of 16. References are 32-bit byte
// offsets from (alignedBase - 16), so 0 is the null reference. A free block's first 16 bytes
// are its tree node {left, right, sizeUnits | alignClass << 27, balance | subtreeUnits << 3};
// a used block starts with its tag {next older, next newer, blockBytes, requestedSize}.
// A marker {tag, tag, bytes, 0} stands where a block's layout is not the plain one: in front of
// the leading guard when a small alignment gap was absorbed (forwarding marker), and behind the
// trailing guard when a small tail was absorbed (tail marker).
#include "base/core/memory/QeMemoryHeap.h"

#include "base/core/memory/QeAllocTracker.h"

#include "base/core/QeObjectTypeInfo.h"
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
      initialised(false), parent(parentPool)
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
// Inserts, removals and resizes work without recursion: a descent records the nodes on its path,
// and changes are then fixed bottom-up along it. The maxima are
// refreshed only as far up as they change, and a growing block raises them without reading the
// siblings, so a typical free or allocation touches the search path and little else.

struct QeMemoryHeap::Path {
    uint32_t node[kMaxDepth]; // root first
    int depth;
};

// The link that holds path entry i: the root field, or the child field of entry i - 1 on the
// side of entry i. Any node of the subtree hanging there compares the same way, so the link is
// found again after that subtree was rotated or its root was replaced.
uint32_t* QeMemoryHeap::linkAt(const Path& path, int i)
{
    return i == 0 ? &freeRoot : &cell(path.node[i - 1])->w0 + (path.node[i] > path.node[i - 1]);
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

// A missing child reads as an empty subtree, so the maxima need no branch on it. The empty
// asm hides the choice from the compiler, which would otherwise branch to skip the load; which
// side is missing is a coin flip, so the branch would mispredict often.
static const QeMemoryHeap::Cell kNoChild = {0, 0, 0, 0};

static inline const QeMemoryHeap::Cell* childAt(const uint8_t* origin, uint32_t ref)
{
    uintptr_t at = ref != 0 ? reinterpret_cast<uintptr_t>(origin + ref) : reinterpret_cast<uintptr_t>(&kNoChild);
    asm("" : "+r"(at));
    return reinterpret_cast<const QeMemoryHeap::Cell*>(at);
}

const QeMemoryHeap::Cell* QeMemoryHeap::child(uint32_t ref) const
{
    return childAt(alignedBase - 16, ref);
}

// Recomputes a node's class and subtree maximum from its own values and its children; true
// when either changed.
inline bool QeMemoryHeap::update(uint32_t ref)
{
    Cell* c = cell(ref);
    const Cell* l = child(c->w0);
    const Cell* r = child(c->w1);
    const uint32_t w2 = c->w2;
    const uint32_t w3 = c->w3;
    uint32_t cls = ownClass(ref);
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
        Cell* c = cell(path.node[i]);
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

uint32_t QeMemoryHeap::rotateLeft(uint32_t ref)
{
    Cell* c = cell(ref);
    uint32_t r = c->w1;
    Cell* rc = cell(r);
    c->w1 = rc->w0;
    rc->w0 = ref;
    update(ref);
    update(r);
    return r;
}

uint32_t QeMemoryHeap::rotateRight(uint32_t ref)
{
    Cell* c = cell(ref);
    uint32_t l = c->w0;
    Cell* lc = cell(l);
    c->w0 = lc->w1;
    lc->w1 = ref;
    update(ref);
    update(l);
    return l;
}

// Rebalances a node whose right side is two deeper; `same` tells whether the subtree keeps the
// height it had before the change (only a removal with an even right child does).
uint32_t QeMemoryHeap::fixRightHeavy(uint32_t ref, bool& same)
{
    Cell* c = cell(ref);
    uint32_t r = c->w1;
    Cell* rc = cell(r);
    int b = nodeBal(rc);
    same = b == 0;
    if (b >= 0) {
        setBal(c, b == 0 ? 1 : 0);
        setBal(rc, b == 0 ? -1 : 0);
        return rotateLeft(ref);
    }
    Cell* rlc = cell(rc->w0);
    int bb = nodeBal(rlc);
    setBal(c, bb == 1 ? -1 : 0);
    setBal(rc, bb == -1 ? 1 : 0);
    setBal(rlc, 0);
    c->w1 = rotateRight(r);
    return rotateLeft(ref);
}

uint32_t QeMemoryHeap::fixLeftHeavy(uint32_t ref, bool& same)
{
    Cell* c = cell(ref);
    uint32_t l = c->w0;
    Cell* lc = cell(l);
    int b = nodeBal(lc);
    same = b == 0;
    if (b <= 0) {
        setBal(c, b == 0 ? -1 : 0);
        setBal(lc, b == 0 ? 1 : 0);
        return rotateRight(ref);
    }
    Cell* lrc = cell(lc->w1);
    int bb = nodeBal(lrc);
    setBal(c, bb == -1 ? 1 : 0);
    setBal(lc, bb == 1 ? -1 : 0);
    setBal(lrc, 0);
    c->w0 = rotateLeft(l);
    return rotateRight(ref);
}

// Descends by address towards `ref`, recording the path; ends on `ref` (last entry) or, when
// it is not in the tree, on the node it would hang from.
void QeMemoryHeap::descend(uint32_t ref, Path& path) const
{
    const uint32_t* link = &freeRoot;
    int depth = 0;
    while (*link != 0 && depth < kMaxDepth) {
        const uint32_t n = *link;
        path.node[depth++] = n;
        if (n == ref)
            break;
        link = &cell(n)->w0 + (n < ref);
    }
    path.depth = depth;
}

// Hangs a new node below the path's last entry (the tree is empty when the path is) and
// rebalances upwards.
void QeMemoryHeap::insertAt(Path& path, uint32_t ref, uint32_t units)
{
    Cell* c = cell(ref);
    const uint32_t cls = ownClass(ref);
    c->w0 = 0;
    c->w1 = 0;
    c->w2 = units | (cls << 27);
    c->w3 = units << 3;
    if (path.depth == 0) {
        freeRoot = ref;
        return;
    }
    const int top = path.depth - 1;
    Cell* p = cell(path.node[top]);
    (ref < path.node[top] ? p->w0 : p->w1) = ref;
    raiseUp(path, top, units, cls);
    uint32_t child = ref;
    for (int i = top; i >= 0; --i) {
        const uint32_t n = path.node[i];
        Cell* nc = cell(n);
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
        *linkAt(path, i) = b > 0 ? fixRightHeavy(n, same) : fixLeftHeavy(n, same);
        return;
    }
}

// Removes the path's last entry from the tree and rebalances upwards.
void QeMemoryHeap::removeAt(Path& path)
{
    const int k = path.depth - 1;
    const uint32_t ref = path.node[k];
    Cell* x = cell(ref);
    bool removedLeft = false;
    int start = 0;
    if (x->w0 != 0 && x->w1 != 0 && k + 1 < kMaxDepth) {
        // The in-order successor takes the node's place; the removal happens at its old spot.
        // (The depth test only matters for a corrupt tree: a balanced one is far shallower.)
        int d = k + 1;
        path.node[d] = x->w1;
        while (cell(path.node[d])->w0 != 0 && d + 1 < kMaxDepth) {
            path.node[d + 1] = cell(path.node[d])->w0;
            ++d;
        }
        const uint32_t succ = path.node[d];
        Cell* s = cell(succ);
        *linkAt(path, d) = s->w1;
        removedLeft = d != k + 1;
        s->w0 = x->w0;
        s->w1 = x->w1;
        setBal(s, nodeBal(x));
        *linkAt(path, k) = succ;
        path.node[k] = succ;
        start = d - 1;
    } else {
        *linkAt(path, k) = x->w0 != 0 ? x->w0 : x->w1;
        if (k == 0)
            return;
        removedLeft = ref < path.node[k - 1];
        start = k - 1;
    }
    bool shrank = true;
    for (int i = start; i >= 0; --i) {
        const uint32_t n = path.node[i];
        Cell* nc = cell(n);
        bool changed = true;
        if (shrank) {
            const int b = nodeBal(nc) + (removedLeft ? 1 : -1);
            if (b == 2 || b == -2) {
                bool same = false;
                *linkAt(path, i) = b > 0 ? fixRightHeavy(n, same) : fixLeftHeavy(n, same);
                shrank = !same;
            } else {
                setBal(nc, b);
                shrank = b == 0;
                changed = update(n);
            }
        } else {
            changed = update(n);
        }
        // Below level k the successor's old values are compared, so the walk goes on to k - 1.
        if (!shrank && !changed && i < k)
            return;
        if (i > 0)
            removedLeft = n < path.node[i - 1];
    }
}

void QeMemoryHeap::treeInsert(uint32_t ref, uint32_t units)
{
    Path path;
    descend(ref, path);
    insertAt(path, ref, units);
}

static inline void setMaxima(QeMemoryHeap::Cell* c, uint32_t sub, uint32_t cls)
{
    c->w2 = nodeUnits(c) | (cls << 27);
    c->w3 = (sub << 3) | (c->w3 & 7u);
}

// Gives the path's last node a new size and, when `newRef` differs, a new address that keeps
// its place in the address order (a block that gave up its front, or that a freed block in
// front of it joined). The maxima above are refreshed without reading a sibling unless the
// changed subtree was the one that set a maximum and has dropped below it.
void QeMemoryHeap::resizeAt(Path& path, uint32_t newRef, uint32_t units)
{
    const int k = path.depth - 1;
    const uint32_t oldRef = path.node[k];
    const Cell saved = *cell(oldRef);
    const uint32_t oldOwnClass = ownClass(oldRef);
    const uint32_t newOwnClass = newRef == oldRef ? oldOwnClass : ownClass(newRef);
    uint32_t oldSub = nodeSub(&saved);
    uint32_t oldCls = nodeClass(&saved);
    Cell* c = cell(newRef);
    c->w0 = saved.w0;
    c->w1 = saved.w1;
    c->w2 = units | (oldCls << 27);
    c->w3 = saved.w3;
    *linkAt(path, k) = newRef;
    path.node[k] = newRef;
    if ((units < nodeUnits(&saved) && nodeUnits(&saved) == oldSub) || (newOwnClass < oldOwnClass && oldOwnClass == oldCls))
        update(newRef);
    else
        setMaxima(c, units > oldSub ? units : oldSub, newOwnClass > oldCls ? newOwnClass : oldCls);
    // Each step carries the child's new maxima up in registers; cells are read once per level.
    uint8_t* const origin = alignedBase - 16;
    uint32_t child = newRef;
    uint32_t sub = nodeSub(c);
    uint32_t cls = nodeClass(c);
    for (int i = k - 1; i >= 0; --i) {
        if (sub == oldSub && cls == oldCls)
            return;
        const uint32_t n = path.node[i];
        Cell* p = reinterpret_cast<Cell*>(origin + n);
        const uint32_t w2 = p->w2;
        const uint32_t w3 = p->w3;
        const uint32_t pSub = w3 >> 3;
        const uint32_t pCls = w2 >> 27;
        uint32_t newSub = sub > pSub ? sub : pSub;
        uint32_t newCls = cls > pCls ? cls : pCls;
        if ((sub < oldSub && oldSub == pSub) || (cls < oldCls && oldCls == pCls)) {
            // The changed side fell: the other side and the node itself decide now.
            const uint32_t own = w2 & kUnitsMask;
            newSub = own > sub ? own : sub;
            newCls = ownClass(n);
            newCls = newCls > cls ? newCls : cls;
            const uint32_t other = p->w0 == child ? p->w1 : p->w0;
            if (other != 0) {
                const Cell* o = reinterpret_cast<const Cell*>(origin + other);
                newSub = nodeSub(o) > newSub ? nodeSub(o) : newSub;
                newCls = nodeClass(o) > newCls ? nodeClass(o) : newCls;
            }
        }
        p->w2 = (w2 & kUnitsMask) | (newCls << 27);
        p->w3 = (newSub << 3) | (w3 & 7u);
        oldSub = pSub;
        oldCls = pCls;
        sub = newSub;
        cls = newCls;
        child = n;
    }
}

// Gives [start, start + bytes) back to the tree, merged with free neighbours on both sides.
// Both neighbours lie on the search path for the block's address.
void QeMemoryHeap::freeRange(uint8_t* start, uint32_t bytes)
{
    const uint32_t ref = refOf(start);
    const uint32_t units = bytes / 16u;
    uint8_t* const origin = alignedBase - 16;
    Path path;
    int predAt = -1;
    int succAt = -1;
    int depth = 0;
    // The side taken is a coin flip at every level: selected without a branch, the next load
    // waits only for this node, not for a mispredicted guess to unwind.
    for (uint32_t n = freeRoot; n != 0 && depth < kMaxDepth; ++depth) {
        const uint32_t right = n < ref;
        path.node[depth] = n;
        predAt = right ? depth : predAt;
        succAt = right ? succAt : depth;
        n = reinterpret_cast<const uint32_t*>(origin + n)[right];
    }
    path.depth = depth;
    const uint32_t pred = predAt >= 0 ? path.node[predAt] : 0;
    const uint32_t succ = succAt >= 0 ? path.node[succAt] : 0;
    const bool joinPred = pred != 0 && pred + nodeUnits(cell(pred)) * 16u == ref;
    const bool joinSucc = succ != 0 && ref + bytes == succ;
    if (joinPred) {
        // Same address, larger block: the node keeps its place and the maxima can only rise.
        Cell* p = cell(pred);
        const uint32_t total = nodeUnits(p) + units + (joinSucc ? nodeUnits(cell(succ)) : 0u);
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
        resizeAt(path, ref, units + nodeUnits(cell(succ)));
    } else {
        insertAt(path, ref, units);
    }
}

bool QeMemoryHeap::fits(uint32_t ref, uint32_t rounded, uint32_t alignment) const
{
    uintptr_t block = reinterpret_cast<uintptr_t>(addrOf(ref));
    uintptr_t user = roundUp(block + 16 + guardSize, alignment);
    uint64_t need = static_cast<uint64_t>(user - block) + guardSize + rounded;
    return static_cast<uint64_t>(nodeUnits(cell(ref))) * 16u >= need;
}

// Lowest-addressed fitting block under `ref`. A subtree is skipped when its largest block is
// below the plain need plus one unit of gap for subtrees where no block is aligned enough to
// need no gap.
uint32_t QeMemoryHeap::findFit(uint32_t ref, uint32_t baseUnits, uint32_t rounded, uint32_t alignment,
                               uint32_t alignLog2) const
{
    if (ref == 0)
        return 0;
    const Cell* c = cell(ref);
    uint32_t gapUnits = nodeClass(c) >= (alignLog2 < kMaxClass ? alignLog2 : kMaxClass) ? 0 : 1;
    if (nodeSub(c) < baseUnits + gapUnits)
        return 0;
    if (uint32_t found = findFit(c->w0, baseUnits, rounded, alignment, alignLog2))
        return found;
    if (fits(ref, rounded, alignment))
        return ref;
    return findFit(c->w1, baseUnits, rounded, alignment, alignLog2);
}

// The lowest-addressed fit and the path to it (its last entry), or 0.
uint32_t QeMemoryHeap::findFirstFit(uint32_t baseUnits, uint32_t rounded, uint32_t alignment, uint32_t alignLog2,
                                    Path& path)
{
    if (alignLog2 > 4) {
        const uint32_t ref = findFit(freeRoot, baseUnits, rounded, alignment, alignLog2);
        if (ref != 0)
            descend(ref, path);
        return ref;
    }
    // Every block start is 16-aligned, so a subtree holds a fit exactly when its maximum is
    // large enough: one path down, leftmost first. The side is left to branches on purpose:
    // while the next node's address waits on the left child's maximum, the processor runs
    // ahead on its guess and the next loads start early, which a selection would serialise.
    if (freeRoot == 0 || nodeSub(cell(freeRoot)) < baseUnits)
        return 0;
    uint8_t* const origin = alignedBase - 16;
    uint32_t n = freeRoot;
    int depth = 0;
    for (;;) {
        // Only a corrupt tree runs out of path or children: the maxima promise a fit below.
        if (depth == kMaxDepth)
            return 0;
        path.node[depth++] = n;
        const Cell* c = reinterpret_cast<const Cell*>(origin + n);
        if (c->w0 != 0 && nodeSub(reinterpret_cast<const Cell*>(origin + c->w0)) >= baseUnits) {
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
    usedHead = 0;
    usedBytes = 0;
    if (usableSize >= 16)
        treeInsert(refOf(alignedBase), usableSize / 16u);
    resetStats();
    initialised = true;
    if (tracker != nullptr)
        tracker->reinitialise(this);
    return QE_OK;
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

    uint32_t ref = 0;
    uint32_t rounded = 0;
    Path path;
    if (size <= usableSize && align != 0 && align <= usableSize) {
        uint32_t alignLog2 = static_cast<uint32_t>(__builtin_ctz(align));
        rounded = round16(size);
        uint32_t baseUnits = (rounded + 2 * guardSize + 16) / 16u;
        ref = findFirstFit(baseUnits, rounded, align, alignLog2, path);
    }
    if (ref == 0) {
        reportFailure(QE_ENOMEM, kSourceName, __LINE__, "qevo::QeMemoryHeap::allocateAligned",
                      "Allocation error. Requested size:%d, Free Memory:%d  Largest Free Block:%d, HeapSize:%d, "
                      "Alignment: %d",
                      static_cast<int>(size), static_cast<int>(getFreeBytes()),
                      static_cast<int>(getLargestFreeBlock(1)), static_cast<int>(getSize()),
                      static_cast<int>(alignment));
        return nullptr;
    }

    uint8_t* block = addrOf(ref);
    const uint32_t blockSize = nodeUnits(cell(ref)) * 16u;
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
    noteAlloc(usedBytes);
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
    const uint32_t blockBytes = t->w2;
    stats.overheadBytes -= blockBytes - requested;
    if (flags & trashOnFree)
        qeFillPattern(user, requested, QE_TRASH_FREE_PATTERN);

    if (t->w1 != 0)
        cell(t->w1)->w0 = t->w0;
    else
        usedHead = t->w0;
    if (t->w0 != 0)
        cell(t->w0)->w1 = t->w1;
    freeRange(addrOf(tagRef), blockBytes);
    usedBytes -= blockBytes;
    noteFree(usedBytes);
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
    if (usedBytes > stats.peakBytes)
        stats.peakBytes = usedBytes;
    stats.averageBytes = stats.liveCount != 0 ? usedBytes / stats.liveCount : 0;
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
        best = static_cast<int64_t>(nodeSub(cell(freeRoot))) * 16 - 16 - 2 * guardSize;
    } else {
        uint32_t stack[kMaxDepth];
        int depth = 0;
        uint32_t n = freeRoot;
        while (n != 0 || depth > 0) {
            while (n != 0 && depth < kMaxDepth) {
                stack[depth++] = n;
                n = cell(n)->w0;
            }
            n = stack[--depth];
            uintptr_t block = reinterpret_cast<uintptr_t>(addrOf(n));
            uintptr_t user = roundUp(block + 16 + guardSize, align);
            int64_t room = static_cast<int64_t>(nodeUnits(cell(n))) * 16 -
                           (static_cast<int64_t>(user - block) + guardSize);
            if (room > best)
                best = room;
            n = cell(n)->w1;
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

QEerrno QeMemoryHeap::checkIntegrity()
{
    // A link must name a 16-aligned place inside the usable range.
    auto bad = [&](uint32_t ref) { return ref != 0 && (ref < 16 || ref > usableSize || (ref & 15u) != 0); };

    uint32_t stack[kMaxDepth];
    int depth = 0;
    uint32_t n = freeRoot;
    if (bad(n))
        return reportFailure(QE_EFAULT, kSourceName, __LINE__, "qevo::QeMemoryHeap::checkIntegrity",
                             "Invalid left point in a free memory node");
    uint32_t budget = usableSize / 16u + 1;
    while (n != 0 || depth > 0) {
        while (n != 0) {
            if (depth == kMaxDepth || budget-- == 0)
                return reportFailure(QE_EFAULT, kSourceName, __LINE__, "qevo::QeMemoryHeap::checkIntegrity",
                                     "Invalid left point in a free memory node");
            stack[depth++] = n;
            uint32_t l = cell(n)->w0;
            if (bad(l))
                return reportFailure(QE_EFAULT, kSourceName, __LINE__, "qevo::QeMemoryHeap::checkIntegrity",
                                     "Invalid left point in a free memory node");
            n = l;
        }
        n = stack[--depth];
        uint32_t r = cell(n)->w1;
        if (bad(r))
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

// Returns the subtree height, or -1 after setting err.
int QeMemoryHeap::checkSubtree(uint32_t ref, const uint8_t*& lastEnd, QEerrno& err) const
{
    if (ref == 0)
        return 0;
    if (ref < 16 || ref > usableSize || (ref & 15u) != 0) {
        err = QE_EAUTH;
        return -1;
    }
    const Cell* c = cell(ref);
    int hl = checkSubtree(c->w0, lastEnd, err);
    if (hl < 0)
        return -1;
    const uint8_t* start = addrOf(ref);
    const uint32_t bytes = nodeUnits(c) * 16u;
    // In address order, strictly apart from the previous free block (adjacent ones must merge).
    if (bytes == 0 || (lastEnd != nullptr && start <= lastEnd) || !inUsable(start, bytes)) {
        err = QE_EAUTH;
        return -1;
    }
    lastEnd = start + bytes;
    int hr = checkSubtree(c->w1, lastEnd, err);
    if (hr < 0)
        return -1;
    uint32_t cls = ownClass(ref);
    uint32_t sub = nodeUnits(c);
    for (uint32_t child : {c->w0, c->w1}) {
        if (child != 0) {
            cls = nodeClass(cell(child)) > cls ? nodeClass(cell(child)) : cls;
            sub = nodeSub(cell(child)) > sub ? nodeSub(cell(child)) : sub;
        }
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
    if (checkSubtree(freeRoot, lastEnd, err) < 0)
        return err;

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
        while (n != 0 && n != ref)
            n = ref < n ? cell(n)->w0 : cell(n)->w1;
        if (n != 0) {
            p += nodeUnits(cell(n)) * 16u;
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
    uint32_t stack[kMaxDepth];
    int depth = 0;
    for (uint32_t n = freeRoot; n != 0 || depth > 0;) {
        while (n != 0 && depth < kMaxDepth) {
            stack[depth++] = n;
            n = cell(n)->w0;
        }
        n = stack[--depth];
        int64_t room = static_cast<int64_t>(nodeUnits(cell(n))) * 16 - (2 * guardSize + 16);
        uint32_t r = room > 0 ? static_cast<uint32_t>(room) : 0u;
        ++freeBlocks;
        largestFree = r > largestFree ? r : largestFree;
        smallestFree = r < smallestFree ? r : smallestFree;
        n = cell(n)->w1;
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
