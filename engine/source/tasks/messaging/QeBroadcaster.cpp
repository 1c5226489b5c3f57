// Broadcast delivery: take each pending item, post a copy to every subscribed queue that the
// directory knows, then free the item.
#include "tasks/messaging/QeBroadcaster.h"

#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "tasks/messaging/QeInterThreadDirectory.h"

namespace qevo {

// Fans each queued message out to the queues subscribed to its type name. Subscribing keeps a
// sorted list of type and queue names; queueing puts an item from itemPool on the pending list;
// delivery drains that list, resolves each matching queue by name through the inter-thread
// directory, posts and then frees the item. Subscriptions hold names rather than pointers, so a
// queue may register after it was subscribed.
QeBroadcaster::QeBroadcaster(const char* name, QeIAllocPool* itemPoolIn, QeIAllocPool* nodePoolIn)
    : QeNamedObject(name), subscriptions(nullptr), itemPool(itemPoolIn), nodePool(nodePoolIn), pending(nodePoolIn)
{
    subscriptions = qeNewFromPool<QeArray<Subscription*>>(nodePool, *nodePool);
}

QeBroadcaster::~QeBroadcaster()
{
    // Items never delivered are destroyed here. Further down, the subscription records go before
    // the array that holds the pointers to them.
    lock.lock();
    while (QeBroadcastItem* item = static_cast<QeBroadcastItem*>(pending.takeFirst()))
        qeDeleteFromPool(itemPool, item);
    lock.unlock();
    pending.destroy();
    if (subscriptions != nullptr) {
        for (uint32_t i = 0; i < subscriptions->size(); ++i)
            nodePool->deallocate((*subscriptions)[i]);
        qeDeleteFromPool(nodePool, subscriptions);
    }
}

QEerrno QeBroadcaster::subscribe(const char* typeName, const char* queueName)
{
    if (subscriptions == nullptr)
        return qeSetErrno(QE_ENOMEM);
    Subscription* s = static_cast<Subscription*>(nodePool->allocate(sizeof(Subscription), alignof(Subscription)));
    if (s == nullptr)
        return qeSetErrno(QE_ENOMEM);
    qeStringCopy(s->typeName, typeName, sizeof(s->typeName));
    qeStringCopy(s->queueName, queueName, sizeof(s->queueName));
    // Walks back from the end past greater names only, so a new entry lands after its equals:
    // adding B to A, B, B, C stops at index 3.
    uint32_t at = subscriptions->size();
    while (at > 0 && qeStringCompare((*subscriptions)[at - 1]->typeName, s->typeName) > 0)
        --at;
    const QEerrno err = subscriptions->insertAt(at, s);
    if (err != QE_OK)
        nodePool->deallocate(s);
    return err;
}

uint32_t QeBroadcaster::subscriptionCount() const
{
    return subscriptions != nullptr ? subscriptions->size() : 0;
}

void* QeBroadcaster::allocateItem(uint32_t size, uint32_t alignment)
{
    return itemPool->allocate(size, alignment < 4 ? 4 : alignment);
}

QEerrno QeBroadcaster::queueItem(QeBroadcastItem* item)
{
    // The item is given up by the caller here: a failed push frees it, so it must not be touched
    // after an error.
    const QEerrno err = pending.push(item);
    if (err != QE_OK)
        freeItem(item);
    return err;
}

void QeBroadcaster::freeItem(QeBroadcastItem* item)
{
    lock.lock();
    qeDeleteFromPool(itemPool, item);
    lock.unlock();
}

QEerrno QeBroadcaster::deliverPending()
{
    while (QeBroadcastItem* item = static_cast<QeBroadcastItem*>(pending.takeFirst())) {
        char typeName[64];
        // Cut to 63 characters just as subscribe cuts its copy, so a 70-character type name still
        // matches its subscription.
        qeStringCopy(typeName, item->getTypeName(), sizeof(typeName));
        for (uint32_t i = 0; i < subscriptionCount(); ++i) {
            const Subscription* s = (*subscriptions)[i];
            if (qeStringCompare(s->typeName, typeName) != 0)
                continue;
            QeRef queue = QeInterThreadDirectory::lookup(s->queueName);
            item->postTo(queue);
        }
        freeItem(item);
    }
    return QE_OK;
}

} // namespace qevo
