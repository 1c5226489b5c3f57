// One cubic segment p(t) = 0.5 (c0 + c1 t + c2 t^2 + c3 t^3), t in [0, 1], as the track splines
// store their Catmull-Rom pieces (the factor 0.5 is kept out of the coefficients).
#pragma once
#include "base/core/maths/QeVector.h"

namespace game {

struct SplineSegment {
    qevo::QeVector4 c[4] = {};
    float length = 0.0f; // 0 until getLength computes it

    qevo::QeVector4 evaluate(float t) const;
    // The unit tangent at t; the zero vector where the derivative vanishes.
    qevo::QeVector4 evaluateTangent(float t) const;
    // A cheap estimate, cached: 100 x the chord over the first hundredth of the segment. Exact for
    // a segment of constant speed; the cache is not cleared when the coefficients change.
    float getLength();
};

} // namespace game
