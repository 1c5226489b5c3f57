// The quad-tree ground: binding, point descent, cache queries, the segment cast and the
// material areas. Walks keep explicit fixed stacks; the check before binding bounds the tree's
// depth so that they never overflow (the guards below only keep a bad caller from writing
// past them).
#include "physics/world/ground/QePhysicsQuadTree.h"

#include "base/core/QeAssert.h"
#include "base/core/memory/QeAllocPool.h"
#include "physics/world/collision/QePhysicsCollisionWorker.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/ground/QePhysicsGroundData.h"
#include "physics/world/ground/QePhysicsTriangleCache.h"
#include "physics/world/shapes/QePhysicsConvexShape.h"
#include "physics/world/shapes/QePhysicsGeomTriangle.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsMaterial.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <emmintrin.h>
#include <xmmintrin.h>
#include <utility>

namespace qevo {

static constexpr uint32_t LEAF_BATCH = 256;

VCQuadTree::VCQuadTree(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, const void* block)
    : QePhysicsGeometry(desc, core, QE_PHYSICS_QUAD_TREE), data(static_cast<const uint8_t*>(block)),
      vertices(nullptr), nodes(nullptr), triangles(nullptr), leafLists(nullptr), triangleCount(0), vertexCount(0),
      slotMaterials(), extent(), scale(), origin(), localBounds(), region{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}, regionSet(0),
      nodeHeights(nullptr), decodedVertices(nullptr), triangleBoxes(nullptr), heightsAllocator(nullptr), castGroups(nullptr),
      verticalCells(nullptr), verticalEdges(nullptr), verticalColumns(0), verticalRows(0), verticalPartial(0)
{
    localBounds.min = localBounds.max = {0.0f, 0.0f, 0.0f, 1.0f};
    if (data != nullptr)
        bind();
}

VCQuadTree::~VCQuadTree()
{
    if (nodeHeights != nullptr)
        heightsAllocator->deallocate(nodeHeights);
    if (decodedVertices != nullptr)
        heightsAllocator->deallocate(decodedVertices);
    if (triangleBoxes != nullptr)
        heightsAllocator->deallocate(triangleBoxes);
    if (castGroups != nullptr)
        heightsAllocator->deallocate(castGroups);
    if (verticalCells != nullptr)
        heightsAllocator->deallocate(verticalCells);
    if (verticalEdges != nullptr)
        heightsAllocator->deallocate(verticalEdges);
    data = nullptr;
}

void VCQuadTree::bind()
{
    const uint8_t* at[4];
    for (int i = 0; i < 4; ++i) {
        uint32_t offset = qePhysicsLoad32(data + 40 + 4 * i);
        at[i] = offset != 0 ? data + offset : nullptr;
    }
    vertices = at[0];
    nodes = at[1];
    triangles = at[2];
    leafLists = at[3];
    triangleCount = qePhysicsLoad32(data + 28);
    vertexCount = qePhysicsLoad32(data + 32);
    uint32_t materialCount = qePhysicsLoad32(data + 36);
    QE_ASSERT(materialCount <= QE_QUAD_TREE_MAX_MATERIALS);
    QePhysicsMaterialTable* table = core != nullptr ? core->materials : nullptr;
    for (uint32_t i = 0; i < materialCount && i < QE_QUAD_TREE_MAX_MATERIALS; ++i) {
        uint32_t code = qePhysicsLoad32(data + QE_QUAD_TREE_HEADER_BYTES + 4 * i);
        // Unknown non-zero codes record 2 and take the first entry (the table's own rule).
        if (table != nullptr && table->isMade() && table->getCount() != 0)
            slotMaterials[i] = table->findByCode(code);
    }
    float lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = qePhysicsLoadFloat(data + 4 + 4 * k);
        hi[k] = qePhysicsLoadFloat(data + 16 + 4 * k);
    }
    extent = {lo[0], lo[2], hi[0], hi[2]};
    scale = {(hi[0] - lo[0]) * 0x1p-24f, (hi[1] - lo[1]) * 0x1p-16f, (hi[2] - lo[2]) * 0x1p-24f, 1.0f};
    origin = {lo[0], lo[1], lo[2], 1.0f};
    for (uint32_t i = 0; i < vertexCount; ++i) {
        QeVector4 v = decodeVertex(vertices + 8 * i);
        if (i == 0) {
            localBounds.min = localBounds.max = v;
            continue;
        }
        localBounds.min = {qeMinFloat(localBounds.min.x, v.x), qeMinFloat(localBounds.min.y, v.y),
                           qeMinFloat(localBounds.min.z, v.z), 1.0f};
        localBounds.max = {qeMaxFloat(localBounds.max.x, v.x), qeMaxFloat(localBounds.max.y, v.y),
                           qeMaxFloat(localBounds.max.z, v.z), 1.0f};
    }
    buildNodeHeights();
}

QeVector4 VCQuadTree::decodeVertex(const uint8_t* v) const
{
    uint32_t x = uint32_t(v[0]) << 16 | uint32_t(v[1]) << 8 | v[2];
    uint32_t y = uint32_t(v[3]) << 8 | v[4];
    uint32_t z = uint32_t(v[5]) << 16 | uint32_t(v[6]) << 8 | v[7];
    return {float(x) * scale.x + origin.x, float(y) * scale.y + origin.y, float(z) * scale.z + origin.z, 1.0f};
}

bool VCQuadTree::getBounds(QeVector4* min, QeVector4* max) const
{
    if (data == nullptr)
        return false;
    *min = {qePhysicsLoadFloat(data + 4), qePhysicsLoadFloat(data + 8), qePhysicsLoadFloat(data + 12), 1.0f};
    *max = {qePhysicsLoadFloat(data + 16), qePhysicsLoadFloat(data + 20), qePhysicsLoadFloat(data + 24), 1.0f};
    return true;
}

void VCQuadTree::triangleVertices(uint32_t triangle, QeVector4 out[3]) const
{
    const uint8_t* t = triangles + 4 * triangle;
    uint32_t first = uint32_t(t[0] & 3) << 8 | t[1];
    if (decodedVertices != nullptr) {
        out[0] = decodedVertices[first];
        out[1] = decodedVertices[first + t[2]];
        out[2] = decodedVertices[first + t[3]];
        return;
    }
    out[0] = decodeVertex(vertices + 8 * first);
    out[1] = decodeVertex(vertices + 8 * (first + t[2]));
    out[2] = decodeVertex(vertices + 8 * (first + t[3]));
}

bool VCQuadTree::containsXZ(const QeVector4& p) const
{
    return regionSet != 0 && region[0] <= p.x && p.x <= region[1] && region[2] <= p.z && p.z <= region[3];
}

void VCQuadTree::setRegion(int32_t x0, int32_t z0, int32_t x1, int32_t z1, float divisions)
{
    float sx = (extent.x1 - extent.x0) / divisions, sz = (extent.z1 - extent.z0) / divisions;
    region[0] = extent.x0 + float(x0) * sx;
    region[1] = extent.x0 + float(x1) * sx;
    region[2] = extent.z0 + float(z0) * sz;
    region[3] = extent.z0 + float(z1) * sz;
    regionSet = 1;
}

static bool isLeaf(const uint8_t* node)
{
    return (node[0] & 0x80) != 0;
}
static bool isEmptyLeaf(const uint8_t* node)
{
    return node[0] == 255 && node[1] == 255;
}

const uint8_t* VCQuadTree::findLeaf(float x, float z) const
{
    if (nodes == nullptr)
        return nullptr;
    float c = x - extent.x0, f = z - extent.z0;
    if (c < 0.0f || f < 0.0f)
        return nullptr;
    float x0 = extent.x0, z0 = extent.z0, x1 = extent.x1, z1 = extent.z1;
    const uint8_t* node = nodes;
    while (!isLeaf(node)) {
        float hx = (x1 - x0) * 0.5f, hz = (z1 - z0) * 0.5f;
        uint32_t quadrant = (c >= hx ? 1u : 0u) + (f < hz ? 2u : 0u);
        if (c >= hx)
            x0 += hx;
        else
            x1 -= hx;
        if (f < hz)
            z1 -= hz;
        else
            z0 += hz;
        node = nodes + 2 * ((uint32_t(node[0]) << 8 | node[1]) + quadrant);
        c = x - x0;
        f = z - z0;
    }
    return node;
}

