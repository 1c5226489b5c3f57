// The convex kind's rows of the per-kind tables: bounds, support rows by hill climbing over the
// hull's neighbour levels, support with radius, the segment cast and the contact face. The
// support cache carries the start vertices of one query from one direction to the next.
// Re-entrant; they only read the geometry and its hull (and write the cache they are given).
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsGeometry;
struct QePhysicsBounds;
struct QePhysicsContactFace;
struct QePhysicsHullVertex;
struct QePhysicsMaterial;

// Made by a convex pair routine for each geometry it queries and handed to every support call
// of that query; only the convex kind reads it, the others take null as well.
struct QePhysicsSupportCache {
    const QePhysicsGeometry* geometry;
    const QePhysicsHullVertex* start[6]; // the search starts from the best of these
    const QePhysicsHullVertex* last;     // the last support vertex found

    // For a convex: every start and the last result become the hull's first vertex. Any other
    // kind leaves the record as it was.
    QePhysicsSupportCache* init(const QePhysicsGeometry& g);
};

// Every hull vertex to world, grown by the margin; callers always pass a matrix.
void qePhysicsConvexBounds(const QePhysicsGeometry& geometry, const QeMatrix4* matrix, QePhysicsBounds* out);

void qePhysicsConvexSupportLocal(QeVector4* out, const QeVector4& d, QePhysicsSupportCache* cache,
                                 const QePhysicsGeometry& g);
void qePhysicsConvexSupportWorld(QeVector4* out, const QeVector4& d, const QeMatrix4& m, QePhysicsSupportCache* cache,
                                 const QePhysicsGeometry& g);
void qePhysicsConvexMinProjections(float* values, const QeVector4* dirs, uint32_t count, QePhysicsSupportCache* cache,
                                   const QePhysicsGeometry& g);
int32_t qePhysicsConvexLeastOverlap(float* values, const QeVector4* dirs, uint32_t count, float* least,
                                    const QeMatrix4& m, QePhysicsSupportCache* cache, const QePhysicsGeometry& g);
void qePhysicsConvexSupportRadius(const QePhysicsGeometry& geometry, QeVector4* out, const QeVector4& d,
                                  const QeMatrix4& m, QePhysicsSupportCache* cache);

// From inside: fraction 0, the nearest face plane's depth and normal. A hull without faces
// never hits.
bool qePhysicsRayCastConvex(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                            QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material);

// The face at the support vertex along d that best faces d, as a three-point polygon; false
// when that vertex has no face.
bool qePhysicsContactFaceConvex(const QePhysicsGeometry& geometry, const QeVector4& d, QePhysicsContactFace* out,
                                QePhysicsSupportCache* cache);

} // namespace qevo
