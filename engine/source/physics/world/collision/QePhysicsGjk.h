// GJK on the support rows of two convex cores: closest points when apart within their margins,
// a penetration direction by separation when the cores overlap, an overlap test and a shape
// cast by conservative advancement. One workspace per collision worker; support rows and
// geometries are only read. Every loop stops after QE_PHYSICS_GJK_MOST_ITERATIONS steps and a
// non-finite matrix, direction or margin answers "no contact" at once, so a NaN body can never
// hold a collision job (and with it the step) in a loop.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsGeometry;
struct QePhysicsSupportCache;
struct QePhysicsSupportRow;

static constexpr int32_t QE_PHYSICS_GJK_MOST_ITERATIONS = 64;
static constexpr uint32_t QE_PHYSICS_GJK_FIXED_DIRECTIONS = 44;
static constexpr uint32_t QE_PHYSICS_GJK_DIRECTIONS = 54; // the fixed ones and up to 10 per call

// One side of a GJK query: the geometry, its support row and context.
struct QePhysicsGjkShape {
    const QePhysicsGeometry* geometry;
    const QePhysicsSupportRow* row;
    QePhysicsSupportCache* context;
    float margin;
};

struct QePhysicsGjkSimplex {
    QeVector4 w[4], p[4], q[4]; // Minkowski points and their support points on A and B
    float lengthSq[4];
    int32_t count;
    QeVector4 v;                // closest point to the origin
    QeVector4 closestA, closestB;
    QeVector4 last;
    float maxLengthSq;

    void reset() { count = 0, maxLengthSq = 0.0f; }
    void add(const QeVector4& wi, const QeVector4& pi, const QeVector4& qi);
    bool contains(const QeVector4& wi) const;
    // The closest point of the simplex to the origin into v, its witnesses, the points not used
    // dropped; false when a step is degenerate.
    bool closest();
    // GJK from v; converged: the closest points were found; notFar cleared when the cores lie
    // farther apart than sqrt(threshold).
    bool solve(float threshold, const QePhysicsGjkShape& a, const QePhysicsGjkShape& b, const QeMatrix4& bInA,
               QeVector4* v, bool* converged, bool* notFar);
};

class QePhysicsGjk {
public:
    QePhysicsGjk();

    // The contact of A and B at their world matrices (A null: at the origin); v is the starting
    // direction in and the last one out (world). With both out points: the points on A and B.
    bool closestPoints(const QePhysicsGjkShape& a, const QePhysicsGjkShape& b, const QeMatrix4* worldA,
                       const QeMatrix4& worldB, QeVector4* v, QeVector4* pointA, QeVector4* pointB);
    bool distanceOrPenetration(const QePhysicsGjkShape& a, const QePhysicsGjkShape& b, const QeMatrix4& bInA,
                               QeVector4* v, QeVector4* pointA, QeVector4* pointB);
    bool penetrationBySeparation(const QePhysicsGjkShape& a, const QePhysicsGjkShape& b, const QeMatrix4& bInA,
                                 QeVector4* v, QeVector4* pointA, QeVector4* pointB);
    // Conservative advancement: B, placed by transformB, is moved by from + fraction (to - from)
    // (A at `transform`, or at the origin when null; B null casts a point). 1: they touch after
    // moving, -1: they touch at the start, 0: never within the motion. On a touch: the fraction,
    // the displacement reached and the normal of A - B there (pointing away from A).
    int32_t castShape(const QePhysicsGjkShape& a, const QeMatrix4* transform, const QeVector4& from,
                      const QeVector4& to, QeVector4* hitPoint, QeVector4* normal, float* fraction,
                      const QePhysicsGjkShape* b, const QeMatrix4* transformB);

    QePhysicsGjkSimplex simplex;
    QePhysicsGjkSimplex castSimplex;
    QeVector4 directions[QE_PHYSICS_GJK_DIRECTIONS];
};

// Whether A and B touch at their world matrices; v as for closestPoints.
bool qePhysicsGjkOverlap(QePhysicsGjk* workspace, const QePhysicsGjkShape& a, const QePhysicsGjkShape& b,
                         const QeMatrix4& worldA, const QeMatrix4& worldB, QeVector4* v);

// The 44 fixed directions, in their fixed order.
const QeVector4* qePhysicsGjkDirections();

} // namespace qevo
