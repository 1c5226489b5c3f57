// Geometries shared by elements: one record per geometry asset and box, counted by its users. An
// element's rectangle is made from its box, so elements naming one asset with different boxes get
// a record each; the first reader of an asset and box fixes the record's transform.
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

// Corners equal (w not compared).
bool qeUISameBox(const QeUIBox& a, const QeUIBox& b);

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

    // The record of the asset and box with one more use, or a new one; null (12) when none can be had.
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
