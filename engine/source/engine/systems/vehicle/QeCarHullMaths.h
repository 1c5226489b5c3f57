// Double-precision vector arithmetic of the hull builders, private to them.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/vehicle/QeCarDescription.h"

namespace qevo {
namespace carhull {

// Widens float points and plane normals to double and supplies the few vector operations the hull
// builders share.
struct Vec {
    double x, y, z;
};

inline Vec operator-(const Vec& a, const Vec& b)
{
    return Vec{a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec operator+(const Vec& a, const Vec& b)
{
    return Vec{a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec operator*(const Vec& a, double s)
{
    return Vec{a.x * s, a.y * s, a.z * s};
}
inline double dot(const Vec& a, const Vec& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Swapping the operands flips the result, so their order decides which way a normal faces.
inline Vec cross(const Vec& a, const Vec& b)
{
    return Vec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec toVec(const QeVector4& v)
{
    return Vec{v.x, v.y, v.z};
}
// The plane's distance is left out and the normal isn't rescaled; callers add the distance
// themselves.
inline Vec normalOf(const QeCarPlane& p)
{
    return Vec{p.normal[0], p.normal[1], p.normal[2]};
}

} // namespace carhull
} // namespace qevo
