// Parameter drivers: raw slots take their target, graph slots smooth toward it and map it, the
// direct write bypasses both, and the mapping clamps its input range.
#include "animation/AnimParameterDriver.h"

#include <gtest/gtest.h>

using namespace game;

TEST(AnimGraphMap, MapsLinearlyAndClamps)
{
    struct Case {
        AnimGraphValues graph;
        float in;
        float out;
    };
    const Case cases[] = {
        {{1, 0, 0, 1, 0, 1}, 0.25f, 0.25f},   {{1, 0, 0, 1, 0, 1}, -3.0f, 0.0f},  {{1, 0, 0, 1, 0, 1}, 7.0f, 1.0f},
        {{1, 0, 0, 2, 10, 20}, 1.0f, 15.0f},  {{1, 0, -1, 1, 1, -1}, 0.5f, -0.5f}, // a falling output range
        {{1, 0, 2, 2, 3, 4}, 2.0f, 3.0f},      // an empty input range gives the low output
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(animGraphMap(c.graph, c.in), c.out) << c.in;
}

TEST(AnimParameterDriver, RawFixedAndDirectUpdates)
{
    AnimParameterDriver raw;
    raw.bind(nullptr, 3, false);
    raw.update(0.7f, 0.5f, false);
    EXPECT_FLOAT_EQ(raw.getValue(), 0.7f);
    EXPECT_FLOAT_EQ(raw.getOutput(), 0.7f);

    AnimParameterDriver fixed;
    fixed.bind(nullptr, 4, true);
    fixed.update(1.0f, 0.5f, false); // 0 + (1 - 0) x 1 per second x 0.5 s
    EXPECT_FLOAT_EQ(fixed.getValue(), 0.5f);
    fixed.update(1.0f, 0.0f, false); // a zero step only re-writes
    EXPECT_FLOAT_EQ(fixed.getValue(), 0.5f);
    fixed.update(3.0f, 1.0f, false);
    EXPECT_FLOAT_EQ(fixed.getValue(), 3.0f);
    EXPECT_FLOAT_EQ(fixed.getOutput(), 1.0f); // mapped into [0, 1]
    fixed.update(-2.0f, 0.25f, true);
    EXPECT_FLOAT_EQ(fixed.getValue(), -2.0f);

    AnimParameterDriver named;
    named.bindNamed(nullptr, 5, "kart_anim.no_such_record"); // missing values read 0
    named.clearGraphFlag();
    named.update(2.5f, 0.1f, false);
    EXPECT_FLOAT_EQ(named.getOutput(), 2.5f);
    EXPECT_FALSE(named.hasGraph());
}

TEST(AnimVectorParameterDriver, SmoothsEachComponentTowardItsTarget)
{
    AnimVectorParameterDriver driver;
    driver.bind(nullptr, 1);
    driver.update(qevo::QeVector4{1, -1, 0.5f, 2}, 0.5f);
    const qevo::QeVector4& v = driver.getValue();
    EXPECT_FLOAT_EQ(v.x, 0.5f);
    EXPECT_FLOAT_EQ(v.y, -0.5f);
    EXPECT_FLOAT_EQ(v.z, 0.25f);
    EXPECT_FLOAT_EQ(v.w, 1.0f);
}
