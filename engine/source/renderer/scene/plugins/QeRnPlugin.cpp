// The plugin base and the host's lists.
#include "renderer/scene/plugins/QeRnPlugin.h"

#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/interfaces/QeRenderInterface.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobBatch.h"
#include "tasks/jobs/QeRnJobBuffers.h"

#include <atomic>
#include <cstring>

namespace qevo {

namespace {
// Set and cleared by the renderer on the render thread, which is the only user.
std::atomic<QeRnPluginHost*> s_host{nullptr};

// The host's two ordered lists: 12 when the list is missing or cannot grow, 17 for a repeat.
template <class T>
QEerrno appendOnce(QeArray<T*>* list, T* item)
{
    // The constructor cannot report a failed allocation, so a list that was never made shows up
    // here as an error at the first registration.
    if (list == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The search comes before the append so that one removal is enough to take an item out again;
    // find gives a negative index for an absent item.
    if (list->find(item) >= 0)
        return qeSetErrno(QE_EEXIST);
    return list->pushBack(item);
}

template <class T>
void removeFrom(QeArray<T*>* list, T* item)
{
    // A missing list and an absent item both end as -1, so removing something that was never added
    // does nothing.
    const int64_t at = list != nullptr ? list->find(item) : -1;
    if (at >= 0)
        list->eraseAt(static_cast<uint32_t>(at));
}
} // namespace

// The release store pairs with the acquire load below: whoever reads the pointer also sees the
// writes made to the host before it was published.
void qeRnSetPluginHost(QeRnPluginHost* host) { s_host.store(host, std::memory_order_release); }
QeRnPluginHost* qeRnGetPluginHost() { return s_host.load(std::memory_order_acquire); }

QeRnObject::~QeRnObject() {}
QeRnObjectFactory::~QeRnObjectFactory() {}
QeRnSceneJobSource::~QeRnSceneJobSource() {}
void QeRnSceneJobSource::onResourceEvent(const QeRnPendingRelease*, uint32_t) {}

QeRnPlugin::QeRnPlugin(QeIAllocPool* pool) : allocator(pool)
{
    // A pool passed in wins over the host's. With neither, the allocator stays null.
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (allocator == nullptr && host != nullptr)
        allocator = host->getAllocator();
}

// By now the derived parts are destroyed, including a factory base declared after this one.
// Unregistering therefore may only compare addresses and must not call into the factory.
QeRnPlugin::~QeRnPlugin() { unregisterFromHost(); }

void QeRnPlugin::registerStageNames(QeRnPassTable&) {}
void QeRnPlugin::registerSceneIds(QeRnSceneIdTable&) {}
QEerrno QeRnPlugin::bindPasses() { return QE_OK; }
QEerrno QeRnPlugin::reset() { return QE_OK; }
void QeRnPlugin::prepareScene(QeFrameBuffer&, QeRnSceneWork&) {}
void QeRnPlugin::onResourceEvent(const QeRnPendingRelease*, uint32_t) {}
void QeRnPlugin::submitJobs(QeJobBatch&) {}
// A plugin with jobs overrides this along with submitJobs; the new-model plugin, for example,
// answers true once its queued cost reaches 256.
bool QeRnPlugin::hasJobsToSubmit() const { return false; }
void QeRnPlugin::endJobs() {}

QEerrno QeRnPlugin::registerWithHost(const QeObjectTypeInfo* kind, QeRnObjectFactory* factory)
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (host == nullptr)
        return qeSetErrno(QE_ENXIO);
    // A second call for a listed plugin stops here with the repeat error, leaving the flags of the
    // first registration as they were.
    QEerrno err = host->registerPlugin(this);
    if (err != QE_OK)
        return err;
    // Set before the factory is tried: if that insert fails, the plugin remains in the host's
    // list, and unregisterFromHost needs this flag to take it out.
    registered = true;
    if (factory != nullptr) {
        err = host->registerFactory(kind, factory);
        if (err != QE_OK)
            return err;
        registeredFactory = factory;
    }
    return QE_OK;
}

void QeRnPlugin::unregisterFromHost()
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (host == nullptr)
        return;
    // Undone in the reverse order of registration, and just for the steps that succeeded. Clearing
    // both members afterwards makes a repeated call harmless.
    if (registeredFactory != nullptr)
        host->unregisterFactory(registeredFactory);
    if (registered)
        host->unregisterPlugin(this);
    registeredFactory = nullptr;
    registered = false;
}

QeRnPluginHost::QeRnPluginHost(QeIAllocPool& pool, QeRnResourceLookup* resourceLookup, QeWorkerMap* map)
    : allocator(pool), resources(resourceLookup), workerMap(map),
      plugins(qeNewFromPool<QeArray<QeRnPlugin*>>(&pool, pool)),
      jobSources(qeNewFromPool<QeArray<QeRnSceneJobSource*>>(&pool, pool)),
      factories(qeNewFromPool<FactoryMap>(&pool, pool, 8u, 0xFFFFu, 4.0f, false))
{
}

QeRnPluginHost::~QeRnPluginHost()
{
    // Frees the containers alone. Their entries are plain pointers to plugins, job sources and
    // factories that the host does not own.
    qeDeleteFromPool(&allocator, factories);
    qeDeleteFromPool(&allocator, jobSources);
    qeDeleteFromPool(&allocator, plugins);
}

