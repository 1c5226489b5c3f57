// Node factories and the factory registry.
#include "architecture/high_level/ui/QeUIFactory.h"

#include "architecture/high_level/ui/QeUIBlockPool.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/threads/QeReadWriteLock.h"

namespace qevo {

// Makes and destroys UI nodes, and finds the factory for a node type by its tag. One kind of
// factory draws blocks from a pool of its own, the other allocates each node singly and lists it
// so live nodes can be walked. Both build a node in raw memory through a constructor function, so
// a node must be destroyed by the factory that created it. The registry deletes the factories it
// still holds when cleared, and guards its map with a read-write lock.
static constexpr uint32_t kNodeAlignment = 16;

QeFactory::~QeFactory() {}

QePooledNodeFactory::QePooledNodeFactory(QeUIOwner* uiOwner, uint32_t factoryTag, uint32_t objectBytes,
                                         uint32_t capacity, QeUINodeConstructor constructor)
    : QeFactory(uiOwner, factoryTag), pool(nullptr), construct(constructor), size(objectBytes)
{
    QeIAllocPool& parent = owner->getAllocator();
    // A null pool is tolerated: create and destroyNode both turn to the owner's allocator then.
    // The choice must not change while nodes live, or a block would go back to the wrong place.
    pool = qeNewFromPool<QeUIBlockPool>(&parent, parent, objectBytes, capacity, QeAllocDesc("UINodeFactory"));
}

QePooledNodeFactory::~QePooledNodeFactory()
{
    // Runs no node destructors, so nodes have to come back through destroyNode first.
    qeDeleteFromPool(&owner->getAllocator(), pool);
}

QeUINodeBase* QePooledNodeFactory::create()
{
    QeIAllocPool& from = pool != nullptr ? static_cast<QeIAllocPool&>(*pool) : owner->getAllocator();
    void* place = from.allocate(size, kNodeAlignment);
    if (place == nullptr)
        return nullptr;
    ++live;
    return construct(place, owner);
}

void QePooledNodeFactory::destroyNode(QeUINodeBase* node)
{
    if (node == nullptr)
        return;
    // The destructor is called by hand because the memory did not come from new. The node pointer
    // itself is then freed, so the QeUINodeBase part must sit at the start of the block.
    node->~QeUINodeBase();
    if (pool != nullptr)
        pool->deallocate(node);
    else
        owner->getAllocator().deallocate(node);
    --live;
}

QeListedNodeFactory::QeListedNodeFactory(QeUIOwner* uiOwner, uint32_t factoryTag, uint32_t objectBytes,
                                         QeUINodeConstructor constructor)
    : QeFactory(uiOwner, factoryTag), nodes(nullptr), construct(constructor), size(objectBytes)
{
    QeIAllocPool& allocator = owner->getAllocator();
    nodes = qeNewFromPool<QeArray<QeUINodeBase*>>(&allocator, allocator);
}

QeListedNodeFactory::~QeListedNodeFactory()
{
    qeDeleteFromPool(&owner->getAllocator(), nodes);
}

QeUINodeBase* QeListedNodeFactory::create()
{
    // Without the list a node could not be tracked, so none is made.
    if (nodes == nullptr)
        return nullptr;
    QeIAllocPool& allocator = owner->getAllocator();
    void* place = allocator.allocate(size, kNodeAlignment);
    if (place == nullptr)
        return nullptr;
    QeUINodeBase* node = construct(place, owner);
    // A node that cannot be listed is taken apart again, so each node handed out is also in the
    // list.
    if (nodes->pushBack(node) != QE_OK) {
        node->~QeUINodeBase();
        allocator.deallocate(place);
        return nullptr;
    }
    return node;
}

void QeListedNodeFactory::destroyNode(QeUINodeBase* node)
{
    if (node == nullptr)
        return;
    // Unlisted before it is destroyed, so getLive does not return a dying node. Indices taken
    // earlier may name another node afterwards.
    if (nodes != nullptr)
        nodes->removeValue(node);
    node->~QeUINodeBase();
    owner->getAllocator().deallocate(node);
}

uint32_t QeListedNodeFactory::count() const
{
    return nodes != nullptr ? nodes->size() : 0;
}

QeUINodeBase* QeListedNodeFactory::getLive(uint32_t index) const
{
    return nodes != nullptr && index < nodes->size() ? (*nodes)[index] : nullptr;
}

QeUIFactoryRegistry::QeUIFactoryRegistry(QeIAllocPool& pool) : allocator(&pool), map(nullptr), lock(nullptr)
{
    map = qeNewFromPool<Map>(&pool, pool);
    lock = qeNewFromPool<QeReadWriteLock>(&pool);
}

QeUIFactoryRegistry::~QeUIFactoryRegistry()
{
    // Must come first, since clear needs both the map and the lock.
    clear();
    qeDeleteFromPool(allocator, map);
    qeDeleteFromPool(allocator, lock);
}

QEerrno QeUIFactoryRegistry::add(QeFactory* factory)
{
    if (factory == nullptr || factory->getTag() == 0)
        return qeSetErrno(QE_EINVAL);
    if (map == nullptr || lock == nullptr)
        return qeSetErrno(QE_ENOMEM);
    lock->lockWrite();
    // Test and insert share one write lock, so two threads cannot both add the same tag. The first
    // factory keeps the tag; a refused one stays with the caller.
    QEerrno err = map->contains(factory->getTag()) ? QE_EALREADY : map->insert(factory->getTag(), factory);
    lock->unlockWrite();
    if (err != QE_OK && err != QE_EALREADY)
        err = QE_ENOMEM;
    return err == QE_OK ? QE_OK : qeSetErrno(err);
}

QeFactory* QeUIFactoryRegistry::find(uint32_t tag) const
{
    if (map == nullptr || lock == nullptr)
        return nullptr;
    lock->lockRead();
    QeFactory* const* found = map->findValue(tag);
    // Copied out under the lock because found points into the map. The lock does not protect the
    // factory after return, so it must not be deleted while in use.
    QeFactory* factory = found != nullptr ? *found : nullptr;
    lock->unlockRead();
    if (factory == nullptr)
        qeSetErrno(QE_EEXIST);
    return factory;
}

QEerrno QeUIFactoryRegistry::remove(QeFactory* factory)
{
    if (factory == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (map == nullptr || lock == nullptr)
        return qeSetErrno(QE_ESRCH);
    lock->lockWrite();
    QEerrno err = QE_ESRCH;
    Map::Node* node = map->find(factory->getTag());
    // The pointer must match as well as the tag, so a factory refused as a duplicate cannot push
    // out the registered one. A removed factory is not deleted and is the caller's again.
    if (node != map->end() && node->value.value == factory) {
        map->erase(node);
        err = QE_OK;
    }
    lock->unlockWrite();
    return err == QE_OK ? QE_OK : qeSetErrno(err);
}

void QeUIFactoryRegistry::clear()
{
    if (map == nullptr || lock == nullptr)
        return;
    lock->lockWrite();
    // Factories are deleted through the registry's allocator, so they must have been made from it.
    // The map's nodes stay intact during the walk and are dropped afterwards.
    for (Map::Node* n = map->first(); n != map->end(); n = Map::next(n))
        qeDeleteFromPool(allocator, n->value.value);
    map->clear();
    lock->unlockWrite();
}

uint32_t QeUIFactoryRegistry::size() const
{
    return map != nullptr ? map->size() : 0;
}

void QeUIFactoryRegistry::noteRefusal(uint32_t tag)
{
    if (lock != nullptr)
        lock->lockWrite();
    uint32_t i = 0;
    while (i < refusalCount && refusals[i].tag != tag)
        ++i;
    // Refusals of tags A, A, B leave {A, 2} and {B, 1}. Once the table is full, known tags still
    // count up but new ones are not recorded.
    if (i < refusalCount)
        ++refusals[i].count;
    else if (refusalCount < kMaxRefusals)
        refusals[refusalCount++] = Refusal{tag, 1};
    if (lock != nullptr)
        lock->unlockWrite();
}

QeUIFactoryRegistry::Refusal QeUIFactoryRegistry::getRefusal(uint32_t index) const
{
    // Recorded entries start at count 1, so a count of 0 marks the end.
    return index < refusalCount ? refusals[index] : Refusal{0, 0};
}

} // namespace qevo