// Children 0-3 cover (low X, high Z), (high X, high Z), (low X, low Z), (high X, low Z). The
// comparisons are strict, so a query touching a midpoint keeps both sides.
static uint32_t childrenMeeting(float mx, float mz, const QePhysicsQuadBox& query)
{
    uint32_t mask = 0xF;
    if (query.x0 > mx)
        mask &= 0xA;
    if (mx > query.x1)
        mask &= 0x5;
    if (mz < query.z0)
        mask &= 0x3;
    if (mz > query.z1)
        mask &= 0xC;
    return mask;
}

static uint32_t chooseChildren(const QePhysicsQuadBox& node, const QePhysicsQuadBox& query, QePhysicsQuadBox boxes[4])
{
    float mx = (node.x0 + node.x1) * 0.5f, mz = (node.z0 + node.z1) * 0.5f;
    boxes[0] = {node.x0, mz, mx, node.z1};
    boxes[1] = {mx, mz, node.x1, node.z1};
    boxes[2] = {node.x0, node.z0, mx, mz};
    boxes[3] = {mx, node.z0, node.x1, mz};
    return childrenMeeting(mx, mz, query);
}

static const uint8_t* firstChild(const uint8_t* nodes, const uint8_t* node)
{
    return nodes + 2 * (uint32_t(node[0]) << 8 | node[1]);
}

// Reads a leaf list in batches, keeping its place between them.
struct LeafListReader {
    LeafListReader(const uint8_t* stream, const uint8_t* leaf)
    {
        const uint8_t* start = stream + ((uint32_t(leaf[0]) << 8 | leaf[1]) & 0x7FFF);
        index = uint32_t(start[0]) << 8 | start[1];
        pos = start + 2;
    }
    uint32_t next(uint32_t* out, uint32_t room)
    {
        uint32_t n = 0;
        while (n < room && !done) {
            uint8_t step = *pos++;
            if (step == QE_QUAD_TREE_LIST_END) {
                done = true;
                break;
            }
            index += step;
            if (step != QE_QUAD_TREE_LIST_SKIP)
                out[n++] = index;
        }
        return n;
    }
    const uint8_t* pos;
    uint32_t index;
    bool done = false;
};

// Common tail of both queries: store the box and walk from the root unless the box misses
// the ground's X/Z extent (touching counts as inside).
static void collectInto(const VCQuadTree& ground, QePhysicsTriangleCache& cache, const QePhysicsBounds& box, bool twoD)
{
    cache.box = box;
    cache.acceptedCount = cache.candidateCount = 0;
    cache.twoD = twoD ? 1 : 0;
    cache.owner = &ground;
    if (ground.nodes == nullptr || box.max.x < ground.extent.x0 || box.min.x > ground.extent.x1 ||
        box.max.z < ground.extent.z0 || box.min.z > ground.extent.z1)
        return;
    ground.collectTriangles(ground.nodes, ground.extent, cache);
}

bool VCQuadTree::queryGeometry(const QePhysicsGeometry& other, const QeMatrix4& matrix, QeMatrix4* outMatrix,
                               const QeVector4* motion, QePhysicsCollisionWorker& worker, bool twoD) const
{
    QePhysicsTriangleCache* cache = worker.takeTriangleCache();
    if (cache == nullptr)
        return false;
    cache->scratch->margin = margin;
    cache->owner = this;
    QePhysicsBounds box;
    bool wrote = qePhysicsGroundQueryBox(*this, other, matrix, outMatrix, motion, &box);
    collectInto(*this, *cache, box, twoD);
    return wrote;
}

void VCQuadTree::queryBox(const QePhysicsBounds& box, QePhysicsCollisionWorker& worker, bool twoD) const
{
    QePhysicsTriangleCache* cache = worker.takeTriangleCache();
    if (cache == nullptr)
        return;
    cache->scratch->margin = margin;
    const QeVector4& position = worldMatrixRead().row[3];
    QePhysicsBounds local = {qeVec4Subtract(box.min, position), qeVec4Subtract(box.max, position)};
    collectInto(*this, *cache, local, twoD);
}

struct PendingNode {
    const uint8_t* node;
    QePhysicsQuadBox box;
};

void VCQuadTree::collectTriangles(const uint8_t* root, const QePhysicsQuadBox& rootBox,
                                  QePhysicsTriangleCache& cache) const
{
    QePhysicsQuadBox query = {cache.box.min.x, cache.box.min.z, cache.box.max.x, cache.box.max.z};
    PendingNode stack[QE_QUAD_TREE_COLLECT_STACK];
    uint32_t pending = 0;
    stack[pending++] = {root, rootBox};
    while (pending != 0) {
        PendingNode p = stack[--pending];
        if (isLeaf(p.node)) {
            if (!isEmptyLeaf(p.node))
                collectLeafTriangles(p.node, cache);
            continue;
        }
        QePhysicsQuadBox boxes[4];
        uint32_t mask = chooseChildren(p.box, query, boxes);
        const uint8_t* first = firstChild(nodes, p.node);
        for (uint32_t c = 0; c < 4; ++c)
            if ((mask & (1u << c)) != 0 && pending < QE_QUAD_TREE_COLLECT_STACK)
                stack[pending++] = {first + 2 * c, boxes[c]};
    }
}

void VCQuadTree::visitTriangles(const QePhysicsQuadBox& box, QePhysicsQuadTriangleVisitor visit, void* context) const
{
    if (nodes == nullptr || box.x1 < extent.x0 || box.x0 > extent.x1 || box.z1 < extent.z0 || box.z0 > extent.z1)
        return;
    PendingNode stack[QE_QUAD_TREE_COLLECT_STACK];
    uint32_t pending = 0;
    stack[pending++] = {nodes, extent};
    while (pending != 0) {
        PendingNode p = stack[--pending];
        if (isLeaf(p.node)) {
            if (isEmptyLeaf(p.node))
                continue;
            LeafListReader reader(leafLists, p.node);
            uint32_t batch[LEAF_BATCH];
            for (uint32_t n = reader.next(batch, LEAF_BATCH); n != 0; n = reader.next(batch, LEAF_BATCH))
                for (uint32_t i = 0; i < n; ++i)
                    visit(context, batch[i]);
            continue;
        }
        QePhysicsQuadBox boxes[4];
        uint32_t mask = chooseChildren(p.box, box, boxes);
        const uint8_t* first = firstChild(nodes, p.node);
        for (uint32_t c = 0; c < 4; ++c)
            if ((mask & (1u << c)) != 0 && pending < QE_QUAD_TREE_COLLECT_STACK)
                stack[pending++] = {first + 2 * c, boxes[c]};
    }
}

// X/Z projections of the triangle and the box overlap: box ranges, then the edge normals.
static bool overlapsXZ(const QeVector4& centre, const QeVector4& half, const QeVector4 v[3])
{
    float lo = qeMinFloat(v[0].x, qeMinFloat(v[1].x, v[2].x)), hi = qeMaxFloat(v[0].x, qeMaxFloat(v[1].x, v[2].x));
    if (lo > centre.x + half.x || hi < centre.x - half.x)
        return false;
    lo = qeMinFloat(v[0].z, qeMinFloat(v[1].z, v[2].z));
    hi = qeMaxFloat(v[0].z, qeMaxFloat(v[1].z, v[2].z));
    if (lo > centre.z + half.z || hi < centre.z - half.z)
        return false;
    for (int i = 0; i < 3; ++i) {
        const QeVector4 &a = v[i], &b = v[(i + 1) % 3];
        float nx = -(b.z - a.z), nz = b.x - a.x;
        float p0 = nx * v[0].x + nz * v[0].z, p1 = nx * v[1].x + nz * v[1].z, p2 = nx * v[2].x + nz * v[2].z;
        float c = nx * centre.x + nz * centre.z, r = std::fabs(nx) * half.x + std::fabs(nz) * half.z;
        if (qeMinFloat(p0, qeMinFloat(p1, p2)) > c + r || qeMaxFloat(p0, qeMaxFloat(p1, p2)) < c - r)
            return false;
    }
    return true;
}

