// Point sets and the registry that shares them.
#include "engine/systems/attachments/QeAttachmentPointRegistry.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/attachments/QeAttachmentPoint.h"

namespace qevo {

// Shares point sets between components by position and use count. acquire joins a set in use, or
// else hands out an idle or new one; release drops a use and empties the set when the last user
// leaves. Components hold bare indices, so an idle set in the middle of the list stays as a slot
// for reuse and only idle sets at the end are deleted. Points are freed to the set's pool and so
// must have been allocated from it.
QeAttachmentPointSet::QeAttachmentPointSet(QeIAllocPool& pool_) : pool(pool_), points(pool_), useCount(0) {}

void QeAttachmentPointSet::destroyPoints()
{
    for (uint32_t i = 0; i < points.size(); ++i)
        qeDeleteFromPool(&pool, points[i]);
    points.clear();
}

QeAttachmentPoint* QeAttachmentPointSet::find(const char* name) const
{
    // When two points have the same name, the one added first is found.
    for (uint32_t i = 0; i < points.size(); ++i) {
        if (points[i]->hasName(name))
            return points[i];
    }
    return nullptr;
}

QeAttachmentPointRegistry::QeAttachmentPointRegistry(QeIAllocPool& pool_, QeAttachmentSystem* system_)
    : pool(&pool_), system(system_), sets(pool_)
{
}

QeAttachmentPointSet* QeAttachmentPointRegistry::getSet(int32_t index) const
{
    return index >= 0 && uint32_t(index) < sets.size() ? sets[uint32_t(index)] : nullptr;
}

int32_t QeAttachmentPointRegistry::acquire(int32_t index)
{
    QeAttachmentPointSet* set = getSet(index);
    // An idle set is not joined here even if the index addresses it; the search below may then
    // return a lower index.
    if (set != nullptr && set->useCount != 0) {
        ++set->useCount;
        return index;
    }
    if (pool == nullptr || system == nullptr)
        return -1;
    for (uint32_t i = 0; i < sets.size(); ++i) {
        if (sets[i]->useCount <= 0) {
            sets[i]->destroyPoints();
            sets[i]->useCount = 1;
            return int32_t(i);
        }
    }
    QeAttachmentPointSet* fresh = qeNewFromPool<QeAttachmentPointSet>(pool, *pool);
    if (fresh == nullptr)
        return -1;
    // The list owns the set only after a successful append, so a failure frees it here.
    if (sets.pushBack(fresh) != QE_OK) {
        qeDeleteFromPool(pool, fresh);
        return -1;
    }
    fresh->useCount = 1;
    return int32_t(sets.size() - 1);
}

void QeAttachmentPointRegistry::release(int32_t index)
{
    QeAttachmentPointSet* set = getSet(index);
    if (set == nullptr)
        return;
    // The test sees the count before it drops: 1 destroys the points and leaves 0. A further
    // release makes it negative, which is why idle is tested as <= 0.
    if (set->useCount-- == 1)
        set->destroyPoints();
    // Counts {1, 0, 0} shrink to {1}, while {0, 1} stays, because a component still holds index 1.
    while (!sets.isEmpty() && sets[sets.size() - 1]->useCount <= 0) {
        qeDeleteFromPool(pool, sets[sets.size() - 1]);
        sets.eraseAt(sets.size() - 1);
    }
}

void QeAttachmentPointRegistry::destroyAll()
{
    // Sets go whatever their use count; deleting one also frees its points.
    for (uint32_t i = 0; i < sets.size(); ++i)
        qeDeleteFromPool(pool, sets[i]);
    sets.setCapacity(0, QE_NO_MAXIMUM);
}

} // namespace qevo
