// The per-kind routine tables the narrow phase and the ray casts reach the shapes through,
// indexed by kind id 0-12 (bounds live in QePhysicsShapeBounds.h). The contact-face and support
// tables have one more row, QE_PHYSICS_TRIANGLE_ROW, for the triangle kind. A null entry: the
// kind has no such routine (ids without a kind, or kinds whose routine has not landed).
// The support cache is read by the convex kind only; the others take null as well.
#pragma once
#include <cstdint>

#include "physics/world/shapes/QePhysicsGeometry.h"

namespace qevo {

struct QePhysicsContactFace;
struct QePhysicsSupportCache;

static constexpr uint32_t QE_PHYSICS_TRIANGLE_ROW = 13;
static constexpr uint32_t QE_PHYSICS_SUPPORT_ROWS = 14;

// Segment cast from `from` to `to` (world): stores the geometry's material first when material
// is not null and sets depth to 0. On a hit, fraction is the entry in [0, 1]; at 0 the start lies
// inside, normal is the way out and depth how far. Otherwise normal is the outward normal.
typedef bool (*QePhysicsRayCastRoutine)(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                                        QeVector4* normal, float* fraction, float* depth,
                                        QePhysicsMaterial** material);
// World support point of the margin-grown shape placed by m along d.
typedef void (*QePhysicsSupportRadiusRoutine)(const QePhysicsGeometry& geometry, QeVector4* out, const QeVector4& d,
                                              const QeMatrix4& m, QePhysicsSupportCache* cache);
// The feature most aligned with the world direction d; false: no face (point contact).
typedef bool (*QePhysicsContactFaceRoutine)(const QePhysicsGeometry& geometry, const QeVector4& d,
                                            QePhysicsContactFace* out, QePhysicsSupportCache* cache);

// One support row: support points of the core shape and the projections the overlap tests use.
struct QePhysicsSupportRow {
    // Local support point along the local direction d.
    void (*local)(QeVector4* out, const QeVector4& d, QePhysicsSupportCache* cache, const QePhysicsGeometry& g);
    // World support point along the world direction d with the shape placed by m.
    void (*world)(QeVector4* out, const QeVector4& d, const QeMatrix4& m, QePhysicsSupportCache* cache,
                  const QePhysicsGeometry& g);
    // values[i] := the least dirs[i].p over the shape in its own frame.
    void (*minProjections)(float* values, const QeVector4* dirs, uint32_t count, QePhysicsSupportCache* cache,
                           const QePhysicsGeometry& g);
    // values[i] := this shape's reach along dirs[i] under m minus values[i] (the overlap with the
    // shape whose projections values held); returns the first index of the least, -1 for none,
    // which goes to *least (FLT_MAX for none).
    int32_t (*leastOverlap)(float* values, const QeVector4* dirs, uint32_t count, float* least, const QeMatrix4& m,
                            QePhysicsSupportCache* cache, const QePhysicsGeometry& g);
};

extern const QePhysicsRayCastRoutine qePhysicsKindRayCast[QE_PHYSICS_KIND_TABLE_SIZE];
extern const QePhysicsSupportRadiusRoutine qePhysicsKindSupportRadius[QE_PHYSICS_KIND_TABLE_SIZE];
extern const QePhysicsContactFaceRoutine qePhysicsKindContactFace[QE_PHYSICS_SUPPORT_ROWS];
extern const QePhysicsSupportRow qePhysicsKindSupport[QE_PHYSICS_SUPPORT_ROWS];

} // namespace qevo
