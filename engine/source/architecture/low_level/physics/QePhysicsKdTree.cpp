// The kd-tree ground: binding, the segment and box walks and their leaf tests.
#include "architecture/low_level/physics/QePhysicsKdTree.h"

#include "architecture/low_level/physics/QePhysicsDynamicsWorld.h"
#include "architecture/low_level/physics/QePhysicsGroundData.h"
#include "architecture/low_level/physics/QePhysicsMaterial.h"
#include "architecture/low_level/physics/QePhysicsPrimitives.h"
#include "architecture/low_level/physics/QePhysicsTriangleCache.h"

#include <cmath>
#include <xmmintrin.h>

namespace qevo {

// Reads a triangle ground straight out of one packed block and answers where a segment first hits
// it and which triangles a box touches. bindData sets the pointers the other methods read through;
// the block is not copied, so it must outlive the ground. A cast starts in castSegment, which
// moves it into the ground's frame, and goes down through rayCastNode to rayCastLeaf, with
// distances put together on the way back up. Box queries go from collectNode to collectLeaf and
// gather their results in the caller's list.
static QeVector4 loadPoint(const uint8_t* p)
{
    return {qePhysicsLoadFloat(p), qePhysicsLoadFloat(p + 4), qePhysicsLoadFloat(p + 8), 1.0f};
}

KdTree::KdTree(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, const void* block)
    : QePhysicsGeometry(desc, core, QE_PHYSICS_KD_TREE), data(nullptr), nodes(nullptr), vertices(nullptr),
      triangles(nullptr), leafIndices(nullptr), values(nullptr), triangleCount(0), version(0)
{
    bindData(block);
}

void KdTree::bindData(const void* block)
{
    // The sections follow the header without gaps: vertices, triangles, nodes, leaf indices, then
    // the values. Each start is found from the one before, so the order of these lines is the
    // block's layout. With 4 vertices, for example, the triangles begin 64 bytes after the
    // vertices.
    data = static_cast<const uint8_t*>(block);
    uint32_t nodeCount = qePhysicsLoad32(data), leafIndexCount = qePhysicsLoad32(data + 8);
    uint32_t vertexCount = qePhysicsLoad32(data + 12);
    triangleCount = qePhysicsLoad32(data + 4);
    version = qePhysicsLoad32(data + 16);
    vertices = data + QE_KD_TREE_HEADER_BYTES;
    triangles = vertices + 16ull * vertexCount;
    nodes = triangles + 16ull * triangleCount;
    leafIndices = nodes + uint64_t(QE_KD_TREE_NODE_BYTES) * nodeCount;
    // Blocks below this version end at the leaf indices; a null pointer here makes triangleValue
    // return 0.
    values = version >= QE_KD_TREE_VALUES_VERSION ? leafIndices + 4ull * leafIndexCount : nullptr;
    // The first node is the root, and a node opens with its box: three floats of minimum, then
    // three of maximum.
    rootBounds = {loadPoint(nodes), loadPoint(nodes + 12)};
    material = nullptr;
    QePhysicsMaterialTable* table = core != nullptr ? core->materials : nullptr;
    if (table == nullptr || !table->isMade())
        return;
    // The ground's own material is the first entry with code 0, or entry 0 when there is none. It
    // stays null while no table is made, so binding before that leaves the ground without one.
    for (uint32_t i = 0; i < table->getCount() && material == nullptr; ++i)
        if (table->getEntry(i)->code == 0)
            material = table->getEntry(i);
    if (material == nullptr)
        material = table->getEntry(0);
}

static float lane(const QeVector4& v, uint32_t axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}


// The box is in the ground's own frame and without the margin; qePhysicsKdTreeBounds passes margin
// and matrix on.
void KdTree::getBounds(QeVector4* min, QeVector4* max) const
{
    *min = rootBounds.min;
    *max = rootBounds.max;
    // loadPoint gave both corners w = 1.
    min->w = max->w = 0.0f;
}

// A triangle record is 16 bytes: three vertex indices, then the word triangleWord returns. The
// corners come out in the ground's frame.
void KdTree::triangleVertices(const uint8_t* triangle, QeVector4 out[3]) const
{
    for (int k = 0; k < 3; ++k)
        out[k] = loadPoint(vertices + 16ull * qePhysicsLoad32(triangle + 4 * k));
}

uint32_t KdTree::triangleValue(const uint8_t* triangle) const
{
    return values != nullptr ? qePhysicsLoad32(values + 4 * triangleIndex(triangle)) : 0;
}

uint32_t KdTree::triangleWord(const uint8_t* triangle) const
{
    return qePhysicsLoad32(triangle + 12);
}

// Falls back to the ground's material when there is no table, when the value is 0 and when no
// entry has that code.
QePhysicsMaterial* KdTree::triangleMaterial(const uint8_t* triangle) const
{
    QePhysicsMaterialTable* table = core != nullptr ? core->materials : nullptr;
    uint32_t code = triangleValue(triangle);
    if (table == nullptr || !table->isMade() || code == 0)
        return material;
    // Looked up by hand: the table's own search records an error, and casts set none.
    for (uint32_t i = 0; i < table->getCount(); ++i)
        if (table->getEntry(i)->code == code)
            return table->getEntry(i);
    return material;
}

// qePhysicsSegmentOverlapsBox's test with its arithmetic, inlined for the walk and without its
// per-thread first side: Y first, since casts over a ground mostly pass above or below a node.
static bool segmentMeetsBox(const QeVector4& start, const QeVector4& dir, const QePhysicsBounds& box)
{
    const float* lo = &box.min.x;
    const float* hi = &box.max.x;
    const float* s0 = &start.x;
    const float* d = &dir.x;
    // The interval is shared by the three axes: each slab can only narrow it, two clips per axis
    // for its two faces, and the first failed clip settles the test.
    float tEnter = 0.0f, tExit = 1.0f;
    static constexpr int AXES[3] = {1, 0, 2};
    for (int axis : AXES) {
        float e = (hi[axis] - lo[axis]) * 0.5f;
        float s = s0[axis] - (lo[axis] + e);
        if (!qePhysicsClipSlab(0, d[axis], -s - e, &tEnter, &tExit, nullptr, nullptr) ||
            !qePhysicsClipSlab(0, -d[axis], s - e, &tEnter, &tExit, nullptr, nullptr))
            return false;
    }
    return true;
}

// Finds the nearest hit among the leaf's triangles. The hit's distance and fraction count from the
// start of the segment passed in, which may be only a piece of the whole cast; on a miss the hit
// is left untouched.
bool KdTree::rayCastLeaf(const QePhysicsKdSegment& segment, const uint8_t* entries, uint32_t count,
                         QePhysicsKdHit* hit) const
{
    QeVector4 q = qeVec4Scale(segment.direction, segment.length);
    float s = 1.0f;
    const uint8_t* best = nullptr;
    // A triangle whose box lies clear of the segment's (by far more than the test's edge
    // tolerance and rounding) cannot be hit: it is passed over before the division-heavy test.
    float lo[3], hi[3];
    // These limits are taken once from the full segment. They stay valid as q shrinks below, since
    // the shorter segment lies inside them.
    for (int k = 0; k < 3; ++k) {
        float a = (&segment.origin.x)[k], b = a + (&q.x)[k];
        float slack = 1e-4f * (1.0f + std::fabs(a) + std::fabs(b));
        lo[k] = qeMinFloat(a, b) - slack;
        hi[k] = qeMaxFloat(a, b) + slack;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* triangle = triangles + 16ull * qePhysicsLoad32(entries + 4 * i);
        QeVector4 v[3];
        triangleVertices(triangle, v);
        bool clear = false;
        for (int k = 0; k < 3 && !clear; ++k) {
            float a = (&v[0].x)[k], b = (&v[1].x)[k], c = (&v[2].x)[k];
            clear = qeMaxFloat(a, qeMaxFloat(b, c)) < lo[k] || qeMinFloat(a, qeMinFloat(b, c)) > hi[k];
        }
        if (clear)
            continue;
        float h, u, w;
        if (!qePhysicsSegmentTriangle(segment.origin, q, v[0], v[1], v[2], &h, &u, &w))
            continue;
        // The test accepts h a hair outside [0, 1]; a start on the triangle counts as 0 so the
        // segment never turns round.
        h = qeMaxFloat(0.0f, qeMinFloat(h, 1.0f));
        // Nothing can be nearer than the start, so the remaining entries need no test.
        if (h == 0.0f) {
            hit->point = segment.origin;
            hit->triangle = triangle;
            hit->fraction = 0.0f;
            hit->distance = 0.0f;
            hit->value = triangleValue(triangle);
            return true;
        }
        // Each hit cuts the segment off at the hit point, so later triangles are tested only up to
        // there, and s keeps the share of the full length. A hit at 0.5 followed by one at 0.4 of
        // the rest gives s = 0.2.
        q = qeVec4Scale(q, h);
        s *= h;
        best = triangle;
    }
    if (best == nullptr)
        return false;
    hit->point = qeVec4AddPoint(segment.origin, qeVec4Scale(segment.direction, s * segment.length));
    hit->point.w = 1.0f;
    hit->fraction = s;
    hit->distance = s * segment.length;
    hit->triangle = best;
    hit->value = triangleValue(best);
    return true;
}

// Walks the children front to back, so the first hit returned is the nearest. The direction must
// be of unit length, because t below is used as a distance along it.
bool KdTree::rayCastNode(const QePhysicsKdSegment& segment, const uint8_t* node, QePhysicsKdHit* hit) const
{
    if (!(segment.length > 0.0f))
        return false;
    uint32_t flags = qePhysicsLoad32(node + 32);
    // The offset is signed, in bytes, and counted from this node, not from the start of the nodes.
    // The word at 28 is the split position in an inner node and the entry count in a leaf.
    int32_t offset = int32_t(qePhysicsLoad32(node + 24));
    // The children (two adjacent nodes) or the leaf's entries are asked for while the box is tested.
    _mm_prefetch(reinterpret_cast<const char*>(node + offset), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(node + offset) + 64, _MM_HINT_T0);
    // A node's box bounds its triangles: a segment passing beside it, above or below (a long
    // cast over a heightfield) needs none of them. Grown a little so a graze is still tested.
    QePhysicsBounds box;
    for (int k = 0; k < 3; ++k) {
        float lo = qePhysicsLoadFloat(node + 4 * k), hi = qePhysicsLoadFloat(node + 12 + 4 * k);
        float slack = 1e-4f * (1.0f + std::fabs(lo) + std::fabs(hi));
        (&box.min.x)[k] = lo - slack;
        (&box.max.x)[k] = hi + slack;
    }
    if (!segmentMeetsBox(segment.origin, qeVec4Scale(segment.direction, segment.length), box))
        return false;
    if ((flags & QE_KD_NODE_LEAF) != 0)
        return rayCastLeaf(segment, node + offset, qePhysicsLoad32(node + 28), hit);
    uint32_t axis = flags & 3;
    float split = qePhysicsLoadFloat(node + 28);
    const uint8_t* lower = node + offset;
    const uint8_t* upper = lower + QE_KD_TREE_NODE_BYTES;
    float o = lane(segment.origin, axis), u = lane(segment.direction, axis);
    const uint8_t* nearChild = o > split ? upper : lower;
    // A segment parallel to the split plane cannot cross it, so one child is enough.
    if (u == 0.0f)
        return rayCastNode(segment, nearChild, hit);
    // Distance to the split plane: from o = 2 to split = 5 with u = 0.5, t is 6.
    float t = (split - o) * segment.length / (u * segment.length);
    if (t > 0.0f && t < segment.length) {
        // The near piece ends at the plane, so a triangle that reaches across it cannot report a
        // hit beyond it before the far child has been searched.
        QePhysicsKdSegment first = {segment.origin, segment.direction, t};
        if (rayCastNode(first, nearChild, hit))
            return true;
        QePhysicsKdSegment rest = {qeVec4AddPoint(segment.origin, qeVec4Scale(segment.direction, t)),
                                   segment.direction, segment.length - t};
        rest.origin.w = 1.0f;
        if (!rayCastNode(rest, nearChild == lower ? upper : lower, hit))
            return false;
        // The far piece started t further on. With t = 4 and a hit 3 into the rest, the distance
        // becomes 7. The fraction is not corrected here; castSegment works it out again.
        hit->distance += t;
        return true;
    }
    // Starting on the plane, only the direction tells which side the segment enters. Otherwise the
    // plane lies behind the start or at or past the end, and the near child holds the whole
    // segment.
    if (t == 0.0f)
        return rayCastNode(segment, u > 0.0f ? upper : lower, hit);
    return rayCastNode(segment, nearChild, hit);
}

bool KdTree::castSegment(const QeVector4& from, const QeVector4& to, QePhysicsKdHit* hit) const
{
    // A null frame means the ground's coordinates are used as they are.
    const QeMatrix4* frame = qePhysicsGroundFrame(*this);
    QeVector4 a = from, b = to;
    if (frame != nullptr) {
        a = qePhysicsToLocal(*frame, qeVec4Subtract(from, frame->row[3]));
        b = qePhysicsToLocal(*frame, qeVec4Subtract(to, frame->row[3]));
    }
    a.w = 1.0f;
    QeVector4 d = qeVec4Subtract(b, a);
    float length = qeVec3Length(d);
    if (!(length > 0.0f))
        return false;
    QePhysicsKdSegment segment = {a, qeVec4Scale(d, 1.0f / length), length};
    if (!rayCastNode(segment, nodes, hit))
        return false;
    // The leaf's fraction may refer to a piece of the segment, while the distance has been summed
    // up to the full start: 7 along a length of 10 gives 0.7.
    hit->fraction = hit->distance / length;
    return true;
}

// Adds the leaf's triangles that overlap the box. A triangle can be listed in several leaves, so
// those already accepted or rejected are skipped. Both lists hold for one box only, and a full
// list drops further triangles without notice.
void KdTree::collectLeaf(const QeVector4& min, const QeVector4& max, const uint8_t* entries, uint32_t count,
                         QePhysicsKdTriangleList& list) const
{
    if (list.count >= QE_PHYSICS_KD_LIST_CAPACITY)
        return;
    QeVector4 centre = qeVec4Scale(qeVec4Add(min, max), 0.5f);
    centre.w = 1.0f;
    QeVector4 half = qeVec4Scale(qeVec4Subtract(max, min), 0.5f);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = qePhysicsLoad32(entries + 4 * i);
        const uint8_t* triangle = triangles + 16ull * index;
        bool skip = false;
        for (uint32_t k = 0; k < list.count && !skip; ++k)
            skip = list.triangles[k] == triangle;
        for (uint32_t k = 0; k < list.rejectedFill && !skip; ++k)
            skip = list.rejected[k] == index;
        if (skip)
            continue;
        QeVector4 v[3];
        triangleVertices(triangle, v);
        if (qePhysicsTriangleOverlapsBox(centre, half, v[0], v[1], v[2])) {
            if (list.count >= QE_PHYSICS_KD_LIST_CAPACITY)
                return;
            list.triangles[list.count++] = triangle;
            list.vertices = vertices;
        } else {
            // The rejected indices form a ring that overwrites its oldest entry. A forgotten one
            // is merely tested again, so the result does not change.
            list.rejected[list.rejectedPos] = index;
            list.rejectedPos = (list.rejectedPos + 1) % QE_PHYSICS_KD_LIST_CAPACITY;
            if (list.rejectedFill < QE_PHYSICS_KD_LIST_CAPACITY)
                ++list.rejectedFill;
        }
    }
}

