// The AI spline's geometry: building (reflected ends, unset knots, the origin knot), lengths and
// distances, sampling by distance, the forward search and the cell search, turns and the trace
// path. Expectations come from the Catmull-Rom basis, not from runs.
#include "ai/splines/AISpline.h"

#include "base/core/memory/QeMemorySystem.h"
#include "ui/splines/SegmentedSpline.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

using namespace qevo;
using game::AISpline;
using game::AISplineSegment;
using game::SplineQuery;
using game::SplineSample;
using game::TrackVolume;

namespace {

constexpr float kPi = 3.14159265f;

// Knots on a circle of `radius` about the origin, counter-clockwise seen from above.
std::vector<QeVector4> circleKnots(uint32_t count, float radius, bool closeIt)
{
    std::vector<QeVector4> knots;
    for (uint32_t i = 0; i < count; ++i) {
        const float a = 2.0f * kPi * float(i) / float(count);
        knots.push_back(QeVector4{radius * std::cos(a), 0.0f, radius * std::sin(a), 0.0f});
    }
    // The angles stop one step short of a full turn, so the closing knot is an exact copy of the
    // first and not a recomputed, slightly different point. Eight knots closed make nine entries
    // and eight segments.
    if (closeIt)
        knots.push_back(knots[0]);
    return knots;
}

// Compares x, y and z only; w is not checked.
void expectNear(const QeVector4& a, const QeVector4& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// Volumes as boxes along x, `width` m each from x = 0: enough track space for the cell table.
class StripLookup final : public game::AISplineVolumeLookup {
public:
    StripLookup(uint32_t count, float stripWidth) : boxes(count), width(stripWidth) {}
    // The address of byte i serves as the identity of volume i and is not read through here. boxes
    // keeps its size after construction, so these pointers stay valid and distinct for as long as
    // the lookup lives.
    const TrackVolume* volume(uint32_t i) const { return reinterpret_cast<const TrackVolume*>(&boxes[i]); }
    const TrackVolume* findVolumeAt(const QeVector4& p) const override
    {
        // floor, unlike a plain cast, keeps small negative x out of slot 0. With four strips of 25
        // m, x = 30 gives slot 1, x = -5 gives -1 and x = 100 gives 4; the last two have no
        // volume. Neither has a point 10 m or more from the x axis in z.
        const float slot = std::floor(p.x / width);
        return slot >= 0.0f && slot < float(boxes.size()) && std::fabs(p.z) < 10.0f ? volume(uint32_t(slot)) : nullptr;
    }
    bool volumeContains(const TrackVolume* v, const QeVector4& p) const override { return findVolumeAt(p) == v; }
    uint32_t groupSize(const TrackVolume*) const override { return 0; }
    const TrackVolume* groupVolume(const TrackVolume*, uint32_t) const override { return nullptr; }

private:
    std::vector<char> boxes;
    float width;
};

} // namespace

// A Catmull-Rom curve passes through its knots, so segment i has to start at knot i and end at
// knot i + 1. A single knot has no gap to span, and the refused build leaves the spline empty.
TEST(AISpline, BuildsOneSegmentPerKnotGap)
{
    struct Case {
        std::vector<QeVector4> knots;
        QEerrno expected;
        uint32_t segments;
        const char* what;
    };
    const Case cases[] = {
        {{{1, 2, 3, 0}}, QE_EINVAL, 0, "one knot builds nothing"},
        {{{0, 0, 0, 0}, {10, 0, 0, 0}}, QE_OK, 1, "two knots, one at the origin"},
        {circleKnots(8, 20.0f, true), QE_OK, 8, "a closed circle"},
    };
    for (const Case& c : cases) {
        AISpline spline(qeGetSystemPool());
        EXPECT_EQ(spline.build(c.knots.data(), uint32_t(c.knots.size())), c.expected) << c.what;
        EXPECT_EQ(spline.getSegmentCount(), c.segments) << c.what;
        for (uint32_t i = 0; i < spline.getSegmentCount(); ++i) {
            ASSERT_TRUE(spline.getSegment(i)->isSet()) << c.what << " " << i;
            expectNear(spline.getSegment(i)->evaluate(0.0f), c.knots[i], 1e-4f, c.what);
            expectNear(spline.getSegment(i)->evaluate(1.0f), c.knots[i + 1], 1e-4f, c.what);
        }
    }
}

TEST(AISpline, TwoKnotsReflectTheirOuterPointsIntoAStraightLine)
{
    // With P0 = 2 P1 - P2 and P3 = 2 P2 - P1 the cubic is the chord at uniform speed, so the
    // cached length (100 |p(0.01) - p(0)|) is the chord exactly, and the knot at the origin is
    // a real knot.
    const QeVector4 knots[2] = {{0, 0, 0, 0}, {3, 0, 4, 0}};
    AISpline spline(qeGetSystemPool());
    ASSERT_EQ(spline.build(knots, 2), QE_OK);
    const AISplineSegment& s = *spline.getSegment(0);
    // The coefficients are stored without the basis's factor of one half. Here P0 is (-3, 0, -4),
    // so P2 - P0 is (6, 0, 8), twice the chord. At t = 0.5 the sum is (3, 0, 4), and evaluate
    // halves it to (1.5, 0, 2).
    expectNear(s.c[1], QeVector4{6, 0, 8, 0}, 1e-5f, "c1 = P2 - P0 = 2 (P2 - P1)");
    expectNear(s.c[2], QeVector4{0, 0, 0, 0}, 1e-5f, "no curvature");
    expectNear(s.evaluate(0.5f), QeVector4{1.5f, 0, 2, 0}, 1e-5f, "midpoint");
    spline.computeDistances();
    EXPECT_NEAR(spline.getLength(), 5.0f, 1e-4f);
    // The direction is the same all along a straight segment, so the parameter 0.3 has no special
    // meaning: the chord (3, 0, 4) over its length 5 is (0.6, 0, 0.8).
    expectNear(spline.evaluateSegment(0, 0.3f), QeVector4{0.6f, 0, 0.8f, 0}, 1e-5f, "unit direction");
}

TEST(AISpline, UnsetKnotsLeaveTheirSegmentsUnsetAndSkipped)
{
    const float u = AISplineSegment::kUnsetCoordinate;
    // Segment i is shaped by knots i - 1 to i + 2. Knot 2 is unset, and it is the point after
    // segment 0, the end of segment 1 and the start of segment 2, so one bad knot takes out all
    // three.
    const QeVector4 knots[4] = {{0, 0, 0, 0}, {10, 0, 0, 0}, {u, u, u, 0}, {30, 0, 0, 0}};
    AISpline spline(qeGetSystemPool());
    ASSERT_EQ(spline.build(knots, 4), QE_OK);
    ASSERT_EQ(spline.getSegmentCount(), 3u);
    EXPECT_TRUE(spline.getSegment(0)->isSet() == false) << "its P2 after is unset";
    EXPECT_FALSE(spline.getSegment(1)->isSet());
    EXPECT_FALSE(spline.getSegment(2)->isSet());
    spline.computeDistances();
    EXPECT_EQ(spline.getLength(), 0.0f);
    SplineQuery q;
    q.position = QeVector4{5, 0, 0, 0};
    // The query lies between the first two knots and the radius is wide, so the search can fail
    // only because no segment is set, not because the point is too far away.
    q.acceptRadius = 100.0f;
    SplineSample sample;
    sample.reset();
    EXPECT_FALSE(spline.trackPosition(q, &sample));
}

TEST(AISpline, SamplesByDistance)
{
    const std::vector<QeVector4> knots = circleKnots(12, 30.0f, true);
    AISpline spline(qeGetSystemPool());
    ASSERT_EQ(spline.build(knots.data(), uint32_t(knots.size())), QE_OK);
    spline.computeDistances();
    const uint32_t last = spline.getSegmentCount() - 1;
    struct Case {
        float distance;
        bool found;
        int32_t segment;
        QeVector4 point;
        const char* what;
    };
    const AISplineSegment& third = *spline.getSegment(3);
    // A distance equal to a start distance belongs to the segment beginning there, not to the end
    // of the one before. The full length has no following segment, so it stays on the last one: 13
    // knots make 12 segments, and the last is number 11.
    const Case cases[] = {
        {third.startDistance, true, 3, knots[3], "a start distance lands at t = 0"},
        {0.0f, true, 0, knots[0], "the start"},
        {spline.getLength(), true, int32_t(last), knots[last + 1], "the length lands at t = 1 of the last"},
        {spline.getLength() + 0.5f, false, 0, {}, "beyond the length fails"},
    };
    for (const Case& c : cases) {
        SplineSample s;
        s.reset();
        ASSERT_EQ(spline.sampleAtDistance(c.distance, &s), c.found) << c.what;
        if (!c.found)
            continue;
        EXPECT_EQ(s.segment, c.segment) << c.what;
        expectNear(s.point, c.point, 1e-3f, c.what);
        EXPECT_NEAR(s.distance, c.distance, 1e-3f) << c.what;
        // Heading is measured from +z towards +x, so a direction of (1, 0, 0) reads as pi / 2. The
        // normal is the direction turned a quarter in the ground plane, which makes its x the
        // negated z of the direction.
        EXPECT_NEAR(s.heading, std::atan2(s.direction.x, s.direction.z), 1e-6f) << c.what;
        EXPECT_NEAR(s.normal.x, -s.direction.z, 1e-5f) << c.what;
    }
    // Every distance lands on the curve, in order, at the distance asked for. The first and last
    // segments reflect their outer points rather than wrap, so only the others follow the circle.
    float previous = -1.0f;
    for (float d = 0.0f; d <= spline.getLength(); d += 0.7f) {
        SplineSample s;
        ASSERT_TRUE(spline.sampleAtDistance(d, &s)) << d;
        if (s.segment > 0 && uint32_t(s.segment) < last) {
            EXPECT_NEAR(std::hypot(s.point.x, s.point.z), 30.0f, 0.1f) << d;
        }
        EXPECT_NEAR(s.distance, d, 1e-3f);
        EXPECT_GE(s.distance, previous);
        previous = s.distance;
    }
    // Without segments even distance 0 has nowhere to land, so sampling fails instead of returning
    // a default point.
    AISpline empty(qeGetSystemPool());
    SplineSample s;
    EXPECT_FALSE(empty.sampleAtDistance(0.0f, &s));
}

TEST(AISpline, ProjectionFindsTheNearestPointOfASegment)
{
    // Against brute force over 20001 parameters of a bent segment.
    const QeVector4 knots[4] = {{0, 0, 0, 0}, {20, 0, 5, 0}, {30, 2, 25, 0}, {20, 0, 45, 0}};
    AISpline spline(qeGetSystemPool());
    ASSERT_EQ(spline.build(knots, 4), QE_OK);
    spline.computeDistances();
    const AISplineSegment& s = *spline.getSegment(1);
    // Segment 1 runs from (20, 0, 5) to (30, 2, 25). The queries lie on both sides of it, and
    // include its own start knot, where the distance is 0, and the origin, which lies back beyond
    // that start.
    const QeVector4 queries[] = {{25, 0, 10, 0}, {10, 5, 20, 0}, {40, 0, 15, 0}, {20, 0, 5, 0}, {0, 0, 0, 0}};
    for (const QeVector4& q : queries) {
        float bruteBest = FLT_MAX;
        for (int k = 0; k <= 20000; ++k) {
            const QeVector4 gap = qeVec4Subtract(s.evaluate(float(k) / 20000.0f), q);
            bruteBest = std::fmin(bruteBest, qeVec3Dot(gap, gap));
        }
        // The first call finds a starting parameter and the second improves it. The pair is judged
        // by distance and not by t, since two parameters can be almost equally near. Square roots
        // are taken so that the tolerance of 0.01 applies to a length and not to its square.
        const float t = s.refineClosestParameter(q, s.findClosestParameter(q));
        const QeVector4 gap = qeVec4Subtract(s.evaluate(t), q);
        EXPECT_NEAR(std::sqrt(qeVec3Dot(gap, gap)), std::sqrt(bruteBest), 0.01f) << q.x << "," << q.z;
    }
}

// The searches skip a segment whose bound is above the best so far: a bound above any point of
// the curve would skip the nearest segment. Bent, looping and far-flung segments, points near and far.
TEST(AISpline, ASegmentsDistanceBoundNeverExceedsTheDistanceToAnyOfItsPoints)
{
    const QeVector4 knots[][4] = {
        {{0, 0, 0, 0}, {20, 0, 5, 0}, {30, 2, 25, 0}, {20, 0, 45, 0}},
        {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {0, 0, 1, 0}},
        {{-500, 40, 800, 0}, {-480, 41, 810, 0}, {-470, 45, 790, 0}, {-490, 40, 760, 0}},
        {{0, 0, 0, 0}, {10, 0, 0, 0}, {20, 0, 0, 0}, {30, 0, 0, 0}},
    };
    uint32_t seed = 7;
    // A linear congruential generator with a fixed seed, so each run tests the same points. The
    // unsigned arithmetic wraps by definition. The upper 24 bits fit a float exactly, so the
    // result is at least 0 and always below 1.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (const auto& k : knots) {
        AISpline spline(qeGetSystemPool());
        ASSERT_EQ(spline.build(k, 4), QE_OK);
        const AISplineSegment& s = *spline.getSegment(1);
        const QeVector4 centre = s.evaluate(0.5f);
        for (int i = 0; i < 200; ++i) {
            // The first 100 points lie within 2 of the curve's middle in x and z, and the other
            // 100 within 60; in y the spread is half that. Braced initialisation evaluates left to
            // right, so the three draws below keep a fixed order.
            const float reach = i < 100 ? 2.0f : 60.0f;
            const QeVector4 q{centre.x + (next() - 0.5f) * reach * 2.0f, centre.y + (next() - 0.5f) * reach,
                              centre.z + (next() - 0.5f) * reach * 2.0f, 0.0f};
            const float bound = s.squaredDistanceLowerBound(q);
            float nearest = FLT_MAX;
            // A sampled minimum is never below the true minimum of the curve, so the step size
            // cannot make a valid bound fail, apart from rounding.
            for (int step = 0; step <= 2000; ++step) {
                const QeVector4 gap = qeVec4Subtract(s.evaluate(float(step) / 2000.0f), q);
                nearest = std::fmin(nearest, qeVec3Dot(gap, gap));
            }
            ASSERT_LE(bound, nearest) << q.x << "," << q.y << "," << q.z;
        }
    }
    AISplineSegment unset;
    // The NaN is in the segment's own start point, which leaves it unset just as the unset
    // coordinate does. A bound of FLT_MAX cannot be below any best distance found so far, so the
    // skip applies without a separate test.
    const QeVector4 bad[4] = {{0, 0, 0, 0}, {NAN, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}};
    unset.init(bad, false);
    EXPECT_EQ(unset.squaredDistanceLowerBound(QeVector4{0, 0, 0, 0}), FLT_MAX) << "an unset segment is never searched";
}

