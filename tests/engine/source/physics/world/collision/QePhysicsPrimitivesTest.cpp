// Geometric primitives: pushing points, triangle normals, contact orientation, the edge-normal
// rule, segment tests against boxes, triangles, spheres and cylinders, the triangle/box overlap,
// closest points on segments and the relative matrix.
#include "physics/world/collision/QePhysicsPrimitives.h"

#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomTriangle.h"

#include "engine/source/physics/world/shapes/QePhysicsTestMath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {


// Each row is the image of a local axis and the last row is the position: local X goes to (c, 0,
// -s), Y stays put and Z goes to (s, 0, c). At a quarter turn local X therefore points along -Z,
// which fixes the sign of the turn.
QeMatrix4 rotationY(float angle, const QeVector4& position)
{
    float c = std::cos(angle), s = std::sin(angle);
    return QeMatrix4{{D(c, 0, -s), D(0, 1, 0), D(s, 0, c), position}};
}

} // namespace

TEST(QePhysicsPrimitives, PushAlongMovesAlongTheDirectionOrPlusX)
{
    struct Case {
        const char* what;
        QeVector4 dir;
        float distance;
        QeVector4 expect;
    };
    // The direction is scaled to unit length before the distance applies. (0, 3, 4) has length 5,
    // so a distance of 5 adds exactly (0, 3, 4) and gives (1, 5, 7). (0, 0, 2) with -1 steps back
    // one unit along Z, from 3 to 2, not two.
    const Case cases[] = {
        {"zero direction goes along +X", D(0, 0, 0), 2.0f, P(3, 2, 3)},
        {"length 1e-6 counts as zero", D(0, 1e-6f, 0), 2.0f, P(3, 2, 3)},
        {"normalised direction", D(0, 3, 4), 5.0f, P(1, 5, 7)},
        {"negative distance", D(0, 0, 2), -1.0f, P(1, 2, 2)},
    };
    for (const Case& c : cases) {
        QeVector4 p = P(1, 2, 3);
        qePhysicsPushAlong(&p, c.dir, c.distance);
        expectVec(p, c.expect, 1e-6f, c.what);
    }
}

// The normal follows (v1 - v0) x (v2 - v0). With the first vertices that is (2, 0, 0) x (0, 0, -3)
// = (0, 6, 0), which comes out as (0, 1, 0) at unit length, so swapping two vertices would turn it
// over.
TEST(QePhysicsPrimitives, TriangleNormalFollowsTheWindingAndIsZeroWhenDegenerate)
{
    QePhysicsGeomDesc desc;
    QePhysicsGeomTriangle triangle(desc, nullptr);
    EXPECT_EQ(triangle.kind, uint32_t(QE_PHYSICS_TRIANGLE));
    triangle.vertices[0] = P(0, 0, 0);
    triangle.vertices[1] = P(2, 0, 0);
    triangle.vertices[2] = P(0, 0, -3);
    QeVector4 n;
    triangle.computeNormal(&n);
    expectVec(n, D(0, 1, 0), 1e-6f, "counter-clockwise seen from above");
    triangle.vertices[2] = P(4, 0, 0);
    triangle.computeNormal(&n);
    // The tolerance is zero on purpose: a triangle without area must give an exact zero vector,
    // not the NaN that dividing by a zero length would produce.
    expectVec(n, D(0, 0, 0), 0.0f, "collinear");
}

// The normal should run along the vector from A's reference point to its witness, and against the
// one from B's reference point to its witness. A witness lying on its own reference point gives a
// zero vector and has no say, so the other one decides.
TEST(QePhysicsPrimitives, OrientContactTurnsTheNormalFromAToB)
{
    struct Case {
        const char* what;
        QeVector4 pa, pb, normal;
        bool flipped;
    };
    // A at the origin, B at (4, 0, 0).
    const Case cases[] = {
        {"already from A to B", P(1, 0, 0), P(3, 0, 0), D(1, 0, 0), false},
        {"reversed", P(1, 0, 0), P(3, 0, 0), D(-1, 0, 0), true},
        {"witness on A's reference point, B's vector decides", P(0, 0, 0), P(3, 0, 0), D(-1, 0, 0), true},
        {"witness on B's reference point, A's vector decides", P(1, 0, 0), P(4, 0, 0), D(1, 0, 0), false},
        {"the stronger of two disagreeing votes", P(0.2f, 1, 0), P(3, 0, 0), D(-1, 0, 0), true},
    };
    for (const Case& c : cases) {
        // The function changes all three through pointers, so each case works on copies and the
        // table keeps the inputs for the comparison below.
        QeVector4 n = c.normal, pa = c.pa, pb = c.pb;
        EXPECT_EQ(qePhysicsOrientContact(P(0, 0, 0), P(4, 0, 0), &n, &pa, &pb), c.flipped) << c.what;
        expectVec(n, c.flipped ? qeVec4Scale(c.normal, -1.0f) : c.normal, 0.0f, c.what);
        // A flip also exchanges the two witness points, so each still belongs with the side the
        // turned normal leaves or enters. Without a flip they must come back untouched, hence the
        // exact comparison.
        expectVec(pa, c.flipped ? c.pb : c.pa, 0.0f, c.what);
        expectVec(pb, c.flipped ? c.pa : c.pb, 0.0f, c.what);
    }
}

