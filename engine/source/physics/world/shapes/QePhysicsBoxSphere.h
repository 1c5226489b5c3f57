// The box and sphere rows of the per-kind tables (support with radius, contact face, the four
// support rows); their bounds are in QePhysicsShapeBounds.h and their segment casts in
// QePhysicsSegmentCast.h. Support rows and contact-face points work on the core shape, support
// with radius and the face's margin include the margin. Re-entrant; they only read the geometry.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsGeometry;
struct QePhysicsContactFace;
struct QePhysicsSupportCache;

// The box face most aligned with d under the geometry's own world matrix: its four corners in
// the order (+a,+b), (+a,-b), (-a,-b), (-a,+b) of the two other axes; axis is the face's world
// row (positive for both faces), aligned when |d . axis| > 0.99. Always true.
bool qePhysicsBoxContactFace(const QePhysicsGeometry& geometry, const QeVector4& d, QePhysicsContactFace* out,
                             QePhysicsSupportCache* cache);
// A sphere has no face: always false.
bool qePhysicsSphereContactFace(const QePhysicsGeometry& geometry, const QeVector4& d, QePhysicsContactFace* out,
                                QePhysicsSupportCache* cache);

// The world support point pushed out along d by the margin (the sphere by radius plus margin);
// a direction of length 1e-6 or less pushes along +X.
void qePhysicsBoxSupportRadius(const QePhysicsGeometry& geometry, QeVector4* out, const QeVector4& d,
                               const QeMatrix4& m, QePhysicsSupportCache* cache);
void qePhysicsSphereSupportRadius(const QePhysicsGeometry& geometry, QeVector4* out, const QeVector4& d,
                                  const QeMatrix4& m, QePhysicsSupportCache* cache);

void qePhysicsBoxSupportLocal(QeVector4* out, const QeVector4& d, QePhysicsSupportCache* cache,
                              const QePhysicsGeometry& g);
void qePhysicsBoxSupportWorld(QeVector4* out, const QeVector4& d, const QeMatrix4& m, QePhysicsSupportCache* cache,
                              const QePhysicsGeometry& g);
void qePhysicsBoxMinProjections(float* values, const QeVector4* dirs, uint32_t count, QePhysicsSupportCache* cache,
                                const QePhysicsGeometry& g);
int32_t qePhysicsBoxLeastOverlap(float* values, const QeVector4* dirs, uint32_t count, float* least,
                                 const QeMatrix4& m, QePhysicsSupportCache* cache, const QePhysicsGeometry& g);

// Sphere support along a zero direction is its centre.
void qePhysicsSphereSupportLocal(QeVector4* out, const QeVector4& d, QePhysicsSupportCache* cache,
                                 const QePhysicsGeometry& g);
void qePhysicsSphereSupportWorld(QeVector4* out, const QeVector4& d, const QeMatrix4& m,
                                 QePhysicsSupportCache* cache, const QePhysicsGeometry& g);
// The directions are taken as unit vectors: every value is -radius.
void qePhysicsSphereMinProjections(float* values, const QeVector4* dirs, uint32_t count,
                                   QePhysicsSupportCache* cache, const QePhysicsGeometry& g);
int32_t qePhysicsSphereLeastOverlap(float* values, const QeVector4* dirs, uint32_t count, float* least,
                                    const QeMatrix4& m, QePhysicsSupportCache* cache, const QePhysicsGeometry& g);

} // namespace qevo
