// Intrusive singly linked list.
#include "base/core/containers/QeSList.h"

namespace qevo {

// Links and unlinks nodes that the caller stores, without allocating; the owner word decides
// membership before the chain is touched, so a node must start with it null.
QEerrno QeSList::pushFront(QeSListNode* node, void* payload)
{
    if (node->owner != nullptr)
        return qeSetErrno(QE_EEXIST);
    node->owner = this;
    node->payload = payload;
    node->next = head;
    head = node;
    ++count;
    return QE_OK;
}

QEerrno QeSList::remove(QeSListNode* node)
{
    if (node->owner != this)
        return qeSetErrno(QE_ENOENT);
    // Following the address of each link lets the head be unlinked like any other node.
    QeSListNode** link = &head;
    while (*link != node)
        link = &(*link)->next;
    *link = node->next;
    node->owner = nullptr;
    node->payload = nullptr;
    node->next = nullptr;
    --count;
    return QE_OK;
}

void QeSList::clear()
{
    QeSListNode* node = head;
    while (node != nullptr) {
        // Read first, because the node's own link is cleared below.
        QeSListNode* next = node->next;
        node->owner = nullptr;
        node->payload = nullptr;
        node->next = nullptr;
        node = next;
    }
    head = nullptr;
    count = 0;
}

} // namespace qevo
