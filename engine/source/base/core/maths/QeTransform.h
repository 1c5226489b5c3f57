// Transforms (position, rotation quaternion, per-axis scale), quaternion helpers and the
// split of a 4x4 transform back into its parts.
#pragma once
#include "base/core/maths/QeVector.h"

namespace qevo {

struct QeTransform {
    QeVector4 position; // w ignored
    QeQuaternion rotation;
    QeVector4 scale;    // w 0

    // Rows 0-2 the rotation's axes scaled by scale.x, .y, .z; row 3 (position, 1).
    void toMatrix(QeMatrix4* out) const;
    // out = parent then child: rotation parent x child (parent on the left), position
    // parent.position + parent.rotation applied to child.position (parent's scale not applied),
    // scale per component. out may alias either input.
    static void multiply(QeTransform* out, const QeTransform& parent, const QeTransform& child);
    // Position and rotation copied unchanged, scale (1, 1, 1, 0).
    static QeTransform fromPositionRotation(const QeVector4& position, const QeQuaternion& rotation);
};

// Quaternion product a b (a on the left): vector wa vb + wb va + va x vb, scalar wa wb - va . vb.
// Inline, as is the rotation below: pose chains and the collision tests call them millions of
// times a race.
inline QeQuaternion qeQuaternionMultiply(const QeQuaternion& a, const QeQuaternion& b)
{
    return QeQuaternion{a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y),
                        a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
                        a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x),
                        a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}
// v rotated by q (w of the result 0); for a non-unit q the result is scaled by |q|^2.
inline QeVector4 qeQuaternionRotate(const QeQuaternion& q, const QeVector4& v)
{
    const QeVector4 u{q.x, q.y, q.z, 0.0f};
    const QeVector4 t = qeVec4Add(qeVec4Scale(v, q.w), qeVec3Cross(u, v));
    QeVector4 r = qeVec4Add(qeVec4Add(qeVec4Scale(u, qeVec3Dot(u, v)), qeVec4Scale(t, q.w)), qeVec3Cross(u, t));
    r.w = 0.0f;
    return r;
}
// v (x, y, z) turned by angle (radians, right-handed) about the unit axis, by Rodrigues' formula;
// w is v's.
QeVector4 qeVec3RotateAbout(const QeVector4& v, const QeVector4& axis, float angle);
// The rotation whose matrix rows (as QeTransform::toMatrix writes them) are the orthonormal axes
// right, up and forward; branches on the largest diagonal term. Not normalised: axes that are not
// quite orthonormal give a quaternion not quite of unit length.
QeQuaternion qeQuaternionFromAxes(const QeVector4& right, const QeVector4& up, const QeVector4& forward);

// Inverse under QeTransform::multiply: conjugate / |q|^2, scale 1 / scale, position minus the
// inverse rotation of t.position. A zero scale or rotation gives infinities.
void qeTransformInverse(QeTransform* out, const QeTransform& t);
// Position 0, rotation by angle (radians) about the y axis, scale (1, 1, 1, 0).
void qeTransformFromYaw(QeTransform* out, float angle);
// Position 0, scale (1, 1, 1, 0), rotation qx qy qz of the half-angle rotations about x, y, z.
void qeTransformFromEuler(QeTransform* out, const QeVector4& angles);

// The same operations under the names the gameplay code knows them by.
inline void qeQuaternionFromAngle(QeTransform* out, float angle) { qeTransformFromYaw(out, angle); }
inline void qeMatrixFromEuler(QeTransform* out, const QeVector4& angles) { qeTransformFromEuler(out, angles); }

// Splits a 4x4 transform (rows 0-2 the axes, row 3 the translation) into position, rotation and
// per-axis scale: the upper 3x3 is brought to its orthogonal polar factor (at most 20 rounds of
// M <- (M + M^-T) / 2), whose rows are normalised; a mirrored input keeps a proper rotation and
// carries the mirror as a negative scale on one axis. Each scale is the input axis projected
// on the matching rotation axis, so toMatrix of the result gives the input back for any
// rotation-scale-translation. False when the 3x3 is singular or not finite: the rows are then
// only normalised (zero rows stay zero) and the rotation is not meaningful.
bool qeMatrixDecompose(const QeMatrix4& matrix, QeTransform* out);

} // namespace qevo
