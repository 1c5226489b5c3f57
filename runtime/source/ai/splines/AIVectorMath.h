// Ground-plane vector helpers of the computer drivers and the splines they follow. Four-float
// vectors, y up; the ground plane is x and z. Pure functions, any thread.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cfloat>
#include <cstdint>

namespace game {

// v with x and z scaled to length `len`, y kept, w 0 (a zero ground part stays zero).
qevo::QeVector4 qeVecSetLengthXZ(const qevo::QeVector4& v, float len);
// |x| < bound and |z| < bound.
bool qeVecInBoxXZ(const qevo::QeVector4& v, float bound);
// Unsigned angle between the unit ground parts of a and b (radians, cosine clamped to [-1, 1]),
// positive when a.z * b.x - a.x * b.z <= 0 and negative otherwise.
float qeSignedAngleXZ(const qevo::QeVector4& a, const qevo::QeVector4& b);
// atan2(x, z) with x = 0 counted positive.
float qeHeadingXZ(const qevo::QeVector4& v);
// Whether `point` lies within `range` of `position` and inside the cone of full `angle` about the
// unit `direction`.
bool qeInCone(const qevo::QeVector4& position, const qevo::QeVector4& direction, const qevo::QeVector4& point, float angle,
              float range);
// The quadratic through (x1, y1), (x2, y2), (x3, y3) at x; the largest float when two of the
// abscissae coincide.
// Inline: the nearest-point search scores four of these per step.
inline float qeQuadraticThrough3(float x, float x1, float x2, float x3, float y1, float y2, float y3)
{
    if (x1 == x2 || x1 == x3 || x2 == x3)
        return FLT_MAX;
    return y1 * (x - x2) * (x - x3) / ((x1 - x2) * (x1 - x3)) + y2 * (x - x1) * (x - x3) / ((x2 - x1) * (x2 - x3)) +
           y3 * (x - x1) * (x - x2) / ((x3 - x1) * (x3 - x2));
}
inline float qeClampFloat(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
// v made unit over x, y, z; the zero vector for a zero v, NaN in every lane for an infinite one.
qevo::QeVector4 qeUnitOrZero(const qevo::QeVector4& v);

} // namespace game

namespace game {

// An oriented rectangle on the ground plane: `axes[0]` the cross axis with the smaller half
// extent, `axes[1]` the line's axis with the larger one.
struct OrientedRectXZ {
    float centreX, centreZ;
    float axes[2][2]; // unit (x, z)
    float halfExtents[2];
};
// The rectangle along the least-squares line through the (x, z) of `count` >= 1 points.
OrientedRectXZ fitOrientedRectangleXZ(const qevo::QeVector4* points, uint32_t count);

} // namespace game
