// The kd-tree ground: binding, the segment and box walks and their leaf tests.
#include "physics/world/ground/QePhysicsKdTree.h"

#include "base/core/memory/QeAllocPool.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/ground/QePhysicsGroundData.h"
#include "physics/world/ground/QePhysicsTriangleCache.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsMaterial.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <xmmintrin.h>

namespace qevo {

static QeVector4 loadPoint(const uint8_t* p)
{
    return {qePhysicsLoadFloat(p), qePhysicsLoadFloat(p + 4), qePhysicsLoadFloat(p + 8), 1.0f};
}

KdTree::KdTree(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, const void* block)
    : QePhysicsGeometry(desc, core, QE_PHYSICS_KD_TREE), data(nullptr), nodes(nullptr), vertices(nullptr),
      triangles(nullptr), leafIndices(nullptr), values(nullptr), triangleCount(0), version(0),
      castTree(nullptr), castVertices(nullptr), castValues(nullptr), castBlock(nullptr), castAllocator(nullptr)
{
    bindData(block);
}

KdTree::~KdTree()
{
    releaseCastCopy();
}

void KdTree::bindData(const void* block)
{
    data = static_cast<const uint8_t*>(block);
    uint32_t nodeCount = qePhysicsLoad32(data), leafIndexCount = qePhysicsLoad32(data + 8);
    uint32_t vertexCount = qePhysicsLoad32(data + 12);
    triangleCount = qePhysicsLoad32(data + 4);
    version = qePhysicsLoad32(data + 16);
    vertices = data + QE_KD_TREE_HEADER_BYTES;
    triangles = vertices + 16ull * vertexCount;
    nodes = triangles + 16ull * triangleCount;
    leafIndices = nodes + uint64_t(QE_KD_TREE_NODE_BYTES) * nodeCount;
    values = version >= QE_KD_TREE_VALUES_VERSION ? leafIndices + 4ull * leafIndexCount : nullptr;
    rootBounds = {loadPoint(nodes), loadPoint(nodes + 12)};
    buildCastCopy();
    material = nullptr;
    QePhysicsMaterialTable* table = core != nullptr ? core->materials : nullptr;
    if (table == nullptr || !table->isMade())
        return;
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


void KdTree::getBounds(QeVector4* min, QeVector4* max) const
{
    *min = rootBounds.min;
    *max = rootBounds.max;
    min->w = max->w = 0.0f;
}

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

QePhysicsMaterial* KdTree::triangleMaterial(const uint8_t* triangle) const
{
    return materialOfValue(triangleValue(triangle));
}

QePhysicsMaterial* KdTree::materialOfValue(uint32_t code) const
{
    QePhysicsMaterialTable* table = core != nullptr ? core->materials : nullptr;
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

bool KdTree::rayCastNode(const QePhysicsKdSegment& segment, const uint8_t* node, QePhysicsKdHit* hit) const
{
    if (!(segment.length > 0.0f))
        return false;
    uint32_t flags = qePhysicsLoad32(node + 32);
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
    if (u == 0.0f)
        return rayCastNode(segment, nearChild, hit);
    float t = (split - o) * segment.length / (u * segment.length);
    if (t > 0.0f && t < segment.length) {
        QePhysicsKdSegment first = {segment.origin, segment.direction, t};
        if (rayCastNode(first, nearChild, hit))
            return true;
        QePhysicsKdSegment rest = {qeVec4AddPoint(segment.origin, qeVec4Scale(segment.direction, t)),
                                   segment.direction, segment.length - t};
        rest.origin.w = 1.0f;
        if (!rayCastNode(rest, nearChild == lower ? upper : lower, hit))
            return false;
        hit->distance += t;
        return true;
    }
    if (t == 0.0f)
        return rayCastNode(segment, u > 0.0f ? upper : lower, hit);
    return rayCastNode(segment, nearChild, hit);
}

// A node of the cast copy. Inner: word = axis << 29 | the offset of its children (a sibling
// pair) in 8-byte steps, `value` the split; leaf: word = LEAF | its entries' offset in 8-byte
// steps, `value` the entry count.
struct alignas(32) QePhysicsKdCastNode {
    float lo[3], hi[3]; // grown by the walk's slack
    union {
        float split;
        uint32_t count;
    };
    uint32_t word;
};
static_assert(sizeof(QePhysicsKdCastNode) == 32, "two records a cache line");

static constexpr uint32_t CAST_LEAF = 0x80000000u;
static constexpr uint32_t CAST_OFFSET = 0x1FFFFFFFu;
static constexpr uint64_t CAST_LINE = 64;

static uint64_t lineUp(uint64_t at)
{
    return (at + CAST_LINE - 1) / CAST_LINE * CAST_LINE;
}

// Lays out a group (the root alone, in the second half of the first line, or a sibling pair on
// a line of its own) at `at`, then its leaves' entries (8 bytes each: the triangle's three
// vertex indices and its own index), then each inner member's group in turn, depth first. A
// group's line is followed by what its members lead to, so asking for the lines after a group
// brings leaf entries or the next groups in early. Writes nothing with a null `out`; returns
// the end.
uint64_t KdTree::layCastGroup(const uint8_t* first, const uint8_t* second, uint8_t* out, uint64_t at) const
{
    const uint8_t* members[2] = {first, second};
    uint32_t count = second != nullptr ? 2 : 1;
    uint64_t recordAt[2] = {second != nullptr ? at : at + 32, at + 32};
    uint64_t cursor = at + CAST_LINE;
    for (uint32_t m = 0; m < count; ++m) {
        const uint8_t* node = members[m];
        if ((qePhysicsLoad32(node + 32) & QE_KD_NODE_LEAF) == 0)
            continue;
        uint32_t n = qePhysicsLoad32(node + 28);
        if (out != nullptr) {
            auto& record = *reinterpret_cast<QePhysicsKdCastNode*>(out + recordAt[m]);
            record.count = n;
            record.word = CAST_LEAF | uint32_t(cursor / 8);
            const uint8_t* indices = node + int32_t(qePhysicsLoad32(node + 24));
            auto* entry = reinterpret_cast<uint16_t*>(out + cursor);
            for (uint32_t i = 0; i < n; ++i, entry += 4) {
                uint32_t index = qePhysicsLoad32(indices + 4 * i);
                for (int k = 0; k < 3; ++k)
                    entry[k] = uint16_t(qePhysicsLoad32(triangles + 16ull * index + 4 * k));
                entry[3] = uint16_t(index);
            }
        }
        cursor += 8ull * n;
    }
    cursor = lineUp(cursor);
    for (uint32_t m = 0; m < count; ++m) {
        const uint8_t* node = members[m];
        if (out != nullptr) {
            auto& record = *reinterpret_cast<QePhysicsKdCastNode*>(out + recordAt[m]);
            for (int k = 0; k < 3; ++k) {
                float lo = qePhysicsLoadFloat(node + 4 * k), hi = qePhysicsLoadFloat(node + 12 + 4 * k);
                float slack = 1e-4f * (1.0f + std::fabs(lo) + std::fabs(hi));
                record.lo[k] = lo - slack;
                record.hi[k] = hi + slack;
            }
        }
        uint32_t flags = qePhysicsLoad32(node + 32);
        if ((flags & QE_KD_NODE_LEAF) != 0)
            continue;
        if (out != nullptr) {
            auto& record = *reinterpret_cast<QePhysicsKdCastNode*>(out + recordAt[m]);
            record.split = qePhysicsLoadFloat(node + 28);
            record.word = (flags & 3) << 29 | uint32_t(cursor / 8);
        }
        const uint8_t* lower = node + int32_t(qePhysicsLoad32(node + 24));
        cursor = layCastGroup(lower, lower + QE_KD_TREE_NODE_BYTES, out, cursor);
    }
    return cursor;
}

void KdTree::releaseCastCopy()
{
    if (castBlock != nullptr)
        castAllocator->deallocate(castBlock);
    castBlock = nullptr;
    castTree = nullptr;
    castVertices = nullptr;
    castValues = nullptr;
}

void KdTree::buildCastCopy()
{
    releaseCastCopy();
    QeIAllocPool* allocator = core != nullptr ? core->allocator : nullptr;
    uint32_t vertexCount = qePhysicsLoad32(data + 12);
    if (allocator == nullptr || triangleCount > 65536 || vertexCount > 65536)
        return;
    uint32_t nodeCount = qePhysicsLoad32(data), leafIndexCount = qePhysicsLoad32(data + 8);
    // Counted first: a node reached twice (a shared child) would be copied twice, so a walk
    // reaching more nodes or entries than the block holds keeps the block walk.
    const uint8_t* stack[2 * QE_KD_TREE_MAX_DEPTH + 4];
    uint64_t reached = 0, entries = 0;
    uint32_t pending = 0;
    stack[pending++] = nodes;
    while (pending != 0) {
        const uint8_t* node = stack[--pending];
        if (++reached > nodeCount)
            return;
        const uint8_t* next = node + int32_t(qePhysicsLoad32(node + 24));
        if ((qePhysicsLoad32(node + 32) & QE_KD_NODE_LEAF) != 0) {
            entries += qePhysicsLoad32(node + 28);
            if (entries > leafIndexCount)
                return;
            continue;
        }
        stack[pending++] = next;
        stack[pending++] = next + QE_KD_TREE_NODE_BYTES;
    }
    uint64_t treeBytes = layCastGroup(nodes, nullptr, nullptr, 0);
    uint64_t vertexBytes = uint64_t(vertexCount) * sizeof(QeVector4);
    uint64_t bytes = treeBytes + vertexBytes + uint64_t(triangleCount) * sizeof(uint32_t);
    if (bytes > 0x7FFFFFFFu)
        return;
    auto* block = static_cast<uint8_t*>(allocator->allocate(uint32_t(bytes), 64));
    if (block == nullptr)
        return;
    std::memset(block, 0, size_t(treeBytes)); // padding included
    auto* outVertices = reinterpret_cast<QeVector4*>(block + treeBytes);
    auto* outValues = reinterpret_cast<uint32_t*>(block + treeBytes + vertexBytes);
    for (uint32_t i = 0; i < vertexCount; ++i)
        outVertices[i] = loadPoint(vertices + 16ull * i);
    for (uint32_t i = 0; i < triangleCount; ++i)
        outValues[i] = triangleValue(triangles + 16ull * i);
    layCastGroup(nodes, nullptr, block, 0);
    castBlock = block;
    castAllocator = allocator;
    castTree = block;
    castVertices = outVertices;
    castValues = outValues;
}

namespace {

// rayCastLeaf's steps over any triangle source: `vertices(i, v)` gives entry i's corners (w = 1),
// `found(i, hit)` fills the hit's triangle, value and corners.
template <class Vertices, class Found>
bool leafCast(const QeVector4& origin, const QeVector4& direction, float length, uint32_t count, Vertices vertices,
              Found found, QePhysicsKdHit* hit)
{
    QeVector4 q = qeVec4Scale(direction, length);
    float s = 1.0f;
    uint32_t best = ~0u;
    // A triangle whose box lies clear of the segment's (by far more than the test's edge
    // tolerance and rounding) cannot be hit: it is passed over before the division-heavy test.
    float lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        float a = (&origin.x)[k], b = a + (&q.x)[k];
        float slack = 1e-4f * (1.0f + std::fabs(a) + std::fabs(b));
        lo[k] = qeMinFloat(a, b) - slack;
        hi[k] = qeMaxFloat(a, b) + slack;
    }
    for (uint32_t i = 0; i < count; ++i) {
        QeVector4 v[3];
        vertices(i, v);
        bool clear = false;
        for (int k = 0; k < 3 && !clear; ++k) {
            float a = (&v[0].x)[k], b = (&v[1].x)[k], c = (&v[2].x)[k];
            clear = qeMaxFloat(a, qeMaxFloat(b, c)) < lo[k] || qeMinFloat(a, qeMinFloat(b, c)) > hi[k];
        }
        if (clear)
            continue;
        float h, u, w;
        if (!qePhysicsSegmentTriangle(origin, q, v[0], v[1], v[2], &h, &u, &w))
            continue;
        // The test accepts h a hair outside [0, 1]; a start on the triangle counts as 0 so the
        // segment never turns round.
        h = qeMaxFloat(0.0f, qeMinFloat(h, 1.0f));
        if (h == 0.0f) {
            hit->point = origin;
            hit->fraction = 0.0f;
            hit->distance = 0.0f;
            found(i, hit);
            return true;
        }
        q = qeVec4Scale(q, h);
        s *= h;
        best = i;
    }
    if (best == ~0u)
        return false;
    hit->point = qeVec4AddPoint(origin, qeVec4Scale(direction, s * length));
    hit->point.w = 1.0f;
    hit->fraction = s;
    hit->distance = s * length;
    found(best, hit);
    return true;
}

// The segment's direction for the copy's box test: its reciprocal on the axes it moves along,
// and which axes it does not (|u| below 1e-20: the segment then moves less than the boxes'
// slack along them, so only the start is tested there).
struct CopySlabs {
    __m128 inverse, still;

    explicit CopySlabs(const QeVector4& u)
    {
        __m128 d = _mm_setr_ps(u.x, u.y, u.z, 1.0f);
        __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), d);
        still = _mm_cmplt_ps(magnitude, _mm_set1_ps(1e-20f));
        inverse = _mm_andnot_ps(still, _mm_div_ps(_mm_set1_ps(1.0f), _mm_or_ps(d, _mm_and_ps(still, _mm_set1_ps(1.0f)))));
    }
    // Whether origin + t u, t in [0, length], meets the record's (grown) box, allowing `tolerance`
    // of t for the rounding of the reciprocal: never false where the block walk's division-based
    // test passes, since the box's slack is far larger than either rounding.
    bool meets(const QePhysicsKdCastNode& node, __m128 origin, float length, float tolerance) const
    {
        __m128 lo = _mm_load_ps(node.lo);           // lo x, y, z, hi x
        __m128 hi = _mm_loadu_ps(node.hi);          // hi x, y, z, split
        __m128 a = _mm_mul_ps(_mm_sub_ps(lo, origin), inverse);
        __m128 b = _mm_mul_ps(_mm_sub_ps(hi, origin), inverse);
        __m128 enter = _mm_min_ps(a, b), exit = _mm_max_ps(a, b);
        // Still axes: the start must lie inside; they then leave the range alone.
        __m128 outside = _mm_or_ps(_mm_cmplt_ps(origin, lo), _mm_cmpgt_ps(origin, hi));
        if ((_mm_movemask_ps(_mm_and_ps(still, outside)) & 7) != 0)
            return false;
        enter = _mm_andnot_ps(still, enter);                                    // 0 on still axes
        exit = _mm_or_ps(_mm_and_ps(still, _mm_set1_ps(length)), _mm_andnot_ps(still, exit)); // length on them
        __m128 e = _mm_max_ps(enter, _mm_shuffle_ps(enter, enter, _MM_SHUFFLE(3, 0, 2, 1)));
        e = _mm_max_ss(_mm_max_ss(e, _mm_movehl_ps(enter, enter)), _mm_setzero_ps());
        __m128 x = _mm_min_ps(exit, _mm_shuffle_ps(exit, exit, _MM_SHUFFLE(3, 0, 2, 1)));
        x = _mm_min_ss(_mm_min_ss(x, _mm_movehl_ps(exit, exit)), _mm_set_ss(length));
        return _mm_comile_ss(e, _mm_add_ss(x, _mm_set_ss(tolerance))) != 0;
    }
};

} // namespace

