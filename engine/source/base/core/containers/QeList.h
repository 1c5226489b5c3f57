// Doubly linked list whose nodes come in blocks from a pool: spare nodes wait on a free chain,
// so inserting and removing touch the pool only when the chain is empty. Like QeArray the list
// has a node capacity and a maximum and grows by half. Nodes never move once allocated.
// A thin typed shell (QeList<T>) over QeListCore, compiled once.
// Invariants: count <= capacity; every owned node is linked in the list or on the free chain.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace qevo {

class QeIAllocPool;

struct QeListLink {
    QeListLink* prev;
    QeListLink* next;
};

// One block of nodes: the header from the list's pool, the node array from the node pool.
struct QeNodeBlock {
    QeIAllocPool* headerPool;
    QeNodeBlock* older; // owning: the rest of the chain
    void* nodes;
    uint32_t nodeCount;
    QeIAllocPool* nodePool;
};

// Shape of the nodes of one list type: {prev, next, value}.
struct QeListNodeOps {
    uint32_t nodeSize;
    uint32_t nodeAlign;
    void (*destroyValue)(QeListLink* node); // null for values with nothing to destroy
};

// The untyped body. Its operations are for the typed shells (QeList, QeHashMap).
class QeListCore {
public:
    uint32_t size() const { return count; }
    bool isEmpty() const { return count == 0; }
    uint32_t getCapacity() const { return capacity; }
    uint32_t getMaximum() const { return maxCount; }
    QeIAllocPool& getPool() const { return *pool; }

    // Node capacity n with maximum m; a smaller n drops values from the back. 12 on pool failure.
    QEerrno setCapacityCore(uint32_t n, uint32_t maximum, const QeListNodeOps& ops);
    // Capacity at least capacity + extra by the growth rule; 12 past the maximum.
    QEerrno growCore(uint32_t extra, const QeListNodeOps& ops);
    // A node from the free chain (the caller checked count < capacity); not linked yet.
    QeListLink* takeFreeNode();
    // Links a taken node before `position` (a node or the end); count + 1.
    void linkBefore(QeListLink* node, QeListLink* position);
    // Unlinks the node and puts it on the free chain (its value already destroyed); count - 1.
    QeListLink* unlinkToFree(QeListLink* node);
    // Destroys every value; all nodes back to the free chain; capacity kept.
    void clearCore(const QeListNodeOps& ops);
    // Frees every node block (the list must be empty) and forgets the free chain.
    void releaseBlocks();
    // Takes another list's nodes, blocks and counts; the other is left empty.
    void takeFrom(QeListCore& other);
    // Links n consecutive nodes of nodeSize bytes to each other both ways (the first's prev and
    // the last's next are null); returns the end of the array.
    static void* chainNodes(void* nodes, uint32_t n, uint32_t nodeSize);
    QeListLink* firstLink() { return sentinel.next; }
    QeListLink* endLink() { return &sentinel; }
    const QeListLink* firstLink() const { return sentinel.next; }
    const QeListLink* endLink() const { return &sentinel; }

    QeListCore(const QeListCore&) = delete;
    QeListCore& operator=(const QeListCore&) = delete;

protected:
    explicit QeListCore(QeIAllocPool* owner);
    ~QeListCore() = default;

    QeIAllocPool* pool;     // node blocks and their headers; not owned
    QeNodeBlock* blocks;    // newest block first
    QeListLink* freeNodes;  // linked through next
    QeListLink sentinel;    // prev: last node, next: first node; itself when empty
    uint32_t count;
    uint32_t capacity;      // nodes the list may hold without growing
    uint32_t maxCount;      // 0xFFFFFFFF: no bound
    uint32_t ownedNodes;    // nodes in the blocks (after a shrink it may exceed capacity)
};

template <class T>
struct QeListNode : QeListLink {
    T value;
};

template <class T>
class QeList : public QeListCore {
public:
    typedef QeListNode<T> Node;

    explicit QeList(QeIAllocPool& owner) : QeListCore(&owner) {}
    // Same pool, capacity and maximum as the source, then copies of its values; a failed
    // allocation leaves the copy empty (the error is recorded).
    QeList(const QeList& source) : QeListCore(source.pool)
    {
        if (setCapacity(source.capacity, source.maxCount) == QE_OK)
            for (const Node* n = source.first(); n != source.end(); n = next(n))
                pushBack(n->value);
    }
    QeList(QeList&& source) : QeListCore(source.pool) { takeFrom(source); }
    QeList& operator=(const QeList&) = delete; // use assign: it can fail
    ~QeList() { destroy(); }

    QEerrno setCapacity(uint32_t n, uint32_t maximum) { return setCapacityCore(n, maximum, ops()); }
    QEerrno reserveMore(uint32_t k) { return growCore(k, ops()); }

