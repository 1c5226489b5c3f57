// The shared geometric and text helpers.
#include "utils/GeometryHelpers.h"
#include "utils/OrientedBox.h"
#include "utils/TextHelpers.h"

#include "base/core/maths/QeCatmullRomCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace game;
using qevo::QeMatrix4;
using qevo::QeVector4;

// Exercises free helpers with small inputs whose results can be worked out by hand: text parsed
// into vectors, team text keys, curve, plane and transform arithmetic, and the overlap of oriented
// boxes. Most tests are independent calls; the exceptions are the team text, whose calls share one
// buffer, and the factor combiner, which carries its state from one factor to the next. Degenerate
// input is checked beside the ordinary cases.
TEST(VectorFromText, PartsFillXYZInOrder)
{
    struct Case {
        const char* text;
        uint32_t read;
        float x, y, z;
    };
    // The vector starts as (7, 8, 9): parts that are not there keep their component.
    const Case cases[] = {
        {"1.5,2,3,9", 3, 1.5f, 2.0f, 3.0f},
        {"4", 1, 4.0f, 8.0f, 9.0f},
        {"4,-5", 2, 4.0f, -5.0f, 9.0f},
        {"", 1, 0.0f, 8.0f, 9.0f},
        {",,", 3, 0.0f, 0.0f, 0.0f},
        {"abc,1e2", 2, 0.0f, 100.0f, 9.0f},
        {" 2 , 3 ,4", 3, 2.0f, 3.0f, 4.0f},
    };
    for (const Case& c : cases) {
        QeVector4 v{7.0f, 8.0f, 9.0f, 1.0f};
        EXPECT_EQ(vectorFromText(c.text, &v), c.read) << c.text;
        EXPECT_FLOAT_EQ(v.x, c.x) << c.text;
        EXPECT_FLOAT_EQ(v.y, c.y) << c.text;
        EXPECT_FLOAT_EQ(v.z, c.z) << c.text;
        EXPECT_EQ(v.w, 1.0f) << c.text;
    }
}

TEST(VectorFromText, MalformedTextIsBounded)
{
    QeVector4 v{7.0f, 8.0f, 9.0f, 0.0f};
    EXPECT_EQ(vectorFromText(nullptr, &v), 0u);
    EXPECT_EQ(vectorFromText("1", nullptr), 0u);
    // Only the number is cut to 63 characters. The rest of the long part is skipped up to its
    // comma, so the 2 still lands in y. 1e62 is beyond the float range, hence the infinity.
    const std::string longPart = "1" + std::string(500, '0') + ",2";
    EXPECT_EQ(vectorFromText(longPart.c_str(), &v), 2u);
    EXPECT_TRUE(std::isinf(v.x)) << "read from its first 63 characters: 1e62";
    EXPECT_EQ(v.y, 2.0f);
}

TEST(LocalisedTeamText, OneSharedBufferOverwritten)
{
    const char* first = localisedTeamText(0, 0);
    // The copy is needed because the next call overwrites the text that first points to.
    const std::string firstText = first;
    EXPECT_EQ(firstText, "lng_team_red");
    const char* second = localisedTeamText(1, 1);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "lng_team_short_blue");
    // An unknown team leaves just the prefix, and an unknown form leaves just the team name.
    EXPECT_STREQ(localisedTeamText(99, 0), "lng_team_");
    EXPECT_STREQ(localisedTeamText(1, 99), "blue");
}

TEST(GeometryHelpers, KeyframeCubicWithUnitTensionsIsCatmullRom)
{
    // The curve runs from the second point to the third; the outer two only shape it.
    const float points[4] = {0.0f, 1.0f, 4.0f, 2.0f};
    for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 0.99f}) {
        const QeVector4 v = keyframeCubic(QeVector4{points[0], 0, 0, 0}, QeVector4{points[1], 0, 0, 0},
                                          QeVector4{points[2], 0, 0, 0}, QeVector4{points[3], 0, 0, 0}, 1.0f, 1.0f, t);
        EXPECT_NEAR(v.x, qevo::qeCatmullRomEvaluate(points, 4, t), 1e-5f) << t;
    }
    // At t = 1 the result is the third point whatever the tensions are.
    const QeVector4 end = keyframeCubic(QeVector4{}, QeVector4{1, 2, 3, 0}, QeVector4{5, 6, 7, 0}, QeVector4{}, 0.3f, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(end.x, 5.0f);
    EXPECT_FLOAT_EQ(end.z, 7.0f);
}

