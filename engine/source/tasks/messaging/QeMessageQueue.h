// A named message queue owned by one thread. Any thread posts a copy of a message (from the
// queue's message pool); the owner dispatches once per loop, calling the handler registered
// for each message's type name outside the lock. The queue is a wait object: it is signalled
// while messages are queued.
#pragma once
#include <new>

#include "base/core/threads/QeCriticalSection.h"
#include "base/core/threads/QeEvent.h"
#include "tasks/messaging/QeMessage.h"
#include "tasks/messaging/QeMessageStore.h"
#include "tasks/messaging/QeNamedObject.h"

namespace qevo {

class QeIAllocPool;
struct QeMessageHandlerMap;

class QeMessageQueue : public QeNamedObject, public QeSyncObject {
public:
    // Pools are not owned and must outlive the queue; the directory must be initialised.
    QeMessageQueue(QeIAllocPool* messagePool, QeIAllocPool* handlerPool, const char* name);
    ~QeMessageQueue() override;

    // Posts a copy of `message`: 0; 88 when the queue is not open; 12 when the message pool
    // is full (the queue is unchanged). The caller keeps its own object.
    template <class T>
    QEerrno post(const T& message)
    {
        return postCopy(message, sizeof(T), alignof(T) < 4 ? 4 : alignof(T), &copyMessage<T>);
    }

    // Registers the handler of message class T (its type name taken from a temporary T):
    // 0, 88 when not open, 12 when the handler pool refuses the record (or the handler map, which
    // a pool that was full when the queue was built could not give).
    template <class T>
    QEerrno registerHandler(QeMessageCallback callback, void* context)
    {
        const T probe;
        return registerHandlerFor(probe.getTypeName(), callback, context);
    }
    QEerrno registerHandlerFor(const char* typeName, QeMessageCallback callback, void* context);
    // Removes the handler of message class T if it is still `callback` with `context` (a later
    // registration for the type is left alone): 0, or 2 when that handler is not registered.
    // The owner's thread, outside a dispatch of the type's messages.
    template <class T>
    QEerrno unregisterHandler(QeMessageCallback callback, void* context)
    {
        const T probe;
        return unregisterHandlerFor(probe.getTypeName(), callback, context);
    }
    QEerrno unregisterHandlerFor(const char* typeName, QeMessageCallback callback, void* context);
    // Registers `record` (from the handler pool, now owned by the queue) for the type name,
    // freeing a record it replaces (or `record` itself when there is no map). No lock: the
    // owner's thread, before others post.
    void setHandler(const char* typeName, QeMessageHandler* record);

    // The head, or null (the wake event is then reset). The caller destroys the message and
    // gives its memory back to the message pool. Null also when the pool has no room for that
    // block: the message then stays queued.
    QeMessage* pop();
    // The owner's loop: handles messages until one says stop or not now, or the queue is empty.
    virtual void dispatch();
    bool isOpen() const { return __atomic_load_n(&open, __ATOMIC_ACQUIRE); } // any thread

    // Wait-object operations act on the wake event.
    QEerrno wait(uint32_t milliseconds) override;
    QEerrno tryWait() override;
    QeHandle getHandle() const override;
    bool sameHandle(const QeHandle& handle) const override;
    QeMessageQueue* asMessageQueue() override { return this; }

protected:
    typedef QeMessageCopyFunction CopyFunction;
    template <class T>
    static QeMessage* copyMessage(void* memory, const QeMessage& source)
    {
        return new (memory) T(static_cast<const T&>(source));
    }

    // Builds the single-handler map unless the derived queue keeps its own.
    QeMessageQueue(QeIAllocPool* messagePool, QeIAllocPool* handlerPool, const char* name, bool singleHandlers);
    bool buildHandlerMap(); // builds the single-handler map if missing; false when it cannot be had
    QEerrno postCopy(const QeMessage& message, uint32_t size, uint32_t alignment, CopyFunction copy);
    // The result of handling one message (0 when its type has no handler).
    virtual uint32_t handle(QeMessage* message);
    void drain(); // closes and frees every queued message
    // The rest below runs with the lock held.
    // Unlinks every queued message (the chain runs to *last); when none, clears the wake.
    QeMessage* takeAllLocked(QeMessage** last);
    // Resets the wake event; with no message in the owner's hands, the memory goes back too.
    void foundEmptyLocked(bool quiet);
    // Puts the chain first .. last back in front of the queue, so it is dispatched first; true
    // when the caller must set the wake event once it has left the lock.
    bool putBackLocked(QeMessage* first, QeMessage* last);

