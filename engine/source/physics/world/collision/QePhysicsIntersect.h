// Intersection tests the narrow phase, the ray casts and the overlap queries share: closest
// points on triangles, convex polygon clipping, segment tests against capsules, cones and boxes
// with the features they cross, and the box/box overlap. Pure functions; nothing allocates.
// Frames are world matrices whose rows 0-2 are unit axes; a shape's axis is its Y row.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsGeometry;
struct QePhysicsInterval;

// The point of triangle t0 t1 t2 nearest p into *out; returns the squared distance. A
// degenerate triangle (parallel edges) answers with the nearest point of its edges.
float qePhysicsClosestPointOnTriangle(const QeVector4& p, const QeVector4& t0, const QeVector4& t1,
                                      const QeVector4& t2, QeVector4* out);

// Clips the convex polygon by each plane in turn, keeping the side its normal points to.
// polygon and buffer each hold count + planeCount vertices; they are used in turn and *out
// names the one holding the result (polygon itself when planeCount is 0). Returns the count.
uint8_t qePhysicsClipPolygon(QeVector4* polygon, uint8_t count, QeVector4* buffer, const QeVector4* planePoints,
                             const QeVector4* planeNormals, uint8_t planeCount, QeVector4** out);

// Every crossing of the line start + t dir with a capsule (half length of the straight part,
// radius) whose axis is the frame's Y row through origin: side 1, top end 2, bottom end -2.
// True when any crossing was recorded; parameters are not clamped.
bool qePhysicsIntersectSegmentCapsule(const QeVector4& start, const QeVector4& dir, const QeVector4& origin,
                                      const QeMatrix4& frame, float halfLength, float radius,
                                      QePhysicsInterval* out);
// The clamped form: as qePhysicsClampInterval on the crossings.
bool qePhysicsSegmentCapsule(const QeVector4& start, const QeVector4& dir, const QeVector4& origin,
                             const QeMatrix4& frame, float halfLength, float radius, QePhysicsInterval* out);

// The same for a cone, apex up at apexHeight, base disc of baseRadius at baseHeight (negative):
// lateral surface 1, base -2.
bool qePhysicsIntersectSegmentCone(const QeVector4& start, const QeVector4& dir, const QeVector4& origin,
                                   const QeMatrix4& frame, float baseRadius, float apexHeight, float baseHeight,
                                   float cosHalfAngle, QePhysicsInterval* out);
bool qePhysicsSegmentCone(const QeVector4& start, const QeVector4& dir, const QeVector4& origin,
                          const QeMatrix4& frame, float baseRadius, float apexHeight, float baseHeight,
                          float cosHalfAngle, QePhysicsInterval* out);

// Slab test of the segment start + t dir, t in [0, 1], against the box of the given position,
// rows and half extents. Codes -1/+1, -2/+2, -3/+3 name the -X/+X, -Y/+Y, -Z/+Z faces;
// a segment starting inside enters at 0 with QE_PHYSICS_HIT_NONE.
bool qePhysicsIntersectSegmentBox(const QeVector4& start, const QeVector4& dir, const QeVector4& position,
                                  const QeMatrix4& rows, const QeVector4& halfExtents, QePhysicsInterval* out);

// Separating-axis test of two box geometries over their 15 axes, without margins; boxes that
// touch overlap. Both are placed by their world matrices.
bool qePhysicsOverlapBoxBox(const QePhysicsGeometry& a, const QePhysicsGeometry& b);

} // namespace qevo
