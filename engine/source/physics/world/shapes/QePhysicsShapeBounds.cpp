// Bounds of the primitive kinds.
#include "physics/world/shapes/QePhysicsShapeBounds.h"

#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/ground/QePhysicsKdTree.h"
#include "physics/world/ground/QePhysicsQuadTree.h"
#include "physics/world/shapes/QePhysicsConvexShape.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsGeomMesh.h"

#include <cmath>

namespace qevo {

// Computes axis-aligned bounds of the primitive kinds, grown by the geometry's margin. With a null
// matrix the box is in the geometry's own frame; otherwise it is in the frame the matrix leads to.
// Box, sphere and capsule have direct formulas, while a placed cylinder or cone goes through
// supportBounds, which asks the kind's core point routine for the farthest point in a local
// direction. Those core points leave the margin out, because supportBounds adds it. The table at
// the end selects the routine by kind number.
static void centredBox(const QeVector4& centre, const QeVector4& extent, QePhysicsBounds* out)
{
    out->min = QeVector4{centre.x - extent.x, centre.y - extent.y, centre.z - extent.z, 1.0f};
    out->max = QeVector4{centre.x + extent.x, centre.y + extent.y, centre.z + extent.z, 1.0f};
}

// Column k of the rotation: world axis k seen in the geometry's frame.
static QeVector4 localAxis(const QeMatrix4& m, int k)
{
    // Indexing from x relies on x, y and z lying next to each other as floats; supportBounds does
    // the same with the bounds it writes.
    const float* x = &m.row[0].x;
    const float* y = &m.row[1].x;
    const float* z = &m.row[2].x;
    return QeVector4{x[k], y[k], z[k], 0.0f};
}

// Bounds of a convex core grown by the margin, through its local support along each world axis.
template <class Support>
static void supportBounds(const QePhysicsGeometry& g, const QeMatrix4& m, Support support, QePhysicsBounds* out)
{
    const float* p = &m.row[3].x;
    float* lo = &out->min.x;
    float* hi = &out->max.x;
    for (int k = 0; k < 3; ++k) {
        QeVector4 d = localAxis(m, k);
        // The support is asked in the geometry's frame, so the shape itself is never rotated; only
        // the three world axes are.
        QeVector4 up = support(g, d);
        qePhysicsPushAlong(&up, d, g.margin);
        // The opposite side needs its own query, since a shape such as the cone is not symmetric
        // about its origin.
        QeVector4 down = support(g, qeVec4Scale(d, -1.0f));
        qePhysicsPushAlong(&down, qeVec4Scale(d, -1.0f), g.margin);
        // The dot product of a local point with d is its world offset along axis k. For an
        // unrotated cone with apex height 2, base height -1 and margin 0.1, axis Y gives 2.1 above
        // the position and 1.1 below it. Both dots use d, not its negative, so the lower offset
        // keeps its sign.
        hi[k] = p[k] + qeVec3Dot(up, d);
        lo[k] = p[k] + qeVec3Dot(down, d);
    }
    out->min.w = out->max.w = 1.0f;
}

void qePhysicsBoxBounds(const QePhysicsGeometry& geometry, const QeMatrix4* m, QePhysicsBounds* out)
{
    const QePhysicsGeomBox& box = static_cast<const QePhysicsGeomBox&>(geometry);
    const QeVector4& h = box.halfExtents;
    float margin = box.margin;
    if (m == nullptr) {
        centredBox(QeVector4{0, 0, 0, 1}, QeVector4{h.x + margin, h.y + margin, h.z + margin, 0}, out);
        return;
    }
    const QeVector4 &x = m->row[0], &y = m->row[1], &z = m->row[2];
    // The absolute values pick the corner whose three contributions all add up along each world
    // axis. A box of half extents 1 turned 45 degrees about Y reaches about 1.41 along X. The
    // margin is added after the rotation, so it is the same on every axis.
    QeVector4 e{std::fabs(x.x) * h.x + std::fabs(y.x) * h.y + std::fabs(z.x) * h.z + margin,
                std::fabs(x.y) * h.x + std::fabs(y.y) * h.y + std::fabs(z.y) * h.z + margin,
                std::fabs(x.z) * h.x + std::fabs(y.z) * h.y + std::fabs(z.z) * h.z + margin, 0.0f};
    centredBox(m->row[3], e, out);
}

void qePhysicsSphereBounds(const QePhysicsGeometry& geometry, const QeMatrix4* m, QePhysicsBounds* out)
{
    const QePhysicsGeomSphere& sphere = static_cast<const QePhysicsGeomSphere&>(geometry);
    // Rotation cannot change a sphere's bounds, so only the matrix's position is used.
    float r = sphere.radius + sphere.margin;
    centredBox(m != nullptr ? m->row[3] : QeVector4{0, 0, 0, 1}, QeVector4{r, r, r, 0}, out);
}

void qePhysicsCapsuleBounds(const QePhysicsGeometry& geometry, const QeMatrix4* m, QePhysicsBounds* out)
{
    const QePhysicsGeomCapsule& capsule = static_cast<const QePhysicsGeomCapsule&>(geometry);
    float r = capsule.radius + capsule.margin, c = capsule.halfLength;
    if (m == nullptr) {
        out->max = QeVector4{r, c + r, r, 1.0f};
        out->min = QeVector4{-r, -(c + r), -r, -1.0f};
        return;
    }
    const QeVector4& y = m->row[1];
    // The core segment reaches as far as its tilted half length on each axis, and the radius adds
    // equally on all three. With half length 1, radius plus margin 0.5 and axis (0.6, 0.8, 0), the
    // extents are 1.1, 1.3 and 0.5.
    centredBox(m->row[3], QeVector4{std::fabs(c * y.x) + r, std::fabs(c * y.y) + r, std::fabs(c * y.z) + r, 0}, out);
}

QeVector4 qePhysicsCylinderCorePoint(const QePhysicsGeometry& geometry, const QeVector4& d)
{
    const QePhysicsGeomCylinder& cylinder = static_cast<const QePhysicsGeomCylinder&>(geometry);
    float rho = std::sqrt(d.x * d.x + d.z * d.z);
    float y = d.y >= 0.0f ? cylinder.halfHeight : -cylinder.halfHeight;
    // For a nearly vertical direction the whole cap is about equally far, so its centre will do.
    // This avoids a division by zero and loses at most a millionth of the radius in reach.
    if (rho > 1e-6f)
        return QeVector4{cylinder.radius * d.x / rho, y, cylinder.radius * d.z / rho, 1.0f};
    return QeVector4{0.0f, y, 0.0f, 1.0f};
}

void qePhysicsCylinderBounds(const QePhysicsGeometry& geometry, const QeMatrix4* m, QePhysicsBounds* out)
{
    if (m == nullptr) {
        const QePhysicsGeomCylinder& cylinder = static_cast<const QePhysicsGeomCylinder&>(geometry);
        float r = cylinder.radius + cylinder.margin, h = cylinder.halfHeight + cylinder.margin;
        centredBox(QeVector4{0, 0, 0, 1}, QeVector4{r, h, r, 0}, out);
        return;
    }
    supportBounds(geometry, *m, qePhysicsCylinderCorePoint, out);
}

QeVector4 qePhysicsConeCorePoint(const QePhysicsGeometry& geometry, const QeVector4& d)
{
    const QePhysicsGeomCone& cone = static_cast<const QePhysicsGeomCone&>(geometry);
    // The four-component dot counts w too, so the direction must come with w = 0, as localAxis
    // gives it.
    float length = std::sqrt(qeVec4Dot4(d, d));
    // The apex is farthest once the direction rises more steeply than the lateral surface's
    // normal. With a 30 degree half angle, a unit direction with y = 0.6 gives the apex and one
    // with y = 0.4 the base rim. Multiplying by the length lets the direction be of any length.
    if (d.y > length * cone.sinHalfAngle)
        return QeVector4{0.0f, cone.apexHeight, 0.0f, 1.0f};
    float q = std::sqrt(d.x * d.x + d.z * d.z);
    // What remains here points straight down, where the base centre is as far as any rim point.
    if (q <= 1e-6f)
        return QeVector4{0.0f, cone.baseHeight, 0.0f, 1.0f};
    return QeVector4{cone.radius * d.x / q, cone.baseHeight, cone.radius * d.z / q, 1.0f};
}

void qePhysicsConeBounds(const QePhysicsGeometry& geometry, const QeMatrix4* m, QePhysicsBounds* out)
{
    if (m == nullptr) {
        const QePhysicsGeomCone& cone = static_cast<const QePhysicsGeomCone&>(geometry);
        float r = cone.radius + cone.margin;
        // The heights are measured from the cone's origin, which need not lie midway, so min and
        // max are set separately. The base is the widest part and bounds X and Z.
        out->min = QeVector4{-r, cone.baseHeight - cone.margin, -r, 1.0f};
        out->max = QeVector4{r, cone.apexHeight + cone.margin, r, 1.0f};
        return;
    }
    supportBounds(geometry, *m, qePhysicsConeCorePoint, out);
}

// Entries are matched to kinds by position alone, so the order must follow the kind numbers. A
// null entry means the table has no bounds routine for that kind.
const QePhysicsBoundsRoutine qePhysicsKindBounds[QE_PHYSICS_KIND_TABLE_SIZE] = {
    qePhysicsBoxBounds, nullptr, nullptr, qePhysicsSphereBounds, qePhysicsCapsuleBounds, qePhysicsCylinderBounds,
    qePhysicsConeBounds, qePhysicsConvexBounds, nullptr,
    qePhysicsMeshBounds, // 9
    nullptr,
    qePhysicsQuadTreeBounds, // 11
    qePhysicsKdTreeBounds,   // 12
};

} // namespace qevo
