// Free box and sphere geometries placed at a matrix, for the manifold, GJK and convex pair tests.
#pragma once
#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "physics/world/collision/QePhysicsGjk.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/shapes/QePhysicsKindTables.h"

#include <cmath>

namespace qetest {

// `half` is the core alone; the margin is added outside it. The default margin of zero makes the
// core the whole shape.
inline qevo::QePhysicsGeometry* freeBox(qevo::QePhysicsWorld& world, const qevo::QeVector4& half,
                                        const qevo::QeMatrix4& at, float margin = 0.0f)
{
    qevo::QePhysicsBoxDesc desc;
    desc.halfExtents = half;
    desc.geom.margin = margin;
    qevo::QePhysicsGeometry* g = world.createBox(desc)->geometry;
    g->placeAt(at);
    return g;
}

// Unlike `freeBox`, the default margin here is 0.02, so a radius of 0.5 collides as 0.52. Expected
// distances in the tests depend on it.
inline qevo::QePhysicsGeometry* freeSphere(qevo::QePhysicsWorld& world, float radius, const qevo::QeMatrix4& at,
                                           float margin = 0.02f)
{
    qevo::QePhysicsSphereDesc desc;
    desc.radius = radius;
    desc.geom.margin = margin;
    qevo::QePhysicsGeometry* g = world.createSphere(desc)->geometry;
    g->placeAt(at);
    return g;
}

// The shape keeps the pointer `g`, so the geometry must outlive it, but the margin is a copy that
// a test can change without touching the geometry.
inline qevo::QePhysicsGjkShape gjkShape(const qevo::QePhysicsGeometry* g)
{
    return qevo::QePhysicsGjkShape{g, &qevo::qePhysicsKindSupport[g->kind], nullptr, g->margin};
}

// A turn by `angle` about the unit axis, at a position.
inline qevo::QeMatrix4 turned(float ax, float ay, float az, float angle, float x, float y, float z)
{
    // The loop below replaces only the first three rows; the rest stays as `translation` made it.
    qevo::QeMatrix4 m = translation(x, y, z);
    float c = std::cos(angle), s = std::sin(angle);
    const float k[3] = {ax, ay, az};
    // Rodrigues' formula turns each base axis into a row: e cos + (k x e) sin + k (k.e)(1 - cos).
    // The axis must have unit length. A quarter turn about Z makes row 0 (0, 1, 0).
    for (int i = 0; i < 3; ++i) {
        float e[3] = {0, 0, 0};
        e[i] = 1.0f;
        float kxe[3] = {k[1] * e[2] - k[2] * e[1], k[2] * e[0] - k[0] * e[2], k[0] * e[1] - k[1] * e[0]};
        float along = k[i] * (1.0f - c);
        m.row[i] = qevo::QeVector4{e[0] * c + kxe[0] * s + k[0] * along, e[1] * c + kxe[1] * s + k[1] * along,
                                   e[2] * c + kxe[2] * s + k[2] * along, 0.0f};
    }
    return m;
}

} // namespace qetest
