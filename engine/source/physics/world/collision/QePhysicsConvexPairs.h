// The routines of the kind-pair cells between two convex kinds: the box-box contact with its
// own separating-axis test, the general convex contact on GJK, the convex overlap test and the
// convex sweep with its time-of-impact search. They reach the shapes only through the per-kind
// tables and hand their contact to the manifold builder. Run on collision workers; each uses
// its worker's GJK workspace and writes only its outputs and the pair cache.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsCollisionWorker;
class QePhysicsCollisionWorld;
class QePhysicsGeometry;
struct QePhysicsContact;
struct QePhysicsSweepHit;

uint32_t qePhysicsBoxBoxContacts(QePhysicsGeometry* first, QePhysicsGeometry* second, QePhysicsContact* contacts,
                                 uint32_t limit, QeVector4* cache, const QeMatrix4& startFirst,
                                 const QeMatrix4& worldFirst, const QeMatrix4& startSecond,
                                 const QeMatrix4& worldSecond, QePhysicsCollisionWorker* worker);
uint32_t qePhysicsConvexContacts(QePhysicsGeometry* first, QePhysicsGeometry* second, QePhysicsContact* contacts,
                                 uint32_t limit, QeVector4* cache, const QeMatrix4& startFirst,
                                 const QeMatrix4& worldFirst, const QeMatrix4& startSecond,
                                 const QeMatrix4& worldSecond, QePhysicsCollisionWorker* worker);
bool qePhysicsConvexOverlap(QePhysicsGeometry* first, QePhysicsGeometry* second, QeVector4* cache,
                            QePhysicsCollisionWorker* worker);
// Never for a pair with a soft material. Fraction 0 when they overlap at the start.
uint32_t qePhysicsConvexSweep(QePhysicsGeometry* first, QePhysicsGeometry* second, const QeMatrix4& startFirst,
                              const QeMatrix4& worldFirst, const QeMatrix4& startSecond,
                              const QeMatrix4& worldSecond, QePhysicsSweepHit* hits, uint32_t room, QeVector4* cache,
                              QePhysicsCollisionWorker* worker);

// m; closer GJK points make no contact. Kept below the solver's 1 mm surface layer: a body the
// solver holds at that depth would otherwise lose its contact every few steps and never sleep.
static constexpr float QE_PHYSICS_COINCIDING_POINTS = 0.0005f;

// 1 when neither geometry's material has soft-contact values.
uint8_t qePhysicsHardPair(const QePhysicsGeometry& a, const QePhysicsGeometry& b);

// Puts the routines into the cells of the convex kinds that exist (box, sphere).
void qePhysicsSetConvexCells(QePhysicsCollisionWorld* world);

} // namespace qevo
