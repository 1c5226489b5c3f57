// Small geometric helpers shared by the shape routines.
#pragma once
#include "base/core/maths/QeVector.h"

namespace qevo {

// Moves the point by distance along the direction's x, y, z (normalised), or along +X when the
// direction's length is at most 1e-6; the point's fourth component stays.
void qePhysicsPushAlong(QeVector4* point, const QeVector4& direction, float distance);

} // namespace qevo
