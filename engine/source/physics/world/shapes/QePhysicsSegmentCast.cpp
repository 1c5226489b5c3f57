// Segment casts of the box, sphere, capsule, cone and cylinder. Each runs the clamped interval
// test of its shape and reads the normal off the feature the segment entered by, or, when the
// segment starts inside, off the nearest way out.
#include "physics/world/shapes/QePhysicsSegmentCast.h"

#include "physics/world/collision/QePhysicsIntersect.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"

#include <cmath>
#include <cstdlib>

namespace qevo {

// Answers where a segment first meets a primitive, as a fraction running from 0 at `from` to 1 at
// `to`, with a world-space normal and a depth. Each cast runs castPrologue, passes the start and
// the full `to - from` vector to its interval test, and on a miss returns false with normal and
// fraction unwritten. An entry fraction above 0 means the segment came from outside, and the depth
// stays 0. A fraction of 0 is taken as a start inside, which is measured against the surface to
// fill the depth. UP is the fallback normal where no feature gives a direction.
static const QeVector4 UP{0.0f, 1.0f, 0.0f, 0.0f};

// What every cast does first: the material even on a miss, and no depth.
static void castPrologue(const QePhysicsGeometry& geometry, float* depth, QePhysicsMaterial** material)
{
    // The material pointer is optional, but `depth` is written unconditionally and must not be
    // null.
    if (material != nullptr)
        *material = geometry.material;
    *depth = 0.0f;
}

// Matrix rows 0 to 2 are the geometry's axes in the world and row 3 its position. A sign of -1
// gives the normal of the opposite face, and w = 0 keeps the result a direction.
static QeVector4 axisRow(const QeMatrix4& m, int axis, float sign)
{
    const QeVector4& row = m.row[axis];
    return QeVector4{row.x * sign, row.y * sign, row.z * sign, 0.0f};
}

bool qePhysicsRayCastBox(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                         QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material)
{
    castPrologue(geometry, depth, material);
    const QeVector4& h = static_cast<const QePhysicsGeomBox&>(geometry).halfExtents;
    const QeMatrix4& m = geometry.worldMatrixRead();
    QePhysicsInterval range;
    if (!qePhysicsIntersectSegmentBox(from, qeVec4Subtract(to, from), m.row[3], m, h, &range))
        return false;
    *fraction = range.tFirst;
    if (range.tFirst > 0.0f) {
        // Face codes are the axis number plus one, signed by side: -2 becomes code 2, so row 1 is
        // taken with sign -1, the face on the negative Y side. A code outside 1 to 3 names no face
        // and falls back to UP.
        int code = std::abs(range.codeFirst);
        *normal = code >= 1 && code <= 3 ? axisRow(m, code - 1, range.codeFirst < 0 ? -1.0f : 1.0f) : UP;
        return true;
    }
    // From here the start is inside, so it is taken into the box's frame, where the faces lie at
    // plus and minus the half extents.
    QeVector4 l = qePhysicsToLocal(m, qeVec4Subtract(from, m.row[3]));
    int best = 0;
    float bestExit = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float li = (&l.x)[i], hi = (&h.x)[i];
        // The exit is signed towards the face on the start's own side. With a half extent of 2, a
        // start at 0.5 gives 1.5 and one at -0.5 gives -1.5.
        float exit = li < 0.0f ? -hi - li : hi - li;
        // The first axis always seeds the choice. The strict comparison lets a later axis win only
        // when it is really nearer, so a tie keeps the earlier one.
        if (i == 0 || std::fabs(exit) < std::fabs(bestExit)) {
            best = i;
            bestExit = exit;
        }
    }
    *normal = axisRow(m, best, bestExit < 0.0f ? -1.0f : 1.0f);
    *depth = std::fabs(bestExit);
    return true;
}

bool qePhysicsRayCastSphere(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                            QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material)
{
    castPrologue(geometry, depth, material);
    float r = static_cast<const QePhysicsGeomSphere&>(geometry).radius;
    const QeVector4& centre = geometry.worldMatrixRead().row[3];
    QeVector4 dir = qeVec4Subtract(to, from);
    float t0, t1;
    if (!qePhysicsSegmentSphere(from, dir, centre, r, &t0, &t1, true))
        return false;
    *fraction = t0;
    *normal = qePhysicsNormalise(qeVec4Subtract(qeVec4Add(from, qeVec4Scale(dir, t0)), centre));
    // Only a start inside gets a depth; otherwise the prologue's 0 stands. With radius 2 and a
    // start 0.5 from the centre, the depth is 1.5.
    if (t0 == 0.0f)
        *depth = qeMaxFloat(0.0f, r - qeVec3Length(qeVec4Subtract(centre, from)));
    return true;
}