void VCQuadTree::collectLeafTriangles(const uint8_t* leaf, QePhysicsTriangleCache& cache) const
{
    QeVector4 centre = qeVec4Scale(qeVec4Add(cache.box.min, cache.box.max), 0.5f);
    centre.w = 1.0f;
    QeVector4 half = qeVec4Scale(qeVec4Subtract(cache.box.max, cache.box.min), 0.5f);
    // A triangle whose X/Z box lies clear of the query's by far more than the rounding of the
    // tests' own steps fails their first axes: it is passed over without reading its vertices.
    const float slackX = 1e-4f * (1.0f + std::fabs(centre.x) + std::fabs(half.x));
    const float slackZ = 1e-4f * (1.0f + std::fabs(centre.z) + std::fabs(half.z));
    const float clearX0 = centre.x - half.x - slackX, clearX1 = centre.x + half.x + slackX;
    const float clearZ0 = centre.z - half.z - slackZ, clearZ1 = centre.z + half.z + slackZ;
    LeafListReader reader(leafLists, leaf);
    uint32_t batch[LEAF_BATCH];
    for (uint32_t n = reader.next(batch, LEAF_BATCH); n != 0; n = reader.next(batch, LEAF_BATCH)) {
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t index = batch[i];
            if (index < QE_PHYSICS_STAMPED_TRIANGLES) {
                if (cache.stamps[index] == cache.stamp)
                    continue;
                cache.stamps[index] = cache.stamp;
            } else {
                bool seen = false;
                for (uint32_t k = 0; k < cache.candidateCount && !seen; ++k)
                    seen = cache.candidates[k] == index;
                if (seen)
                    continue;
            }
            if (cache.candidateCount < cache.capacity)
                cache.candidates[cache.candidateCount++] = index;
            if (triangleBoxes != nullptr) {
                const QePhysicsQuadBox& b = triangleBoxes[index];
                if (b.x0 > clearX1 || b.x1 < clearX0 || b.z0 > clearZ1 || b.z1 < clearZ0)
                    continue;
            }
            QeVector4 v[3];
            triangleVertices(index, v);
            bool touches = cache.twoD != 0 ? overlapsXZ(centre, half, v)
                                           : qePhysicsTriangleOverlapsBox(centre, half, v[0], v[1], v[2]);
            if (touches && cache.acceptedCount < cache.capacity)
                cache.accepted[cache.acceptedCount++] = index;
        }
    }
}

// The tree's depth is bounded by the data check, so these walks recurse.
uint32_t VCQuadTree::highestSlot(const uint8_t* node) const
{
    uint32_t highest = uint32_t(node - nodes) / 2;
    if (isLeaf(node))
        return highest;
    const uint8_t* first = firstChild(nodes, node);
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t slot = highestSlot(first + 2 * c);
        highest = slot > highest ? slot : highest;
    }
    return highest;
}

void VCQuadTree::fillNodeHeights(const uint8_t* node)
{
    float lo = FLT_MAX, hi = -FLT_MAX;
    if (isLeaf(node)) {
        if (!isEmptyLeaf(node)) {
            LeafListReader reader(leafLists, node);
            uint32_t batch[LEAF_BATCH];
            for (uint32_t n = reader.next(batch, LEAF_BATCH); n != 0; n = reader.next(batch, LEAF_BATCH))
                for (uint32_t i = 0; i < n; ++i) {
                    QeVector4 v[3];
                    triangleVertices(batch[i], v);
                    for (const QeVector4& p : v) {
                        lo = qeMinFloat(lo, p.y);
                        hi = qeMaxFloat(hi, p.y);
                    }
                }
        }
    } else {
        const uint8_t* first = firstChild(nodes, node);
        for (uint32_t c = 0; c < 4; ++c) {
            fillNodeHeights(first + 2 * c);
            uint32_t child = uint32_t(first + 2 * c - nodes) / 2;
            lo = qeMinFloat(lo, nodeHeight(2 * child));
            hi = qeMaxFloat(hi, nodeHeight(2 * child + 1));
        }
    }
    uint32_t slot = uint32_t(node - nodes) / 2;
    // Kept in the vertices' own 16-bit steps, rounded outwards; an empty leaf gets an empty range.
    float step = scale.y > 0.0f ? scale.y : 1.0f;
    float q0 = std::floor((lo - origin.y) / step), q1 = std::ceil((hi - origin.y) / step);
    nodeHeights[2 * slot] = lo > hi ? uint16_t(65535) : uint16_t(qeMaxFloat(0.0f, qeMinFloat(q0, 65535.0f)));
    nodeHeights[2 * slot + 1] = lo > hi ? uint16_t(0) : uint16_t(qeMaxFloat(0.0f, qeMinFloat(q1, 65535.0f)));
}

void VCQuadTree::buildTriangleBoxes(QeIAllocPool& allocator)
{
    if (decodedVertices == nullptr || triangleCount == 0 || triangleCount > 0x7FFFFFFFu / sizeof(QePhysicsQuadBox))
        return;
    triangleBoxes =
        static_cast<QePhysicsQuadBox*>(allocator.allocate(triangleCount * uint32_t(sizeof(QePhysicsQuadBox)), 16));
    if (triangleBoxes == nullptr)
        return;
    for (uint32_t i = 0; i < triangleCount; ++i) {
        QeVector4 v[3];
        triangleVertices(i, v);
        triangleBoxes[i] = {qeMinFloat(v[0].x, qeMinFloat(v[1].x, v[2].x)), qeMinFloat(v[0].z, qeMinFloat(v[1].z, v[2].z)),
                            qeMaxFloat(v[0].x, qeMaxFloat(v[1].x, v[2].x)), qeMaxFloat(v[0].z, qeMaxFloat(v[1].z, v[2].z))};
    }
}

void VCQuadTree::buildNodeHeights()
{
    QeIAllocPool* allocator = core != nullptr ? core->allocator : nullptr;
    if (allocator == nullptr || nodes == nullptr || leafLists == nullptr || triangles == nullptr)
        return;
    heightsAllocator = allocator;
    if (vertices != nullptr && vertexCount != 0 && vertexCount <= 0x7FFFFFFFu / sizeof(QeVector4)) {
        decodedVertices = static_cast<QeVector4*>(allocator->allocate(vertexCount * uint32_t(sizeof(QeVector4)), 16));
        if (decodedVertices != nullptr)
            for (uint32_t i = 0; i < vertexCount; ++i)
                decodedVertices[i] = decodeVertex(vertices + 8 * i);
    }
    buildTriangleBoxes(*allocator);
    uint32_t slots = highestSlot(nodes) + 1;
    nodeHeights = static_cast<uint16_t*>(allocator->allocate(slots * 2 * uint32_t(sizeof(uint16_t)), 16));
    if (nodeHeights == nullptr)
        return; // casts then cull by X and Z only
    fillNodeHeights(nodes);
    buildCastGroups(slots);
    buildVerticalCells();
}

namespace {

// The walks of the vertical table's build over the cast records: every node down to a depth
// (the root's children are at depth 1) that is a non-empty leaf or an inner node at that depth,
// with its X and Z index at its own depth (Z counted from the low edge) and the chain's height
// words down to it.
struct VerticalBuild {
    const QePhysicsQuadCastGroup* groups;
    int32_t limit = 64; // depth at which inner nodes are reported instead of entered

    template <class Visit>
    void walk(int32_t group, int32_t d, int64_t ix, int64_t iz, uint16_t low, uint16_t high, Visit visit) const
    {
        const QePhysicsQuadCastGroup& g = groups[group];
        for (uint32_t c = 0; c < 4; ++c) {
            int32_t child = g.child[c];
            if (child == -1)
                continue;
            uint16_t l = g.heights[2 * c] > low ? g.heights[2 * c] : low;
            uint16_t h = g.heights[2 * c + 1] < high ? g.heights[2 * c + 1] : high;
            int64_t cx = 2 * ix + ((c & 1) != 0 ? 1 : 0), cz = 2 * iz + ((c & 2) != 0 ? 0 : 1);
            if (child < 0 || d + 1 >= limit)
                visit(child, d + 1, cx, cz, l, h);
            else
                walk(child, d + 1, cx, cz, l, h, visit);
        }
    }
};

// The region, in cells of a depth, of the nodes a walk reports: low ends included, high ends
// excluded.
struct CellRegion {
    int64_t x0 = INT64_MAX, z0 = INT64_MAX, x1 = -1, z1 = -1;

