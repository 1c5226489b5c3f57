#include "ai/splines/AISpline.h"

#include "base/core/memory/QeMemorySystem.h"
#include "ui/splines/SegmentedSpline.h"

#include <gtest/gtest.h>

using namespace qevo;
using game::AISpline;
using game::SplineSample;

namespace {

void addKnots(ui::SegmentedSpline& knots, std::initializer_list<QeVector4> points)
{
    for (const QeVector4& p : points)
        ASSERT_EQ(knots.addControlPoint(p, QeVector4{0, 1, 0, 0}), QE_OK);
}

} // namespace

TEST(AISpline, SamplesAlongItsNodes)
{
    ui::SegmentedSpline knots(qeGetSystemPool());
    addKnots(knots, {{0, 0, 0, 1}, {10, 0, 0, 1}, {10, 0, 10, 1}});
    AISpline spline(qeGetSystemPool(), knots, "powerup_spline", AISpline::kMain, nullptr, nullptr);
    EXPECT_FLOAT_EQ(spline.getLength(), 20.0f);
    EXPECT_STREQ(spline.getName(), "powerup_spline");
    struct Case {
        float distance;
        QeVector4 point;
        QeVector4 direction;
        QeVector4 normal;
    };
    const Case cases[] = {
        {5.0f, {5, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}},
        {15.0f, {10, 0, 5, 0}, {0, 0, 1, 0}, {-1, 0, 0, 0}},
        {-3.0f, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}},  // clamped to the start
        {99.0f, {10, 0, 10, 0}, {0, 0, 1, 0}, {-1, 0, 0, 0}}, // clamped to the end
    };
    for (const Case& c : cases) {
        SplineSample s;
        ASSERT_TRUE(spline.sampleAtDistance(c.distance, &s)) << c.distance;
        EXPECT_NEAR(s.point.x, c.point.x, 1e-5f) << c.distance;
        EXPECT_NEAR(s.point.z, c.point.z, 1e-5f) << c.distance;
        EXPECT_NEAR(s.direction.x, c.direction.x, 1e-5f) << c.distance;
        EXPECT_NEAR(s.direction.z, c.direction.z, 1e-5f) << c.distance;
        EXPECT_NEAR(s.normal.x, c.normal.x, 1e-5f) << c.distance;
        EXPECT_NEAR(s.normal.z, c.normal.z, 1e-5f) << c.distance;
    }
}

TEST(AISpline, ClimbingPieceHasAHorizontalDirection)
{
    ui::SegmentedSpline knots(qeGetSystemPool());
    addKnots(knots, {{0, 0, 0, 1}, {3, 4, 0, 1}});
    AISpline spline(qeGetSystemPool(), knots, "x", AISpline::kShortcut, nullptr, nullptr);
    SplineSample s;
    ASSERT_TRUE(spline.sampleAtDistance(2.5f, &s));
    EXPECT_NEAR(s.tangent.y, 0.8f, 1e-5f);
    EXPECT_NEAR(s.direction.x, 1.0f, 1e-5f);
    EXPECT_NEAR(s.direction.y, 0.0f, 1e-5f);
}

TEST(AISpline, OneNodeHasNoSamples)
{
    ui::SegmentedSpline knots(qeGetSystemPool());
    addKnots(knots, {{1, 2, 3, 1}});
    AISpline spline(qeGetSystemPool(), knots, nullptr, AISpline::kPitLane, nullptr, nullptr);
    SplineSample s;
    EXPECT_FALSE(spline.sampleAtDistance(0.0f, &s));
    EXPECT_EQ(spline.getLength(), 0.0f);
}