// A contact near an unflagged edge may lean out over that edge, while a flagged edge or the
// interior gives the face normal. Bit i of the flags stands for edge i: 7 closes all three edges,
// and 1 closes only the edge from vertex 0 to vertex 1.
TEST(QePhysicsPrimitives, TriangleEdgeNormalRule)
{
    QePhysicsGeomDesc desc;
    QePhysicsGeomTriangle triangle(desc, nullptr);
    // Edge 0 runs along X at z = 0; the face is the upper side of y = 0.
    triangle.vertices[0] = P(0, 0, 0);
    triangle.vertices[1] = P(4, 0, 0);
    triangle.vertices[2] = P(0, 0, -4);
    const QeVector4 face = D(0, 1, 0);
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* what;
        uint32_t flags;
        QeVector4 p, q, incoming;
        QeVector4 expect;
        uint8_t steep;
    };
    // The leaning normal is Q - P without its part along the edge, at unit length. From (1, 0,
    // -0.01) to (1, 1, 0.99) that is (0, 1, 1), giving (0, s, s). If Q - P runs along the edge, as
    // (2, 0, 0) does on edge 0 and (1, 0, 1) does on the hypotenuse, nothing is left and the face
    // normal is used instead.
    const Case cases[] = {
        {"all edges flagged", 7, P(1, 0, 0), P(1, 1, 1), D(0, 0, 1), face, 0},
        {"interior point", 0, P(1, 0, -1), P(1, 1, 1), D(0, 0, 1), face, 0},
        {"near an open edge: towards Q across the edge", 0, P(1, 0, -0.01f), P(1, 1, 0.99f), D(0, 1, 0),
         D(0, s, s), 0},
        {"near an open edge, Q along the edge only", 0, P(1, 0, 0), P(3, 0, 0), D(0, 1, 0), face, 0},
        {"near a flagged edge, steep incoming normal", 1, P(1, 0, 0), P(1, 1, 1), D(0, 1, 1), face, 1},
        {"near a flagged edge, gentle incoming normal", 1, P(1, 0, 0), P(1, 1, 1), D(0, 1, 0.1f), face, 0},
        {"the hypotenuse is open", 1, P(2, 0, -2), P(3, 0, -3), D(0, 1, 0), D(s, 0, -s), 0},
        {"Q along the edge line gives the face", 1, P(2, 0, -2), P(3, 0, -1), D(0, 1, 0), face, 0},
    };
    for (const Case& c : cases) {
        // The normal goes in as the incoming one and comes back as the result. The incoming value
        // matters for the steep mark: near flagged edge 0, (0, 1, 1) sets it and (0, 1, 0.1) does
        // not, though both end as the face normal.
        QeVector4 n = c.incoming;
        uint8_t steep = 0;
        qePhysicsTriangleEdgeNormal(c.flags, face, &n, c.p, triangle, c.q, &steep);
        expectVec(n, c.expect, 1e-5f, c.what);
        EXPECT_EQ(steep, c.steep) << c.what;
    }
}

