// The manifold's generators for disc and rounded-side faces, and the choice of generator by the
// two faces' types. Every generator takes the normal from geometry 2 towards geometry 1, writes
// records through qePhysicsWriteContact (a duplicate only raises the depth it already has) and
// stops at the capacity; faces are reshaped in place. Runs inside one collision worker.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsGeometry;
struct QePhysicsContact;
struct QePhysicsContactFace;

// The generator for faces A and B (normal n from B towards A) by their types; -1 when the pair
// of types has none (the caller falls back to the single contact), else the records written.
int32_t qePhysicsContactsOfFaces(QePhysicsGeometry* a, QePhysicsGeometry* b, QePhysicsContactFace* fa,
                                 QePhysicsContactFace* fb, const QeVector4& n, QePhysicsContact* out,
                                 int32_t capacity, QePhysicsContact* first, uint8_t hard);

// Face 1 a disc, face 2 a polygon: the polygon clipped by the circle and the disc's plane, or,
// with fewer than two points inside the circle, the disc as a triangle against the polygon.
int32_t qePhysicsContactsDiscFace(QePhysicsGeometry* g1, QePhysicsGeometry* g2, QePhysicsContactFace* face1,
                                  QePhysicsContactFace* face2, const QeVector4& n, QePhysicsContact* out,
                                  int32_t capacity, QePhysicsContact* first, uint8_t hard);
// Two discs, exactly one aligned: the other becomes a triangle and meets the aligned one.
int32_t qePhysicsContactsDiscDisc(QePhysicsGeometry* g1, QePhysicsGeometry* g2, QePhysicsContactFace* face1,
                                  QePhysicsContactFace* face2, const QeVector4& n, QePhysicsContact* out,
                                  int32_t capacity, QePhysicsContact* first, uint8_t hard);
// Face 1 a rounded segment, face 2 a polygon: the polygon's edges (or its one edge) cut by the
// rounded side's cylinder, each cut's middle and ends with the depth probed along the normal.
int32_t qePhysicsContactsFaceSegment(QePhysicsGeometry* g1, QePhysicsGeometry* g2, QePhysicsContactFace* face1,
                                     QePhysicsContactFace* face2, const QeVector4& n, QePhysicsContact* out,
                                     int32_t capacity, QePhysicsContact* first, uint8_t hard);

// The disc becomes the triangle of three rim points 120 degrees apart, starting from its own
// direction when it is aligned or seen along its axis (within 0.9999), else from `direction`
// laid into its plane.
void qePhysicsFeatureDiscToTriangle(QePhysicsContactFace* disc, const QeVector4& direction);

// One clip plane, as one plane of qePhysicsClipPolygon; out holds count + 1 points.
uint8_t qePhysicsClipPolygonByPlane(const QeVector4* polygon, QeVector4* out, uint8_t count,
                                    const QeVector4& planePoint, const QeVector4& planeNormal);
// The polygon's corners inside the circle (centre, in-plane unit axes u and v, radius) and its
// edges' crossings of the circle, in edge order; out holds 3 x count points.
uint8_t qePhysicsClipPolygonByCircle(const QeVector4* polygon, QeVector4* out, uint8_t count,
                                     const QeVector4& centre, const QeVector4& u, const QeVector4& v, float radius);

} // namespace qevo
