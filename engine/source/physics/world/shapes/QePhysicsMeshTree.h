// The triangle mesh's bounding-sphere tree (two children per node, at most one triangle kept
// per node) and the walks of the mesh pair routines over it: triangle against mesh, mesh
// against mesh and sphere against mesh, each collecting intersection segments in the mesh's
// frame. The tree is built once by the mesh's preparation and only read afterwards; the walks
// are re-entrant and write only the caller's segment array, never beyond its maximum.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsGeomMesh;
struct QePhysicsMeshData;

struct QePhysicsMeshTreeNode {
    QeVector4 centre;                // w = 1
    float radius;                    // the sphere holds every vertex of the subtree's triangles
    QePhysicsMeshTreeNode* left;
    QePhysicsMeshTreeNode* right;
    const uint32_t* triangle;        // three indices in the mesh's triangle array, or null
};

// Segments a mesh pair routine collects; the walks stop adding at this many.
static constexpr uint32_t QE_PHYSICS_MOST_SEGMENTS = 128;

// Where two surfaces cross: two end points and the distance between them.
struct QePhysicsMeshSegment {
    QeVector4 a;
    QeVector4 b;
    float length;
};

// Builds the tree over every triangle of `data` into data.nodes (room for 2n - 1 nodes), using
// `list` and `keys` (n entries each) as working lists; returns the nodes used.
uint32_t qePhysicsMeshBuildTree(const QePhysicsMeshData& data, uint32_t* list, float* keys);
// One node from `count` listed triangles; children take the next nodes from *next.
void qePhysicsMeshBuildSubtree(const QePhysicsMeshData& data, QePhysicsMeshTreeNode* node, uint32_t* next,
                               uint32_t* list, uint32_t count, float* keys);
// Reorders the list so its count / 2 triangles whose centroids lie least along `direction`
// come first; `keys` has room for count entries.
void qePhysicsMeshSplitList(const QePhysicsMeshData& data, uint32_t* list, uint32_t count,
                            const QeVector4& direction, float* keys);

// The segment where triangles p and q cross, when each cuts the other's plane with one vertex
// on one side and two on the other; touching or coplanar triangles give none.
bool qePhysicsTriangleTriangleSegment(const QeVector4 p[3], const QeVector4 q[3], QePhysicsMeshSegment* out);

// Segments of the triangle (in the mesh's frame) with the mesh's triangles; *count runs on
// and stops at `most`.
void qePhysicsMeshQueryTriangle(const QePhysicsGeomMesh& mesh, const QeVector4 triangle[3],
                                QePhysicsMeshSegment* out, uint32_t* count, uint32_t most);
// Segments of first's triangles with second's, first placed in second's frame by `relative`.
void qePhysicsMeshQueryMesh(const QePhysicsGeomMesh& second, const QePhysicsGeomMesh& first,
                            const QeMatrix4& relative, QePhysicsMeshSegment* out, uint32_t* count, uint32_t most);
// Chords (at most 1.3 rad of arc each) of the circles the sphere cuts from the triangles,
// kept to the part inside each triangle; centre in the mesh's frame.
void qePhysicsMeshQuerySphere(const QePhysicsGeomMesh& mesh, const QeVector4& centre, float radius,
                              QePhysicsMeshSegment* out, uint32_t* count, uint32_t most);

// Angle intervals [lo, hi] (radians) intersected modulo 2 pi: up to two pieces into out,
// each with its lower end in [0, 2 pi); the whole circle is (-FLT_MAX, FLT_MAX). Returns the
// number of pieces.
uint32_t qePhysicsIntersectAngleIntervals(float lo1, float hi1, float lo2, float hi2, float out[4]);

} // namespace qevo
