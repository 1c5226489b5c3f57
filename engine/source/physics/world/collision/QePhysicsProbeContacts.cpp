// Probe depths and the contacts of crossing segments. Crossing lists hold
// QE_PHYSICS_PROBE_CROSSINGS parameters each (the shapes' own ray routines stop there); hull
// points are read where they live (the mesh's vertex array, the convex kind's hull) or copied
// from the primitive kinds' few, so no shape's size can overrun a buffer.
#include "physics/world/collision/QePhysicsProbeContacts.h"

#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsConvexHull.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsMeshTree.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

namespace qevo {

// Turns the crossing of two surfaces into contact records. qePhysicsSegmentGroupContacts sorts the
// segments into connected pieces, fits a centre and a normal to each and shoots a probe line along
// that normal; qePhysicsProbeContact shoots one along the line between the two positions. Both
// take depth and side from qePhysicsProbeDepth, which intersects each shape in its own frame and
// compares the two inside stretches as parameters of one shared line. Nothing is kept between
// calls, but the caller's segment array is reordered in place, and the pieces are then read back
// from it by their sizes.
static constexpr float GROUP_TOLERANCE = 0.001f; // of the longer segment's length

// Calls visit(local point) for every hull point of the shape at scale 1.
template <class Visit>
static void forEachHullPoint(const QePhysicsGeometry& g, Visit visit)
{
    uint32_t count = 0;
    if (const QeVector4* own = g.getVertices(&count)) {
        for (uint32_t i = 0; i < count; ++i)
            visit(own[i]);
        return;
    }
    if (g.kind == QE_PHYSICS_CONVEX) {
        const QePhysicsHull* hull = static_cast<const QePhysicsGeomConvex&>(g).hull;
        for (uint32_t i = 0; i < hull->vertexCount; ++i)
            visit(hull->vertices[i].position);
        return;
    }
    QeVector4 points[QE_PHYSICS_HULL_MAX_VERTICES];
    count = g.getHullVertices(points, 1.0f);
    for (uint32_t i = 0; i < count && i < QE_PHYSICS_HULL_MAX_VERTICES; ++i)
        visit(points[i]);
}

// The inside stretch of the crossings bounded by the parameter nearest 0; false unless the
// line crosses the shape an even number of times, at least twice.
static bool nearestStretch(const QePhysicsGeometry& g, const QeMatrix4& frame, const QeVector4& point,
                           const QeVector4& direction, float* enter, float* leave)
{
    // Dot products with the frame's rows keep lengths as long as those rows are orthonormal, so t
    // measures the same distance for both shapes and basicProbe may subtract one shape's
    // parameters from the other's.
    QeVector4 origin = qePhysicsToLocal(frame, qeVec4Subtract(point, frame.row[3])).toPoint();
    QeVector4 along = qePhysicsToLocal(frame, direction);
    float t[QE_PHYSICS_PROBE_CROSSINGS];
    uint32_t n = g.intersectRay(origin, along, t, QE_PHYSICS_PROBE_CROSSINGS);
    // An odd count would leave a stretch without its second end, and a count above the buffer
    // would be read past it; either fails the probe.
    if (n < 2 || n > QE_PHYSICS_PROBE_CROSSINGS || (n & 1) != 0)
        return false;
    uint32_t i = 0;
    for (uint32_t j = 1; j < n; ++j)
        if (std::fabs(t[j]) < std::fabs(t[i]))
            i = j;
    // Crossings pair up as enter and leave, which needs them in ascending order. With t = {-5, -3,
    // -0.2, 4} the nearest to 0 is index 2, an even one, so the stretch is -0.2 to 4; had index 1
    // been nearest, it would be -5 to -3. As n is even, i + 1 stays below n.
    if ((i & 1) == 0) {
        *enter = t[i];
        *leave = t[i + 1];
    } else {
        *enter = t[i - 1];
        *leave = t[i];
    }
    return true;
}

// Compares a's stretch [eA, fA] with b's [hB, gB]. For a = [-1.75, 0.25] and b = [-0.25, 1.75], b
// clears a by moving 0.5 forward or 3.5 backward, so the result is 0.5 with *flip true. On failure
// *flip is left untouched, which is why the callers set it beforehand.
static float basicProbe(const QeVector4& point, const QeVector4& direction, const QePhysicsGeometry& a,
                        const QeMatrix4& frameA, const QePhysicsGeometry& b, const QeMatrix4& frameB, bool* flip)
{
    float eA, fA, hB, gB;
    if (!nearestStretch(a, frameA, point, direction, &eA, &fA) ||
        !nearestStretch(b, frameB, point, direction, &hB, &gB))
        return -FLT_MAX;
    float forward = fA - hB, backward = gB - eA;
    *flip = forward <= backward;
    return *flip ? forward : backward;
}

// The projection onto the plane through `point` across `s` of the shape's hull point nearest
// the point among those on the wanted side (side < 0: behind, > 0: ahead); false for none.
static bool nearestProjection(const QePhysicsGeometry& g, const QeMatrix4& frame, const QeVector4& point,
                              const QeVector4& s, float side, QeVector4* out)
{
    bool found = false;
    float best = FLT_MAX;
    forEachHullPoint(g, [&](const QeVector4& local) {
        QeVector4 v = qeMatrixTransformPoint(frame, local);
        QeVector4 offset = qeVec4Subtract(v, point);
        float along = qeVec3Dot(s, offset);
        if (!(along * side > 0.0f))
            return;
        // Taking out the part along s, which must be of unit length, leaves only the sideways
        // distance to compete. From the origin with s = +X, the point (3, 1, 0) beats (0.5, 2, 0),
        // with squared distances 1 and 4.
        QeVector4 projected = qeVec4AddPoint(v, qeVec4Scale(s, -along));
        QeVector4 d = qeVec4Subtract(projected, point);
        float distance = qeVec3Dot(d, d);
        if (distance < best) {
            best = distance;
            *out = projected;
            found = true;
        }
    });
    return found;
}

float qePhysicsProbeDepth(const QeVector4& point, const QeVector4& direction, float refine,
                          const QePhysicsGeometry& a, const QeMatrix4& frameA, const QePhysicsGeometry& b,
                          const QeMatrix4& frameB, bool* flip)
{
    *flip = false;
    float depth = basicProbe(point, direction, a, frameA, b, frameB, flip);
    if (!(refine > 0.0f))
        return depth;
    // A line through the point that grazes an edge fails; then the flip comes from the probe
    // whose depth is kept, or a depth would be reported with a flip nothing measured.
    bool measured = depth != -FLT_MAX;
    // s is turned so that the two ends that set the depth lie at a's back and b's front: eA and gB
    // without the flip, fA and hB with it. Hull points on those sides are where a parallel probe
    // can find more depth than the first one.
    QeVector4 s = *flip ? qeVec4Scale(direction, -1.0f) : direction;
    QeVector4 at;
    for (float side : {-1.0f, 1.0f}) {
        if (!nearestProjection(side < 0.0f ? a : b, side < 0.0f ? frameA : frameB, point, s, side, &at))
            continue;
        bool itsFlip = false;
        float d = basicProbe(at, direction, a, frameA, b, frameB, &itsFlip);
        // A failed probe returns -FLT_MAX and so never replaces anything, not even a failed first
        // probe.
        if (d > depth) {
            depth = d;
            if (!measured)
                *flip = itsFlip;
        }
    }
    return depth;
}

static bool touching(const QePhysicsMeshSegment& p, const QePhysicsMeshSegment& q)
{
    float reach = GROUP_TOLERANCE * qeMaxFloat(p.length, q.length);
    float reach2 = reach * reach;
    for (const QeVector4* e : {&p.a, &p.b})
        for (const QeVector4* f : {&q.a, &q.b}) {
            QeVector4 d = qeVec4Subtract(*e, *f);
            if (qeVec3Dot(d, d) <= reach2)
                return true;
        }
    return false;
}

// Grows each piece in place: [start, end) holds its members, and i walks over them while end moves
// on, so members found late are searched from as well. If 0 touches 2, 2 touches 3 and 1 stands
// alone, the order becomes 0, 2, 3, 1 with sizes 3 and 1.
uint32_t qePhysicsGroupSegments(QePhysicsMeshSegment* segments, uint32_t count, uint32_t* groupSizes)
{
    uint32_t groups = 0;
    for (uint32_t start = 0; start < count;) {
        uint32_t end = start + 1;
        for (uint32_t i = start; i < end; ++i)
            for (uint32_t j = end; j < count; ++j)
                if (touching(segments[i], segments[j])) {
                    // The segment swapped out to j was already compared with i and did not touch
                    // it, so stepping on to j + 1 skips nothing.
                    QePhysicsMeshSegment moved = segments[j];
                    segments[j] = segments[end];
                    segments[end++] = moved;
                }
        groupSizes[groups++] = end - start;
        start = end;
    }
    return groups;
}

static QeVector4 midpoint(const QePhysicsMeshSegment& s)
{
    return qeVec4Scale(qeVec4Add(s.a, s.b), 0.5f).toPoint();
}

// Adds v to the sum with the sign that agrees with it.
static void addAgreeing(QeVector4* sum, const QeVector4& v)
{
    *sum = qeVec3Dot(*sum, v) < 0.0f ? qeVec4Subtract(*sum, v) : qeVec4Add(*sum, v);
}

// The end point of the group farthest from p (the first on ties).
static QeVector4 farthestFrom(const QePhysicsMeshSegment* group, uint32_t size, const QeVector4& p)
{
    QeVector4 best = group[0].a;
    // Below any squared distance, so the first end point is taken even when it coincides with p.
    float far = -1.0f;
    for (uint32_t i = 0; i < size; ++i)
        for (const QeVector4* e : {&group[i].a, &group[i].b}) {
            QeVector4 d = qeVec4Subtract(*e, p);
            if (qeVec3Dot(d, d) > far) {
                far = qeVec3Dot(d, d);
                best = *e;
            }
        }
    return best;
}

uint32_t qePhysicsSegmentGroupContacts(QePhysicsMeshSegment* segments, uint32_t count, QePhysicsGeometry* first,
                                       const QeMatrix4& frameFirst, QePhysicsGeometry* second,
                                       const QeMatrix4& frameSecond, const QeMatrix4& segmentFrame,
                                       QePhysicsContact* contacts, uint32_t room, uint8_t hard)
{
    uint32_t sizes[QE_PHYSICS_MOST_SEGMENTS];
    // sizes needs one entry per segment in the worst case, where no two touch; segments beyond the
    // limit are ignored.
    if (count > QE_PHYSICS_MOST_SEGMENTS)
        count = QE_PHYSICS_MOST_SEGMENTS;
    uint32_t groups = qePhysicsGroupSegments(segments, count, sizes);
    uint32_t written = 0;
    const QePhysicsMeshSegment* group = segments;
    // written grows by three only after this check, so room - written cannot wrap below zero. The
    // step expression moves group on by the current size before gi changes, also when a piece is
    // skipped by continue.
    for (uint32_t gi = 0; gi < groups && room - written >= 3; group += sizes[gi], ++gi) {
        uint32_t size = sizes[gi];
        if (size < 2)
            continue;
        QeVector4 weighted = {0, 0, 0, 0}, plain = {0, 0, 0, 0};
        float total = 0.0f;
        for (uint32_t i = 0; i < size; ++i) {
            weighted = qeVec4Add(weighted, qeVec4Scale(midpoint(group[i]), group[i].length));
            plain = qeVec4Add(plain, midpoint(group[i]));
            total += group[i].length;
        }
        // Weighting by length keeps many short segments from dragging the centre towards them:
        // midpoints at x = 0 and x = 4 with lengths 3 and 1 give x = 1, not 2. When the lengths
        // add up to zero, the plain mean avoids the division.
        QeVector4 c = (total > 0.0f ? qeVec4Scale(weighted, 1.0f / total) : qeVec4Scale(plain, 1.0f / float(size)))
                          .toPoint();
        float spread2 = 0.0f;
        for (uint32_t i = 0; i < size; ++i)
            for (const QeVector4* e : {&group[i].a, &group[i].b}) {
                QeVector4 d = qeVec4Subtract(*e, c);
                spread2 += qeVec3Dot(d, d);
            }
        // qePhysicsProbeDepth only asks whether this is above zero, so its size changes nothing
        // beyond switching the refining probes on.
        float spread = std::sqrt(spread2) / float(2 * size);
        QeVector4 sum = {0, 0, 0, 0};
        for (uint32_t i = 0; i < size; ++i)
            for (uint32_t j = i + 1; j < size; ++j) {
                // Segments come in no fixed direction, so each product is added with the sign that
                // agrees with the sum so far. For a piece of two, the centre lies on the line
                // between the midpoints and this product vanishes; the product of the segments'
                // directions below then supplies the normal.
                addAgreeing(&sum, qeVec3Cross(qeVec4Subtract(midpoint(group[i]), c),
                                              qeVec4Subtract(midpoint(group[j]), c)));
                addAgreeing(&sum, qeVec3Cross(qeVec4Subtract(group[i].b, group[i].a),
                                              qeVec4Subtract(group[j].b, group[j].a)));
            }
        QeVector4 n = qePhysicsNormalise(sum);
        // The segments all lie along one line and span no plane, so there is no normal to probe
        // along.
        if (qeVec3Dot(n, n) == 0.0f)
            continue;
        QeVector4 centre = qeMatrixTransformPoint(segmentFrame, c);
        QeVector4 normal = qeMatrixTransformVector(segmentFrame, n);
        bool flip = false;
        float depth = qePhysicsProbeDepth(centre, normal, spread, *first, frameFirst, *second, frameSecond, &flip);
        // Only a failed probe is dropped here; a depth of zero or less still makes contacts,
        // unlike in qePhysicsProbeContact.
        if (depth == -FLT_MAX)
            continue;
        // After this the normal points the way first has to move to get clear, and second clears
        // by moving against it.
        if (flip)
            normal = qeVec4Scale(normal, -1.0f);
        QeVector4 p1 = farthestFrom(group, size, c);
        QeVector4 p2 = farthestFrom(group, size, p1);
        // Lies in the piece's plane at right angles to p1 - p2, so the loop below finds the end
        // point farthest from that line and the three contacts span a wide triangle. It stays
        // unnormalised because the widths are only compared with each other.
        QeVector4 across = qeVec3Cross(n, qeVec4Subtract(p1, p2));
        QeVector4 p3 = group[0].a;
        float wide = -1.0f;
        for (uint32_t i = 0; i < size; ++i)
            for (const QeVector4* e : {&group[i].a, &group[i].b}) {
                float w = std::fabs(qeVec3Dot(qeVec4Subtract(*e, p1), across));
                if (w > wide) {
                    wide = w;
                    p3 = *e;
                }
            }
        for (const QeVector4* p : {&p1, &p2, &p3})
            contacts[written++].set(first, second, qeMatrixTransformPoint(segmentFrame, *p), normal, depth, 0, hard);
    }
    return written;
}

uint32_t qePhysicsProbeContact(QePhysicsGeometry* first, const QeMatrix4& frameFirst, QePhysicsGeometry* second,
                               const QeMatrix4& frameSecond, QePhysicsContact* contacts, uint32_t room, uint8_t hard)
{
    if (room == 0 || second->kind > 10)
        return 0;
    // Two spheres of radius 1 at x = 0 and x = 1.5 put the point at 0.75 and the direction along
    // +X; the depth comes out as 0.5 with the flip, so the contact's normal is -X.
    QeVector4 point = qeVec4Scale(qeVec4Add(frameFirst.row[3], frameSecond.row[3]), 0.5f).toPoint();
    QeVector4 direction = qePhysicsNormalise(qeVec4Subtract(frameSecond.row[3], frameFirst.row[3]));
    // Coinciding positions give no line to probe along.
    if (qeVec3Dot(direction, direction) == 0.0f)
        return 0;
    bool flip = false;
    float depth = qePhysicsProbeDepth(point, direction, 0.0f, *first, frameFirst, *second, frameSecond, &flip);
    // Written this way round, the test also refuses a failed probe's -FLT_MAX and a NaN.
    if (!(depth > 0.0f))
        return 0;
    if (flip)
        direction = qeVec4Scale(direction, -1.0f);
    contacts[0].set(first, second, point, direction, depth, 0, hard);
    return 1;
}

} // namespace qevo