bool qePhysicsRayCastCapsule(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                             QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material)
{
    castPrologue(geometry, depth, material);
    const QePhysicsGeomCapsule& capsule = static_cast<const QePhysicsGeomCapsule&>(geometry);
    const QeMatrix4& m = geometry.worldMatrixRead();
    QeVector4 dir = qeVec4Subtract(to, from);
    QePhysicsInterval range;
    if (!qePhysicsSegmentCapsule(from, dir, m.row[3], m, capsule.halfLength, capsule.radius, &range))
        return false;
    *fraction = range.tFirst;
    // For a start inside, the fraction is 0 and this point is the start itself, so the code below
    // serves both cases.
    QeVector4 entry = qeVec4AddPoint(from, qeVec4Scale(dir, range.tFirst));
    QeVector4 axis = qeVec4Scale(m.row[1], capsule.halfLength);
    QeVector4 nearest;
    // The nearest point on the line between the two cap centres replaces any feature code. Beside
    // the straight part it lies level with the entry, giving a normal square to the axis; beyond
    // an end it stops at the cap centre, giving the hemisphere's normal.
    float d2 = qePhysicsClosestPointOnSegment(entry, &nearest, qeVec4AddPoint(m.row[3], axis),
                                              qeVec4AddPoint(m.row[3], qeVec4Scale(axis, -1.0f)));
    // This is a squared distance, so the limit is 0.001 from the axis. Closer than that, the
    // offset is too short to give a steady direction, and the division by d below could be by
    // zero.
    if (d2 < 1e-6f) {
        *normal = UP;
        *depth = capsule.radius;
        return true;
    }
    float d = std::sqrt(d2);
    *normal = qeVec4Scale(qeVec4Subtract(entry, nearest), 1.0f / d);
    // With radius 0.5 and a start 0.2 from the axis, the depth is 0.3; the clamp keeps rounding at
    // the surface from making it negative.
    if (range.tFirst == 0.0f)
        *depth = qeMaxFloat(capsule.radius - d, 0.0f);
    return true;
}

// The outward normal of the cone's lateral surface above a point given in the cone's frame:
// the radial direction tilted up by the half angle, taken to the world.
static QeVector4 lateralNormal(const QePhysicsGeomCone& cone, const QeMatrix4& m, const QeVector4& local)
{
    QeVector4 radial = qePhysicsNormalise(QeVector4{local.x, 0.0f, local.z, 0.0f});
    // The normal rises by the sine because the surface narrows towards the apex. With a half angle
    // of 30 degrees, a point on local +X gives about (0.87, 0.5, 0).
    QeVector4 n{cone.cosHalfAngle * radial.x, cone.sinHalfAngle, cone.cosHalfAngle * radial.z, 0.0f};
    return qePhysicsNormalise(qeMatrixTransformVector(m, n));
}