    void add(int64_t ix, int64_t iz, int32_t shift)
    {
        x0 = std::min(x0, ix << shift);
        z0 = std::min(z0, iz << shift);
        x1 = std::max(x1, (ix + 1) << shift);
        z1 = std::max(z1, (iz + 1) << shift);
    }
    bool empty() const { return x1 < 0; }
    int64_t cells() const { return empty() ? 0 : (x1 - x0) * (z1 - z0); }
};

// The low edge of finest cell i of 2^depth over [lo, hi], halved as the walk halves boxes.
float halvedEdge(float lo, float hi, int32_t depth, int64_t i)
{
    if (i >= (int64_t(1) << depth))
        return hi;
    for (int32_t level = 1; level <= depth; ++level) {
        float mid = (lo + hi) * 0.5f;
        if (((i >> (depth - level)) & 1) != 0)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

void VCQuadTree::buildVerticalCells()
{
    static constexpr uint32_t MOST_CELLS = 4096; // 32 KB at most
    static constexpr int32_t MOST_DEPTH = 20;
    if (castGroups == nullptr || isLeaf(nodes))
        return;
    VerticalBuild b;
    b.groups = castGroups;
    int32_t deepest = 0, shallowest = MOST_DEPTH + 1;
    b.walk(0, 0, 0, 0, 0, 65535, [&](int32_t, int32_t d, int64_t, int64_t, uint16_t, uint16_t) {
        deepest = std::max(deepest, d);
        shallowest = std::min(shallowest, d);
    });
    if (deepest == 0 || deepest > MOST_DEPTH)
        return;
    // The table's depth as deep as it fits: a cell then holds a leaf, or an inner node whose
    // chain a cast follows on for the few levels left. Leaves shallower than `from` are left out
    // of the region when that makes it fit (points outside it walk): a tile's tree spans the
    // whole terrain, and a coarse leaf beside the tile holding only its edge triangles would
    // otherwise widen the region many times over.
    int32_t depth = 0, from = 0;
    CellRegion region;
    for (int32_t d = deepest; d >= 1 && depth == 0; --d) {
        b.limit = d;
        CellRegion byDepth[MOST_DEPTH + 1];
        b.walk(0, 0, 0, 0, 0, 65535, [&](int32_t, int32_t nd, int64_t ix, int64_t iz, uint16_t, uint16_t) {
            byDepth[nd].add(ix, iz, d - nd);
        });
        for (int32_t f = std::min(shallowest, d); f <= d && depth == 0; ++f) {
            CellRegion r;
            for (int32_t k = f; k <= d; ++k)
                if (!byDepth[k].empty()) {
                    r.x0 = std::min(r.x0, byDepth[k].x0);
                    r.z0 = std::min(r.z0, byDepth[k].z0);
                    r.x1 = std::max(r.x1, byDepth[k].x1);
                    r.z1 = std::max(r.z1, byDepth[k].z1);
                }
            if (!r.empty() && r.cells() <= int64_t(MOST_CELLS)) {
                depth = d;
                from = f;
                region = r;
            }
        }
    }
    if (depth == 0)
        return;
    b.limit = depth;
    uint32_t columns = uint32_t(region.x1 - region.x0), rows = uint32_t(region.z1 - region.z0);
    verticalCells = static_cast<QePhysicsQuadVerticalCell*>(
        heightsAllocator->allocate(columns * rows * uint32_t(sizeof(QePhysicsQuadVerticalCell)), 16));
    verticalEdges = static_cast<float*>(heightsAllocator->allocate((columns + rows + 2) * uint32_t(sizeof(float)), 16));
    if (verticalCells == nullptr || verticalEdges == nullptr) {
        if (verticalCells != nullptr)
            heightsAllocator->deallocate(verticalCells);
        if (verticalEdges != nullptr)
            heightsAllocator->deallocate(verticalEdges);
        verticalCells = nullptr;
        verticalEdges = nullptr;
        return;
    }
    for (uint32_t i = 0; i < columns * rows; ++i)
        verticalCells[i] = {-1, 0, 0};
    // Every reported node fills the cells of the region it covers, the left-out leaves too.
    b.walk(0, 0, 0, 0, 0, 65535, [&](int32_t node, int32_t d, int64_t ix, int64_t iz, uint16_t l, uint16_t h) {
        int32_t shift = depth - d;
        int64_t xa = std::max(region.x0, ix << shift), xb = std::min(region.x1, (ix + 1) << shift);
        int64_t za = std::max(region.z0, iz << shift), zb = std::min(region.z1, (iz + 1) << shift);
        for (int64_t z = za; z < zb; ++z)
            for (int64_t x = xa; x < xb; ++x)
                verticalCells[uint32_t(z - region.z0) * columns + uint32_t(x - region.x0)] = {node, l, h};
    });
    for (uint32_t k = 0; k <= columns; ++k)
        verticalEdges[k] = halvedEdge(extent.x0, extent.x1, depth, region.x0 + k);
    for (uint32_t k = 0; k <= rows; ++k)
        verticalEdges[columns + 1 + k] = halvedEdge(extent.z0, extent.z1, depth, region.z0 + k);
    verticalColumns = columns;
    verticalRows = rows;
    verticalPartial = from > shallowest ? 1 : 0;
}

// Inner nodes under `node`, counted as a walk meets them; stops past `limit`.
static uint32_t countInner(const uint8_t* nodes, const uint8_t* node, uint32_t limit)
{
    if (isLeaf(node))
        return 0;
    uint32_t n = 1;
    const uint8_t* first = firstChild(nodes, node);
    for (uint32_t c = 0; c < 4 && n <= limit; ++c)
        n += countInner(nodes, first + 2 * c, limit);
    return n;
}

void VCQuadTree::buildCastGroups(uint32_t slots)
{
    if (isLeaf(nodes))
        return;
    // Every inner node owns four slots, so a tree has fewer inner nodes than slots; more means
    // nodes shared between parents, which the casts then walk through the node bytes.
    uint32_t inner = countInner(nodes, nodes, slots);
    if (inner > slots)
        return;
    castGroups = static_cast<QePhysicsQuadCastGroup*>(
        heightsAllocator->allocate(inner * uint32_t(sizeof(QePhysicsQuadCastGroup)), alignof(QePhysicsQuadCastGroup)));
    if (castGroups == nullptr)
        return;
    uint32_t used = 0;
    fillCastGroup(nodes, &used);
}

int32_t VCQuadTree::fillCastGroup(const uint8_t* node, uint32_t* used)
{
    int32_t at = int32_t((*used)++);
    const uint8_t* first = firstChild(nodes, node);
    uint32_t firstAt = uint32_t(first - nodes); // nodeHeights' index of the first child's low word
    for (uint32_t c = 0; c < 4; ++c) {
        const uint8_t* child = first + 2 * c;
        castGroups[at].heights[2 * c] = nodeHeights[firstAt + 2 * c];
        castGroups[at].heights[2 * c + 1] = nodeHeights[firstAt + 2 * c + 1];
        if (isEmptyLeaf(child))
            castGroups[at].child[c] = -1;
        else if (isLeaf(child))
            castGroups[at].child[c] = int32_t(0x80000000u | ((uint32_t(child[0]) << 8 | child[1]) & 0x7FFF));
        else
            castGroups[at].child[c] = fillCastGroup(child, used);
    }
    return at;
}

// Whether start + t dir, t in [0, 1], meets the X/Z rectangle; [*enter, *exit] is the part
// that does.
static bool segmentMeetsRect(const QeVector4& s, const QeVector4& d, const QePhysicsQuadBox& r, float* enter = nullptr,
                             float* exit = nullptr)
{
    float t0 = 0.0f, t1 = 1.0f;
    bool meets = qePhysicsClipSlab(0, d.x, r.x0 - s.x, &t0, &t1, nullptr, nullptr) &&
                 qePhysicsClipSlab(0, -d.x, s.x - r.x1, &t0, &t1, nullptr, nullptr) &&
                 qePhysicsClipSlab(0, d.z, r.z0 - s.z, &t0, &t1, nullptr, nullptr) &&
                 qePhysicsClipSlab(0, -d.z, s.z - r.z1, &t0, &t1, nullptr, nullptr);
    if (enter != nullptr)
        *enter = t0;
    if (exit != nullptr)
        *exit = t1;
    return meets;
}

// The segment's current direction with its X and Z reciprocals, so the walk clips node boxes
// by multiplying; renewed whenever a hit shortens the segment.
struct CastSlabs {
    void renew(const QePhysicsQuadSegment& segment)
    {
        direction = segment.currentDirection;
        fraction = segment.fraction;
        inverseX = direction.x != 0.0f ? 1.0f / direction.x : 0.0f;
        inverseZ = direction.z != 0.0f ? 1.0f / direction.z : 0.0f;
    }
    // One axis of the clip: a direction of 0 keeps [t0, t1] when the start lies within the range.
    static bool clip(float start, float d, float inverse, float lo, float hi, float* t0, float* t1)
    {
        if (d == 0.0f)
            return start >= lo && start <= hi;
        float a = (lo - start) * inverse, b = (hi - start) * inverse;
        if (a > b)
            std::swap(a, b);
        *t0 = qeMaxFloat(*t0, a);
        *t1 = qeMinFloat(*t1, b);
        return *t0 <= *t1;
    }
    // As segmentMeetsRect along the current direction.
    bool meets(const QeVector4& s, const QePhysicsQuadBox& r, float* t0, float* t1) const
    {
        *t0 = 0.0f;
        *t1 = 1.0f;
        return clip(s.x, direction.x, inverseX, r.x0, r.x1, t0, t1) &&
               clip(s.z, direction.z, inverseZ, r.z0, r.z1, t0, t1);
    }

    QeVector4 direction;
    float fraction;
    float inverseX, inverseZ;
};

// Children are walked nearest entry first, and a pending node whose entry lies beyond the
// nearest hit so far is dropped when it comes up: a long cast stops near the cell it hits
// instead of visiting every leaf under its X/Z extent. Nodes the segment passes wholly above or
// below are never pushed.
struct PendingCast {
    const uint8_t* node;
    QePhysicsQuadBox box;
    float enter; // fraction of the full direction where the segment enters the box
};

// The four children's clips and height tests at once, lane for lane the scalar steps of
// CastSlabs::meets and the height test below (SSE lanes round as the scalar unit does, and
// min/max keep the operand order of qeMinFloat/qeMaxFloat). Bit c of the result: the clip of
// child c passed (clipped), bit c + 4: its heights met the segment; t0 per child into enter0.
struct ChildLanes {
    __m128 originY, scaleY, startY, fullY, slack, startX, startZ;
    __m128 inverseX, inverseZ;
    bool moveX, moveZ;

    // Every lane set for one cast. The segment's Y over a node's part of it is tested against
    // the node's heights; the slack covers the rounding of the clip: a cast grazing a node's top
    // still tests it.
    void start(const QePhysicsQuadSegment& segment, const CastSlabs& slabs, float heightOrigin, float heightScale)
    {
        const float y = segment.start.y, full = segment.fullDirection.y;
        const float slackY = 1e-4f * (1.0f + std::fabs(full) + std::fabs(y));
        originY = _mm_set1_ps(heightOrigin);
        scaleY = _mm_set1_ps(heightScale);
        startY = _mm_set1_ps(y);
        fullY = _mm_set1_ps(full);
        slack = _mm_set1_ps(slackY);
        startX = _mm_set1_ps(segment.start.x);
        startZ = _mm_set1_ps(segment.start.z);
        renew(slabs);
    }
    void renew(const CastSlabs& slabs)
    {
        moveX = slabs.direction.x != 0.0f;
        moveZ = slabs.direction.z != 0.0f;
        inverseX = _mm_set1_ps(slabs.inverseX);
        inverseZ = _mm_set1_ps(slabs.inverseZ);
    }
    // One axis over four boxes: [t0, t1] narrowed, and whether the clip still holds.
    static __m128 clip(bool move, __m128 start, __m128 inverse, __m128 lo, __m128 hi, __m128* t0, __m128* t1)
    {
        if (!move)
            return _mm_and_ps(_mm_cmpge_ps(start, lo), _mm_cmple_ps(start, hi));
        __m128 a = _mm_mul_ps(_mm_sub_ps(lo, start), inverse), b = _mm_mul_ps(_mm_sub_ps(hi, start), inverse);
        __m128 swap = _mm_cmpgt_ps(a, b);
        __m128 first = _mm_or_ps(_mm_and_ps(swap, b), _mm_andnot_ps(swap, a));
        __m128 second = _mm_or_ps(_mm_and_ps(swap, a), _mm_andnot_ps(swap, b));
        *t0 = _mm_max_ps(*t0, first);
        *t1 = _mm_min_ps(*t1, second);
        return _mm_cmple_ps(*t0, *t1);
    }
    uint32_t test(const QePhysicsQuadBox& box, float mx, float mz, float fraction, const uint16_t* heights,
                  float enter0[4]) const
    {
        __m128 x0 = _mm_setr_ps(box.x0, mx, box.x0, mx), x1 = _mm_setr_ps(mx, box.x1, mx, box.x1);
        __m128 z0 = _mm_setr_ps(mz, mz, box.z0, box.z0), z1 = _mm_setr_ps(box.z1, box.z1, mz, mz);
        __m128 t0 = _mm_setzero_ps(), t1 = _mm_set1_ps(1.0f);
        __m128 okX = clip(moveX, startX, inverseX, x0, x1, &t0, &t1);
        __m128 okZ = clip(moveZ, startZ, inverseZ, z0, z1, &t0, &t1);
        uint32_t clipped = uint32_t(_mm_movemask_ps(_mm_and_ps(okX, okZ)));
        // Low and high words of each child, in the vertices' 16-bit steps.
        __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(heights));
        __m128 lo = _mm_cvtepi32_ps(_mm_and_si128(words, _mm_set1_epi32(0xFFFF)));
        __m128 hi = _mm_cvtepi32_ps(_mm_srli_epi32(words, 16));
        lo = _mm_add_ps(originY, _mm_mul_ps(lo, scaleY));
        hi = _mm_add_ps(originY, _mm_mul_ps(hi, scaleY));
        __m128 f = _mm_set1_ps(fraction);
        __m128 y0 = _mm_add_ps(startY, _mm_mul_ps(fullY, _mm_mul_ps(t0, f)));
        __m128 y1 = _mm_add_ps(startY, _mm_mul_ps(fullY, _mm_mul_ps(t1, f)));
        __m128 meets = _mm_and_ps(_mm_cmple_ps(_mm_min_ps(y0, y1), _mm_add_ps(hi, slack)),
                                  _mm_cmpge_ps(_mm_max_ps(y0, y1), _mm_sub_ps(lo, slack)));
        _mm_storeu_ps(enter0, t0);
        return clipped | uint32_t(_mm_movemask_ps(meets)) << 4;
    }
};

// rayCastNodes over the cast records: the same tests in the same order, read from one record
// per inner node.
void VCQuadTree::rayCastGroups(const QePhysicsQuadBox& rootBox, QePhysicsQuadSegment& segment) const
{
    struct Pending {
        int32_t ref; // a record index, or a leaf as in QePhysicsQuadCastGroup
        QePhysicsQuadBox box;
        float enter;
    };
    Pending stack[QE_QUAD_TREE_CAST_STACK];
    uint32_t pending = 0;
    // The root's first records (its chain of lone children, depth first) are asked for at once.
    _mm_prefetch(reinterpret_cast<const char*>(castGroups), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(castGroups) + 64, _MM_HINT_T0);
    CastSlabs slabs;
    slabs.renew(segment);
    ChildLanes lanes;
    lanes.start(segment, slabs, origin.y, scale.y);
    const QePhysicsQuadBox& query = segment.extent;
    const __m128i none = _mm_set1_epi32(-1);
    // The node just pushed last is the next popped: it is carried over in `p` instead (when it
    // and its siblings fit the stack, as pushing them all would), so the stack sees only the
    // others. The stop flag cannot change before a leaf is cast.
    Pending p = {0, rootBox, 0.0f};
    bool carried = true;
    for (;;) {
        if (!carried) {
            if (pending == 0 || segment.stop != 0)
                break;
            p = stack[--pending];
        }
        carried = false;
        if (p.enter > segment.fraction)
            continue;
        if (p.ref < 0) {
            rayCastLeafAt(uint32_t(p.ref) & 0x7FFF, segment);
            if (segment.fraction != slabs.fraction) {
                slabs.renew(segment);
                lanes.renew(slabs);
            }
            continue;
        }
        const QePhysicsQuadCastGroup& group = castGroups[p.ref];
        const QePhysicsQuadBox box = p.box;
        float mx = (box.x0 + box.x1) * 0.5f, mz = (box.z0 + box.z1) * 0.5f;
        uint32_t mask = childrenMeeting(mx, mz, query);
        bool single = (mask & (mask - 1)) == 0;
        __m128i children = _mm_load_si128(reinterpret_cast<const __m128i*>(group.child));
        mask &= ~uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(children, none))));
        if (mask == 0)
            continue;
        float t0[4];
        uint32_t bits = lanes.test(box, mx, mz, segment.fraction, group.heights, t0);
        uint32_t clipped = bits & 0xF, meets = bits >> 4;
        uint32_t kept = mask & (single ? (~clipped | meets) : (clipped & meets));
        Pending chosen[4];
        uint32_t n = 0;
        for (uint32_t c = 0; c < 4; ++c) {
            if ((kept & (1u << c)) == 0)
                continue;
            float enter = single ? p.enter : t0[c] * segment.fraction;
            QePhysicsQuadBox childBox = {(c & 1) != 0 ? mx : box.x0, (c & 2) != 0 ? box.z0 : mz,
                                         (c & 1) != 0 ? box.x1 : mx, (c & 2) != 0 ? mz : box.z1};
            // What the child will read is asked for now, while the others are tested.
            int32_t ref = group.child[c];
            _mm_prefetch(ref < 0 ? reinterpret_cast<const char*>(leafLists + (uint32_t(ref) & 0x7FFF))
                                 : reinterpret_cast<const char*>(castGroups + ref),
                         _MM_HINT_T0);
            uint32_t at = n++;
            for (; at > 0 && chosen[at - 1].enter < enter; --at)
                chosen[at] = chosen[at - 1];
            chosen[at] = {ref, childBox, enter};
        }
        if (n != 0 && pending + n <= QE_QUAD_TREE_CAST_STACK) {
            for (uint32_t i = 0; i + 1 < n; ++i)
                stack[pending++] = chosen[i];
            p = chosen[n - 1];
            carried = true;
            continue;
        }
        for (uint32_t i = 0; i < n && pending < QE_QUAD_TREE_CAST_STACK; ++i)
            stack[pending++] = chosen[i];
    }
}

