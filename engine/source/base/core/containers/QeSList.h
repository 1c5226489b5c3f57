// Intrusive singly linked list: the nodes live inside the objects that are listed. A node knows
// the list holding it (null while unlinked), so a node is in at most one list and removal
// can tell a stranger from a member. Newest first.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

struct QeSListNode {
    void* owner;       // the QeSList holding the node; null while unlinked
    void* payload;     // what the node stands for (usually the object that contains it)
    QeSListNode* next; // null at the end
};

class QeSList {
public:
    QeSList() : head(nullptr), count(0) {}
    QeSList(const QeSList&) = delete;
    QeSList& operator=(const QeSList&) = delete;
    ~QeSList() { clear(); }

    // Links the node at the front with its payload; 17 when it is in a list already.
    QEerrno pushFront(QeSListNode* node, void* payload);
    // Unlinks the node (its words cleared); 2 when it is not in this list.
    QEerrno remove(QeSListNode* node);
    // Walks the chain clearing each node's owner, payload and link; the list is empty after.
    void clear();
    QeSListNode* first() const { return head; }
    uint32_t size() const { return count; }

private:
    QeSListNode* head;
    uint32_t count;
};

} // namespace qevo
