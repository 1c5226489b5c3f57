// The triangle kind: scratch geometry a collision worker loads with one mesh or ground triangle
// at a time, so the convex routines can treat it like any other shape. It never enters the
// broad phase. Its vertices are already in the frame the routine works in, so its support
// routines ignore any matrix they are given.
#pragma once
#include <cstdint>

#include "physics/world/shapes/QePhysicsGeometry.h"

namespace qevo {

struct QePhysicsContactFace;
struct QePhysicsSupportCache;

class QePhysicsGeomTriangle final : public QePhysicsGeometry {
public:
    QePhysicsGeomTriangle(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core);
    // Unit normal of (V1 - V0) x (V2 - V0), w = 0; the zero vector for a degenerate triangle.
    void computeNormal(QeVector4* out) const;
    // Segment test from..to: the material first (when asked), depth 0; on a hit the fraction and
    // the normal turned to face the segment's start.
    bool intersectSegment(const QeVector4& from, const QeVector4& to, QeVector4* normal, float* fraction,
                          float* depth, QePhysicsMaterial** material) const;
    // Loads the three vertices (w forced to 1).
    void load(const QeVector4& a, const QeVector4& b, const QeVector4& c);

    QeVector4 vertices[3];       // in the frame the collision routine works in
    QePhysicsGeometry* source;   // the mesh or ground the triangle stands for; not owned
};

// Support row QE_PHYSICS_TRIANGLE_ROW: the vertex farthest along d (ties: the earlier vertex).
void qePhysicsTriangleSupport(QeVector4* out, const QeVector4& d, QePhysicsSupportCache* cache,
                              const QePhysicsGeometry& g);
void qePhysicsTriangleSupportWorld(QeVector4* out, const QeVector4& d, const QeMatrix4& m,
                                   QePhysicsSupportCache* cache, const QePhysicsGeometry& g);
void qePhysicsTriangleMinProjections(float* values, const QeVector4* dirs, uint32_t count,
                                     QePhysicsSupportCache* cache, const QePhysicsGeometry& g);
// No least-overlap axis: -1, *least FLT_MAX.
int32_t qePhysicsTriangleLeastOverlap(float* values, const QeVector4* dirs, uint32_t count, float* least,
                                      const QeMatrix4& m, QePhysicsSupportCache* cache, const QePhysicsGeometry& g);
// The whole triangle as a polygon face with its winding's normal; aligned beyond |d.n| 0.99.
bool qePhysicsTriangleContactFace(const QePhysicsGeometry& geometry, const QeVector4& d, QePhysicsContactFace* out,
                                  QePhysicsSupportCache* cache);

} // namespace qevo