bool QePhysicsGroundClearance::abovePlane(const QeVector4& point, const QeVector4& normal) const
{
    // Steep planes are left to the heights: a gap along a flat normal is a small one upwards.
    if (!(normal.y > std::fabs(normal.x) + std::fabs(normal.z)))
        return false;
    QeVector4 up = qeVec4Scale(normal, 1.0f / qeVec3Length(normal));
    up.w = 0.0f;
    QePhysicsSupportCache cache = {};
    cache.init(*geometry);
    QeVector4 lowest;
    support(*geometry, &lowest, qeVec4Scale(up, -1.0f), *matrix, &cache);
    float gap = qeVec3Dot(up, qeVec4Subtract(lowest, point));
    return gap > slack + 1e-4f * (std::fabs(point.x) + std::fabs(point.z));
}

bool VCQuadTree::leafBelow(uint32_t listOffset, const QePhysicsQuadBox& box, float level,
                           const QePhysicsGroundClearance* shape) const
{
    if (triangleBoxes == nullptr || decodedVertices == nullptr)
        return false;
    uint8_t code[2] = {uint8_t(0x80 | listOffset >> 8), uint8_t(listOffset)};
    LeafListReader reader(leafLists, code);
    uint32_t batch[LEAF_BATCH];
    for (uint32_t n = reader.next(batch, LEAF_BATCH); n != 0; n = reader.next(batch, LEAF_BATCH))
        for (uint32_t i = 0; i < n; ++i) {
            const QePhysicsQuadBox& b = triangleBoxes[batch[i]];
            if (b.x1 < box.x0 || b.x0 > box.x1 || b.z1 < box.z0 || b.z0 > box.z1)
                continue;
            QeVector4 v[3];
            triangleVertices(batch[i], v);
            float top = qeMaxFloat(v[0].y, qeMaxFloat(v[1].y, v[2].y));
            if (top < level)
                continue;
            // Over the box the triangle's plane is highest at a corner: on a gentle slope that
            // is well below its highest vertex.
            QeVector4 n = qeVec3Cross(qeVec4Subtract(v[1], v[0]), qeVec4Subtract(v[2], v[0]));
            if (std::fabs(n.y) > std::fabs(n.x) + std::fabs(n.z)) {
                float gx = -n.x / n.y, gz = -n.z / n.y; // dy/dx, dy/dz
                float x = gx > 0.0f ? box.x1 : box.x0, z = gz > 0.0f ? box.z1 : box.z0;
                top = qeMinFloat(top, v[0].y + gx * (x - v[0].x) + gz * (z - v[0].z));
            }
            if (top < level)
                continue;
            // A tilted shape on a slope: its lowest point towards the plane may still clear it.
            if (shape == nullptr || !shape->abovePlane(v[0], n.y < 0.0f ? qeVec4Scale(n, -1.0f) : n))
                return false;
        }
    return true;
}

