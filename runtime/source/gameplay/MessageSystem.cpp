// Listener lists by message id. Each list is a pooled QeList of subscription pointers kept in
// ascending priority; nodes never move, so a walk survives insertions. Removal while a
// dispatch runs only nulls the entry (counted in `marked`); compact() unlinks those entries once
// the outermost dispatch has returned.
#include "gameplay/MessageSystem.h"

#include "base/core/QeErrno.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/containers/QeList.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"

#include <cstring>

namespace game {

using qevo::QEerrno;

// Delivers messages to the handlers subscribed under a name, at once through send or later when
// update flushes the byte queue. Names are hashed to ids, and each id has one listener list that
// is created by the first subscription and released when the last one goes. A depth counter shared
// by all lists tells unsubscribe whether it may unlink an entry or must only mark it. Subscribing
// needs a successful initialise; shutdown drops the lists and the queue.
const qevo::QeObjectTypeInfo MessageSystem::typeInfo("MessageSystem", "MessageSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_messagePools[] = {{"UPDATE", "RACE_DATA"}};
const GameSubsystemPools MessageSystem::pools = {s_messagePools, 1};
MessageSystem* MessageSystem::instance = nullptr;

// The listeners of one id. live and marked together equal the number of entries, and the list may
// be released only when both are 0.
struct MessageSystem::Listeners {
    explicit Listeners(qevo::QeIAllocPool& pool, const char* owner) : entries(pool), name(owner) {}
    qevo::QeList<MessageSubscription*> entries; // null: cancelled during a dispatch
    const char* name;    // the name that owns this id
    uint32_t live = 0;   // entries not marked
    uint32_t marked = 0; // entries nulled, waiting for compact()
};

MessageSystem::MessageSystem()
{
    instance = this;
}

MessageSystem::~MessageSystem()
{
    shutdown();
    // A system constructed later may have taken the instance over; it must not be cleared then.
    if (instance == this)
        instance = nullptr;
}

const qevo::QeObjectTypeInfo* MessageSystem::getType() const
{
    return &typeInfo;
}

uint32_t MessageSystem::hashName(const char* name)
{
    return qevo::QeNameHash(name).value;
}

QEerrno MessageSystem::initialise()
{
    QEerrno err = GameSubsystem::initialise();
    if (err != qevo::QE_OK)
        return err;
    qevo::QeIAllocPool* found = findPool("UPDATE", "RACE_DATA");
    if (found == nullptr)
        return qevo::qeSetErrno(qevo::QE_EFAULT);
    return initialiseWithPool(*found);
}

QEerrno MessageSystem::initialiseWithPool(qevo::QeIAllocPool& from)
{
    // A second call keeps the present lists and queue.
    if (listeners != nullptr)
        return qevo::QE_OK;
    ListenerMap* map = qevo::qeNewFromPool<ListenerMap>(&from, from, 8u, kMaxIds, 4.0f, false);
    uint8_t* buffer = static_cast<uint8_t*>(from.allocate(kQueueBytes, 1));
    // Either allocation may have succeeded alone, so both are given back. The members are set only
    // after this test, so a failure leaves the system uninitialised.
    if (map == nullptr || buffer == nullptr) {
        qevo::qeDeleteFromPool(&from, map);
        from.deallocate(buffer);
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    }
    pool = &from;
    listeners = map;
    queue = buffer;
    queueFill = 0;
    active = 1;
    return qevo::QE_OK;
}

QEerrno MessageSystem::update(float)
{
    return flushQueue();
}

QEerrno MessageSystem::shutdown()
{
    GameSubsystem::shutdown();
    if (listeners == nullptr)
        return qevo::QE_OK;
    // This destroys the lists but not the subscriptions they point to, which stay with whoever
    // made them.
    for (ListenerMap::Node* n = listeners->first(); n != listeners->end(); n = ListenerMap::next(n))
        qevo::qeDeleteFromPool(pool, n->value.value);
    qevo::qeDeleteFromPoolAndNull(pool, listeners);
    pool->deallocate(queue);
    queue = nullptr;
    queueFill = 0;
    compactPending = false;
    active = 0;
    return qevo::QE_OK;
}

MessageSystem::Listeners* MessageSystem::findList(uint32_t id) const
{
    if (listeners == nullptr)
        return nullptr;
    Listeners* const* found = listeners->findValue(id);
    return found != nullptr ? *found : nullptr;
}

QEerrno MessageSystem::subscribe(const char* name, MessageSubscription* subscription)
{
    if (listeners == nullptr)
        return qevo::qeSetErrno(qevo::QE_EIO);
    const uint32_t id = hashName(name);
    Listeners* list = findList(id);
    // Two names can hash to the same id. The second is refused while the first still has live
    // entries; the pointer comparison merely saves a strcmp. A list holding only marked entries
    // may be taken over by another name.
    if (list != nullptr && list->live != 0 && list->name != name && strcmp(list->name, name) != 0) {
        qevo::qeTraceChannel("GAME", "MessageSystem: \"%s\" has the id %08x of \"%s\"; not subscribed\n", name, id,
                             list->name);
        return qevo::qeSetErrno(qevo::QE_EEXIST);
    }
    // The name is kept as a pointer, here and in the list, so the string has to outlive both.
    subscription->name = name;
    subscription->id = id;
    if (list == nullptr) {
        list = qevo::qeNewFromPool<Listeners>(pool, *pool, name);
        if (list == nullptr)
            return qevo::qeSetErrno(qevo::QE_ENOMEM);
        // The list is filled before it enters the map, so on failure the map is unchanged and only
        // the list has to be destroyed.
        QEerrno err = list->entries.pushBack(subscription);
        if (err == qevo::QE_OK)
            err = listeners->insert(id, list);
        if (err != qevo::QE_OK) {
            qevo::qeDeleteFromPool(pool, list);
            return qevo::qeSetErrno(err);
        }
        list->live = 1;
        return qevo::QE_OK;
    }
    typedef qevo::QeList<MessageSubscription*> List;
    List::Node* at = list->entries.first();
    // Stops at the first live entry whose priority is not lower, so among equals the newest is
    // called first: with 1, 5, 5 a new 5 goes right after the 1. Marked entries have no priority
    // to compare and are stepped over.
    while (at != list->entries.end() && (at->value == nullptr || at->value->priority < subscription->priority))
        at = List::next(at);
    QEerrno err = list->entries.insert(at, subscription);
    if (err != qevo::QE_OK)
        return err;
    if (list->live == 0)
        list->name = name; // a list waiting for release changes hands
    ++list->live;
    return qevo::QE_OK;
}

// Removes the first entry that holds this subscription; an unknown id or subscription changes
// nothing.
void MessageSystem::unsubscribe(uint32_t id, MessageSubscription* subscription)
{
    Listeners* list = findList(id);
    if (list == nullptr)
        return;
    typedef qevo::QeList<MessageSubscription*> List;
    for (List::Node* n = list->entries.first(); n != list->entries.end(); n = List::next(n)) {
        if (n->value != subscription)
            continue;
        --list->live;
        // The depth covers all lists, so even a removal from a list that is not being walked is
        // only marked while any dispatch runs.
        if (dispatchDepth != 0) {
            n->value = nullptr;
            ++list->marked;
            compactPending = true;
            return;
        }
        list->entries.erase(n);
        if (list->live == 0 && list->marked == 0)
            releaseList(id, list);
        return;
    }
}

void MessageSystem::releaseList(uint32_t id, Listeners* list)
{
    listeners->remove(id);
    qevo::qeDeleteFromPool(pool, list);
}

// Fills in the record's id and size itself and calls the handlers before it returns. The size is
// that of the whole record, header included, as flushQueue expects for queued ones.
void MessageSystem::send(GameMessageHeader* record, const char* name, uint32_t size)
{
    record->id = hashName(name);
    record->size = size;
    Listeners* list = findList(record->id);
    if (list == nullptr)
        return;
    if (list->name != name && strcmp(list->name, name) != 0)
        return; // refused at subscribe: its handlers expect another layout
    deliver(list, record);
}

// Goes by the id alone, without the name check in send, so the record's header must already be
// filled in.
void MessageSystem::dispatch(const GameMessageHeader* record)
{
    if (Listeners* list = findList(record->id))
        deliver(list, record);
}

void MessageSystem::deliver(Listeners* list, const GameMessageHeader* record)
{
    // No node is unlinked while dispatchDepth > 0, so the running entry's next link is always
    // valid after its handler returns, and an entry inserted behind it is reached too.
    typedef qevo::QeList<MessageSubscription*> List;
    // Handlers may send in turn. A nested send takes the depth from 1 to 2 and back to 1, so only
    // the outermost return, at 0, compacts.
    ++dispatchDepth;
    for (List::Node* n = list->entries.first(); n != list->entries.end(); n = List::next(n)) {
        // An entry cancelled earlier in this same dispatch is null and is no longer called.
        if (MessageSubscription* s = n->value)
            s->handler(s->target, record);
    }
    if (--dispatchDepth == 0 && compactPending)
        compact();
}

void MessageSystem::compact()
{
    // The flag does not say which lists have marked entries, so the whole map is gone through.
    compactPending = false;
    typedef qevo::QeList<MessageSubscription*> List;
    for (ListenerMap::Node* n = listeners->first(); n != listeners->end();) {
        Listeners* list = n->value.value;
        if (list->marked != 0) {
            for (List::Node* e = list->entries.first(); e != list->entries.end();)
                e = e->value == nullptr ? list->entries.erase(e) : List::next(e);
            list->marked = 0;
        }
        // With the marked entries unlinked, live 0 means the list is empty. A list that gained a
        // subscription after its last removal has live above 0 and stays.
        if (list->live == 0) {
            qevo::qeDeleteFromPool(pool, list);
            // erase returns the following node; the loop header therefore does no stepping of its
            // own.
            n = listeners->erase(n);
            continue;
        }
        n = ListenerMap::next(n);
    }
}

QEerrno MessageSystem::flushQueue()
{
    // Fill is read again after each record, so records queued by handlers go out in this flush.
    uint32_t at = 0;
    while (at + sizeof(GameMessageHeader) <= queueFill) {
        GameMessageHeader header;
        memcpy(&header, queue + at, sizeof(header));
        // A size below the header's could keep the walk from moving on, and one beyond the fill
        // would run past the queued bytes. With a fill of 40 and at 24, a size above 16 ends the
        // flush, and the remaining bytes are dropped by the reset below.
        if (header.size < sizeof(GameMessageHeader) || header.size > queueFill - at)
            break;
        dispatch(reinterpret_cast<const GameMessageHeader*>(queue + at));
        at += header.size;
    }
    // Reset only after the walk, so that records added by handlers land behind the one being
    // delivered and do not overwrite it.
    queueFill = 0;
    return qevo::QE_OK;
}

uint32_t MessageSystem::countSubscriptions(uint32_t id) const
{
    const Listeners* list = findList(id);
    // Marked entries are not counted, so a cancelled subscription drops out at once, even during a
    // dispatch.
    return list != nullptr ? list->live : 0;
}

bool MessageSystem::hasList(uint32_t id) const
{
    // Can be true while countSubscriptions gives 0, when a list of marked entries still waits for
    // compact.
    return findList(id) != nullptr;
}

} // namespace game
