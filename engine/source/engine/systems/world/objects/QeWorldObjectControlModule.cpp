// The world-object control module. A spawned object holds a reference on the instances asset it
// was built from (its record points at the asset's instance), so the asset is freed only once
// the "DestroyInstance" messages of its unloading have removed every object it spawned.
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"

#include "architecture/low_level/assets/QeDSTAsset.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTime.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/world/builder/QeGameObjectAssetFactories.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/objects/QeSpawnIdCounter.h"
#include "engine/systems/world/objects/QeWorldMessageDispatcherModule.h"
#include "engine/systems/world/objects/QeWorldMessages.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "tasks/jobs/QeWorkerMap.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

#include <cinttypes>

namespace qevo {

// Creates and removes spawned world objects, either by direct call (spawnObject, despawn) or by
// messages that the dispatcher's queue delivers. Both routes enter the object in spawned under a
// fresh handle; only the direct one also makes a description, kept in descriptions by record and
// freed after its object. Message handlers run under a per-frame time budget that update resets
// and endInstanceMessage checks. The world module's list and the dispatcher's queue must exist
// before initialise, and shutdown undoes a partial initialise as well as a full one.
const QeObjectTypeInfo QeWorldObjectControlModule::typeInfo("WOControlModule", "QeWorldObjectControlModule",
                                                            &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeWorldObjectControlModule> s_creator("QeWorldObjectControlModule");
}

const QeObjectTypeInfo* QeWorldObjectControlModule::getTypeInfo() const
{
    return &typeInfo;
}

QeWorldObjectControlModule::~QeWorldObjectControlModule()
{
    shutdown();
}

QEerrno QeWorldObjectControlModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    builder = static_cast<QeGameObjectBuilderModule*>(
        qeFindModuleOfType(&system, "GameObjectBuilder", QeGameObjectBuilderModule::typeInfo));
    world = static_cast<QeWorldObjectModule*>(qeFindModuleOfType(&system, "WorldObjects", QeWorldObjectModule::typeInfo));
    dispatcher = static_cast<QeWorldMessageDispatcherModule*>(
        qeFindModuleOfType(&system, "WorldMsgDisp", QeWorldMessageDispatcherModule::typeInfo));
    return application != nullptr && builder != nullptr && world != nullptr && dispatcher != nullptr
               ? QE_OK
               : qeSetErrno(QE_EINVAL);
}

QEerrno QeWorldObjectControlModule::initialise()
{
    // spawned doubles as the mark of a finished initialise; shutdown clears it, so the module can
    // be started again.
    if (spawned != nullptr)
        return QE_EALREADY;
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_WORLD_OBJECT_CONTROL");
    if (pool == nullptr || world == nullptr || world->getList() == nullptr || builder == nullptr)
        return qeSetErrno(QE_EFAULT);
    // The queue is found by name; the dispatcher vouches that it is its multicast queue.
    queueRef = QeInterThreadDirectory::lookup("WorldMessages");
    QeMessageQueue* found = queueRef.getQueue();
    // The lookup yields only the base type; matching it against the dispatcher's pointer gives the
    // multicast type without a cast, and fails if the dispatcher has not been initialised.
    queue = dispatcher != nullptr && found != nullptr && found == dispatcher->getQueue() ? dispatcher->getQueue() : nullptr;
    if (queue == nullptr) {
        queueRef.release();
        return qeSetErrno(QE_EFAULT);
    }

    createBudgetMs = kDefaultCreateBudgetMs;
    if (application != nullptr && application->getConfig() != nullptr)
        application->getConfig()->getFloat("WorldObjects.createInstanceTimeBudget", &createBudgetMs,
                                           kDefaultCreateBudgetMs);
    if (assets == nullptr && application != nullptr && application->getStorage() != nullptr)
        assets = application->getStorage()->getAssetSystem();
    if (workers == nullptr && application != nullptr && application->getWorkerMap() != nullptr)
        workers = application->getWorkerMap()->findWorkerSet("generic_workers");

    // The handlers use spawned, which is made further down, so the queue must not be dispatched
    // until initialise has returned.
    QEerrno err = queue->registerMulticastHandler<QeCreateInstanceMessage>(&onCreateInstance, this);
    if (err == QE_OK)
        err = queue->registerMulticastHandler<QeDestroyInstanceMessage>(&onDestroyInstance, this);
    if (err == QE_OK) {
        spawned = qeNewFromPool<SpawnedMap>(pool, *pool);
        descriptions = qeNewFromPool<DescriptionMap>(pool, *pool);
        templatesFactory = qeNewFromPool<QeGameObjectTemplatesFactory>(pool, pool, builder->getDefinitions());
        instancesFactory = qeNewFromPool<QeGameObjectInstancesFactory>(pool, pool, queue, workers);
        if (spawned == nullptr || descriptions == nullptr || templatesFactory == nullptr || instancesFactory == nullptr)
            err = qeSetErrno(QE_ENOMEM);
    }
    if (err == QE_OK && assets != nullptr) {
        err = assets->registerFactory(templatesFactory, QeGameObjectTemplatesFactory::kTypeId);
        if (err == QE_OK)
            err = assets->registerFactory(instancesFactory, QeGameObjectInstancesFactory::kTypeId);
    }
    if (err != QE_OK) {
        // shutdown accepts members that are still null, so it can clean up from whichever step
        // failed.
        shutdown();
        return err;
    }
    if (idCounter == nullptr)
        idCounter = &qeSpawnIdCounter();
    update(QeFrameTiming());
    return QE_OK;
}

