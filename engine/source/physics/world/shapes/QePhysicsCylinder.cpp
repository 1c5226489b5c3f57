// Cylinder shape routines and the cylinder's line test.
#include "physics/world/shapes/QePhysicsCylinder.h"

#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsContactFace.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsLeastOverlap.h"
#include "physics/world/shapes/QePhysicsShapeBounds.h"

#include <cmath>

namespace qevo {

// Answers support, contact-face and line queries for a cylinder whose axis is local Y. The support
// routines pass one core support function to shared helpers, and the two margin variants then push
// the core point outwards along the query direction. The contact face is built in world space from
// the geometry's own matrix, while the world support routines use the matrix the caller hands in.
// The support cache is not used here, so results depend only on the geometry and the arguments.
static const QePhysicsGeomCylinder& asCylinder(const QePhysicsGeometry& g)
{
    return static_cast<const QePhysicsGeomCylinder&>(g);
}

void qePhysicsCylinderSupportMargin(const QePhysicsGeometry& geometry, QeVector4* out, const QeVector4& d)
{
    *out = qePhysicsCylinderCorePoint(geometry, d);
    qePhysicsPushAlong(out, d, geometry.margin);
}

void qePhysicsCylinderSupportLocal(QeVector4* out, const QeVector4& d, QePhysicsSupportCache*,
                                   const QePhysicsGeometry& g)
{
    *out = qePhysicsCylinderCorePoint(g, d);
}

void qePhysicsCylinderSupportWorld(QeVector4* out, const QeVector4& d, const QeMatrix4& m, QePhysicsSupportCache*,
                                   const QePhysicsGeometry& g)
{
    *out = qePhysicsCoreSupportWorld(qePhysicsCylinderCorePoint, g, d, m);
}

void qePhysicsCylinderMinProjections(float* values, const QeVector4* dirs, uint32_t count, QePhysicsSupportCache*,
                                     const QePhysicsGeometry& g)
{
    qePhysicsCoreMinProjections(qePhysicsCylinderCorePoint, g, values, dirs, count);
}

int32_t qePhysicsCylinderLeastOverlap(float* values, const QeVector4* dirs, uint32_t count, float* least,
                                      const QeMatrix4& m, QePhysicsSupportCache*, const QePhysicsGeometry& g)
{
    return qePhysicsCoreLeastOverlap(qePhysicsCylinderCorePoint, g, values, dirs, count, least, m);
}

// d is a world direction here, so the margin is added after the core point has been transformed by
// m.
void qePhysicsCylinderSupportRadius(const QePhysicsGeometry& geometry, QeVector4* out, const QeVector4& d,
                                    const QeMatrix4& m, QePhysicsSupportCache* cache)
{
    qePhysicsCylinderSupportWorld(out, d, m, cache, geometry);
    qePhysicsPushAlong(out, d, geometry.margin);
}

bool qePhysicsCylinderContactFace(const QePhysicsGeometry& geometry, const QeVector4& d, QePhysicsContactFace* out,
                                  QePhysicsSupportCache*)
{
    const QePhysicsGeomCylinder& cylinder = asCylinder(geometry);
    const QeMatrix4& m = geometry.worldMatrixRead();
    // Row 1 is the cylinder's axis in world space; w is cleared so it acts as a direction and not
    // a point.
    QeVector4 y{m.row[1].x, m.row[1].y, m.row[1].z, 0.0f};
    float c = qeVec3Dot(d, y), h = cylinder.halfHeight;
    out->margin = cylinder.margin;
    out->edgeNormalsValid = 0;
    out->length = 0.0f;
    // c is the cosine between d and the axis only when d has unit length, which these thresholds
    // rely on. 0.707 is about 45 degrees: for an upright cylinder d = (0, 0.8, 0.6) gives c = 0.8,
    // so the upper cap is chosen, with aligned 0 because 0.8 is not above 0.99.
    if (std::fabs(c) > 0.707f) {
        out->type = discFace;
        out->axis = y;
        out->direction = QeVector4{m.row[0].x, m.row[0].y, m.row[0].z, 0.0f};
        out->points[0] = qeVec4AddPoint(m.row[3], qeVec4Scale(y, c > 0.0f ? h : -h)).toPoint();
        out->radius = cylinder.radius;
        out->pointCount = 1;
        out->aligned = std::fabs(c) > 0.99f ? 1 : 0;
        return true;
    }
    // Taking out the axial part of d leaves the outward side direction. With |c| at most 0.707 a
    // unit d keeps at least about 0.707 of its length, so the normalise never meets a vanishing
    // vector.
    QeVector4 radial = qePhysicsNormalise(qeVec4Subtract(d, qeVec4Scale(y, c)));
    if (std::fabs(c) <= 0.044f) {
        out->type = roundedSegmentFace;
        out->axis = radial;
        out->direction = y;
        out->points[0] = qeVec4AddPoint(m.row[3], qeVec4Scale(y, -h)).toPoint();
        out->length = 2.0f * h;
        // The margin is folded into the radius, so the margin field is zeroed to keep it from
        // being counted twice; the other two face types report it separately.
        out->radius = cylinder.radius + cylinder.margin;
        out->margin = 0.0f;
        out->pointCount = 1;
        out->aligned = 1;
        return true;
    }
    // The point at mid-height on the side line that faces d; the two polygon points lie h above
    // and below it.
    QeVector4 q = qeVec4AddPoint(m.row[3], qeVec4Scale(radial, cylinder.radius)).toPoint();
    out->type = polygonFace;
    out->points[0] = qeVec4AddPoint(q, qeVec4Scale(y, h));
    out->points[1] = qeVec4AddPoint(q, qeVec4Scale(y, -h));
    out->axis = out->direction = QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
    out->pointCount = 2;
    out->radius = 0.0f;
    out->aligned = 0;
    return true;
}

// start and dir must be in the cylinder's local space, since the test uses an identity frame at
// the origin. The bare radius and half height are tested, without the margin. A hit writes both
// ends of the interval and returns 2, so out needs room for two floats; a miss returns 0 and
// leaves out untouched.
uint32_t QePhysicsGeomCylinder::intersectRay(const QeVector4& start, const QeVector4& dir, float* out, uint32_t) const
{
    QeMatrix4 frame;
    qeMatrixIdentity(&frame);
    QePhysicsInterval range;
    if (!qePhysicsSegmentCylinder(start, dir, QeVector4{0.0f, 0.0f, 0.0f, 1.0f}, frame, halfHeight, radius, &range))
        return 0;
    out[0] = range.tFirst;
    out[1] = range.tSecond;
    return 2;
}

} // namespace qevo
