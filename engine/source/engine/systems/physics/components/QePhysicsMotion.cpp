// Velocities toward a target pose. The rotation is the quaternion qt qa^-1 (world axes): its angle
// about its vector part, spread over the time step.
#include "engine/systems/physics/components/QePhysicsMotion.h"

#include "base/core/maths/QeTransform.h"
#include "base/core/maths/QeVector.h"

#include <cmath>

namespace qevo {

void qePhysicsQuaternionFromMatrix(const QeMatrix4& m, QeQuaternion* out)
{
    const float m00 = m.row[0].x, m01 = m.row[0].y, m02 = m.row[0].z;
    const float m10 = m.row[1].x, m11 = m.row[1].y, m12 = m.row[1].z;
    const float m20 = m.row[2].x, m21 = m.row[2].y, m22 = m.row[2].z;
    const float trace = m00 + m11 + m22;
    // Row vectors: the matrix is the transpose of the column form, so the off-diagonal pairs swap.
    if (trace > 0.0f) {
        const float s = 0.5f / std::sqrt(trace + 1.0f);
        *out = QeQuaternion{(m12 - m21) * s, (m20 - m02) * s, (m01 - m10) * s, 0.25f / s};
    } else if (m00 >= m11 && m00 >= m22) {
        const float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
        *out = QeQuaternion{0.25f * s, (m10 + m01) / s, (m20 + m02) / s, (m12 - m21) / s};
    } else if (m11 >= m22) {
        const float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
        *out = QeQuaternion{(m10 + m01) / s, 0.25f * s, (m21 + m12) / s, (m20 - m02) / s};
    } else {
        const float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
        *out = QeQuaternion{(m20 + m02) / s, (m21 + m12) / s, 0.25f * s, (m01 - m10) / s};
    }
}

void qePhysicsLinearVelocityToward(const QeMatrix4& current, const QeMatrix4& target, float t, QeVector4* out)
{
    *out = qeVec4Scale(qeVec4Subtract(target.row[3], current.row[3]), 1.0f / t);
}

void qePhysicsAngularVelocityToward(const QeMatrix4& current, const QeMatrix4& target, float t, QeVector4* out)
{
    QeQuaternion qa, qt;
    qePhysicsQuaternionFromMatrix(current, &qa);
    qePhysicsQuaternionFromMatrix(target, &qt);
    const float lengthSq = qa.x * qa.x + qa.y * qa.y + qa.z * qa.z + qa.w * qa.w;
    const QeQuaternion inverse{-qa.x / lengthSq, -qa.y / lengthSq, -qa.z / lengthSq, qa.w / lengthSq};
    const QeQuaternion r = qeQuaternionMultiply(qt, inverse);
    const float w = r.w < -1.0f ? -1.0f : (r.w > 1.0f ? 1.0f : r.w);
    const float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    if (!(length > 0.0f)) {
        *out = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    // The angle 2 acos(w), taken as 2 atan2(length, w): acos loses its precision next to 1, which
    // would spin a body already at its target.
    const float scale = 2.0f * std::atan2(length, w) / (length * t);
    *out = QeVector4{r.x * scale, r.y * scale, r.z * scale, 0.0f};
}

bool qePhysicsVelocitiesToward(const QeMatrix4& current, const QeMatrix4& target, float t, QeVector4* linear,
                               QeVector4* angular)
{
    if (!(t > 0.0f)) {
        *linear = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
        *angular = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
        return false;
    }
    qePhysicsLinearVelocityToward(current, target, t, linear);
    qePhysicsAngularVelocityToward(current, target, t, angular);
    return true;
}

} // namespace qevo
