/*
 * Checks a curve through control points: its segments' coefficients and lengths, and the lookups
 * by fraction, distance and nearest position. Each spline takes its knots first and is then built;
 * the queries read the segments that build made, one fewer than the knots. Most cases use evenly
 * spaced knots on the x axis, where the expected numbers can be worked out by hand.
 */
#include "ui/splines/SegmentedSpline.h"

#include "base/core/memory/QeMemorySystem.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qevo;
using ui::SegmentedSpline;
using ui::SplineSegment;

namespace {

const QeVector4 kUp{0.0f, 1.0f, 0.0f, 0.0f};

QeVector4 point(float x, float y, float z)
{
    return QeVector4{x, y, z, 1.0f};
}

// Leaves w out, so points with w 1 can be compared with coefficients and directions.
void expectNear(const QeVector4& a, const QeVector4& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// A failed ASSERT returns from this helper only; the calling test still goes on.
void buildLine(SegmentedSpline& s, int knots, float step)
{
    for (int i = 0; i < knots; ++i)
        ASSERT_EQ(s.addControlPoint(point(step * float(i), 0.0f, 0.0f), kUp), QE_OK);
    ASSERT_EQ(s.build(), QE_OK);
}

} // namespace

TEST(SegmentedSpline, TwoKnotsMirrorTheirOuterPoints)
{
    SegmentedSpline s(qeGetSystemPool());
    buildLine(s, 2, 10.0f);
    ASSERT_EQ(s.getSegmentCount(), 1u);
    const SplineSegment* seg = s.getSegment(0);
    // Outer points (-10,0,0) and (20,0,0): c1 = P2 - P0 = 20, c0 = 2 P1 = 0.
    expectNear(seg->c[1], point(20.0f, 0.0f, 0.0f));
    expectNear(seg->evaluate(0.0f), point(0.0f, 0.0f, 0.0f));
    // The coefficients hold twice the curve, so evaluate halves them: c1 = 20 gives x = 10 at the
    // end.
    expectNear(seg->evaluate(1.0f), point(10.0f, 0.0f, 0.0f));
    // On this even line a hundredth of the segment is 0.1 long, and 100 times that is 10.
    EXPECT_FLOAT_EQ(seg->getLength(), 100.0f * qeVec3Length(seg->evaluate(0.01f)));
    EXPECT_FLOAT_EQ(s.getTotalLength(), seg->getLength());
}

TEST(SegmentedSpline, EvenCollinearKnotsMeetWithEqualTangents)
{
    SegmentedSpline s(qeGetSystemPool());
    buildLine(s, 3, 10.0f);
    ASSERT_EQ(s.getSegmentCount(), 2u);
    // The inner outer points do not move: c1 of each segment is knot i+1 - knot i-1.
    expectNear(s.getSegment(0)->c[1], point(20.0f, 0.0f, 0.0f));
    expectNear(s.getSegment(1)->c[1], point(20.0f, 0.0f, 0.0f));
    expectNear(s.getSegment(0)->evaluate(1.0f), s.getSegment(1)->evaluate(0.0f));
    expectNear(s.getSegment(0)->evaluateTangent(1.0f), s.getSegment(1)->evaluateTangent(0.0f));
    EXPECT_FLOAT_EQ(s.getSegment(1)->startDistance, s.getSegment(0)->getLength());
}

TEST(SegmentedSpline, OuterPointAtItsAnchorStays)
{
    QeVector4 a = point(1.0f, 2.0f, 3.0f);
    ui::adjustOuterPoint(&a, point(5.0f, 0.0f, 0.0f), point(1.00001f, 2.0f, 3.0f));
    expectNear(a, point(1.0f, 2.0f, 3.0f), 0.0f);
    QeVector4 b = point(-4.0f, 0.0f, 0.0f); // moved to twice the reference's projection
    // The direction from the anchor to b is (-1,0,0) and the reference projects to -3 along it, so
    // twice the projection lands at (6,0,0), on the anchor's other side.
    ui::adjustOuterPoint(&b, point(3.0f, 1.0f, 0.0f), point(0.0f, 0.0f, 0.0f));
    expectNear(b, point(6.0f, 0.0f, 0.0f));
}

TEST(SegmentedSpline, FractionsClampToTheEnds)
{
    SegmentedSpline s(qeGetSystemPool());
    buildLine(s, 4, 10.0f);
    EXPECT_EQ(s.segmentAtFraction(-0.5f), s.getSegment(0));
    EXPECT_EQ(s.segmentAtFraction(1.5f), s.getSegment(2));
    QeMatrix4 m;
    ASSERT_TRUE(s.frameAtFraction(0.5f, &m));
    expectNear(m.row[2], QeVector4{1.0f, 0.0f, 0.0f, 0.0f});
    expectNear(m.row[0], QeVector4{0.0f, 0.0f, -1.0f, 0.0f}); // up x forward
    expectNear(m.row[1], QeVector4{0.0f, 1.0f, 0.0f, 0.0f});
    // The last row's w is 0, where a plain affine matrix would have 1.
    EXPECT_EQ(m.row[3].w, 0.0f);
}

TEST(SegmentedSpline, NearestFractionOfAnInnerKnotIsItsStart)
{
    SegmentedSpline s(qeGetSystemPool());
    for (const QeVector4& p : {point(0, 0, 0), point(10, 0, 0), point(20, 0, 5), point(30, 0, 5)})
        ASSERT_EQ(s.addControlPoint(p, kUp), QE_OK);
    ASSERT_EQ(s.build(), QE_OK);
    // The bend makes the segments unequal, so the knot's fraction comes from distance, not from
    // 1/3 of the segment count.
    EXPECT_FLOAT_EQ(s.nearestFraction(point(10, 0, 0)), s.getSegment(1)->startDistance / s.getTotalLength());
    EXPECT_FLOAT_EQ(s.nearestFraction(point(-50, 0, 0)), 0.0f);
}

TEST(SegmentedSpline, FewerThanTwoKnotsGiveNothing)
{
    SegmentedSpline s(qeGetSystemPool());
    ASSERT_EQ(s.addControlPoint(point(1, 2, 3), kUp), QE_OK);
    ASSERT_EQ(s.build(), QE_OK);
    QeMatrix4 m;
    EXPECT_EQ(s.getSegmentCount(), 0u);
    EXPECT_EQ(s.getTotalLength(), 0.0f);
    EXPECT_EQ(s.segmentAtFraction(0.5f), nullptr);
    EXPECT_FALSE(s.frameAtFraction(0.5f, &m));
    // The lone knot at (1,2,3) is not returned: without segments the point is the origin.
    expectNear(s.pointAtDistance(1.0f), point(0, 0, 0), 0.0f);
    EXPECT_EQ(s.nearestFraction(point(1, 2, 3)), 0.0f);
}

TEST(SegmentedSpline, FarAwayPositionsEndTheFineSearch)
{
    SegmentedSpline s(qeGetSystemPool());
    // Floats near 1.0e7 are a whole unit apart, so adding 0.5 can be lost. The loose bound below
    // is enough, since what matters is that the search ends.
    buildLine(s, 3, 1.0e7f); // half a unit no longer changes these distances
    EXPECT_GE(s.nearestFraction(point(1.0e7f, 0, 0)), 0.0f);
}
