// Transforms, quaternion products and matrix decomposition.
#include "base/core/maths/QeTransform.h"

#include <cmath>
#include <emmintrin.h>

namespace qevo {

// Converts transforms to and from matrices, and composes, inverts and builds them from angles.
// Matrix rows hold the rotated axes, and both quaternion extractors read that same layout, so
// their signs must change together with those here. Decomposition repeats polarStep to strip scale
// from the upper 3x3, normalises the rows, removes any mirror, then measures scale against the
// untouched input. Composition does not apply the parent's scale to the child's position, and the
// inverse relies on this.
void QeTransform::toMatrix(QeMatrix4* out) const
{
    const float x = rotation.x, y = rotation.y, z = rotation.z, w = rotation.w;
    // These terms assume a unit quaternion. A quarter turn about y, (0, 0.7071, 0, 0.7071), with
    // unit scale gives row 0 = (0, 0, -1) and row 2 = (1, 0, 0).
    out->row[0] = QeVector4{(1.0f - 2.0f * (y * y + z * z)) * scale.x, 2.0f * (x * y + z * w) * scale.x,
                            2.0f * (x * z - y * w) * scale.x, 0.0f};
    out->row[1] = QeVector4{2.0f * (x * y - z * w) * scale.y, (1.0f - 2.0f * (x * x + z * z)) * scale.y,
                            2.0f * (y * z + x * w) * scale.y, 0.0f};
    out->row[2] = QeVector4{2.0f * (x * z + y * w) * scale.z, 2.0f * (y * z - x * w) * scale.z,
                            (1.0f - 2.0f * (x * x + y * y)) * scale.z, 0.0f};
    out->row[3] = QeVector4{position.x, position.y, position.z, 1.0f};
}

QeQuaternion qeQuaternionFromAxes(const QeVector4& right, const QeVector4& up, const QeVector4& forward)
{
    const float m00 = right.x, m01 = right.y, m02 = right.z;
    const float m10 = up.x, m11 = up.y, m12 = up.z;
    const float m20 = forward.x, m21 = forward.y, m22 = forward.z;
    const float trace = m00 + m11 + m22;
    // For orthonormal axes trace + 1 is 4w^2, so s is 4w. A positive trace keeps s above 2 and the
    // divisions well conditioned.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        return QeQuaternion{(m12 - m21) / s, (m20 - m02) / s, (m01 - m10) / s, 0.25f * s};
    }
    // With w small, dividing by the largest of x, y and z avoids a tiny divisor. A half turn about
    // x has diagonal (1, -1, -1), so s = 4 and the result is (1, 0, 0, 0).
    if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        return QeQuaternion{0.25f * s, (m01 + m10) / s, (m20 + m02) / s, (m12 - m21) / s};
    }
    if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        return QeQuaternion{(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m20 - m02) / s};
    }
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    return QeQuaternion{(m20 + m02) / s, (m12 + m21) / s, 0.25f * s, (m01 - m10) / s};
}

QeVector4 qeVec3RotateAbout(const QeVector4& v, const QeVector4& axis, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const QeVector4 cross = qeVec3Cross(axis, v);
    // v * c also shrinks the part of v along the axis; adding 1 - c of that part restores it, so
    // it stays unturned.
    const float along = qeVec3Dot(axis, v) * (1.0f - c);
    return QeVector4{v.x * c + cross.x * s + axis.x * along, v.y * c + cross.y * s + axis.y * along,
                     v.z * c + cross.z * s + axis.z * along, v.w};
}

namespace {

// Four lanes of a vector or quaternion.
__m128 lanes(const float* v)
{
    // Reads four consecutive floats from v, so callers pass the address of an x member that y, z
    // and w follow. The load needs no alignment.
    return _mm_loadu_ps(v);
}
__m128 splat(float s)
{
    return _mm_set1_ps(s);
}
// (y, z, x, w) and (z, x, y, w).
__m128 yzx(__m128 v)
{
    // _MM_SHUFFLE names the source lanes from the highest down, so 3, 0, 2, 1 puts y in lane 0 and
    // leaves w in lane 3.
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1));
}
__m128 zxy(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 0, 2));
}
// qeVec3Cross in lanes x, y, z, term for term.
__m128 cross(__m128 a, __m128 b)
{
    return _mm_sub_ps(_mm_mul_ps(yzx(a), zxy(b)), _mm_mul_ps(zxy(a), yzx(b)));
}

} // namespace

