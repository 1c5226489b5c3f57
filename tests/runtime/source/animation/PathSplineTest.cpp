// The path spline: loading a spline document in both forms, evaluating by parameter, walking
// by distance (with the repeated-knot case) and the documents it refuses.
#include "animation/PathSpline.h"

#include "engine/source/base/core/xml/QeXmlTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace qevo;
using game::PathSpline;

namespace {

// Wraps the knots in the nesting the loader requires: IXOAsset, then ResourceData, then Spline.
// The refused documents further down each break that nesting or are cut short.
std::string splineDocument(const std::string& splineAttributes, const std::string& knots)
{
    return "<IXOAsset><ResourceData><Spline " + splineAttributes + ">" + knots +
           "</Spline></ResourceData></IXOAsset>";
}

// Knots along the authored x axis at the given x values.
std::string knotsAlongX(std::initializer_list<float> xs)
{
    // std::to_string writes six decimals, so 4 becomes "4.000000"; the values used here survive
    // that exactly.
    std::string out;
    for (float x : xs)
        out += "<Knot x=\"" + std::to_string(x) + "\" y=\"0\" z=\"0\"/>";
    return out;
}

// Opens, loads and closes, and reports the first error. A failed open skips the load, but the
// close runs either way. Its error shows only if the load succeeded, and the spline then keeps the
// points it has read.
QEerrno loadFrom(const std::string& bytes, PathSpline& spline)
{
    qetest::XmlDoc doc(bytes, 2048);
    QEerrno err = doc.reader.open();
    if (err == QE_OK)
        err = spline.load(doc.reader);
    const QEerrno closed = doc.reader.close(); // a document cut short after a whole tag shows here
    return err != QE_OK ? err : closed;
}

// A spline loaded and ready to evaluate. The pool is declared before the spline that allocates
// from it, so it is destroyed after it.
struct LoadedSpline {
    explicit LoadedSpline(const std::string& text, const char* interpolation = "catmull rom") : spline(pool)
    {
        spline.setInterpolation(interpolation);
        EXPECT_EQ(loadFrom(text, spline), QE_OK);
    }
    QeVector4 at(float x) const
    {
        // The fill value lies outside the points expected here, so an evaluation that writes
        // nothing can't pass for a result.
        QeVector4 p{-99.0f, -99.0f, -99.0f, -99.0f};
        spline.evaluate(x, &p);
        return p;
    }
    qetest::QeTestPool pool;
    PathSpline spline;
};

// The w component must be exactly 0, while x, y and z are allowed rounding.
void expectPoint(const QeVector4& p, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(p.x, x, 1e-4f) << what;
    EXPECT_NEAR(p.y, y, 1e-4f) << what;
    EXPECT_NEAR(p.z, z, 1e-4f) << what;
    EXPECT_EQ(p.w, 0.0f) << what;
}

} // namespace

TEST(PathSpline, ReadsTextAndBinaryFormsAlikeWithZUpTurnedYUp)
{
    // The Other element sits between knots and must be skipped without ending the list. The second
    // Knot has no y or z, which tests the defaults.
    const std::string text = splineDocument("name=\"cam\" count=\"3\" closed=\"true\"",
                                            "<Knot x=\"1\" y=\"2\" z=\"3\"/><Other x=\"9\"/><Knot x=\"4\"/>"
                                            "<Knot x=\"5\" y=\"-6\" z=\"7\"/>");
    // The same document is loaded as text and as its binary form, and both must meet the same
    // expectations.
    for (const std::string& bytes : {text, qetest::xmlToBinary(text, 1)}) {
        ASSERT_FALSE(bytes.empty());
        qetest::QeTestPool pool;
        PathSpline spline(pool);
        spline.setInterpolation("linear");
        ASSERT_EQ(loadFrom(bytes, spline), QE_OK);
        ASSERT_EQ(spline.getPointCount(), 3u) << "only Knot elements are points";
        EXPECT_TRUE(spline.isClosed());
        QeVector4 p{};
        // Three points make two segments, so 0, 0.5 and 1 fall exactly on the knots. The spline is
        // marked closed, yet 1 is still expected to give the last knot and not the first again.
        spline.evaluate(0.0f, &p);
        expectPoint(p, 1.0f, 3.0f, -2.0f, "(x, y, z) stored as (x, z, -y)");
        spline.evaluate(0.5f, &p);
        expectPoint(p, 4.0f, 0.0f, 0.0f, "absent coordinates are 0");
        spline.evaluate(1.0f, &p);
        expectPoint(p, 5.0f, 7.0f, 6.0f, "last");
    }
}

