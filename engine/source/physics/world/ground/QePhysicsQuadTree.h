// The quad-tree ground (kind 11): a static ground over a shared, read-only block of quantised
// vertices (8 bytes), packed triangles (4 bytes), 2-byte nodes and byte-coded leaf lists. The
// block is checked before binding (qePhysicsCheckQuadTreeData); binding keeps the section
// addresses and the slot materials in the geometry, so one block may serve several grounds.
// Queries only read the ground and write the cache or record they are given, so workers query
// one ground at once without locks.
#pragma once
#include "physics/world/shapes/QePhysicsGeometry.h"

namespace qevo {

class QeIAllocPool;
class QePhysicsCollisionWorker;
struct QePhysicsSupportCache;
struct QePhysicsTriangleCache;

// A node's X/Z box: minimum X, minimum Z, maximum X, maximum Z.
struct QePhysicsQuadBox {
    float x0, z0, x1, z1;
};

// The quad-tree segment cast's running state.
struct QePhysicsQuadSegment {
    QePhysicsQuadBox extent; // of the whole segment
    QeVector4 start;
    QeVector4 fullDirection;    // end - start
    QeVector4 currentDirection; // shortened to the nearest hit so far
    float fraction;             // of the full direction; 1 until a hit
    uint8_t stop;               // a hit at the very start ends the walk
    int32_t hitTriangle;        // -1: none
};

// One cell of a quad tree's vertical table, for casts straight up or down: the node over it
// at the table's depth or the leaf above that (0x80000000 | its leaf-list offset, an inner
// node's cast record index, or -1: no triangles) and the highest low and lowest high height
// word of the nodes from the root's children down to that node.
struct QePhysicsQuadVerticalCell {
    int32_t node;
    uint16_t low;
    uint16_t high;
};

typedef void (*QePhysicsQuadTriangleVisitor)(void* context, uint32_t triangle);

// A convex shape over the ground (its support routine, margin-grown, placed by the matrix): a
// triangle that reaches the level is still clear of it when the shape's lowest point towards
// the triangle's plane lies above that plane by more than the slack.
struct QePhysicsGroundClearance {
    const QePhysicsGeometry* geometry;
    void (*support)(const QePhysicsGeometry& geometry, QeVector4* out, const QeVector4& d, const QeMatrix4& m,
                    QePhysicsSupportCache* cache);
    const QeMatrix4* matrix;
    float slack;
    // `normal` the plane's upward normal, of any length; false for a steep plane.
    bool abovePlane(const QeVector4& point, const QeVector4& normal) const;
};

// The four children of one inner node as the segment cast reads them, in one 32-byte record:
// their height words (low, high per child, as nodeHeights holds them) and what each is: an
// inner node's record index (>= 0), a leaf as 0x80000000 | its leaf-list offset, or -1 for an
// empty leaf. Made at binding, records in depth-first order, so a cast reads one record per
// level instead of the node bytes and the heights apart.
struct alignas(32) QePhysicsQuadCastGroup {
    uint16_t heights[8];
    int32_t child[4];
};

class VCQuadTree final : public QePhysicsGeometry {
public:
    // `data` must have passed qePhysicsCheckQuadTreeData (null: an empty ground). A slot's
    // unknown non-zero code records 2 and takes the first material.
    VCQuadTree(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, const void* data);
    ~VCQuadTree() override;

    uint32_t getMaterialAreas(QePhysicsMaterialArea* out, QePhysicsMaterialAreaTotal* total,
                              uint32_t capacity) const override;

    // Inclusive test against the region; false everywhere until setRegion.
    bool containsXZ(const QeVector4& point) const;
    // The part [x0, x1] x [z0, z1] of a grid of `divisions` over the ground's extent.
    void setRegion(int32_t x0, int32_t z0, int32_t x1, int32_t z1, float divisions);
    // The leaf holding (x, z); null without a tree or below the minimum X or Z. Points past
    // the maximum fall into the high quadrants.
    const uint8_t* findLeaf(float x, float z) const;
    QeVector4 decodeVertex(const uint8_t* vertex) const; // local, w = 1
    // The whole terrain's extent from the data header (every chunk carries it), w = 1; false
    // for a ground without data.
    bool getBounds(QeVector4* min, QeVector4* max) const;
    void triangleVertices(uint32_t triangle, QeVector4 out[3]) const;
    uint32_t triangleSlot(uint32_t triangle) const { return (triangles[4 * triangle] >> 2) & 7; }
    uint32_t triangleEdgeFlags(uint32_t triangle) const { return triangles[4 * triangle] >> 5; }
    QePhysicsMaterial* triangleMaterial(uint32_t triangle) const { return slotMaterials[triangleSlot(triangle)]; }

