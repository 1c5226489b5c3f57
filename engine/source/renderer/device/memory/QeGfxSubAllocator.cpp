/*
 * Carves one address range from both ends: an upward heap starts at the bottom, a downward heap at
 * the top, and both count against one shared number of gap bytes. Each heap links its blocks, used
 * and free, in a circular list by address, and indexes the free ones in an AVL tree keyed by
 * address, with subtree maxima that prune searches. Allocation tries a hole first and then grows
 * into the gap; release merges neighbours, then returns the result to the gap or the tree. The
 * pair owns the arrays and the lock, which the Locked calls expect to be held.
 */
#include "renderer/device/memory/QeGfxSubAllocator.h"

#include "base/core/memory/QeAllocPool.h"

#include <cstring>
#include <initializer_list>

namespace qevo {

namespace {

// Descent stacks: an AVL tree of at most 2^20 nodes is under 30 high, so a longer path means a
// corrupt tree; walks stop there instead of writing past the stack.
constexpr uint32_t kInsertStack = 32;
constexpr uint32_t kRemoveStack = 34;
constexpr uint32_t kWalkStack = 48;

// Clearing the lowest set bit leaves zero for a single-bit value: 48 & 47 is 32, so 48 fails. Zero
// needs its own test.
bool isPowerOfTwo(size_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

// 17 becomes 32 and 16 stays 16. The top 15 values of size_t wrap to 0, which split turns away
// together with a size of zero.
size_t roundUp16(size_t v)
{
    return (v + 15) & ~size_t(15);
}

// Takes the maxima from the node and its direct children, so the children must be up to date first
// and callers work from the bottom up. The two maxima may come from different blocks: a 4096-byte
// hole aligned to 16 and a 16-byte hole aligned to 4096 together give 4096 for both.
void update(QeGfxFreeNode* n)
{
    n->maxSize = n->size;
    n->maxAlignment = n->naturalAlignment;
    for (const QeGfxFreeNode* c : {n->left, n->right}) {
        if (c == nullptr)
            continue;
        if (c->maxSize > n->maxSize)
            n->maxSize = c->maxSize;
        if (c->maxAlignment > n->maxAlignment)
            n->maxAlignment = c->maxAlignment;
    }
}

// Returns the link itself, so that callers can assign to it as well as follow it.
QeGfxFreeNode*& childOf(QeGfxFreeNode* n, int side)
{
    return side != 0 ? n->right : n->left;
}

// Rotation of a node at -2 or +2 towards its light side, single or double as its heavy child
// leans; *unchanged tells whether the subtree kept its height (only possible after a removal,
// when the heavy child was balanced). The lowered nodes' maxima are recomputed before the new
// subtree root's.
QeGfxFreeNode* rebalance(QeGfxFreeNode* c, bool* unchanged)
{
    // Folding the sign in lets one body serve both mirror images: heavy is the side to lift, and
    // balance times sign is positive when a child leans the same way.
    int heavy = c->balance > 0 ? 1 : 0;
    int sign = heavy != 0 ? 1 : -1;
    QeGfxFreeNode* h = childOf(c, heavy);
    *unchanged = false;
    if (h->balance * sign >= 0) {
        childOf(c, heavy) = childOf(h, !heavy);
        childOf(h, !heavy) = c;
        // A balanced heavy child leaves both nodes leaning and the height as before, so a removal
        // can stop adjusting here.
        if (h->balance == 0) {
            h->balance = -sign;
            c->balance = sign;
            *unchanged = true;
        } else {
            h->balance = 0;
            c->balance = 0;
        }
        update(c);
        update(h);
        return h;
    }
    QeGfxFreeNode* g = childOf(h, !heavy);
    childOf(h, !heavy) = childOf(g, heavy);
    childOf(c, heavy) = childOf(g, !heavy);
    childOf(g, heavy) = h;
    childOf(g, !heavy) = c;
    // The grandchild's two subtrees are shared out between the lowered nodes, and whichever gets
    // the shorter one leans away from it. With sign 1 and g at +1, c receives g's shorter left
    // subtree and ends at -1, while h ends at 0.
    c->balance = g->balance == sign ? -sign : 0;
    h->balance = g->balance == -sign ? sign : 0;
    g->balance = 0;
    update(h);
    update(c);
    update(g);
    return g;
}

} // namespace

// Isolates the lowest set bit, so 0x3000 gives 0x1000. Addresses off the 16-byte grid report 8
// whatever their bits, and address zero, which has no set bit, reports the largest power of two a
// size_t holds.
size_t qeGfxNaturalAlignment(uintptr_t address)
{
    if (address % 16 != 0)
        return 8;
    if (address == 0)
        return size_t(1) << (sizeof(size_t) * 8 - 1);
    return size_t(address & (~address + 1));
}

// Can lower an alignment but not raise it, since the block's start is known to satisfy just the
// present one. The stored value matters later: split checks the tail against it, and a compaction
// move places the copy by it.
QEerrno QeGfxSubAllocation::setAlignment(size_t newAlignment)
{
    if (newAlignment <= 16)
        newAlignment = 16;
    if (isFree() || !isPowerOfTwo(newAlignment) || newAlignment > alignment)
        return qeSetErrno(QE_EINVAL);
    alignment = newAlignment;
    return QE_OK;
}

QeGfxSubAllocator::QeGfxSubAllocator()
    : range{0, 0, nullptr}, first(nullptr), records(nullptr), recordStack(nullptr), recordsFreeCount(0),
      nodes(nullptr), nodeStack(nullptr), nodesFreeCount(0), recordCount(0), root(nullptr), dir(1)
{
}

QeGfxSubAllocator::~QeGfxSubAllocator() = default;

// The boundary is the heap's fixed end; direction is 1 to grow up from it and -1 to grow down.
// freeBytes points at a counter shared with the other heap. The arrays stay the caller's property,
// and detach merely drops the pointers.
void QeGfxSubAllocator::attach(int direction, uintptr_t boundary, size_t* freeBytes, QeGfxSubAllocation* recordArray,
                               QeGfxSubAllocation** recordFree, QeGfxFreeNode* nodeArray, QeGfxFreeNode** nodeFree,
                               uint32_t count)
{
    dir = direction;
    range = QeGfxRange{boundary, 0, freeBytes};
    records = recordArray;
    recordStack = recordFree;
    nodes = nodeArray;
    nodeStack = nodeFree;
    recordCount = count;
    // Filled in reverse so that the stacks hand out the array from its front: with four records,
    // records[0] is popped first.
    for (uint32_t i = 0; i < count; ++i) {
        recordStack[i] = &records[count - 1 - i];
        nodeStack[i] = &nodes[count - 1 - i];
    }
    recordsFreeCount = nodesFreeCount = count;
    first = nullptr;
    root = nullptr;
}

void QeGfxSubAllocator::detach()
{
    range = QeGfxRange{0, 0, nullptr};
    first = nullptr;
    root = nullptr;
    records = nullptr;
    recordStack = nullptr;
    nodes = nullptr;
    nodeStack = nullptr;
    recordsFreeCount = nodesFreeCount = recordCount = 0;
}

// The block that borders the gap. The list starts at the lowest address, so this is the first
// block for a downward heap and the last, reached as first->prev, for an upward one.
QeGfxSubAllocation* QeGfxSubAllocator::frontierBlock() const
{
    if (first == nullptr)
        return nullptr;
    return dir < 0 ? first : first->prev;
}

// Does not test for an empty stack, so callers must make sure of enough records beforehand. The
// record comes back linked to itself and belongs to no list yet.
QeGfxSubAllocation* QeGfxSubAllocator::takeRecord()
{
    QeGfxSubAllocation* b = recordStack[--recordsFreeCount];
    *b = QeGfxSubAllocation{b, b, 0, 0, 16, nullptr, nullptr};
    return b;
}

void QeGfxSubAllocator::giveRecord(QeGfxSubAllocation* block)
{
    recordStack[recordsFreeCount++] = block;
}

// A null position means the list is empty and makes the block its first. Otherwise first is left
// alone, even when the block goes behind the last one.
void QeGfxSubAllocator::linkAfter(QeGfxSubAllocation* at, QeGfxSubAllocation* block)
{
    if (at == nullptr) {
        block->next = block->prev = block;
        first = block;
        return;
    }
    block->prev = at;
    block->next = at->next;
    at->next->prev = block;
    at->next = block;
}

void QeGfxSubAllocator::linkBefore(QeGfxSubAllocation* at, QeGfxSubAllocation* block)
{
    if (at == nullptr) {
        linkAfter(nullptr, block);
        return;
    }
    // In a circular list, before the first block and after the last are the same place; moving
    // first afterwards is what decides between them.
    linkAfter(at->prev, block);
    if (at == first)
        first = block;
}

void QeGfxSubAllocator::unlink(QeGfxSubAllocation* block)
{
    if (block->next == block) {
        first = nullptr;
    } else {
        block->prev->next = block->next;
        block->next->prev = block->prev;
        if (first == block)
            first = block->next;
    }
    block->next = block->prev = block;
}

// Adds the block's start and size to the tree, so both must be final when this is called. It takes
// a node without testing the stack; callers have to leave one available.
QEerrno QeGfxSubAllocator::insertFree(QeGfxSubAllocation* block)
{
    QeGfxFreeNode** path[kInsertStack];
    int sides[kInsertStack];
    uint32_t n = 0;
    QeGfxFreeNode** link = &root;
    while (*link != nullptr) {
        QeGfxFreeNode* c = *link;
        // An equal key means that a free block with this start is already in the tree.
        if (c->key == block->start || n == kInsertStack)
            return qeSetErrno(QE_EINVAL);
        int side = before(block->start, c->key) ? 0 : 1;
        // Stores the address of the link, not the node, so a rotated subtree can be hung back
        // without looking up its parent.
        path[n] = link;
        sides[n++] = side;
        link = &childOf(c, side);
    }
    QeGfxFreeNode* node = nodeStack[--nodesFreeCount];
    *node = QeGfxFreeNode{nullptr, nullptr, block, block->start, block->size, qeGfxNaturalAlignment(block->start), 0, 0, 0};
    update(node);
    *link = node;
    block->node = node;
    bool adjusting = true;
    for (uint32_t i = n; i-- > 0;) {
        QeGfxFreeNode* c = *path[i];
        if (adjusting) {
            c->balance += sides[i] != 0 ? 1 : -1;
            if (c->balance == 0) {
                // The shorter side has caught up, so the height above is unchanged. The loop still
                // runs up to the root because the maxima may have grown.
                adjusting = false;
            } else if (c->balance == 2 || c->balance == -2) {
                bool unchanged;
                *path[i] = rebalance(c, &unchanged);
                adjusting = false; // after an insertion a rotation restores the old height
                // The rotation has already recomputed the maxima of the nodes it moved.
                continue;
            }
        }
        update(c);
    }
    return QE_OK;
}

// Searches by key for the block's own node, to collect the path that rebalancing needs. The error
// exits come before any link is changed, so a failed call leaves the tree as it was.
QEerrno QeGfxSubAllocator::removeFree(QeGfxSubAllocation* block)
{
    QeGfxFreeNode* target = block->node;
    QeGfxFreeNode* path[kRemoveStack];
    int sides[kRemoveStack];
    uint32_t n = 0;
    QeGfxFreeNode* c = root;
    while (c != nullptr && c != target) {
        if (c->key == target->key || n == kRemoveStack)
            return qeSetErrno(QE_EINVAL);
        int side = before(target->key, c->key) ? 0 : 1;
        path[n] = c;
        sides[n++] = side;
        c = childOf(c, side);
    }
    if (c == nullptr)
        return qeSetErrno(QE_ENOATTR);
    // Finds the link that leads to a given level through the recorded path, which therefore has to
    // name the nodes now in the tree.
    auto setLink = [this, &path, &sides](uint32_t level, QeGfxFreeNode* to) {
        if (level == 0)
            root = to;
        else
            childOf(path[level - 1], sides[level - 1]) = to;
    };
    if (target->left != nullptr && target->right != nullptr) {
        // The in-order successor takes the target's place, children and balance.
        uint32_t targetLevel = n;
        if (n == kRemoveStack)
            return qeSetErrno(QE_EINVAL);
        path[n] = target;
        sides[n++] = 1;
        QeGfxFreeNode* s = target->right;
        while (s->left != nullptr) {
            if (n == kRemoveStack)
                return qeSetErrno(QE_EINVAL);
            path[n] = s;
            sides[n++] = 0;
            s = s->left;
        }
        // When the successor is the target's direct right child, this writes target->right, and
        // the copy two lines down picks that up. Copying the children first would make the
        // successor its own child.
        childOf(path[n - 1], sides[n - 1]) = s->right;
        s->left = target->left;
        s->right = target->right;
        s->balance = target->balance;
        setLink(targetLevel, s);
        // The successor now stands where the target stood; without this, rebalancing and later
        // setLink calls would work on the removed node.
        path[targetLevel] = s;
    } else {
        setLink(n, target->left != nullptr ? target->left : target->right);
    }
    bool adjusting = true;
    for (uint32_t i = n; i-- > 0;) {
        QeGfxFreeNode* p = path[i];
        if (!adjusting) {
            update(p);
            continue;
        }
        // Losing a node on the right moves the balance towards the left, and the reverse.
        p->balance -= sides[i] != 0 ? 1 : -1;
        if (p->balance == 1 || p->balance == -1) {
            adjusting = false; // the subtree kept its height
            update(p);
        } else if (p->balance == 0) {
            // The taller side shrank, so this subtree is one level shorter and its parent has to
            // be adjusted too.
            update(p);
        } else {
            bool unchanged;
            QeGfxFreeNode* top = rebalance(p, &unchanged);
            setLink(i, top);
            adjusting = !unchanged;
        }
    }
    target->left = target->right = nullptr;
    target->balance = 0;
    nodeStack[nodesFreeCount++] = target;
    block->node = nullptr;
    return QE_OK;
}

// Where an allocation goes in a hole: the highest aligned address for the downward heap, the
// lowest for the upward one; false when it does not fit.
static bool placement(const QeGfxSubAllocation* hole, size_t size, size_t alignment, int dir, uintptr_t* start)
{
    if (hole->size < size)
        return false;
    // For a hole from 0x1100 to 0x1d00, size 0x200 and alignment 0x400, the downward heap gets
    // 0x1b00 rounded down to 0x1800, the upward one 0x1100 rounded up to 0x1400.
    uintptr_t s = dir < 0 ? (hole->end() - size) & ~uintptr_t(alignment - 1)
                          : (hole->start + alignment - 1) & ~uintptr_t(alignment - 1);
    // Rounding can push the start below the hole, or the end past it, even when the hole is large
    // enough in bytes.
    if (s < hole->start || s + size > hole->end())
        return false;
    *start = s;
    return true;
}

// Walks the tree in order and returns the first hole that passes, not the tightest. Tree order is
// address order away from the heap's fixed boundary, so holes far from the gap are filled first.
QeGfxSubAllocation* QeGfxSubAllocator::findFree(size_t size, size_t alignment) const
{
    const QeGfxFreeNode* stack[kWalkStack];
    uint32_t n = 0;
    const QeGfxFreeNode* c = root;
    // A subtree can hold the request only when its largest block is big enough, counting the
    // alignment slack when even its best-aligned block falls short of the alignment.
    auto mayHold = [size, alignment](const QeGfxFreeNode* t) {
        if (t->maxSize < size)
            return false;
        return t->maxAlignment >= alignment || t->maxSize >= size + alignment - t->maxAlignment;
    };
    while (c != nullptr || n != 0) {
        while (c != nullptr) {
            if (!mayHold(c)) {
                // Skips this node with both its subtrees; the walk resumes from the last stacked
                // ancestor.
                c = nullptr;
                break;
            }
            if (n == kWalkStack)
                return nullptr;
            stack[n++] = c;
            c = c->left;
        }
        if (n == 0)
            break;
        c = stack[--n];
        // Worst distance from the hole's start to the next aligned address. With alignment 256 and
        // a start aligned to 64 it is 192, so a 256-byte request needs 448 bytes here; placement
        // then works out the actual address.
        size_t slackNeeded = alignment - (c->naturalAlignment < alignment ? c->naturalAlignment : alignment);
        uintptr_t start;
        if (((c->size >= size && c->naturalAlignment >= alignment) || c->size >= size + slackNeeded) &&
            placement(c->block, size, alignment, dir, &start))
            return c->block;
        c = c->right;
    }
    return nullptr;
}

// Follows the root's maximum down to the node that supplies it, preferring the left side on a tie.
// An empty tree gives null.
QeGfxSubAllocation* QeGfxSubAllocator::largestFree() const
{
    const QeGfxFreeNode* c = root;
    for (uint32_t depth = 0; c != nullptr && depth < kWalkStack; ++depth) {
        if (c->size == root->maxSize)
            return c->block;
        c = c->left != nullptr && c->left->maxSize == root->maxSize ? c->left : c->right;
    }
    return nullptr;
}

// Finds the hole with the highest start not above the wanted address, then checks that it reaches
// far enough. With holes at 0x1000 and 0x3000, a request at 0x2000 tests the first one, which must
// extend to 0x2000 plus the size.
QeGfxSubAllocation* QeGfxSubAllocator::freeContaining(uintptr_t start, size_t size) const
{
    const QeGfxFreeNode* best = nullptr;
    const QeGfxFreeNode* c = root;
    for (uint32_t depth = 0; c != nullptr && depth < kWalkStack; ++depth) {
        // Towards higher addresses is right in the ascending tree, left in the descending one.
        bool higher;
        if (c->key <= start) {
            best = c;
            higher = true;
        } else {
            higher = false;
        }
        c = (higher == (dir > 0)) ? c->right : c->left;
    }
    if (best == nullptr || best->block->end() < start + size)
        return nullptr;
    return best->block;
}

// The caller guarantees that the range lies inside the hole. Up to two remainders go back to the
// tree, so the worst case takes two new records and two nodes, one of which the hole's own removal
// has just returned.
QeGfxSubAllocation* QeGfxSubAllocator::cutFrom(QeGfxSubAllocation* hole, uintptr_t start, size_t size, size_t alignment)
{
    // Has to leave the tree before its size changes, because the node holds copies of the block's
    // start and size.
    removeFree(hole);
    uintptr_t holeEnd = hole->end();
    QeGfxSubAllocation* block = hole;
    // The part below keeps the hole's record and the allocation gets a new one; with nothing
    // below, the hole's record becomes the allocation.
    if (start > hole->start) {
        block = takeRecord();
        linkAfter(hole, block);
        hole->size = start - hole->start;
        insertFree(hole);
    }
    block->start = start;
    block->size = size;
    block->alignment = alignment;
    block->owner = nullptr;
    if (start + size < holeEnd) {
        QeGfxSubAllocation* above = takeRecord();
        above->start = start + size;
        above->size = holeEnd - above->start;
        linkAfter(block, above);
        insertFree(above);
    }
    return block;
}

QeGfxSubAllocation* QeGfxSubAllocator::placeInHole(QeGfxSubAllocation* hole, size_t size, size_t alignment)
{
    uintptr_t start;
    if (!placement(hole, size, alignment, dir, &start))
        return nullptr;
    return cutFrom(hole, start, size, alignment);
}

// Extends the heap into the gap. A start of 0 lets it choose the aligned address nearest the
// frontier; another value must already be aligned and beyond the frontier. It uses up to two
// records and one node, which the caller has checked for.
QeGfxSubAllocation* QeGfxSubAllocator::grow(size_t size, size_t alignment, uintptr_t start)
{
    uintptr_t f = frontier();
    size_t needed;
    if (dir < 0) {
        if (start == 0) {
            if (f < size)
                return nullptr;
            start = (f - size) & ~uintptr_t(alignment - 1);
        }
        // Counts the alignment slack as well as the block: from a frontier of 0x10000, 0x300 bytes
        // aligned to 0x1000 start at 0xf000 and need 0x1000, leaving a hole of 0xd00 at 0xf300.
        needed = f - start;
    } else {
        if (start == 0)
            start = (f + alignment - 1) & ~uintptr_t(alignment - 1);
        needed = start + size - f;
    }
    // Also keeps the two heaps apart, since a start rounded into the other one would need more
    // than the gap holds.
    if (*range.freeBytes < needed)
        return nullptr;
    QeGfxSubAllocation* block = takeRecord();
    block->start = start;
    block->size = size;
    block->alignment = alignment;
    QeGfxSubAllocation* slack = nullptr;
    if (needed != size) {
        slack = takeRecord();
        slack->start = dir < 0 ? start + size : f;
        slack->size = needed - size;
    }
    if (dir < 0) {
        QeGfxSubAllocation* old = first;
        if (slack != nullptr)
            linkBefore(old, slack);
        // Reads first again because the slack may have just become it, which gives the order
        // block, slack, old blocks.
        linkBefore(first, block);
    } else {
        QeGfxSubAllocation* last = first != nullptr ? first->prev : nullptr;
        if (slack != nullptr) {
            linkAfter(last, slack);
            last = slack;
        }
        linkAfter(last, block);
    }
    range.used += needed;
    *range.freeBytes -= needed;
    // No merge is needed: the slack lies between the new block and the former frontier block, and
    // a free frontier block does not stay in the list, as release gives it to the gap.
    if (slack != nullptr)
        insertFree(slack);
    return block;
}

// Frees a block and joins it with free neighbours: free 0x100 to 0x200, block 0x200 to 0x300 and
// free 0x300 to 0x400 become one hole of 0x300 bytes. The block's record may go back to the stack
// here, so the pointer must not be used afterwards.
QEerrno QeGfxSubAllocator::release(QeGfxSubAllocation* block)
{
    if (block->isFree())
        return qeSetErrno(QE_EINVAL);
    // Tested before anything changes, so that the final insertFree is sure to find a node.
    if (nodesFreeCount == 0)
        return qeSetErrno(QE_ENOMEM);
    block->owner = nullptr;
    QeGfxSubAllocation* merged = block;
    // The list is circular, so the first block's prev is the last block and not a lower neighbour.
    // The upper side has the same guard.
    QeGfxSubAllocation* lower = block != first ? block->prev : nullptr;
    if (lower != nullptr && lower->isFree() && lower->end() == block->start) {
        removeFree(lower);
        lower->size += block->size;
        unlink(block);
        giveRecord(block);
        merged = lower;
    }
    QeGfxSubAllocation* upper = merged->next != first ? merged->next : nullptr;
    if (upper != nullptr && upper != merged && upper->isFree() && merged->end() == upper->start) {
        removeFree(upper);
        merged->size += upper->size;
        unlink(upper);
        giveRecord(upper);
    }
    // A free block at the frontier becomes gap again instead of a hole. After the merge its
    // neighbour is in use, so one check is enough.
    if (merged == frontierBlock()) {
        range.used -= merged->size;
        *range.freeBytes += merged->size;
        unlink(merged);
        giveRecord(merged);
        return QE_OK;
    }
    return insertFree(merged);
}

// Cuts a piece out of a used block: what lies before it is freed, and what lies after it stays
// with the original record. The piece is a new record when there is a tail, and otherwise the
// block itself.
QEerrno QeGfxSubAllocator::split(QeGfxSubAllocation* block, size_t offset, size_t size, size_t alignment,
                                 QeGfxSubAllocation** out)
{
    *out = nullptr;
    if (alignment <= 16)
        alignment = 16;
    size_t r = roundUp16(size);
    // The offset is compared first, so the subtraction after it cannot wrap.
    if (!isPowerOfTwo(alignment) || block->isFree() || r == 0 || offset > block->size || r > block->size - offset)
        return qeSetErrno(QE_EINVAL);
    uintptr_t s0 = block->start;
    size_t tail = block->size - offset - r;
    // The tail keeps the block's alignment and so must start on it. For 0x400 bytes at 0x1000
    // aligned to 0x100, offset 0x100 and size 0xf1 give a piece at 0x1100 and a tail at 0x1200,
    // which passes.
    if ((s0 + offset) % alignment != 0 || (tail != 0 && (s0 + offset + r) % block->alignment != 0))
        return qeSetErrno(QE_EINVAL);
    // The head and the piece may each need a record, and the freed head a node; checking now
    // avoids stopping halfway.
    if (recordsFreeCount < 2 || nodesFreeCount < 1)
        return qeSetErrno(QE_ENOMEM);
    if (offset != 0) {
        QeGfxSubAllocation* head = takeRecord();
        head->start = s0;
        head->size = offset;
        block->start = s0 + offset;
        block->size -= offset;
        linkBefore(block, head);
        // Goes through release so that the head can merge with a hole below it or return to the
        // gap.
        release(head);
    }
    if (tail != 0) {
        QeGfxSubAllocation* part = takeRecord();
        part->start = s0 + offset;
        part->size = r;
        part->alignment = alignment;
        block->start = s0 + offset + r;
        block->size = tail;
        linkBefore(block, part);
        *out = part;
    } else {
        block->size = r;
        block->alignment = alignment;
        *out = block;
    }
    return QE_OK;
}

// Returns the subtree's height, or -1 as soon as something disagrees, and counts the nodes it
// accepts. Children are verified first, so recomputing the maxima on a copy of the node is a valid
// comparison.
int32_t QeGfxSubAllocator::checkNode(const QeGfxFreeNode* node, uint32_t depth, uintptr_t low, uintptr_t high,
                                     uint32_t* count) const
{
    if (node == nullptr)
        return 0;
    if (depth >= kWalkStack || node < nodes || node >= nodes + recordCount)
        return -1;
    // low and high: the keys the subtree must lie strictly between, in tree order (0: none).
    if ((low != 0 && !before(low, node->key)) || (high != 0 && !before(node->key, high)))
        return -1;
    if (node->block == nullptr || node->block->node != node || node->key != node->block->start ||
        node->size != node->block->size || node->naturalAlignment != qeGfxNaturalAlignment(node->key))
        return -1;
    int32_t l = checkNode(node->left, depth + 1, low, node->key, count);
    int32_t r = checkNode(node->right, depth + 1, node->key, high, count);
    if (l < 0 || r < 0 || node->balance != r - l || r - l > 1 || l - r > 1)
        return -1;
    QeGfxFreeNode copy = *node;
    update(&copy);
    if (copy.maxSize != node->maxSize || copy.maxAlignment != node->maxAlignment)
        return -1;
    ++*count;
    return (l > r ? l : r) + 1;
}

// Cross-checks list, tree and stacks without changing them. The blocks must cover the used range
// with no holes or overlaps, two free blocks may not touch, and the frontier block must be in use.
QEerrno QeGfxSubAllocator::checkIntegrity() const
{
    uint32_t blocks = 0, freeBlocks = 0;
    if (first == nullptr) {
        if (range.used != 0 || root != nullptr)
            return qeSetErrno(QE_EINVAL);
    } else {
        uintptr_t low = dir < 0 ? range.boundary - range.used : range.boundary;
        uintptr_t high = dir < 0 ? range.boundary : range.boundary + range.used;
        const QeGfxSubAllocation* b = first;
        uintptr_t expect = low;
        do {
            // The block count also ends the walk on a list that never returns to its first block.
            if (++blocks > recordCount || b->start != expect || b->size == 0 || b->size % 16 != 0)
                return qeSetErrno(QE_EINVAL);
            if (b->isFree()) {
                ++freeBlocks;
                if (b->next != first && b->next->isFree())
                    return qeSetErrno(QE_EINVAL); // unmerged neighbours
            } else if (!isPowerOfTwo(b->alignment) || b->alignment < 16 || b->start % b->alignment != 0) {
                return qeSetErrno(QE_EINVAL);
            }
            expect = b->end();
            b = b->next;
        } while (b != first);
        if (expect != high || frontierBlock()->isFree())
            return qeSetErrno(QE_EINVAL);
    }
    uint32_t treeNodes = 0;
    // Records and nodes must add up: whatever is not in the list or the tree has to be on its free
    // stack, and the tree holds as many nodes as the list has free blocks.
    if (checkNode(root, 0, 0, 0, &treeNodes) < 0 || treeNodes != freeBlocks ||
        nodesFreeCount + treeNodes != recordCount || recordsFreeCount + blocks != recordCount)
        return qeSetErrno(QE_EINVAL);
    return QE_OK;
}

// ---- the pair ---------------------------------------------------------------------------------

QeGfxSubAllocatorPair::QeGfxSubAllocatorPair() : pool(nullptr), arrays{}, gapBytes(0), start(0), size(0), listener(nullptr)
{
}

QeGfxSubAllocatorPair::~QeGfxSubAllocatorPair()
{
    reset();
}

QEerrno QeGfxSubAllocatorPair::initialise(QeIAllocPool& allocPool, uint32_t nodeCount, uintptr_t blockStart,
                                          size_t blockSize)
{
    section.lock();
    // A pool that is already set marks an initialised pair, and the sum comparison refuses a block
    // that would wrap past the end of the address space.
    if (pool != nullptr || blockStart % 16 != 0 || blockSize % 16 != 0 || nodeCount < 4 ||
        blockStart + blockSize < blockStart) {
        section.unlock();
        return qeSetErrno(QE_EINVAL);
    }
    // One set of four arrays per heap, in the order records, record stack, nodes, node stack;
    // entries 0 to 3 serve the upward heap and 4 to 7 the downward one.
    const uint32_t sizes[4] = {uint32_t(sizeof(QeGfxSubAllocation) * nodeCount), uint32_t(sizeof(void*) * nodeCount),
                               uint32_t(sizeof(QeGfxFreeNode) * nodeCount), uint32_t(sizeof(void*) * nodeCount)};
    for (uint32_t i = 0; i < 8; ++i) {
        arrays[i] = allocPool.allocate(sizes[i % 4], 128);
        if (arrays[i] == nullptr) {
            for (uint32_t j = 0; j < i; ++j)
                allocPool.deallocate(arrays[j]);
            memset(arrays, 0, sizeof arrays);
            section.unlock();
            return qeSetErrno(QE_ENOMEM);
        }
    }
    pool = &allocPool;
    start = blockStart;
    size = blockSize;
    gapBytes = blockSize;
    // Both heaps keep a pointer to gapBytes, so the pair must stay at its address while
    // initialised.
    up.attach(1, blockStart, &gapBytes, static_cast<QeGfxSubAllocation*>(arrays[0]),
              static_cast<QeGfxSubAllocation**>(arrays[1]), static_cast<QeGfxFreeNode*>(arrays[2]),
              static_cast<QeGfxFreeNode**>(arrays[3]), nodeCount);
    down.attach(-1, blockStart + blockSize, &gapBytes, static_cast<QeGfxSubAllocation*>(arrays[4]),
                static_cast<QeGfxSubAllocation**>(arrays[5]), static_cast<QeGfxFreeNode*>(arrays[6]),
                static_cast<QeGfxFreeNode**>(arrays[7]), nodeCount);
    section.unlock();
    return QE_OK;
}

// Gives the arrays back without looking at live allocations, so block pointers handed out earlier
// become invalid. The pair can be initialised again afterwards.
void QeGfxSubAllocatorPair::reset()
{
    section.lock();
    if (pool != nullptr) {
        for (void* a : arrays)
            pool->deallocate(a);
    }
    memset(arrays, 0, sizeof arrays);
    pool = nullptr;
    up.detach();
    down.detach();
    gapBytes = 0;
    section.unlock();
}

// Tells the heaps apart by address. With an empty upward heap its frontier is the start of the
// range, so a block falls to the downward one.
QeGfxSubAllocator& QeGfxSubAllocatorPair::heapOf(const QeGfxSubAllocation* block)
{
    return block->start < up.frontier() ? up : down;
}

QeGfxSubAllocation* QeGfxSubAllocatorPair::allocate(size_t bytes, size_t alignment, uintptr_t address)
{
    section.lock();
    QeGfxSubAllocation* block = allocateLocked(bytes, alignment, address);
    section.unlock();
    return block;
}

QeGfxSubAllocation* QeGfxSubAllocatorPair::allocateLocked(size_t bytes, size_t alignment, uintptr_t address)
{
    if (alignment < 16)
        alignment = 16;
    if (!isPowerOfTwo(alignment) || pool == nullptr) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    // Enough for the worst cut or growth, and tested up front because the steps below take records
    // and nodes unchecked.
    if (down.recordsFree() < 2 || down.nodesFree() < 2) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    bytes = roundUp16(bytes == 0 ? 16 : bytes);
    if (bytes > size) // nothing fits; also keeps the address sums below from wrapping
        return nullptr;
    if (address == 0) {
        if (QeGfxSubAllocation* hole = down.findFree(bytes, alignment))
            return down.placeInHole(hole, bytes, alignment);
        return down.grow(bytes, alignment, 0);
    }
    uintptr_t frontier = down.frontier();
    // With bytes no larger than the range, the upper limit cannot wrap; it is the last address at
    // which the request still ends inside.
    if (address < start || address > start + size - bytes || address % alignment != 0) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    if (address < frontier) {
        // In the gap: everything from the address up to the frontier is taken.
        if (address + bytes > frontier || frontier - address > gapBytes) {
            qeSetErrno(QE_ENOMEM);
            return nullptr;
        }
        return down.grow(bytes, alignment, address);
    }
    QeGfxSubAllocation* hole = down.freeContaining(address, bytes);
    if (hole == nullptr) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    return down.cutFrom(hole, address, bytes, alignment);
}

QEerrno QeGfxSubAllocatorPair::free(QeGfxSubAllocation* block)
{
    section.lock();
    QEerrno err = freeLocked(block, true);
    section.unlock();
    return err;
}

// For callers that already hold the lock, such as the compactor. Passing false for tellListener
// frees a block quietly, as it does for its own move destinations.
QEerrno QeGfxSubAllocatorPair::freeLocked(QeGfxSubAllocation* block, bool tellListener)
{
    if (block == nullptr || block->isFree())
        return qeSetErrno(QE_EINVAL);
    QeGfxSubAllocator& heap = heapOf(block);
    // The listener is told while the record still describes the block, before release can merge or
    // recycle it. It may free another block from inside the call.
    if (&heap == &down && tellListener && listener != nullptr)
        listener->onBlockFreed(block);
    return heap.release(block);
}

QEerrno QeGfxSubAllocatorPair::split(QeGfxSubAllocation* block, size_t offset, size_t bytes, size_t alignment,
                                     QeGfxSubAllocation** out)
{
    section.lock();
    QEerrno err = heapOf(block).split(block, offset, bytes, alignment, out);
    section.unlock();
    return err;
}

QEerrno QeGfxSubAllocatorPair::checkIntegrity()
{
    section.lock();
    QEerrno err = QE_OK;
    if (pool != nullptr) {
        err = up.checkIntegrity();
        if (err == QE_OK)
            err = down.checkIntegrity();
        // The shared counter has to equal the whole range minus what both heaps use; this catches
        // an update made on one side alone.
        if (err == QE_OK && gapBytes != size - up.rangeRecord().used - down.rangeRecord().used)
            err = qeSetErrno(QE_EINVAL);
    }
    section.unlock();
    return err;
}

} // namespace qevo