TEST(GeometryHelpers, FactorCombinerKeepsOnlyTheSmallestSlowdown)
{
    struct Case {
        float factors[4];
        float expect;
    };
    // Factors above 1 multiply, as in 2 * 1.5 = 3, while of those below 1 only the smallest
    // counts, in whichever order they come. The fourth row mixes both: 2 * 0.5 = 1, with 0.8 and
    // 0.9 dropped. Two factors of 0.5 give 0.5, not 0.25.
    const Case cases[] = {
        {{2.0f, 1.5f, 1.0f, 1.0f}, 3.0f},
        {{0.5f, 0.8f, 1.0f, 1.0f}, 0.5f},
        {{0.8f, 0.5f, 1.0f, 1.0f}, 0.5f},
        {{0.8f, 2.0f, 0.5f, 0.9f}, 1.0f},
        {{0.5f, 0.5f, 1.0f, 1.0f}, 0.5f},
    };
    for (const Case& c : cases) {
        FactorCombiner combiner;
        for (float f : c.factors)
            combiner.apply(f);
        EXPECT_FLOAT_EQ(combiner.combined, c.expect) << c.factors[0] << " " << c.factors[1];
    }
}

TEST(GeometryHelpers, PlaneFromThreePoints)
{
    // The edges (1, 0, 0) and (0, 0, -1) have the cross product (0, 1, 0), so the order of the
    // points sets the side the normal faces. w is the normal dotted with a point on the plane, +2
    // here, not its negative.
    const QeVector4 plane = planeFromPoints(QeVector4{0, 2, 0, 0}, QeVector4{1, 2, 0, 0}, QeVector4{0, 2, -1, 0});
    EXPECT_FLOAT_EQ(plane.x, 0.0f);
    EXPECT_FLOAT_EQ(plane.y, 1.0f);
    EXPECT_FLOAT_EQ(plane.z, 0.0f);
    EXPECT_FLOAT_EQ(plane.w, 2.0f);
    // Points on one line have a zero cross product; the normal must come back as zero rather than
    // NaN.
    const QeVector4 line = planeFromPoints(QeVector4{0, 0, 0, 0}, QeVector4{1, 0, 0, 0}, QeVector4{2, 0, 0, 0});
    EXPECT_EQ(line.x, 0.0f);
    EXPECT_EQ(line.y, 0.0f);
    EXPECT_EQ(line.z, 0.0f);
}

TEST(GeometryHelpers, PointReprojection)
{
    const QeVector4 a{1.0f, 1.0f, 1.0f, 0.0f};
    QeVector4 p{1.00005f, 1.0f, 1.0f, 0.0f}; // within 0.0001 of a: no direction
    reprojectPoint(&p, QeVector4{9, 9, 9, 0}, a);
    EXPECT_EQ(p.x, 1.00005f);
    EXPECT_EQ(p.y, 1.0f);

    QeVector4 q{4.0f, 1.0f, 1.0f, 0.0f};
    // Only the part along u matters: the second point lies 6 away from a in y, yet y stays 1.
    reprojectPoint(&q, QeVector4{3.0f, 7.0f, 1.0f, 0.0f}, a); // u = +x, (q' - a) . u = 2
    EXPECT_FLOAT_EQ(q.x, 5.0f);
    EXPECT_FLOAT_EQ(q.y, 1.0f);
    EXPECT_FLOAT_EQ(q.z, 1.0f);
}

