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

// Quadratic ease in and out of k in [0, 1]: 2k^2 below one half, 1 - 2(1 - k)^2 above.
float cameraEaseInOut(float k);

} // namespace game
