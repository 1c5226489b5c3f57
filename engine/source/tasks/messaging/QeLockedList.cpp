// Locked pointer list: nodes are allocated before locking and freed after unlocking, so the
// lock never covers a pool call (remove() is the exception and frees under the lock).
#include "tasks/messaging/QeLockedList.h"

#include "base/core/memory/QeAllocPool.h"

namespace qevo {

QeLockedList::QeLockedList(QeIAllocPool* poolIn) : pool(poolIn), head(nullptr), tail(nullptr)
{
}

QeLockedList::~QeLockedList()
{
    destroy();
}

QEerrno QeLockedList::push(void* item)
{
    Node* node = static_cast<Node*>(pool->allocate(sizeof(Node), alignof(Node)));
    // Fails before the lock is taken, so the list is unchanged and the item stays with the caller.
    if (node == nullptr)
        return qeSetErrno(QE_ENOMEM);
    node->next = nullptr;
    node->item = item;
    lock.lock();
    // Emptiness is decided by head alone; tail is followed only when head is set.
    if (head == nullptr)
        head = node;
    else
        tail->next = node;
    tail = node;
    lock.unlock();
    return QE_OK;
}

bool QeLockedList::isEmpty()
{
    // The answer can be out of date once the lock is left, if other threads push or take.
    lock.lock();
    const bool empty = head == nullptr;
    lock.unlock();
    return empty;
}

void QeLockedList::remove(Node* node)
{
    lock.lock();
    Node* previous = nullptr;
    for (Node* n = head; n != nullptr; previous = n, n = n->next) {
        // Only addresses are compared, so a node that is not found is never read.
        if (n != node)
            continue;
        unlink(previous, n);
        pool->deallocate(n);
        break;
    }
    lock.unlock();
}

QeLockedList::Node* QeLockedList::peekFirst()
{
    // The node stays linked and owned by the list, so the pointer holds only until that node is
    // removed.
    lock.lock();
    Node* node = head;
    lock.unlock();
    return node;
}

void* QeLockedList::takeFirst()
{
    lock.lock();
    Node* node = head;
    if (node != nullptr)
        unlink(nullptr, node);
    lock.unlock();
    return release(node);
}

void* QeLockedList::takeFirstMatching(bool (*accept)(void* item, void* context), void* context)
{
    lock.lock();
    Node* previous = nullptr;
    Node* node = head;
    // Running off the end leaves node null, which release() turns into a null result.
    for (; node != nullptr; previous = node, node = node->next) {
        if (!accept(node->item, context))
            continue;
        unlink(previous, node);
        break;
    }
    lock.unlock();
    return release(node);
}

void QeLockedList::unlink(Node* previous, Node* node)
{
    if (previous == nullptr)
        head = node->next;
    else
        previous->next = node->next;
    // With A, B, C, unlinking C makes B the tail; unlinking a sole node leaves both ends null.
    if (tail == node)
        tail = previous;
}

void* QeLockedList::release(Node* node)
{
    if (node == nullptr)
        return nullptr;
    // Read before the node's memory goes back. A stored null item looks the same to the caller as
    // an empty list.
    void* item = node->item;
    pool->deallocate(node);
    return item;
}

void QeLockedList::destroy()
{
    // Detaching the whole chain first leaves an empty, usable list, and the walk below needs no
    // lock.
    lock.lock();
    Node* node = head;
    head = nullptr;
    tail = nullptr;
    lock.unlock();
    while (node != nullptr) {
        Node* next = node->next;
        pool->deallocate(node);
        node = next;
    }
}

} // namespace qevo