TEST(AISpline, ForwardSearchWalksTheWindow)
{
    const std::vector<QeVector4> circle = circleKnots(10, 40.0f, true);
    AISpline closed(qeGetSystemPool());
    ASSERT_EQ(closed.build(circle.data(), uint32_t(circle.size())), QE_OK);
    closed.setClosed(true);
    closed.computeDistances();
    std::vector<QeVector4> line;
    for (int i = 0; i < 10; ++i)
        line.push_back(QeVector4{float(i) * 10.0f, 0, 0, 0});
    AISpline open(qeGetSystemPool());
    ASSERT_EQ(open.build(line.data(), uint32_t(line.size())), QE_OK);
    open.computeDistances();

    struct Case {
        const AISpline* spline;
        QeVector4 position;
        int32_t hint;
        uint32_t window;
        float radius;
        bool accepted;
        int32_t segment;
        const char* what;
    };
    // A metre above segment 1: never within the accept radius of 0.5 m.
    const QeVector4 nearSegment1 = qeVec4Add(closed.getSegment(1)->evaluate(0.5f), QeVector4{0, 1, 0, 0});
    // The open line's segments each span 10 m, numbered 0 to 8. The point at x = 15 lies beside
    // segment 1, but a search from 5 only moves forward, so the start of segment 5 at x = 50 is
    // the nearest it meets. The point at x = 65 is too far from segments 2 to 5 and 0.5 m from
    // segment 6, inside the radius of 1, so the search ends there.
    const Case cases[] = {
        {&closed, nearSegment1, 2, ~0u, 0.5f, false, 1, "window -1 on a closed line wraps round to every segment"},
        {&closed, nearSegment1, 2, 3, 0.5f, false, 2, "a window of 3 sees segments 2 to 5 only"},
        {&open, QeVector4{15, 0, 1, 0}, 5, ~0u, 0.5f, false, 5, "an open line stops at its end: never wraps"},
        {&open, QeVector4{65, 0, 0.5f, 0}, 2, ~0u, 1.0f, true, 6, "stops at the first accepted segment"},
        {&open, QeVector4{0.004f, 0, 0, 0}, 0, ~0u, 1.0f, true, 0, "on the start"},
    };
    for (const Case& c : cases) {
        SplineQuery q;
        q.position = c.position;
        q.segmentHint = c.hint;
        q.searchWindow = c.window;
        q.acceptRadius = c.radius;
        SplineSample s;
        s.reset();
        EXPECT_EQ(c.spline->trackPosition(q, &s), c.accepted) << c.what;
        // The segment is checked for rejected queries too: when nothing is within the accept
        // radius, trackPosition returns false but still leaves the nearest segment it saw in the
        // sample.
        EXPECT_EQ(s.segment, c.segment) << c.what;
    }
    SplineQuery q;
    q.position = QeVector4{0.004f, 0, 0, 0};
    q.acceptRadius = 1.0f;
    SplineSample s;
    s.reset();
    ASSERT_TRUE(open.trackPosition(q, &s));
    // The comparison is exact on purpose: a point 0.004 m past the start comes back as 0, not as a
    // small number, while the 0.5 m below is reported as it is.
    EXPECT_EQ(s.distance, 0.0f) << "0.004 m along reads as 0";
    q.position = QeVector4{0.5f, 0, 0, 0};
    ASSERT_TRUE(open.trackPosition(q, &s));
    EXPECT_NEAR(s.distance, 0.5f, 1e-3f);
}

