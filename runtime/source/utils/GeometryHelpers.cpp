/*
 * Builds orthonormal axes, planes, projections and interpolated vectors, keeping degenerate input
 * defined: a zero length yields a zero vector or leaves the point alone instead of dividing by
 * zero. The free functions keep no state; a FactorCombiner accumulates its result over successive
 * apply calls.
 */
#include "utils/GeometryHelpers.h"

#include "base/core/maths/QeKeyframeCurve.h"

#include <cmath>

using namespace qevo;

namespace game {

// A zero vector stays zero; an infinite one gives NaN (inf / inf), which callers test for.
static QeVector4 normaliseOrZero(const QeVector4& v)
{
    const float len = qeVec3Length(v);
    if (len == 0.0f)
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    return qeVec4Scale(v, 1.0f / len);
}

void orthonormaliseTransform(QeMatrix4* m)
{
    QeVector4 x = normaliseOrZero(m->row[0]);
    QeVector4 y = normaliseOrZero(m->row[1]);
    QeVector4 z = qeVec3Cross(x, y);
    // x keeps its direction and y is bent to be perpendicular to it. If x and y start out
    // parallel, z is zero and so y becomes zero too.
    y = qeVec3Cross(z, x);
    m->row[0] = normaliseOrZero(x);
    m->row[1] = normaliseOrZero(y);
    m->row[2] = normaliseOrZero(z);
    m->row[3].w = 1.0f;
}

QeVector4 planeFromPoints(const QeVector4& a, const QeVector4& b, const QeVector4& c)
{
    QeVector4 n = normaliseOrZero(qeVec3Cross(qeVec4Subtract(b, a), qeVec4Subtract(c, a)));
    // A point p therefore lies on the plane when its dot product with the normal equals w.
    n.w = qeVec3Dot(n, a);
    return n;
}

void reprojectPoint(QeVector4* p, const QeVector4& q, const QeVector4& a)
{
    const QeVector4 d = qeVec4Subtract(*p, a);
    const float len = qeVec3Length(d);
    // Written as a negation so that a NaN length also leaves the point unchanged.
    if (!(len >= 0.0001f))
        return;
    const QeVector4 u = qeVec4Scale(d, 1.0f / len);
    const float along = 2.0f * qeVec3Dot(qeVec4Subtract(q, a), u);
    const float w = p->w;
    *p = qeVec4Add(a, qeVec4Scale(u, along));
    p->w = w;
}

QeVector4 lerpVector(const QeVector4& a, const QeVector4& b, float t)
{
    const float s = 1.0f - t;
    return QeVector4{s * a.x + t * b.x, s * a.y + t * b.y, s * a.z + t * b.z, 0.0f};
}

QeVector4 keyframeCubic(const QeVector4& p0, const QeVector4& p1, const QeVector4& p2, const QeVector4& p3,
                        float tensionA, float tensionB, float t)
{
    return QeVector4{qeKeyframeCubic(p0.x, p1.x, p2.x, p3.x, tensionA, tensionB, t),
                     qeKeyframeCubic(p0.y, p1.y, p2.y, p3.y, tensionA, tensionB, t),
                     qeKeyframeCubic(p0.z, p1.z, p2.z, p3.z, tensionA, tensionB, t), 0.0f};
}

void FactorCombiner::apply(float factor)
{
    if (factor >= 1.0f) {
        combined *= factor;
        return;
    }
    if (factor < smallest) {
        // Takes the previous smallest factor out before putting the new one in: 0.8 and then 0.5
        // gives 0.8 / 0.8 * 0.5 = 0.5, not 0.4.
        combined = combined / smallest * factor;
        smallest = factor;
    }
}

} // namespace game
