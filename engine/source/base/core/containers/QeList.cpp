// The untyped body of every QeList: node blocks, the free chain and growth by half.
#include "base/core/containers/QeList.h"

#include "base/core/memory/QeAllocPool.h"

#include <cstddef>

namespace qevo {

// Keeps list nodes in pool-allocated blocks and moves them between a ring closed by the sentinel
// and a singly linked chain of free nodes. Growth adds a block to the chain; a shell then takes a
// node, constructs its value and links it, in that order. Removal destroys the value first and
// then returns the node to the chain, so memory goes back to the pools only when all blocks are
// released.
QeListCore::QeListCore(QeIAllocPool* owner)
    : pool(owner), blocks(nullptr), freeNodes(nullptr), sentinel{&sentinel, &sentinel}, count(0), capacity(0),
      maxCount(0xFFFFFFFFu), ownedNodes(0)
{
}

QEerrno QeListCore::setCapacityCore(uint32_t n, uint32_t maximum, const QeListNodeOps& ops)
{
    // Only nodes not yet owned are allocated. With 8 owned and the capacity cut to 2, growing to 6
    // just raises the capacity, while growing to 12 allocates a block of 4.
    if (n > capacity && n > ownedNodes) {
        const uint32_t added = n - ownedNodes;
        const uint64_t bytes = static_cast<uint64_t>(added) * ops.nodeSize;
        if (bytes > 0xFFFFFFFFu)
            return qeSetErrno(QE_ENOMEM);
        void* header = pool->allocate(sizeof(QeNodeBlock), alignof(QeNodeBlock));
        if (header == nullptr)
            return qeSetErrno(QE_ENOMEM);
        void* array = pool->allocate(static_cast<uint32_t>(bytes), ops.nodeAlign);
        if (array == nullptr) {
            // Nothing in the list has changed yet, so giving back the header leaves it as it was.
            pool->deallocate(header);
            return qeSetErrno(QE_ENOMEM);
        }
        // The new nodes go in front of the free chain.
        uint8_t* arrayEnd = static_cast<uint8_t*>(chainNodes(array, added, ops.nodeSize));
        // At least one node was added, so a last node exists; the old chain hangs behind it, and
        // its spare nodes stay reachable.
        reinterpret_cast<QeListLink*>(arrayEnd - ops.nodeSize)->next = freeNodes;
        freeNodes = static_cast<QeListLink*>(array);
        QeNodeBlock* block = new (header) QeNodeBlock{pool, blocks, array, added, pool};
        blocks = block;
        ownedNodes = n;
    } else if (n < capacity) {
        while (count > n) {
            QeListLink* lastNode = sentinel.prev;
            if (ops.destroyValue != nullptr)
                ops.destroyValue(lastNode);
            unlinkToFree(lastNode);
        }
        // A smaller non-zero capacity keeps the blocks; the spare nodes serve later growth.
        if (n == 0)
            releaseBlocks();
    }
    capacity = n;
    maxCount = maximum;
    return QE_OK;
}

QEerrno QeListCore::growCore(uint32_t extra, const QeListNodeOps& ops)
{
    const uint64_t needed = static_cast<uint64_t>(capacity) + extra;
    if (needed > maxCount)
        return qeSetErrno(QE_ENOMEM);
    // From capacity 10 with one extra this gives 15, or 12 under a maximum of 12. At capacity 1
    // half rounds to 0, so the needed 2 wins.
    const uint64_t grown = static_cast<uint64_t>(capacity) + capacity / 2;
    const uint64_t newCapacity = grown < needed ? needed : (grown < maxCount ? grown : maxCount);
    return setCapacityCore(static_cast<uint32_t>(newCapacity), maxCount, ops);
}

QeListLink* QeListCore::takeFreeNode()
{
    // The chain must not be empty, as there is no null check.
    QeListLink* node = freeNodes;
    freeNodes = node->next;
    return node;
}

void QeListCore::linkBefore(QeListLink* node, QeListLink* position)
{
    node->next = position;
    node->prev = position->prev;
    // Must run before position->prev is overwritten, which still names the old neighbour. The
    // sentinel serves as neighbour at both ends, so an empty list needs no special case.
    position->prev->next = node;
    position->prev = node;
    ++count;
}

QeListLink* QeListCore::unlinkToFree(QeListLink* node)
{
    QeListLink* next = node->next;
    node->prev->next = next;
    next->prev = node->prev;
    node->prev = nullptr;
    node->next = freeNodes;
    freeNodes = node;
    --count;
    return next;
}

void QeListCore::clearCore(const QeListNodeOps& ops)
{
    QeListLink* node = sentinel.next;
    while (node != &sentinel) {
        // Saved first, because next is about to be reused for the free chain.
        QeListLink* next = node->next;
        if (ops.destroyValue != nullptr)
            ops.destroyValue(node);
        node->prev = nullptr;
        node->next = freeNodes;
        freeNodes = node;
        node = next;
    }
    sentinel.prev = &sentinel;
    sentinel.next = &sentinel;
    count = 0;
}

void QeListCore::releaseBlocks()
{
    QeNodeBlock* block = blocks;
    while (block != nullptr) {
        QeNodeBlock* older = block->older;
        // The array goes before its header, since the header holds the array's address and both
        // pools.
        block->nodePool->deallocate(block->nodes);
        block->headerPool->deallocate(block);
        block = older;
    }
    blocks = nullptr;
    freeNodes = nullptr;
    ownedNodes = 0;
}

// Overwrites this list's fields without freeing anything, so its own blocks must be released
// beforehand. The pool pointer stays; the blocks carry the pools they are freed through.
void QeListCore::takeFrom(QeListCore& other)
{
    blocks = other.blocks;
    freeNodes = other.freeNodes;
    count = other.count;
    capacity = other.capacity;
    maxCount = other.maxCount;
    ownedNodes = other.ownedNodes;
    if (other.count != 0) {
        sentinel.next = other.sentinel.next;
        sentinel.prev = other.sentinel.prev;
        // The sentinel lives inside the list object, so the outer nodes still point at the other
        // list's sentinel until redirected here.
        sentinel.next->prev = &sentinel;
        sentinel.prev->next = &sentinel;
    } else {
        sentinel.next = &sentinel;
        sentinel.prev = &sentinel;
    }
    other.blocks = nullptr;
    other.freeNodes = nullptr;
    other.sentinel.next = &other.sentinel;
    other.sentinel.prev = &other.sentinel;
    other.count = 0;
    other.capacity = 0;
    other.ownedNodes = 0;
}

void* QeListCore::chainNodes(void* nodes, uint32_t n, uint32_t nodeSize)
{
    uint8_t* base = static_cast<uint8_t*>(nodes);
    QeListLink* prev = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        QeListLink* link = reinterpret_cast<QeListLink*>(base + static_cast<size_t>(i) * nodeSize);
        link->prev = prev;
        link->next = i + 1 < n ? reinterpret_cast<QeListLink*>(base + static_cast<size_t>(i + 1) * nodeSize) : nullptr;
        prev = link;
    }
    return base + static_cast<size_t>(n) * nodeSize;
}

void qeListPoolFree(QeIAllocPool* owner, void* block)
{
    if (owner != nullptr)
        owner->deallocate(block);
}

} // namespace qevo