QEerrno QeWorldObjectControlModule::update(const QeFrameTiming&)
{
    instancesThisFrame = 0;
    // Has to run once per frame: without the restart the elapsed time would keep growing and, once
    // past the budget, each dispatch would stop after one message.
    createWatch.setPaused(true);
    createWatch.restart();
    return QE_OK;
}

QEerrno QeWorldObjectControlModule::shutdown()
{
    // Both factories are still alive here; the asset system has to let go of them before they are
    // deleted below.
    if (assets != nullptr) {
        // Only the entries that hold our factories go.
        if (instancesFactory != nullptr && assets->findFactory(QeGameObjectInstancesFactory::kTypeId) == instancesFactory)
            assets->unregisterFactory(instancesFactory);
        if (templatesFactory != nullptr && assets->findFactory(QeGameObjectTemplatesFactory::kTypeId) == templatesFactory)
            assets->unregisterFactory(templatesFactory);
    }
    // A dispatcher that has shut down first took the queue and our handlers with it.
    if (queue != nullptr && dispatcher != nullptr && dispatcher->getQueue() == queue) {
        queue->unregisterMulticastHandler<QeCreateInstanceMessage>(&onCreateInstance, this);
        queue->unregisterMulticastHandler<QeDestroyInstanceMessage>(&onDestroyInstance, this);
    }
    queue = nullptr;
    queueRef.release();
    if (spawned != nullptr) {
        // The objects stay with the world's list; their assets are no longer held for them.
        for (SpawnedMap::Node* n = spawned->first(); n != spawned->end(); n = spawned->next(n)) {
            if (n->value.value.source != nullptr)
                n->value.value.source->release();
        }
    }
    if (descriptions != nullptr) {
        // Their objects are built on these descriptions, so they cannot outlive them.
        for (DescriptionMap::Node* n = descriptions->first(); n != descriptions->end(); n = descriptions->next(n)) {
            // A record that has already left the list must not be destroyed again; listHolds is
            // also false when there is no list, so getList is not null here.
            if (listHolds(n->value.key))
                world->getList()->destroyObject(n->value.key);
            freeDescription(n->value.value.instance);
        }
    }
    qeDeleteFromPool(pool, descriptions);
    descriptions = nullptr;
    qeDeleteFromPool(pool, spawned);
    qeDeleteFromPool(pool, templatesFactory);
    qeDeleteFromPool(pool, instancesFactory);
    // Cleared so that the destructor's call after an explicit shutdown finds nothing left to do.
    spawned = nullptr;
    templatesFactory = nullptr;
    instancesFactory = nullptr;
    return QE_OK;
}

// Compares addresses and reads nothing through record, so it can be asked about an object that has
// already been freed. It scans up to three arrays, so its cost grows with the number of objects.
bool QeWorldObjectControlModule::listHolds(const QeWorldObjectRecord* record) const
{
    const QeWorldObjectList* list = world != nullptr ? world->getList() : nullptr;
    if (list == nullptr)
        return false;
    for (const QeWorldObjectRecordArray* records : {&list->getActive(), &list->getInactive(), &list->getArchived()}) {
        for (uint32_t i = 0; i < records->size(); ++i) {
            if ((*records)[i] == record)
                return true;
        }
    }
    return false;
}

QeWorldObjectRecord* QeWorldObjectControlModule::findSpawned(uint32_t handle)
{
    // A known handle is not enough: the object may have gone without its entry in spawned being
    // removed, and then the caller gets null.
    Spawned* entry = spawned != nullptr ? spawned->findValue(handle) : nullptr;
    return entry != nullptr && listHolds(entry->record) ? entry->record : nullptr;
}

