// Shared geometry records.
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"

#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

// Shares one counted geometry record among callers that ask for the same asset with an equal box.
// Acquiring searches the records filed under the asset id, then either counts one more use or
// allocates a record that starts at one; releasing drops a use and, at zero, unlinks and frees the
// record. Boxes match only when all six coordinates compare equal, without tolerance.
bool qeUISameBox(const QeUIBox& a, const QeUIBox& b)
{
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
           a.max.y == b.max.y && a.max.z == b.max.z;
}

QeUIGeometryCache::QeUIGeometryCache(QeIAllocPool& pool) : allocator(&pool)
{
    // An asset read with several boxes has one record per box: duplicate keys.
    map = qeNewFromPool<Map>(&pool, pool, 16u, 0xFFFFu, 4.0f, true);
}

QeUIGeometryCache::~QeUIGeometryCache()
{
    if (map == nullptr)
        return;
    // Records are freed whatever their use count, so no acquired pointer may outlive the cache.
    for (auto* node = map->first(); node != map->end(); node = map->next(node))
        allocator->deallocate(node->value.value);
    qeDeleteFromPoolAndNull(allocator, map);
}

uint32_t QeUIGeometryCache::size() const
{
    return map != nullptr ? map->size() : 0;
}

QeUIGeometry* QeUIGeometryCache::acquire(uint64_t assetId, const QeMatrix4& transform, const QeUIBox& box)
{
    if (map == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // The transform is not compared: a shared record keeps the one it was created with.
    for (auto* node = map->find(assetId); node != map->end() && node->value.key == assetId; node = map->next(node)) {
        QeUIGeometry* found = node->value.value;
        if (!qeUISameBox(found->box, box))
            continue;
        if (found->uses != 0xFFFF)
            ++found->uses;
        return found;
    }
    QeUIGeometry* record = static_cast<QeUIGeometry*>(allocator->allocate(sizeof(QeUIGeometry), 16));
    if (record == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    *record = QeUIGeometry{assetId, transform, box, 1, nullptr};
    if (map->insert(assetId, record) != QE_OK) {
        // The map did not take the record, so nothing else would free it.
        allocator->deallocate(record);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return record;
}

void QeUIGeometryCache::release(QeUIGeometry* geometry)
{
    if (geometry == nullptr || --geometry->uses != 0)
        return;
    for (auto* node = map->find(geometry->assetId); node != map->end() && node->value.key == geometry->assetId;
         node = map->next(node)) {
        // Compares pointers because an asset read with two boxes has two nodes under one key.
        if (node->value.value == geometry) {
            map->erase(node);
            break;
        }
    }
    allocator->deallocate(geometry);
}

} // namespace qevo