bool VCQuadTree::groundBelow(const QePhysicsQuadBox& box, float level, const QePhysicsGroundClearance* shape) const
{
    if (nodes == nullptr || box.x1 < extent.x0 || box.x0 > extent.x1 || box.z1 < extent.z0 || box.z0 > extent.z1)
        return true;
    if (castGroups == nullptr || !(scale.y > 0.0f) || !std::isfinite(origin.y))
        return false;
    struct Pending {
        int32_t group;
        QePhysicsQuadBox box;
    };
    Pending stack[QE_QUAD_TREE_CAST_STACK];
    uint32_t pending = 0;
    stack[pending++] = {0, extent};
    while (pending != 0) {
        Pending p = stack[--pending];
        const QePhysicsQuadCastGroup& group = castGroups[p.group];
        float mx = (p.box.x0 + p.box.x1) * 0.5f, mz = (p.box.z0 + p.box.z1) * 0.5f;
        for (uint32_t c = 0; c < 4; ++c) {
            int32_t child = group.child[c];
            // Heights are rounded outwards to the vertices' steps, so a node's high word bounds
            // every vertex of every triangle listed under it.
            if (child == -1 || origin.y + float(group.heights[2 * c + 1]) * scale.y < level)
                continue;
            // The halves as the casts take them: bit 0 the high X half, bit 1 the low Z half.
            QePhysicsQuadBox childBox = {(c & 1) != 0 ? mx : p.box.x0, (c & 2) != 0 ? p.box.z0 : mz,
                                         (c & 1) != 0 ? p.box.x1 : mx, (c & 2) != 0 ? mz : p.box.z1};
            if (childBox.x1 < box.x0 || childBox.x0 > box.x1 || childBox.z1 < box.z0 || childBox.z0 > box.z1)
                continue;
            if (child < 0) {
                if (!leafBelow(uint32_t(child) & 0x7FFF, box, level, shape))
                    return false;
            } else if (pending == QE_QUAD_TREE_CAST_STACK) {
                return false;
            } else {
                stack[pending++] = {child, childBox};
            }
        }
    }
    return true;
}

