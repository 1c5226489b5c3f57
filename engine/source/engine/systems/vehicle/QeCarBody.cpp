// Chassis helpers shared by the car step's stages.
#include "engine/systems/vehicle/QeCarBody.h"

#include <cmath>

namespace qevo {

namespace {

QeVector4 normalise(const QeVector4& v)
{
    const float length = qeVec3Length(v);
    // A zero vector stays zero; an infinite one gives NaNs, as the step expects to see them.
    if (length == 0.0f)
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    return QeVector4{v.x / length, v.y / length, v.z / length, 0.0f};
}

// The axis must have unit length, or the row would change length as well as direction. The w
// component passes through unchanged.
QeVector4 rotate(const QeVector4& v, const QeVector4& axis, float cosine, float sine)
{
    // Rodrigues: v cos + (k x v) sin + k (k . v)(1 - cos).
    const QeVector4 cross = qeVec3Cross(axis, v);
    const float along = qeVec3Dot(axis, v) * (1.0f - cosine);
    return QeVector4{v.x * cosine + cross.x * sine + axis.x * along, v.y * cosine + cross.y * sine + axis.y * along,
                     v.z * cosine + cross.z * sine + axis.z * along, v.w};
}

} // namespace

// Projects the torque on each body axis, divides by that axis's inertia and sums the results in
// world space. An offset of 1.5 m forward with 200 N s downwards on a level car gives 300 about
// the right axis; an inertia of 1500 makes that 0.2 rad/s.
QeVector4 QeCarBody::angularImpulse(const QeVector4& offset, const QeVector4& impulse) const
{
    const QeVector4 torque = qeVec3Cross(offset, impulse);
    QeVector4 result{0.0f, 0.0f, 0.0f, 0.0f};
    for (int axis = 0; axis < 3; ++axis) {
        const QeVector4& row = matrix.row[axis];
        // An inertia of zero locks the axis: no impulse turns the body about it.
        const float inverse = inertia[axis] > 0.0f ? 1.0f / inertia[axis] : 0.0f;
        const float component = qeVec3Dot(row, torque) * inverse;
        result.x += row.x * component;
        result.y += row.y * component;
        result.z += row.z * component;
    }
    return result;
}

void QeCarBody::integrate(float dt)
{
    QeVector4& position = matrix.row[3];
    position.x += linearVelocity.x * dt;
    position.y += linearVelocity.y * dt;
    position.z += linearVelocity.z * dt;
    const float speed = qeVec3Length(angularVelocity);
    // Avoids dividing by a vanishing length; a NaN spin also leaves the orientation alone.
    if (!(speed > 1e-17f))
        return;
    const QeVector4 axis{angularVelocity.x / speed, angularVelocity.y / speed, angularVelocity.z / speed, 0.0f};
    const float angle = speed * dt;
    const float cosine = std::cos(angle), sine = std::sin(angle);
    for (int row = 0; row < 3; ++row)
        matrix.row[row] = rotate(matrix.row[row], axis, cosine, sine);
}

void qeCarZeroTinyVelocity(QeVector4* v)
{
    if (std::fabs(v->x) < 1e-13f && std::fabs(v->y) < 1e-13f && std::fabs(v->z) < 1e-13f)
        v->x = v->y = v->z = 0.0f;
}

// The forward direction is kept, and right gives way where the two aren't perpendicular. The old
// up row is never read, and the position row stays untouched. If forward and right are parallel,
// both up and right become zero.
void qeCarOrthonormalise(QeMatrix4* m)
{
    const QeVector4 forward = normalise(m->row[2]);
    const QeVector4 up = normalise(qeVec3Cross(forward, m->row[0]));
    const QeVector4 right = normalise(qeVec3Cross(up, forward));
    m->row[0] = right;
    m->row[1] = up;
    m->row[2] = forward;
}

} // namespace qevo