TEST(QePhysicsPrimitives, SegmentOverlapsBox)
{
    const QePhysicsBounds box{P(-1, -1, -1), P(1, 2, 1)};
    struct Case {
        const char* what;
        QeVector4 start, dir;
        bool hit;
    };
    // The direction is the whole displacement, so the segment ends at start + dir. From x = -5, a
    // length of 4 ends on the face at -1 and counts as a hit, while 3 stops at -2. A zero
    // direction turns the query into a point test, and sliding along a face, as at y = 2, is a hit
    // too.
    const Case cases[] = {
        {"through the middle", P(-5, 0, 0), D(10, 0, 0), true},
        {"starts inside", P(0, 0, 0), D(0, 0, 0), true},
        {"stops short", P(-5, 0, 0), D(3, 0, 0), false},
        {"ends exactly on the face", P(-5, 0, 0), D(4, 0, 0), true},
        {"passes above", P(-5, 2.5f, 0), D(10, 0, 0), false},
        {"grazes the top face", P(-5, 2, 0), D(10, 0, 0), true},
        {"points away", P(3, 0, 0), D(5, 0, 0), false},
        {"diagonal past a corner", P(-3, 0, 1.5f), D(3, 0, 3), false},
        {"diagonal through", P(-2, 0, -2), D(4, 0, 4), true},
    };
    // Twice, so the remembered side of the first round orders the second.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases)
            EXPECT_EQ(qePhysicsSegmentOverlapsBox(c.start, c.dir, box), c.hit) << c.what;
}

// The answer must not depend on which queries a thread ran before, although the test remembers a
// side between calls. Expected answers are worked out first on the main thread, then four workers
// ask the same questions in different orders.
TEST(QePhysicsPrimitives, SegmentOverlapsBoxGivesEveryThreadTheSameAnswers)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    struct Query {
        QeVector4 start, dir;
        bool hit;
    };
    const QePhysicsBounds box{P(-1, -0.5f, -2), P(1, 0.5f, 2)};
    std::vector<Query> queries(4000);
    for (Query& q : queries) {
        q.start = P(u(rng), u(rng), u(rng));
        q.dir = D(u(rng), u(rng), u(rng));
        q.hit = qePhysicsSegmentOverlapsBox(q.start, q.dir, box);
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // Worker t starts at query t and steps by 1 + t: worker 0 takes every query, worker 1 takes 1,
    // 3, 5 and worker 3 takes 3, 7, 11. The same query thus follows a different predecessor in
    // each worker. The queries are only read, and the mismatch count is the one thing written by
    // more than one thread.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int pass = 0; pass < 5; ++pass)
                for (size_t i = t; i < queries.size(); i += 1 + t)
                    if (qePhysicsSegmentOverlapsBox(queries[i].start, queries[i].dir, box) != queries[i].hit)
                        ++mismatches;
        });
    // All workers must be joined before the count is read, and before the queries and the box they
    // hold by reference go out of scope.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// The ray version accepts crossings within the segment, the line version accepts them at whatever