bool qePhysicsRayCastCone(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                          QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material)
{
    castPrologue(geometry, depth, material);
    const QePhysicsGeomCone& cone = static_cast<const QePhysicsGeomCone&>(geometry);
    const QeMatrix4& m = geometry.worldMatrixRead();
    QeVector4 dir = qeVec4Subtract(to, from);
    QePhysicsInterval range;
    if (!qePhysicsSegmentCone(from, dir, m.row[3], m, cone.radius, cone.apexHeight, cone.baseHeight,
                              cone.cosHalfAngle, &range))
        return false;
    *fraction = range.tFirst;
    if (range.tFirst > 0.0f) {
        QeVector4 entry = qeVec4Add(from, qeVec4Scale(dir, range.tFirst));
        // lateralNormal expects a point in the cone's frame, so the world entry is first made
        // relative to the cone's position and then turned into that frame.
        if (range.codeFirst == QE_PHYSICS_HIT_SIDE)
            *normal = lateralNormal(cone, m, qePhysicsToLocal(m, qeVec4Subtract(entry, m.row[3])));
        else if (range.codeFirst == QE_PHYSICS_HIT_BOTTOM)
            *normal = axisRow(m, 1, -1.0f);
        else
            *normal = UP;
        return true;
    }
    QeVector4 l = qePhysicsToLocal(m, qeVec4Subtract(from, m.row[3]));
    float aboveBase = l.y - cone.baseHeight;
    // The cone's radius at the start's height, less the start's distance from the axis, is the
    // horizontal gap; the cosine turns it into the perpendicular distance. With apex height 2,
    // base height -1, a 45 degree half angle and a start at (0.5, 0, 0), the gap is 1.5 and the
    // distance about 1.06. The base is 1 away, so it wins.
    float toSide = ((cone.apexHeight - l.y) * cone.tanHalfAngle - std::sqrt(l.x * l.x + l.z * l.z)) * cone.cosHalfAngle;
    if (aboveBase <= toSide) {
        *normal = axisRow(m, 1, -1.0f);
        *depth = qeMaxFloat(aboveBase, 0.0f);
    } else {
        *normal = lateralNormal(cone, m, l);
        *depth = qeMaxFloat(toSide, 0.0f);
    }
    return true;
}

bool qePhysicsRayCastCylinder(const QePhysicsGeometry& geometry, const QeVector4& from, const QeVector4& to,
                              QeVector4* normal, float* fraction, float* depth, QePhysicsMaterial** material)
{
    castPrologue(geometry, depth, material);
    const QePhysicsGeomCylinder& cylinder = static_cast<const QePhysicsGeomCylinder&>(geometry);
    const QeMatrix4& m = geometry.worldMatrixRead();
    QeVector4 dir = qeVec4Subtract(to, from);
    QePhysicsInterval range;
    if (!qePhysicsSegmentCylinder(from, dir, m.row[3], m, cylinder.halfHeight, cylinder.radius, &range))
        return false;
    *fraction = range.tFirst;
    if (range.tFirst > 0.0f) {
        if (range.codeFirst == QE_PHYSICS_HIT_SIDE) {
            // Taking away the part of the offset that runs along the axis leaves the radial part.
            // This relies on row 1 having unit length.
            QeVector4 e = qeVec4Subtract(qeVec4Add(from, qeVec4Scale(dir, range.tFirst)), m.row[3]);
            *normal = qePhysicsNormalise(qeVec4Subtract(e, qeVec4Scale(m.row[1], qeVec3Dot(e, m.row[1]))));
        } else if (range.codeFirst == QE_PHYSICS_HIT_TOP || range.codeFirst == QE_PHYSICS_HIT_BOTTOM) {
            *normal = axisRow(m, 1, range.codeFirst == QE_PHYSICS_HIT_TOP ? 1.0f : -1.0f);
        } else {
            *normal = UP;
        }
        return true;
    }
    // Starting inside: out through the shallower of the side and the nearer cap.
    QeVector4 l = qePhysicsToLocal(m, qeVec4Subtract(from, m.row[3]));
    float v = std::sqrt(l.x * l.x + l.z * l.z);
    float side = qeMaxFloat(0.0f, cylinder.radius - v);
    // Signed like the box's exit: with half height 2, a start at y = -1.5 gives -0.5. The sign
    // picks the cap and the absolute value is the depth.
    float cap = l.y >= 0.0f ? cylinder.halfHeight - l.y : -l.y - cylinder.halfHeight;
    // With radius 1, a start 0.2 from the axis and that cap at 0.5, the side is 0.8 deep, so the
    // cap is chosen.
    if (side > std::fabs(cap)) {
        *normal = axisRow(m, 1, cap < 0.0f ? -1.0f : 1.0f);
        *depth = std::fabs(cap);
    } else {
        // On the axis every radial direction is equally near, so local X is used, which also
        // avoids dividing by zero.
        QeVector4 radial = v < 1e-6f ? QeVector4{1.0f, 0.0f, 0.0f, 0.0f} : QeVector4{l.x / v, 0.0f, l.z / v, 0.0f};
        *normal = qeMatrixTransformVector(m, radial);
        normal->w = 0.0f;
        *depth = side;
    }
    return true;
}

} // namespace qevo
