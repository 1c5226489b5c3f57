// Rotation and smoothing helpers of the game cameras.
#include "gameplay/cameras/CameraMaths.h"

#include "base/core/maths/QeTransform.h"

#include <cmath>

namespace game {

using qevo::QeMatrix4;
using qevo::QeQuaternion;
using qevo::QeVector4;

// Stateless helpers that blend rotations, build pose rows and shape motion; results depend on the
// arguments alone. The look-at frame is built from cameraNormalise, whose zero result for a zero
// length keeps divisions by zero out of the pose. Here a damping of 0.1 closes 0.1 of the gap in
// 1/60 s and 0.19 in 1/30 s.
float cameraSmoothing(float damping, float dt)
{
    // The power in double: a float pow of a number near 1 loses the small steps of a fast frame.
    return float(1.0 - std::pow(double(1.0f - damping), 60.0 * double(dt)));
}

QeQuaternion cameraSlerp(const QeQuaternion& a, const QeQuaternion& b, float t)
{
    float cosine = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    QeQuaternion end = b;
    // A quaternion and its negative are the same rotation, so negating the end picks the shorter
    // way round.
    if (cosine < 0.0f) {
        cosine = -cosine;
        end = QeQuaternion{-b.x, -b.y, -b.z, -b.w};
    }
    float weightA = 1.0f - t;
    float weightB = t;
    if (cosine < 0.999f) {
        const float angle = std::acos(cosine);
        const float sine = std::sin(angle);
        weightA = std::sin((1.0f - t) * angle) / sine;
        weightB = std::sin(t * angle) / sine;
    }
    QeQuaternion out{weightA * a.x + weightB * end.x, weightA * a.y + weightB * end.y, weightA * a.z + weightB * end.z,
                     weightA * a.w + weightB * end.w};
    // The linear weights give a result slightly shorter than unit length, so it is scaled back.
    const float length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z + out.w * out.w);
    if (length > 0.0f) {
        const float inverse = 1.0f / length;
        out = QeQuaternion{out.x * inverse, out.y * inverse, out.z * inverse, out.w * inverse};
    }
    return out;
}

void cameraRowsFromQuaternion(const QeQuaternion& q, QeMatrix4* out)
{
    // Read before toMatrix writes to the same matrix, then put back whole.
    const QeVector4 position = out->row[3];
    qevo::QeTransform::fromPositionRotation(position, q).toMatrix(out);
    out->row[3] = position;
}

QeVector4 cameraNormalise(const QeVector4& v)
{
    const float length = qevo::qeVec3Length(v);
    // Written as a negated test so that a NaN length also ends in the zero vector.
    if (!(length > 0.0f))
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    return qevo::qeVec4Scale(v, 1.0f / length);
}

void cameraLookAtRows(const QeVector4& from, const QeVector4& at, float upSwitch, QeMatrix4* out)
{
    const QeVector4 z = cameraNormalise(qevo::qeVec4Subtract(from, at));
    const QeVector4 up = std::fabs(z.y) > upSwitch ? QeVector4{0.0f, 0.0f, 1.0f, 0.0f} : QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    // When z is parallel to up the cross product is zero, and rows 0 and 1 both come out as zero
    // vectors.
    const QeVector4 x = cameraNormalise(qevo::qeVec3Cross(up, z));
    out->row[0] = x;
    out->row[1] = cameraNormalise(qevo::qeVec3Cross(z, x));
    out->row[2] = z;
    out->row[3] = from.toPoint();
}

float cameraEaseInOut(float k)
{
    // Both halves give 0.5 at k = 0.5, so the curve has no jump there.
    if (k < 0.5f)
        return 2.0f * k * k;
    const float rest = 1.0f - k;
    return 1.0f - 2.0f * rest * rest;
}

} // namespace game
