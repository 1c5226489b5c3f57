// The triangle kind and its routines.
#include "physics/world/shapes/QePhysicsGeomTriangle.h"

#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsContactFace.h"

#include <cfloat>
#include <cmath>

namespace qevo {

// Holds one triangle and answers the convex routines' questions about it. A caller loads three
// vertices first; the normal, segment test, support, projection and contact-face routines then
// read that array, so every answer refers to the latest load. The free functions receive a base
// geometry and cast it back to the triangle. Nothing is cached between calls, and the support
// cache argument is ignored throughout.
QePhysicsGeomTriangle::QePhysicsGeomTriangle(const QePhysicsGeomDesc& desc, QePhysicsDynamicsWorld* core)
    : QePhysicsGeometry(desc, core, QE_PHYSICS_TRIANGLE), vertices(), source(nullptr)
{
}

// Both edges run toward V0, and the two sign changes cancel in the product. With V0 = (0,0,0), V1
// = (1,0,0), V2 = (0,1,0) it is (-1,0,0) x (0,-1,0) = (0,0,1).
void QePhysicsGeomTriangle::computeNormal(QeVector4* out) const
{
    *out = qePhysicsNormalise(qeVec3Cross(qeVec4Subtract(vertices[0], vertices[1]),
                                          qeVec4Subtract(vertices[0], vertices[2])));
}

void QePhysicsGeomTriangle::load(const QeVector4& a, const QeVector4& b, const QeVector4& c)
{
    // Only the vertices change; material, margin and source keep their earlier values.
    vertices[0] = a.toPoint();
    vertices[1] = b.toPoint();
    vertices[2] = c.toPoint();
}

bool QePhysicsGeomTriangle::intersectSegment(const QeVector4& from, const QeVector4& to, QeVector4* normal,
                                             float* fraction, float* depth, QePhysicsMaterial** out) const
{
    // Written before the test, so material and depth are set on a miss too, while normal and
    // fraction are then left untouched.
    if (out != nullptr)
        *out = material;
    *depth = 0.0f;
    // Left unnormalised, so t counts in whole segment lengths and serves directly as the fraction.
    QeVector4 dir = qeVec4Subtract(to, from);
    float t, u, v;
    if (!qePhysicsRayTriangle(from, dir, vertices[0], vertices[1], vertices[2], &t, &u, &v))
        return false;
    QeVector4 n;
    computeNormal(&n);
    *normal = qeVec3Dot(dir, n) > 0.0f ? qeVec4Scale(n, -1.0f) : n;
    *fraction = t;
    return true;
}

static const QePhysicsGeomTriangle& asTriangle(const QePhysicsGeometry& g)
{
    // The cast is unchecked: g must really be of the triangle kind.
    return static_cast<const QePhysicsGeomTriangle&>(g);
}

void qePhysicsTriangleSupport(QeVector4* out, const QeVector4& d, QePhysicsSupportCache*, const QePhysicsGeometry& g)
{
    const QeVector4* v = asTriangle(g).vertices;
    // The margin is not added, and d may have any length since only the order of the products
    // counts. Products 1, 2, 2 pick v[1].
    float a = qeVec3Dot(d, v[0]), b = qeVec3Dot(d, v[1]), c = qeVec3Dot(d, v[2]);
    *out = a >= b && a >= c ? v[0] : b >= c ? v[1] : v[2];
}

void qePhysicsTriangleSupportWorld(QeVector4* out, const QeVector4& d, const QeMatrix4&, QePhysicsSupportCache* cache,
                                   const QePhysicsGeometry& g)
{
    qePhysicsTriangleSupport(out, d, cache, g);
}

void qePhysicsTriangleMinProjections(float* values, const QeVector4* dirs, uint32_t count, QePhysicsSupportCache*,
                                     const QePhysicsGeometry& g)
{
    const QeVector4* v = asTriangle(g).vertices;
    for (uint32_t i = 0; i < count; ++i)
        values[i] = qeMinFloat(qeVec3Dot(dirs[i], v[0]), qeMinFloat(qeVec3Dot(dirs[i], v[1]), qeVec3Dot(dirs[i], v[2])));
}

int32_t qePhysicsTriangleLeastOverlap(float*, const QeVector4*, uint32_t, float* least, const QeMatrix4&,
                                      QePhysicsSupportCache*, const QePhysicsGeometry&)
{
    *least = FLT_MAX;
    // The values array is left as it came, and -1 must not be used as an index into dirs.
    return -1;
}

bool qePhysicsTriangleContactFace(const QePhysicsGeometry& geometry, const QeVector4& d, QePhysicsContactFace* out,
                                  QePhysicsSupportCache*)
{
    const QePhysicsGeomTriangle& t = asTriangle(geometry);
    // The axis must be filled before the alignment test at the end reads it. A degenerate triangle
    // gives a zero axis, so aligned becomes 0, yet the face is still reported with its three
    // points.
    t.computeNormal(&out->axis);
    out->direction = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    out->points[0] = t.vertices[0];
    out->points[1] = t.vertices[1];
    out->points[2] = t.vertices[2];
    out->pointCount = 3;
    out->type = polygonFace;
    out->radius = 0.0f;
    out->length = 0.0f;
    out->margin = t.margin;
    out->edgeNormalsValid = 0;
    // The normal keeps the winding: the manifold turns the reference axis itself.
    out->aligned = uint8_t(std::fabs(qeVec3Dot(d, out->axis)) > 0.99f ? 1 : 0);
    return true;
}

} // namespace qevo