    // Links a copy of the value before `position` (a node or end()); grows by half when no
    // node is free. 12 at the maximum or when the pool fails.
    QEerrno insert(Node* position, const T& value)
    {
        Node* node = nullptr;
        QEerrno err = prepareNode(&node);
        if (err != QE_OK)
            return err;
        new (&node->value) T(value);
        linkBefore(node, position);
        return QE_OK;
    }
    QEerrno pushBack(const T& value) { return insert(end(), value); }
    QEerrno pushFront(const T& value) { return insert(first(), value); }
    // Removes the first node whose value equals `value`; 2 when absent.
    QEerrno remove(const T& value)
    {
        for (Node* n = first(); n != end(); n = next(n)) {
            if (n->value == value) {
                erase(n);
                return QE_OK;
            }
        }
        return qeSetErrno(QE_ENOENT);
    }
    // Unlinks the node, puts it on the free chain and returns the next node.
    Node* erase(Node* node)
    {
        node->value.~T();
        return static_cast<Node*>(unlinkToFree(node));
    }
    void popFront() { erase(first()); }
    void popBack() { erase(last()); }
    void clear() { clearCore(ops()); }
    // 22 on self-assignment; otherwise clears and appends a copy of each source value,
    // stopping at the first error.
    QEerrno assign(const QeList& source)
    {
        if (&source == this)
            return qeSetErrno(QE_EINVAL);
        clear();
        return appendFrom(source.first(), source.end());
    }
    // Frees this list's blocks, then takes the source's nodes; the source is left empty.
    void moveAssign(QeList& source)
    {
        if (&source == this)
            return;
        destroy();
        takeFrom(source);
    }
    // Copies of the values from `from` up to `to` (another list's nodes), appended in order.
    QEerrno appendFrom(const Node* from, const Node* to)
    {
        for (; from != to; from = next(from)) {
            QEerrno err = pushBack(from->value);
            if (err != QE_OK)
                return err;
        }
        return QE_OK;
    }
    // Copies of [from, to) linked before `position`, in order; the first error is returned.
    QEerrno insertRange(Node* position, const Node* from, const Node* to)
    {
        for (; from != to; from = next(from)) {
            QEerrno err = insert(position, from->value);
            if (err != QE_OK)
                return err;
        }
        return QE_OK;
    }
    // Empties the list and frees every block; the maximum is forgotten.
    void destroy()
    {
        setCapacity(0, 0xFFFFFFFFu);
        releaseBlocks();
    }

    Node* first() { return static_cast<Node*>(firstLink()); }
    Node* last() { return static_cast<Node*>(sentinel.prev); }
    Node* end() { return static_cast<Node*>(endLink()); }
    const Node* first() const { return static_cast<const Node*>(firstLink()); }
    const Node* end() const { return static_cast<const Node*>(endLink()); }
    static Node* next(Node* n) { return static_cast<Node*>(n->next); }
    static Node* prev(Node* n) { return static_cast<Node*>(n->prev); }
    static const Node* next(const Node* n) { return static_cast<const Node*>(n->next); }

    static const QeListNodeOps& ops()
    {
        static const QeListNodeOps o = {sizeof(Node), alignof(Node) > 8 ? alignof(Node) : 8,
                                        std::is_trivially_destructible_v<T> ? nullptr : &destroyValue};
        return o;
    }

private:
    static void destroyValue(QeListLink* node) { static_cast<Node*>(node)->value.~T(); }
    QEerrno prepareNode(Node** out)
    {
        if (count == capacity) {
            QEerrno err = growCore(1, ops());
            if (err != QE_OK)
                return err;
        }
        *out = static_cast<Node*>(takeFreeNode());
        return QE_OK;
    }
};

// Owns one object allocated from a pool: destroying or resetting it runs the object's
// destructor and gives the memory back to that pool.
template <class T>
class QeOwningPointer {
public:
    QeOwningPointer() : pool(nullptr), object(nullptr) {}
    QeOwningPointer(QeIAllocPool* owner, T* obj) : pool(owner), object(obj) {}
    QeOwningPointer(QeOwningPointer&& other) : pool(other.pool), object(other.object)
    {
        other.pool = nullptr;
        other.object = nullptr;
    }
    QeOwningPointer(const QeOwningPointer&) = delete;
    QeOwningPointer& operator=(const QeOwningPointer&) = delete;
    ~QeOwningPointer() { reset(); }

    void reset();
    // Destroys the current object, then takes the other's pool and object.
    void moveAssign(QeOwningPointer& other)
    {
        if (&other == this)
            return;
        reset();
        pool = other.pool;
        object = other.object;
        other.pool = nullptr;
        other.object = nullptr;
    }
    T* get() const { return object; }
    QeIAllocPool* getPool() const { return pool; }

private:
    QeIAllocPool* pool;
    T* object;
};

// Frees a block through its pool (keeps QeAllocPool.h out of this header).
void qeListPoolFree(QeIAllocPool* pool, void* block);

template <class T>
void QeOwningPointer<T>::reset()
{
    if (object != nullptr) {
        object->~T();
        qeListPoolFree(pool, object);
    }
    object = nullptr;
}

} // namespace qevo
