// The ground-plane helpers; a zero vector is never divided by, so no NaN comes from rest.
#include "ai/splines/AIVectorMath.h"

#include <cfloat>
#include <cmath>

using namespace qevo;

namespace game {

QeVector4 qeVecSetLengthXZ(const QeVector4& v, float len)
{
    const float ground = std::sqrt(v.x * v.x + v.z * v.z);
    const float scale = ground > 0.0f ? len / ground : 0.0f;
    return QeVector4{v.x * scale, v.y, v.z * scale, 0.0f};
}

bool qeVecInBoxXZ(const QeVector4& v, float bound)
{
    return std::fabs(v.x) < bound && std::fabs(v.z) < bound;
}

float qeSignedAngleXZ(const QeVector4& a, const QeVector4& b)
{
    // Height is dropped from both vectors first. Turning from +z (0, 0, 1) to +x (1, 0, 0) makes
    // a.z * b.x - a.x * b.z = 1 and so returns -pi/2. A zero ground part makes the cosine 0, and
    // the result is +pi/2, not 0.
    const QeVector4 ua = qeVecSetLengthXZ(QeVector4{a.x, 0.0f, a.z, 0.0f}, 1.0f);
    const QeVector4 ub = qeVecSetLengthXZ(QeVector4{b.x, 0.0f, b.z, 0.0f}, 1.0f);
    const float angle = std::acos(qeClampFloat(ua.x * ub.x + ua.z * ub.z, -1.0f, 1.0f));
    return a.z * b.x - a.x * b.z <= 0.0f ? angle : -angle;
}

float qeHeadingXZ(const QeVector4& v)
{
    // atan2 tells -0 from +0; a heading straight back is +pi whichever zero x holds.
    return std::atan2(v.x == 0.0f ? 0.0f : v.x, v.z);
}

bool qeInCone(const QeVector4& position, const QeVector4& direction, const QeVector4& point, float angle, float range)
{
    const QeVector4 to = qeVec4Subtract(point, position);
    if (qeVec3Length(to) > range)
        return false;
    // `angle` is the full opening, so 60 degrees compares against cos 30, about 0.866. A point
    // exactly at `position` gives a dot of 0 and passes only for cones of about a half turn or
    // wider.
    return qeVec3Dot(qeUnitOrZero(to), direction) >= std::cos(angle * 0.5f);
}

QeVector4 qeUnitOrZero(const QeVector4& v)
{
    const float squared = qeVec3Dot(v, v);
    if (squared == 0.0f)
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    // An overflowed square would make the scale 0 and turn a huge finite vector into zero, as if
    // it were at rest; NaN keeps the two apart.
    if (std::isinf(squared))
        return QeVector4{NAN, NAN, NAN, NAN};
    const float scale = 1.0f / std::sqrt(squared);
    return QeVector4{v.x * scale, v.y * scale, v.z * scale, 0.0f};
}

} // namespace game

namespace game {

namespace {

constexpr float kRangeSearchStart = 20000.0f;

struct LineFit {
    float u[2]; // along the line (x, z)
    float w[2]; // across it
};

// Least squares of the dependent coordinate on the independent one, over offsets from the mean.
LineFit fitLine(const QeVector4* points, uint32_t count, float mx, float mz, bool zOnX)
{
    double sumInd2 = 0.0, sumIndDep = 0.0, sumInd = 0.0, sumDep = 0.0;
    for (uint32_t i = 0; i < count; ++i) {
        const double dx = double(points[i].x) - mx, dz = double(points[i].z) - mz;
        const double ind = zOnX ? dx : dz, dep = zOnX ? dz : dx;
        sumInd2 += ind * ind;
        sumIndDep += ind * dep;
        // The mean is rounded to float, so the offsets need not add up to exactly zero; these sums
        // take that remainder out of the slope.
        sumInd += ind;
        sumDep += dep;
    }
    const double n = double(count);
    const double b = n * sumInd2 - sumInd * sumInd;
    // b is 0 when the points share one independent coordinate, as a single point does, and the
    // line then follows the axis. For (0, 0), (2, 1), (4, 2), b = 3 * 8 = 24 and the slope is 3 *
    // 4 / 24 = 0.5.
    const float slope = b != 0.0 ? float((n * sumIndDep - sumInd * sumDep) / b) : 0.0f;
    const float dir[2] = {zOnX ? 1.0f : slope, zOnX ? slope : 1.0f};
    const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    LineFit fit;
    fit.u[0] = dir[0] / len;
    fit.u[1] = dir[1] / len;
    fit.w[0] = -fit.u[1];
    fit.w[1] = fit.u[0];
    return fit;
}

} // namespace

OrientedRectXZ fitOrientedRectangleXZ(const QeVector4* points, uint32_t count)
{
    float mx = 0.0f, mz = 0.0f;
    float minX = kRangeSearchStart, maxX = -kRangeSearchStart, minZ = kRangeSearchStart, maxZ = -kRangeSearchStart;
    for (uint32_t i = 0; i < count; ++i) {
        mx += points[i].x;
        mz += points[i].z;
        minX = std::fmin(minX, points[i].x);
        maxX = std::fmax(maxX, points[i].x);
        minZ = std::fmin(minZ, points[i].z);
        maxZ = std::fmax(maxZ, points[i].z);
    }
    mx /= float(count);
    mz /= float(count);
    // The wider span becomes the independent axis, which keeps the slope moderate for points
    // strung out along z. The bounds gathered above serve only this choice.
    const LineFit fit = fitLine(points, count, mx, mz, maxZ - minZ < maxX - minX);
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        const float across = (points[i].x - mx) * fit.w[0] + (points[i].z - mz) * fit.w[1];
        lo = std::fmin(lo, across);
        hi = std::fmax(hi, across);
    }
    // The fitted line runs through the mean, not the middle of the spread: offsets from -1 to 3
    // move the centre by 1 across the line and give a half extent of 2.
    const float crossMid = 0.5f * (lo + hi);
    const float cx = mx + fit.w[0] * crossMid, cz = mz + fit.w[1] * crossMid;
    const float crossHalf = 0.5f * (hi - lo);
    lo = FLT_MAX;
    hi = -FLT_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        const float along = (points[i].x - cx) * fit.u[0] + (points[i].z - cz) * fit.u[1];
        lo = std::fmin(lo, along);
        hi = std::fmax(hi, along);
    }
    const float alongMid = 0.5f * (lo + hi);
    const float alongHalf = 0.5f * (hi - lo);
    OrientedRectXZ rect;
    rect.centreX = cx + fit.u[0] * alongMid;
    rect.centreZ = cz + fit.u[1] * alongMid;
    // Scatter across the line can exceed the spread along it, so the axes swap to keep the smaller
    // half extent first.
    const bool crossSmaller = crossHalf <= alongHalf;
    const float* first = crossSmaller ? fit.w : fit.u;
    const float* second = crossSmaller ? fit.u : fit.w;
    rect.axes[0][0] = first[0];
    rect.axes[0][1] = first[1];
    rect.axes[1][0] = second[0];
    rect.axes[1][1] = second[1];
    rect.halfExtents[0] = crossSmaller ? crossHalf : alongHalf;
    rect.halfExtents[1] = crossSmaller ? alongHalf : crossHalf;
    return rect;
}

} // namespace game
