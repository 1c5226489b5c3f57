// The broadcaster: a named object that re-posts each pending broadcast item to every queue
// subscribed to the item's type name. The frame loop delivers once per frame on the main
// thread; items may be queued from any thread.
#pragma once
#include <cstdint>
#include <new>

#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"
#include "tasks/messaging/QeLockedList.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/messaging/QeNamedObject.h"

namespace qevo {

class QeIAllocPool;
template <class T> class QeArray;

// A pending item: carries a message copy and posts copies of it.
class QeBroadcastItem {
public:
    virtual ~QeBroadcastItem() {}
    virtual const char* getTypeName() const = 0;
    // Posts a copy into the referenced queue (nothing for a null reference or another object).
    virtual void postTo(const QeRef& queue) = 0;
};

template <class T>
class QeBroadcastItemOf : public QeBroadcastItem {
public:
    explicit QeBroadcastItemOf(const T& source) : message(source) {}
    const char* getTypeName() const override { return message.getTypeName(); }
    void postTo(const QeRef& queue) override
    {
        if (QeMessageQueue* q = queue.getQueue())
            q->post(message);
    }

private:
    T message;
};

class QeBroadcaster : public QeNamedObject {
public:
    // Items come from itemPool, pending-list nodes and subscriptions from nodePool.
    QeBroadcaster(const char* name, QeIAllocPool* itemPool, QeIAllocPool* nodePool);
    ~QeBroadcaster() override;

    // Subscribes the queue named `queueName` to messages of `typeName` (both cut to 63
    // characters); 12 when the pool refuses.
    QEerrno subscribe(const char* typeName, const char* queueName);
    // Queues a copy of `message` for the next delivery; 12 when a pool refuses.
    template <class T>
    QEerrno broadcast(const T& message)
    {
        void* memory = allocateItem(sizeof(QeBroadcastItemOf<T>), alignof(QeBroadcastItemOf<T>));
        if (memory == nullptr)
            return qeSetErrno(QE_ENOMEM);
        return queueItem(new (memory) QeBroadcastItemOf<T>(message));
    }
    // Delivers every pending item to its subscribers; 0.
    QEerrno deliverPending();
    uint32_t subscriptionCount() const;

private:
    struct Subscription {
        char typeName[64];
        char queueName[64];
    };
    void* allocateItem(uint32_t size, uint32_t alignment);
    QEerrno queueItem(QeBroadcastItem* item);
    void freeItem(QeBroadcastItem* item);

    QeArray<Subscription*>* subscriptions; // by type name (character order), equal names in arrival order
    QeIAllocPool* itemPool;
    QeIAllocPool* nodePool;
    QeCriticalSection lock; // releases of items
    QeLockedList pending;
};

} // namespace qevo