// parameter, and both share the same rules for the triangle's edges. The triangle lies in z = 0
// with its front towards +Z.
TEST(QePhysicsPrimitives, SegmentAndLineAgainstTriangle)
{
    const QeVector4 v0 = P(0, 0, 0), v1 = P(1, 0, 0), v2 = P(0, 1, 0);
    struct Case {
        const char* what;
        QeVector4 origin, dir;
        bool ray, line;
        float t;
        uint8_t back;
    };
    // Starting at z = 1 with dir.z = -2 the plane is met at t = 0.5. The edges have a small slack:
    // u = -5e-7 still hits, u = -1e-5 does not, and u + v = 1.000002 is already outside. The end
    // of the ray has slack too, taking t = 1.0000005 and refusing 1.00001, which the line still
    // reports.
    const Case cases[] = {
        {"interior", P(0.25f, 0.25f, 1), D(0, 0, -2), true, true, 0.5f, 0},
        {"exactly on an edge", P(0, 0.5f, 1), D(0, 0, -2), true, true, 0.5f, 0},
        {"within 1e-6 outside an edge", P(-5e-7f, 0.5f, 1), D(0, 0, -2), true, true, 0.5f, 0},
        {"beyond the hypotenuse by 1e-6", P(0.5f, 0.500002f, 1), D(0, 0, -2), false, false, 0, 0},
        {"outside by 1e-5", P(-1e-5f, 0.5f, 1), D(0, 0, -2), false, false, 0, 0},
        {"parallel to the plane", P(0.2f, 0.2f, 0), D(1, 0, 0), false, false, 0, 0},
        {"nearly parallel (|det| < 1e-6)", P(0.2f, 0.2f, -1e-8f), D(1, 0, 1e-7f), false, false, 0, 1},
        {"crossing at t = 1.00001", P(0.25f, 0.25f, 1.00001f), D(0, 0, -1), false, true, 1.00001f, 0},
        {"crossing at t = 1.0000005", P(0.25f, 0.25f, 1.0000005f), D(0, 0, -1), true, true, 1.0000005f, 0},
        {"behind the start", P(0.25f, 0.25f, -1), D(0, 0, -1), false, true, -1.0f, 0},
        {"from the back side", P(0.25f, 0.25f, -1), D(0, 0, 2), true, true, 0.5f, 1},
    };
    for (const Case& c : cases) {
        // No case expects -7, so a hit that forgets to write its parameter fails the comparison.
        float t = -7, u = -7, v = -7;
        EXPECT_EQ(qePhysicsRayTriangle(c.origin, c.dir, v0, v1, v2, &t, &u, &v), c.ray) << c.what;
        if (c.ray) {
            EXPECT_NEAR(t, c.t, 1e-6f) << c.what;
        }
        uint8_t back = 7;
        EXPECT_EQ(qePhysicsLineTriangle(c.origin, c.dir, v0, v1, v2, &t, &u, &v, &back), c.line) << c.what;
        // The back mark is checked on misses as well, because it is written even then: the nearly
        // parallel case misses but still reports 1, from the sign of its tiny determinant.
        // Starting at 7 shows up a path that leaves it unset.
        EXPECT_EQ(back, c.back) << c.what;
        if (c.line) {
            EXPECT_NEAR(t, c.t, 1e-6f) << c.what;
            // The hit cases run along Z, and the edges from v0 are the unit X and Y axes, so the
            // barycentric u and v are simply the origin's x and y.
            EXPECT_NEAR(u, c.origin.x, 1e-6f) << c.what;
            EXPECT_NEAR(v, c.origin.y, 1e-6f) << c.what;
        }
    }
}

// A reset range holds nothing, and the first parameter tracked becomes both ends. Later ones move
// an end only when strictly smaller or larger, so 0.5, 0.5, 0.2, 0.9 ends as 0.2 to 0.9 and the
// repeated 0.5 leaves no trace of its code.
TEST(QePhysicsPrimitives, TrackRangeWidensStrictly)
{
    QePhysicsInterval range;
    qePhysicsIntervalReset(&range);
    EXPECT_EQ(range.codeFirst, QE_PHYSICS_HIT_NONE);
    EXPECT_FALSE(qePhysicsClampInterval(&range)) << "nothing found";
    qePhysicsTrackRange(0.5f, 1, &range);
    EXPECT_EQ(range.found, 1);
    EXPECT_EQ(range.tFirst, 0.5f);
    EXPECT_EQ(range.tSecond, 0.5f);
    EXPECT_EQ(range.codeSecond, 1);
    qePhysicsTrackRange(0.5f, 2, &range);
    EXPECT_EQ(range.codeFirst, 1) << "an equal parameter replaces nothing";
    EXPECT_EQ(range.codeSecond, 1);
    qePhysicsTrackRange(0.2f, -2, &range);
    qePhysicsTrackRange(0.9f, 2, &range);
    EXPECT_EQ(range.tFirst, 0.2f);
    EXPECT_EQ(range.codeFirst, -2);
    EXPECT_EQ(range.tSecond, 0.9f);
    EXPECT_EQ(range.codeSecond, 2);
}

