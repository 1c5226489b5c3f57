// Velocities that carry a body from one matrix to another in a given time, for the components
// that drive bodies after animations and movers, and the rotation of a matrix as a quaternion.
#pragma once
#include <cstdint>

namespace qevo {

struct QeMatrix4;
struct QeQuaternion;
struct QeVector4;

// The rotation of the matrix's upper 3 x 3 (largest-diagonal method); axes taken as they are.
void qePhysicsQuaternionFromMatrix(const QeMatrix4& m, QeQuaternion* out);
// (position of target - position of current) / t, w 0.
void qePhysicsLinearVelocityToward(const QeMatrix4& current, const QeMatrix4& target, float t, QeVector4* out);
// The world-axis rotation from current's to target's orientation, spread over t (rad/s, w 0).
void qePhysicsAngularVelocityToward(const QeMatrix4& current, const QeMatrix4& target, float t, QeVector4* out);
// Both of the above; false with zero vectors when t <= 0 (or not a number).
bool qePhysicsVelocitiesToward(const QeMatrix4& current, const QeMatrix4& target, float t, QeVector4* linear,
                               QeVector4* angular);

} // namespace qevo
