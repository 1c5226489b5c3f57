// The capsule's and the cone's rows of the per-kind tables (support rows, support with radius,
// contact face; their bounds are in QePhysicsShapeBounds.h and segment casts in
// QePhysicsSegmentCast.h), and the sphere overlap tests of the kind-pair matrix. Support rows
// work on the core shape (the capsule's includes its radius), support with radius adds the
// margin. Re-entrant; they only read the geometries.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsCollisionWorker;
class QePhysicsGeometry;
struct QePhysicsContactFace;
struct QePhysicsSupportCache;

// Along a direction of length 1e-6 or less the capsule's support is pushed along +X.
void qePhysicsCapsuleSupportLocal(QeVector4* out, const QeVector4& d, QePhysicsSupportCache* cache,
                                  const QePhysicsGeometry& g);
void qePhysicsCapsuleSupportWorld(QeVector4* out, const QeVector4& d, const QeMatrix4& m,
                                  QePhysicsSupportCache* cache, const QePhysicsGeometry& g);
// A fourth component of a direction acts as a plane offset.
void qePhysicsCapsuleMinProjections(float* values, const QeVector4* dirs, uint32_t count,
                                    QePhysicsSupportCache* cache, const QePhysicsGeometry& g);
int32_t qePhysicsCapsuleLeastOverlap(float* values, const QeVector4* dirs, uint32_t count, float* least,
                                     const QeMatrix4& m, QePhysicsSupportCache* cache, const QePhysicsGeometry& g);
void qePhysicsCapsuleSupportRadius(const QePhysicsGeometry& geometry, QeVector4* out, const QeVector4& d,
                                   const QeMatrix4& m, QePhysicsSupportCache* cache);
// Across the direction (|Y.d| <= 0.044) a rounded segment, else the axis as a two-point edge.
bool qePhysicsCapsuleContactFace(const QePhysicsGeometry& geometry, const QeVector4& d, QePhysicsContactFace* out,
                                 QePhysicsSupportCache* cache);

void qePhysicsConeSupportLocal(QeVector4* out, const QeVector4& d, QePhysicsSupportCache* cache,
                               const QePhysicsGeometry& g);
void qePhysicsConeSupportWorld(QeVector4* out, const QeVector4& d, const QeMatrix4& m, QePhysicsSupportCache* cache,
                               const QePhysicsGeometry& g);
void qePhysicsConeMinProjections(float* values, const QeVector4* dirs, uint32_t count, QePhysicsSupportCache* cache,
                                 const QePhysicsGeometry& g);
int32_t qePhysicsConeLeastOverlap(float* values, const QeVector4* dirs, uint32_t count, float* least,
                                  const QeMatrix4& m, QePhysicsSupportCache* cache, const QePhysicsGeometry& g);
void qePhysicsConeSupportRadius(const QePhysicsGeometry& geometry, QeVector4* out, const QeVector4& d,
                                const QeMatrix4& m, QePhysicsSupportCache* cache);
// Seen from below (Y.d < -0.707) the base disc, from above (> 0.707) no face, else the side
// line from the rim point facing d to the apex.
bool qePhysicsConeContactFace(const QePhysicsGeometry& geometry, const QeVector4& d, QePhysicsContactFace* out,
                              QePhysicsSupportCache* cache);

// Overlap routines of the cells (3, 3) and (3, 0): radii and half extents without margins,
// touching counts.
bool qePhysicsOverlapSphereSphere(QePhysicsGeometry* first, QePhysicsGeometry* second, QeVector4* cache,
                                  QePhysicsCollisionWorker* worker);
bool qePhysicsOverlapSphereBox(QePhysicsGeometry* sphere, QePhysicsGeometry* box, QeVector4* cache,
                               QePhysicsCollisionWorker* worker);

} // namespace qevo
