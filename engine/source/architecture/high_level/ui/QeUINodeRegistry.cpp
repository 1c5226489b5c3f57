// Screen and stage registries. A few hundred roots at most, looked up when a screen is opened
// by name: a dense array in registration order serves both the walk and the look-up.
#include "architecture/high_level/ui/QeUINodeRegistry.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

// Both arrays come from the given pool, and either may end up null; the other methods test for
// that instead of the constructor reporting it. initialRoom sizes only the node array.
QeUINodeRegistry::QeUINodeRegistry(QeIAllocPool& pool, uint32_t initialRoom)
    : entries(nullptr), callbacks(nullptr), allocator(&pool)
{
    entries = qeNewFromPool<QeArray<Entry>>(&pool, pool);
    callbacks = qeNewFromPool<QeArray<Callback>>(&pool, pool);
    if (entries != nullptr)
        entries->reserve(initialRoom);
}

QeUINodeRegistry::~QeUINodeRegistry()
{
    // Must come before the arrays are deleted: destroyEntry still walks the callbacks for each
    // node.
    clear();
    qeDeleteFromPool(allocator, entries);
    qeDeleteFromPool(allocator, callbacks);
}

QEerrno QeUINodeRegistry::add(QeUINodeBase* node, uint32_t package)
{
    // The null test comes first so getId is never called on a null node. On either error the
    // registry has not taken the node, so it stays with the caller.
    if (node == nullptr || find(node->getId()) != nullptr)
        return qeSetErrno(QE_EINVAL);
    if (entries == nullptr || entries->pushBack(Entry{node, package}) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    return QE_OK;
}

QeUINodeBase* QeUINodeRegistry::find(uint32_t id) const
{
    for (uint32_t i = 0; entries != nullptr && i < entries->size(); ++i)
        if ((*entries)[i].node->getId() == id)
            return (*entries)[i].node;
    return nullptr;
}

QeUINodeBase* QeUINodeRegistry::findByName(const char* name) const
{
    return find(qeUIHashName(name));
}

QeUINodeBase* QeUINodeRegistry::at(uint32_t index) const
{
    return entries != nullptr && index < entries->size() ? (*entries)[index].node : nullptr;
}

uint32_t QeUINodeRegistry::size() const
{
    return entries != nullptr ? entries->size() : 0;
}

QEerrno QeUINodeRegistry::addRemovalCallback(QeUINodeRemoved callback, void* context)
{
    if (callbacks == nullptr || callbacks->pushBack(Callback{callback, context}) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    return QE_OK;
}

void QeUINodeRegistry::removeRemovalCallback(QeUINodeRemoved callback, void* context)
{
    for (uint32_t i = 0; callbacks != nullptr && i < callbacks->size(); ++i) {
        // Function and context must both match, and only the first match goes: a pair added twice
        // needs two removals.
        if ((*callbacks)[i].function == callback && (*callbacks)[i].context == context) {
            callbacks->eraseAt(i);
            return;
        }
    }
}

// Expects the entry to be out of the array already. Callbacks run first, while the node is still
// unreleased; then it is released, and the factory found by its type tag takes it back. Without a
// factory the node is only traced.
void QeUINodeRegistry::destroyEntry(const Entry& entry)
{
    for (uint32_t i = 0; callbacks != nullptr && i < callbacks->size(); ++i)
        (*callbacks)[i].function((*callbacks)[i].context, entry.node);
    entry.node->release();
    QeUIFactoryRegistry* factories = qeUIContext().controlFactories;
    QeFactory* factory = factories != nullptr ? factories->find(entry.node->typeTag()) : nullptr;
    if (factory != nullptr)
        factory->destroyNode(entry.node);
    else
        qeTraceChannel("UI", "Root %08x of class %s has no factory to return to\n", entry.node->getId(),
                       entry.node->className());
}

void QeUINodeRegistry::removePackage(uint32_t package)
{
    for (uint32_t i = 0; entries != nullptr && i < entries->size();) {
        // A copy, because erasing changes the array's slot while the node is still needed.
        const Entry entry = (*entries)[i];
        if (entry.package != package) {
            ++i;
            continue;
        }
        // Erased before it is destroyed, so a callback that searches the registry no longer finds
        // this node. The index stays put, since another entry may now sit at i.
        entries->eraseAt(i);
        destroyEntry(entry);
    }
}

void QeUINodeRegistry::clear()
{
    // The array is tested afresh each turn, so a node added by a callback is removed too. Removal
    // callbacks stay registered.
    while (entries != nullptr && !entries->isEmpty()) {
        const Entry entry = (*entries)[0];
        entries->eraseAt(0);
        destroyEntry(entry);
    }
}

} // namespace qevo