TEST(GeometryHelpers, LerpAndOrthonormalise)
{
    // w is set to 0 and not interpolated, which would have given 6.
    const QeVector4 v = lerpVector(QeVector4{0, 2, 4, 5}, QeVector4{10, 4, 0, 9}, 0.25f);
    EXPECT_FLOAT_EQ(v.x, 2.5f);
    EXPECT_FLOAT_EQ(v.y, 2.5f);
    EXPECT_FLOAT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.w, 0.0f);

    QeMatrix4 m;
    m.row[0] = QeVector4{2, 0, 0, 0};
    // Taking away the part along the first row leaves (0, 3, 0), which is then scaled to length 1.
    m.row[1] = QeVector4{1, 3, 0, 0}; // skewed towards x
    m.row[2] = QeVector4{0, 0, 9, 0};
    m.row[3] = QeVector4{5, 6, 7, 0};
    orthonormaliseTransform(&m);
    const float expect[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(m.row[r].x, expect[r][0], 1e-6f) << r;
        EXPECT_NEAR(m.row[r].y, expect[r][1], 1e-6f) << r;
        EXPECT_NEAR(m.row[r].z, expect[r][2], 1e-6f) << r;
    }
    EXPECT_EQ(m.row[3].x, 5.0f);
    // The translation is kept, but its w is forced from 0 to 1.
    EXPECT_EQ(m.row[3].w, 1.0f);

    QeMatrix4 bad;
    bad.row[0] = QeVector4{INFINITY, 0, 0, 0};
    bad.row[1] = QeVector4{0, 1, 0, 0};
    bad.row[2] = QeVector4{0, 0, 0, 0};
    bad.row[3] = QeVector4{0, 0, 0, 0};
    orthonormaliseTransform(&bad);
    EXPECT_TRUE(std::isnan(bad.row[0].x)) << "an infinite axis becomes NaN";
}

namespace {

// Builds a box turned about the y axis, with unit axes at right angles to each other. At 90
// degrees axes[0] is (0, 0, -1), so hx then reaches along z.
OrientedBox box(float cx, float cy, float cz, float yawDegrees, float hx, float hy, float hz)
{
    const float a = yawDegrees * 3.14159265f / 180.0f;
    OrientedBox b;
    b.centre = QeVector4{cx, cy, cz, 0.0f};
    b.axes[0] = QeVector4{std::cos(a), 0.0f, -std::sin(a), 0.0f};
    b.axes[1] = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    b.axes[2] = QeVector4{std::sin(a), 0.0f, std::cos(a), 0.0f};
    b.halfExtents[0] = hx;
    b.halfExtents[1] = hy;
    b.halfExtents[2] = hz;
    return b;
}

} // namespace

TEST(OrientedBox, TouchingApartAndCrossed)
{
    struct Case {
        const char* what;
        OrientedBox a, b;
        bool overlap;
    };
    // Touching counts as overlap: centres 2 apart equal the half extents 1 + 1. The missed corner
    // is apart only along the turned box's own axis: on x the reach 1 + 1.414 exceeds 2.3, but on
    // the diagonal the centres are 3.25 apart against 2.414. The crossed planks overlap although
    // neither has a corner inside the other.
    const Case cases[] = {
        {"touching faces", box(0, 0, 0, 0, 1, 1, 1), box(2, 0, 0, 0, 1, 1, 1), true},
        {"apart along x", box(0, 0, 0, 0, 1, 1, 1), box(2.01f, 0, 0, 0, 1, 1, 1), false},
        {"apart along y", box(0, 0, 0, 0, 1, 1, 1), box(0, 3, 0, 30, 1, 1, 1), false},
        {"crossed planks", box(0, 0, 0, 0, 5, 0.5f, 0.5f), box(0, 0, 0, 90, 5, 0.5f, 0.5f), true},
        {"rotated corner misses", box(0, 0, 0, 0, 1, 1, 1), box(2.3f, 0, 2.3f, 45, 1, 1, 1), false},
        {"rotated corner reaches", box(0, 0, 0, 0, 1, 1, 1), box(2.3f, 0, 0, 45, 1, 1, 1), true},
        {"contained", box(0, 0, 0, 10, 4, 4, 4), box(0.5f, 0, 0, 70, 0.5f, 0.5f, 0.5f), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orientedBoxesOverlap(c.a, c.b), c.overlap) << c.what;
        // The answer must not depend on which box comes first.
        EXPECT_EQ(orientedBoxesOverlap(c.b, c.a), c.overlap) << c.what << " (swapped)";
    }
}
