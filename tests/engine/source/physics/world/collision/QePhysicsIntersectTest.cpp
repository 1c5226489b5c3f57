// Intersection tests: closest points on triangles (cases and a double-precision oracle),
// polygon clipping, the capsule, cone and box interval tests, and the box/box overlap.
#include "physics/world/collision/QePhysicsIntersect.h"

#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"

#include "engine/source/physics/world/shapes/QePhysicsTestMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace qevo;
using namespace qetest;

namespace {


// Rows 0 to 2 hold a frame's axes and row 3 its origin, the layout every frame in these tests
// uses.
const QeMatrix4 IDENTITY = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Closest point on a triangle by its Voronoi regions, in doubles.
struct V3 {
    double x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Widening float to double is exact, so the oracle starts from precisely the corners and query
// point the tested routine gets; w is dropped.
V3 toV3(const QeVector4& v) { return {v.x, v.y, v.z}; }

// Tests the corner regions, then the edges, then falls through to the face, returning at the first
// match. d1 to d6 are the projections of p, seen from each corner, on ab and ac. The triangle must
// have area: va + vb + vc equals the squared length of ab x ac, and the last step divides by it.
V3 oracleClosest(V3 p, V3 a, V3 b, V3 c)
{
    V3 ab = b - a, ac = c - a, ap = p - a;
    double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    V3 bp = p - b;
    double d3 = dot(ab, bp), d4 = dot(ac, bp);
    // d4 - d3 is bp projected on bc, so this asks that p lies past b along ab and not forward of b
    // along bc.
    if (d3 >= 0 && d4 <= d3)
        return b;
    // vc is c's unnormalised barycentric weight; zero or negative puts the projection on or beyond
    // edge ab. The divisor d1 - d3 is the squared length of ab, and the signs of d1 and d3 keep
    // the fraction within 0 to 1.
    double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    V3 cp = p - c;
    double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    // The edge bc, with d4 - d3 and d5 - d6 the distances from b and from c, both scaled by the
    // edge's length. For a = (0, 0, 0), b = (2, 0, 0), c = (0, 0, -2) and p = (2, 0, -2): d3 = 0,
    // d4 = 4, d5 = 4, d6 = 0, so va = -16 and the fraction is 4 / 8, giving (1, 0, -1).
    double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Inside the face all three weights are positive; dividing by their sum makes them add up to
    // 1, so a's share is implied by the other two.
    double denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

} // namespace

TEST(QePhysicsIntersect, ClosestPointOnTriangleCases)
{
    const QeVector4 t0 = P(0, 0, 0), t1 = P(2, 0, 0), t2 = P(0, 0, -2);
    struct Case {
        const char* what;
        QeVector4 p, expect;
        // The squared distance, which is what the routine returns: from (3, 1, 1) to the corner
        // (2, 0, 0) it is 1 + 1 + 1 = 3.
        float d2;
    };
    const Case cases[] = {
        {"above the interior: its projection", P(0.5f, 3, -0.5f), P(0.5f, 0, -0.5f), 9.0f},
        {"below the interior", P(0.5f, -1, -0.5f), P(0.5f, 0, -0.5f), 1.0f},
        {"beyond a vertex", P(3, 1, 1), t1, 3.0f},
        {"beyond the first vertex", P(-1, 0, 1), t0, 2.0f},
        {"beside an edge", P(1, 0, 2), P(1, 0, 0), 4.0f},
        {"beside the hypotenuse", P(2, 0, -2), P(1, 0, -1), 2.0f},
        {"on the triangle", P(0.2f, 0, -0.2f), P(0.2f, 0, -0.2f), 0.0f},
    };
    for (const Case& c : cases) {
        QeVector4 out;
        EXPECT_NEAR(qePhysicsClosestPointOnTriangle(c.p, t0, t1, t2, &out), c.d2, 1e-5f) << c.what;
        expectVec(out, c.expect, 1e-6f, c.what);
    }
}

TEST(QePhysicsIntersect, ClosestPointOnADegenerateTriangleIsOnItsEdges)
{
    // Collinear corners: no plane, so the answer is the nearest point of the edges, never the
    // query point itself.
    const QeVector4 t0 = P(0, 0, 0), t1 = P(1, 0, 0), t2 = P(3, 0, 0);
    QeVector4 out;
    EXPECT_FLOAT_EQ(qePhysicsClosestPointOnTriangle(P(2, 1, 0), t0, t1, t2, &out), 1.0f);
    expectVec(out, P(2, 0, 0), 1e-6f, "collinear");
    // With all corners equal the edges have no length either. The corner itself must come back,
    // exactly, at squared distance 1 + 4 + 4 = 9.
    EXPECT_FLOAT_EQ(qePhysicsClosestPointOnTriangle(P(1, 2, 2), t0, t0, t0, &out), 9.0f);
    expectVec(out, t0, 0.0f, "a point triangle");
}

TEST(QePhysicsIntersect, ClosestPointOnRandomTrianglesMatchesTheOracle)
{
    // The fixed seed lets a failing index be run again; the assertions stop at the first mismatch
    // and print it.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        QeVector4 t[3] = {P(u(rng), u(rng), u(rng)), P(u(rng), u(rng), u(rng)), P(u(rng), u(rng), u(rng))};
        V3 a = toV3(t[0]), b = toV3(t[1]), c = toV3(t[2]);
        V3 n = cross(b - a, c - a);
        // The squared length of the cross product is four times the squared area, so triangles
        // under 0.05 in area are skipped. There a float answer may stray past the tolerance.
        if (dot(n, n) < 1e-2)
            continue; // slivers are covered by the degenerate case
        // Queries span twice the range of the corners, so that the corner and edge regions are
        // reached as well as the face.
        QeVector4 p = P(u(rng) * 2, u(rng) * 2, u(rng) * 2);
        QeVector4 out;
        float d2 = qePhysicsClosestPointOnTriangle(p, t[0], t[1], t[2], &out);
        V3 want = oracleClosest(toV3(p), a, b, c);
        V3 gap = toV3(p) - want;
        ASSERT_NEAR(out.x, want.x, 1e-5) << i;
        ASSERT_NEAR(out.y, want.y, 1e-5) << i;
        ASSERT_NEAR(out.z, want.z, 1e-5) << i;
        // The tolerance grows with the squared distance, as float rounding does: 2e-5 at 1, about
        // 1e-3 at 100.
        ASSERT_NEAR(d2, dot(gap, gap), 1e-5 * (1.0 + dot(gap, gap))) << i;
        ++checked;
    }
    // Guards the sliver filter: if it skipped most triangles, the loop would pass while checking
    // little.
    EXPECT_GT(checked, 15000);
}

// Each plane's pass writes into the other array, so an odd number of planes leaves the result in
// the second buffer and an even number in the polygon array. Callers must read through the
// returned pointer.
TEST(QePhysicsIntersect, ClipPolygon)
{
    // The square [-1, 1]^2 in z = 0; planes keep the side their normal points to.
    const QeVector4 square[4] = {P(-1, -1, 0), P(1, -1, 0), P(1, 1, 0), P(-1, 1, 0)};
    struct Case {
        const char* what;
        uint8_t planeCount;
        QeVector4 points[3], normals[3];
        uint8_t count;
        int inBuffer; // 0: the polygon array, 1: the second buffer
        float area;
    };
    // Some normals, such as (-1, -1, 0), are not unit length, so the cut may not depend on their
    // scale. A corner lying on the plane is doubled only where an edge leaves to the outside: x +
    // y <= 0 keeps three corners, two of them doubled, hence 5. With the plane along x = 1 nothing
    // lies outside, so the count stays 4.
    const Case cases[] = {
        {"no planes", 0, {}, {}, 4, 0, 4.0f},
        {"keep x >= 0", 1, {P(0, 0, 0)}, {D(1, 0, 0)}, 4, 1, 2.0f},
        {"keep x + y <= 0: corners on the plane come out twice", 1, {P(0, 0, 0)}, {D(-1, -1, 0)}, 5, 1, 2.0f},
        {"cut a corner off", 1, {P(0.5f, 0.5f, 0)}, {D(-1, -1, 0)}, 5, 1, 3.5f},
        {"two planes", 2, {P(0, 0, 0), P(0, 0, 0)}, {D(1, 0, 0), D(0, 1, 0)}, 4, 0, 1.0f},
        {"wholly outside, then a plane that keeps all", 2, {P(2, 0, 0), P(-5, 0, 0)}, {D(1, 0, 0), D(1, 0, 0)}, 0, 0,
         0.0f},
        {"plane through an edge keeps it", 1, {P(1, 0, 0)}, {D(-1, 0, 0)}, 4, 1, 4.0f},
        {"three planes", 3, {P(0, 0, 0), P(0, 0, 0), P(0.5f, 0, 0)}, {D(1, 0, 0), D(0, 1, 0), D(-1, 0, 0)}, 4, 1,
         0.5f},
    };
    for (const Case& c : cases) {
        // The polygon array is overwritten from the second plane on, so each case starts from a
        // new copy of the square.
        QeVector4 polygon[8], buffer[8];
        for (int i = 0; i < 4; ++i)
            polygon[i] = square[i];
        QeVector4* out = nullptr;
        uint8_t count = qePhysicsClipPolygon(polygon, 4, buffer, c.points, c.normals, c.planeCount, &out);
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_EQ(out, c.inBuffer == 0 ? polygon : buffer) << c.what;
        float area = 0.0f; // shoelace: the output keeps the winding
        // Doubled points add nothing to the sum, and a reversed winding would make it negative.
        // With a count of zero the body never runs, so neither the output nor the remainder by
        // count is evaluated.
        for (uint8_t i = 0; i < count; ++i) {
            const QeVector4 &a = out[i], &b = out[(i + 1) % count];
            area += a.x * b.y - b.x * a.y;
            // Points made by cutting an edge must still be points, with w = 1, like the corners
            // they come from.
            EXPECT_EQ(a.w, 1.0f) << c.what;
        }
        EXPECT_NEAR(area * 0.5f, c.area, 1e-5f) << c.what;
    }
}

// Runs two forms on the same input: the raw one reports where the whole line crosses the capsule,
// in units of dir, and the other accepts only crossings within the segment, 0 to 1. The codes are
// 1 for the straight part, 2 for the top end and -2 for the bottom end.
TEST(QePhysicsIntersect, SegmentCapsule)
{
    // Half length 1, radius 0.5, axis Y through the origin.
    struct Case {
        const char* what;
        QeVector4 start, dir;
        bool found, clamped;
        float t0, t1;
        int32_t c0, c1;
    };
    // At y = 1.2 the line passes 0.2 above the top sphere's centre, so its half chord is sqrt(0.25
    // - 0.04) = 0.458258 and it enters at (5 - 0.458258) / 10 = 0.454174. The segment that ends
    // early has raw times 4.5 / 2 = 2.25 and 5.5 / 2 = 2.75, both past 1: found as a line, refused
    // as a segment.
    const Case cases[] = {
        {"across the straight part", P(-5, 0.5f, 0), D(10, 0, 0), true, true, 0.45f, 0.55f, 1, 1},
        {"horizontal through the top end (dy = 0)", P(-5, 1.2f, 0), D(10, 0, 0), true, true, 0.454174f, 0.545826f,
         2, 2},
        {"horizontal below the bottom end", P(-5, -1.2f, 0), D(10, 0, 0), true, true, 0.454174f, 0.545826f, -2, -2},
        {"along the axis: the end spheres", P(0, 5, 0), D(0, -10, 0), true, true, 0.35f, 0.65f, 2, -2},
        {"misses the infinite cylinder", P(-5, 0, 0.6f), D(10, 0, 0), false, false, 0, 0, 0, 0},
        {"misses above the top end", P(-5, 1.6f, 0), D(10, 0, 0), false, false, 0, 0, 0, 0},
        {"zero length at an end records nothing", P(0, 1.3f, 0), D(0, 0, 0), false, false, 0, 0, 0, 0},
        {"starts inside", P(0, 0, 0), D(0, 0, 5), true, true, -0.1f, 0.1f, 1, 1},
        {"ends before the capsule", P(-5, 0, 0), D(2, 0, 0), true, false, 2.25f, 2.75f, 1, 1},
    };
    for (const Case& c : cases) {
        QePhysicsInterval raw, clamped;
        EXPECT_EQ(qePhysicsIntersectSegmentCapsule(c.start, c.dir, P(0, 0, 0), IDENTITY, 1.0f, 0.5f, &raw), c.found)
            << c.what;
        EXPECT_EQ(qePhysicsSegmentCapsule(c.start, c.dir, P(0, 0, 0), IDENTITY, 1.0f, 0.5f, &clamped), c.clamped)
            << c.what;
        if (!c.found)
            continue;
        expectInterval(raw, c.t0, c.t1, c.c0, c.c1, 1e-5f, c.what);
        if (c.clamped) {
            // Starting inside, the raw entry of -0.1 is raised to 0.
            EXPECT_NEAR(clamped.tFirst, std::fmax(c.t0, 0.0f), 1e-6f) << c.what;
        }
    }
}

// The origin lies a quarter of the height above the base, at the centroid. The turn is about the
// cone's own axis, so it leaves the expected times unchanged. Code 1 is the lateral surface and -2
// the base.
TEST(QePhysicsIntersect, SegmentCone)
{
    // Base radius 1, height 2: apex at 1.5, base at -0.5, cos = 2 / sqrt(5); turned and moved.
    QePhysicsGeomDesc desc;
    QePhysicsGeomCone cone(desc, nullptr, 1.0f, 2.0f);
    const float c = std::cos(0.6f), s = std::sin(0.6f);
    const QeMatrix4 frame{{D(c, 0, -s), D(0, 1, 0), D(s, 0, c), P(3, 1, -2)}};
    struct Case {
        const char* what;
        QeVector4 start, end;
        bool found;
        float t0, t1;
        int32_t c0, c1;
    };
    // At 0.3 from the axis the surface is at local height 1.5 - 2 * 0.3 = 0.9, world 1.9, so the
    // fall from 6 enters at 4.1 / 10 = 0.41 and leaves through the base, world 0.5, at 0.55. The
    // line above the apex crosses the axis, where the cone's mirror image would be hit if the
    // quadratic's roots were taken unchecked.
    const Case cases[] = {
        {"down from above enters the lateral surface", P(3.3f, 6, -2), P(3.3f, -4, -2), true, 0.41f, 0.55f, 1, -2},
        {"up from below enters the base", P(3.3f, -4, -2), P(3.3f, 6, -2), true, 0.45f, 0.59f, -2, 1},
        {"across at the centroid", P(-2, 1, -2), P(8, 1, -2), true, 0.425f, 0.575f, 1, 1},
        {"above the apex", P(-2, 3, -2), P(8, 3, -2), false, 0, 0, 0, 0},
        {"below the base", P(-2, 0.4f, -2), P(8, 0.4f, -2), false, 0, 0, 0, 0},
        {"outside the base radius, vertical", P(4.2f, 6, -2), P(4.2f, -4, -2), false, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        QePhysicsInterval range;
        bool found = qePhysicsIntersectSegmentCone(k.start, qeVec4Subtract(k.end, k.start), frame.row[3], frame,
                                                   cone.radius, cone.apexHeight, cone.baseHeight, cone.cosHalfAngle,
                                                   &range);
        EXPECT_EQ(found, k.found) << k.what;
        if (!found)
            continue;
        expectInterval(range, k.t0, k.t1, k.c0, k.c1, 1e-5f, k.what);
    }
    // The line form in the cone's own frame.
    float t[2];
    EXPECT_EQ(cone.intersectRay(P(0.3f, 5, 0), D(0, -10, 0), t, 2), 2u);
    EXPECT_NEAR(t[0], 0.41f, 1e-5f);
    EXPECT_NEAR(t[1], 0.55f, 1e-5f);
    EXPECT_EQ(cone.intersectRay(P(0.3f, 5, 0), D(0, 10, 0), t, 2), 2u) << "unclamped: the cone behind the start";
    // Going up from 5, the base at -0.5 is at t = -0.55 and the surface at 0.9 at t = -0.41; the
    // smaller comes first.
    EXPECT_NEAR(t[0], -0.55f, 1e-5f);
    EXPECT_EQ(cone.intersectRay(P(3, 5, 0), D(0, -10, 0), t, 2), 0u);
}

// A code is the local axis counted from 1, signed by the face's side. The turn puts the half
// extent 3 along world X and 1 along world Z.
TEST(QePhysicsIntersect, SegmentBoxReportsTheFacesCrossed)
{
    // Half extents (1, 2, 3), turned a quarter about Y (local X = world -Z) and moved to (5, 0, 0).
    const QeMatrix4 frame{{D(0, 0, -1), D(0, 1, 0), D(1, 0, 0), P(5, 0, 0)}};
    const QeVector4 h = D(1, 2, 3);
    struct Case {
        const char* what;
        QeVector4 start, end;
        bool hit;
        float t0, t1;
        int32_t c0, c1;
    };
    // Along world +X the box spans 2 to 8, giving 0.2 and 0.8. Along world +Z the near face, z =
    // -1, is local +X, hence code 1 at 3 / 8 = 0.375. The interval is cut to the segment: an end
    // lying inside the box gives 0 or 1 with no face.
    const Case cases[] = {
        {"along world +X: local -Z face in", P(0, 0, 0), P(10, 0, 0), true, 0.2f, 0.8f, -3, 3},
        {"down world -Y: local +Y face in", P(5, 4, 0), P(5, -4, 0), true, 0.25f, 0.75f, 2, -2},
        {"along world +Z: local +X face in", P(5, 0, -4), P(5, 0, 4), true, 0.375f, 0.625f, 1, -1},
        {"along world -Z: local -X face in", P(5, 0, 4), P(5, 0, -4), true, 0.375f, 0.625f, -1, 1},
        {"starts inside", P(5, 0, 0), P(5, 8, 0), true, 0.0f, 0.25f, QE_PHYSICS_HIT_NONE, 2},
        {"wholly inside", P(5, 0, 0), P(5, 1, 0), true, 0.0f, 1.0f, QE_PHYSICS_HIT_NONE, QE_PHYSICS_HIT_NONE},
        {"misses", P(0, 2.5f, 0), P(10, 2.5f, 0), false, 0, 0, 0, 0},
        {"stops short", P(0, 0, 0), P(1, 0, 0), false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        QePhysicsInterval range;
        EXPECT_EQ(qePhysicsIntersectSegmentBox(c.start, qeVec4Subtract(c.end, c.start), frame.row[3], frame, h, &range),
                  c.hit)
            << c.what;
        if (!c.hit)
            continue;
        expectInterval(range, c.t0, c.t1, c.c0, c.c1, 1e-6f, c.what);
    }
}

// One step of interval clipping: it keeps the t for which denominator * t >= numerator. A positive
// denominator can only raise tEnter, a negative one only lower tExit, and zero leaves the sign of
// the numerator to decide.
TEST(QePhysicsIntersect, ClipSlab)
{
    struct Case {
        const char* what;
        float denominator, numerator;
        bool keep;
        float tEnter, tExit;
        int32_t codeEnter, codeExit;
    };
    // Starting from [0.2, 0.8] with codes 5 and 6; the slab's code is 9.
    const Case cases[] = {
        {"entering, raises tEnter", 2.0f, 1.0f, true, 0.5f, 0.8f, 9, 6},
        {"entering, before tEnter", 2.0f, 0.2f, true, 0.2f, 0.8f, 5, 6},
        {"entering after tExit", 1.0f, 0.9f, false, 0.2f, 0.8f, 5, 6},
        {"leaving, lowers tExit", -2.0f, -1.0f, true, 0.2f, 0.5f, 5, 9},
        {"leaving before tEnter", -1.0f, -0.1f, false, 0.2f, 0.8f, 5, 6},
        {"parallel inside", 0.0f, -1.0f, true, 0.2f, 0.8f, 5, 6},
        {"parallel on the plane", 0.0f, 0.0f, true, 0.2f, 0.8f, 5, 6},
        {"parallel outside", 0.0f, 0.1f, false, 0.2f, 0.8f, 5, 6},
    };
    for (const Case& c : cases) {
        float tEnter = 0.2f, tExit = 0.8f;
        int32_t codeEnter = 5, codeExit = 6;
        EXPECT_EQ(qePhysicsClipSlab(9, c.denominator, c.numerator, &tEnter, &tExit, &codeEnter, &codeExit), c.keep)
            << c.what;
        EXPECT_FLOAT_EQ(tEnter, c.tEnter) << c.what;
        EXPECT_FLOAT_EQ(tExit, c.tExit) << c.what;
        EXPECT_EQ(codeEnter, c.codeEnter) << c.what;
        EXPECT_EQ(codeExit, c.codeExit) << c.what;
        // The first call may have narrowed the interval, so it is restored before trying the form
        // that takes null for both codes.
        tEnter = 0.2f;
        tExit = 0.8f;
        EXPECT_EQ(qePhysicsClipSlab(9, c.denominator, c.numerator, &tEnter, &tExit, nullptr, nullptr), c.keep)
            << "without codes: " << c.what;
    }
}

TEST(QePhysicsIntersect, OverlapBoxBox)
{
    QePhysicsGeomDesc desc;
    QePhysicsGeomBox a(desc, nullptr, D(1, 1, 1));
    QePhysicsGeomBox b(desc, nullptr, D(1, 1, 1));
    const float s = std::sqrt(0.5f);
    // Both of B's slanted axes lean equally towards X and Z, and its first axis is level. Crossed
    // with A's Y axis that one gives the direction (1, 0, 1), the axis that decides the last two
    // cases.
    const QeMatrix4 tilted{{D(s, 0, -s), D(0.5f, s, 0.5f), D(0.5f, -s, 0.5f), P(0, 0, 0)}};
    struct Case {
        const char* what;
        QeMatrix4 ma, mb;
        bool overlap;
    };
    // Touching counts as overlap. On the edge axis the boxes reach 1.414 each, 2.828 together:
    // centres 2.3 * 1.414 = 3.25 apart are separated, 1.9 * 1.414 = 2.69 are not. On A's X axis
    // the reach is 1 + 1.707, more than 2.3, so that face axis cannot separate them.
    const Case cases[] = {
        {"apart along X", IDENTITY, {{D(1, 0, 0), D(0, 1, 0), D(0, 0, 1), P(2.01f, 0, 0)}}, false},
        {"touching face to face", IDENTITY, {{D(1, 0, 0), D(0, 1, 0), D(0, 0, 1), P(2, 0, 0)}}, true},
        {"touching face to face, moved together", {{D(1, 0, 0), D(0, 1, 0), D(0, 0, 1), P(0, 3, 1)}},
         {{D(1, 0, 0), D(0, 1, 0), D(0, 0, 1), P(0, 1, 1)}}, true},
        {"interpenetrating", IDENTITY, {{D(1, 0, 0), D(0, 1, 0), D(0, 0, 1), P(1, 1, 1)}}, true},
        {"separated by B's face only", IDENTITY, {{D(s, s, 0), D(-s, s, 0), D(0, 0, 1), P(2.3f, 2.3f, 0)}}, false},
        {"turned 45 degrees, corner inside", IDENTITY, {{D(s, s, 0), D(-s, s, 0), D(0, 0, 1), P(2.3f, 0, 0)}}, true},
        {"separated by an edge axis only", IDENTITY,
         {{tilted.row[0], tilted.row[1], tilted.row[2], P(2.3f, 0, 2.3f)}}, false},
        {"the same, nearer", IDENTITY, {{tilted.row[0], tilted.row[1], tilted.row[2], P(1.9f, 0, 1.9f)}}, true},
    };
    for (const Case& c : cases) {
        a.worldMatrix = c.ma;
        b.worldMatrix = c.mb;
        EXPECT_EQ(qePhysicsOverlapBoxBox(a, b), c.overlap) << c.what;
        // The two boxes play different parts in building the axes, yet the answer may not depend
        // on the order.
        EXPECT_EQ(qePhysicsOverlapBoxBox(b, a), c.overlap) << "swapped: " << c.what;
    }
}

TEST(QePhysicsIntersect, OverlapBoxBoxMatchesTheOracleOnRandomPairs)
{
    // The fifteen axes in doubles; pairs within 1e-4 of touching on any axis are left out.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> size(0.2f, 1.5f);
    QePhysicsGeomDesc desc;
    QePhysicsGeomBox a(desc, nullptr, D(1, 1, 1)), b(desc, nullptr, D(1, 1, 1));
    int overlapping = 0, separated = 0;
    for (int n = 0; n < 20000; ++n) {
        a.setShape(D(size(rng), size(rng), size(rng)));
        b.setShape(D(size(rng), size(rng), size(rng)));
        a.worldMatrix = randomFrame(rng, 1.5f);
        b.worldMatrix = randomFrame(rng, 1.5f);
        V3 axesA[3], axesB[3];
        for (int i = 0; i < 3; ++i) {
            axesA[i] = toV3(a.worldMatrix.row[i]);
            axesB[i] = toV3(b.worldMatrix.row[i]);
        }
        const float* ha = &a.halfExtents.x;
        const float* hb = &b.halfExtents.x;
        V3 t = toV3(b.worldMatrix.row[3]) - toV3(a.worldMatrix.row[3]);
        // Starts above any real slack, so the first axis tested always replaces it.
        double leastSlack = 1e30;
        auto test = [&](V3 axis) {
            double length = std::sqrt(dot(axis, axis));
            // Nearly parallel edges give a cross product with no usable direction; the face axes
            // already cover that arrangement.
            if (length < 1e-6)
                return;
            double reach = 0.0;
            for (int i = 0; i < 3; ++i)
                reach += ha[i] * std::fabs(dot(axis, axesA[i])) + hb[i] * std::fabs(dot(axis, axesB[i]));
            // Slack is the boxes' summed reach less the distance between centres along the axis.
            // Cross products are not unit length, so dividing by the length turns it into a true
            // distance, comparable between axes and with the 1e-4 limit.
            leastSlack = std::fmin(leastSlack, (reach - std::fabs(dot(axis, t))) / length);
        };
        for (int i = 0; i < 3; ++i) {
            test(axesA[i]);
            test(axesB[i]);
            for (int j = 0; j < 3; ++j)
                test(cross(axesA[i], axesB[j]));
        }
        // Only the smallest slack, the one that decides the answer, is held against the limit; so
        // near to zero, float and double may disagree on its sign.
        if (std::fabs(leastSlack) < 1e-4)
            continue;
        bool want = leastSlack > 0.0;
        ASSERT_EQ(qePhysicsOverlapBoxBox(a, b), want) << n;
        ASSERT_EQ(qePhysicsOverlapBoxBox(b, a), want) << n;
        (want ? overlapping : separated)++;
    }
    // Both outcomes must be well represented, or a routine giving one constant answer could pass
    // nearly unnoticed.
    EXPECT_GT(overlapping, 2000);
    EXPECT_GT(separated, 2000);
}
