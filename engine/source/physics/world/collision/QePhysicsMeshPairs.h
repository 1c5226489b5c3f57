// The routines of the kind-pair cells with a triangle mesh: convex kind against mesh, sphere
// against mesh and mesh against mesh (contacts and overlap), and the sampled sweep of a convex
// against a mesh. They collect crossing segments in the mesh's frame by walking its tree and
// hand them to the segment-group contacts; with no segment, one probe contact may still be
// made. The mesh is always the second geometry. Run on collision workers and query contexts;
// all scratch lives on the stack within fixed bounds.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsCollisionWorker;
class QePhysicsCollisionWorld;
class QePhysicsGeometry;
struct QePhysicsContact;
struct QePhysicsSweepHit;

uint32_t qePhysicsConvexMeshContacts(QePhysicsGeometry* convex, QePhysicsGeometry* mesh, QePhysicsContact* contacts,
                                     uint32_t limit, QeVector4* cache, const QeMatrix4& startConvex,
                                     const QeMatrix4& worldConvex, const QeMatrix4& startMesh,
                                     const QeMatrix4& worldMesh, QePhysicsCollisionWorker* worker);
uint32_t qePhysicsSphereMeshContacts(QePhysicsGeometry* sphere, QePhysicsGeometry* mesh, QePhysicsContact* contacts,
                                     uint32_t limit, QeVector4* cache, const QeMatrix4& startSphere,
                                     const QeMatrix4& worldSphere, const QeMatrix4& startMesh,
                                     const QeMatrix4& worldMesh, QePhysicsCollisionWorker* worker);
uint32_t qePhysicsMeshMeshContacts(QePhysicsGeometry* first, QePhysicsGeometry* second, QePhysicsContact* contacts,
                                   uint32_t limit, QeVector4* cache, const QeMatrix4& startFirst,
                                   const QeMatrix4& worldFirst, const QeMatrix4& startSecond,
                                   const QeMatrix4& worldSecond, QePhysicsCollisionWorker* worker);
// Whether the contact routine finds anything at the world matrices.
bool qePhysicsConvexMeshOverlap(QePhysicsGeometry* convex, QePhysicsGeometry* mesh, QeVector4* cache,
                                QePhysicsCollisionWorker* worker);
bool qePhysicsSphereMeshOverlap(QePhysicsGeometry* sphere, QePhysicsGeometry* mesh, QeVector4* cache,
                                QePhysicsCollisionWorker* worker);
bool qePhysicsMeshMeshOverlap(QePhysicsGeometry* first, QePhysicsGeometry* second, QeVector4* cache,
                              QePhysicsCollisionWorker* worker);
// A relative motion above 0.35 m is sampled at n - 1 inner points, n = 1 + motion / 0.35 (at
// most 4); the first sample with contacts gives one hit at that fraction. Nothing for a mesh
// that does not allow sweeping or has no triangles.
uint32_t qePhysicsConvexMeshSweep(QePhysicsGeometry* convex, QePhysicsGeometry* mesh, const QeMatrix4& startConvex,
                                  const QeMatrix4& worldConvex, const QeMatrix4& startMesh,
                                  const QeMatrix4& worldMesh, QePhysicsSweepHit* hits, uint32_t room,
                                  QeVector4* cache, QePhysicsCollisionWorker* worker);

// Puts the routines into the cells of every convex kind and the mesh against the mesh.
void qePhysicsSetMeshCells(QePhysicsCollisionWorld* world);

} // namespace qevo
