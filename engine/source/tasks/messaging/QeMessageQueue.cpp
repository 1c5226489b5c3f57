// Message queues. Posting takes a slot for the copy and links it in one pass through the
// queue's lock; dispatch takes the whole chain in one pass and runs the handlers with no lock
// held, so a handler may post into any queue, this one included. Handled messages' slots go
// back to posters without the lock (see QeMessageStore). What a stop or a "not now" leaves of
// the chain goes back in front of the queue, so the order is the order of posting. The wake
// event is set after the lock is left, so posters never wait behind one that wakes the owner.
#include "tasks/messaging/QeMessageQueue.h"

#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "tasks/messaging/QeNameTable.h"

namespace qevo {

// Type name -> handler record (plain queue).
struct QeMessageHandlerMap {
    explicit QeMessageHandlerMap(QeIAllocPool& pool) : map(pool) {}
    QeNameTable<QeMessageHandler*> map;
};

// Type name -> array of handler records, newest first (multicast queue).
struct QeMulticastMessageQueue::MulticastMap {
    explicit MulticastMap(QeIAllocPool& pool) : map(pool) {}
    QeNameTable<QeArray<QeMessageHandler*>*> map;
};

namespace {

QeMessageHandler* newRecord(QeIAllocPool* pool, QeMessageCallback callback, void* context)
{
    QeMessageHandler* record = static_cast<QeMessageHandler*>(pool->allocate(sizeof(QeMessageHandler), 4));
    if (record != nullptr) {
        record->callback = callback;
        record->context = context;
    }
    return record;
}

} // namespace

QeMessageQueue::QeMessageQueue(QeIAllocPool* messagePoolIn, QeIAllocPool* handlerPoolIn, const char* name)
    : QeMessageQueue(messagePoolIn, handlerPoolIn, name, true)
{
}

QeMessageQueue::QeMessageQueue(QeIAllocPool* messagePoolIn, QeIAllocPool* handlerPoolIn, const char* name,
                               bool singleHandlersIn)
    : QeNamedObject(name), head(nullptr), tail(nullptr), open(false), messagePool(messagePoolIn),
      handlerPool(handlerPoolIn), handlers(nullptr), singleHandlers(singleHandlersIn), lastTypeName(nullptr),
      lastHandler(nullptr), wakeEvent(false, false), wakePending(false), dispatching(0), store(messagePoolIn)
{
    buildHandlerMap(); // a refusal leaves the queue open with no handlers until a registration finds room
    __atomic_store_n(&open, true, __ATOMIC_RELEASE);
}

QeMessageQueue::~QeMessageQueue()
{
    drain();
    if (handlers != nullptr) {
        handlers->map.forEach([this](QeNameTable<QeMessageHandler*>::Entry& e) { handlerPool->deallocate(e.value); });
        qeDeleteFromPool(handlerPool, handlers);
    }
}

void QeMessageQueue::drain()
{
    __atomic_store_n(&open, false, __ATOMIC_RELEASE);
    lock.lock();
    while (head != nullptr) {
        QeMessage* message = head;
        head = message->next;
        message->~QeMessage();
        store.freeLocked(message);
    }
    store.releaseLocked();
    lock.unlock();
}

QEerrno QeMessageQueue::postCopy(const QeMessage& message, uint32_t size, uint32_t alignment, CopyFunction copy)
{
    if (!isOpen())
        return qeSetErrno(QE_EDOOFUS);
    lock.lock();
    void* memory = store.allocateLocked(size, alignment, copy);
    if (memory == nullptr) {
        lock.unlock();
        return qeSetErrno(QE_ENOMEM);
    }
    QeMessage* queued = copy(memory, message);
    queued->next = nullptr;
    if (head == nullptr)
        head = queued;
    else
        tail->next = queued;
    tail = queued;
    // wakePending is cleared only under this lock by an owner that found the queue empty and
    // reset the event there, so the set below comes after that reset: no post is lost, and an
    // owner already woken costs the post nothing. A set that comes late may find the queue
    // emptied meanwhile; the owner then wakes once for nothing and resets the event again.
    const bool wake = !wakePending;
    wakePending = true;
    lock.unlock();
    if (wake)
        wakeEvent.set();
    return QE_OK;
}

bool QeMessageQueue::buildHandlerMap()
{
    if (handlers == nullptr && singleHandlers)
        handlers = qeNewFromPool<QeMessageHandlerMap>(handlerPool, *handlerPool);
    return handlers != nullptr;
}

void QeMessageQueue::setHandler(const char* typeName, QeMessageHandler* record)
{
    if (!buildHandlerMap()) {
        handlerPool->deallocate(record);
        return;
    }
    lastTypeName = nullptr;
    auto node = handlers->map.find(typeName);
    if (node != nullptr) {
        handlerPool->deallocate(node->value);
        node->value = record;
        return;
    }
    // A full map leaves the type name without a handler.
    if (handlers->map.insert(typeName, record) != QE_OK)
        handlerPool->deallocate(record);
}

QEerrno QeMessageQueue::registerHandlerFor(const char* typeName, QeMessageCallback callback, void* context)
{
    if (!isOpen() || !singleHandlers)
        return qeSetErrno(QE_EDOOFUS);
    if (!buildHandlerMap())
        return qeSetErrno(QE_ENOMEM);
    QeMessageHandler* record = newRecord(handlerPool, callback, context);
    if (record == nullptr)
        return qeSetErrno(QE_ENOMEM);
    setHandler(typeName, record);
    return QE_OK;
}

QEerrno QeMessageQueue::unregisterHandlerFor(const char* typeName, QeMessageCallback callback, void* context)
{
    auto node = handlers != nullptr ? handlers->map.find(typeName) : nullptr;
    if (node == nullptr || node->value->callback != callback || node->value->context != context)
        return qeSetErrno(QE_ENOENT);
    handlerPool->deallocate(node->value);
    handlers->map.erase(typeName);
    lastTypeName = nullptr;
    return QE_OK;
}

QeMessage* QeMessageQueue::pop()
{
    lock.lock();
    QeMessage* message = head;
    if (message == nullptr) {
        foundEmptyLocked(__atomic_load_n(&dispatching, __ATOMIC_RELAXED) == 0);
        lock.unlock();
        return nullptr;
    }
    // The caller gives the message straight back to the pool, so it leaves its slot for a
    // block of its own.
    QeMessage* own = store.copyOutLocked(*message);
    if (own != nullptr) {
        head = message->next;
        message->~QeMessage();
        store.freeLocked(message);
        own->next = nullptr;
    }
    lock.unlock();
    return own;
}

QeMessage* QeMessageQueue::takeAllLocked(QeMessage** last)
{
    QeMessage* first = head;
    if (first != nullptr) {
        *last = tail;
        head = nullptr;
        return first;
    }
    // Only the outermost dispatch may give the memory back: an inner one (a handler that
    // dispatches its own queue) runs while the outer still holds messages.
    foundEmptyLocked(__atomic_load_n(&dispatching, __ATOMIC_RELAXED) == 1);
    return nullptr;
}

void QeMessageQueue::foundEmptyLocked(bool quiet)
{
    // A quiet queue holds no pool memory.
    if (quiet)
        store.releaseLocked();
    // Reset even when no post is pending: a late set from a post already taken may have left
    // the event set with nothing queued.
    wakePending = false;
    wakeEvent.reset();
}

bool QeMessageQueue::putBackLocked(QeMessage* first, QeMessage* last)
{
    last->next = head;
    if (head == nullptr)
        tail = last;
    head = first;
    // A pop by a handler may have found the queue empty meanwhile.
    const bool wake = !wakePending;
    wakePending = true;
    return wake;
}

uint32_t QeMessageQueue::handle(QeMessage* message)
{
    const char* typeName = message->getTypeName();
    if (typeName != lastTypeName) {
        if (handlers == nullptr)
            return QE_DISPATCH_CONTINUE; // nothing registered yet: dropped unseen
        auto node = handlers->map.find(typeName);
        lastTypeName = typeName;
        lastHandler = node != nullptr ? node->value : nullptr;
    }
    if (lastHandler == nullptr)
        return QE_DISPATCH_CONTINUE; // no handler: dropped unseen
    return lastHandler->callback(lastHandler->context, message);
}

void QeMessageQueue::dispatch()
{
    // Handled messages' slots are handed to posters in groups of this many, so posters do not
    // wait for the whole chain before they can reuse them.
    const uint32_t RETIRE_GROUP = 32;
    if (!isOpen())
        return;
    __atomic_store_n(&dispatching, dispatching + 1, __ATOMIC_RELAXED);
    QeMessage* last = nullptr;
    lock.lock();
    store.freeReturnedSinglesLocked();
    QeMessage* chain = takeAllLocked(&last);
    lock.unlock();
    uint32_t retiredCount = 0;
    while (chain != nullptr) {
        QeMessage* message = chain;
        chain = message->next;
        message->next = nullptr;
        const uint32_t result = handle(message);
        // Anything but the two "continue" results ends the dispatch.
        const bool goOn = result == QE_DISPATCH_CONTINUE || result == QE_DISPATCH_HANDLED_NEXT;
        if (result != QE_DISPATCH_NOT_NOW) {
            message->~QeMessage();
            store.retire(message);
            if (goOn && chain != nullptr && ++retiredCount < RETIRE_GROUP)
                continue;
        } else {
            message->next = chain;
            if (chain == nullptr)
                last = message;
            chain = message;
        }
        store.publish();
        retiredCount = 0;
        if (!goOn) {
            if (chain != nullptr) {
                lock.lock();
                const bool wake = putBackLocked(chain, last);
                lock.unlock();
                if (wake)
                    wakeEvent.set();
            }
            break; // a stop with nothing behind it leaves finding the queue empty to a later pass
        }
        if (chain == nullptr) {
            lock.lock();
            store.freeReturnedSinglesLocked();
            chain = takeAllLocked(&last);
            lock.unlock();
        }
    }
    __atomic_store_n(&dispatching, dispatching - 1, __ATOMIC_RELAXED);
}

QEerrno QeMessageQueue::wait(uint32_t milliseconds)
{
    return wakeEvent.wait(milliseconds);
}

QEerrno QeMessageQueue::tryWait()
{
    return wakeEvent.tryWait();
}

QeHandle QeMessageQueue::getHandle() const
{
    return wakeEvent.getHandle();
}

bool QeMessageQueue::sameHandle(const QeHandle& handle) const
{
    return wakeEvent.sameHandle(handle);
}

// ---- multicast ----

QeMulticastMessageQueue::QeMulticastMessageQueue(QeIAllocPool* messagePoolIn, QeIAllocPool* handlerPoolIn,
                                                 const char* name)
    : QeMessageQueue(messagePoolIn, handlerPoolIn, name, false), lists(nullptr), dispatchDepth(0),
      removalsPending(false)
{
    buildLists(); // as the plain queue: a refusal is retried by the next registration
}

QeMulticastMessageQueue::~QeMulticastMessageQueue()
{
    drain();
    if (lists != nullptr) {
        // The records still held are given back as well, as the plain queue does.
        lists->map.forEach([this](QeNameTable<QeArray<QeMessageHandler*>*>::Entry& e) {
            for (uint32_t i = 0; i < e.value->size(); ++i)
                handlerPool->deallocate((*e.value)[i]);
            qeDeleteFromPool(handlerPool, e.value);
        });
        qeDeleteFromPool(handlerPool, lists);
    }
}

bool QeMulticastMessageQueue::buildLists()
{
    if (lists == nullptr)
        lists = qeNewFromPool<MulticastMap>(handlerPool, *handlerPool);
    return lists != nullptr;
}

void QeMulticastMessageQueue::addHandler(const char* typeName, QeMessageHandler* record)
{
    handlerLock.lock();
    if (!buildLists()) {
        handlerPool->deallocate(record);
        handlerLock.unlock();
        return;
    }
    auto node = lists->map.find(typeName);
    QEerrno err;
    if (node != nullptr) {
        err = node->value->insertAt(0, record);
    } else {
        QeArray<QeMessageHandler*>* array = qeNewFromPool<QeArray<QeMessageHandler*>>(handlerPool, *handlerPool);
        err = array != nullptr ? array->pushBack(record) : QE_ENOMEM;
        if (err == QE_OK)
            err = lists->map.insert(typeName, array);
        if (err != QE_OK)
            qeDeleteFromPool(handlerPool, array);
    }
    if (err != QE_OK)
        handlerPool->deallocate(record);
    handlerLock.unlock();
}

void QeMulticastMessageQueue::removeHandler(const char* typeName, const QeMessageHandler& match)
{
    handlerLock.lock();
    auto node = lists != nullptr ? lists->map.find(typeName) : nullptr;
    if (node != nullptr) {
        QeArray<QeMessageHandler*>* array = node->value;
        for (uint32_t i = 0; i < array->size();) {
            QeMessageHandler* record = (*array)[i];
            if (record->callback != match.callback || record->context != match.context) {
                ++i;
            } else if (dispatchDepth > 0) {
                // A dispatch may be walking this array: the record stays until it is done.
                record->callback = nullptr;
                removalsPending = true;
                ++i;
            } else {
                handlerPool->deallocate(record);
                array->eraseAt(i);
            }
        }
        if (dispatchDepth == 0)
            eraseIfEmpty(typeName);
    }
    handlerLock.unlock();
}

void QeMulticastMessageQueue::eraseIfEmpty(const char* typeName)
{
    auto node = lists->map.find(typeName);
    if (node != nullptr && node->value->size() == 0) {
        qeDeleteFromPool(handlerPool, node->value);
        lists->map.erase(typeName);
    }
}

void QeMulticastMessageQueue::purgeRemoved()
{
    removalsPending = false;
    const char* emptied = nullptr;
    lists->map.forEach([this, &emptied](QeNameTable<QeArray<QeMessageHandler*>*>::Entry& e) {
        QeArray<QeMessageHandler*>& array = *e.value;
        for (uint32_t i = 0; i < array.size();) {
            if (array[i]->callback != nullptr) {
                ++i;
                continue;
            }
            handlerPool->deallocate(array[i]);
            array.eraseAt(i);
        }
        if (array.size() == 0 && emptied == nullptr)
            emptied = e.key;
    });
    // The map cannot lose entries while it is walked: empty lists go one walk at a time.
    while (emptied != nullptr) {
        eraseIfEmpty(emptied);
        emptied = nullptr;
        lists->map.forEach([&emptied](QeNameTable<QeArray<QeMessageHandler*>*>::Entry& e) {
            if (e.value->size() == 0 && emptied == nullptr)
                emptied = e.key;
        });
    }
}

QEerrno QeMulticastMessageQueue::registerMulticastHandlerFor(const char* typeName, QeMessageCallback callback,
                                                             void* context)
{
    if (!isOpen())
        return qeSetErrno(QE_EDOOFUS);
    handlerLock.lock();
    const bool haveLists = buildLists();
    handlerLock.unlock();
    if (!haveLists)
        return qeSetErrno(QE_ENOMEM);
    QeMessageHandler* record = newRecord(handlerPool, callback, context);
    if (record == nullptr)
        return qeSetErrno(QE_ENOMEM);
    addHandler(typeName, record);
    return QE_OK;
}

QEerrno QeMulticastMessageQueue::unregisterMulticastHandlerFor(const char* typeName, QeMessageCallback callback,
                                                               void* context)
{
    if (!isOpen())
        return qeSetErrno(QE_EDOOFUS);
    removeHandler(typeName, QeMessageHandler{callback, context});
    return QE_OK;
}

uint32_t QeMulticastMessageQueue::handlerCount(const char* typeName)
{
    handlerLock.lock();
    auto node = lists != nullptr ? lists->map.find(typeName) : nullptr;
    uint32_t n = 0;
    for (uint32_t i = 0; node != nullptr && i < node->value->size(); ++i) {
        if ((*node->value)[i]->callback != nullptr)
            ++n;
    }
    handlerLock.unlock();
    return n;
}

// The lock is left while a handler runs, so handlers may add and remove handlers; the array
// stays while dispatchDepth is not 0 and only grows at the front meanwhile.
uint32_t QeMulticastMessageQueue::handle(QeMessage* message)
{
    handlerLock.lock();
    auto node = lists != nullptr ? lists->map.find(message->getTypeName()) : nullptr;
    if (node == nullptr) {
        handlerLock.unlock();
        return QE_DISPATCH_CONTINUE;
    }
    QeArray<QeMessageHandler*>* array = node->value;
    ++dispatchDepth;
    uint32_t result = QE_DISPATCH_CONTINUE;
    for (uint32_t i = 0; i < array->size(); ++i) {
        const QeMessageHandler call = *(*array)[i];
        if (call.callback == nullptr) // removed during this dispatch
            continue;
        const uint32_t sizeBefore = array->size();
        handlerLock.unlock();
        result = call.callback(call.context, message);
        handlerLock.lock();
        i += array->size() - sizeBefore; // handlers added meanwhile went in front of this one
        if (result != QE_DISPATCH_CONTINUE)
            break;
    }
    if (--dispatchDepth == 0 && removalsPending)
        purgeRemoved();
    handlerLock.unlock();
    return result;
}

QEerrno QeMulticastMessageQueue::subscribeExitNow(QeMulticastMessageQueue& queue, void* context,
                                                  QeMessageCallback callback)
{
    return queue.registerMulticastHandlerFor("exitNow", callback, context);
}

} // namespace qevo