TEST(AISpline, CellsListTheSegmentsThroughEachVolume)
{
    // Knots every 10 m along x; volumes 25 m wide.
    std::vector<QeVector4> line;
    for (int i = 0; i < 11; ++i)
        line.push_back(QeVector4{float(i) * 10.0f, 0, 0, 0});
    StripLookup strips(4, 25.0f);
    AISpline spline(qeGetSystemPool());
    ASSERT_EQ(spline.build(line.data(), uint32_t(line.size())), QE_OK);
    spline.computeDistances();
    SplineQuery q;
    // The point is inside strip 1 but 8 m to the side of the line, well outside the accept radius
    // of 1.
    q.position = QeVector4{30, 0, 8, 0};
    q.acceptRadius = 1.0f;
    q.cell = strips.volume(1);
    SplineSample s;
    EXPECT_FALSE(spline.projectByCell(q, &s)) << "no cells before the build";
    EXPECT_FALSE(spline.indexSegments(0, 3)) << "no lookup: nothing filed";

    spline.setVolumeLookup(&strips);
    // Filing can be spread over several calls, each given a first segment and a count. This one
    // files segments 0 to 5 of 10 and returns false because four remain. The next starts at 5
    // again, asks for more than are left, stops at segment 9 and returns true.
    EXPECT_FALSE(spline.indexSegments(0, 6));
    EXPECT_TRUE(spline.indexSegments(5, 6)) << "the range reached the end";
    ASSERT_NE(spline.findCell(strips.volume(1)), nullptr);
    const QeArray<AISplineSegment*>& cell1 = *spline.findCell(strips.volume(1));
    // Segment 2 spans x = 20 to 30 and enters strip 1 at 25. Segment 5 starts at x = 50, which the
    // lookup's floor already places in strip 2, so it is not listed here.
    ASSERT_EQ(cell1.size(), 3u) << "segments 2, 3, 4 cross x = 25 .. 50";
    EXPECT_EQ(cell1[0]->index, 2u);
    EXPECT_EQ(cell1[2]->index, 4u);
    EXPECT_EQ(spline.getCellCount(), 4u) << "x = 100 lies past the strips";

    s.reset();
    EXPECT_TRUE(spline.projectByCell(q, &s)) << "a known cell answers though nothing is within the radius";
    EXPECT_NEAR(s.point.x, 30.0f, 0.01f) << "the nearest point of the cell's segments";
    // The 8 m to the side, squared. trackPosition would refuse this point, whereas projectByCell
    // takes the cell as the answer to where to look and does not apply the radius.
    EXPECT_NEAR(s.squaredDistance, 64.0f, 1e-2f);
    q.cell = nullptr;
    EXPECT_FALSE(spline.projectByCell(q, &s));

    // Filing segment 2 a second time moves it from the front of its cell to the back. The cell is
    // looked up again instead of being read through cell1, so the checks do not depend on that
    // reference outliving the change.
    spline.indexSegments(2, 1);
    EXPECT_EQ(spline.findCell(strips.volume(1))->size(), 3u) << "filed again: no duplicate";
    EXPECT_EQ((*spline.findCell(strips.volume(1)))[2]->index, 2u) << "most recent last";
    spline.rebuildIndex();
    EXPECT_EQ(spline.findCell(strips.volume(1))->size(), 3u);
    spline.clear();
    EXPECT_EQ(spline.getCellCount(), 0u);
}