uint32_t QeWorldObjectControlModule::newHandle()
{
    // Zero is kept to mean no handle: after 0xFFFFFFFF is given out, nextHandle wraps to 0 and is
    // moved on to 1.
    const uint32_t handle = nextHandle++;
    if (nextHandle == 0)
        nextHandle = 1;
    return handle;
}

void QeWorldObjectControlModule::freeDescription(QeGameObjectInstance* instance)
{
    qeDeleteFromPool(pool, instance);
}

uint32_t QeWorldObjectControlModule::endInstanceMessage()
{
    // Stops the watch that the handler started, so time between messages does not count against
    // the budget.
    createWatch.setPaused(true);
    ++instancesThisFrame;
    // The message that crossed the budget is done; the rest wait for the next frame. Without a
    // budget the frame takes every message, so when an object appears never depends on how
    // busy the processor was: a repeatable race needs that.
    if (!(createBudgetMs > 0.0f))
        return QE_DISPATCH_CONTINUE;
    // With a budget of 2 ms and messages taking 0.9 ms each, the totals are 0.9, 1.8 and 2.7, so
    // the third is still finished and then stops the dispatch.
    return createWatch.elapsedMs() > double(createBudgetMs) ? QE_DISPATCH_STOP : QE_DISPATCH_CONTINUE;
}