TEST(PathSpline, EvaluatesByParameter)
{
    // The capital letter is deliberate input: the name of the interpolation is matched without
    // case, as the other tests pass "linear".
    LoadedSpline linear(splineDocument("", knotsAlongX({0.0f, 10.0f, 30.0f})), "Linear");
    LoadedSpline curved(splineDocument("", "<Knot x=\"0\"/><Knot x=\"10\" y=\"10\"/><Knot x=\"20\"/>"));
    EXPECT_EQ(linear.spline.getInterpolation(), PathSpline::kLinear);
    EXPECT_EQ(curved.spline.getInterpolation(), PathSpline::kCatmullRom);
    struct Case {
        const LoadedSpline* loaded;
        float x;
        QeVector4 expected;
        const char* what;
    };
    // The parameter is spread evenly over the segments, not over the distance. With points at 0,
    // 10 and 30, 0.75 is 1.5 segments along, halfway between 10 and 30, which gives 20.
    const Case cases[] = {
        {&linear, 0.0f, {0, 0, 0, 0}, "0 is the first point"},
        {&linear, 1.0f, {30, 0, 0, 0}, "1 is the last point"},
        {&linear, 1.5f, {30, 0, 0, 0}, "beyond 1 stays on the last point"},
        {&linear, -0.5f, {0, 0, 0, 0}, "below 0 stays on the first point"},
        {&linear, NAN, {0, 0, 0, 0}, "NaN gives the first point"},
        {&linear, 0.5f, {10, 0, 0, 0}, "the middle of three points, whatever their spacing"},
        {&linear, 0.75f, {20, 0, 0, 0}, "straight between points"},
        {&curved, 0.5f, {10, 0, -10, 0}, "the curve passes through its points"},
        // Open end: P0 = P1 = (0,0,0), P2 = (10,0,-10), P3 = (20,0,0); at t = 0.5 the curve is
        // 0.5 (1.125 P1 - 0.125 P0 + 1.125 P2 - 0.125 P3) = (4.375, 0, -5.625).
        {&curved, 0.25f, {4.375f, 0, -5.625f, 0}, "Catmull-Rom between the first two points"},
    };
    for (const Case& c : cases)
        expectPoint(c.loaded->at(c.x), c.expected.x, c.expected.y, c.expected.z, c.what);
}

TEST(PathSpline, MeasuresSegmentsAlongTheCurve)
{
    // Evenly spaced knots on a line keep the curve on that line, end segments included, so each
    // segment measures its spacing of 4 and the three add up to 12.
    LoadedSpline straight(splineDocument("", knotsAlongX({0.0f, 4.0f, 8.0f, 12.0f})));
    ASSERT_EQ(straight.spline.getPointCount(), 4u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(straight.spline.getSegmentLength(i), 4.0f, 1e-5f) << i;
    EXPECT_NEAR(straight.spline.approximateLength(), 12.0f, 1e-4f);
    // The curve through (0,0), (10,10), (20,0) bends away from its chords: each segment measures
    // more than its chord of 14.142.
    LoadedSpline curved(splineDocument("", "<Knot x=\"0\"/><Knot x=\"10\" y=\"10\"/><Knot x=\"20\"/>"), "linear");
    // The lower bound is the chord, the square root of 200. The upper one is just under twice
    // that, loose enough not to depend on how finely the curve is sampled.
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_GT(curved.spline.getSegmentLength(i), 14.1422f) << "even for linear evaluation";
        EXPECT_LT(curved.spline.getSegmentLength(i), 28.0f);
    }
    EXPECT_NEAR(curved.spline.getSegmentLength(0), curved.spline.getSegmentLength(1), 1e-4f) << "mirror images";
}

