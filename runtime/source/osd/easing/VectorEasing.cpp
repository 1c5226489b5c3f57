/*
 * Turns a time t into an eased fraction through a table of functions indexed by kind and curve,
 * and blends two vectors' x, y and z with that fraction. Both public functions test the two
 * numbers against the enums' ranges before they index the table. t is passed on as it comes, so
 * clamping it is up to the caller. No state is kept between calls.
 */
#include "osd/easing/VectorEasing.h"

#include <cmath>

namespace game {

namespace {

constexpr float kHalfPi = 1.57079632679489662f;
constexpr float kPi = 3.14159265358979324f;

typedef float (*EasingFunction)(float t);

float linear(float t) { return t; }

float quadraticIn(float t) { return t * t; }
float quadraticOut(float t) { return -t * (t - 2.0f); }
float quadraticInOut(float t)
{
    const float u = 2.0f * t;
    // The halves meet at u = 1, where both give 0.5. For t = 0.75, u is 1.5 and the second half
    // gives -((0.5 * -1.5) - 1) / 2 = 0.875.
    return u < 1.0f ? u * u / 2.0f : -((u - 1.0f) * (u - 3.0f) - 1.0f) / 2.0f;
}

float cubicIn(float t) { return t * t * t; }
float cubicOut(float t)
{
    const float s = t - 1.0f;
    return s * s * s + 1.0f;
}
float cubicInOut(float t)
{
    const float u = 2.0f * t;
    if (u < 1.0f)
        return u * u * u / 2.0f;
    const float s = u - 2.0f;
    return (s * s * s + 2.0f) / 2.0f;
}

float quarticIn(float t) { return t * t * t * t; }
float quarticOut(float t)
{
    const float s = t - 1.0f;
    // A fourth power is positive on both sides of 0, so it is taken from 1 where the cubic and
    // quintic add theirs: t = 0.5 gives 1 - 0.0625 = 0.9375.
    return -(s * s * s * s - 1.0f);
}
float quarticInOut(float t)
{
    const float u = 2.0f * t;
    if (u < 1.0f)
        return u * u * u * u / 2.0f;
    const float s = u - 2.0f;
    return -(s * s * s * s - 2.0f) / 2.0f;
}

float quinticIn(float t) { return t * t * t * t * t; }
float quinticOut(float t)
{
    const float s = t - 1.0f;
    return s * s * s * s * s + 1.0f;
}
float quinticInOut(float t)
{
    const float u = 2.0f * t;
    if (u < 1.0f)
        return u * u * u * u * u / 2.0f;
    const float s = u - 2.0f;
    return (s * s * s * s * s + 2.0f) / 2.0f;
}

float sineIn(float t) { return 1.0f - std::cos(t * kHalfPi); }
float sineOut(float t) { return std::sin(t * kHalfPi); }
float sineInOut(float t) { return (1.0f - std::cos(kPi * t)) / 2.0f; }

// At t = 0 this gives 2^-10, about 0.001, not 0; at t = 1 it is exactly 1. The out form mirrors
// this, ending at about 0.999.
float exponentialIn(float t) { return std::exp2(10.0f * (t - 1.0f)); }
float exponentialOut(float t) { return 1.0f - std::exp2(-10.0f * t); }
float exponentialInOut(float t)
{
    const float u = 2.0f * t;
    return u < 1.0f ? std::exp2(10.0f * (u - 1.0f)) / 2.0f : (2.0f - std::exp2(-10.0f * (u - 1.0f))) / 2.0f;
}

// Outside 0..1 the roots' arguments go negative: held at 0 rather than giving NaN.
float rootOf(float x) { return x > 0.0f ? std::sqrt(x) : 0.0f; }
float circularIn(float t) { return 1.0f - rootOf(1.0f - t * t); }
float circularOut(float t)
{
    const float s = t - 1.0f;
    return rootOf(1.0f - s * s);
}
float circularInOut(float t)
{
    const float u = 2.0f * t;
    if (u < 1.0f)
        return -(rootOf(1.0f - u * u) - 1.0f) / 2.0f;
    const float s = u - 2.0f;
    return (rootOf(1.0f - s * s) + 1.0f) / 2.0f;
}

// Rows follow EasingKind and columns EasingCurve, so a new curve needs its enumerator, a higher
// kEasingCurves and an entry in each row.
const EasingFunction kEasings[3][kEasingCurves] = {
    {linear, quadraticIn, cubicIn, quarticIn, quinticIn, sineIn, exponentialIn, circularIn},
    {linear, quadraticOut, cubicOut, quarticOut, quinticOut, sineOut, exponentialOut, circularOut},
    {linear, quadraticInOut, cubicInOut, quarticInOut, quinticInOut, sineInOut, exponentialInOut, circularInOut},
};

bool known(int32_t curve, int32_t kind)
{
    return curve >= 0 && curve < kEasingCurves && kind >= kEaseIn && kind <= kEaseInOut;
}

} // namespace

float easingFraction(float t, int32_t curve, int32_t kind)
{
    return known(curve, kind) ? kEasings[kind][curve](t) : 0.0f;
}

qevo::QeVector4 ease(const qevo::QeVector4& start, const qevo::QeVector4& end, float t, int32_t curve, int32_t kind)
{
    if (!known(curve, kind))
        return qevo::QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    // One fraction serves all three components, so the result stays on the straight line between
    // the ends. Quadratic in at t = 0.5 gives 0.25, which takes x from 10 towards 20 as far as
    // 12.5.
    const float f = kEasings[kind][curve](t);
    return qevo::QeVector4{start.x + (end.x - start.x) * f, start.y + (end.y - start.y) * f,
                           start.z + (end.z - start.z) * f, 0.0f};
}

} // namespace game