// Finest cell k with edges[k] < p < edges[k + 1] among n: 1; 0 when p lies outside them all;
// -1 (walk) on an edge or for NaN.
static int32_t locateCell(const float* edges, uint32_t n, float p, uint32_t* at)
{
    if (p < edges[0] || p > edges[n])
        return 0;
    if (!(p > edges[0] && p < edges[n]))
        return -1;
    float guess = (p - edges[0]) / (edges[n] - edges[0]) * float(n);
    uint32_t k = guess >= float(n - 1) ? n - 1 : guess > 0.0f ? uint32_t(guess) : 0;
    while (k > 0 && p < edges[k])
        --k;
    while (k < n - 1 && p >= edges[k + 1])
        ++k;
    if (!(edges[k] < p && p < edges[k + 1]))
        return -1;
    *at = k;
    return 1;
}

// A cast without X or Z travel whose point lies inside a table cell (on no edge the walk
// halves at) meets exactly the chain of nodes over that cell, each its parent's lone child with
// the whole segment as its part: the walk visits the chain's leaf when every node's height test
// passes, that is when the segment's Y meets the highest low and the lowest high of the chain.
// Below an inner node of the table the chain is followed child by child, back to the walk when
// the point lies on a midpoint. Outside a whole table no leaf with triangles holds the point.
bool VCQuadTree::rayCastVertical(QePhysicsQuadSegment& segment) const
{
    uint32_t column = 0, row = 0;
    const float px = segment.start.x, pz = segment.start.z;
    const float* edgesZ = verticalEdges + verticalColumns + 1;
    int32_t inX = locateCell(verticalEdges, verticalColumns, px, &column);
    int32_t inZ = locateCell(edgesZ, verticalRows, pz, &row);
    if (inX < 0 || inZ < 0)
        return false;
    if (inX == 0 || inZ == 0)
        return verticalPartial == 0;
    const QePhysicsQuadVerticalCell& cell = verticalCells[row * verticalColumns + column];
    int32_t node = cell.node;
    uint16_t low = cell.low, high = cell.high;
    if (node >= 0) {
        QePhysicsQuadBox box = {verticalEdges[column], edgesZ[row], verticalEdges[column + 1], edgesZ[row + 1]};
        do {
            float mx = (box.x0 + box.x1) * 0.5f, mz = (box.z0 + box.z1) * 0.5f;
            if (px == mx || pz == mz)
                return false;
            uint32_t c = (px > mx ? 1u : 0u) | (pz < mz ? 2u : 0u);
            const QePhysicsQuadCastGroup& group = castGroups[node];
            node = group.child[c];
            if (node == -1)
                return true;
            low = group.heights[2 * c] > low ? group.heights[2 * c] : low;
            high = group.heights[2 * c + 1] < high ? group.heights[2 * c + 1] : high;
            box = {(c & 1) != 0 ? mx : box.x0, (c & 2) != 0 ? box.z0 : mz, (c & 1) != 0 ? box.x1 : mx,
                   (c & 2) != 0 ? mz : box.z1};
        } while (node >= 0);
    }
    if (node == -1)
        return true;
    // The walk's height test with the part [0, 1] of the unshortened segment.
    const float startY = segment.start.y, fullY = segment.fullDirection.y;
    const float slack = 1e-4f * (1.0f + std::fabs(fullY) + std::fabs(startY));
    float y0 = startY + fullY * (0.0f * segment.fraction);
    float y1 = startY + fullY * (1.0f * segment.fraction);
    float lo = origin.y + float(low) * scale.y, hi = origin.y + float(high) * scale.y;
    if (qeMinFloat(y0, y1) <= hi + slack && qeMaxFloat(y0, y1) >= lo - slack)
        rayCastLeafAt(uint32_t(node) & 0x7FFF, segment);
    return true;
}

void VCQuadTree::rayCastNodes(const uint8_t* root, const QePhysicsQuadBox& rootBox,
                              QePhysicsQuadSegment& segment) const
{
    if (verticalCells != nullptr && root == nodes && segment.fullDirection.x == 0.0f &&
        segment.fullDirection.z == 0.0f && segment.fraction == 1.0f && segment.stop == 0 &&
        rootBox.x0 == extent.x0 && rootBox.x1 == extent.x1 && rootBox.z0 == extent.z0 && rootBox.z1 == extent.z1 &&
        rayCastVertical(segment))
        return;
    if (castGroups != nullptr && root == nodes) {
        rayCastGroups(rootBox, segment);
        return;
    }
    PendingCast stack[QE_QUAD_TREE_CAST_STACK];
    uint32_t pending = 0;
    stack[pending++] = {root, rootBox, 0.0f};
    CastSlabs slabs;
    slabs.renew(segment);
    ChildLanes lanes;
    lanes.start(segment, slabs, origin.y, scale.y);
    const QePhysicsQuadBox& query = segment.extent;
    while (pending != 0 && segment.stop == 0) {
        PendingCast p = stack[--pending];
        if (p.enter > segment.fraction)
            continue;
        if (isLeaf(p.node)) {
            if (!isEmptyLeaf(p.node)) { // only the root can be one: empty children are not pushed
                rayCastLeaf(p.node, segment);
                if (segment.fraction != slabs.fraction) {
                    slabs.renew(segment);
                    lanes.renew(slabs);
                }
            }
            continue;
        }
        // chooseChildren's mask, the boxes made only for the children kept.
        const QePhysicsQuadBox& box = p.box;
        float mx = (box.x0 + box.x1) * 0.5f, mz = (box.z0 + box.z1) * 0.5f;
        uint32_t mask = childrenMeeting(mx, mz, query);
        const uint8_t* first = firstChild(nodes, p.node);
        bool single = (mask & (mask - 1)) == 0;
        // An empty leaf is left out (after single is known): it would only be popped and passed over.
        for (uint32_t c = 0; c < 4; ++c)
            if (isEmptyLeaf(first + 2 * c))
                mask &= ~(1u << c);
        if (mask == 0)
            continue;
        float t0[4];
        uint32_t kept;
        if (nodeHeights != nullptr) {
            // nodeHeights holds two words per 2-byte node slot: its index is the byte offset.
            uint32_t bits = lanes.test(box, mx, mz, segment.fraction, nodeHeights + uint32_t(first - nodes), t0);
            uint32_t clipped = bits & 0xF, meets = bits >> 4;
            // A lone child keeps its parent's entry and is refused by its heights only when its
            // clip held; the others need both.
            kept = mask & (single ? (~clipped | meets) : (clipped & meets));
        } else {
            kept = 0;
            for (uint32_t c = 0; c < 4; ++c) {
                if ((mask & (1u << c)) == 0)
                    continue;
                QePhysicsQuadBox childBox = {(c & 1) != 0 ? mx : box.x0, (c & 2) != 0 ? box.z0 : mz,
                                             (c & 1) != 0 ? box.x1 : mx, (c & 2) != 0 ? mz : box.z1};
                float t1 = 1.0f;
                t0[c] = 0.0f;
                if (single || slabs.meets(segment.start, childBox, &t0[c], &t1))
                    kept |= 1u << c;
            }
        }
        PendingCast chosen[4];
        uint32_t n = 0;
        for (uint32_t c = 0; c < 4; ++c) {
            if ((kept & (1u << c)) == 0)
                continue;
            // The part inside the box is taken along the current segment, then scaled to the
            // full one. A lone child keeps its parent's entry (its box holds the whole extent).
            float enter = single ? p.enter : t0[c] * segment.fraction;
            QePhysicsQuadBox childBox = {(c & 1) != 0 ? mx : box.x0, (c & 2) != 0 ? box.z0 : mz,
                                         (c & 1) != 0 ? box.x1 : mx, (c & 2) != 0 ? mz : box.z1};
            // Nearest last, so it is popped first; equal entries pop in the old order.
            uint32_t at = n++;
            for (; at > 0 && chosen[at - 1].enter < enter; --at)
                chosen[at] = chosen[at - 1];
            chosen[at] = {first + 2 * c, childBox, enter};
        }
        for (uint32_t i = 0; i < n && pending < QE_QUAD_TREE_CAST_STACK; ++i)
            stack[pending++] = chosen[i];
    }
}

