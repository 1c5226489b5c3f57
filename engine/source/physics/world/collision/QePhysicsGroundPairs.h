// The routines of the kind-pair cells between a convex kind and a ground (quad tree, kd tree):
// contacts, overlap and sweep, each gathering the ground triangles near the convex into the
// worker's scratch and running the convex routines triangle by triangle through one scratch
// triangle. The convex is always the first geometry. Normals point from the ground towards the
// convex. Run on collision workers; each writes only its outputs, the pair cache and its
// worker's scratch.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class KdTree;
class QePhysicsCollisionWorker;
class QePhysicsCollisionWorld;
class QePhysicsGeometry;
struct QePhysicsContact;
struct QePhysicsSweepHit;

// Fills the worker's kd triangle list with the kd tree's triangles near the convex placed by
// `matrix` (widened by `motion` when given), at most its capacity. With a kd world matrix the
// convex's matrix in the kd tree's frame goes to *relative when it is not null.
void qePhysicsKdTreeGather(const KdTree& ground, const QePhysicsGeometry& convex, const QeMatrix4& matrix,
                           QeMatrix4* relative, const QeVector4* motion, QePhysicsCollisionWorker& worker);

uint32_t qePhysicsConvexQuadTreeContacts(QePhysicsGeometry* convex, QePhysicsGeometry* ground,
                                         QePhysicsContact* contacts, uint32_t limit, QeVector4* cache,
                                         const QeMatrix4& startConvex, const QeMatrix4& worldConvex,
                                         const QeMatrix4& startGround, const QeMatrix4& worldGround,
                                         QePhysicsCollisionWorker* worker);
uint32_t qePhysicsConvexKdTreeContacts(QePhysicsGeometry* convex, QePhysicsGeometry* ground,
                                       QePhysicsContact* contacts, uint32_t limit, QeVector4* cache,
                                       const QeMatrix4& startConvex, const QeMatrix4& worldConvex,
                                       const QeMatrix4& startGround, const QeMatrix4& worldGround,
                                       QePhysicsCollisionWorker* worker);
// The triangles must have been gathered already (the quad tree's cache entry, the kd list).
bool qePhysicsConvexQuadTreeOverlap(QePhysicsGeometry* convex, QePhysicsGeometry* ground, QeVector4* cache,
                                    QePhysicsCollisionWorker* worker);
bool qePhysicsConvexKdTreeOverlap(QePhysicsGeometry* convex, QePhysicsGeometry* ground, QeVector4* cache,
                                  QePhysicsCollisionWorker* worker);
// One hit per triangle touched over the motion from startConvex to worldConvex, at most room:
// fraction 0 for a triangle already touching at the start. Never for a soft convex.
uint32_t qePhysicsConvexGroundSweep(QePhysicsGeometry* convex, QePhysicsGeometry* ground,
                                    const QeMatrix4& startConvex, const QeMatrix4& worldConvex,
                                    const QeMatrix4& startGround, const QeMatrix4& worldGround,
                                    QePhysicsSweepHit* hits, uint32_t room, QeVector4* cache,
                                    QePhysicsCollisionWorker* worker);

// Puts the routines into the cells of every convex kind against both ground kinds.
void qePhysicsSetGroundCells(QePhysicsCollisionWorld* world);

} // namespace qevo
