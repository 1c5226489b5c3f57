// A pooled first-in-first-out list of pointers with its own lock; the pending lists of the
// broadcaster and the worker sets. Each operation holds the lock only for the linking.
#pragma once

#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"

namespace qevo {

class QeIAllocPool;

class QeLockedList {
public:
    struct Node {
        Node* next;
        void* item;
    };

    explicit QeLockedList(QeIAllocPool* pool); // nodes come from `pool`; not owned
    ~QeLockedList();                           // destroy()
    QeLockedList(const QeLockedList&) = delete;
    QeLockedList& operator=(const QeLockedList&) = delete;

    QEerrno push(void* item); // 12 when the pool refuses a node
    bool isEmpty();
    void remove(Node* node);  // a node not in the list changes nothing
    Node* peekFirst();        // the oldest node, still linked; null when empty
    void* takeFirst();        // the oldest item, or null when empty
    // Removes and returns the first item for which `accept` is true (oldest first), or null.
    // `accept` runs under the list's lock.
    void* takeFirstMatching(bool (*accept)(void* item, void* context), void* context);
    void destroy();           // frees every node; the items are the caller's

    QeCriticalSection& getLock() { return lock; }

private:
    void unlink(Node* previous, Node* node); // under the lock; previous is null for the head
    void* release(Node* node);               // outside the lock: frees the node, gives its item

    QeIAllocPool* pool;
    QeCriticalSection lock;
    Node* head;
    Node* tail;
};

} // namespace qevo
