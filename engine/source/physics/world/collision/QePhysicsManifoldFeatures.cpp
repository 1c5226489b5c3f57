// Disc and rounded-side generators of the contact manifold. Clip buffers live on the stack:
// at most 4 polygon points, 3 per edge after the circle, one more per plane.
#include "physics/world/collision/QePhysicsManifoldFeatures.h"

#include "physics/world/collision/QePhysicsIntersect.h"
#include "physics/world/collision/QePhysicsManifold.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsContactFace.h"

#include <cmath>
#include <initializer_list>

namespace qevo {

// Makes contact records for pairs in which a disc or a rounded side takes part.
// qePhysicsContactsOfFaces picks the generator from the two types, swapping geometries, faces and
// normal together when A has the polygon and B the curved face. A disc either clips the polygon
// with its circle or becomes a triangle for qePhysicsContactsFaceFace; a rounded side cuts the
// polygon's edges as a cylinder and is probed for depth. Margins must already be applied and at
// most one face left aligned, because that flag decides which face does the clipping.
static constexpr uint8_t MOST_POINTS = 4;
static constexpr int CLIP_ROOM = 3 * MOST_POINTS + 2;
// About 0.8 degrees off the axis; nearer than that, the part of a direction across the axis is too
// short to normalise reliably.
static constexpr float SEEN_ALONG_AXIS = 0.9999f;
static constexpr float COS_120 = -0.5f;
static constexpr float SIN_120 = 0.8660254f;

static QeVector4 negated(const QeVector4& v)
{
    return qeVec4Scale(v, -1.0f);
}

uint8_t qePhysicsClipPolygonByPlane(const QeVector4* polygon, QeVector4* out, uint8_t count,
                                    const QeVector4& planePoint, const QeVector4& planeNormal)
{
    // The clipper uses its input as a work buffer, so the caller's const polygon is copied first.
    // The extra element is the one vertex a single plane can add.
    QeVector4 work[CLIP_ROOM + 1], buffer[CLIP_ROOM + 1];
    if (count > CLIP_ROOM)
        count = CLIP_ROOM;
    for (uint8_t i = 0; i < count; ++i)
        work[i] = polygon[i];
    QeVector4* result = work;
    uint8_t kept = qePhysicsClipPolygon(work, count, buffer, &planePoint, &planeNormal, 1, &result);
    for (uint8_t i = 0; i < kept; ++i)
        out[i] = result[i];
    return kept;
}

uint8_t qePhysicsClipPolygonByCircle(const QeVector4* polygon, QeVector4* out, uint8_t count,
                                     const QeVector4& centre, const QeVector4& u, const QeVector4& v, float radius)
{
    uint8_t written = 0;
    float r2 = radius * radius;
    for (uint8_t j = 0; j < count; ++j) {
        const QeVector4& p0 = polygon[j];
        const QeVector4& p1 = polygon[(j + 1) % count];
        QeVector4 rel = qeVec4Subtract(p0, centre);
        float x = qeVec3Dot(rel, u), y = qeVec3Dot(rel, v);
        // Strictly inside: a corner exactly on the circle is not kept here.
        if (x * x + y * y < r2)
            out[written++] = p0;
        QeVector4 edge = qeVec4Subtract(p1, p0);
        float dx = qeVec3Dot(edge, u), dy = qeVec3Dot(edge, v);
        float a = dx * dx + dy * dy;
        // An edge running along the disc's axis shrinks to a point in the disc's plane; it has no
        // crossing, and dividing by a would blow up.
        if (!(std::fabs(dx) + std::fabs(dy) > 1e-6f && a > 1e-6f))
            continue;
        // Solves |p0 + t edge| = radius in the disc's plane. For radius 1 and an edge from (-2, 0)
        // to (2, 0), a = 16, b = -16 and c = 3, giving t = 0.25 and 0.75, the points at x = -1 and
        // x = 1.
        float b = 2.0f * (x * dx + y * dy), c = x * x + y * y - r2;
        float disc = b * b - 4.0f * a * c;
        if (!(disc >= 0.0f))
            continue;
        float root = std::sqrt(disc);
        // The smaller root comes first, which keeps the points in edge order. Stepping along the
        // full edge, not its projection, keeps each crossing on the polygon.
        for (float t : {(-b - root) / (2.0f * a), (-b + root) / (2.0f * a)})
            if (t > 0.0f && t < 1.0f)
                out[written++] = qeVec4AddPoint(p0, qeVec4Scale(edge, t));
    }
    return written;
}

void qePhysicsFeatureDiscToTriangle(QePhysicsContactFace* disc, const QeVector4& direction)
{
    const QeVector4& axis = disc->axis;
    float along = qeVec3Dot(axis, direction);
    // Laying the direction into the plane makes the first corner the rim point furthest along it,
    // so a tilted disc keeps its deepest point.
    QeVector4 start = disc->aligned != 0 || std::fabs(along) > SEEN_ALONG_AXIS
                          ? disc->direction
                          : qePhysicsNormalise(qeVec4Subtract(direction, qeVec4Scale(axis, along)));
    QeVector4 turned = qeVec3Cross(axis, start);
    // The centre sits in points[0], which the loop overwrites first, hence the copy.
    QeVector4 centre = disc->points[0];
    const float cosines[3] = {1.0f, COS_120, COS_120};
    const float sines[3] = {0.0f, SIN_120, -SIN_120};
    for (int i = 0; i < 3; ++i) {
        QeVector4 rim = qeVec4Add(qeVec4Scale(start, cosines[i]), qeVec4Scale(turned, sines[i]));
        disc->points[i] = qeVec4AddPoint(centre, qeVec4Scale(rim, disc->radius));
    }
    disc->radius = 0.0f;
    disc->pointCount = 3;
    disc->type = polygonFace;
}

int32_t qePhysicsContactsDiscFace(QePhysicsGeometry* g1, QePhysicsGeometry* g2, QePhysicsContactFace* face1,
                                  QePhysicsContactFace* face2, const QeVector4& n, QePhysicsContact* out,
                                  int32_t capacity, QePhysicsContact* first, uint8_t hard)
{
    QeVector4 inside[CLIP_ROOM];
    uint8_t count = 0;
    const QeVector4 centre = face1->points[0];
    // The cap bounds the circle clip's output to 12 points, within the 14 that `inside` holds.
    uint8_t corners = face2->pointCount <= MOST_POINTS ? face2->pointCount : MOST_POINTS;
    if (face1->aligned != 0) {
        QeVector4 u = face1->direction;
        QeVector4 v = qePhysicsNormalise(qeVec3Cross(face1->axis, u));
        count = qePhysicsClipPolygonByCircle(face2->points, inside, corners, centre, u, v, face1->radius);
    }
    // Fewer than two points also covers a disc lying wholly within a large polygon, where no
    // corner is inside and no edge crosses, and a disc that is not aligned.
    if (count >= 2) {
        QeVector4 kept[CLIP_ROOM + 1];
        count = qePhysicsClipPolygonByPlane(inside, kept, count, centre, n);
        int32_t written = 0;
        for (uint8_t i = 0; i < count; ++i) {
            // The normal points towards the disc's geometry, so this is how far the point has
            // passed the disc's plane.
            float depth = qeMaxFloat(0.0f, qeVec3Dot(n, qeVec4Subtract(kept[i], centre)));
            if (!qePhysicsWriteContact(g1, g2, kept[i], n, depth, out, capacity, &written, first, hard))
                break;
        }
        return written;
    }
    // With an aligned disc the triangle clips the polygon; otherwise the polygon clips the
    // triangle.
    qePhysicsFeatureDiscToTriangle(face1, negated(n));
    return qePhysicsContactsFaceFace(g1, g2, face1, face2, n, out, capacity, first, hard);
}

int32_t qePhysicsContactsDiscDisc(QePhysicsGeometry* g1, QePhysicsGeometry* g2, QePhysicsContactFace* face1,
                                  QePhysicsContactFace* face2, const QeVector4& n, QePhysicsContact* out,
                                  int32_t capacity, QePhysicsContact* first, uint8_t hard)
{
    if (face1->aligned != 0) {
        qePhysicsFeatureDiscToTriangle(face2, n);
        return qePhysicsContactsDiscFace(g1, g2, face1, face2, n, out, capacity, first, hard);
    }
    if (face2->aligned == 0)
        return 0; // the manifold leaves one aligned disc; nothing sound otherwise
    // The aligned disc has to be face 1 for the circle clip, so geometries, faces and normal all
    // trade places.
    qePhysicsFeatureDiscToTriangle(face1, negated(n));
    return qePhysicsContactsDiscFace(g2, g1, face2, face1, negated(n), out, capacity, first, hard);
}

// A frame whose Y row is the unit axis, the others any unit vectors across it.
static QeMatrix4 frameAlong(const QeVector4& axis)
{
    // The seed is never close to parallel with the axis: if |x| is 0.7 or more, |z| is at most
    // about 0.714, so the cross product keeps a length of at least 0.7.
    QeVector4 seed = std::fabs(axis.x) < 0.7f ? QeVector4{1.0f, 0.0f, 0.0f, 0.0f} : QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
    QeMatrix4 m;
    m.row[1] = QeVector4{axis.x, axis.y, axis.z, 0.0f};
    m.row[2] = qePhysicsNormalise(qeVec3Cross(seed, m.row[1]));
    m.row[0] = qeVec3Cross(m.row[1], m.row[2]);
    m.row[3] = QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
    return m;
}

int32_t qePhysicsContactsFaceSegment(QePhysicsGeometry* g1, QePhysicsGeometry* g2, QePhysicsContactFace* face1,
                                     QePhysicsContactFace* face2, const QeVector4& n, QePhysicsContact* out,
                                     int32_t capacity, QePhysicsContact* first, uint8_t hard)
{
    float h = 0.5f * face1->length, r = face1->radius;
    QeVector4 centre = qeVec4AddPoint(face1->points[0], qeVec4Scale(face1->direction, h));
    QeMatrix4 frame = frameAlong(face1->direction);
    // Starts at a polygon point and runs away from the rounded body, long enough to cross its full
    // width.
    QeVector4 probe = qeVec4Scale(n, -2.0f * r);
    // Depth under q: how far the rounded side reaches past q against the normal.
    auto depthAt = [&](const QeVector4& q, float* depth) {
        QePhysicsInterval range;
        // The length passed is twice that used for cutting the edges, so a point at the segment's
        // end is still measured against the curved side. With r = 0.5, leaving at t = 0.1 means a
        // depth of 0.1.
        if (!qePhysicsSegmentCylinder(q, probe, centre, frame, 2.0f * h, r, &range))
            return false;
        *depth = 2.0f * r * range.tSecond;
        return true;
    };
    uint8_t count = face2->pointCount <= MOST_POINTS ? face2->pointCount : MOST_POINTS;
    // Three or more points form a closed loop; two form one edge, which would otherwise be walked
    // in both directions.
    uint8_t edges = count >= 3 ? count : 1;
    int32_t written = 0;
    for (uint8_t i = 0; i < edges && written < capacity; ++i) {
        const QeVector4& start = face2->points[i];
        QeVector4 edge = count >= 2 ? qeVec4Subtract(face2->points[(i + 1) % count], start)
                                    : QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
        QePhysicsInterval cut;
        if (!qePhysicsSegmentCylinder(start, edge, centre, frame, h, r, &cut))
            continue;
        float depth = 0.0f;
        // Written before the ends, so the middle of the cut gets the slot when only one is left.
        QeVector4 middle = qeVec4AddPoint(start, qeVec4Scale(edge, 0.5f * (cut.tFirst + cut.tSecond)));
        if (depthAt(middle, &depth) &&
            !qePhysicsWriteContact(g1, g2, middle, n, depth, out, capacity, &written, first, hard))
            break;
        const float ends[2] = {cut.tFirst, cut.tSecond};
        const int32_t codes[2] = {cut.codeFirst, cut.codeSecond};
        bool room = true;
        for (int e = 0; e < 2 && room; ++e) {
            QeVector4 q = qeVec4AddPoint(start, qeVec4Scale(edge, ends[e]));
            depth = 0.0f;
            // A crossing of the curved side within the edge lies on the surface, so its depth is 0
            // without a probe. A corner of the polygon or a crossing of the flat end can lie
            // deeper and is probed.
            if (!(ends[e] > 0.0f && ends[e] < 1.0f && codes[e] == QE_PHYSICS_HIT_SIDE) && !depthAt(q, &depth))
                depth = 0.0f;
            room = qePhysicsWriteContact(g1, g2, q, n, depth, out, capacity, &written, first, hard);
        }
        if (!room)
            break;
    }
    return written;
}

int32_t qePhysicsContactsOfFaces(QePhysicsGeometry* a, QePhysicsGeometry* b, QePhysicsContactFace* fa,
                                 QePhysicsContactFace* fb, const QeVector4& n, QePhysicsContact* out,
                                 int32_t capacity, QePhysicsContact* first, uint8_t hard)
{
    QeVector4 back = negated(n);
    // The factor 4 keeps the pairs distinct only while face types stay below 4.
    switch (fa->type * 4 + fb->type) {
    case polygonFace * 4 + polygonFace:
        return qePhysicsContactsFaceFace(a, b, fa, fb, n, out, capacity, first, hard);
    case polygonFace * 4 + discFace:
        return qePhysicsContactsDiscFace(b, a, fb, fa, back, out, capacity, first, hard);
    case polygonFace * 4 + roundedSegmentFace:
        return qePhysicsContactsFaceSegment(b, a, fb, fa, back, out, capacity, first, hard);
    case discFace * 4 + polygonFace:
        return qePhysicsContactsDiscFace(a, b, fa, fb, n, out, capacity, first, hard);
    case discFace * 4 + discFace:
        return qePhysicsContactsDiscDisc(a, b, fa, fb, n, out, capacity, first, hard);
    case roundedSegmentFace * 4 + polygonFace:
        return qePhysicsContactsFaceSegment(a, b, fa, fb, n, out, capacity, first, hard);
    default:
        // Reached, for one, by an aligned rounded side against an unaligned disc. The faces are
        // still untouched and nothing has been written.
        return -1;
    }
}

} // namespace qevo
