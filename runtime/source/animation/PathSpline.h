// A path spline as the kart's spline ride needs it: a polyline of up to kMaxPoints
// points, the parameter t in 0..1 spread evenly over its segments. Owned by whoever sets it up
// (the spline-animation component); read-only while a kart rides it.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

class PathSpline {
public:
    static constexpr uint32_t kMaxPoints = 64;

    // 22 for fewer than two points, more than kMaxPoints or a non-finite coordinate.
    qevo::QEerrno setPoints(const qevo::QeVector4* points, uint32_t count);
    uint32_t getPointCount() const { return count; }

    // The point at t, clamped to 0..1 (w 1); the origin without points.
    qevo::QeVector4 evaluate(float t) const;
    // The sum of the chord lengths.
    float approximateLength() const;
    // Moves t forward by `distance` along the segments; the new t (at most 1), and its point.
    float advance(float t, float distance, qevo::QeVector4* outPoint) const;

private:
    qevo::QeVector4 points[kMaxPoints] = {};
    uint32_t count = 0;
};

} // namespace game