// qeQuaternionMultiply and qeQuaternionRotate four lanes at a time: each lane does the scalar
// forms' operations in their order, so the result is theirs to the bit (the skeleton passes
// run this for every bone of every kart each frame).
void QeTransform::multiply(QeTransform* out, const QeTransform& parent, const QeTransform& child)
{
    const QeQuaternion& a = parent.rotation;
    const QeQuaternion& b = child.rotation;
    const __m128 qa = lanes(&a.x), qb = lanes(&b.x);
    const __m128 rotation = _mm_add_ps(_mm_add_ps(_mm_mul_ps(splat(a.w), qb), _mm_mul_ps(splat(b.w), qa)), cross(qa, qb));
    // Lane 3 of the vector sum holds 2 * a.w * b.w for finite input, not the product's w, so w is
    // computed apart and stored over it.
    const float rotationW = a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z);

    const QeVector4& v = child.position;
    const __m128 u = qa, pv = lanes(&v.x), w = splat(a.w);
    // From here the steps follow qeQuaternionRotate. u still carries a.w in lane 3, which does no
    // harm because the position's w is overwritten at the end.
    const __m128 t = _mm_add_ps(_mm_mul_ps(pv, w), cross(u, pv));
    const float along = a.x * v.x + a.y * v.y + a.z * v.z;
    const __m128 moved = _mm_add_ps(_mm_add_ps(_mm_mul_ps(u, splat(along)), _mm_mul_ps(t, w)), cross(u, t));
    const __m128 position = _mm_add_ps(lanes(&parent.position.x), moved);
    const float positionW = parent.position.w;
    const __m128 scale = _mm_mul_ps(lanes(&parent.scale.x), lanes(&child.scale.x));

    // Stores start only after every input has been read, parent.position.w included. Moving one up
    // would break calls where out is also the parent or the child.
    _mm_storeu_ps(&out->rotation.x, rotation);
    out->rotation.w = rotationW;
    _mm_storeu_ps(&out->position.x, position);
    out->position.w = positionW;
    _mm_storeu_ps(&out->scale.x, scale);
}

QeTransform QeTransform::fromPositionRotation(const QeVector4& position, const QeQuaternion& rotation)
{
    return QeTransform{position, rotation, QeVector4{1.0f, 1.0f, 1.0f, 0.0f}};
}

void qeTransformInverse(QeTransform* out, const QeTransform& t)
{
    const QeQuaternion& q = t.rotation;
    // Dividing by the squared length also handles non-unit rotations: (0, 0, 0, 2) becomes (0, 0,
    // 0, 0.5), whose rotation scales a vector by 0.25 and cancels the factor 4 of the original.
    const float inv = 1.0f / (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Built in a local so that out may be t itself.
    QeTransform r;
    r.rotation = QeQuaternion{-q.x * inv, -q.y * inv, -q.z * inv, q.w * inv};
    r.scale = QeVector4{1.0f / t.scale.x, 1.0f / t.scale.y, 1.0f / t.scale.z, 0.0f};
    const QeVector4 p = qeQuaternionRotate(r.rotation, t.position);
    r.position = QeVector4{-p.x, -p.y, -p.z, 0.0f};
    *out = r;
}

void qeTransformFromYaw(QeTransform* out, float angle)
{
    out->position = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    out->rotation = QeQuaternion{0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)};
    out->scale = QeVector4{1.0f, 1.0f, 1.0f, 0.0f};
}

void qeTransformFromEuler(QeTransform* out, const QeVector4& angles)
{
    const QeQuaternion qx{std::sin(angles.x * 0.5f), 0.0f, 0.0f, std::cos(angles.x * 0.5f)};
    const QeQuaternion qy{0.0f, std::sin(angles.y * 0.5f), 0.0f, std::cos(angles.y * 0.5f)};
    const QeQuaternion qz{0.0f, 0.0f, std::sin(angles.z * 0.5f), std::cos(angles.z * 0.5f)};
    out->position = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    // The right-hand factor acts first, so a vector is turned about z, then y, then x. Swapping
    // the factors gives a different rotation.
    out->rotation = qeQuaternionMultiply(qeQuaternionMultiply(qx, qy), qz);
    out->scale = QeVector4{1.0f, 1.0f, 1.0f, 0.0f};
}

