// Checks of ground data blocks before binding. Each walk visits at most as many nodes as the
// block holds, so a block whose nodes share children is refused rather than walked for ever.
#include "physics/world/ground/QePhysicsGroundData.h"

#include "base/core/QeTrace.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/shapes/QePhysicsShapeBounds.h"

#include <cfloat>
#include <cmath>

namespace qevo {

// Checks raw quad-tree and kd-tree blocks so that a ground can read them without bounds tests, and
// works out the frames and boxes that ground queries use. Both checks go from header to array
// extents to index ranges, and last walk the tree on a fixed stack; each step reads only bytes an
// earlier step proved to lie inside the block. The first failure ends the check through one helper
// that traces the reason and returns 22. The placement helpers share one convention: a null frame
// means identity placement, so world space serves as the ground's own.
static QEerrno refuse(const char* kind, const char* why)
{
    qeTrace("physics: %s ground data refused: %s\n", kind, why);
    return qeSetErrno(QE_EINVAL);
}

static bool finite3(const uint8_t* p)
{
    return std::isfinite(qePhysicsLoadFloat(p)) && std::isfinite(qePhysicsLoadFloat(p + 4)) &&
           std::isfinite(qePhysicsLoadFloat(p + 8));
}

// End of the section starting at `offset`: the next section start above it, or the block's end.
static uint32_t sectionEnd(const uint32_t* offsets, uint32_t offset, uint32_t size)
{
    // Absent sections have offset 0, which is never above `offset`, so they are passed over. With
    // offsets 60, 100, 300, 0 and size 400, the section at 100 ends at 300 and the one at 300 ends
    // at 400.
    uint32_t end = size;
    for (int i = 0; i < 4; ++i)
        if (offsets[i] > offset && offsets[i] < end)
            end = offsets[i];
    return end;
}

// A leaf list: its start inside the stream, an end mark before the stream ends, every emitted
// index below the triangle count.
static bool leafListFits(const uint8_t* stream, uint32_t streamSize, uint32_t start, uint32_t triangleCount)
{
    if (uint64_t(start) + 2 > streamSize)
        return false;
    // This is only a base: a step is added before anything is tested. Bytes 0, 10, 3, 254, 2, 255
    // give base 10, test 13, skip to 267 untested, test 269, then end.
    uint32_t index = uint32_t(stream[start]) << 8 | stream[start + 1];
    for (uint32_t pos = start + 2; pos < streamSize; ++pos) {
        uint8_t step = stream[pos];
        if (step == QE_QUAD_TREE_LIST_END)
            return true;
        index += step;
        if (step != QE_QUAD_TREE_LIST_SKIP && index >= triangleCount)
            return false;
    }
    return false;
}

QEerrno qePhysicsCheckQuadTreeData(const void* data, uint32_t size)
{
    const char* kind = "quad-tree";
    const uint8_t* b = static_cast<const uint8_t*>(data);
    if (b == nullptr || size < QE_QUAD_TREE_HEADER_BYTES)
        return refuse(kind, "shorter than its header");
    // Must precede the order test below: a comparison with NaN is false, so a NaN extent would
    // pass it.
    if (!finite3(b + 4) || !finite3(b + 16))
        return refuse(kind, "extent not finite");
    for (int axis = 0; axis < 3; ++axis)
        if (qePhysicsLoadFloat(b + 16 + 4 * axis) < qePhysicsLoadFloat(b + 4 + 4 * axis))
            return refuse(kind, "maximum below minimum");
    uint32_t triangleCount = qePhysicsLoad32(b + 28);
    uint32_t vertexCount = qePhysicsLoad32(b + 32);
    uint32_t materialCount = qePhysicsLoad32(b + 36);
    if (materialCount > QE_QUAD_TREE_MAX_MATERIALS)
        return refuse(kind, "more than 8 materials");
    // The cap of 8 just above keeps this product from wrapping; the header ends at byte 88 at
    // most.
    uint32_t headerEnd = QE_QUAD_TREE_HEADER_BYTES + 4 * materialCount;
    if (headerEnd > size)
        return refuse(kind, "material codes past the end");
    uint32_t offsets[4]; // vertices, nodes, triangles, leaf lists
    for (int i = 0; i < 4; ++i) {
        offsets[i] = qePhysicsLoad32(b + 40 + 4 * i);
        if (offsets[i] != 0 && (offsets[i] < headerEnd || offsets[i] >= size))
            return refuse(kind, "section offset outside the block");
    }
    // The sum is taken in 64 bits because 0x20000000 vertices of 8 bytes would wrap to 0 in 32
    // bits and seem to fit.
    if (vertexCount != 0 && (offsets[0] == 0 || uint64_t(offsets[0]) + 8ull * vertexCount > size))
        return refuse(kind, "vertices past the end");
    if (triangleCount != 0 && (offsets[2] == 0 || uint64_t(offsets[2]) + 4ull * triangleCount > size))
        return refuse(kind, "triangles past the end");
    for (uint32_t i = 0; i < triangleCount; ++i) {
        const uint8_t* t = b + offsets[2] + 4 * i;
        // The first corner is a 10-bit index and the other two are byte distances from it. Bytes
        // 1, 4, 2, 5 name vertices 260, 262 and 265. The distances are unsigned, so testing the
        // two sums covers the first corner as well.
        uint32_t first = uint32_t(t[0] & 3) << 8 | t[1];
        if (first + t[2] >= vertexCount || first + t[3] >= vertexCount)
            return refuse(kind, "triangle vertex out of range");
    }
    if (offsets[1] == 0)
        return QE_OK; // no tree: the ground answers no query
    // The block stores no node count, so it is taken from the room up to the next section at two
    // bytes a node; padding there counts as nodes too.
    uint32_t nodeCount = (sectionEnd(offsets, offsets[1], size) - offsets[1]) / 2;
    if (nodeCount == 0)
        return refuse(kind, "node array empty");
    if (nodeCount > QE_QUAD_TREE_MAX_NODES)
        nodeCount = QE_QUAD_TREE_MAX_NODES;
    uint32_t streamSize = offsets[3] != 0 ? sectionEnd(offsets, offsets[3], size) - offsets[3] : 0;
    if (streamSize > QE_QUAD_TREE_MAX_LEAF_STREAM)
        streamSize = QE_QUAD_TREE_MAX_LEAF_STREAM;
    const uint8_t* nodes = b + offsets[1];
    const uint8_t* stream = offsets[3] != 0 ? b + offsets[3] : nullptr;

    struct Pending {
        uint32_t node;
        uint32_t depth;
    };
    // Each inner node pops one entry and pushes four, a net gain of three per level. At the
    // greatest depth, 20, at most 61 entries wait, within the 64 here; the depth test below is
    // what keeps this true.
    Pending stack[3 * QE_QUAD_TREE_MAX_DEPTH + 4];
    uint32_t pending = 0, visits = 0;
    // One bit per possible 15-bit list start, so a list is decoded once however many leaves name
    // it.
    uint32_t listChecked[QE_QUAD_TREE_MAX_LEAF_STREAM / 32] = {}; // leaves may share a list
    stack[pending++] = {0, 0};
    while (pending != 0) {
        Pending p = stack[--pending];
        // In a proper tree each node is popped once at most, so exceeding the count proves sharing
        // or a cycle and bounds the work.
        if (++visits > nodeCount)
            return refuse(kind, "nodes shared or cyclic");
        uint8_t b0 = nodes[2 * p.node], b1 = nodes[2 * p.node + 1];
        // The top bit marks a leaf. 255, 255 is a leaf without a list; otherwise the low 15 bits
        // are the list's start, so 0x81, 0x04 means byte 260 of the stream.
        if ((b0 & 0x80) != 0) {
            if (b0 == 255 && b1 == 255)
                continue;
            uint32_t start = (uint32_t(b0) << 8 | b1) & 0x7FFF;
            if ((listChecked[start / 32] & (1u << (start % 32))) != 0)
                continue;
            if (stream == nullptr || !leafListFits(stream, streamSize, start, triangleCount))
                return refuse(kind, "leaf list out of range");
            listChecked[start / 32] |= 1u << (start % 32);
            continue;
        }
        // Only the first child is stored; the other three follow it directly, hence the test of
        // first + 3.
        uint32_t first = uint32_t(b0) << 8 | b1;
        if (first + 3 >= nodeCount)
            return refuse(kind, "child node out of range");
        if (p.depth + 1 > QE_QUAD_TREE_MAX_DEPTH)
            return refuse(kind, "tree deeper than the walks allow");
        for (uint32_t c = 0; c < 4; ++c)
            stack[pending++] = {first + c, p.depth + 1};
    }
    return QE_OK;
}

QEerrno qePhysicsCheckKdTreeData(const void* data, uint32_t size)
{
    const char* kind = "kd-tree";
    const uint8_t* b = static_cast<const uint8_t*>(data);
    if (b == nullptr || size < QE_KD_TREE_HEADER_BYTES)
        return refuse(kind, "shorter than its header");
    // Counts are widened to 64 bits so that the array offsets built from them cannot wrap.
    uint64_t nodeCount = qePhysicsLoad32(b), triangleCount = qePhysicsLoad32(b + 4);
    uint64_t leafIndexCount = qePhysicsLoad32(b + 8), vertexCount = qePhysicsLoad32(b + 12);
    uint32_t version = qePhysicsLoad32(b + 16);
    if (nodeCount == 0)
        return refuse(kind, "no root node");
    // The arrays follow one another without stored offsets. For 3 vertices, 1 triangle, 1 node and
    // 1 leaf index they start at 32, 80, 96 and 144 and end at 148, or at 152 from version 7 on.
    uint64_t vertices = QE_KD_TREE_HEADER_BYTES;
    uint64_t triangles = vertices + 16 * vertexCount;
    uint64_t nodes = triangles + 16 * triangleCount;
    uint64_t leafIndices = nodes + QE_KD_TREE_NODE_BYTES * nodeCount;
    uint64_t end = leafIndices + 4 * leafIndexCount;
    if (version >= QE_KD_TREE_VALUES_VERSION)
        end += 4 * triangleCount;
    if (end > size)
        return refuse(kind, "arrays past the end");
    for (uint64_t i = 0; i < vertexCount; ++i)
        if (!finite3(b + vertices + 16 * i))
            return refuse(kind, "vertex not finite");
    for (uint64_t i = 0; i < triangleCount; ++i)
        for (int k = 0; k < 3; ++k)
            if (qePhysicsLoad32(b + triangles + 16 * i + 4 * k) >= vertexCount) // negative ones too
                return refuse(kind, "triangle vertex out of range");
    // Every entry is tested here, used by a leaf or not, so the walk below need only test each
    // leaf's range.
    for (uint64_t i = 0; i < leafIndexCount; ++i)
        if (qePhysicsLoad32(b + leafIndices + 4 * i) >= triangleCount)
            return refuse(kind, "leaf triangle out of range");
    // Only the root's box is tested; the walk reads the nodes from byte 24 onwards.
    if (!finite3(b + nodes) || !finite3(b + nodes + 12))
        return refuse(kind, "root box not finite");

    struct Pending {
        uint32_t node;
        uint32_t depth;
    };
    Pending stack[2 * QE_KD_TREE_MAX_DEPTH + 4];
    uint32_t pending = 0;
    uint64_t visits = 0;
    stack[pending++] = {0, 0};
    while (pending != 0) {
        Pending p = stack[--pending];
        // Forward offsets rule out cycles but not overlap: children 1 and 2 of node 0, then 2 and
        // 3 of node 1, would make the visits grow exponentially with depth. The count stops that.
        if (++visits > nodeCount)
            return refuse(kind, "nodes shared");
        uint64_t at = nodes + uint64_t(QE_KD_TREE_NODE_BYTES) * p.node;
        int32_t offset = int32_t(qePhysicsLoad32(b + at + 24));
        uint32_t flags = qePhysicsLoad32(b + at + 32);
        if ((flags & QE_KD_NODE_LEAF) != 0) {
            uint32_t count = qePhysicsLoad32(b + at + 28);
            // The signed offset counts bytes from the node itself: a node at 96 with offset 48
            // reaches leaf indices at 144. The lower bound is tested first, so the later unsigned
            // casts never see a negative value.
            int64_t entries = int64_t(at) + offset;
            if (entries < int64_t(leafIndices) || (uint64_t(entries) - leafIndices) % 4 != 0 ||
                uint64_t(entries) + 4ull * count > leafIndices + 4 * leafIndexCount)
                return refuse(kind, "leaf entries out of range");
            continue;
        }
        // The low two bits choose X, Y or Z; 3 names no axis.
        if ((flags & 3) == 3)
            return refuse(kind, "split axis out of range");
        if (!std::isfinite(qePhysicsLoadFloat(b + at + 28)))
            return refuse(kind, "split not finite");
        // Children lie behind their parent, so a walk always moves forward.
        if (offset <= 0 || offset % int32_t(QE_KD_TREE_NODE_BYTES) != 0 ||
            uint64_t(p.node) + uint32_t(offset) / QE_KD_TREE_NODE_BYTES + 1 >= nodeCount)
            return refuse(kind, "child offset out of range");
        if (p.depth + 1 > QE_KD_TREE_MAX_DEPTH)
            return refuse(kind, "tree deeper than the walks allow");
        // The offset counts bytes in whole nodes and the second child follows the first: offset 96
        // at node 3 gives children 5 and 6.
        uint32_t child = p.node + uint32_t(offset) / QE_KD_TREE_NODE_BYTES;
        stack[pending++] = {child, p.depth + 1};
        stack[pending++] = {child + 1, p.depth + 1};
    }
    return QE_OK;
}

const QeMatrix4* qePhysicsGroundFrame(const QePhysicsGeometry& ground)
{
    const QeMatrix4& m = ground.worldMatrixRead();
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The comparison is bitwise, so a matrix with a -0.0 or a tiny rounding difference counts as a
    // real frame and takes the matrix path.
    return std::memcmp(&m, identity, sizeof(identity)) == 0 ? nullptr : &m;
}

void qePhysicsGroundBounds(const QePhysicsBounds& local, float margin, const QeMatrix4* matrix, QePhysicsBounds* out)
{
    // Without a matrix the minimum y stays finite, unlike in the placed case below.
    if (matrix == nullptr) {
        out->min = {local.min.x - margin, local.min.y - margin, local.min.z - margin, 1.0f};
        out->max = {local.max.x + margin, local.max.y + margin, local.max.z + margin, 1.0f};
        return;
    }
    QeVector4 e = qeVec4Scale(qeVec4Subtract(local.max, local.min), 0.5f);
    QeVector4 k = qeVec4Scale(qeVec4Add(local.min, local.max), 0.5f);
    k.w = 1.0f;
    QeVector4 c = qeMatrixTransformPoint(*matrix, k);
    const QeVector4* r = matrix->row;
    // Half extents of the box around the turned box: each world axis sums the absolute shares of
    // the three local axes. Half extents 10, 1, 10 turned 45 degrees about Y give about 14.14 in X
    // and Z. The margin is added after the turn, so the matrix does not scale it.
    QeVector4 h = {std::fabs(r[0].x) * e.x + std::fabs(r[1].x) * e.y + std::fabs(r[2].x) * e.z + margin,
                   std::fabs(r[0].y) * e.x + std::fabs(r[1].y) * e.y + std::fabs(r[2].y) * e.z + margin,
                   std::fabs(r[0].z) * e.x + std::fabs(r[1].z) * e.y + std::fabs(r[2].z) * e.z + margin, 0.0f};
    out->min = {c.x - h.x, -FLT_MAX, c.z - h.z, 1.0f};
    out->max = {c.x + h.x, c.y + h.y, c.z + h.z, 1.0f};
}

bool qePhysicsGroundQueryBox(const QePhysicsGeometry& ground, const QePhysicsGeometry& other, const QeMatrix4& matrix,
                             QeMatrix4* placed, const QeVector4* motion, QePhysicsBounds* box)
{
    const QeMatrix4* frame = qePhysicsGroundFrame(ground);
    const QeMatrix4* at = &matrix;
    QeMatrix4 relative;
    if (frame != nullptr) {
        // The box must be in the ground's frame whether or not the caller wants the matrix.
        QeMatrix4* target = placed != nullptr ? placed : &relative;
        qePhysicsRelativeMatrix(target, &matrix, *frame);
        at = target;
    }
    QePhysicsBoundsRoutine bounds = qePhysicsKindBounds[other.kind < QE_PHYSICS_KIND_TABLE_SIZE ? other.kind : 0];
    *box = other.worldBounds;
    // The stored world bounds serve only without motion and ground frame; otherwise the kind's
    // routine computes the box from the placement in `at`.
    if (bounds != nullptr && (motion != nullptr || frame != nullptr))
        bounds(other, at, box);
    if (motion != nullptr) {
        // The box is in the ground's frame by now, so the motion must be brought there before it
        // can widen it.
        QeVector4 m = frame != nullptr ? qePhysicsToLocal(*frame, *motion) : *motion;
        // Only the side moved towards grows, so the box covers both start and end: a motion of 3
        // in X raises max.x by 3 and leaves min.x, while -3 lowers min.x alone.
        box->min = {box->min.x + qeMinFloat(m.x, 0.0f), box->min.y + qeMinFloat(m.y, 0.0f),
                    box->min.z + qeMinFloat(m.z, 0.0f), 1.0f};
        box->max = {box->max.x + qeMaxFloat(m.x, 0.0f), box->max.y + qeMaxFloat(m.y, 0.0f),
                    box->max.z + qeMaxFloat(m.z, 0.0f), 1.0f};
    }
    QeVector4 grow = {ground.margin, ground.margin, ground.margin, 0.0f};
    box->min = qeVec4Subtract(box->min, grow);
    box->max = qeVec4Add(box->max, grow);
    // False means *placed was not written: either the ground has no frame and `matrix` already
    // serves, or the caller passed null.
    return frame != nullptr && placed != nullptr;
}

} // namespace qevo
