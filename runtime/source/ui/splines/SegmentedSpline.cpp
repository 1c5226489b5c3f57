// Segments are built once after the knots are read and only read afterwards; their lengths are
// cached at build, so every query is const and allocates nothing.
#include "ui/splines/SegmentedSpline.h"

#include "base/core/memory/QeAllocPool.h"

#include <cmath>

using namespace qevo;

namespace ui {

// Joins knots with cubic segments and answers queries by distance along them. Callers add control
// points, build, then ask for points, frames or the nearest fraction; a query finds the segment
// holding a distance, turns that distance into a parameter from 0 to 1 and evaluates the cubic.
// Since build appends, a rebuild needs releaseSegments first. Segments come from the pool and are
// reached only through the spline's array. The helper here gives unit vectors and maps zero to
// zero, which spares its callers a division by zero.
static QeVector4 normalisedOrZero(const QeVector4& v)
{
    const float len = qeVec3Length(v);
    return len > 0.0f ? qeVec4Scale(v, 1.0f / len) : QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
}

static QeVector4 combine(float a, const QeVector4& p, float b, const QeVector4& q)
{
    return QeVector4{a * p.x + b * q.x, a * p.y + b * q.y, a * p.z + b * q.z, 0.0f};
}

// On a line with c at 0, b at 1 and a at 5, the projection is 1 and a moves to 2, as far beyond b
// as b is from c. When a equals b, as at the ends of the spline, the result is b mirrored outward:
// c at 10 and both others at 0 puts a at -10.
void adjustOuterPoint(QeVector4* a, const QeVector4& b, const QeVector4& c)
{
    const QeVector4 d = qeVec4Subtract(*a, c);
    const float len = qeVec3Length(d);
    // The direction is undefined when a sits on c, for instance when a path returns to the knot
    // before last.
    if (len < 0.0001f)
        return;
    const QeVector4 u = qeVec4Scale(d, 1.0f / len);
    const float projected = qeVec3Dot(qeVec4Subtract(b, c), u);
    const float w = a->w;
    *a = qeVec4Add(c, qeVec4Scale(u, 2.0f * projected));
    a->w = w;
}

// The points are taken by value because the outer two are moved. Each move reads only the inner
// points, so their order does not matter. The coefficients are twice the polynomial's, and
// evaluate() halves them; the curve runs from p1 at t = 0 to p2 at t = 1 wherever the outer points
// lie.
void SplineSegment::computeCoefficients(QeVector4 p0, QeVector4 p1, QeVector4 p2, QeVector4 p3)
{
    adjustOuterPoint(&p0, p1, p2);
    adjustOuterPoint(&p3, p2, p1);
    p0.w = p1.w = p2.w = p3.w = 0.0f;
    c[0] = qeVec4Scale(p1, 2.0f);
    c[1] = qeVec4Subtract(p2, p0);
    c[2] = QeVector4{2.0f * p0.x - 5.0f * p1.x + 4.0f * p2.x - p3.x, 2.0f * p0.y - 5.0f * p1.y + 4.0f * p2.y - p3.y,
                     2.0f * p0.z - 5.0f * p1.z + 4.0f * p2.z - p3.z, 0.0f};
    c[3] = QeVector4{-p0.x + 3.0f * p1.x - 3.0f * p2.x + p3.x, -p0.y + 3.0f * p1.y - 3.0f * p2.y + p3.y,
                     -p0.z + 3.0f * p1.z - 3.0f * p2.z + p3.z, 0.0f};
}

QeVector4 SplineSegment::evaluate(float t) const
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    QeVector4 r = qeVec4Scale(c[0], 0.5f);
    r = qeVec4Add(r, qeVec4Scale(c[1], 0.5f * t));
    r = qeVec4Add(r, qeVec4Scale(c[2], 0.5f * t2));
    return qeVec4Add(r, qeVec4Scale(c[3], 0.5f * t3));
}