TEST(QePhysicsPrimitives, ClampedIntervalsStayInsideTheSegment)
{
    struct Case {
        float t0, t1;
        bool ok;
        float c0, c1;
    };
    // An interval is cut to 0..1 and rejected when it lies wholly outside: -0.5 to 0.5 becomes 0
    // to 0.5, and 1.2 to 1.5 fails. Touching the end is enough, so 1 to 1 survives.
    const Case cases[] = {
        {-0.5f, 0.5f, true, 0.0f, 0.5f}, {0.2f, 1.5f, true, 0.2f, 1.0f}, {-2.0f, -1.0f, false, 0, 0},
        {1.2f, 1.5f, false, 0, 0},      {-1.0f, 2.0f, true, 0.0f, 1.0f}, {1.0f, 1.0f, true, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        // The ones fill both codes and the found mark. With found at zero the clamp would refuse
        // the interval whatever its ends were.
        QePhysicsInterval range{c.t0, c.t1, 1, 1, 1};
        EXPECT_EQ(qePhysicsClampInterval(&range), c.ok) << c.t0 << " " << c.t1;
        if (c.ok) {
            EXPECT_EQ(range.tFirst, c.c0);
            EXPECT_EQ(range.tSecond, c.c1);
        }
    }
}

TEST(QePhysicsPrimitives, SegmentSphere)
{
    const QeVector4 centre = P(0, 1, 0);
    struct Case {
        const char* what;
        QeVector4 start, dir;
        bool clamp, hit;
        float t0, t1;
    };
    // The roots are fractions of the displacement. From x = -4 over 8 units, the sphere's sides at
    // -1 and 1 are met at 3/8 and 5/8. Over 2 units the roots are 1.5 and 2.5, returned as they
    // are without clamping and a miss with it. A segment of length 1e-4 is refused even though it
    // starts at the centre.
    const Case cases[] = {
        {"through", P(-4, 1, 0), D(8, 0, 0), true, true, 0.375f, 0.625f},
        {"raw roots", P(-4, 1, 0), D(2, 0, 0), false, true, 1.5f, 2.5f},
        {"clamped: ends before the sphere", P(-4, 1, 0), D(2, 0, 0), true, false, 0, 0},
        {"starts inside: tmin clamps to 0", P(0, 1, 0), D(4, 0, 0), true, true, 0.0f, 0.25f},
        {"wholly inside", P(-0.5f, 1, 0), D(1, 0, 0), true, true, 0.0f, 1.0f},
        {"sphere behind", P(2, 1, 0), D(4, 0, 0), true, false, 0, 0},
        {"misses", P(-4, 2.5f, 0), D(8, 0, 0), true, false, 0, 0},
        {"degenerate segment", P(0, 1, 0), D(1e-4f, 0, 0), true, false, 0, 0},
    };
    for (const Case& c : cases) {
        float t0 = -7, t1 = -7;
        EXPECT_EQ(qePhysicsSegmentSphere(c.start, c.dir, centre, 1.0f, &t0, &t1, c.clamp), c.hit) << c.what;
        if (c.hit) {
            EXPECT_NEAR(t0, c.t0, 1e-6f) << c.what;
            EXPECT_NEAR(t1, c.t1, 1e-6f) << c.what;
        }
    }
}

TEST(QePhysicsPrimitives, SegmentCylinderTestsCapsAlongTheAxisAndTheSideAcrossIt)
{
    // Radius 1, half height 1, turned about Y (the axis stays Y) and moved to (10, 0, 0).
    const QeMatrix4 frame = rotationY(0.7f, P(10, 0, 0));
    const QeVector4 c = frame.row[3];
    struct Case {
        const char* what;
        QeVector4 start, end;
        bool hit;
        float tmin, tmax;
        int32_t fmin, fmax;
    };
    // Codes tell which surface was met: 1 the side, 2 the top cap, -2 the bottom cap. From (10,
    // 1.5) to (12, -0.5) in X and Y, the top at y = 1 is crossed at t = 0.25 where x = 10.5, and
    // the side at x = 11 at t = 0.5. An entry clamped to 0 keeps the code of the surface behind
    // the start.
    const Case cases[] = {
        {"along the axis: caps only", P(10.5f, 5, 0), P(10.5f, -5, 0), true, 0.4f, 0.6f, 2, -2},
        {"along the axis, outside the radius", P(11.5f, 5, 0), P(11.5f, -5, 0), false, 0, 0, 0, 0},
        {"across the axis: side only", P(5, 0.5f, 0), P(15, 0.5f, 0), true, 0.4f, 0.6f, 1, 1},
        {"across, above the top", P(5, 1.5f, 0), P(15, 1.5f, 0), false, 0, 0, 0, 0},
        {"starts inside: clamped to 0", P(10, 0, 0), P(10, 0, 5), true, 0.0f, 0.2f, 1, 1},
        {"slanted through the top cap and the side", P(10, 1.5f, 0), P(12, -0.5f, 0), true, 0.25f, 0.5f, 2, 1},
        {"slanted through both caps", P(10, 3, 0), P(10.8f, -1, 0), true, 0.5f, 1.0f, 2, -2},
        {"caps behind the start", P(10, -3, 0), P(10, -5, 0), false, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        QePhysicsInterval range;
        // The function wants a displacement, so the end point is turned into one here. The turn
        // about Y does not alter a cylinder standing on Y, which is why the expected values can be
        // read off in world space.
        EXPECT_EQ(qePhysicsSegmentCylinder(k.start, qeVec4Subtract(k.end, k.start), c, frame, 1.0f, 1.0f, &range),
                  k.hit)
            << k.what;
        if (!k.hit)
            continue;
        expectInterval(range, k.tmin, k.tmax, k.fmin, k.fmax, 1e-5f, k.what);
    }
}

TEST(QePhysicsPrimitives, TriangleOverlapsBox)
{
    const QeVector4 centre = P(1, 1, 1), half = D(1, 1, 1);
    struct Case {
        const char* what;
        QeVector4 a, b, c;
        bool overlap;
    };
    // The box spans 0 to 2 on each axis, and touching counts as overlap. The corner (2, 2, 2) has
    // coordinate sum 6, so the plane of sum 6.5 misses and 5.9 cuts it. In the last case X crossed
    // with a - c gives (0, 0.6, 1): the box reaches 1.6 along it and the triangle starts at 1.72,
    // while the box axes and the normal find no gap.
    const Case cases[] = {
        {"inside", P(0.5f, 0.5f, 0.5f), P(1.5f, 0.5f, 0.5f), P(0.5f, 1.5f, 0.5f), true},
        {"touching the +X face", P(2, 0, 0), P(3, 0, 0), P(2, 2, 2), true},
        {"a hair beyond the +X face", P(2.0001f, 0, 0), P(3, 0, 0), P(2.0001f, 2, 2), false},
        {"big triangle through the box", P(-10, 1, -10), P(10, 1, -10), P(0, 1, 10), true},
        {"plane above the box", P(-10, 2.5f, -10), P(10, 2.5f, -10), P(0, 2.5f, 10), false},
        {"tilted plane past the corner", P(6.5f, 0, 0), P(0, 6.5f, 0), P(0, 0, 6.5f), false},
        {"tilted plane cutting the corner", P(5.9f, 0, 0), P(0, 5.9f, 0), P(0, 0, 5.9f), true},
        {"separated only by an edge axis", P(1.6f, 2.2f, 2), P(1.8f, 2.1f, 3.7f), P(1.5f, 1.2f, 2.6f), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qePhysicsTriangleOverlapsBox(centre, half, c.a, c.b, c.c), c.overlap) << c.what;
}

// The thirteen axes in their textbook form (box axes, box axis x edge, the normal) against the
// lane-wise test, over triangles on a quarter grid so that many only touch the box: the
// answers agree on every one.
TEST(QePhysicsPrimitives, TriangleOverlapsBoxAgreesWithTheTextbookAxes)
{
    const QeVector4 centre = P(0.5f, 0.25f, 0.0f), half = D(1.0f, 0.5f, 1.5f);
    const auto textbook = [&](const QeVector4& a, const QeVector4& b, const QeVector4& c) {
        // Moving the triangle so that the box centre is the origin makes the box project to -r..r
        // on each axis, so one radius describes it.
        const QeVector4 v[3] = {qeVec4Subtract(a, centre), qeVec4Subtract(b, centre), qeVec4Subtract(c, centre)};
        const QeVector4 edges[3] = {qeVec4Subtract(v[1], v[0]), qeVec4Subtract(v[2], v[1]), qeVec4Subtract(v[0], v[2])};
        const QeVector4 boxAxes[3] = {D(1, 0, 0), D(0, 1, 0), D(0, 0, 1)};
        std::vector<QeVector4> axes(boxAxes, boxAxes + 3);
        for (const QeVector4& box : boxAxes)
            for (const QeVector4& e : edges)
                axes.push_back(qeVec3Cross(box, e));
        // This is the thirteenth axis, after three box axes and nine cross products. A zero axis,
        // from an edge parallel to a box axis or a flat triangle, projects everything to 0 and so
        // can never separate.
        axes.push_back(qeVec3Cross(edges[0], edges[1]));
        for (const QeVector4& axis : axes) {
            const float r = half.x * std::fabs(axis.x) + half.y * std::fabs(axis.y) + half.z * std::fabs(axis.z);
            const float p0 = qeVec3Dot(axis, v[0]), p1 = qeVec3Dot(axis, v[1]), p2 = qeVec3Dot(axis, v[2]);
            const float lo = std::fmin(p0, std::fmin(p1, p2)), hi = std::fmax(p0, std::fmax(p1, p2));
            // The comparison is strict, so a triangle that only touches the box still overlaps it.
            if (lo > r || hi < -r)
                return false;
        }
        return true;
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<int> quarter(-12, 12);
    // Coordinates are multiples of 0.25 from -3 to 3. Such small binary fractions pass through the
    // products and sums without rounding, so both tests see the same exact touches and must agree
    // without a tolerance.
    const auto point = [&] { return P(0.25f * float(quarter(random)), 0.25f * float(quarter(random)), 0.25f * float(quarter(random))); };
    int overlaps = 0;
    for (int i = 0; i < 20000; ++i) {
        const QeVector4 a = point(), b = point(), c = point();
        const bool expected = textbook(a, b, c);
        ASSERT_EQ(qePhysicsTriangleOverlapsBox(centre, half, a, b, c), expected) << "triangle " << i;
        overlaps += expected ? 1 : 0;
    }
    // Guards the sample itself: if nearly all triangles fell on one side, agreement would prove
    // little.
    EXPECT_GT(overlaps, 2000);
    EXPECT_LT(overlaps, 18000);
}

TEST(QePhysicsPrimitives, ClosestPointOnSegment)
{
    const QeVector4 a = P(0, 0, 0), b = P(2, 0, 0);
    struct Case {
        QeVector4 q, expect;
        float d2;
    };
    // The returned value is the squared distance. (-1, 1, 0) projects before the start, so the
    // point is held at a and the result is 1 + 1 = 2, while (0.5, 2, 0) projects inside and gives
    // 4.
    const Case cases[] = {
        {P(-1, 1, 0), a, 2.0f}, {P(3, 0, 1), b, 2.0f}, {P(0.5f, 2, 0), P(0.5f, 0, 0), 4.0f}, {P(1, 0, 0), P(1, 0, 0), 0},
    };
    for (const Case& c : cases) {
        QeVector4 out;
        EXPECT_FLOAT_EQ(qePhysicsClosestPointOnSegment(c.q, &out, a, b), c.d2);
        expectVec(out, c.expect, 1e-6f, "closest point");
    }
    QeVector4 out;
    // With both ends equal the projection would divide by a squared length of zero, so the point
    // itself must be the answer: 1 + 1 + 1 = 3.
    EXPECT_EQ(qePhysicsClosestPointOnSegment(P(1, 1, 1), &out, a, a), 3.0f) << "a point segment";
}

TEST(QePhysicsPrimitives, RelativeMatrix)
{
    QeMatrix4 b = rotationY(0.9f, P(1, 2, 3));
    // Tilt b about X as well so all three rows are involved.
    float c = std::cos(0.4f), s = std::sin(0.4f);
    QeMatrix4 tilt{{D(1, 0, 0), D(0, c, s), D(0, -s, c), P(0, 0, 0)}};
    qeMatrixMultiply(&b, tilt, b);

    QeMatrix4 self;
    qePhysicsRelativeMatrix(&self, &b, b);
    QeMatrix4 identity;
    qeMatrixIdentity(&identity);
    for (int r = 0; r < 4; ++r)
        expectVec(self.row[r], identity.row[r], 1e-6f, "with itself");

    QeMatrix4 inverse, relative;
    ASSERT_TRUE(qeMatrixInverse(&inverse, b));
    qePhysicsRelativeMatrix(&relative, nullptr, b);
    for (int r = 0; r < 4; ++r)
        expectVec(relative.row[r], inverse.row[r], 1e-6f, "A null: the inverse of B");

    QeMatrix4 a = rotationY(-0.3f, P(-2, 0.5f, 4));
    qePhysicsRelativeMatrix(&relative, &a, b);
    const QeVector4 local = P(0.3f, -1, 2);
    // The relative matrix must equal going through world space: A takes the local point to the
    // world, and the inverse of B brings it into B's frame.
    QeVector4 viaWorld = qeMatrixTransformPoint(inverse, qeMatrixTransformPoint(a, local));
    expectVec(qeMatrixTransformPoint(relative, local), viaWorld, 1e-5f, "A's point in B's frame");

    // Kept for last because it overwrites A, which the check above still needs. The result must
    // equal the separate output exactly, so the inputs have to be used up before the output is
    // written.
    qePhysicsRelativeMatrix(&a, &a, b);
    for (int r = 0; r < 4; ++r)
        expectVec(a.row[r], relative.row[r], 0.0f, "out may alias A");
}
