/*
 * Loads key times and values into a scalar curve with setKeys, then samples it through one helper.
 * The first case also reads back the tangents and inverse spans that setKeys derives. The later
 * ones cover the cycle count, the number of keys accepted and keys that share a time.
 */
#include "base/core/maths/QeKeyframeCurve.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qevo;

namespace {

float at(const KeyframeCurve& c, float t)
{
    // The sentinel survives when evaluate writes nothing, which the check on a curve with no keys
    // relies on.
    float out = -12345.0f;
    c.evaluate(t, &out);
    return out;
}

} // namespace

TEST(KeyframeCurve, ThreeKeysTangentsSpansAndSamples)
{
    const float times[] = {0, 0.5f, 1};
    const float values[] = {0, 1, 0};
    KeyframeCurve c;
    ASSERT_EQ(c.setKeys(times, values, 3, 1.0f), QE_OK);
    const float tangents[3][2] = {{2, 1}, {1, 2}, {0, 1}};
    // Keys 0.5 apart have an inverse span of 1 / 0.5 = 2; the last key has no span after it and
    // reads 1.
    const float spans[3] = {2, 2, 1};
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(c.tangentIn(k), tangents[k][0]) << k;
        EXPECT_FLOAT_EQ(c.tangentOut(k), tangents[k][1]) << k;
        EXPECT_FLOAT_EQ(c.inverseSpan(k), spans[k]) << k;
    }
    struct Sample {
        float t, expect, tolerance;
    };
    static const Sample samples[] = {
        {0, 0, 0}, {0.25f, 0.625f, 1e-6f}, {0.5f, 1, 1e-6f}, {0.75f, 0.625f, 1e-6f},
        {1, 0, 1e-5f}, {-0.25f, 0.625f, 1e-6f}, {1.25f, 0, 1e-5f}, // t above 1 is held at 0.999999
    };
    for (const Sample& s : samples)
        EXPECT_NEAR(at(c, s.t), s.expect, s.tolerance) << "t = " << s.t;
}

TEST(KeyframeCurve, CyclesRepeatTheCurve)
{
    const float times[] = {0, 0.5f, 1};
    const float values[] = {0, 1, 0};
    KeyframeCurve once, twice;
    once.setKeys(times, values, 3, 1.0f);
    twice.setKeys(times, values, 3, 2.0f);
    for (float t : {0.0f, 0.1f, 0.2f, 0.25f, 0.4f})
        EXPECT_FLOAT_EQ(at(twice, t), at(once, 2 * t)) << t;
    // 2 * 0.625 = 1.25 is one whole cycle plus 0.25, so the value at 0.25 comes round again.
    EXPECT_NEAR(at(twice, 0.625f), at(once, 0.25f), 1e-6f);
}

TEST(KeyframeCurve, OneKeyNoKeysAndTooMany)
{
    const float times[6] = {0, 0.2f, 0.4f, 0.6f, 0.8f, 1};
    const float values[6] = {7, 1, 2, 3, 4, 5};
    KeyframeCurve c;
    EXPECT_EQ(at(c, 0.3f), -12345.0f); // no keys: nothing written
    ASSERT_EQ(c.setKeys(times, values, 1, 1.0f), QE_OK);
    for (float t : {-3.0f, 0.0f, 0.5f, 1.0f, 100.0f})
        EXPECT_EQ(at(c, t), 7.0f);
    EXPECT_EQ(c.setKeys(times, values, 6, 1.0f), QE_EINVAL);
    // The rejected call must leave the single key loaded before it in place.
    EXPECT_EQ(c.keyCount(), 1u);
    EXPECT_EQ(c.setKeys(nullptr, values, 2, 1.0f), QE_EINVAL);
    ASSERT_EQ(c.setKeys(times, values, 5, 1.0f), QE_OK);
    EXPECT_NEAR(at(c, 0.2f), 1.0f, 1e-6f); // passes through its keys
    EXPECT_NEAR(at(c, 0.6f), 3.0f, 1e-6f);
}

TEST(KeyframeCurve, EqualTimesGiveUnitInverseSpan)
{
    // Keys 1 and 2 share the time 0.5, so a plain reciprocal of their span would divide by zero.
    const float times[] = {0, 0.5f, 0.5f, 1};
    const float values[] = {0, 1, 2, 3};
    KeyframeCurve c;
    ASSERT_EQ(c.setKeys(times, values, 4, 1.0f), QE_OK);
    EXPECT_EQ(c.inverseSpan(1), 1.0f);
    for (float t = -1.0f; t <= 2.0f; t += 0.05f)
        EXPECT_TRUE(std::isfinite(at(c, t))) << t;
    EXPECT_TRUE(std::isfinite(at(c, std::nanf("")))); // NaN is held at 0.999999 like any large t
}
