// Path spline: evenly parameterised polyline.
#include "animation/PathSpline.h"

#include <cmath>

namespace game {

using namespace qevo;

QEerrno PathSpline::setPoints(const QeVector4* newPoints, uint32_t newCount)
{
    if (newPoints == nullptr || newCount < 2 || newCount > kMaxPoints)
        return QE_EINVAL;
    for (uint32_t i = 0; i < newCount; ++i) {
        if (!std::isfinite(newPoints[i].x) || !std::isfinite(newPoints[i].y) || !std::isfinite(newPoints[i].z))
            return QE_EINVAL;
    }
    for (uint32_t i = 0; i < newCount; ++i)
        points[i] = QeVector4{newPoints[i].x, newPoints[i].y, newPoints[i].z, 1.0f};
    count = newCount;
    return QE_OK;
}

QeVector4 PathSpline::evaluate(float t) const
{
    if (count == 0)
        return QeVector4{0.0f, 0.0f, 0.0f, 1.0f};
    if (count == 1 || !(t > 0.0f))
        return points[0];
    if (t >= 1.0f)
        return points[count - 1];
    const float s = t * float(count - 1);
    uint32_t i = uint32_t(s);
    if (i >= count - 1)
        i = count - 2;
    const float f = s - float(i);
    QeVector4 p = qeVec4Add(points[i], qeVec4Scale(qeVec4Subtract(points[i + 1], points[i]), f));
    p.w = 1.0f;
    return p;
}

float PathSpline::approximateLength() const
{
    float length = 0.0f;
    for (uint32_t i = 1; i < count; ++i)
        length += qeVec3Length(qeVec4Subtract(points[i], points[i - 1]));
    return length;
}

float PathSpline::advance(float t, float distance, QeVector4* outPoint) const
{
    if (count < 2) {
        *outPoint = evaluate(0.0f);
        return 1.0f;
    }
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float segments = float(count - 1);
    while (distance > 0.0f && t < 1.0f) {
        const float s = t * segments;
        uint32_t i = uint32_t(s);
        if (i >= count - 1)
            i = count - 2;
        const float segmentLength = qeVec3Length(qeVec4Subtract(points[i + 1], points[i]));
        const float left = (float(i + 1) - s) * segmentLength;
        if (segmentLength <= 0.0f || distance >= left) {
            distance -= left;
            t = float(i + 1) / segments;
        } else {
            t = (s + distance / segmentLength) / segments;
            distance = 0.0f;
        }
    }
    t = t > 1.0f ? 1.0f : t;
    *outPoint = evaluate(t);
    return t;
}

} // namespace game
