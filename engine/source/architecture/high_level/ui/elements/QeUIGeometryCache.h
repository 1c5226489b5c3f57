// Geometries shared by elements: one record per geometry asset, counted by its users. The first
// element that reads an asset fixes its transform and box; later readers share them.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
template <class K, class V, class Traits>
class QeHashMap;
template <class K>
struct QeHashKeyTraits;

struct QeUIDrawInfo;

struct QeUIGeometry {
    uint64_t assetId;
    QeMatrix4 transform;
    QeUIBox box;
    uint16_t uses;
    const QeUIDrawInfo* drawInfo = nullptr; // set when the record enters the render lists; not owned
};

class QeUIGeometryCache {
public:
    explicit QeUIGeometryCache(QeIAllocPool& allocator);
    ~QeUIGeometryCache(); // frees every record left
    QeUIGeometryCache(const QeUIGeometryCache&) = delete;
    QeUIGeometryCache& operator=(const QeUIGeometryCache&) = delete;

    // The asset's record with one more use, or a new one; null (12) when none can be had.
    QeUIGeometry* acquire(uint64_t assetId, const QeMatrix4& transform, const QeUIBox& box);
    // One use less; the last frees the record.
    void release(QeUIGeometry* geometry);
    uint32_t size() const;

private:
    typedef QeHashMap<uint64_t, QeUIGeometry*, QeHashKeyTraits<uint64_t>> Map;
    QeIAllocPool* allocator;
    Map* map;
};

} // namespace qevo