TEST(AISpline, TurnsSumTheGroundPlaneBending)
{
    // A segment of a 16-knot circle turns 2 pi / 16, of which the sum sees eight tenths: its
    // chords run from t = 0 to 0.9 and the first chord only starts the comparison.
    const std::vector<QeVector4> knots = circleKnots(16, 50.0f, true);
    AISpline circle(qeGetSystemPool());
    ASSERT_EQ(circle.build(knots.data(), uint32_t(knots.size())), QE_OK);
    // Like the filing of cells, this takes a first segment and a count, and returns true once the
    // range reaches the end. The count of 100 goes far past the 16 segments and is cut short
    // there.
    EXPECT_FALSE(circle.computeTurns(0, 4));
    EXPECT_TRUE(circle.computeTurns(4, 100));
    // The first and last segments are left out because their outer points are reflected instead of
    // taken from the circle, so they bend differently. For the others the expected turn is 0.3927
    // times 0.8, about 0.314.
    for (uint32_t i = 1; i + 1 < circle.getSegmentCount(); ++i)
        EXPECT_NEAR(circle.getSegment(i)->turn, 2.0f * kPi / 16.0f * 0.8f, 0.01f) << i;
    // Seen from above, these knots lie on one line along z; only the height rises to 5 and falls
    // again. A turn computed in three dimensions would not be zero here.
    const QeVector4 straight[3] = {{0, 0, 0, 0}, {0, 5, 10, 0}, {0, 0, 20, 0}};
    AISpline hill(qeGetSystemPool());
    ASSERT_EQ(hill.build(straight, 3), QE_OK);
    hill.computeTurns(0, 2);
    EXPECT_NEAR(hill.getSegment(0)->turn, 0.0f, 1e-4f) << "climbing is not turning";
}

