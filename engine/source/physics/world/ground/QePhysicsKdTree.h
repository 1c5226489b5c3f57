// The kd-tree ground (kind 12): a static ground over a shared, read-only kd-tree block (float
// vertices, 16-byte triangles, 48-byte nodes, leaf triangle indices and, from version 7, one
// surface value per triangle). The block is checked before binding (qePhysicsCheckKdTreeData);
// the array addresses live in the geometry. Walks recurse at most QE_KD_TREE_MAX_DEPTH deep
// and only read the ground.
#pragma once
#include "physics/world/shapes/QePhysicsGeometry.h"

namespace qevo {

struct QePhysicsKdTriangleList;
class QeIAllocPool;

// A segment from origin to origin + length x direction (direction of unit length).
struct QePhysicsKdSegment {
    QeVector4 origin;
    QeVector4 direction;
    float length;
};

struct QePhysicsKdHit {
    QeVector4 point;
    const uint8_t* triangle; // the triangle record
    uint32_t value;          // the triangle's surface value; 0 below version 7
    float fraction;          // along the segment the leaf test was given
    float distance;          // from the first origin, once the walk returns
    const QeVector4* corners[3] = {}; // the triangle's vertices in the cast copy, when it came from there
};

class KdTree final : public QePhysicsGeometry {
public:
    // `data` must have passed qePhysicsCheckKdTreeData.
    KdTree(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, const void* data);
    ~KdTree() override;

    // Array addresses from the block, and the ground's material: the world's first material
    // with code 0, else its first; null with an empty table.
    void bindData(const void* block);
    // Nearest hit along the segment under `node`; hit->distance is measured from the
    // segment's origin.
    bool rayCastNode(const QePhysicsKdSegment& segment, const uint8_t* node, QePhysicsKdHit* hit) const;
    // Leaf triangles touching the box, into the list (at most its capacity).
    void collectNode(const QeVector4& min, const QeVector4& max, const uint8_t* node,
                     QePhysicsKdTriangleList& list) const;
    bool rayCastLeaf(const QePhysicsKdSegment& segment, const uint8_t* entries, uint32_t count,
                     QePhysicsKdHit* hit) const;
    void collectLeaf(const QeVector4& min, const QeVector4& max, const uint8_t* entries, uint32_t count,
                     QePhysicsKdTriangleList& list) const;
    // The segment from..to in the ground's frame walked from the root; hit->fraction is then
    // along the whole segment. False for a zero-length segment.
    bool castSegment(const QeVector4& from, const QeVector4& to, QePhysicsKdHit* hit) const;
    // rayCastNode from the root over the cast copy: the same steps, hits and fractions. False
    // without a copy.
    bool rayCastCopy(const QePhysicsKdSegment& segment, QePhysicsKdHit* hit) const;

    // The root node's box (its first 24 bytes), w = 0.
    void getBounds(QeVector4* min, QeVector4* max) const;
    uint32_t triangleIndex(const uint8_t* triangle) const { return uint32_t(triangle - triangles) / 16; }
    void triangleVertices(const uint8_t* triangle, QeVector4 out[3]) const;
    uint32_t triangleValue(const uint8_t* triangle) const;
    uint32_t triangleWord(const uint8_t* triangle) const; // the record's fourth word
    // The material whose code is the triangle's value; the ground's own without a match.
    QePhysicsMaterial* triangleMaterial(const uint8_t* triangle) const;
    QePhysicsMaterial* materialOfValue(uint32_t value) const; // as triangleMaterial for that value

    const uint8_t* data; // shared, not owned
    const uint8_t* nodes;
    const uint8_t* vertices;
    const uint8_t* triangles;
    const uint8_t* leafIndices;
    const uint8_t* values; // null below version 7
    uint32_t triangleCount;
    uint32_t version;
    // The root node's box (w = 1), kept beside the other fields at binding: the ground grid asks
    // for every listed ground's box per cast, and the block's root node is seldom in cache.
    QePhysicsBounds rootBounds;
    // The cast copy, made at binding from the world's allocator (none without one, nor past
    // 65536 vertices or triangles): the nodes as 32-byte records with their boxes grown as the
    // walk grows them, sibling pairs sharing a cache line, each followed by its leaves' entries
    // (a triangle's three vertex indices and its own index, 16 bits each) and then its inner
    // members' pairs, depth first; so a leaf reads its vertices straight from its entries, and
    // the lines after a pair hold what the walk reads next.
    const uint8_t* castTree;
    const QeVector4* castVertices; // w = 1
    const uint32_t* castValues;    // each triangle's value
    void* castBlock;
    QeIAllocPool* castAllocator;

private:
    void buildCastCopy();
    uint64_t layCastGroup(const uint8_t* first, const uint8_t* second, uint8_t* out, uint64_t at) const;
    void releaseCastCopy();
};

// Kind bounds (row 12): the root box grown by the margin; under a matrix the placed box with
// its minimum y at -FLT_MAX.
void qePhysicsKdTreeBounds(const QePhysicsGeometry& geometry, const QeMatrix4* matrix, QePhysicsBounds* out);
// Ray-cast table row 12: the nearest triangle the segment crosses; the normal is the face's
// winding normal, depth receives that normal dotted with to - from. Never hits for a zero-length
// segment.
bool qePhysicsRayCastKdTree(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                            QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material);

} // namespace qevo