// Derivative of evaluate() with its factor of one half folded in: 0.5 c1 + c2 t + 1.5 c3 t².
QeVector4 SplineSegment::evaluateTangent(float t) const
{
    QeVector4 d = qeVec4Scale(c[1], 0.5f);
    d = qeVec4Add(d, qeVec4Scale(c[2], t));
    d = qeVec4Add(d, qeVec4Scale(c[3], 1.5f * t * t));
    return normalisedOrZero(d);
}

QeVector4 SplineSegment::upAt(float t) const
{
    // Opposite up vectors cancel halfway, so (0, 1, 0) and (0, -1, 0) give zero at t = 0.5.
    return normalisedOrZero(combine(1.0f - t, startUp, t, endUp));
}

float SplineSegment::getLength() const
{
    // A segment with no extent never passes this test and is measured again on each call, with
    // zero as the result. For others the speed at the start stands for the whole: moving 0.1 units
    // in the first percent gives 10.
    if (length > 0.0f)
        return length;
    length = 100.0f * qeVec3Length(qeVec4Subtract(evaluate(0.01f), evaluate(0.0f)));
    return length;
}

SegmentedSpline::SegmentedSpline(QeIAllocPool& owner) : pool(&owner), controlPoints(owner), segments(owner) {}

SegmentedSpline::~SegmentedSpline()
{
    // The segments must go first, because clear() drops the array holding the pointers to them.
    releaseSegments();
    clear();
}

QEerrno SegmentedSpline::addControlPoint(const QeVector4& position, const QeVector4& up)
{
    return controlPoints.pushBack(SplineControlPoint{position, up});
}

QEerrno SegmentedSpline::build()
{
    const uint32_t n = controlPoints.size();
    if (n < 2)
        return QE_OK;
    float running = 0.0f;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const QeVector4& p1 = controlPoints[i].position;
        const QeVector4& p2 = controlPoints[i + 1].position;
        // An end segment has no outer neighbour, so its own knot stands in and adjustOuterPoint()
        // pushes it outward. Two knots at 0 and 10 get outer points at -10 and 20, which makes an
        // evenly paced straight line.
        const QeVector4& p0 = i == 0 ? p1 : controlPoints[i - 1].position;
        const QeVector4& p3 = i + 2 < n ? controlPoints[i + 2].position : p2;
        void* memory = pool->allocate(sizeof(SplineSegment), alignof(SplineSegment));
        if (memory == nullptr)
            return qeSetErrno(QE_ENOMEM);
        SplineSegment* s = new (memory) SplineSegment();
        s->startUp = s->endUp = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        s->computeCoefficients(p0, p1, p2, p3);
        s->startUp = controlPoints[i].up;
        s->endUp = controlPoints[i + 1].up;
        s->startDistance = running;
        // Zero marks the length as not yet measured, and getLength() needs the coefficients set
        // above. Calling it here also fills the cache that segmentAtDistance() and
        // segmentParameter() read directly. Lengths of 10 and 5 give start distances 0 and 10.
        s->length = 0.0f;
        running += s->getLength();
        QEerrno err = segments.pushBack(s);
        if (err != QE_OK) {
            // The array did not take this segment, so releaseSegments() would never reach it.
            pool->deallocate(s);
            return err;
        }
    }
    return QE_OK;
}

void SegmentedSpline::releaseSegments()
{
    // Memory goes back without a destructor call, so SplineSegment must not gain members that need
    // one.
    for (SplineSegment* s : segments)
        pool->deallocate(s);
    segments.clear();
}

void SegmentedSpline::clear()
{
    segments.setCapacity(0, segments.getMaximum());
    controlPoints.setCapacity(0, controlPoints.getMaximum());
}

float SegmentedSpline::getTotalLength() const
{
    if (segments.isEmpty())
        return 0.0f;
    const SplineSegment* last = segments[segments.size() - 1];
    return last->startDistance + last->getLength();
}

