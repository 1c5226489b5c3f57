// Small rotation and smoothing helpers the game cameras share. Rotations are unit quaternions in
// the row convention of the engine's transforms (QeTransform::toMatrix): rows 0-2 are the x, y
// and z axes; a camera looks along its negative z axis with y up.
#pragma once
#include "base/core/maths/QeVector.h"

namespace game {

// Fraction of the remaining gap closed in dt seconds by a damping given per 1/60 s:
// 1 - (1 - damping)^(60 dt), so two steps of dt close what one step of 2 dt closes.
float cameraSmoothing(float damping, float dt);

// Shorter-arc spherical interpolation from a (t = 0) to b (t = 1); linear weights once the
// cosine between them reaches 0.999, where the sine of the angle is too small to divide by.
qevo::QeQuaternion cameraSlerp(const qevo::QeQuaternion& a, const qevo::QeQuaternion& b, float t);

// Rows 0-2 of `out` become the axes of q (w 0); row 3 is left as it is.
void cameraRowsFromQuaternion(const qevo::QeQuaternion& q, qevo::QeMatrix4* out);

// Unit vector along v; the zero vector for a zero-length v.
qevo::QeVector4 cameraNormalise(const qevo::QeVector4& v);

// |z . (0, 1, 0)| above which a look-at frame takes (0, 0, 1) as its up: within about 25.8
// degrees of straight up or down, where y would make a thin cross product.
constexpr float kCameraUpSwitch = 0.9f;

// Rows x, y, z and position (from, w 1) of a camera at `from` looking at `at` along its -z: z =
// normalise(from - at), up (0, 1, 0), or (0, 0, 1) when |z.y| exceeds `upSwitch` (pass a value
// of 1 or more to keep y up always), x = normalise(up x z), y = normalise(z x x).
void cameraLookAtRows(const qevo::QeVector4& from, const qevo::QeVector4& at, float upSwitch, qevo::QeMatrix4* out);

// Quadratic ease in and out of k in [0, 1]: 2k^2 below one half, 1 - 2(1 - k)^2 above.
float cameraEaseInOut(float k);

} // namespace game
