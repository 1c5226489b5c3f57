// Each curve is written in u = 2x, its first half rising from 0 and its second half mirrored
// onto 1, so the halves meet at 0.5 exactly.
#include "utils/EaseFunctions.h"

#include <cmath>

namespace game {

static constexpr float kPi = 3.1415927f;

static float easeBetween(const float* a, const float* b, float fraction)
{
    // A fraction of 0 gives a and 1 gives b up to rounding. Nothing is clamped, so a fraction
    // outside that range extrapolates past the end points.
    return *a + (*b - *a) * fraction;
}

static float easeLinear(const float* a, const float* b, float x)
{
    return easeBetween(a, b, x);
}

static float easeQuadratic(const float* a, const float* b, float x)
{
    const float u = 2.0f * x;
    if (u < 1.0f)
        return easeBetween(a, b, 0.5f * u * u);
    // The falling half of the parabola: x = 0.75 gives u = 1.5 and 0.875, the mirror of 0.125 at x
    // = 0.25.
    return easeBetween(a, b, -0.5f * ((u - 1.0f) * (u - 3.0f) - 1.0f));
}

static float easeCubic(const float* a, const float* b, float x)
{
    const float u = 2.0f * x;
    if (u < 1.0f)
        return easeBetween(a, b, 0.5f * u * u * u);
    // v runs from -1 to 0 and its odd power keeps the sign, so the fraction climbs from 0.5 to 1.
    const float v = u - 2.0f;
    return easeBetween(a, b, 0.5f * (v * v * v + 2.0f));
}

static float easeQuartic(const float* a, const float* b, float x)
{
    const float u = 2.0f * x;
    if (u < 1.0f)
        return easeBetween(a, b, 0.5f * u * u * u * u);
    const float v = u - 2.0f;
    // An even power loses v's sign, hence the negative factor: v = -1 gives 0.5 and v = 0 gives 1.
    return easeBetween(a, b, -0.5f * (v * v * v * v - 2.0f));
}

static float easeQuintic(const float* a, const float* b, float x)
{
    const float u = 2.0f * x;
    if (u < 1.0f)
        return easeBetween(a, b, 0.5f * u * u * u * u * u);
    const float v = u - 2.0f;
    return easeBetween(a, b, 0.5f * (v * v * v * v * v + 2.0f));
}

static float easeSine(const float* a, const float* b, float x)
{
    // The cosine falls from 1 to -1 over half a turn, which maps to 0 up to 1.
    return easeBetween(a, b, -0.5f * (std::cos(kPi * x) - 1.0f));
}

static float easeExponential(const float* a, const float* b, float x)
{
    const float u = 2.0f * x;
    if (u < 1.0f)
        return easeBetween(a, b, 0.5f * std::exp2(10.0f * (u - 1.0f)));
    return easeBetween(a, b, 0.5f * (2.0f - std::exp2(-10.0f * (u - 1.0f))));
}

static float easeCircular(const float* a, const float* b, float x)
{
    const float u = 2.0f * x;
    if (u < 1.0f)
        return easeBetween(a, b, -0.5f * (std::sqrt(1.0f - u * u) - 1.0f));
    const float v = u - 2.0f;
    return easeBetween(a, b, 0.5f * (std::sqrt(1.0f - v * v) + 1.0f));
}

// The order must match EaseKind, because callers index by position. An enumerator added without
// its function here would leave a null entry that still compiles.
const EaseFunction easeFunctions[kEaseKindCount] = {
    easeLinear, easeQuadratic, easeCubic, easeQuartic, easeQuintic, easeSine, easeExponential, easeCircular,
};

} // namespace game
