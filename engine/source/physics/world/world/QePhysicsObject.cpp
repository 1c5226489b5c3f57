// Intrusive object lists of the core world.
#include "physics/world/world/QePhysicsObject.h"

#include "base/core/QeAssert.h"

namespace qevo {

// Keeps an intrusive doubly linked list in which adding and removing a node take constant time, by
// rewriting the neighbours' links and the head, while contains walks from the head.
void QePhysicsObjectList::pushFront(QePhysicsListNode* node)
{
    node->prev = nullptr;
    node->next = head;
    if (head != nullptr)
        head->prev = node;
    head = node;
    ++count;
}

void QePhysicsObjectList::remove(QePhysicsListNode* node)
{
    QE_ASSERT(count > 0);
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        head = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    // Cleared last, because both branches above still read these links.
    node->next = node->prev = nullptr;
    --count;
}

bool QePhysicsObjectList::contains(const QePhysicsListNode* node) const
{
    for (const QePhysicsListNode* n = head; n != nullptr; n = n->next)
        if (n == node)
            return true;
    return false;
}

} // namespace qevo
