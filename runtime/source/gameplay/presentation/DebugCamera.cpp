// Orbit geometry: the arm angle turns the arm in the kart's y-z plane (0 along the kart's +z,
// 270 degrees straight above), the heading turns the arm about the kart's up. The start angle of
// 216 degrees thus puts the pole camera behind the kart and above it, and the overhead one's
// 267.77 degrees nearly straight above, slightly behind.
#include "gameplay/presentation/DebugCamera.h"

#include "base/core/maths/QeTransform.h"
#include "gameplay/cameras/CameraMaths.h"

#include <cmath>

namespace game {

using namespace qevo;

const char* const kDebugCameraActionNames[kDebugActionCount] = {
    "DebugCamera Look Left",       "DebugCamera Look Right",      "DebugCamera Look Up",
    "DebugCamera Look Down",       "DebugCamera Move Left",       "DebugCamera Move Right",
    "DebugCamera Move Forward",    "DebugCamera Move Back",       "DebugCamera Roll Left",
    "DebugCamera Roll Right",      "DebugCamera Height Toggle",   "DebugCamera Speed Increase",
    "DebugCamera Speed Decrease",  "DebugCamera Switch",          "DebugCamera Reset Kart",
    "DebugCamera Increase Kart Id", "DebugCamera Decrease Kart Id", "DebugCamera Fov Increase",
    "DebugCamera Fov Decrease",    "Debug KartRespawnStore",      "Debug KartRespawnSet",
};

const char* debugCameraModeName(uint32_t mode)
{
    static const char* const names[kDebugCameraModeCount] = {"Off",         "Flying",   "Pole",       "Pole Static",
                                                             "In Car",      "Overhead", "LightEditor"};
    return mode < kDebugCameraModeCount ? names[mode] : "Off";
}

DebugCameraInput::~DebugCameraInput() = default;

namespace {

constexpr float kSpeedUpFactor = 6.0f;
constexpr float kSlowDownFactor = 0.9f;
constexpr float kMinOrbitDistance = 0.5f;
constexpr float kSeatPitch = 0.0872665f; // 5 degrees
constexpr float kDropDistance = 10.0f;
const QeVector4 kWorldUp{0.0f, 1.0f, 0.0f, 0.0f};

// The axis is taken by value: callers pass one of the rows being turned.
void rotateRows(QeMatrix4& m, const QeVector4 axis, float angle)
{
    if (angle == 0.0f)
        return;
    for (int i = 0; i < 3; ++i)
        m.row[i] = qeVec3RotateAbout(m.row[i], axis, angle);
}

// Rows from a z axis (pointing away from what the camera sees) and an up reference.
void lookRows(QeMatrix4& m, const QeVector4& z, const QeVector4& up)
{
    QeVector4 x = cameraNormalise(qeVec3Cross(up, z));
    const QeVector4 y = cameraNormalise(qeVec3Cross(z, x));
    x = cameraNormalise(qeVec3Cross(y, z));
    m.row[0] = x;
    m.row[1] = y;
    m.row[2] = z;
}

QeVector4 position(const QeMatrix4& m)
{
    return QeVector4{m.row[3].x, m.row[3].y, m.row[3].z, 1.0f};
}

} // namespace

DebugCamera::DebugCamera()
{
    qeMatrixIdentity(&transform);
    qeMatrixIdentity(&lockOffset);
    qeMatrixIdentity(&seat);
}

DebugCameraRates DebugCamera::readRates(DebugCameraInput* input, uint32_t pad)
{
    DebugCameraRates r;
    if (input == nullptr)
        return r;
    auto v = [&](DebugCameraAction a) { return input->value(pad, a); };
    const float k = 1.0f + kSpeedUpFactor * v(kDebugActionSpeedIncrease) - kSlowDownFactor * v(kDebugActionSpeedDecrease);
    r.sideways = k * (v(kDebugActionMoveRight) - v(kDebugActionMoveLeft));
    r.forward = k * (v(kDebugActionMoveForward) - v(kDebugActionMoveBack));
    r.yaw = k * (v(kDebugActionLookRight) - v(kDebugActionLookLeft));
    r.pitch = k * (v(kDebugActionLookUp) - v(kDebugActionLookDown));
    if (input->isDown(pad, kDebugActionHeightToggle))
        r.roll = k * (v(kDebugActionRollRight) - v(kDebugActionRollLeft));
    else
        r.vertical = k * (v(kDebugActionRollLeft) - v(kDebugActionRollRight));
    return r;
}

void DebugCamera::fly(const DebugCameraRates& rates, float dt)
{
    QeVector4 at = position(transform);
    at = qeVec4AddPoint(at, qeVec4Scale(transform.row[0], rates.sideways * kMoveSpeeds[0] * dt));
    at = qeVec4AddPoint(at, qeVec4Scale(transform.row[1], rates.vertical * kMoveSpeeds[1] * dt));
    at = qeVec4AddPoint(at, qeVec4Scale(transform.row[2], -rates.forward * kMoveSpeeds[2] * dt));
    at.y = std::fmin(std::fmax(at.y, kMinHeight), kMaxHeight);
    transform.row[3] = at;
    // Turning right about world up is a negative angle; looking up turns about the camera's x.
    rotateRows(transform, kWorldUp, -rates.yaw * dt);
    rotateRows(transform, cameraNormalise(transform.row[0]), rates.pitch * dt);
    rotateRows(transform, cameraNormalise(transform.row[2]), -rates.roll * dt);
}

void DebugCamera::steerOrbit(const DebugCameraRates& rates, float dt)
{
    orbitDistance = std::fmax(orbitDistance + rates.forward * dt, kMinOrbitDistance);
    orbitArm += rates.pitch * dt;
    orbitHeading += rates.yaw * dt;
    orbitRoll += rates.roll * dt;
}

void DebugCamera::setOrbit(float armAngle, float heading, float distance)
{
    orbitArm = armAngle;
    orbitHeading = heading;
    orbitRoll = 0.0f;
    orbitDistance = distance;
}

void DebugCamera::placeOnOrbit(const QeMatrix4& kart, bool worldAxes)
{
    const float c = std::cos(orbitArm);
    const QeVector4 arm{c * std::sin(orbitHeading), -std::sin(orbitArm), c * std::cos(orbitHeading), 0.0f};
    QeMatrix4 frame = kart;
    if (worldAxes) {
        qeMatrixIdentity(&frame);
        frame.row[3] = kart.row[3];
    }
    const QeVector4 offset = qeMatrixTransformVector(frame, arm);
    const QeVector4 target = position(kart);
    const QeVector4 eye = qeVec4AddPoint(target, qeVec4Scale(offset, orbitDistance));
    lookRows(transform, cameraNormalise(qeVec4Subtract(eye, target)), cameraNormalise(frame.row[1]));
    transform.row[3] = eye;
    rotateRows(transform, transform.row[2], orbitRoll);
}

void DebugCamera::aimAt(const QeMatrix4& kart, const QeVector4& from)
{
    const QeVector4 target = position(kart);
    const QeVector4 away = qeVec4Subtract(from, target);
    lookRows(transform, cameraNormalise(away), cameraNormalise(kart.row[1]));
    transform.row[3] = QeVector4{from.x, from.y, from.z, 1.0f};

    // The same arm in the kart's axes (rows orthonormal: the transpose turns world into local).
    const QeVector4 local{qeVec3Dot(away, kart.row[0]), qeVec3Dot(away, kart.row[1]), qeVec3Dot(away, kart.row[2]), 0.0f};
    const float length = qeVec3Length(local);
    if (length > 0.0f) {
        orbitDistance = length;
        orbitArm = std::asin(std::fmax(-1.0f, std::fmin(1.0f, -local.y / length)));
        orbitHeading = std::atan2(local.x, local.z);
        orbitRoll = 0.0f;
    }
}

void DebugCamera::reseat()
{
    qeMatrixIdentity(&seat);
    // Facing the kart's front: the camera's -z along the kart's +z.
    seat.row[0] = QeVector4{-1.0f, 0.0f, 0.0f, 0.0f};
    seat.row[2] = QeVector4{0.0f, 0.0f, -1.0f, 0.0f};
    rotateRows(seat, seat.row[0], -kSeatPitch);
    seat.row[3] = QeVector4{0.0f, 0.8f, -0.5f, 1.0f};
}

void DebugCamera::follow(const QeMatrix4& local, const QeMatrix4& kart)
{
    qeMatrixMultiply(&transform, local, kart);
}

void DebugCamera::levelAndRoll(float roll)
{
    const QeVector4 z = cameraNormalise(transform.row[2]);
    lookRows(transform, z, kWorldUp);
    rotateRows(transform, transform.row[2], roll);
}

void DebugCamera::dropPlacement(QeMatrix4* out) const
{
    *out = transform;
    rotateRows(*out, cameraNormalise(transform.row[1]), 3.14159265f);
    out->row[3] = qeVec4AddPoint(position(transform), qeVec4Scale(cameraNormalise(transform.row[2]), -kDropDistance));
}

} // namespace game
