// Layout and checks of the two ground data blocks (quad tree and kd tree). Blocks come from
// assets: a ground binds one only after its check passed, and then reads it without further
// bounds tests. Blocks stay read-only; what binding resolves lives in the geometry.
// Words are little-endian; quad-tree vertices and leaf-list starts are big-endian.
#pragma once
#include <cstdint>
#include <cstring>

#include "base/core/QeErrno.h"

namespace qevo {

struct QeMatrix4;
struct QeVector4;
class QePhysicsGeometry;
struct QePhysicsBounds;

// Quad tree: word 1-3 minimum X, Y, Z; 4-6 maximum; 7 triangles; 8 vertices; 9 materials;
// 10-13 byte offsets of vertices, nodes, triangles and the leaf-list stream (0: none); from
// word 14 one material code per slot.
static constexpr uint32_t QE_QUAD_TREE_HEADER_BYTES = 56;
static constexpr uint32_t QE_QUAD_TREE_MAX_MATERIALS = 8;
static constexpr uint32_t QE_QUAD_TREE_MAX_NODES = 32768;       // inner nodes address 15 bits
static constexpr uint32_t QE_QUAD_TREE_MAX_LEAF_STREAM = 32768; // leaves address 15 bits
static constexpr uint32_t QE_QUAD_TREE_COLLECT_STACK = 62;
static constexpr uint32_t QE_QUAD_TREE_CAST_STACK = 63;
// A walk that pushes four children per level holds at most 3 d + 1 pending nodes at depth d.
static constexpr uint32_t QE_QUAD_TREE_MAX_DEPTH = (QE_QUAD_TREE_COLLECT_STACK - 1) / 3;
static constexpr uint8_t QE_QUAD_TREE_LIST_END = 255;
static constexpr uint8_t QE_QUAD_TREE_LIST_SKIP = 254;

// Kd tree: 32-byte header {nodes, triangles, leaf indices, vertices, version}, then vertices
// (16 bytes), triangles (16), nodes (48), leaf indices (4) and from version 7 one value per
// triangle (4).
static constexpr uint32_t QE_KD_TREE_HEADER_BYTES = 32;
static constexpr uint32_t QE_KD_TREE_NODE_BYTES = 48;
static constexpr uint32_t QE_KD_TREE_VALUES_VERSION = 7;
static constexpr uint32_t QE_KD_TREE_MAX_DEPTH = 62; // the walks recurse
static constexpr uint32_t QE_KD_NODE_LEAF = 4;

inline uint32_t qePhysicsLoad32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline float qePhysicsLoadFloat(const uint8_t* p)
{
    uint32_t bits = qePhysicsLoad32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// 0, or 22 (with a trace line) when counts, offsets, indices, tree shape or depth do not fit
// the block's size bytes or the walks' fixed stacks.
QEerrno qePhysicsCheckQuadTreeData(const void* data, uint32_t size);
QEerrno qePhysicsCheckKdTreeData(const void* data, uint32_t size);

// The ground's frame, or null when it is placed by the identity (the queries then work in
// world space directly).
const QeMatrix4* qePhysicsGroundFrame(const QePhysicsGeometry& ground);
// A ground's bounds from its local box: grown by the margin; under a matrix the box of the
// placed box with its minimum y at -FLT_MAX, since grounds reach down without limit.
void qePhysicsGroundBounds(const QePhysicsBounds& local, float margin, const QeMatrix4* matrix, QePhysicsBounds* out);
// The box a ground query gathers triangles in, in the ground's frame: `other` placed by
// `matrix` (its stored world bounds when neither a motion nor a ground frame asks for more),
// widened by `motion` and by the ground's margin. With a ground frame the placement in that
// frame goes to *placed when it is not null; returns whether it did.
bool qePhysicsGroundQueryBox(const QePhysicsGeometry& ground, const QePhysicsGeometry& other, const QeMatrix4& matrix,
                             QeMatrix4* placed, const QeVector4* motion, QePhysicsBounds* box);

} // namespace qevo
