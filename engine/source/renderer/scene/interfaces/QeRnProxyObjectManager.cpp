// Proxy pool and record posting.
#include "renderer/scene/interfaces/QeRnProxyObjectManager.h"

#include "base/core/memory/QeFixedBlockPool.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <atomic>

namespace qevo {

namespace {
// Set by the renderer on the main thread before the update thread posts anything.
std::atomic<QeRnProxyObjectManager*> s_proxyManager{nullptr};
} // namespace

// The release store pairs with the acquire load in the getter, so a thread that sees the pointer
// also sees the manager's finished construction.
void qeRnSetProxyObjectManager(QeRnProxyObjectManager* manager)
{
    s_proxyManager.store(manager, std::memory_order_release);
}

QeRnProxyObjectManager* qeRnGetProxyObjectManager() { return s_proxyManager.load(std::memory_order_acquire); }

QeRnProxyObjectManager::QeRnProxyObjectManager() {}

QeRnProxyObjectManager::QeRnProxyObjectManager(QeIAllocPool& pool, QeRnResourceLookup* lookup, QeRnDisplayList* list,
                                               uint32_t maxObjects)
    : allocator(&pool), resources(lookup), displayList(list)
{
    // Locked: the update thread takes proxies while the render thread returns them.
    proxyPool = qeNewFromPool<QeLockedPool<QeFixedBlockPool>>(&pool, pool, static_cast<uint32_t>(sizeof(QeRnProxyObject)), maxObjects,
                                                QeAllocDesc("QeRnProxyObject"));
}

QeRnProxyObjectManager::~QeRnProxyObjectManager()
{
    // A manager made by the protected default constructor has no allocator and no pool, so there
    // is nothing to give back.
    if (allocator != nullptr)
        qeDeleteFromPool(allocator, proxyPool);
}

QeRnProxyObject* QeRnProxyObjectManager::createProxy(const QeObjectTypeInfo* kind)
{
    // Without a proxyPool the allocator serves requests directly; with neither, the result is
    // null. releaseProxy makes the same choice, so a proxy returns by the way it came.
    QeIAllocPool* from = proxyPool != nullptr ? static_cast<QeIAllocPool*>(proxyPool) : allocator;
    if (from == nullptr)
        return nullptr;
    void* memory = from->allocate(sizeof(QeRnProxyObject), alignof(QeRnProxyObject));
    if (memory == nullptr)
        return nullptr;
    // Built in place on pool memory. The struct has no destructor work, so releaseProxy can hand
    // the memory back without running one.
    return new (memory) QeRnProxyObject{nullptr, kind};
}

void QeRnProxyObjectManager::releaseProxy(QeRnProxyObject* proxy)
{
    if (proxy == nullptr)
        return;
    // The fixed-block pool hands blocks it does not own back to the renderer's pool.
    if (proxyPool != nullptr)
        proxyPool->deallocate(proxy);
    else if (allocator != nullptr)
        allocator->deallocate(proxy);
}

void* QeRnProxyObjectManager::postCommand(uint32_t command, QeRnProxyObject* proxy, uint32_t payloadBytes)
{
    // With no display list nothing is recorded, so a caller must test the result before filling a
    // payload.
    if (displayList == nullptr)
        return nullptr;
    // Starts as null, so a reserve that leaves it unset is reported to the caller as null.
    void* payload = nullptr;
    displayList->reserve(command, proxy, payloadBytes, &payload);
    return payload;
}

QeRnResource* QeRnProxyObjectManager::findSharedResource(const char* name)
{
    // Without a lookup every name reads as absent.
    return resources != nullptr ? resources->findSharedResource(name) : nullptr;
}

QeRnResource* QeRnProxyObjectManager::findResource(uint64_t assetId)
{
    return resources != nullptr ? resources->findResource(assetId) : nullptr;
}

} // namespace qevo