const SplineSegment* SegmentedSpline::segmentAtDistance(float d) const
{
    // At a shared boundary the earlier segment wins: with starts 0 and 10, a distance of 10 is the
    // end of the first. The upper bound is the same sum getTotalLength() uses, so a distance
    // clamped to the total still finds the last segment.
    for (const SplineSegment* s : segments)
        if (s->startDistance <= d && d <= s->startDistance + s->length)
            return s;
    return nullptr;
}

const SplineSegment* SegmentedSpline::segmentAtFraction(float fraction) const
{
    const float total = getTotalLength();
    float d = fraction * total;
    d = d < 0.0f ? 0.0f : (d > total ? total : d);
    return segmentAtDistance(d);
}

// A zero-length segment would divide by zero; its start is then the only point it has.
static float segmentParameter(const SplineSegment& s, float d)
{
    return s.length > 0.0f ? (d - s.startDistance) / s.length : 0.0f;
}

QeVector4 SegmentedSpline::pointAtDistance(float d) const
{
    const SplineSegment* s = segmentAtDistance(d);
    if (s == nullptr)
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    return s->evaluate(segmentParameter(*s, d));
}

bool SegmentedSpline::frameAtFraction(float fraction, QeMatrix4* out) const
{
    const float total = getTotalLength();
    // Must match the clamping in segmentAtFraction(), or the parameter could fall outside the
    // segment found there.
    float d = fraction * total;
    d = d < 0.0f ? 0.0f : (d > total ? total : d);
    const SplineSegment* s = segmentAtFraction(fraction);
    if (s == nullptr)
        return false;
    const float t = segmentParameter(*s, d);
    out->row[3] = s->evaluate(t);
    out->row[2] = s->evaluateTangent(t);
    const QeVector4 up = s->upAt(t);
    // Right is up × forward, and the final up is forward × right, so the rows are perpendicular
    // even when the blended up leans. An up vector parallel to the direction makes both rows zero.
    out->row[0] = qeVec3Cross(up, out->row[2]);
    out->row[1] = qeVec3Cross(out->row[2], out->row[0]);
    return true;
}

static float distanceSquared(const QeVector4& a, const QeVector4& b)
{
    const QeVector4 d = qeVec4Subtract(a, b);
    return qeVec3Dot(d, d);
}

// Searches in two passes: ten samples on every segment, then half-unit steps around the best of
// them. The coarse pass picks the region, so a closer spot between samples elsewhere can be passed
// over.
float SegmentedSpline::nearestFraction(const QeVector4& q) const
{
    const float total = getTotalLength();
    if (segments.isEmpty() || !(total > 0.0f))
        return 0.0f;
    float best = 1.0e38f;
    float result = 0.0f;
    float low = 0.0f;
    float high = 1.0f;
    for (const SplineSegment* s : segments) {
        // Stops at t = 0.9 because t = 1 is the start of the next segment.
        for (int i = 0; i < 10; ++i) {
            const float t = 0.1f * float(i);
            const float dd = distanceSquared(s->evaluate(t), q);
            if (dd < best) {
                best = dd;
                result = (s->startDistance + t * s->length) / total;
                // The window spans one sample either side. With start 20, length 10 and the best
                // at t = 0.3, it runs from 22 to 24 and the fine pass tries 22, 22.5, 23 and 23.5.
                // At t = 0 it reaches back before the segment, hence the clamping below.
                low = s->startDistance + (t - 0.1f) * s->length;
                high = s->startDistance + (t + 0.1f) * s->length;
            }
        }
    }
    low = low < 0.0f ? 0.0f : (low > total ? total : low);
    high = high < 0.0f ? 0.0f : (high > total ? total : high);
    // At distances where a half unit no longer changes a float the fine search has nothing to add.
    for (float d = low; d < high && d + 0.5f != d; d += 0.5f) {
        const float dd = distanceSquared(pointAtDistance(d), q);
        // `best` carries over from the coarse pass, so the fine pass can only match or improve it;
        // on a tie the later distance is taken.
        if (dd <= best) {
            best = dd;
            result = d / total;
        }
    }
    return result;
}

} // namespace ui
