// The AI's ground-plane helpers: headings, signed angles, cones, the three-point quadratic and
// the oriented rectangle fit of segment bounds.
#include "ai/splines/AIVectorMath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using namespace qevo;

TEST(AIVectorMath, AnglesAndHeadingsOnTheGround)
{
    // Positive when a.z b.x - a.x b.z <= 0.
    struct Case {
        QeVector4 a, b;
        float angle;
        const char* what;
    };
    const float quarter = 1.5707963f;
    const Case cases[] = {
        {{0, 0, 1, 0}, {1, 0, 0, 0}, -quarter, "forward to right: 1 > 0"},
        {{1, 0, 0, 0}, {0, 0, 1, 0}, quarter, "right to forward: -1"},
        {{0, 3, 2, 0}, {0, -5, 7, 0}, 0.0f, "height is ignored"},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(game::qeSignedAngleXZ(c.a, c.b), c.angle, 1e-3f) << c.what;
    EXPECT_EQ(game::qeHeadingXZ(QeVector4{0.0f, 0, -1, 0}), 3.14159265f) << "x = 0 counts positive";
    // std::atan2 gives -pi for a negative zero x with negative z. The helper has to treat both
    // zeros alike, or a heading straight back would flip sign with the sign of a zero.
    EXPECT_EQ(game::qeHeadingXZ(QeVector4{-0.0f, 0, -1, 0}), 3.14159265f);
    EXPECT_NEAR(game::qeHeadingXZ(QeVector4{-1, 0, 0, 0}), -quarter, 1e-6f);
    // Only x and z are scaled: (3, 4) has length 5, so a length of 10 doubles them to 6 and 8. The
    // height stays 7 and w is cleared.
    const QeVector4 set = game::qeVecSetLengthXZ(QeVector4{3, 7, 4, 1}, 10.0f);
    EXPECT_FLOAT_EQ(set.x, 6.0f);
    EXPECT_FLOAT_EQ(set.y, 7.0f);
    EXPECT_FLOAT_EQ(set.z, 8.0f);
    EXPECT_EQ(set.w, 0.0f);
    EXPECT_TRUE(game::qeVecInBoxXZ(QeVector4{1, 100, -1, 0}, 2.0f));
    // The edge is outside: x = 2 fails against a half size of 2. The accepted point above shows
    // that height does not count.
    EXPECT_FALSE(game::qeVecInBoxXZ(QeVector4{2, 0, 0, 0}, 2.0f));
}

TEST(AIVectorMath, ConesQuadraticsAndUnits)
{
    const QeVector4 origin{0, 0, 0, 0}, forward{0, 0, 1, 0};
    // (1, 0, 5) is about 0.2 rad off forward and inside the cone; (5, 0, 1) is about 1.37 rad off.
    // The third point is straight ahead but 11 away, past the range of 10.
    EXPECT_TRUE(game::qeInCone(origin, forward, QeVector4{1, 0, 5, 0}, 1.0f, 10.0f));
    EXPECT_FALSE(game::qeInCone(origin, forward, QeVector4{5, 0, 1, 0}, 1.0f, 10.0f)) << "outside the half angle";
    EXPECT_FALSE(game::qeInCone(origin, forward, QeVector4{0, 0, 11, 0}, 1.0f, 10.0f)) << "out of range";
    EXPECT_FLOAT_EQ(game::qeQuadraticThrough3(3.0f, 0.0f, 1.0f, 2.0f, 0.0f, 1.0f, 4.0f), 9.0f) << "y = x^2";
    // Two equal abscissae would divide by zero, so FLT_MAX is returned as the mark of no answer.
    EXPECT_EQ(game::qeQuadraticThrough3(3.0f, 1.0f, 1.0f, 2.0f, 0.0f, 1.0f, 4.0f), FLT_MAX) << "coinciding abscissae";
    const QeVector4 zero = game::qeUnitOrZero(QeVector4{0, 0, 0, 0});
    EXPECT_EQ(zero.x + zero.y + zero.z, 0.0f);
    // Infinity over an infinite length is NaN, and the helper hands that on; the zero result is
    // for a vector of zero length.
    EXPECT_TRUE(std::isnan(game::qeUnitOrZero(QeVector4{INFINITY, 0, 0, 0}).x));
    EXPECT_EQ(game::qeClampFloat(5.0f, 0.0f, 1.0f), 1.0f);
}

TEST(AIVectorMath, RectangleFitFollowsThePointsLine)
{
    // A band along x from 0 to 10, a metre either side of z = 3, tilted by a slope of 0.1: the
    // least-squares line of z on x (the x range is the larger) is the band's middle.
    QeVector4 points[22];
    for (int i = 0; i < 11; ++i) {
        const float x = float(i), z = 3.0f + 0.1f * x;
        points[2 * i] = QeVector4{x, 0, z + 1.0f, 0};
        points[2 * i + 1] = QeVector4{x, 0, z - 1.0f, 0};
    }
    const game::OrientedRectXZ r = game::fitOrientedRectangleXZ(points, 22);
    // A line of slope 0.1 has direction (1, 0.1) over sqrt(1.01), so cosine is about 0.995. Axis 1
    // runs along the line and axis 0 across it. The middle at x = 5 gives z = 3 + 0.5 = 3.5, and
    // the offsets of 1 in z shrink to 0.995 when measured across the line.
    const float cosine = 1.0f / std::sqrt(1.01f);
    EXPECT_NEAR(r.centreX, 5.0f, 1e-3f);
    EXPECT_NEAR(r.centreZ, 3.5f, 1e-3f);
    EXPECT_NEAR(r.axes[1][0], cosine, 1e-5f) << "along the line";
    EXPECT_NEAR(r.axes[1][1], 0.1f * cosine, 1e-5f);
    EXPECT_NEAR(r.axes[0][0] * r.axes[1][0] + r.axes[0][1] * r.axes[1][1], 0.0f, 1e-6f) << "perpendicular axes";
    EXPECT_NEAR(r.halfExtents[0], cosine, 1e-3f) << "across: the 1 m offsets seen square to the line";
    EXPECT_LT(r.halfExtents[0], r.halfExtents[1]);
}
