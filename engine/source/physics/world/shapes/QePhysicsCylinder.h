// The cylinder's rows of the per-kind tables: support rows of the core cylinder, support with
// radius, the margin-grown local support the bounds use and the contact face (its bounds are in
// QePhysicsShapeBounds.h, its segment cast in QePhysicsSegmentCast.h). Axis along local Y.
// Re-entrant; they only read the geometry.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsGeometry;
struct QePhysicsContactFace;
struct QePhysicsSupportCache;

// Local support of the grown cylinder: the core support pushed by the margin along d (+X for a
// direction of length 1e-6 or less).
void qePhysicsCylinderSupportMargin(const QePhysicsGeometry& geometry, QeVector4* out, const QeVector4& d);
void qePhysicsCylinderSupportLocal(QeVector4* out, const QeVector4& d, QePhysicsSupportCache* cache,
                                   const QePhysicsGeometry& g);
void qePhysicsCylinderSupportWorld(QeVector4* out, const QeVector4& d, const QeMatrix4& m,
                                   QePhysicsSupportCache* cache, const QePhysicsGeometry& g);
void qePhysicsCylinderMinProjections(float* values, const QeVector4* dirs, uint32_t count,
                                     QePhysicsSupportCache* cache, const QePhysicsGeometry& g);
int32_t qePhysicsCylinderLeastOverlap(float* values, const QeVector4* dirs, uint32_t count, float* least,
                                      const QeMatrix4& m, QePhysicsSupportCache* cache, const QePhysicsGeometry& g);
void qePhysicsCylinderSupportRadius(const QePhysicsGeometry& geometry, QeVector4* out, const QeVector4& d,
                                    const QeMatrix4& m, QePhysicsSupportCache* cache);
// With c = Y.d: |c| > 0.707 the cap disc, |c| <= 0.044 the side as a rounded segment, between
// them one side line as a two-point polygon. Always true.
bool qePhysicsCylinderContactFace(const QePhysicsGeometry& geometry, const QeVector4& d, QePhysicsContactFace* out,
                                  QePhysicsSupportCache* cache);

} // namespace qevo
