// Look-at helpers for cameras, in the row-vector convention of the vector library: rows 0-2 are
// the camera's x, y, z axes and row 3 its position; a camera looks along its negative z axis.
#pragma once
#include "base/core/maths/QeVector.h"

namespace qevo {

struct QeCameraView;

// Camera-to-world matrix from eye towards target: rows (r, 0), (v, 0), (-f, 0), (eye, 1) with
// f = normalise(target - eye), r = normalise(f x normalise(up)), v = normalise(r x f).
// Normalising gives the zero vector for a zero length and NaN components for an infinite one,
// so a zero-length direction gives zero axes.
void qeMatrixLookAt(QeMatrix4* out, const QeVector4& eye, const QeVector4& target, const QeVector4& up);
// Turns the view to look from its own position at target with world up (0, 1, 0); the position
// keeps x, y, z and gets w 0.
void qeCameraLookAt(QeCameraView* view, const QeVector4& target);
// Unit quaternion of the rotation in rows 0-2 (w lanes ignored): the trace formula when the trace
// is positive, else the formula of the largest diagonal element.
QeQuaternion qeQuaternionFromRotationRows(const QeMatrix4& m);

} // namespace qevo