    QeMessage* head;
    QeMessage* tail; // meaningful only while head is not null
    bool open; // atomic: read by posting threads
    QeIAllocPool* messagePool;
    QeIAllocPool* handlerPool;
    QeMessageHandlerMap* handlers; // type name -> handler record; null in derived queues or until the pool has room
    bool singleHandlers;           // the queue keeps `handlers` (false in derived queues)
    // Owner's thread: the record last found and the type name text it was found for. Type names
    // are constant texts, so one address always names the same handler until setHandler runs.
    const char* lastTypeName;
    QeMessageHandler* lastHandler; // null: no handler for lastTypeName
    QeEvent wakeEvent;             // manual reset: set by post, reset when found empty
    QeCriticalSection lock;        // head, tail, the links, wakePending and the store's free lists
    bool wakePending;              // a post has set (or is about to set) wakeEvent since the last reset
    uint32_t dispatching;          // owner's dispatch calls in progress (atomic: pop may read it)
    // The posted copies' memory; runs of it go back to messagePool whenever the queue is found
    // empty outside a handler, so a quiet queue holds none.
    QeMessageStore store;
};

// A queue with a list of handlers per type name, called newest first; used for the world
// messages. Handlers may be added and removed from any thread, and by a handler while it is
// called (itself included): a removal during a dispatch only marks the record, which is freed
// once the message is handled; a handler added during a dispatch hears the next message.
class QeMulticastMessageQueue : public QeMessageQueue {
public:
    QeMulticastMessageQueue(QeIAllocPool* messagePool, QeIAllocPool* handlerPool, const char* name);
    ~QeMulticastMessageQueue() override;

    template <class T>
    QEerrno registerMulticastHandler(QeMessageCallback callback, void* context)
    {
        const T probe;
        return registerMulticastHandlerFor(probe.getTypeName(), callback, context);
    }
    template <class T>
    QEerrno unregisterMulticastHandler(QeMessageCallback callback, void* context)
    {
        const T probe;
        return unregisterMulticastHandlerFor(probe.getTypeName(), callback, context);
    }
    QEerrno registerMulticastHandlerFor(const char* typeName, QeMessageCallback callback, void* context);
    QEerrno unregisterMulticastHandlerFor(const char* typeName, QeMessageCallback callback, void* context);

    // Under handlerLock: inserts `record` (owned from now on) at the front of the type's list;
    // a record that cannot be stored is given back to the handler pool.
    void addHandler(const char* typeName, QeMessageHandler* record);
    // Under handlerLock: removes every record with the same callback and context.
    void removeHandler(const char* typeName, const QeMessageHandler& match);
    uint32_t handlerCount(const char* typeName); // records not removed; for checks

    // Adds a handler for "exitNow" to `queue` (for modules that want to hear about exit):
    // 0, 88 when the queue is closed, 12 when the record cannot be allocated.
    static QEerrno subscribeExitNow(QeMulticastMessageQueue& queue, void* context, QeMessageCallback callback);

protected:
    uint32_t handle(QeMessage* message) override;

private:
    struct MulticastMap;
    bool buildLists(); // under handlerLock: builds the map if missing; false when it cannot be had
    // Under handlerLock with no dispatch running: frees the marked records and empty lists.
    void purgeRemoved();
    void eraseIfEmpty(const char* typeName);

    MulticastMap* lists;          // type name -> array of handler records; null until the pool has room
    QeCriticalSection handlerLock; // lists, the arrays, dispatchDepth and removalsPending
    uint32_t dispatchDepth;        // handle() calls in progress
    bool removalsPending;          // records marked removed (callback null) wait for purgeRemoved
};

} // namespace qevo
