/*
 * Builds channel maps and shares equal ones through a single linked list with reference counts.
 * qeAnimChannelMapAcquire() works out the slots of a row in temporary arrays, then takes the
 * binding lock only to look up or add the map. Every acquire must be paired with
 * qeAnimMapRelease(), which unlinks and frees the map when its count reaches zero. Shared maps
 * must not be changed, because other holders read the same entries.
 */
#include "engine/systems/animation/targets/QeAnimChannelMap.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/threads/QeCriticalSection.h"
#include "engine/systems/animation/keyframes/QeKeyframeBinding.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"

#include <cstring>
#include <new>

namespace qevo {

namespace {

QeAnimMap* g_maps = nullptr;

struct BindingLocked {
    BindingLocked() { qeKeyframeBindingLock().lock(); }
    ~BindingLocked() { qeKeyframeBindingLock().unlock(); }
};

// The caller holds the binding lock and has dropped the last reference. The walk keeps the address
// of the link rather than the node, so removing the head needs no special case.
void destroyLocked(QeAnimMap* map)
{
    for (QeAnimMap** at = &g_maps; *at != nullptr; at = &(*at)->next) {
        if (*at == map) {
            *at = map->next;
            break;
        }
    }
    QeIAllocPool* pool = qeKeyframePool();
    if (map->values != nullptr)
        pool->deallocate(map->values);
    pool->deallocate(map);
}

} // namespace

QeAnimMap* qeAnimMapInternLocked(const int32_t* values, uint32_t count)
{
    for (QeAnimMap* map = g_maps; map != nullptr; map = map->next) {
        // Maps match by content alone, whatever row they came from; all empty maps are one.
        if (map->count == count && (count == 0 || memcmp(map->values, values, count * sizeof(int32_t)) == 0)) {
            ++map->refs;
            return map;
        }
    }
    QeIAllocPool* pool = qeKeyframePool();
    void* place = pool != nullptr ? pool->allocate(sizeof(QeAnimMap), alignof(QeAnimMap)) : nullptr;
    int32_t* copy = place != nullptr && count != 0 ? static_cast<int32_t*>(pool->allocate(count * 4, 4)) : nullptr;
    if (place == nullptr || (count != 0 && copy == nullptr)) {
        if (place != nullptr)
            pool->deallocate(place);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // Stays -1 for an empty map, so that qeAnimMapSlotCount() gives 0.
    int32_t largest = -1;
    for (uint32_t i = 0; i < count; ++i) {
        copy[i] = values[i];
        largest = values[i] > largest ? values[i] : largest;
    }
    QeAnimMap* map = new (place) QeAnimMap{1, count, largest, copy, g_maps};
    g_maps = map;
    return map;
}

QeAnimMap* qeAnimChannelMapAcquire(const QeKeyframeTargetList& list, uint32_t row)
{
    QeIAllocPool* pool = qeKeyframePool();
    const uint32_t count = list.slotCount(row);
    int32_t* slots = count != 0 ? static_cast<int32_t*>(pool->allocate(count * 4, 4)) : nullptr;
    int32_t* names = count != 0 ? static_cast<int32_t*>(pool->allocate(count * 4, 4)) : nullptr;
    if (count != 0 && (slots == nullptr || names == nullptr)) {
        if (slots != nullptr)
            pool->deallocate(slots);
        if (names != nullptr)
            pool->deallocate(names);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // Table indices name channels uniquely, so equal indices are equal names.
    QeAnimRowCursor cursor(list.row(row));
    uint32_t kind = 0;
    int32_t semantic = -1;
    int32_t next = 0;
    while (cursor.next(&kind, &semantic)) {
        // The arrays hold slotCount(row) entries, so the cursor must not yield more values than
        // that.
        const uint32_t v = cursor.value();
        names[v] = semantic;
        slots[v] = -1;
        // A name seen before takes the slot of its first appearance, a new one the next number:
        // names 7, 4, 7 give slots 0, 1, 0.
        for (uint32_t k = 0; k < v && slots[v] < 0; ++k) {
            if (names[k] == names[v])
                slots[v] = slots[k];
        }
        if (slots[v] < 0)
            slots[v] = next++;
    }
    QeAnimMap* map = nullptr;
    {
        BindingLocked locked;
        map = qeAnimMapInternLocked(slots, count);
    }
    if (slots != nullptr)
        pool->deallocate(slots);
    if (names != nullptr)
        pool->deallocate(names);
    return map;
}

void qeAnimMapRelease(QeAnimMap* map)
{
    if (map == nullptr)
        return;
    BindingLocked locked;
    // Decrement and removal happen under one lock, so no other thread can find the map in the list
    // once its count is zero.
    if (--map->refs == 0)
        destroyLocked(map);
}

uint32_t qeAnimMapLiveCount()
{
    BindingLocked locked;
    uint32_t n = 0;
    for (QeAnimMap* map = g_maps; map != nullptr; map = map->next)
        ++n;
    return n;
}

} // namespace qevo
