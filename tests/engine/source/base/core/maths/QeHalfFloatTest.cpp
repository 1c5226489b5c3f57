// Float to half conversion: rounding, denormals, exponent 31 and the saturated code.
#include "base/core/maths/QeHalfFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace qevo;

TEST(QeHalfFloat, ConvertsEachValueByTheTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        uint16_t expected;
    } cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {1.0f + 0x1p-11f, 0x3C00},       // tie: stays on the even mantissa
        {1.0f + 3 * 0x1p-11f, 0x3C02},   // tie: rounds up to the even mantissa
        {1.0f + 0x1p-11f + 0x1p-20f, 0x3C01}, // just above the tie
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00},              // exponent 31 is an ordinary exponent
        {100000.0f, 0x7E1A},             // a tie at exponent 31: mantissa 538.5 gives 538
        {131008.0f, 0x7FFF},
        {131039.99f, 0x7FFF},
        {131040.0f, 0x7FFF},
        {200000.0f, 0x7FFF},
        {-200000.0f, 0xFFFF},
        {inf, 0x7FFF},
        {-inf, 0xFFFF},
        {nan, 0x7FFF},
        {-nan, 0xFFFF},
        {0x1p-14f, 0x0400},              // smallest normal
        {1023 * 0x1p-24f, 0x03FF},       // largest denormal
        {0x1p-24f, 0x0001},              // smallest denormal
        {-0x1p-24f, 0x8001},
        {3 * 0x1p-25f, 0x0002},          // denormal tie rounds to even
        {0x1p-25f, 0x0000},              // half the smallest denormal: tie to even zero
        {0x1p-25f + 0x1p-40f, 0x0001},
        {1e-10f, 0x0000},
        {-1e-10f, 0x8000},
        {1e-40f, 0x0000},                // a float denormal
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeFloatToHalf(c.value), c.expected) << c.value;
}

TEST(QeHalfFloat, ArrayHonoursBothStridesAndReturnsTheDestination)
{
    // Source: one float every 12 bytes; destination: one half every 6 bytes, gaps untouched.
    float source[9] = {1.0f, 7, 7, -2.0f, 7, 7, 0.5f, 7, 7};
    uint8_t out[18];
    memset(out, 0xAB, sizeof(out));
    EXPECT_EQ(qeFloatToHalfArray(out, 6, source, 12, 3), out);
    const uint16_t expected[3] = {0x3C00, 0xC000, 0x3800};
    for (int i = 0; i < 3; ++i) {
        uint16_t half;
        memcpy(&half, out + 6 * i, 2);
        EXPECT_EQ(half, expected[i]) << i;
        for (int b = 2; b < 6; ++b)
            EXPECT_EQ(out[6 * i + b], 0xAB) << i;
    }
    EXPECT_EQ(qeFloatToHalfArray(out, 2, source, 4, 0), out);
    EXPECT_EQ(out[0], 0x00); // count 0 writes nothing: still the first result
}