QEerrno QeWorldObjectControlModule::spawnObjectNamed(const char* templateName, QeWorldObjectRecord** entryOut,
                                                     QeComponentScopeTable* overrides, const char* instanceName)
{
    if (entryOut != nullptr)
        *entryOut = nullptr;
    if (descriptions == nullptr || world == nullptr)
        return qeSetErrno(QE_EFAULT);
    QeGameObjectInstance* instance = qeNewFromPool<QeGameObjectInstance>(pool, *pool);
    if (instance == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (instance->name.assign(instanceName != nullptr ? instanceName : "") != QE_OK) {
        freeDescription(instance);
        return qeSetErrno(QE_ENOMEM);
    }
    // Written before the object is created from the description; a failure below leaves the id
    // spent, since the counter is not stepped back.
    idCounter->take(instance->uniqueId);
    instance->setTemplateName(templateName);
    instance->overrides = overrides;
    instance->flags = 0;
    QeWorldObjectRecord* record = nullptr;
    QEerrno err = world->createObject(*instance, &record, QE_WORLD_OBJECT_MODE_ACTIVE);
    if (err != QE_OK) {
        // Nothing refers to the description: it goes, and no book holds a null key.
        freeDescription(instance);
        return err;
    }
    // Books under the new record's address belong to an object that left the world without a
    // despawn (the list emptied by a world's stop): that object is gone, so its books go too.
    DescriptionMap::Node* stale = descriptions->find(record);
    if (stale != descriptions->end()) {
        // The handle and the description are read out of the node before erase removes it; without
        // this clearing, the insert below would meet an old entry under the same key.
        spawned->remove(stale->value.value.handle);
        QeGameObjectInstance* staleInstance = stale->value.value.instance;
        descriptions->erase(stale);
        freeDescription(staleInstance);
    }
    const uint32_t handle = newHandle();
    // The null source says that no asset is held for this object, so its removal releases none.
    err = spawned->insert(handle, Spawned{record, nullptr});
    // Both books or neither: if the second insert fails, the first is taken back.
    if (err == QE_OK && (err = descriptions->insert(record, Description{instance, handle})) != QE_OK)
        spawned->remove(handle);
    if (err != QE_OK) {
        world->getList()->destroyObject(record);
        freeDescription(instance);
        return qeSetErrno(err);
    }
    if (entryOut != nullptr)
        *entryOut = record;
    return QE_OK;
}

QEerrno QeWorldObjectControlModule::spawnObject(const char* templateName, QeWorldObjectRecord** entryOut,
                                                QeComponentScopeTable* overrides)
{
    char text[17];
    // Sixteen hex digits and the terminator fill the 17 bytes. The first digit is dropped and the
    // second becomes '!': a counter of 0x123456789abc gives "0000123456789abc" and the name
    // "!00123456789abc".
    qeStringFormat(text, sizeof(text), "%016" PRIx64, qeReadPerformanceCounter());
    text[1] = '!';
    return spawnObjectNamed(templateName, entryOut, overrides, text + 1);
}

QEerrno QeWorldObjectControlModule::despawn(QeWorldObjectRecord* entry)
{
    if (descriptions == nullptr || world == nullptr || entry == nullptr)
        return qeSetErrno(QE_EINVAL);
    if ((entry->flags & QE_WORLD_OBJECT_PERSIST) != 0)
        return world->destroyObject(entry); // stays, and so do its books
    DescriptionMap::Node* node = descriptions->find(entry);
    QeGameObjectInstance* instance = nullptr;
    // Only objects made by spawnObjectNamed have a node; for one made by a message, the entry in
    // spawned stays until its DestroyInstance message.
    if (node != descriptions->end()) {
        spawned->remove(node->value.value.handle);
        instance = node->value.value.instance;
        descriptions->erase(node);
    }
    // The description is freed only after this call, because the object is still built on it until
    // then.
    const QEerrno err = world->destroyObject(entry);
    // An archived object keeps only its bytes, so its description can go as well.
    freeDescription(instance);
    return err;
}

uint32_t QeWorldObjectControlModule::onCreateInstance(void* context, QeMessage* message)
{
    QeWorldObjectControlModule* self = static_cast<QeWorldObjectControlModule*>(context);
    QeCreateInstanceMessage* m = static_cast<QeCreateInstanceMessage*>(message);
    self->createWatch.setPaused(false);
    QeWorldObjectRecord* record = nullptr;
    QEerrno err = QE_ENOENT;
    if (m->instance != nullptr) {
        const bool restore = (m->mode & QE_CREATE_INSTANCE_RESTORE) != 0;
        // Restore overrides activate: mode 5 builds an active object, while 9 builds an inactive
        // one and leaves activation to the saved state.
        const uint32_t mode = !restore && (m->mode & QE_CREATE_INSTANCE_ACTIVATE) != 0 ? QE_WORLD_OBJECT_MODE_ACTIVE
                                                                                       : QE_WORLD_OBJECT_MODE_INACTIVE;
        err = self->world->createObject(*m->instance, &record, mode);
        if (err == QE_OK && restore) {
            // A missing payload is read as an empty stream, whatever payloadSize says.
            QeMemoryReadStream stream(m->payload, m->payload != nullptr ? m->payloadSize : 0);
            QeLengthValueReader reader;
            reader.setStream(&stream);
            err = self->world->getList()->readObject(*record, reader);
            if (err != QE_OK)
                self->world->getList()->destroyObject(record);
        }
    }
    if (err == QE_OK) {
        const uint32_t handle = self->newHandle();
        err = self->spawned->insert(handle, Spawned{record, m->source});
        // On failure the object is taken out again and the slot stays as it was; the slot gets a
        // handle only when spawned can resolve it.
        if (err != QE_OK)
            self->world->getList()->destroyObject(record);
        else if (m->slot != nullptr)
            *m->slot = handle;
    }
    if (err != QE_OK) {
        // The instance may live in the source asset, so its name is printed before the reference
        // is released.
        qeTrace("WOControlModule: instance %s not created (error %d)\n",
                m->instance != nullptr ? m->instance->name.c_str() : "(none)", int(err));
        qeSetErrno(err);
        if (m->source != nullptr)
            m->source->release();
    }
    // On success the message's reference on its asset now belongs to the object.
    return self->endInstanceMessage();
}

uint32_t QeWorldObjectControlModule::onDestroyInstance(void* context, QeMessage* message)
{
    QeWorldObjectControlModule* self = static_cast<QeWorldObjectControlModule*>(context);
    QeDestroyInstanceMessage* m = static_cast<QeDestroyInstanceMessage*>(message);
    self->createWatch.setPaused(false);
    // The slot is read now, not when the message was posted, so a creation handled earlier from
    // the same queue is seen.
    const uint32_t handle = m->slot != nullptr ? *m->slot : m->handle;
    // Handle 0 means the object was not created or is already gone; it skips the lookup and ends
    // as QE_ENOENT.
    SpawnedMap::Node* node = handle != 0 ? self->spawned->find(handle) : self->spawned->end();
    if (node == self->spawned->end()) {
        qeSetErrno(QE_ENOENT);
    } else if (self->listHolds(node->value.value.record) &&
               (node->value.value.record->flags & QE_WORLD_OBJECT_PERSIST) != 0) {
        // A persist object outlives the message; it keeps its books and its asset.
    } else {
        const Spawned entry = node->value.value;
        self->spawned->erase(node);
        // An object the list no longer holds was removed by other means (a reload, say).
        if (self->listHolds(entry.record))
            self->world->destroyObject(entry.record);
        // This is the object's reference, taken over from its CreateInstance message; the one
        // released at the end is this message's own.
        if (entry.source != nullptr)
            entry.source->release();
        // Zeroed so that a second message for the same slot finds nothing. The slot belongs to the
        // source asset, which the message's own reference still holds.
        if (m->slot != nullptr)
            *m->slot = 0;
    }
    // Released on each path, also when nothing was found or the object persists.
    if (m->source != nullptr)
        m->source->release();
    return self->endInstanceMessage();
}

} // namespace qevo
