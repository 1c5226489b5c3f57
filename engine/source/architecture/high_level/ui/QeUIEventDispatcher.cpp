// Signal delivery. The ring is full when one more entry would make the write index meet the
// read index; a full ring refuses the newest entry rather than overwrite the oldest, since an
// overwrite would also make the queue look empty and lose every queued signal.
#include "architecture/high_level/ui/QeUIEventDispatcher.h"

#include "architecture/high_level/ui/QeUIBlockPool.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/QeAssert.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QePoolNew.h"

#include <cstring>
#include <new>

namespace qevo {

// Carries signals from the node that fires them to the nodes their links name. Outside a drain,
// dispatch looks up the link and queues it with its sender; drain then runs the hooks and
// delivers, and whatever fires meanwhile skips the ring. Pins find targets through counted handles
// shared by node id, and elements are shared through counted records by element id. Ring entries
// hold raw node and link pointers, so a node's queued signals must be forgotten before its links
// are released or it dies.
static constexpr uint32_t kHandleBuckets = 16;
static constexpr uint32_t kBindingBuckets = 16;
static constexpr uint32_t kOpaque = 0xFFFF;

void QeUIPin::set(uint32_t signal, uint32_t targetId)
{
    handle = nullptr;
    toPin = signal;
    toObject = targetId;
    attributes = nullptr;
}

// A null list means the node has no links yet, and answers like a list without the signal.
static QeUILink* findLink(QeUILinkList* list, uint32_t signal)
{
    if (list == nullptr)
        return nullptr;
    for (QeUILink* link : *list)
        if (link->id == signal)
            return link;
    return nullptr;
}

QeUIEventDispatcher::QeUIEventDispatcher(QeIAllocPool& pool)
    : allocator(&pool), handles(nullptr), bindings(nullptr), bindingPool(nullptr), ring(nullptr), hooks(), readIndex(0), writeIndex(0),
      dropped(0), droppedThisFrame(false), immediate(false), status(QE_OK)
{
    handles = qeNewFromPool<HandleMap>(&pool, pool, kHandleBuckets, kMaxHandles);
    bindings = qeNewFromPool<BindingMap>(&pool, pool, kBindingBuckets, kMaxBindings);
    bindingPool = qeNewFromPool<QeUIBlockPool>(&pool, pool, uint32_t(sizeof(QeUIElementBinding)), kMaxBindings,
                                               QeAllocDesc("UI element bindings"));
    ring = static_cast<RingEntry*>(pool.allocate(sizeof(RingEntry) * kRingCapacity, alignof(RingEntry)));
    if (ring != nullptr)
        memset(static_cast<void*>(ring), 0, sizeof(RingEntry) * kRingCapacity);
    // The pools are asked for only once everything before them was had. A failure is kept in
    // status rather than undone, which is why later methods test these members for null.
    if (handles == nullptr || bindings == nullptr || bindingPool == nullptr || ring == nullptr ||
        qeUICreatePools(pool) != QE_OK)
        status = qeSetErrno(QE_ENOMEM);
}

QeUIEventDispatcher::~QeUIEventDispatcher()
{
    if (handles != nullptr) {
        // Handles are freed here whatever their reference counts, so pins must not be released
        // after the dispatcher is gone.
        for (HandleMap::Node* n = handles->first(); n != handles->end(); n = HandleMap::next(n))
            allocator->deallocate(n->value.value);
        qeDeleteFromPool(allocator, handles);
    }
    if (bindings != nullptr) {
        // Bindings go back before the pool below is deleted, because releaseBinding returns them
        // through it.
        for (BindingMap::Node* n = bindings->first(); n != bindings->end(); n = BindingMap::next(n))
            releaseBinding(n->value.value);
        qeDeleteFromPool(allocator, bindings);
    }
    qeDeleteFromPool(allocator, bindingPool);
    allocator->deallocate(ring);
}

bool QeUIEventDispatcher::runHooks(QeUINodeBase* sender, QeUILink* link, uint32_t signal) const
{
    bool veto = false;
    for (const Hook& hook : hooks)
        if (hook.function != nullptr)
            veto = hook.function(hook.context, sender, link, signal) || veto;
    return veto;
}

void QeUIEventDispatcher::dispatch(QeUINodeBase* sender, uint32_t signal)
{
    QE_ASSERT(sender != nullptr);
    // Hooks run here only during a drain. A queued signal meets them when it is drained, so each
    // hook sees it once.
    const bool vetoed = immediate && runHooks(sender, nullptr, signal);
    // The link may be null and the signal is still queued, so that hooks see signals nobody
    // listens for.
    QeUILink* link = findLink(sender->getEventLinks(), signal);
    if (!immediate) {
        if (ring == nullptr)
            return;
        // One slot stays free to tell full from empty, so 4000 slots hold 3999 signals. With the
        // write index at 3999 the next is 0; if the read index is 0 too, the ring is full.
        const uint32_t next = writeIndex + 1 == kRingCapacity ? 0 : writeIndex + 1;
        if (next == readIndex) {
            ++dropped;
            // Later losses in the same frame are only counted, which keeps a flood of signals from
            // flooding the trace.
            if (!droppedThisFrame)
                qeTraceChannel("UI", "Signal ring full (%u entries): signal %08x of node %08x dropped\n",
                               kRingCapacity - 1, signal, sender->getId());
            droppedThisFrame = true;
            return;
        }
        ring[writeIndex] = RingEntry{sender, link, signal};
        writeIndex = next;
        return;
    }
    if (link != nullptr && !vetoed)
        deliver(*link, sender, sender);
}

void QeUIEventDispatcher::drain()
{
    // Must be set before the loop: signals fired by handlers then bypass the ring, the write index
    // stays put and the loop ends.
    immediate = true;
    while (ring != nullptr && readIndex != writeIndex) {
        // The entry is copied and the read index moved on before any hook or handler runs, so a
        // handler that forgets queued signals touches only those still waiting.
        const RingEntry entry = ring[readIndex];
        readIndex = readIndex + 1 == kRingCapacity ? 0 : readIndex + 1;
        if (entry.sender == nullptr)
            continue; // its node went away after queueing it
        const bool vetoed = runHooks(entry.sender, entry.link, entry.signal);
        if (!vetoed && entry.link != nullptr)
            deliver(*entry.link, entry.sender, entry.sender);
    }
    immediate = false;
    // Lets the first loss of the next frame be traced again.
    droppedThisFrame = false;
}

uint32_t QeUIEventDispatcher::getQueuedCount() const
{
    // When the write index has wrapped, the two stretches are added: read 3998 and write 2 give
    // 4000 - 3998 + 2 = 4. Entries blanked by forgetQueued still count until drained.
    return writeIndex >= readIndex ? writeIndex - readIndex : kRingCapacity - readIndex + writeIndex;
}

void QeUIEventDispatcher::deliver(QeUILink& link, QeUINodeBase* sender, QeUINodeBase* via)
{
    const uint32_t signal = link.id;
    // The size is read again on each turn, so a pin that a handler adds to this link is reached in
    // the same pass.
    for (uint32_t i = 0; i < link.pins.size(); ++i) {
        const QeUIPin* pin = link.pins[i];
        // A pin whose target does not exist at the moment is skipped, not removed; it works again
        // once a node registers under that id.
        if (pin->handle != nullptr && pin->handle->node != nullptr)
            pin->handle->node->onLinkEvent(*pin, sender, via, signal);
    }
}

QEerrno QeUIEventDispatcher::addHook(QeUIDispatchHook function, void* context)
{
    if (function == nullptr)
        return qeSetErrno(QE_EINVAL);
    for (Hook& hook : hooks) {
        // Takes the first free slot, so hooks run in slot order, which differs from the order of
        // adding once a removed slot is reused. The same pair added twice takes two slots and
        // needs two removals.
        if (hook.function == nullptr && hook.context == nullptr) {
            hook = Hook{function, context};
            return QE_OK;
        }
    }
    return qeSetErrno(QE_ENOMEM);
}

QEerrno QeUIEventDispatcher::removeHook(QeUIDispatchHook function, void* context)
{
    for (Hook& hook : hooks) {
        if (hook.function == function && hook.context == context) {
            hook = Hook{nullptr, nullptr};
            return QE_OK;
        }
    }
    return qeSetErrno(QE_ENOENT);
}

QeUINodeHandle* QeUIEventDispatcher::findHandle(uint32_t nodeId) const
{
    if (handles == nullptr)
        return nullptr;
    QeUINodeHandle* const* found = handles->findValue(nodeId);
    return found != nullptr ? *found : nullptr;
}

// Each successful call adds one reference that releaseHandle must give back. A new handle starts
// at 0 and leaves here with 1.
QeUINodeHandle* QeUIEventDispatcher::acquireHandle(uint32_t nodeId)
{
    QeUINodeHandle* handle = findHandle(nodeId);
    if (handle == nullptr) {
        if (handles == nullptr)
            return nullptr;
        handle = static_cast<QeUINodeHandle*>(allocator->allocate(sizeof(QeUINodeHandle), alignof(QeUINodeHandle)));
        if (handle == nullptr)
            return nullptr;
        *handle = QeUINodeHandle{nullptr, nodeId, 0};
        if (handles->insert(nodeId, handle) != QE_OK) {
            allocator->deallocate(handle);
            return nullptr;
        }
    }
    ++handle->references;
    return handle;
}

void QeUIEventDispatcher::releaseHandle(QeUINodeHandle* handle)
{
    if (handle == nullptr || --handle->references != 0)
        return;
    // The map entry goes first, while the handle's id can still be read.
    handles->remove(handle->id);
    allocator->deallocate(handle);
}

QEerrno QeUIEventDispatcher::registerNode(QeUINodeBase* node)
{
    QeUINodeHandle* handle = acquireHandle(node->getId());
    if (handle == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // A second node of the same id takes the handle over, and pins then reach the newer one.
    handle->node = node;
    return QE_OK;
}

void QeUIEventDispatcher::unregisterNode(QeUINodeBase* node)
{
    forgetQueued(node);
    QeUINodeHandle* handle = findHandle(node->getId());
    if (handle == nullptr)
        return;
    // Only the node the handle points at clears it. If A and then B registered under one id,
    // unregistering A leaves B reachable and drops just A's reference.
    if (handle->node == node)
        handle->node = nullptr;
    releaseHandle(handle);
}

void QeUIEventDispatcher::forgetQueued(const QeUINodeBase* node)
{
    // Entries are blanked in place, so the indices and the order of other signals stay as they
    // are; drain skips a null sender.
    for (uint32_t i = readIndex; ring != nullptr && i != writeIndex; i = i + 1 == kRingCapacity ? 0 : i + 1)
        if (ring[i].sender == node)
            ring[i] = RingEntry{nullptr, nullptr, 0};
}

// Builds the link, the pin and the handle reference, and undoes them if a step fails. An empty
// list made here may remain. On failure the attributes are left untouched, so they still belong to
// the caller.
QEerrno QeUIEventDispatcher::addPin(QeUILinkList*& list, QeUILink::Kind kind, uint32_t signal, uint32_t toPin,
                                    uint32_t toObject, const uint8_t* attributes)
{
    QeUIPools& pools = qeUIContext().pools;
    QeUIBlockPool* linkPool = kind == QeUILink::Kind::event ? pools.eventLinks : pools.commandLinks;
    if (linkPool == nullptr || pools.pins == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (list == nullptr) {
        list = qeNewFromPool<QeUILinkList>(allocator, *allocator);
        if (list == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    QeUILink* link = findLink(list, signal);
    const bool newLink = link == nullptr;
    if (newLink) {
        link = qeNewFromPool<QeUILink>(linkPool, *allocator, kind, signal);
        if (link == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    QeUIPin* pin = static_cast<QeUIPin*>(pools.pins->allocate(sizeof(QeUIPin), alignof(QeUIPin)));
    QeUINodeHandle* handle = pin != nullptr ? acquireHandle(toObject) : nullptr;
    // A new link joins the list last, once it holds its pin, so a failure before that leaves
    // nothing to take out of the list.
    if (handle == nullptr || link->pins.pushBack(pin) != QE_OK ||
        (newLink && list->pushBack(link) != QE_OK)) {
        if (handle != nullptr) {
            // The pin is in the array only if the list was what failed. If its own pushBack
            // failed, the last entry is another pin and must stay.
            if (!link->pins.isEmpty() && link->pins.back() == pin)
                link->pins.popBack();
            releaseHandle(handle);
        }
        if (pin != nullptr)
            pools.pins->deallocate(pin);
        if (newLink)
            qeDeleteFromPool(linkPool, link);
        return qeSetErrno(QE_ENOMEM);
    }
    *pin = QeUIPin{handle, toPin, toObject, attributes};
    return QE_OK;
}

QEerrno QeUIEventDispatcher::addEventLink(QeUINodeBase* source, uint32_t sourceSignal, QeUINodeBase* target,
                                          uint32_t targetSignal)
{
    return addPin(source->getEventLinks(), QeUILink::Kind::event, sourceSignal, targetSignal, target->getId(),
                  nullptr);
}

void QeUIEventDispatcher::releasePin(QeUIPin* pin)
{
    releaseHandle(pin->handle);
    if (pin->attributes != nullptr)
        allocator->deallocate(const_cast<uint8_t*>(pin->attributes));
    qeUIContext().pools.pins->deallocate(pin);
}

void QeUIEventDispatcher::releaseLinks(QeUILinkList*& list)
{
    if (list == nullptr)
        return;
    QeUIPools& pools = qeUIContext().pools;
    for (QeUILink* link : *list) {
        for (QeUIPin* pin : link->pins)
            releasePin(pin);
        // The pool must be the one addPin picked for this kind of link.
        qeDeleteFromPool(link->getKind() == QeUILink::Kind::event ? pools.eventLinks : pools.commandLinks, link);
    }
    // The caller's pointer becomes null, so releasing again does nothing and addPin can start a
    // new list.
    qeDeleteFromPoolAndNull(allocator, list);
}

void QeUIEventDispatcher::releaseBinding(QeUIElementBinding* binding)
{
    if (bindingPool != nullptr)
        bindingPool->deallocate(binding); // an address from the allocator goes back to it
    else
        allocator->deallocate(binding);
}

QeUIElementBinding* QeUIEventDispatcher::findBinding(uint32_t elementId) const
{
    if (bindings == nullptr)
        return nullptr;
    QeUIElementBinding* const* found = bindings->findValue(elementId);
    return found != nullptr ? *found : nullptr;
}

QeUIElementBinding* QeUIEventDispatcher::bindElement(uint32_t elementId, QeUINodeBase* node, QeUIElementBinding* found)
{
    QeUIElementBinding* binding = found;
    if (binding == nullptr) {
        if (bindings == nullptr)
            return nullptr;
        if (bindingPool != nullptr)
            binding = static_cast<QeUIElementBinding*>(bindingPool->allocate(sizeof(QeUIElementBinding), alignof(QeUIElementBinding)));
        // Falls back to the general allocator when the pool is missing or gives no block.
        if (binding == nullptr)
            binding = static_cast<QeUIElementBinding*>(allocator->allocate(sizeof(QeUIElementBinding), alignof(QeUIElementBinding)));
        if (binding == nullptr) {
            qeSetErrno(QE_ENOMEM);
            return nullptr;
        }
        *binding = QeUIElementBinding{nullptr, nullptr, elementId,
                                      QeUIElementBinding::kShownBit | kOpaque << QeUIElementBinding::kOpacityShift};
        if (bindings->insert(elementId, binding) != QE_OK) {
            releaseBinding(binding);
            qeSetErrno(QE_ENOMEM);
            return nullptr;
        }
    }
    // The count shares its word with the flags: one more than 127 would carry into the shown bit
    // and on into the opacity.
    if (binding->useCount() == QeUIElementBinding::kCountMask) {
        qeTraceChannel("UI", "Element %08x bound %u times; one more refused\n", elementId,
                       QeUIElementBinding::kCountMask);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // The count is in the lowest bits, so adding 1 to the whole word is enough: a new record goes
    // from 0xFFFF80 to 0xFFFF81, one use, shown and opaque.
    ++binding->state;
    // A node that keeps element visibility counts as a user but does not become the owner, which
    // leaves the place to a later node.
    if (node != nullptr && binding->owner == nullptr && (node->getFlags() & QeUINodeBase::keepElementVisibility) == 0)
        binding->owner = node;
    return binding;
}

void QeUIEventDispatcher::unbindElement(uint32_t elementId)
{
    QeUIElementBinding* binding = findBinding(elementId);
    // A count of 0 must not be lowered: 0xFFFF80 - 1 is 0xFFFF7F, which would clear the shown bit
    // and read as 127 uses.
    if (binding == nullptr || binding->useCount() == 0)
        return;
    --binding->state;
    if (binding->useCount() != 0)
        return;
    bindings->remove(elementId);
    releaseBinding(binding);
}

} // namespace qevo
