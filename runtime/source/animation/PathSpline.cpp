// Parameters map to segments as u = x (n - 1): segment i covers u in [i, i + 1). The walk by
// distance turns a distance into a parameter with each segment's measured length, so it is
// exact for straight segments and as close as the 20 chords for curved ones.
#include "animation/PathSpline.h"

#include "animation/SplineDocument.h"
#include "base/core/text/QeStringUtil.h"

#include <cmath>

namespace game {

using namespace qevo;

QeVector4 catmullRomPoint(const QeVector4& p0, const QeVector4& p1, const QeVector4& p2, const QeVector4& p3, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float w0 = 2.0f * t2 - t3 - t;
    const float w1 = 2.0f - 5.0f * t2 + 3.0f * t3;
    const float w2 = 4.0f * t2 + t - 3.0f * t3;
    const float w3 = t3 - t2;
    return QeVector4{0.5f * (w1 * p1.x + w0 * p0.x + w2 * p2.x + w3 * p3.x),
                     0.5f * (w1 * p1.y + w0 * p0.y + w2 * p2.y + w3 * p3.y),
                     0.5f * (w1 * p1.z + w0 * p0.z + w2 * p2.z + w3 * p3.z), 0.0f};
}

// The segment that u falls in, n - 1 (past the last) at or above it; 0 for a negative or NaN u,
// so no float beyond the unsigned range is ever converted.
static uint32_t segmentOf(float u, uint32_t pointCount)
{
    if (!(u > 0.0f))
        return 0;
    if (u >= float(pointCount - 1))
        return pointCount - 1;
    return uint32_t(u);
}

// The fraction of a segment that `distance` covers; a zero-length segment is crossed whole.
static float segmentFraction(float distance, float length)
{
    if (length > 0.0f)
        return distance / length;
    return distance > 0.0f ? 1.0f : (distance < 0.0f ? -1.0f : 0.0f);
}

PathSpline::PathSpline(QeIAllocPool& pool) : points(pool), lengths(pool)
{
    points.setAlignment(16);
}

void PathSpline::setInterpolation(const char* name)
{
    interpolation = name != nullptr && qeStringCompareNoCase(name, "linear") == 0 ? kLinear : kCatmullRom;
}

void PathSpline::clear()
{
    points.clear();
    lengths.clear();
    closed = 0;
}

QEerrno PathSpline::setPoints(const QeVector4* newPoints, uint32_t count)
{
    clear();
    if (count > 0 && newPoints == nullptr)
        return QE_EINVAL;
    for (uint32_t i = 0; i < count; ++i) {
        if (!std::isfinite(newPoints[i].x) || !std::isfinite(newPoints[i].y) || !std::isfinite(newPoints[i].z))
            return QE_EINVAL;
    }
    QEerrno err = points.reserve(count);
    for (uint32_t i = 0; err == QE_OK && i < count; ++i)
        err = points.pushBack(QeVector4{newPoints[i].x, newPoints[i].y, newPoints[i].z, 0.0f});
    if (err == QE_OK)
        err = measureSegments();
    if (err != QE_OK)
        clear();
    return err;
}

QEerrno PathSpline::load(QeIXmlReader& reader)
{
    clear();
    QEerrno err = readSpline(reader);
    if (err == QE_OK)
        err = measureSegments();
    if (err != QE_OK)
        clear();
    return err;
}

// One knot, authored z-up, stored y-up.
static QEerrno appendKnot(QeIXmlReader& reader, void* context)
{
    float x, y, z;
    readKnotPosition(reader, &x, &y, &z);
    return static_cast<QeArray<QeVector4>*>(context)->pushBack(QeVector4{x, z, -y, 0.0f});
}

QEerrno PathSpline::readSpline(QeIXmlReader& reader)
{
    SplineDocumentHeader header;
    const QEerrno err = readSplineDocument(reader, &header, &appendKnot, &points);
    closed = header.closed;
    return err;
}

QEerrno PathSpline::measureSegments()
{
    lengths.clear();
    const uint32_t n = points.size();
    if (n < 2)
        return QE_OK;
    const QEerrno err = lengths.reserve(n - 1);
    if (err != QE_OK)
        return err;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        float length = 0.0f;
        QeVector4 previous = curvePoint(float(i));
        for (uint32_t k = 1; k <= kChordsPerSegment; ++k) {
            // From k, not accumulated, so the last sample is exactly i + 1.
            const QeVector4 next = curvePoint(float(i) + float(k) / float(kChordsPerSegment));
            length += qeVec3Length(qeVec4Subtract(next, previous));
            previous = next;
        }
        lengths.pushBack(length);
    }
    return QE_OK;
}

// The Catmull-Rom curve with open ends: the end points stand in for the missing neighbours.
QeVector4 PathSpline::curvePoint(float u) const
{
    const uint32_t n = points.size();
    const uint32_t i = segmentOf(u, n);
    if (i >= n - 1)
        return points[n - 1];
    const float t = u - float(i);
    const QeVector4& before = points[i > 0 ? i - 1 : 0];
    const QeVector4& after = points[i + 2 < n ? i + 2 : i + 1];
    return catmullRomPoint(before, points[i], points[i + 1], after, t);
}

void PathSpline::evaluate(float x, QeVector4* out) const
{
    const uint32_t n = points.size();
    if (n <= 1)
        return;
    const float u = x * float(n - 1);
    const uint32_t i = segmentOf(u, n);
    if (i >= n - 1) {
        *out = points[n - 1];
    } else if (!(u > 0.0f)) {
        *out = points[0];
    } else if (interpolation == kLinear) {
        const float t = u - float(i);
        *out = qeVec4Add(points[i], qeVec4Scale(qeVec4Subtract(points[i + 1], points[i]), t));
        out->w = 0.0f;
    } else {
        *out = curvePoint(u);
    }
}

float PathSpline::approximateLength() const
{
    float total = 0.0f;
    for (uint32_t i = 0; i < lengths.size(); ++i)
        total += lengths[i];
    return total;
}

float PathSpline::advanceByDistance(float x, float distance, QeVector4* out) const
{
    const uint32_t n = points.size();
    if (n <= 1)
        return 0.0f;
    const float u = x * float(n - 1);
    uint32_t i = segmentOf(u, n);
    if (i >= n - 1)
        return 1.0f;
    float length = lengths[i];
    float along = (u - float(i)) * length; // from the start of segment i
    float base = u;
    float d = distance;
    if (d >= 0.0f) {
        if (along + d > length || (length <= 0.0f && d > 0.0f)) {
            do {
                if (i >= n - 2)
                    break;
                d -= length - along;
                ++i;
                base = float(i);
                length = lengths[i];
                along = 0.0f;
            } while (d > length || (length <= 0.0f && d > 0.0f));
        }
    } else {
        if (-d > along || (length <= 0.0f && d < 0.0f)) {
            do {
                if (i == 0)
                    break;
                d += along;
                --i;
                length = lengths[i];
                along = length;
                base = float(i + 1);
            } while (-d > length || (length <= 0.0f && d < 0.0f));
        }
    }
    const float p = (base + segmentFraction(d, length)) / float(n - 1);
    evaluate(p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p), out);
    return p;
}

} // namespace game
