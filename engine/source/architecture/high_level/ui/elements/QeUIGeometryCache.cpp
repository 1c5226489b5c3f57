// Shared geometry records.
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"

#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

QeUIGeometryCache::QeUIGeometryCache(QeIAllocPool& pool) : allocator(&pool)
{
    map = qeNewFromPool<Map>(&pool, pool, 16u, 0xFFFFu, 4.0f, false);
}

QeUIGeometryCache::~QeUIGeometryCache()
{
    if (map == nullptr)
        return;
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
    if (QeUIGeometry** found = map->findValue(assetId)) {
        if ((*found)->uses != 0xFFFF)
            ++(*found)->uses;
        return *found;
    }
    QeUIGeometry* record = static_cast<QeUIGeometry*>(allocator->allocate(sizeof(QeUIGeometry), 16));
    if (record == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    *record = QeUIGeometry{assetId, transform, box, 1, nullptr};
    if (map->insert(assetId, record) != QE_OK) {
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
    map->remove(geometry->assetId);
    allocator->deallocate(geometry);
}

} // namespace qevo
