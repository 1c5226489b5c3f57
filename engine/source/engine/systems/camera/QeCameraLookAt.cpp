/*
 * Turns a camera towards a point by building an orthogonal set of axes from eye, target and up,
 * then converting those rows to the quaternion the view stores. The position passes through the
 * matrix unchanged, so only the orientation really moves. No state is kept between calls.
 */
#include "engine/systems/camera/QeCameraLookAt.h"

#include "engine/systems/camera/QeCameraView.h"

#include <cmath>

namespace qevo {

static QeVector4 normaliseOrZero(const QeVector4& v)
{
    const float lengthSq = qeVec3Dot(v, v);
    if (lengthSq == 0.0f)
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    // Finite components near 1e20 already overflow when squared. Scaling by 1 / infinity would
    // turn them into a believable zero vector, so NaN marks the result instead.
    if (std::isinf(lengthSq)) {
        const float nan = __builtin_nanf("");
        return QeVector4{nan, nan, nan, 0.0f};
    }
    return qeVec4Scale(v, 1.0f / std::sqrt(lengthSq));
}

void qeMatrixLookAt(QeMatrix4* out, const QeVector4& eye, const QeVector4& target, const QeVector4& up)
{
    const QeVector4 u = normaliseOrZero(up);
    const QeVector4 f = normaliseOrZero(qeVec4Subtract(target, eye));
    const QeVector4 r = normaliseOrZero(qeVec3Cross(f, u));
    // The second cross product replaces the given up, which need not be perpendicular to f, with
    // an axis that is.
    const QeVector4 v = normaliseOrZero(qeVec3Cross(r, f));
    out->row[0] = r;
    out->row[1] = v;
    out->row[2] = QeVector4{-f.x, -f.y, -f.z, 0.0f};
    out->row[3] = QeVector4{eye.x, eye.y, eye.z, 1.0f};
}

// Rows are axes (row vectors), so element [i][j] is the transpose of the column form's.
QeQuaternion qeQuaternionFromRotationRows(const QeMatrix4& m)
{
    const float m00 = m.row[0].x, m01 = m.row[0].y, m02 = m.row[0].z;
    const float m10 = m.row[1].x, m11 = m.row[1].y, m12 = m.row[1].z;
    const float m20 = m.row[2].x, m21 = m.row[2].y, m22 = m.row[2].z;
    const float trace = m00 + m11 + m22;
    if (trace > 0.0f) {
        const float s = 2.0f * std::sqrt(1.0f + trace);
        // Here s is four times w, and a positive trace keeps it above 2. Looking from the origin
        // to (-10, 0, 0) gives trace 1, s = 2.828 and y = w = 0.707, a quarter turn about y.
        return QeQuaternion{(m12 - m21) / s, (m20 - m02) / s, (m01 - m10) / s, 0.25f * s};
    }
    // With a trace of zero or less, w may be near zero and unfit as a divisor, so the largest
    // diagonal element picks the component to divide by. A half turn about y has diagonal (-1, 1,
    // -1), giving s = 4 and the quaternion (0, 1, 0, 0).
    if (m22 > m00 && m22 > m11) {
        const float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
        return QeQuaternion{(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m01 - m10) / s};
    }
    if (m00 < m11) {
        const float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
        return QeQuaternion{(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m20 - m02) / s};
    }
    const float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
    return QeQuaternion{0.25f * s, (m10 + m01) / s, (m02 + m20) / s, (m12 - m21) / s};
}

void qeCameraLookAt(QeCameraView* view, const QeVector4& target)
{
    QeMatrix4 m;
    qeMatrixLookAt(&m, view->position, target, QeVector4{0.0f, 1.0f, 0.0f, 0.0f});
    view->orientation = qeQuaternionFromRotationRows(m);
    view->position = QeVector4{m.row[3].x, m.row[3].y, m.row[3].z, 0.0f};
}

} // namespace qevo
