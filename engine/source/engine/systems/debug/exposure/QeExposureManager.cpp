// Exposure manager: instances, items and the tool's requests on "ExposureMsgs".
#include "engine/systems/debug/exposure/QeExposureManager.h"

#include "base/core/QeTrace.h"
#include "base/core/hashing/QeUniqueId.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"

#include "dnet_exposure.pb-c.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

namespace qevo {

// Keeps a list of instances, one per owner, each with its own items, and mirrors them to a tool
// through one link handler. update() drives the regular traffic: it follows the link state, works
// off queued requests, then sends changed items of enabled instances. Requests land in
// receiveBuffer, while outgoing messages are packed into sendBuffer and leave through
// sendPacked(). Buffers, list and connection flag are shared state under one recursive lock, which
// is what lets the operations call each other. initialise() with a pool has to come before
// instances can be kept; shutdown() goes back to the inactive state.
static const char* const kLogChannel = "Exposure";
// The three types up to exp.ItemUpd are sent unasked, with an empty correlation name.
static const char* const kInstanceCreateType = "exp.InstCreate";
static const char* const kInstanceDestroyType = "exp.InstDestroy";
static const char* const kItemUpdateType = "exp.ItemUpd";
// The "q." types are requests from the tool; the matching "r." types answer them and carry the
// request's correlation name back.
static const char* const kInstanceEnableType = "q.exp.ins.e";
static const char* const kInstanceEnableReplyType = "r.exp.ins.e";
static const char* const kItemChangedType = "q.exp.changed";
static const char* const kItemChangedReplyType = "r.exp.changed";
// A request as well, but it gets no reply: its result goes to the trace channel.
static const char* const kDebugDumpType = "exp.ClDebugDump";

// Sends nothing itself: the tool sees the new name with the next create or item message for this
// instance. Null gives an empty name, not the default "Instance".
void QeExposedInstance::setInstanceName(const char* name)
{
    snprintf(instanceName, sizeof(instanceName), "%s", name != nullptr ? name : "");
}

// Linear search by id, not by position. Null on a miss, which handleItemChanged() turns into an
// error reply.
QeExposedItemBase* QeExposedInstance::findItem(uint32_t itemId) const
{
    for (uint32_t i = 0; i < itemCount; ++i)
        if (items[i]->getId() == itemId)
            return items[i];
    return nullptr;
}

// Appends, so items keep the order they were added in, which the group markers rely on to bracket
// their members. On success the instance owns the item; on failure the list is unchanged and the
// item is still the caller's to free.
QEerrno QeExposedInstance::addItem(QeIAllocPool& pool, QeExposedItemBase* item)
{
    if (!registered)
        return qeSetErrno(QE_ENOENT);
    // The array doubles when full: 16 slots at first, then 32 when the 17th item arrives, then 64
    // at the 33rd.
    if (itemCount == itemCapacity) {
        uint32_t grown = itemCapacity == 0 ? 16 : itemCapacity * 2;
        auto* larger = static_cast<QeExposedItemBase**>(pool.allocate(uint32_t(sizeof(void*)) * grown, 8));
        // The old array is still in place here, so a failed growth loses no item.
        if (larger == nullptr)
            return qeSetErrno(QE_ENOMEM);
        if (items != nullptr) {
            // Only the pointers move; the items stay where they are, so pointers to them remain
            // valid after growth.
            memcpy(larger, items, sizeof(void*) * itemCount);
            pool.deallocate(items);
        }
        items = larger;
        itemCapacity = grown;
    }
    items[itemCount++] = item;
    return QE_OK;
}

// A function-local static, so construction happens on the first call and the language makes
// concurrent first calls wait for it.
QeExposureManager& QeExposureManager::instance()
{
    static QeExposureManager object;
    return object;
}

// Starts inactive: with a null pool, update() only counts and registerInstance() only hands out
// ids.
QeExposureManager::QeExposureManager()
    : pool(nullptr), toolLink(nullptr), receiveBuffer(nullptr), sendBuffer(nullptr), connected(false),
      handler(nullptr), instances(nullptr), instanceCount(0), maxMsgTypes(0), sendBufferSize(0), recvBufferSize(0),
      updateCount(0)
{
}

// Without a pool this just stores the sizes, resets the counters and succeeds. With one, the pool
// is stored before anything is allocated, because shutdown() needs it to free whatever was made if
// a later step fails.
QEerrno QeExposureManager::initialise(QeIAllocPool* newPool, DnetCore* link, uint32_t msgTypes, uint32_t sendBytes,
                                      uint32_t recvBytes)
{
    lock.lock();
    maxMsgTypes = msgTypes;
    sendBufferSize = sendBytes;
    recvBufferSize = recvBytes;
    updateCount = 0;
    connected = false;
    QEerrno result = QE_OK;
    if (newPool != nullptr) {
        pool = newPool;
        toolLink = link;
        qeTraceChannel(kLogChannel, "Log %s Started\n", "QeExposureManager");
        receiveBuffer = static_cast<uint8_t*>(pool->allocate(kMessageBufferBytes, 8));
        sendBuffer = static_cast<uint8_t*>(pool->allocate(kMessageBufferBytes, 8));
        instances = static_cast<QeExposedInstance**>(pool->allocate(uint32_t(sizeof(void*)) * kMaxInstances, 8));
        instanceCount = 0;
        // The three allocations are checked together; shutdown() tests each pointer, so a partly
        // filled set can be released.
        if (receiveBuffer == nullptr || sendBuffer == nullptr || instances == nullptr)
            result = QE_ENOMEM;
        // Without a link the handler stays null, and processRequests() and sendPacked() then do
        // nothing.
        if (result == QE_OK && toolLink != nullptr) {
            handler = qeNewFromPool<DnetMessageHandler>(pool, "ExposureMsgs", pool, msgTypes, sendBytes, recvBytes);
            // Any refusal by the link is reported as out of memory too. The handler is deleted
            // here and nulled, so shutdown() will not try to remove it from the link.
            if (handler == nullptr || toolLink->addHandler(handler) != QE_OK) {
                qeDeleteFromPoolAndNull(pool, handler);
                result = QE_ENOMEM;
            } else {
                // These are the three types processRequests() tells apart; a new request type has
                // to be added in both places.
                handler->addMessageType(kItemChangedType);
                handler->addMessageType(kInstanceEnableType);
                handler->addMessageType(kDebugDumpType);
            }
        }
    }
    lock.unlock();
    if (result != QE_OK) {
        // Undoes the partial setup and leaves the manager inactive. The error is set afterwards,
        // so the cleanup cannot overwrite it.
        shutdown();
        return qeSetErrno(result);
    }
    return QE_OK;
}

// Can be called when already inactive: the pool test skips the freeing and the rest only resets
// fields. The tool gets no destroy messages from here.
QEerrno QeExposureManager::shutdown()
{
    lock.lock();
    if (pool != nullptr) {
        // The owners still hold their instances' ids; the instances themselves are theirs to end.
        for (uint32_t i = 0; i < instanceCount; ++i)
            instances[i]->registered = false;
        instanceCount = 0;
        qeTraceChannel(kLogChannel, "Log Closed\n");
        // The handler leaves the link before it is deleted, otherwise the link would keep a
        // pointer to freed memory.
        if (handler != nullptr && toolLink != nullptr)
            toolLink->removeHandler(handler);
        qeDeleteFromPoolAndNull(pool, handler);
        for (uint8_t** buffer : {&receiveBuffer, &sendBuffer}) {
            if (*buffer != nullptr)
                pool->deallocate(*buffer);
            *buffer = nullptr;
        }
        if (instances != nullptr)
            pool->deallocate(instances);
        instances = nullptr;
    }
    // Cleared last, since the frees above go through it. From here on isInitialised() is false.
    pool = nullptr;
    toolLink = nullptr;
    connected = false;
    lock.unlock();
    return QE_OK;
}

// Writes an id to *outId on each path, also on failure, so the caller has a value that is unique
// even if it names no instance.
QEerrno QeExposureManager::registerInstance(uint32_t* outId, const void* owner, const char* className)
{
    lock.lock();
    // Inactive counts as success, so owners can register without asking whether the manager runs.
    // exposeVariable() and addGroup() likewise return QE_OK without a pool.
    if (pool == nullptr) {
        lock.unlock();
        qeNextUniqueId(outId);
        return QE_OK;
    }
    QEerrno result = QE_OK;
    // Takes the lock a second time on this thread, which works because it is recursive.
    QeExposedInstance* existing = findInstanceOf(owner);
    if (existing != nullptr) {
        snprintf(existing->className, sizeof(existing->className), "%s", className != nullptr ? className : "");
        *outId = existing->id;
    } else if (instanceCount >= kMaxInstances) {
        // With 1024 instances held, the 1025th owner gets an id that findInstance() will not find,
        // so exposing a variable under it returns QE_ENOENT.
        qeNextUniqueId(outId);
        result = QE_ENOMEM;
    } else {
        QeExposedInstance* created = qeNewFromPool<QeExposedInstance>(pool);
        if (created == nullptr) {
            qeNextUniqueId(outId);
            qeTraceChannel(kLogChannel, "Failed to create class '%s'\n", className != nullptr ? className : "");
            result = QE_ENOMEM;
        } else {
            // The id, owner and class name are filled in before the instance joins the list and is
            // announced, since the create message carries the id and names.
            qeNextUniqueId(&created->id);
            created->owner = owner;
            snprintf(created->className, sizeof(created->className), "%s", className != nullptr ? className : "");
            created->registered = true;
            instances[instanceCount++] = created;
            *outId = created->id;
            // With no tool connected nothing is sent now; update() announces the whole list when
            // one connects. Either way the instance is announced once per connection.
            if (connected)
                sendInstanceCreate(*created);
        }
    }
    lock.unlock();
    // The errno is set after the lock is released, from the result kept in a local.
    return result != QE_OK ? qeSetErrno(result) : QE_OK;
}

// Null when no instance has the id. The pointer stays good until the instance is unregistered, as
// the list holds pointers and moving its entries does not move the instances.
QeExposedInstance* QeExposureManager::findInstance(uint32_t instanceId)
{
    lock.lock();
    QeExposedInstance* found = nullptr;
    for (uint32_t i = 0; i < instanceCount && found == nullptr; ++i)
        if (instances[i]->id == instanceId)
            found = instances[i];
    lock.unlock();
    return found;
}

// Owners are compared by address alone; the pointer is not followed.
QeExposedInstance* QeExposureManager::findInstanceOf(const void* owner)
{
    lock.lock();
    QeExposedInstance* found = nullptr;
    for (uint32_t i = 0; i < instanceCount && found == nullptr; ++i)
        if (instances[i]->owner == owner)
            found = instances[i];
    lock.unlock();
    return found;
}

// Expects an instance already taken off the list, and the lock held. The tool is told first, while
// the id can still be read, then the items go, then their array, then the instance that points to
// both.
void QeExposureManager::destroyInstance(QeExposedInstance* instance)
{
    if (instance->registered && connected)
        sendInstanceDestroy(instance->id);
    for (uint32_t i = 0; i < instance->itemCount; ++i)
        qeDeleteFromPool(pool, instance->items[i]);
    if (instance->items != nullptr)
        pool->deallocate(instance->items);
    qeDeleteFromPool(pool, instance);
}

// An unknown owner is ignored. Owners are unique in the list, so the search stops at the first
// match.
void QeExposureManager::unregisterInstance(const void* owner)
{
    lock.lock();
    for (uint32_t i = 0; i < instanceCount; ++i) {
        if (instances[i]->owner == owner) {
            QeExposedInstance* instance = instances[i];
            // Closes the gap and keeps the order. With 5 instances and i = 1, 5 - 1 - 1 = 3
            // pointers move down one place; for the last entry the count is 0.
            memmove(instances + i, instances + i + 1, sizeof(void*) * (instanceCount - i - 1));
            --instanceCount;
            destroyInstance(instance);
            break;
        }
    }
    lock.unlock();
}

// Takes over the item whatever the outcome: it ends up in the instance or is deleted here, so
// callers must not touch it after an error.
QEerrno QeExposureManager::addItem(uint32_t instanceId, QeExposedItemBase* item)
{
    // A null item is read as a failed allocation, so the result of making an item can be passed in
    // unchecked.
    if (item == nullptr)
        return qeSetErrno(QE_ENOMEM);
    lock.lock();
    QeExposedInstance* instance = findInstance(instanceId);
    // Dereferencing the pool is sound here because an instance can be found only while the pool is
    // set; shutdown() empties the list before clearing it.
    QEerrno result = instance != nullptr ? instance->addItem(*pool, item) : QE_ENOENT;
    if (result != QE_OK)
        qeDeleteFromPool(pool, item);
    else if (connected && instance->enabledByTool)
        sendItem(*instance, *item);
    lock.unlock();
    return result != QE_OK ? qeSetErrno(result) : QE_OK;
}

// Shared body of the three typed functions below, which are what instantiate it. The lock is held
// from the pool test to the end, so shutdown() on another thread cannot take the pool away in
// between.
template <class T>
QEerrno QeExposureManager::exposeVariable(uint32_t instanceId, T* variable, const char* name, const char* description,
                                          const char* paramString, QeExposedItemType displayType,
                                          QeExposureUIElement uiElement)
{
    lock.lock();
    QEerrno result = QE_OK;
    if (pool != nullptr) {
        auto* item = qeNewFromPool<QeExposedItem<T>>(pool, *pool, variable, name, description, paramString, displayType,
                                                     uiElement);
        // addItem() sets the errno and frees the item on failure, so its result is passed on as it
        // is.
        result = item != nullptr ? addItem(instanceId, item) : qeSetErrno(QE_ENOMEM);
    }
    lock.unlock();
    return result;
}

QEerrno QeExposureManager::exposeBool(uint32_t instanceId, bool* variable, const char* name, const char* description,
                                      const char* paramString, QeExposedItemType displayType,
                                      QeExposureUIElement uiElement)
{
    return exposeVariable(instanceId, variable, name, description, paramString, displayType, uiElement);
}

QEerrno QeExposureManager::exposeFloat(uint32_t instanceId, float* variable, const char* name,
                                       const char* description, const char* paramString,
                                       QeExposedItemType displayType, QeExposureUIElement uiElement)
{
    return exposeVariable(instanceId, variable, name, description, paramString, displayType, uiElement);
}

QEerrno QeExposureManager::exposeInt(uint32_t instanceId, int* variable, const char* name, const char* description,
                                     const char* paramString, QeExposedItemType displayType,
                                     QeExposureUIElement uiElement)
{
    return exposeVariable(instanceId, variable, name, description, paramString, displayType, uiElement);
}

// Markers are ordinary items placed by call order: begin, the group's variables, then end with the
// same name. Nothing here checks that they pair up.
QEerrno QeExposureManager::addGroup(uint32_t instanceId, const char* name, bool begin)
{
    lock.lock();
    QEerrno result = QE_OK;
    if (pool != nullptr) {
        auto* marker = qeNewFromPool<QeExposedGroupMarker>(pool, *pool, name, begin);
        result = marker != nullptr ? addItem(instanceId, marker) : qeSetErrno(QE_ENOMEM);
    }
    lock.unlock();
    return result;
}

void QeExposureManager::update()
{
    lock.lock();
    // Counted before the pool test, so the count also advances while inactive.
    ++updateCount;
    if (pool == nullptr) {
        lock.unlock();
        return;
    }
    // The link state is compared with the remembered flag, so connecting and disconnecting are
    // each handled once. The update that notices a new tool only announces instances; its requests
    // are read from the next update on.
    if (toolLink != nullptr && toolLink->getState() == DNET_CONNECTED) {
        if (connected) {
            processRequests();
        } else {
            connected = true;
            qeTraceChannel(kLogChannel, "Client connected\n");
            for (uint32_t i = 0; i < instanceCount; ++i)
                sendInstanceCreate(*instances[i]);
        }
    } else if (connected) {
        qeTraceChannel(kLogChannel, "Client disconnected\n");
        // A tool that connects later starts with no instance enabled and has to ask for the ones
        // it wants.
        for (uint32_t i = 0; i < instanceCount; ++i)
            instances[i]->enabledByTool = false;
        connected = false;
    }
    // Runs after the requests, so a value the tool has just written to an enabled instance is seen
    // as changed and sent back in this same update.
    for (uint32_t i = 0; i < instanceCount; ++i) {
        QeExposedInstance& instance = *instances[i];
        // Items of a skipped instance do not have their last values refreshed either.
        if (!instance.registered || !instance.enabledByTool)
            continue;
        for (uint32_t k = 0; k < instance.itemCount; ++k) {
            QeExposedItemBase& item = *instance.items[k];
            if (item.hasChanged())
                sendItem(instance, item);
            // Must follow the test above, or no change would be seen. If a float goes from 1.0 to
            // 2.0 it is sent once; the last value is then 2.0 and the next update is silent.
            item.update();
        }
    }
    lock.unlock();
}

// Empties the queue in one call. The lock is held by update(), which also keeps both message
// buffers to this thread.
void QeExposureManager::processRequests()
{
    if (handler == nullptr)
        return;
    while (handler->pollIncoming() == QE_OK) {
        DnetMessageTag tag;
        // Set again for each message: it goes in as the room in receiveBuffer and is then used as
        // the payload's length.
        uint32_t length = kMessageBufferBytes;
        QEerrno received = handler->receive(&tag, receiveBuffer, &length);
        if (received == QE_EOVERFLOW) {
            // Left queued it would stop every request after it.
            handler->dropIncoming();
            qeTraceChannel(kLogChannel, "Request \"%s\" longer than %u bytes dropped\n", tag.typeName,
                           kMessageBufferBytes);
            continue;
        }
        // Other failures end the loop for this update; polling starts again at the next one.
        if (received != QE_OK)
            break;
        // The handlers read the payload straight from receiveBuffer, so each must finish before
        // the next receive. A type that matches none of the three is dropped without a reply.
        if (tag.hasType(kItemChangedType))
            handleItemChanged(receiveBuffer, length, tag.correlationName);
        else if (tag.hasType(kInstanceEnableType))
            handleInstanceEnable(receiveBuffer, length, tag.correlationName);
        else if (tag.hasType(kDebugDumpType))
            printDebugDump();
    }
}

// Ends in one reply on each path, unreadable payloads included, so the tool is not left waiting.
// The instance need not be enabled for its variable to be written.
void QeExposureManager::handleItemChanged(const uint8_t* payload, uint32_t length, const char* correlation)
{
    Qevo__Proto__Exposure__ClassItemChanged* change =
        qevo__proto__exposure__class_item_changed__unpack(handler->allocator(), length, payload);
    bool okay = false;
    if (change == nullptr) {
        qeTraceChannel(kLogChannel, "Unreadable item change dropped\n");
    } else if (change->itemtype != QEVO__PROTO__EXPOSURE__EXPOSE_CLASS_ITEM__EXPOSED_TYPE__VARIANT) {
        okay = true; // other kinds carry nothing to write
    } else {
        QeExposedInstance* instance = findInstance(change->instanceuid);
        // Both ids must match: an item id that exists under another instance is refused.
        QeExposedItemBase* item = instance != nullptr ? instance->findItem(change->itemuid) : nullptr;
        if (instance == nullptr)
            qeTraceChannel(kLogChannel, "Instance %u is not exposed.\n", change->instanceuid);
        else if (item == nullptr)
            qeTraceChannel(kLogChannel, "Instance %u does not have an item %u.\n", change->instanceuid, change->itemuid);
        else
            okay = item->deserialise(*change) == QE_OK;
    }
    // Unpacked messages have to be freed with the allocator that made them. The outcome is already
    // in okay, so nothing reads the message after this.
    if (change != nullptr)
        qevo__proto__exposure__class_item_changed__free_unpacked(change, handler->allocator());
    sendStatus(kItemChangedReplyType, correlation, okay, false);
}

// Turns the sending of items on or off for one instance. An unreadable request and an unknown id
// both give an error reply.
void QeExposureManager::handleInstanceEnable(const uint8_t* payload, uint32_t length, const char* correlation)
{
    Qevo__Proto__Exposure__InstanceEnable* enable =
        qevo__proto__exposure__instance_enable__unpack(handler->allocator(), length, payload);
    QeExposedInstance* instance = enable != nullptr ? findInstance(enable->instanceuid) : nullptr;
    // Copied out because the message is freed before the flag is used.
    bool enabled = enable != nullptr && enable->enabled;
    if (enable != nullptr)
        qevo__proto__exposure__instance_enable__free_unpacked(enable, handler->allocator());
    // Replies before the items go out, so the tool learns the outcome first.
    sendStatus(kInstanceEnableReplyType, correlation, instance != nullptr, true);
    if (instance == nullptr)
        return;
    instance->enabledByTool = enabled;
    if (!enabled)
        return;
    // Sends the full list, changed or not, since the tool may not know these items yet. Enabling
    // an instance that is already enabled sends it again.
    for (uint32_t i = 0; i < instance->itemCount; ++i)
        sendItem(*instance, *instance->items[i]);
}

// Lists functions and group markers of each registered instance; items of other kinds, variables
// included, fall to the default case and print nothing.
void QeExposureManager::printDebugDump()
{
    for (uint32_t i = 0; i < instanceCount; ++i) {
        const QeExposedInstance& instance = *instances[i];
        if (!instance.registered)
            continue;
        qeTraceChannel(kLogChannel, "Exposed Item List for %s - %u\n", instance.instanceName, instance.id);
        for (uint32_t k = 0; k < instance.itemCount; ++k) {
            const QeExposedItemBase& item = *instance.items[k];
            switch (item.getExposedType()) {
            case QE_EXPOSED_FUNCTION:
                qeTraceChannel(kLogChannel, " %u - function - %s - %s\n", item.getId(), item.getName(),
                               item.getDescription());
                break;
            case QE_EXPOSED_GROUP_BEGIN:
                qeTraceChannel(kLogChannel, " %u - begin group - %s\n", item.getId(), item.getName());
                break;
            case QE_EXPOSED_GROUP_END:
                qeTraceChannel(kLogChannel, " %u - end group - %s\n", item.getId(), item.getName());
                break;
            default:
                break;
            }
        }
    }
}

// Sends the first size bytes of sendBuffer. All senders share that buffer, so each must pack and
// send before another packs, with the lock held.
void QeExposureManager::sendPacked(const char* type, const char* correlation, uint32_t size)
{
    if (handler != nullptr)
        handler->send(DnetMessageTag::make(type, correlation), sendBuffer, size, true);
}

// enableReply picks the message type: the two replies are separate protobuf types with their own
// status enums, so it has to agree with replyType.
void QeExposureManager::sendStatus(const char* replyType, const char* correlation, bool okay, bool enableReply)
{
    uint32_t size = 0;
    if (enableReply) {
        Qevo__Proto__Exposure__InstanceEnableReply reply = QEVO__PROTO__EXPOSURE__INSTANCE_ENABLE_REPLY__INIT;
        reply.status = okay ? QEVO__PROTO__EXPOSURE__INSTANCE_ENABLE_REPLY__STATUS__OKAY
                            : QEVO__PROTO__EXPOSURE__INSTANCE_ENABLE_REPLY__STATUS__ERROR;
        size = uint32_t(qevo__proto__exposure__instance_enable_reply__pack(&reply, sendBuffer));
    } else {
        Qevo__Proto__Exposure__ClassItemChangedReply reply = QEVO__PROTO__EXPOSURE__CLASS_ITEM_CHANGED_REPLY__INIT;
        reply.status = okay ? QEVO__PROTO__EXPOSURE__CLASS_ITEM_CHANGED_REPLY__STATUS__OKAY
                            : QEVO__PROTO__EXPOSURE__CLASS_ITEM_CHANGED_REPLY__STATUS__ERROR;
        size = uint32_t(qevo__proto__exposure__class_item_changed_reply__pack(&reply, sendBuffer));
    }
    sendPacked(replyType, correlation, size);
}

// The casts are needed because protobuf-c declares string fields as char*; packing only reads
// them.
void QeExposureManager::sendInstanceCreate(const QeExposedInstance& instance)
{
    Qevo__Proto__Exposure__InstanceCreate message = QEVO__PROTO__EXPOSURE__INSTANCE_CREATE__INIT;
    message.instanceuid = instance.id;
    message.classname = const_cast<char*>(instance.className);
    message.instancename = const_cast<char*>(instance.instanceName);
    // The pack function writes without knowing the buffer's size, so the size is measured first.
    // The two names are at most 63 characters each, well within 4096 bytes.
    if (qevo__proto__exposure__instance_create__get_packed_size(&message) <= kMessageBufferBytes)
        sendPacked(kInstanceCreateType, "", uint32_t(qevo__proto__exposure__instance_create__pack(&message, sendBuffer)));
}

void QeExposureManager::sendInstanceDestroy(uint32_t instanceId)
{
    Qevo__Proto__Exposure__InstanceDestroy message = QEVO__PROTO__EXPOSURE__INSTANCE_DESTROY__INIT;
    message.instanceuid = instanceId;
    // No size test here: the message holds a single 32-bit id.
    sendPacked(kInstanceDestroyType, "", uint32_t(qevo__proto__exposure__instance_destroy__pack(&message, sendBuffer)));
}

// Used for first sends and for changes alike, so each message describes the item in full. It does
// not touch the last value; update() does that.
void QeExposureManager::sendItem(const QeExposedInstance& instance, QeExposedItemBase& item)
{
    Qevo__Proto__Exposure__ExposeClassItem message = QEVO__PROTO__EXPOSURE__EXPOSE_CLASS_ITEM__INIT;
    message.instanceuid = instance.id;
    message.classname = const_cast<char*>(instance.className);
    message.instancename = const_cast<char*>(instance.instanceName);
    // The item adds its own fields to the instance fields set above.
    item.serialise(message);
    // Item texts have no length limit here, unlike the instance names, so a message may exceed
    // 4096 bytes; it is then logged and left out instead of overrunning sendBuffer.
    if (qevo__proto__exposure__expose_class_item__get_packed_size(&message) > kMessageBufferBytes) {
        qeTraceChannel(kLogChannel, "Item %u too long to send\n", item.getId());
        return;
    }
    sendPacked(kItemUpdateType, "", uint32_t(qevo__proto__exposure__expose_class_item__pack(&message, sendBuffer)));
}

} // namespace qevo