bool KdTree::rayCastLeaf(const QePhysicsKdSegment& segment, const uint8_t* entries, uint32_t count,
                         QePhysicsKdHit* hit) const
{
    return leafCast(
        segment.origin, segment.direction, segment.length, count,
        [&](uint32_t i, QeVector4 v[3]) { triangleVertices(triangles + 16ull * qePhysicsLoad32(entries + 4 * i), v); },
        [&](uint32_t i, QePhysicsKdHit* out) {
            out->triangle = triangles + 16ull * qePhysicsLoad32(entries + 4 * i);
            out->value = triangleValue(out->triangle);
            out->corners[0] = out->corners[1] = out->corners[2] = nullptr;
        },
        hit);
}

bool KdTree::rayCastCopy(const QePhysicsKdSegment& segment, QePhysicsKdHit* hit) const
{
    if (castTree == nullptr)
        return false;
    // rayCastNode's recursion unrolled: the near part of a split segment is walked at once and
    // the far part kept for later with the split's distance; the first hit ends the walk, its
    // distance carried back through the far steps above it, innermost first, as the
    // recursion's returns add them.
    struct Far {
        QeVector4 origin;
        float length;
        uint32_t node; // byte offset in the copy
        int32_t step;  // its own far step
    };
    struct Step {
        float t;
        int32_t parent;
    };
    Far pending[QE_KD_TREE_MAX_DEPTH + 2];
    Step steps[QE_KD_TREE_MAX_DEPTH + 2];
    uint32_t waiting = 0, stepCount = 0;
    const QeVector4 u = segment.direction;
    const CopySlabs slabs(u);
    const float tolerance = 1e-5f * (1.0f + segment.length);
    QeVector4 o = segment.origin;
    float length = segment.length;
    uint32_t index = 32; // the root, in the first line's second half
    int32_t path = -1;
    for (;;) {
        bool found = false;
        for (;;) {
            if (!(length > 0.0f))
                break;
            const QePhysicsKdCastNode& node = *reinterpret_cast<const QePhysicsKdCastNode*>(castTree + index);
            uint32_t word = node.word;
            // A leaf's entries, or the children's line and the two after it (their leaves'
            // entries or the next groups down), are asked for while the box is tested.
            const char* ahead = reinterpret_cast<const char*>(castTree + 8ull * (word & CAST_OFFSET));
            _mm_prefetch(ahead, _MM_HINT_T0);
            _mm_prefetch(ahead + CAST_LINE, _MM_HINT_T0);
            if ((word & CAST_LEAF) == 0)
                _mm_prefetch(ahead + 2 * CAST_LINE, _MM_HINT_T0);
            if (!slabs.meets(node, _mm_setr_ps(o.x, o.y, o.z, 0.0f), length, tolerance))
                break;
            if ((word & CAST_LEAF) != 0) {
                const auto* entries = reinterpret_cast<const uint16_t*>(castTree + 8ull * (word & CAST_OFFSET));
                // Every corner is asked for before the first test, so their reads overlap.
                for (uint32_t i = 0; i < 4 * node.count; i += 4)
                    for (int k = 0; k < 3; ++k)
                        _mm_prefetch(reinterpret_cast<const char*>(castVertices + entries[i + k]), _MM_HINT_T0);
                found = leafCast(
                    o, u, length, node.count,
                    [&](uint32_t i, QeVector4 v[3]) {
                        for (int k = 0; k < 3; ++k)
                            v[k] = castVertices[entries[4 * i + k]];
                    },
                    [&](uint32_t i, QePhysicsKdHit* out) {
                        const uint16_t* e = entries + 4 * i;
                        out->triangle = triangles + 16ull * e[3];
                        out->value = castValues[e[3]];
                        for (int k = 0; k < 3; ++k)
                            out->corners[k] = castVertices + e[k];
                    },
                    hit);
                break;
            }
            uint32_t axis = word >> 29 & 3;
            uint32_t lower = 8 * (word & CAST_OFFSET), upper = lower + 32;
            float split = node.split;
            float a = lane(o, axis), d = lane(u, axis);
            uint32_t nearChild = a > split ? upper : lower;
            if (d == 0.0f) {
                index = nearChild;
                continue;
            }
            float t = (split - a) * length / (d * length);
            if (t > 0.0f && t < length) {
                // Both hold at most one entry a level (the tree is at most 62 deep).
                if (waiting < QE_KD_TREE_MAX_DEPTH + 2 && stepCount < QE_KD_TREE_MAX_DEPTH + 2) {
                    Far& far = pending[waiting++];
                    far.origin = qeVec4AddPoint(o, qeVec4Scale(u, t));
                    far.length = length - t;
                    far.node = nearChild == lower ? upper : lower;
                    steps[stepCount] = {t, path};
                    far.step = int32_t(stepCount++);
                }
                index = nearChild;
                length = t;
                continue;
            }
            index = t == 0.0f ? (d > 0.0f ? upper : lower) : nearChild;
        }
        if (found) {
            for (int32_t k = path; k >= 0; k = steps[k].parent)
                hit->distance += steps[k].t;
            return true;
        }
        if (waiting == 0)
            return false;
        const Far& far = pending[--waiting];
        o = far.origin;
        length = far.length;
        index = far.node;
        path = far.step;
        stepCount = uint32_t(far.step) + 1;
    }
}

bool KdTree::castSegment(const QeVector4& from, const QeVector4& to, QePhysicsKdHit* hit) const
{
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
    if (!(castTree != nullptr ? rayCastCopy(segment, hit) : rayCastNode(segment, nodes, hit)))
        return false;
    hit->fraction = hit->distance / length;
    return true;
}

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
    if (hit.corners[0] != nullptr) {
        for (int k = 0; k < 3; ++k)
            t[k] = *hit.corners[k];
    } else {
        ground.triangleVertices(hit.triangle, t);
    }
    // The winding normal, as the quad tree and the ground builder lay triangles out.
    QeVector4 n = qePhysicsNormalise(qeVec3Cross(qeVec4Subtract(t[1], t[0]), qeVec4Subtract(t[2], t[0])));
    if (const QeMatrix4* frame = qePhysicsGroundFrame(ground))
        n = qeMatrixTransformVector(*frame, n);
    *normal = n;
    *fraction = hit.fraction;
    *depth = qeVec3Dot(n, v);
    if (material != nullptr)
        *material = ground.materialOfValue(hit.value);
    return true;
}

} // namespace qevo
