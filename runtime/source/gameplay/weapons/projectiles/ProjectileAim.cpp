/*
 * Redirects a projectile's launch along its user kart's aim axis: aimProjectileLaunch asks
 * kartAimDirection for a unit vector and, if there is none, returns before it writes to the flight
 * state, so the launch set up beforehand stands.
 */
#include "gameplay/weapons/projectiles/ProjectileAim.h"

#include "base/core/maths/QeTransform.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"
#include "kart/component/Kart.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr float kSmallestAxis = 1.1920929e-7f;

QeVector4 asDirection(const QeVector4& v)
{
    return QeVector4{v.x, v.y, v.z, 0.0f};
}

} // namespace

bool kartAimDirection(const Kart& kart, QeVector4* forward)
{
    if (kart.aimMode != kKartAimAlongFrame)
        return false;
    const QeVector4 axis = asDirection(kart.aimFrame.row[2]);
    const float length = qeVec3Length(axis);
    // Tested before the division, so a zero, NaN or infinite axis never reaches the launch
    // velocity.
    if (!std::isfinite(length) || length < kSmallestAxis)
        return false;
    *forward = qeVec4Scale(axis, 1.0f / length);
    return true;
}

bool aimProjectileLaunch(const Kart& kart, float speed, ProjectileFlightState& flight)
{
    QeVector4 forward;
    if (!kartAimDirection(kart, &forward))
        return false;
    QeVector4 side, up, oldForward;
    projectileAxes(flight.orientation, &side, &up, &oldForward);
    // Aimed straight along the old up axis, the old side axis still gives a frame.
    QeVector4 newSide = qeVec3Cross(up, forward);
    if (qeVec3Length(newSide) < kSmallestAxis)
        newSide = side;
    newSide = normalisedVector(asDirection(newSide));
    const QeVector4 newUp = normalisedVector(qeVec3Cross(forward, newSide));
    flight.orientation = normalisedQuaternion(qeQuaternionFromAxes(newSide, newUp, forward));
    flight.velocity = qeVec4Scale(forward, speed);
    // The next updateProjectileFlight therefore tries a landing, which on driveable ground
    // rebuilds the orientation from the ground normal and this velocity.
    flight.inContact = 0;
    return true;
}

} // namespace game