QEerrno QeRnPluginHost::registerPlugin(QeRnPlugin* plugin) { return appendOnce(plugins, plugin); }
void QeRnPluginHost::unregisterPlugin(QeRnPlugin* plugin) { removeFrom(plugins, plugin); }

QEerrno QeRnPluginHost::registerFactory(const QeObjectTypeInfo* kind, QeRnObjectFactory* factory)
{
    if (factories == nullptr)
        return qeSetErrno(QE_ENOMEM);
    return factories->insert(kind, factory);
}

void QeRnPluginHost::unregisterFactory(QeRnObjectFactory* factory)
{
    if (factories == nullptr)
        return;
    // The map is keyed by kind, so finding an entry by its factory takes a walk over the nodes.
    for (FactoryMap::Node* n = factories->first(); n != factories->end(); n = FactoryMap::next(n))
        if (n->value.value == factory) {
            // The erased node can no longer lead to the next one, so the walk ends here. A factory
            // entered under two kinds loses one entry per call.
            factories->erase(n);
            return;
        }
}

QEerrno QeRnPluginHost::registerSceneJobSource(QeRnSceneJobSource* source) { return appendOnce(jobSources, source); }
void QeRnPluginHost::unregisterSceneJobSource(QeRnSceneJobSource* source) { removeFrom(jobSources, source); }

void QeRnPluginHost::setKeyLightProvider(void* provider) { keyLightProvider = provider; }
void* QeRnPluginHost::getKeyLightProvider() { return keyLightProvider; }

QeRnObject* QeRnPluginHost::resolveHandle(const QeRnProxyObject* proxy)
{
    // The cast is not checked at run time, so the proxy must really hold a QeRnObject.
    return proxy != nullptr ? static_cast<QeRnObject*>(proxy->renderObject) : nullptr;
}

QeRnResource* QeRnPluginHost::findSharedResource(const char* name)
{
    return resources != nullptr ? resources->findSharedResource(name) : nullptr;
}

QeRnResource* QeRnPluginHost::findResource(uint64_t assetId)
{
    return resources != nullptr ? resources->findResource(assetId) : nullptr;
}

QeIAllocPool* QeRnPluginHost::getAllocator() { return &allocator; }
// Gives the same pool as getAllocator, so memory taken through one can be returned through the
// other.
QeIAllocPool* QeRnPluginHost::getAllocator2() { return &allocator; }
QeWorkerMap* QeRnPluginHost::getWorkerMap() { return workerMap; }

QeJob* QeRnPluginHost::allocateJobDescriptors(uint32_t count)
{
    QeJob* first = jobBatch != nullptr ? QeRnJobBuffers::allocateJobs(*jobBatch, count) : nullptr;
    // Callers get zeroed descriptors and need to fill in just the fields they use. The result is
    // null without a current batch or when the allocation fails.
    if (first != nullptr)
        memset(static_cast<void*>(first), 0, sizeof(QeJob) * count);
    return first;
}

void* QeRnPluginHost::allocateFrameMemory(uint32_t bytes)
{
    if (jobBatch == nullptr || jobBatch->scratchPool == nullptr)
        return nullptr;
    // Aligned to 16 bytes and, unlike the job descriptors, not cleared here.
    return jobBatch->scratchPool->allocate(bytes, 16);
}

QeRnSceneManager* QeRnPluginHost::getSceneManager() { return sceneManager; }
QeRnParameterSystem* QeRnPluginHost::getParameterScopeManager() { return parameterSystem; }
QeRnPassTable* QeRnPluginHost::getPassTable() { return passTable; }

QeRnObjectFactory* QeRnPluginHost::findFactory(const QeObjectTypeInfo* kind) const
{
    // The map returns the address of the stored pointer, hence the second dereference; an unknown
    // kind gives null.
    QeRnObjectFactory* const* found = factories != nullptr ? factories->findValue(kind) : nullptr;
    return found != nullptr ? *found : nullptr;
}

uint32_t QeRnPluginHost::getPluginCount() const { return plugins != nullptr ? plugins->size() : 0; }
// Neither the list nor the index is checked. Stay below getPluginCount, which is 0 when the list
// is missing.
QeRnPlugin* QeRnPluginHost::getPlugin(uint32_t index) const { return (*plugins)[index]; }
uint32_t QeRnPluginHost::getSceneJobSourceCount() const { return jobSources != nullptr ? jobSources->size() : 0; }
QeRnSceneJobSource* QeRnPluginHost::getSceneJobSource(uint32_t index) const { return (*jobSources)[index]; }
uint32_t QeRnPluginHost::getFactoryCount() const { return factories != nullptr ? factories->size() : 0; }

void QeRnPluginHost::clear()
{
    // The containers stay allocated, so registering can start again. Plugins keep their own
    // registered flags; when they unregister later, the searches find nothing and change nothing.
    if (plugins != nullptr)
        plugins->clear();
    if (jobSources != nullptr)
        jobSources->clear();
    if (factories != nullptr)
        factories->clear();
}

} // namespace qevo