// 3x3 helpers over rows m[i][j].
static float determinant3(const float m[3][3])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// One round of M <- (M + M^-T) / 2. Returns the largest element change, or -1 when M is singular.
static float polarStep(float m[3][3])
{
    const float det = determinant3(m);
    // A NaN determinant fails the isfinite test too. m is left as it was, so the caller keeps the
    // values of the previous round.
    if (det == 0.0f || !std::isfinite(det))
        return -1.0f;
    // M^-T is the cofactor matrix divided by the determinant.
    float c[3][3];
    // All nine cofactors are taken before m is overwritten below; mixing old and new elements
    // would spoil the inverse. The index order already includes the alternating signs.
    c[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    c[0][1] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    c[0][2] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    c[1][0] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    c[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    c[1][2] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    c[2][0] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    c[2][1] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    c[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const float invDet = 1.0f / det;
    float change = 0.0f;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // An orthogonal matrix equals its own inverse transpose and so stays put, while scale
            // is drawn to 1: a diagonal 2 goes to 1.25, 1.025, then about 1.0003.
            const float next = 0.5f * (m[i][j] + c[i][j] * invDet);
            change = std::fmax(change, std::fabs(next - m[i][j]));
            m[i][j] = next;
        }
    }
    return change;
}

// Unit quaternion of an orthonormal 3x3 in our row convention (see QeTransform::toMatrix).
static QeQuaternion quaternionFromRows(const float m[3][3])
{
    const float trace = m[0][0] + m[1][1] + m[2][2];
    QeQuaternion q;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f; // 4w
        q = QeQuaternion{(m[1][2] - m[2][1]) / s, (m[2][0] - m[0][2]) / s, (m[0][1] - m[1][0]) / s, 0.25f * s};
    } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        // Ties prefer x, then y. An all-zero matrix also lands here, with s = 2, and ends as (1,
        // 0, 0, 0) after normalising.
        const float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f; // 4x
        q = QeQuaternion{0.25f * s, (m[0][1] + m[1][0]) / s, (m[2][0] + m[0][2]) / s, (m[1][2] - m[2][1]) / s};
    } else if (m[1][1] >= m[2][2]) {
        const float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f; // 4y
        q = QeQuaternion{(m[0][1] + m[1][0]) / s, 0.25f * s, (m[1][2] + m[2][1]) / s, (m[2][0] - m[0][2]) / s};
    } else {
        const float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f; // 4z
        q = QeQuaternion{(m[2][0] + m[0][2]) / s, (m[1][2] + m[2][1]) / s, 0.25f * s, (m[0][1] - m[1][0]) / s};
    }
    // The rows are orthonormal only to within rounding and the stopping tolerance, so the length
    // is brought back to 1.
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (len > 0.0f) {
        const float inv = 1.0f / len;
        q = QeQuaternion{q.x * inv, q.y * inv, q.z * inv, q.w * inv};
    }
    return q;
}

bool qeMatrixDecompose(const QeMatrix4& matrix, QeTransform* out)
{
    float m[3][3];
    for (int i = 0; i < 3; ++i) {
        m[i][0] = matrix.row[i].x;
        m[i][1] = matrix.row[i].y;
        m[i][2] = matrix.row[i].z;
    }
    bool regular = true;
    for (int round = 0; round < 20; ++round) {
        const float change = polarStep(m);
        if (change < 0.0f) {
            regular = false;
            break;
        }
        // Running out of rounds without meeting this tolerance still counts as regular; only a
        // failed polarStep makes the result false.
        if (change <= 1e-6f)
            break;
    }
    for (int i = 0; i < 3; ++i) {
        const float len = std::sqrt(m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2]);
        for (int j = 0; j < 3; ++j) {
            if (len == 0.0f)
                m[i][j] = 0.0f;
            else if (std::isinf(len))
                m[i][j] = __builtin_nanf("");
            else
                m[i][j] /= len;
        }
    }
    // A mirror is no rotation: turn it back on the z axis and keep it in that axis's scale.
    if (determinant3(m) < 0.0f) {
        // Negating one row flips the determinant's sign. For a diagonal of -2, 3, 4 the rows
        // become -1, 1, -1 and the scales 2, 3, -4, which multiply back to the input.
        for (int j = 0; j < 3; ++j)
            m[2][j] = -m[2][j];
    }
    // Projects the original rows, since m no longer holds any scale. This must follow the mirror
    // step for the negative sign to reach scale[2].
    float scale[3];
    for (int i = 0; i < 3; ++i)
        scale[i] = matrix.row[i].x * m[i][0] + matrix.row[i].y * m[i][1] + matrix.row[i].z * m[i][2];

    // The output is written even when the result is false, so callers must check the return value
    // before using the rotation.
    out->position = QeVector4{matrix.row[3].x, matrix.row[3].y, matrix.row[3].z, 0.0f};
    out->rotation = quaternionFromRows(m);
    out->scale = QeVector4{scale[0], scale[1], scale[2], 0.0f};
    return regular;
}

} // namespace qevo