    // Takes a cache of the worker and leaves the triangles near `other` (placed by `matrix`,
    // widened by `motion` when given) in it. True when *outMatrix received `matrix` in the
    // ground's frame; false also when the worker had no cache left.
    bool queryGeometry(const QePhysicsGeometry& other, const QeMatrix4& matrix, QeMatrix4* outMatrix,
                       const QeVector4* motion, QePhysicsCollisionWorker& worker, bool twoD) const;
    // The triangles touching a world box, less the ground's position (no rotation, no margin).
    void queryBox(const QePhysicsBounds& box, QePhysicsCollisionWorker& worker, bool twoD) const;
    // Cache filling for the cache's box, from a root node and its box.
    void collectTriangles(const uint8_t* root, const QePhysicsQuadBox& rootBox, QePhysicsTriangleCache& cache) const;
    void collectLeafTriangles(const uint8_t* leaf, QePhysicsTriangleCache& cache) const;
    // Every triangle of every leaf whose node box overlaps `box` (the ground's frame) in X and
    // Z, leaf by leaf; a triangle listed in several such leaves is visited once for each.
    void visitTriangles(const QePhysicsQuadBox& box, QePhysicsQuadTriangleVisitor visit, void* context) const;
    // Where the line from + t (to - from), in the ground's frame, crosses the triangles of the
    // worker's cache for this ground (the caller gathers them first): at most `room` parameters
    // t, ascending, each with its side (1: the line runs along the triangle's winding normal,
    // from its back) when `sides` is given. 0 when the worker holds no cache for the ground.
    uint32_t crossSegment(const QeVector4& from, const QeVector4& to, float* parameters, uint8_t* sides, uint32_t room,
                          QePhysicsCollisionWorker& worker) const;
    // Whether a cast straight down anywhere in the X/Z box (the ground's frame) meets this
    // ground only below `level`, to within the cast's rounding: from the node heights, and where
    // they reach the level from the triangles near the box. False when the tree cannot tell.
    // With a shape, a triangle that reaches the level but lies below the shape does not count.
    bool groundBelow(const QePhysicsQuadBox& box, float level, const QePhysicsGroundClearance* shape = nullptr) const;
    // Shortens the record's segment to the nearest triangle hit under the root.
    void rayCastNodes(const uint8_t* root, const QePhysicsQuadBox& rootBox, QePhysicsQuadSegment& segment) const;
    void rayCastLeaf(const uint8_t* leaf, QePhysicsQuadSegment& segment) const;

    const uint8_t* data;      // shared, not owned; null for an empty ground
    const uint8_t* vertices;  // resolved sections; null when absent
    const uint8_t* nodes;
    const uint8_t* triangles;
    const uint8_t* leafLists;
    uint32_t triangleCount;
    uint32_t vertexCount;
    QePhysicsMaterial* slotMaterials[8]; // null: no material
    QePhysicsQuadBox extent;
    QeVector4 scale;
    QeVector4 origin;
    QePhysicsBounds localBounds;
    float region[4]; // minimum X, maximum X, minimum Z, maximum Z; FLT_MAX until set
    uint8_t regionSet; // a point at FLT_MAX would otherwise lie inside the unset region
    // Lowest and highest vertex Y under each node (by node slot, in the vertices' 16-bit steps),
    // made at binding from the world's allocator, so a cast skips nodes it passes above or
    // below; null: no culling by Y.
    uint16_t* nodeHeights;
    float nodeHeight(uint32_t at) const { return origin.y + float(nodeHeights[at]) * scale.y; }
    // The vertices decoded once at binding (from the same allocator), so casts and cache fills
    // read floats; null: decoded per use.
    QeVector4* decodedVertices;
    // Each triangle's X/Z box, from the decoded vertices (same allocator), so a cast passes over
    // the triangles clear of it without reading their vertices; null: read from the vertices.
    QePhysicsQuadBox* triangleBoxes;
    QeIAllocPool* heightsAllocator;
    QePhysicsQuadCastGroup* castGroups; // record 0 is the root's; null: the casts read the nodes
    // A cast with no X or Z travel meets one chain of nodes: its node at the table's depth and
    // heights are looked up here by that depth's cell edges, as the walk's halving computes them
    // (columns + 1 X edges, then rows + 1 Z edges), and the chain followed on from an inner node.
    // The table covers the region of every non-empty leaf unless verticalPartial: then points
    // outside it walk. Null: such casts walk.
    QePhysicsQuadVerticalCell* verticalCells;
    float* verticalEdges;
    uint32_t verticalColumns, verticalRows;
    uint8_t verticalPartial;

private:
    void bind();
    void buildNodeHeights();
    void buildTriangleBoxes(QeIAllocPool& allocator);
    uint32_t highestSlot(const uint8_t* node) const;
    void fillNodeHeights(const uint8_t* node);
    void buildCastGroups(uint32_t slots);
    int32_t fillCastGroup(const uint8_t* node, uint32_t* used);
    void rayCastGroups(const QePhysicsQuadBox& rootBox, QePhysicsQuadSegment& segment) const;
    void rayCastLeafAt(uint32_t listOffset, QePhysicsQuadSegment& segment) const;
    void buildVerticalCells();
    // groundBelow for one leaf's triangles whose X/Z boxes meet the box.
    bool leafBelow(uint32_t listOffset, const QePhysicsQuadBox& box, float level,
                   const QePhysicsGroundClearance* shape) const;
    // 1: the vertical cast was answered from the cells; 0: it must walk.
    bool rayCastVertical(QePhysicsQuadSegment& segment) const;
};

// Kind bounds (row 11): the local bounds grown by the margin, or under a matrix a box whose
// minimum y reaches -FLT_MAX. Untouched for a ground without data.
void qePhysicsQuadTreeBounds(const QePhysicsGeometry& geometry, const QeMatrix4* matrix, QePhysicsBounds* out);
// Ray-cast table row 11: the nearest triangle the segment from..to crosses, either side.
bool qePhysicsRayCastQuadTree(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                              QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material);

} // namespace qevo