TEST(PathSpline, WalksByDistance)
{
    // Five points 4 apart: four segments of length 4; x = u / 4.
    LoadedSpline even(splineDocument("", knotsAlongX({0.0f, 4.0f, 8.0f, 12.0f, 16.0f})), "linear");
    struct Case {
        const LoadedSpline* loaded;
        float fromU;
        float distance;
        float toU; // the returned parameter times the segment count
        float pointX;
        const char* what;
    };
    // Distances are divided by the segment length of 4: from 2.5, -6 is 1.5 segments back, to 1.
    // Past an end the parameter runs on at the same rate, 3.5 + 10 / 4 = 6, which is returned as 6
    // / 4 = 1.5, while the point stays on the last knot.
    const Case cases[] = {
        {&even, 2.5f, -6.0f, 1.0f, 4.0f, "backwards one and a half segments"},
        {&even, 0.5f, 6.0f, 2.0f, 8.0f, "forwards one and a half segments"},
        {&even, 1.25f, 1.0f, 1.5f, 6.0f, "within a segment"},
        {&even, 3.5f, 10.0f, 6.0f, 16.0f, "past the end: beyond 1, the point the last"},
        {&even, 0.5f, -10.0f, -2.0f, 0.0f, "past the start: below 0, the point the first"},
        {&even, 2.0f, 0.0f, 2.0f, 8.0f, "no distance, no move"},
    };
    for (const Case& c : cases) {
        const uint32_t segments = c.loaded->spline.getPointCount() - 1;
        QeVector4 point{-99.0f, -99.0f, -99.0f, -99.0f};
        const float to = c.loaded->spline.advanceByDistance(c.fromU / float(segments), c.distance, &point);
        // The assertion comes first because the comparisons that follow say little about a result
        // that isn't a number.
        ASSERT_TRUE(std::isfinite(to)) << c.what;
        EXPECT_NEAR(to * float(segments), c.toU, 1e-4f) << c.what;
        expectPoint(point, c.pointX, 0.0f, 0.0f, c.what);
    }
}

TEST(PathSpline, AWalkPassesOverZeroLengthSegments)
{
    // Four equal knots in a row: the curve of the segment between the middle two stands still
    // (its measure is rounding only).
    LoadedSpline repeated(splineDocument("", knotsAlongX({0.0f, 5.0f, 5.0f, 5.0f, 5.0f, 10.0f})), "linear");
    // Six knots make segments 0 to 4. Segment 2 has 5 at both ends and on both sides, so its curve
    // doesn't move. Segments 1 and 3 also start and end at 5, but their outer neighbours, 0 and
    // 10, pull the curve out and back, so they do have length.
    const PathSpline& spline = repeated.spline;
    ASSERT_LT(spline.getSegmentLength(2), 1e-4f);
    // The lengths are taken from the spline itself, so the cases hold whatever the exact measure
    // of those loops is.
    const float half1 = 0.5f * spline.getSegmentLength(1);
    const float half3 = 0.5f * spline.getSegmentLength(3);
    ASSERT_GT(half1, 0.0f);
    ASSERT_GT(half3, 0.0f);
    struct Case {
        float fromU;
        float distance;
        float toU;
    };
    // From 1.5, half of segment 1 reaches 2, segment 2 costs nothing, and half of segment 3 ends
    // at 3.5. The second case is the same walk in reverse. The last two start inside the still
    // segment, where all the distance must be spent in the neighbour.
    const Case cases[] = {
        {1.5f, half1 + half3, 3.5f},
        {3.5f, -(half1 + half3), 1.5f},
        {2.5f, half3, 3.5f},   // from inside the still segment
        {2.5f, -half1, 1.5f},
    };
    for (const Case& c : cases) {
        QeVector4 point{};
        const float to = spline.advanceByDistance(c.fromU / 5.0f, c.distance, &point);
        EXPECT_NEAR(to * 5.0f, c.toU, 1e-4f) << c.fromU << " by " << c.distance;
        EXPECT_TRUE(std::isfinite(point.x));
    }
}

