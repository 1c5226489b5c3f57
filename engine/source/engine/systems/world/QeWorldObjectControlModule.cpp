// The world-object control module. A spawned object holds a reference on the instances asset it
// was built from (its record points at the asset's instance), so the asset is freed only once
// the "DestroyInstance" messages of its unloading have removed every object it spawned.
#include "engine/systems/world/QeWorldObjectControlModule.h"

#include "architecture/low_level/assets/QeDSTAsset.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/modules/QeApplicationServices.h"
#include "engine/systems/jobs/QeWorkerMap.h"
#include "engine/systems/messaging/QeInterThreadDirectory.h"
#include "engine/systems/messaging/QeMessageQueue.h"
#include "engine/systems/modules/QeModuleCreator.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/world/QeGameObjectAssetFactories.h"
#include "engine/systems/world/QeGameObjectBuilderModule.h"
#include "engine/systems/world/QeGameObjectInstance.h"
#include "engine/systems/world/QeWorldMessageDispatcherModule.h"
#include "engine/systems/world/QeWorldMessages.h"
#include "engine/systems/world/QeWorldObjectList.h"
#include "engine/systems/world/QeWorldObjectModule.h"

namespace qevo {

// Queued create and destroy messages become world objects here, and a map from handle to record
// and source asset remembers what was spawned. initialise hooks two static handlers onto the
// multicast queue, which later calls them with the module as context. A new handle goes back to
// the sender through the message's slot, and the destroy handler reads it from there. Where a
// message carries a reference on its asset, the handler that consumes the message passes it to the
// map or releases it. update resets the time spent, so creation that has used up its budget stalls
// until update runs again.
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
    // The map doubles as the sign that the module is initialised; shutdown clears it, which allows
    // another initialise.
    if (spawned != nullptr)
        return QE_EALREADY;
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_WORLD_OBJECT_CONTROL");
    // The world module must have made its list by now, so it has to be initialised before this
    // one.
    if (pool == nullptr || world == nullptr || world->getList() == nullptr || builder == nullptr)
        return qeSetErrno(QE_EFAULT);
    // The queue is found by name; the dispatcher vouches that it is its multicast queue.
    queueRef = QeInterThreadDirectory::lookup("WorldMessages");
    QeMessageQueue* found = queueRef.getQueue();
    // The directory yields a plain QeMessageQueue, while handlers are registered on a
    // QeMulticastMessageQueue. Comparing the addresses and keeping the dispatcher's pointer avoids
    // a downcast.
    queue = dispatcher != nullptr && found != nullptr && found == dispatcher->getQueue() ? dispatcher->getQueue() : nullptr;
    // This path returns without shutdown, so the directory reference is given back here.
    if (queue == nullptr) {
        queueRef.release();
        return qeSetErrno(QE_EFAULT);
    }

    // The default is set first because getFloat is not reached without an application or a config.
    createBudgetMs = kDefaultCreateBudgetMs;
    if (application != nullptr && application->getConfig() != nullptr)
        application->getConfig()->getFloat("WorldObjects.createInstanceTimeBudget", &createBudgetMs,
                                           kDefaultCreateBudgetMs);
    if (assets == nullptr && application != nullptr && application->getStorage() != nullptr)
        assets = application->getStorage()->getAssetSystem();
    if (workers == nullptr && application != nullptr && application->getWorkerMap() != nullptr)
        workers = application->getWorkerMap()->findWorkerSet("generic_workers");

    // Both handlers use the map without a null check, so no message may be dispatched between here
    // and the creation of the map below.
    QEerrno err = queue->registerMulticastHandler<QeCreateInstanceMessage>(&onCreateInstance, this);
    if (err == QE_OK)
        err = queue->registerMulticastHandler<QeDestroyInstanceMessage>(&onDestroyInstance, this);
    if (err == QE_OK) {
        spawned = qeNewFromPool<SpawnedMap>(pool, *pool);
        templatesFactory = qeNewFromPool<QeGameObjectTemplatesFactory>(pool, pool, builder->getDefinitions());
        instancesFactory = qeNewFromPool<QeGameObjectInstancesFactory>(pool, pool, queue, workers);
        // One check serves all three allocations, since shutdown clears up whichever of them
        // succeeded.
        if (spawned == nullptr || templatesFactory == nullptr || instancesFactory == nullptr)
            err = qeSetErrno(QE_ENOMEM);
    }
    if (err == QE_OK && assets != nullptr) {
        err = assets->registerFactory(templatesFactory, QeGameObjectTemplatesFactory::kTypeId);
        if (err == QE_OK)
            err = assets->registerFactory(instancesFactory, QeGameObjectInstancesFactory::kTypeId);
    }
    // From here on a failure can leave any part done, and shutdown undoes just that part. If the
    // instances type belongs to another factory, for example, the templates factory is
    // unregistered and the other one stays.
    if (err != QE_OK) {
        shutdown();
        return err;
    }
    createWatch.restart();
    createSpentMs = 0.0;
    return QE_OK;
}

// Time left over or overrun is not carried into the next frame.
QEerrno QeWorldObjectControlModule::update(const QeFrameTiming&)
{
    createSpentMs = 0.0;
    return QE_OK;
}

