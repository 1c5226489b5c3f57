/*
 * Evaluates a cubic's position and unit direction straight from its coefficients, and estimates
 * its length from two nearby positions.
 */
#include "utils/SplineSegment.h"

using namespace qevo;

namespace game {

QeVector4 SplineSegment::evaluate(float t) const
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    return QeVector4{0.5f * (c[0].x + c[1].x * t + c[2].x * t2 + c[3].x * t3),
                     0.5f * (c[0].y + c[1].y * t + c[2].y * t2 + c[3].y * t3),
                     0.5f * (c[0].z + c[1].z * t + c[2].z * t2 + c[3].z * t3),
                     0.5f * (c[0].w + c[1].w * t + c[2].w * t2 + c[3].w * t3)};
}

QeVector4 SplineSegment::evaluateTangent(float t) const
{
    // These are the derivatives of t^2 and t^3: at t = 0.5, a is 1 and b is 0.75.
    const float a = 2.0f * t;
    const float b = 3.0f * t * t;
    const QeVector4 d{0.5f * (c[1].x + c[2].x * a + c[3].x * b), 0.5f * (c[1].y + c[2].y * a + c[3].y * b),
                      0.5f * (c[1].z + c[2].z * a + c[3].z * b), 0.0f};
    const float len = qeVec3Length(d);
    // The negated test also sends a NaN length to the zero vector.
    if (!(len > 0.0f))
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    return qeVec4Scale(d, 1.0f / len);
}

float SplineSegment::getLength()
{
    // Zero doubles as the mark for not yet computed, so a segment whose estimate is zero is
    // measured again on each call.
    if (length > 0.0f)
        return length;
    length = 100.0f * qeVec3Length(qeVec4Subtract(evaluate(0.01f), evaluate(0.0f)));
    return length;
}

} // namespace game
