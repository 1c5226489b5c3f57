// The triangle-mesh kind: a private copy of vertices and triangles, refined until no edge is
// longer than a given length, laid out with its bounding-sphere tree in one data block from the
// world's allocator. The data is prepared and checked before the geometry takes its pool block,
// so a refused mesh takes nothing; afterwards it is only read (by any number of collision
// workers, ray casts and queries at once).
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "physics/world/shapes/QePhysicsGeometry.h"

namespace qevo {

class QeIAllocPool;
struct QePhysicsMeshTreeNode;

// Counts a mesh may reach after refinement; larger meshes are refused. The refinement scans the
// triangles once per new vertex, so the limits also bound its time.
static constexpr uint32_t QE_PHYSICS_MESH_MOST_VERTICES = 16384;
static constexpr uint32_t QE_PHYSICS_MESH_MOST_TRIANGLES = 16384;
// m; the far end given to an open surface's single crossing.
static constexpr float QE_PHYSICS_MESH_OPEN_REACH = 1e6f;

// A prepared mesh: one data block holding the vertices (w = 1), the triangles (three indices
// each) and the tree nodes; owned by whoever holds it and freed through `allocator`.
struct QePhysicsMeshData {
    void* block;
    QeIAllocPool* allocator;
    QeVector4* vertices;
    uint32_t* triangles;
    QePhysicsMeshTreeNode* nodes; // node 0 is the root; null without triangles
    uint32_t vertexCount;
    uint32_t triangleCount;
    uint32_t nodeCount;
    QePhysicsBounds localBounds;  // of the input vertices; zero without vertices
};

// Copies and refines the mesh (vertices are 16-byte records, the fourth float ignored) and
// builds its tree. 22 with a trace line for a null array with a count, an index not below the
// vertex count, a vertex that is not finite, a maxEdgeLength that is not a positive finite
// number or counts beyond the limits above (before or after refinement); 12 without memory.
// *out is untouched on failure; nothing stays allocated.
QEerrno qePhysicsMeshPrepare(QeIAllocPool& allocator, const QeVector4* vertices, uint32_t vertexCount,
                             const uint32_t* triangles, uint32_t triangleCount, float maxEdgeLength,
                             QePhysicsMeshData* out);
void qePhysicsMeshRelease(QePhysicsMeshData* data); // frees the block; null-safe fields

class QePhysicsGeomMesh final : public QePhysicsGeometry {
public:
    // Takes over the prepared data, which it frees when destroyed.
    QePhysicsGeomMesh(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core, const QePhysicsMeshData& data,
                      uint8_t allowSweep);
    ~QePhysicsGeomMesh() override;

    // Every crossing of the infinite line with a triangle (any sign), at most room (and 64),
    // ascending. An odd count is closed, room permitting, by a far parameter on the open side
    // (+QE_PHYSICS_MESH_OPEN_REACH after a last crossing into the front of a triangle, else
    // -QE_PHYSICS_MESH_OPEN_REACH before a first one out of a front), so an open surface such as
    // a floor has a solid side.
    uint32_t intersectRay(const QeVector4& start, const QeVector4& dir, float* out, uint32_t room) const override;
    // Every vertex times scale in all four lanes; the caller has room for vertexCount.
    uint32_t getHullVertices(QeVector4* out, float scale) const override;
    const QeVector4* getVertices(uint32_t* count) const override;
    const QePhysicsMeshTreeNode* root() const { return data.nodeCount != 0 ? data.nodes : nullptr; }
    // The three vertices of triangle i, in the mesh's frame.
    void triangleVertices(uint32_t i, QeVector4 out[3]) const;

    QePhysicsMeshData data;
    uint8_t allowSweep; // 0: the sweep pass leaves the mesh's pairs alone
    QePhysicsGeomMesh* nextMesh; // in the core world's list of live meshes
    QePhysicsGeomMesh* previousMesh;
};

// Frees the data of every mesh still listed (free geometries vanish with their pool without
// their destructor) and empties the list; the core world's destruction calls it.
void qePhysicsMeshReleaseAll(QePhysicsGeomMesh** list);

// Bounds table entry: every vertex through the matrix (the identity when null); no margin.
// A mesh without vertices keeps the inverted start values.
void qePhysicsMeshBounds(const QePhysicsGeometry& geometry, const QeMatrix4* matrix, QePhysicsBounds* out);
// Ray-cast table entry: the mesh as a closed solid, inside or outside by the parity of the
// crossings behind the start (at most 64 are kept). A start inside gives fraction 0 and the
// outward normal of the nearer surface behind or ahead. A zero-length segment hits nothing.
bool qePhysicsRayCastMesh(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                          QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material);

} // namespace qevo