// Runs after a failed initialise, from the destructor and on repeated calls, so it copes with any
// member still being null. The pool, asset system and worker set stay as they were set.
QEerrno QeWorldObjectControlModule::shutdown()
{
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
            // Spawned is a plain struct whose removal releases nothing, so the references must be
            // given back before the map is deleted.
            if (n->value.value.source != nullptr)
                n->value.value.source->release();
        }
    }
    qeDeleteFromPool(pool, spawned);
    // The factories are deleted only after they were unregistered, or the asset system would keep
    // pointers to freed memory.
    qeDeleteFromPool(pool, templatesFactory);
    qeDeleteFromPool(pool, instancesFactory);
    spawned = nullptr;
    templatesFactory = nullptr;
    instancesFactory = nullptr;
    return QE_OK;
}

// Compares addresses only and never reads through the record, so it may be asked about an object
// that has already been destroyed. The cost grows with the number of objects in the three arrays.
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

// An entry whose object left the list by other means stays in the map, and in spawnedCount, until
// its destroy message arrives; this returns null for it.
QeWorldObjectRecord* QeWorldObjectControlModule::findSpawned(uint32_t handle)
{
    Spawned* entry = spawned != nullptr ? spawned->findValue(handle) : nullptr;
    return entry != nullptr && listHolds(entry->record) ? entry->record : nullptr;
}

// The budget is tested before the message is touched, so a deferred message keeps its reference
// and can be delivered again. The test looks at time already spent, so the last object may
// overrun: with a budget of 15 ms and 14 ms spent, one more object is built even if it takes 5 ms.
uint32_t QeWorldObjectControlModule::onCreateInstance(void* context, QeMessage* message)
{
    QeWorldObjectControlModule* self = static_cast<QeWorldObjectControlModule*>(context);
    QeCreateInstanceMessage* m = static_cast<QeCreateInstanceMessage*>(message);
    // Over budget: the rest waits for the next frame, in order.
    if (self->createSpentMs >= double(self->createBudgetMs))
        return QE_DISPATCH_NOT_NOW;
    QeWorldObjectList* list = self->world->getList();
    QeWorldObjectRecord* record = nullptr;
    // A missing instance or list keeps this code and takes the same failure path as a failed
    // creation.
    QEerrno err = QE_EINVAL;
    if (m->instance != nullptr && list != nullptr) {
        self->createWatch.restart();
        const uint32_t mode = (m->mode & QE_CREATE_INSTANCE_ACTIVATE) != 0 ? QE_WORLD_OBJECT_MODE_ACTIVE
                                                                          : QE_WORLD_OBJECT_MODE_INACTIVE;
        err = list->createObject(m->instance->uniqueId, *m->instance, &record, mode);
        // Failed attempts are charged to the budget as well.
        self->createSpentMs += self->createWatch.elapsedMs();
    }
    uint32_t handle = 0;
    if (err == QE_OK) {
        handle = self->nextHandle++;
        // Handle 0 means none, so after 0xFFFFFFFF the count goes on at 1.
        if (self->nextHandle == 0)
            self->nextHandle = 1;
        err = self->spawned->insert(handle, Spawned{record, m->source});
        // Without a map entry no destroy message could find the object, so it is taken out again
        // at once.
        if (err != QE_OK)
            list->destroyObject(record);
    }
    if (err != QE_OK) {
        qeTrace("WOControlModule: instance %s not created (error %d)\n",
                m->instance != nullptr ? m->instance->name.c_str() : "(none)", int(err));
        if (m->source != nullptr)
            m->source->release();
        // A failed message counts as handled and is not retried; its slot is left unwritten.
        return QE_DISPATCH_CONTINUE;
    }
    // The message's reference on its asset now belongs to the object.
    if (m->slot != nullptr)
        *m->slot = handle;
    return QE_DISPATCH_CONTINUE;
}

// The slot is read on delivery, so it shows a handle that a create message wrote after this one
// was posted. Up to two references are released: the one the object held and the one this message
// carries, even when both are on the same asset.
uint32_t QeWorldObjectControlModule::onDestroyInstance(void* context, QeMessage* message)
{
    QeWorldObjectControlModule* self = static_cast<QeWorldObjectControlModule*>(context);
    QeDestroyInstanceMessage* m = static_cast<QeDestroyInstanceMessage*>(message);
    const uint32_t handle = m->slot != nullptr ? *m->slot : m->handle;
    SpawnedMap::Node* node = handle != 0 ? self->spawned->find(handle) : self->spawned->end();
    if (node != self->spawned->end()) {
        // Copied because the node is gone after the erase.
        const Spawned entry = node->value.value;
        self->spawned->erase(node);
        // An object the list no longer holds was removed by other means (a reload, say).
        if (self->listHolds(entry.record))
            self->world->getList()->destroyObject(entry.record);
        // Released after the object is destroyed, since the record points into this asset.
        if (entry.source != nullptr)
            entry.source->release();
    }
    // A later destroy message through the same slot then finds 0 and removes nothing.
    if (m->slot != nullptr)
        *m->slot = 0;
    if (m->source != nullptr)
        m->source->release();
    return QE_DISPATCH_CONTINUE;
}

} // namespace qevo