TEST(AISpline, TracePathGrowsAndDropsItsOldestSegment)
{
    AISpline trace(qeGetSystemPool());
    ASSERT_EQ(trace.initTracePath(AISpline::kTracePathSegments, AISpline::kTracePath), QE_OK);
    EXPECT_STREQ(trace.getName(), "trace_path");
    // Appending and removing both need an existing segment, so on an empty path they return false.
    EXPECT_FALSE(trace.appendPoint(QeVector4{1, 0, 0, 0})) << "empty";
    EXPECT_FALSE(trace.removeFirstSegment());
    // startWith is the opposite case: it makes the first segment from two points and works only
    // while the path is empty. Each appendPoint then adds one segment, so two appends bring the
    // count to three.
    ASSERT_TRUE(trace.startWith(QeVector4{0, 0, 0, 0}, QeVector4{10, 0, 0, 0}));
    EXPECT_FALSE(trace.startWith(QeVector4{0, 0, 0, 0}, QeVector4{10, 0, 0, 0})) << "not empty";
    EXPECT_NEAR(trace.getLength(), 10.0f, 0.5f);
    ASSERT_TRUE(trace.appendPoint(QeVector4{20, 0, 0, 0}));
    ASSERT_TRUE(trace.appendPoint(QeVector4{30, 0, 10, 0}));
    EXPECT_EQ(trace.getSegmentCount(), 3u);
    expectNear(trace.getSegment(2)->evaluate(1.0f), QeVector4{30, 0, 10, 0}, 1e-4f, "the last point");
    // No computeTurns or computeDistances call is made in this test: the path keeps its lengths
    // and turns current as points arrive. This segment bends away from the x axis towards (30, 0,
    // 10), so its turn is above zero.
    EXPECT_GT(trace.getSegment(2)->turn, 0.0f);
    ASSERT_TRUE(trace.removeFirstSegment());
    EXPECT_EQ(trace.getSegmentCount(), 2u);
    // Former segment 1 is now first. It is renumbered to 0 and its start distance goes back to 0,
    // so indices and distances count from the path's present start, not from where it once began.
    EXPECT_EQ(trace.getSegment(0)->index, 0u);
    EXPECT_EQ(trace.getSegment(0)->startDistance, 0.0f);
    QeVector4 end;
    EXPECT_TRUE(trace.getEndPoint(&end)) << "open";
    expectNear(end, QeVector4{30, 0, 10, 0}, 1e-4f, "end point");
}