void VCQuadTree::rayCastLeaf(const uint8_t* leaf, QePhysicsQuadSegment& segment) const
{
    rayCastLeafAt((uint32_t(leaf[0]) << 8 | leaf[1]) & 0x7FFF, segment);
}

void VCQuadTree::rayCastLeafAt(uint32_t listOffset, QePhysicsQuadSegment& segment) const
{
    // A triangle whose X/Z box lies clear of the segment's (by far more than the test's edge
    // tolerance and rounding) cannot be hit: it is passed over before the division-heavy test.
    auto reach = [&](float s, float d, float* lo, float* hi) {
        float slack = 1e-4f * (1.0f + std::fabs(s) + std::fabs(d));
        *lo = qeMinFloat(s, s + d) - slack;
        *hi = qeMaxFloat(s, s + d) + slack;
    };
    float x0, x1, z0, z1;
    reach(segment.start.x, segment.currentDirection.x, &x0, &x1);
    reach(segment.start.z, segment.currentDirection.z, &z0, &z1);
    uint8_t code[2] = {uint8_t(0x80 | listOffset >> 8), uint8_t(listOffset)};
    LeafListReader reader(leafLists, code);
    uint32_t batch[LEAF_BATCH];
    for (uint32_t n = reader.next(batch, LEAF_BATCH); n != 0; n = reader.next(batch, LEAF_BATCH)) {
        if (triangleBoxes != nullptr) {
            // The boxes hold the vertices' own extremes, so the triangles kept are those the
            // vertex test below keeps, in the same order.
            uint32_t kept = 0;
            for (uint32_t i = 0; i < n; ++i) {
                const QePhysicsQuadBox& b = triangleBoxes[batch[i]];
                batch[kept] = batch[i];
                kept += (b.x1 < x0 || b.x0 > x1 || b.z1 < z0 || b.z0 > z1) ? 0u : 1u;
            }
            n = kept;
        }
        // Every triangle's vertices are asked for before the first is tested, so their reads
        // overlap instead of waiting on each test's branches.
        if (decodedVertices != nullptr)
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t* t = triangles + 4 * batch[i];
                uint32_t first = uint32_t(t[0] & 3) << 8 | t[1];
                _mm_prefetch(reinterpret_cast<const char*>(decodedVertices + first), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(decodedVertices + first + t[2]), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(decodedVertices + first + t[3]), _MM_HINT_T0);
            }
        for (uint32_t i = 0; i < n; ++i) {
            QeVector4 v[3];
            triangleVertices(batch[i], v);
            if (triangleBoxes == nullptr && (qeMaxFloat(v[0].x, qeMaxFloat(v[1].x, v[2].x)) < x0 || qeMinFloat(v[0].x, qeMinFloat(v[1].x, v[2].x)) > x1 ||
                qeMaxFloat(v[0].z, qeMaxFloat(v[1].z, v[2].z)) < z0 || qeMinFloat(v[0].z, qeMinFloat(v[1].z, v[2].z)) > z1))
                continue;
            float t, u, w;
            if (!qePhysicsSegmentTriangle(segment.start, segment.currentDirection, v[0], v[1], v[2], &t, &u, &w))
                continue;
            // The test accepts t a hair outside [0, 1]; kept there so the segment never turns
            // round or grows.
            t = qeMaxFloat(0.0f, qeMinFloat(t, 1.0f));
            segment.fraction *= t;
            segment.currentDirection = qeVec4Scale(segment.fullDirection, segment.fraction);
            segment.hitTriangle = int32_t(batch[i]);
            if (t == 0.0f) {
                segment.stop = 1;
                return;
            }
        }
    }
}

uint32_t VCQuadTree::crossSegment(const QeVector4& from, const QeVector4& to, float* parameters, uint8_t* sides,
                                  uint32_t room, QePhysicsCollisionWorker& worker) const
{
    const QePhysicsTriangleCache* cache = worker.findTriangleCache(this);
    if (cache == nullptr)
        return 0;
    const QeVector4 direction = qeVec4Subtract(to, from);
    uint32_t count = 0;
    for (uint32_t i = 0; i < cache->acceptedCount && count < room; ++i) {
        QeVector4 v[3];
        triangleVertices(cache->accepted[i], v);
        float t, u, w;
        uint8_t backFacing = 0;
        if (!qePhysicsLineTriangle(from, direction, v[0], v[1], v[2], &t, &u, &w, &backFacing))
            continue;
        parameters[count] = t;
        if (sides != nullptr)
            sides[count] = backFacing;
        ++count;
    }
    // An exchange sort: the lists are short, and each side moves with its parameter.
    for (uint32_t i = 1; i < count; ++i)
        for (uint32_t k = i; k > 0 && parameters[k] < parameters[k - 1]; --k) {
            std::swap(parameters[k], parameters[k - 1]);
            if (sides != nullptr)
                std::swap(sides[k], sides[k - 1]);
        }
    return count;
}

uint32_t VCQuadTree::getMaterialAreas(QePhysicsMaterialArea* out, QePhysicsMaterialAreaTotal* total,
                                      uint32_t capacity) const
{
    total->count = 0;
    total->total = 0.0f;
    for (uint32_t i = 0; i < triangleCount; ++i) {
        QePhysicsMaterial* material = triangleMaterial(i);
        if (material == nullptr)
            continue;
        uint32_t entry = 0;
        while (entry < total->count && out[entry].material != material)
            ++entry;
        if (entry == total->count) {
            if (total->count >= capacity)
                break;
            out[total->count++] = {material, 0.0f, 0.0f};
        }
        QeVector4 v[3];
        triangleVertices(i, v);
        out[entry].area += 0.5f * qeVec3Length(qeVec3Cross(qeVec4Subtract(v[1], v[0]), qeVec4Subtract(v[2], v[0])));
    }
    for (uint32_t i = 0; i < total->count; ++i)
        total->total += out[i].area;
    if (total->total > 0.0f)
        for (uint32_t i = 0; i < total->count; ++i)
            out[i].share = out[i].area / total->total;
    return total->count;
}

void qePhysicsQuadTreeBounds(const QePhysicsGeometry& geometry, const QeMatrix4* matrix, QePhysicsBounds* out)
{
    const VCQuadTree& ground = static_cast<const VCQuadTree&>(geometry);
    if (ground.data != nullptr)
        qePhysicsGroundBounds(ground.localBounds, ground.margin, matrix, out);
}

bool qePhysicsRayCastQuadTree(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                              QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material)
{
    const VCQuadTree& ground = static_cast<const VCQuadTree&>(geometry);
    if (material != nullptr)
        *material = ground.material;
    *depth = 0.0f;
    if (ground.nodes == nullptr)
        return false;
    const QeMatrix4* frame = qePhysicsGroundFrame(ground);
    QeVector4 a = from, b = to;
    if (frame != nullptr) {
        a = qePhysicsToLocal(*frame, qeVec4Subtract(from, frame->row[3]));
        b = qePhysicsToLocal(*frame, qeVec4Subtract(to, frame->row[3]));
    }
    a.w = b.w = 1.0f;
    QePhysicsQuadSegment segment;
    segment.extent = {qeMinFloat(a.x, b.x), qeMinFloat(a.z, b.z), qeMaxFloat(a.x, b.x), qeMaxFloat(a.z, b.z)};
    segment.start = a;
    segment.fullDirection = segment.currentDirection = qeVec4Subtract(b, a);
    segment.fraction = 1.0f;
    segment.stop = 0;
    segment.hitTriangle = -1;
    if (!segmentMeetsRect(a, segment.fullDirection, ground.extent))
        return false;
    ground.rayCastNodes(ground.nodes, ground.extent, segment);
    if (segment.hitTriangle < 0)
        return false;
    *fraction = segment.fraction;
    if (material != nullptr)
        *material = ground.triangleMaterial(uint32_t(segment.hitTriangle));
    QeVector4 v[3];
    ground.triangleVertices(uint32_t(segment.hitTriangle), v);
    QeVector4 n = qePhysicsNormalise(qeVec3Cross(qeVec4Subtract(v[1], v[0]), qeVec4Subtract(v[2], v[0])));
    if (frame != nullptr)
        n = qeMatrixTransformVector(*frame, n);
    *normal = n;
    return true;
}

} // namespace qevo