void KdTree::collectNode(const QeVector4& min, const QeVector4& max, const uint8_t* node,
                         QePhysicsKdTriangleList& list) const
{
    // Recurses only into the lower child when the box spans the split, and loops on for the other.
    // With a split at 5, a box from 3 to 5 visits the lower child, 5 to 8 the upper, and 3 to 8
    // both.
    for (;;) {
        uint32_t flags = qePhysicsLoad32(node + 32);
        int32_t offset = int32_t(qePhysicsLoad32(node + 24));
        if ((flags & QE_KD_NODE_LEAF) != 0) {
            collectLeaf(min, max, node + offset, qePhysicsLoad32(node + 28), list);
            return;
        }
        uint32_t axis = flags & 3;
        float split = qePhysicsLoadFloat(node + 28);
        const uint8_t* lower = node + offset;
        if (split >= lane(max, axis)) {
            node = lower;
        } else {
            if (lane(min, axis) < split)
                collectNode(min, max, lower, list);
            node = lower + QE_KD_TREE_NODE_BYTES;
        }
    }
}

void qePhysicsKdTreeBounds(const QePhysicsGeometry& geometry, const QeMatrix4* matrix, QePhysicsBounds* out)
{
    const KdTree& ground = static_cast<const KdTree&>(geometry);
    qePhysicsGroundBounds(ground.rootBounds, ground.margin, matrix, out);
}

