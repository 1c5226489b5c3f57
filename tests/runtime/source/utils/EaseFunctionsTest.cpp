// The ease table: the half-way point, the quadratic's quarter points and the ends of each curve.
#include "utils/EaseFunctions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace game;

// Checks each entry of the easeFunctions table against values worked out by hand. A curve takes
// pointers to its start and end values and a position from 0 to 1, and is called through the table
// by its kind, so a new kind below kEaseKindCount is picked up by the loops here. The exponential
// curve needs its own end values.
TEST(EaseFunctions, EveryCurveIsHalfWayAtTheMiddle)
{
    const float a = -3.0f;
    const float b = 5.0f;
    for (uint32_t kind = 0; kind < kEaseKindCount; ++kind)
        EXPECT_FLOAT_EQ(easeFunctions[kind](&a, &b, 0.5f), 1.0f) << "kind " << kind;
}

TEST(EaseFunctions, EndsAndQuarterPoints)
{
    const float a = 2.0f;
    const float b = 10.0f; // b - a = 8
    // The exponential curve starts at half of 2^-10, so over a range of 8 it misses each end by
    // 2^-11 * 8 = 0.0039. That is well above the 1e-5 tolerance, so a curve snapped to its ends
    // would fail.
    const float tail = std::exp2(-11.0f) * 8.0f;
    struct Case {
        uint32_t kind;
        float x;
        float expected;
    };
    const Case cases[] = {
        {kEaseQuadraticInOut, 0.25f, 2.0f + 8.0f * 0.125f},
        {kEaseQuadraticInOut, 0.75f, 2.0f + 8.0f * 0.875f},
        {kEaseCubicInOut, 0.25f, 2.0f + 8.0f * 0.0625f},   // 1/2 (1/2)^3
        {kEaseQuarticInOut, 0.75f, 2.0f + 8.0f * 0.96875f}, // 1 - 1/2 (1/2)^4
        {kEaseSineInOut, 0.25f, 2.0f + 8.0f * 0.5f * (1.0f - std::cos(3.1415927f * 0.25f))},
        {kEaseExponentialInOut, 0.0f, 2.0f + tail}, // the curve never quite reaches its ends
        {kEaseExponentialInOut, 1.0f, 10.0f - tail},
        {kEaseCircularInOut, 0.0f, 2.0f},
        {kEaseCircularInOut, 1.0f, 10.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(easeFunctions[c.kind](&a, &b, c.x), c.expected, 1e-5f) << "kind " << c.kind << " at " << c.x;
    for (uint32_t kind = 0; kind < kEaseKindCount; ++kind) {
        if (kind == kEaseExponentialInOut)
            continue;
        EXPECT_FLOAT_EQ(easeFunctions[kind](&a, &b, 0.0f), a) << "kind " << kind;
        EXPECT_FLOAT_EQ(easeFunctions[kind](&a, &b, 1.0f), b) << "kind " << kind;
    }
}

TEST(EaseFunctions, InOutCurvesAreSymmetric)
{
    const float a = 0.0f;
    const float b = 1.0f;
    // Kinds numbered below the quadratic are left out.
    for (uint32_t kind = kEaseQuadraticInOut; kind < kEaseKindCount; ++kind) {
        for (float x : {0.1f, 0.3f, 0.45f})
            EXPECT_NEAR(easeFunctions[kind](&a, &b, x) + easeFunctions[kind](&a, &b, 1.0f - x), 1.0f, 1e-5f)
                << "kind " << kind << " at " << x;
    }
}
