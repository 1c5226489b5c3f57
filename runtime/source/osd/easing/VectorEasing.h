// Easing curves that move a vector from a start to an end value as t runs from 0 to 1: the
// standard in, out and in-out forms of eight curves. x, y and z are eased; w of a result is 0.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

enum EasingCurve : int32_t {
    kEaseLinear = 0,
    kEaseQuadratic = 1,
    kEaseCubic = 2,
    kEaseQuartic = 3,
    kEaseQuintic = 4,
    kEaseSine = 5,
    kEaseExponential = 6,
    kEaseCircular = 7,
    kEasingCurves = 8,
};

enum EasingKind : int32_t {
    kEaseIn = 0,
    kEaseOut = 1,
    kEaseInOut = 2,
};

// The eased fraction of `curve` (0 when the curve or kind is unknown).
float easingFraction(float t, int32_t curve, int32_t kind);

// start + (end - start) * f(t); an unknown curve or kind gives the zero vector.
qevo::QeVector4 ease(const qevo::QeVector4& start, const qevo::QeVector4& end, float t, int32_t curve, int32_t kind);

} // namespace game