bool qePhysicsRayCastKdTree(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                            QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material)
{
    const KdTree& ground = static_cast<const KdTree&>(geometry);
    // Set before the tests, so a miss still leaves the ground's material and a depth of 0; normal
    // and fraction are written on a hit only.
    if (material != nullptr)
        *material = ground.material;
    *depth = 0.0f;
    QeVector4 v = qeVec4Subtract(to, from);
    if (!(qeVec3Dot(v, v) > 0.0f))
        return false;
    QePhysicsKdHit hit;
    if (!ground.castSegment(from, to, &hit))
        return false;
    QeVector4 t[3];
    ground.triangleVertices(hit.triangle, t);
    // The winding normal, as the quad tree and the ground builder lay triangles out.
    QeVector4 n = qePhysicsNormalise(qeVec3Cross(qeVec4Subtract(t[1], t[0]), qeVec4Subtract(t[2], t[0])));
    // The corners are in the ground's frame, so the normal has to be turned back before it meets
    // v, which is not.
    if (const QeMatrix4* frame = qePhysicsGroundFrame(ground))
        n = qeMatrixTransformVector(*frame, n);
    *normal = n;
    *fraction = hit.fraction;
    *depth = qeVec3Dot(n, v);
    // Replaces the default with the material of the triangle that was hit.
    if (material != nullptr)
        *material = ground.triangleMaterial(hit.triangle);
    return true;
}

} // namespace qevo
