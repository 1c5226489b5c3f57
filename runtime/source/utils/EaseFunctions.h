// The eight ease curves that cameras and movers share: ease(a, b, x) = a + (b - a) f(x), x in
// [0, 1]. The table is fixed; callers index it by EaseKind.
#pragma once
#include <cstdint>

namespace game {

enum EaseKind : uint32_t {
    kEaseLinear = 0,
    kEaseQuadraticInOut = 1,
    kEaseCubicInOut = 2,
    kEaseQuarticInOut = 3,
    kEaseQuinticInOut = 4,
    kEaseSineInOut = 5,
    kEaseExponentialInOut = 6, // f(0) = 2^-11 and f(1) = 1 - 2^-11, not 0 and 1
    kEaseCircularInOut = 7,    // NaN outside [0, 1]: callers clamp x
    kEaseKindCount = 8,
};

typedef float (*EaseFunction)(const float* a, const float* b, float x);

// Indexed by EaseKind. Every curve but the linear one is symmetric about (0.5, 0.5).
extern const EaseFunction easeFunctions[kEaseKindCount];

} // namespace game
