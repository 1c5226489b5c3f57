// Capsule and cone shape routines and the sphere overlap tests.
#include "physics/world/shapes/QePhysicsCapsuleCone.h"

#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsContactFace.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsLeastOverlap.h"
#include "physics/world/shapes/QePhysicsShapeBounds.h"

#include <cmath>

namespace qevo {

// Supplies support points, axis projections and contact faces for capsules and cones, and tests
// spheres for overlap with spheres and boxes. Both shapes run along their local Y axis, which is
// row 1 of the world matrix, with row 3 as the position. A capsule is handled as its two end
// points pushed out by the radius, while the cone's support queries share one core-point rule. The
// contact faces compare the direction with the Y row against the thresholds below, so they expect
// unit directions.
static constexpr float ACROSS = 0.044f;   // |cos| at or below which an axis lies across a direction
static constexpr float FACING = 0.707f;   // |cos| above which a disc faces a direction
// |cos| above which the cone's base disc is flagged as aligned with the direction.
static constexpr float ALIGNED = 0.99f;

// The cast is unchecked: the geometry must really be a capsule.
static const QePhysicsGeomCapsule& asCapsule(const QePhysicsGeometry& g)
{
    return static_cast<const QePhysicsGeomCapsule&>(g);
}

static const QePhysicsGeomCone& asCone(const QePhysicsGeometry& g)
{
    return static_cast<const QePhysicsGeomCone&>(g);
}

// The end of segment top-bottom pushed by `push` along d that reaches farther along d; top on a tie.
static QeVector4 fartherEnd(QeVector4 top, QeVector4 bottom, const QeVector4& d, float push)
{
    // Both ends move by the same vector, so the push can't change which of them is farther.
    qePhysicsPushAlong(&top, d, push);
    qePhysicsPushAlong(&bottom, d, push);
    return qeVec3Dot(bottom, d) > qeVec3Dot(top, d) ? bottom : top;
}

// c is a signed distance from the centre along the Y row: halfLength gives the top end,
// -halfLength the bottom one.
static QeVector4 capsuleEnd(const QeMatrix4& m, float c)
{
    return qeVec4AddPoint(m.row[3], qeVec4Scale(m.row[1], c)).toPoint();
}

void qePhysicsCapsuleSupportLocal(QeVector4* out, const QeVector4& d, QePhysicsSupportCache*,
                                  const QePhysicsGeometry& g)
{
    const QePhysicsGeomCapsule& capsule = asCapsule(g);
    float c = capsule.halfLength;
    *out = fartherEnd(QeVector4{0.0f, c, 0.0f, 1.0f}, QeVector4{0.0f, -c, 0.0f, 1.0f}, d, capsule.radius);
}

void qePhysicsCapsuleSupportWorld(QeVector4* out, const QeVector4& d, const QeMatrix4& m, QePhysicsSupportCache*,
                                  const QePhysicsGeometry& g)
{
    const QePhysicsGeomCapsule& capsule = asCapsule(g);
    *out = fartherEnd(capsuleEnd(m, capsule.halfLength), capsuleEnd(m, -capsule.halfLength), d, capsule.radius);
}

// The lower of the two ends, less the radius. The radius isn't scaled by the direction's length,
// so unit directions are assumed. With halfLength 2, radius 0.5 and the direction (0, 1, 0, 0) the
// value is -2 - 0.5 = -2.5.
void qePhysicsCapsuleMinProjections(float* values, const QeVector4* dirs, uint32_t count, QePhysicsSupportCache*,
                                    const QePhysicsGeometry& g)
{
    const QePhysicsGeomCapsule& capsule = asCapsule(g);
    QeVector4 top{0.0f, capsule.halfLength, 0.0f, 1.0f}, bottom{0.0f, -capsule.halfLength, 0.0f, 1.0f};
    for (uint32_t i = 0; i < count; ++i)
        values[i] = qeMinFloat(qeVec4Dot4(dirs[i], top), qeVec4Dot4(dirs[i], bottom)) - capsule.radius;
}

int32_t qePhysicsCapsuleLeastOverlap(float* values, const QeVector4* dirs, uint32_t count, float* least,
                                     const QeMatrix4& m, QePhysicsSupportCache*, const QePhysicsGeometry& g)
{
    const QePhysicsGeomCapsule& capsule = asCapsule(g);
    QeVector4 top = capsuleEnd(m, capsule.halfLength), bottom = capsuleEnd(m, -capsule.halfLength);
    // The mirror of the least projection: the farther end's reach along n plus the radius. The
    // ends are moved to world space once, outside the lambda.
    return qePhysicsLeastOverlap(values, dirs, count, least, [&](const QeVector4& n) {
        return capsule.radius + qeMaxFloat(qeVec4Dot4(n, top), qeVec4Dot4(n, bottom));
    });
}

void qePhysicsCapsuleSupportRadius(const QePhysicsGeometry& geometry, QeVector4* out, const QeVector4& d,
                                   const QeMatrix4& m, QePhysicsSupportCache*)
{
    const QePhysicsGeomCapsule& capsule = asCapsule(geometry);
    *out = fartherEnd(capsuleEnd(m, capsule.halfLength), capsuleEnd(m, -capsule.halfLength), d,
                      capsule.radius + capsule.margin);
}

// d with its component along the unit axis removed, normalised (zero when nothing is left).
static QeVector4 across(const QeVector4& d, const QeVector4& axis, float k)
{
    // k must be the dot product of d and axis, which both callers already have; another value
    // would leave a part along the axis.
    return qePhysicsNormalise(qeVec4Subtract(d, qeVec4Scale(axis, k)));
}

// Resets only these four fields. margin, type, axis, direction, points and pointCount are up to
// each branch, and the call has to come before a branch writes its own radius, length or aligned.
static void clearFace(QePhysicsContactFace* out)
{
    out->radius = 0.0f;
    out->length = 0.0f;
    out->aligned = 0;
    out->edgeNormalsValid = 0;
}

bool qePhysicsCapsuleContactFace(const QePhysicsGeometry& geometry, const QeVector4& d, QePhysicsContactFace* out,
                                 QePhysicsSupportCache*)
{
    const QePhysicsGeomCapsule& capsule = asCapsule(geometry);
    const QeMatrix4& m = geometry.worldMatrixRead();
    const QeVector4& y = m.row[1];
    float k = qeVec3Dot(y, d);
    clearFace(out);
    // The direction is nearly at right angles to the axis, so it meets the capsule's side along
    // its whole length.
    if (std::fabs(k) <= ACROSS) {
        out->type = roundedSegmentFace;
        out->axis = across(d, y, k);
        out->direction = QeVector4{y.x, y.y, y.z, 0.0f};
        // The segment starts at the bottom end, because direction is +Y and length is the full 2 x
        // halfLength: start + direction x length is the top end.
        out->points[0] = capsuleEnd(m, -capsule.halfLength);
        out->pointCount = 1;
        out->radius = capsule.radius + capsule.margin;
        out->length = 2.0f * capsule.halfLength;
        // The margin is already in the radius; giving it here too would count it twice.
        out->margin = 0.0f;
        out->aligned = 1;
        return true;
    }
    out->type = polygonFace;
    out->points[0] = capsuleEnd(m, capsule.halfLength);
    out->points[1] = capsuleEnd(m, -capsule.halfLength);
    out->pointCount = 2;
    // Two points span an edge and not a plane, so there is no normal to give.
    out->axis = out->direction = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    // The points lie on the capsule's core line, so radius and margin together are the distance to
    // the true surface.
    out->margin = capsule.radius + capsule.margin;
    return true;
}

// The cone's support rows all rest on qePhysicsConeCorePoint, so a change to that rule reaches the
// local, world, projection and overlap results together.
void qePhysicsConeSupportLocal(QeVector4* out, const QeVector4& d, QePhysicsSupportCache*, const QePhysicsGeometry& g)
{
    *out = qePhysicsConeCorePoint(g, d);
}

void qePhysicsConeSupportWorld(QeVector4* out, const QeVector4& d, const QeMatrix4& m, QePhysicsSupportCache*,
                               const QePhysicsGeometry& g)
{
    *out = qePhysicsCoreSupportWorld(qePhysicsConeCorePoint, g, d, m);
}

void qePhysicsConeMinProjections(float* values, const QeVector4* dirs, uint32_t count, QePhysicsSupportCache*,
                                 const QePhysicsGeometry& g)
{
    qePhysicsCoreMinProjections(qePhysicsConeCorePoint, g, values, dirs, count);
}

// S(f).f + P.n of the cone's rule, f the direction in the cone's frame, is n . (world support).
int32_t qePhysicsConeLeastOverlap(float* values, const QeVector4* dirs, uint32_t count, float* least,
                                  const QeMatrix4& m, QePhysicsSupportCache*, const QePhysicsGeometry& g)
{
    return qePhysicsCoreLeastOverlap(qePhysicsConeCorePoint, g, values, dirs, count, least, m);
}

void qePhysicsConeSupportRadius(const QePhysicsGeometry& geometry, QeVector4* out, const QeVector4& d,
                                const QeMatrix4& m, QePhysicsSupportCache* cache)
{
    qePhysicsConeSupportWorld(out, d, m, cache, geometry);
    // The core point leaves out the margin, so it is added here along d.
    qePhysicsPushAlong(out, d, geometry.margin);
}

bool qePhysicsConeContactFace(const QePhysicsGeometry& geometry, const QeVector4& d, QePhysicsContactFace* out,
                              QePhysicsSupportCache*)
{
    const QePhysicsGeomCone& cone = asCone(geometry);
    const QeMatrix4& m = geometry.worldMatrixRead();
    const QeVector4& y = m.row[1];
    float k = qeVec3Dot(y, d);
    // Set before the branches because clearFace doesn't touch it; both face types keep this value,
    // and it is written even when the result is false.
    out->margin = cone.margin;
    // baseHeight and apexHeight are signed offsets along Y from the geometry's origin.
    QeVector4 base = qeVec4AddPoint(m.row[3], qeVec4Scale(y, cone.baseHeight)).toPoint();
    if (std::fabs(k) > FACING) {
        if (k >= 0.0f)
            return false; // the apex faces the direction
        clearFace(out);
        out->type = discFace;
        out->axis = QeVector4{y.x, y.y, y.z, 0.0f};
        // The X row is perpendicular to the cone's axis, so it serves as the direction in the
        // disc's plane.
        out->direction = QeVector4{m.row[0].x, m.row[0].y, m.row[0].z, 0.0f};
        out->points[0] = base;
        out->pointCount = 1;
        out->radius = cone.radius;
        out->aligned = std::fabs(k) > ALIGNED ? 1 : 0;
        return true;
    }
    clearFace(out);
    out->type = polygonFace;
    // The rim point on the side d looks toward. With unit matrix rows, d = (0.8, 0.6, 0) and
    // radius 2, k is 0.6, the remainder (0.8, 0, 0) normalises to (1, 0, 0), and the point is base
    // + (2, 0, 0). Here |k| is at most 0.707, so a unit d leaves a remainder long enough to
    // normalise.
    out->points[0] = qeVec4AddPoint(base, qeVec4Scale(across(d, y, k), cone.radius));
    out->points[1] = qeVec4AddPoint(m.row[3], qeVec4Scale(y, cone.apexHeight)).toPoint();
    out->pointCount = 2;
    out->axis = out->direction = QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
    return true;
}

bool qePhysicsOverlapSphereSphere(QePhysicsGeometry* first, QePhysicsGeometry* second, QeVector4*,
                                  QePhysicsCollisionWorker*)
{
    float r = static_cast<const QePhysicsGeomSphere*>(first)->radius +
              static_cast<const QePhysicsGeomSphere*>(second)->radius;
    QeVector4 d = qeVec4Subtract(first->worldMatrixRead().row[3], second->worldMatrixRead().row[3]);
    // Comparing squares avoids a square root. Radii 1 and 2 at distance 3 give 9 <= 9, an overlap.
    return qeVec3Dot(d, d) <= r * r;
}

bool qePhysicsOverlapSphereBox(QePhysicsGeometry* sphere, QePhysicsGeometry* box, QeVector4*,
                               QePhysicsCollisionWorker*)
{
    float r = static_cast<const QePhysicsGeomSphere*>(sphere)->radius;
    const QeVector4& h = static_cast<const QePhysicsGeomBox*>(box)->halfExtents;
    const QeMatrix4& m = box->worldMatrixRead();
    // The sphere's centre relative to the box, turned into the box's frame. The box's position
    // must come off first, as only the rotation is applied here.
    QeVector4 l = qePhysicsToLocal(m, qeVec4Subtract(sphere->worldMatrixRead().row[3], m.row[3]));
    float outside = 0.0f;
    for (int k = 0; k < 3; ++k) {
        float v = (&l.x)[k], e = (&h.x)[k];
        // How far the centre lies beyond the box on this axis. For e = 1, v = 3 gives 2 + 0, v =
        // -3 gives 0 + 2, and v = 0.5 gives 0.
        float excess = qeMaxFloat(v - e, 0.0f) + qeMaxFloat(-e - v, 0.0f);
        outside += excess * excess;
    }
    // outside is the squared distance from the centre to the nearest point of the box, and 0 for a
    // centre within it, which therefore overlaps.
    return r * r >= outside;
}

} // namespace qevo