TEST(PathSpline, AWalkOnASplineOfRepeatedKnotsStaysFinite)
{
    // Here every segment measures exactly 0, so dividing a distance by a segment's length would
    // give infinity or NaN, and no segment can use the distance up.
    LoadedSpline same(splineDocument("", knotsAlongX({0.0f, 0.0f, 0.0f})));
    ASSERT_EQ(same.spline.getSegmentLength(0), 0.0f);
    ASSERT_EQ(same.spline.getSegmentLength(1), 0.0f);
    for (float x : {0.0f, 0.25f, 0.5f, 0.9f}) {
        for (float d : {-2.0f, 0.0f, 2.0f}) {
            QeVector4 point{};
            const float to = same.spline.advanceByDistance(x, d, &point);
            EXPECT_TRUE(std::isfinite(to)) << x << " by " << d;
            expectPoint(point, 0.0f, 0.0f, 0.0f, "the only place there is");
        }
    }
}

TEST(PathSpline, LeavesTheOutputAloneWithoutTwoPointsOrAtTheEnd)
{
    // One point makes no segment: evaluating writes nothing, and a walk returns 0 whatever
    // parameter it was given.
    LoadedSpline one(splineDocument("", knotsAlongX({5.0f})));
    LoadedSpline two(splineDocument("", knotsAlongX({0.0f, 1.0f})));
    const QeVector4 untouched{-99.0f, -99.0f, -99.0f, -99.0f};
    QeVector4 point = untouched;
    one.spline.evaluate(0.5f, &point);
    EXPECT_EQ(point.x, untouched.x);
    EXPECT_EQ(one.spline.advanceByDistance(0.5f, 1.0f, &point), 0.0f);
    EXPECT_EQ(one.spline.approximateLength(), 0.0f);
    // With two points a walk forwards from 1 has nowhere to go: it returns 1 and doesn't write the
    // point, unlike a walk that runs past the end from inside the spline.
    EXPECT_EQ(two.spline.advanceByDistance(1.0f, 1.0f, &point), 1.0f) << "already at the end";
    EXPECT_EQ(point.x, untouched.x);
}

TEST(PathSpline, RefusesMalformedDocuments)
{
    struct Case {
        std::string text;
        QEerrno expected;
    };
    // A missing or wrongly named level gives QE_ENOMSG; a document that breaks off or whose tags
    // don't match gives QE_EIO. The spline must end with no points in both groups, even where a
    // whole knot was read before the fault.
    const Case cases[] = {
        {"<IXOAsset><Spline><Knot x=\"1\"/><Knot x=\"2\"/></Spline></IXOAsset>", QE_ENOMSG}, // no ResourceData
        {"<IXOAsset><ResourceData/></IXOAsset>", QE_ENOMSG},
        {"<Other><ResourceData><Spline/></ResourceData></Other>", QE_ENOMSG},
        {"<IXOAsset><ResourceData><Spline><Knot x=\"1\"/><Knot x=\"2\"", QE_EIO}, // cut inside a tag
        {"<IXOAsset><ResourceData><Spline><Knot x=\"1\"/><Knot x=\"2\"></Spline></ResourceData></IXOAsset>",
         QE_EIO},
    };
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        PathSpline spline(pool);
        EXPECT_EQ(loadFrom(c.text, spline), c.expected) << c.text;
        EXPECT_EQ(spline.getPointCount(), 0u) << c.text;
    }
    {
        qetest::QeTestPool pool;
        PathSpline spline(pool);
        EXPECT_EQ(loadFrom("<IXOAsset><ResourceData><Spline><Knot x=\"1\"/><Knot x=\"2\"/>", spline), QE_EIO)
            << "cut after a whole knot: the knots read stand, the close reports the fault";
    }
    {
        qetest::QeTestPool pool;
        PathSpline spline(pool);
        // Armed after the spline is built and before the load, so the failure falls on the storage
        // for the knots. The error must come back to the caller and leave no half-filled spline.
        pool.failAfter(0);
        EXPECT_EQ(loadFrom(splineDocument("", knotsAlongX({0.0f, 1.0f})), spline), QE_ENOMEM);
        EXPECT_EQ(spline.getPointCount(), 0u);
    }
}