TEST(AISpline, KnotSplineConstructionKeepsTheTrackSpaceShape)
{
    // Evenly spaced collinear knots give a uniform straight spline: the track space's frames.
    ui::SegmentedSpline knots(qeGetSystemPool());
    for (float x : {0.0f, 50.0f, 100.0f})
        ASSERT_EQ(knots.addControlPoint(QeVector4{x, 0, 0, 1}, QeVector4{0, 1, 0, 0}), QE_OK);
    // The constructor does the whole build, so length and sampling work at once, without the build
    // and computeDistances calls the other tests need.
    AISpline spline(qeGetSystemPool(), knots, "powerup_spline_long", AISpline::kPitLane, nullptr, nullptr);
    EXPECT_STREQ(spline.getName(), "powerup_spline_") << "fifteen characters";
    EXPECT_EQ(spline.getKind(), AISpline::kPitLane);
    EXPECT_NEAR(spline.getLength(), 100.0f, 1e-3f);
    SplineSample s;
    ASSERT_TRUE(spline.sampleAtDistance(25.0f, &s));
    expectNear(s.point, QeVector4{25, 0, 0, 0}, 1e-3f, "a quarter along");
    expectNear(s.direction, QeVector4{1, 0, 0, 0}, 1e-5f, "flat direction");
    expectNear(s.normal, QeVector4{0, 0, 1, 0}, 1e-5f, "side");
}
