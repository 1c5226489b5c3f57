// Segment casts of the box, sphere, capsule and cone: normals, fractions and depths by case, and
// random segments against a double-precision oracle.
#include "physics/world/shapes/QePhysicsSegmentCast.h"

#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsKindTables.h"

#include "QePhysicsTestMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

using namespace qevo;
using namespace qetest;

namespace {


// A quarter turn about Y (local X is world -Z, local Z is world +X) at (1, 2, 3).
const QeMatrix4 TURNED{{D(0, 0, -1), D(0, 1, 0), D(1, 0, 0), P(1, 2, 3)}};

// Gathers what a cast writes through its pointers, so a test can look at the outputs of a miss as
// well as a hit.
struct Cast {
    bool hit;
    QeVector4 normal;
    float fraction, depth;
    QePhysicsMaterial* material;
};

// Goes through the table by the geometry's own kind, so the tests cover the table entry along with
// the cast behind it.
Cast cast(const QePhysicsGeometry& g, const QeVector4& from, const QeVector4& to)
{
    // The outputs start at values that no cast gives, such as a fraction of -1. An output the cast
    // forgets to write then fails the comparison.
    Cast c{false, D(9, 9, 9), -1.0f, -1.0f, nullptr};
    c.hit = qePhysicsKindRayCast[g.kind](g, from, to, &c.normal, &c.fraction, &c.depth, &c.material);
    return c;
}

// For a miss, the expected fraction and normal are not looked at. The depth is 0 when the segment
// starts outside, and the distance to the nearest surface when it starts inside.
struct Case {
    const char* what;
    QeVector4 from, to;
    bool hit;
    float fraction;
    QeVector4 normal;
    float depth;
};

void runCases(QePhysicsGeometry& g, const Case* cases, size_t count)
{
    // The address of a local stands in for a material. It is compared and not read through, so it
    // need not point at a real one.
    int marker = 0;
    g.material = reinterpret_cast<QePhysicsMaterial*>(&marker);
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        Cast r = cast(g, c.from, c.to);
        EXPECT_EQ(r.hit, c.hit) << c.what;
        EXPECT_EQ(r.material, g.material) << "written even on a miss: " << c.what;
        // A miss still has to write a depth of 0 over the -1 it was given. Its other outputs are
        // left open, so the loop goes on.
        if (!c.hit) {
            EXPECT_EQ(r.depth, 0.0f) << c.what;
            continue;
        }
        EXPECT_NEAR(r.fraction, c.fraction, 1e-5f) << c.what;
        EXPECT_NEAR(r.normal.x, c.normal.x, 1e-5f) << c.what;
        EXPECT_NEAR(r.normal.y, c.normal.y, 1e-5f) << c.what;
        EXPECT_NEAR(r.normal.z, c.normal.z, 1e-5f) << c.what;
        EXPECT_NEAR(r.depth, c.depth, 1e-5f) << c.what;
    }
    QePhysicsMaterial* none = reinterpret_cast<QePhysicsMaterial*>(&marker);
    QeVector4 normal;
    float fraction = 0, depth = 0;
    // Repeats the first case with no place for the material. Getting back from the call is the
    // real test.
    qePhysicsKindRayCast[g.kind](g, cases[0].from, cases[0].to, &normal, &fraction, &depth, nullptr);
    EXPECT_EQ(none, g.material) << "a null material pointer is allowed";
}

} // namespace

TEST(QePhysicsSegmentCast, Box)
{
    QePhysicsGeomDesc desc;
    // From x = -9 the face at 1 - 3 = -2 is met after 7/20 = 0.35. A start at y = 3.5 is 0.5 below
    // the top at 4. At z = 2.5 the local X face is 0.5 away as well, and the tie goes to X, so the
    // order in which the axes are compared is part of the result.
    QePhysicsGeomBox box(desc, nullptr, D(1, 2, 3)); // world extents: x 3, y 2, z 1 about (1, 2, 3)
    // Written directly, as these geometries have no world or object to place them. It must be set
    // before the cast, which works in world space.
    box.worldMatrix = TURNED;
    const Case cases[] = {
        {"from -X: the local +Z face", P(-9, 2, 3), P(11, 2, 3), true, 0.35f, D(-1, 0, 0), 0},
        {"from above: +Y", P(1, 10, 3), P(1, 0, 3), true, 0.6f, D(0, 1, 0), 0},
        {"from +Z: the local -X face", P(1, 2, 8), P(1, 2, 0), true, 0.5f, D(0, 0, 1), 0},
        {"misses", P(-9, 4.5f, 3), P(11, 4.5f, 3), false, 0, {}, 0},
        {"stops short", P(-9, 2, 3), P(-3, 2, 3), false, 0, {}, 0},
        {"starts inside: nearest face is local +Y", P(1, 3.5f, 3), P(1, 3.5f, 9), true, 0, D(0, 1, 0), 0.5f},
        {"starts inside near the local -X face (world +Z)", P(1.5f, 2, 3.8f), P(1, 9, 3), true, 0, D(0, 0, 1), 0.2f},
        {"starts at the centre: X before Y before Z", P(1, 2, 3), P(9, 9, 9), true, 0, D(0, 0, -1), 1.0f},
        {"equally near local X and Y faces: X", P(1, 3.5f, 2.5f), P(9, 9, 9), true, 0, D(0, 0, -1), 0.5f},
    };
    runCases(box, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(QePhysicsSegmentCast, Sphere)
{
    QePhysicsGeomDesc desc;
    // With the margin counted, the first case would hit after 7.75/20 = 0.3875 and not at 0.4, so
    // a cast that includes it fails.
    desc.margin = 0.25f; // not part of the cast
    // The surface is at x = -1, met after 8/20 = 0.4. At the centre no direction is better than
    // another, so the normal is zero and the depth is the radius. The segment of length 0.0001
    // starts inside and still misses: the check for a degenerate segment comes before the one for
    // a start inside.
    QePhysicsGeomSphere sphere(desc, nullptr, 2.0f);
    sphere.worldMatrix = TURNED;
    const Case cases[] = {
        {"from the side", P(-9, 2, 3), P(11, 2, 3), true, 0.4f, D(-1, 0, 0), 0},
        {"starts inside: normal from the centre to the start", P(1, 2.5f, 3), P(1, 9, 3), true, 0, D(0, 1, 0),
         1.5f},
        {"wholly inside", P(1, 2.5f, 3), P(1, 2.6f, 3), true, 0, D(0, 1, 0), 1.5f},
        {"starts at the centre", P(1, 2, 3), P(1, 9, 3), true, 0, D(0, 0, 0), 2.0f},
        {"ends before the sphere", P(-9, 2, 3), P(-2, 2, 3), false, 0, {}, 0},
        {"sphere behind", P(4, 2, 3), P(9, 2, 3), false, 0, {}, 0},
        {"degenerate segment", P(1, 2, 3), P(1, 2.0001f, 3), false, 0, {}, 0},
    };
    runCases(sphere, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(QePhysicsSegmentCast, Capsule)
{
    QePhysicsGeomDesc desc;
    // The end centres are at y = 1 and y = 3, and the top is at 3.5. Straight down from 9 that
    // gives 5.5/9. The slanted segment starts 4 from the top centre and meets the surface after
    // 3.5, hence 0.875. A start on the axis has no sideways direction, so the normal is the axis.
    QePhysicsGeomCapsule capsule(desc, nullptr, 0.5f, 1.0f);
    capsule.worldMatrix = TURNED; // the axis stays world Y
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {"across the straight part", P(-9, 2.5f, 3), P(11, 2.5f, 3), true, 0.475f, D(-1, 0, 0), 0},
        {"down onto the top end", P(1, 9, 3), P(1, 0, 3), true, 5.5f / 9, D(0, 1, 0), 0},
        {"onto the top end at 45 degrees", P(1 - 4 * s, 3 + 4 * s, 3), P(1, 3, 3), true, 0.875f, D(-s, s, 0), 0},
        {"starts inside off the axis", P(1.2f, 2, 3), P(9, 2, 3), true, 0, D(1, 0, 0), 0.3f},
        {"starts on the axis", P(1, 2.5f, 3), P(9, 2, 3), true, 0, D(0, 1, 0), 0.5f},
        {"misses", P(-9, 2, 3.6f), P(11, 2, 3.6f), false, 0, {}, 0},
    };
    runCases(capsule, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(QePhysicsSegmentCast, Cone)
{
    QePhysicsGeomDesc desc;
    // The apex is at y = 3.5, the base at 1.5, and the radius grows by 0.5 per unit down. At 0.3
    // from the axis the side is 0.6 below the apex, at 2.9, so the way from 8 takes 5.1/10 = 0.51.
    QePhysicsGeomCone cone(desc, nullptr, 1.0f, 2.0f); // apex 1.5 above the centroid, base 0.5 below
    cone.worldMatrix = TURNED;
    // Outward normals of the side have the cosine of the half angle sideways and the sine upwards.
    // The same cosine turns the sideways gap of 0.15 into the distance at right angles to the
    // side.
    const float c = cone.cosHalfAngle, s = cone.sinHalfAngle;
    const Case cases[] = {
        {"down from above: the lateral surface", P(1.3f, 8, 3), P(1.3f, -2, 3), true, 0.51f, D(c, s, 0), 0},
        {"up from below: the base", P(1.3f, -8, 3), P(1.3f, 2, 3), true, 0.95f, D(0, -1, 0), 0},
        {"across the centroid from +Z", P(1, 2, 8), P(1, 2, -2), true, 0.425f, D(0, s, c), 0},
        {"starts inside near the base", P(1, 1.6f, 3), P(1, 9, 3), true, 0, D(0, -1, 0), 0.1f},
        {"starts inside near the side", P(1.6f, 2, 3), P(1, 9, 3), true, 0, D(c, s, 0), 0.15f * c},
        {"above the apex", P(-9, 3.6f, 3), P(11, 3.6f, 3), false, 0, {}, 0},
    };
    runCases(cone, cases, sizeof(cases) / sizeof(cases[0]));
}

namespace {

// The oracle: each shape as a convex function of the point (<= 0 inside), in doubles. Along a
// segment such a function is convex, so the entry is the first root before its minimum.
struct Local {
    double x, y, z;
};

// Undoes the frame by taking off the translation and projecting on each row. That is the inverse
// only while the rows are orthogonal and of unit length, so a scaled matrix would give wrong
// distances.
Local toLocal(const QeMatrix4& m, double px, double py, double pz)
{
    double dx = px - m.row[3].x, dy = py - m.row[3].y, dz = pz - m.row[3].z;
    auto row = [&](int r) { return m.row[r].x * dx + m.row[r].y * dy + m.row[r].z * dz; };
    return Local{row(0), row(1), row(2)};
}

// An ambiguous answer is one that single precision could fairly give differently. The random test
// skips it instead of widening its tolerance for every case.
struct Oracle {
    bool hit;
    double fraction;
    bool ambiguous; // grazing, or starting or ending on the surface
};

// Finds the lowest point of phi along the segment and then bisects for the crossing before it. It
// depends on phi being convex: with two separate dips the search could settle in the wrong one.
Oracle entry(const std::function<double(double, double, double)>& phi, const QeVector4& a, const QeVector4& b)
{
    auto f = [&](double t) {
        return phi(a.x + t * (double(b.x) - a.x), a.y + t * (double(b.y) - a.y), a.z + t * (double(b.z) - a.z));
    };
    const double tolerance = 1e-3;
    double f0 = f(0.0);
    // A start inside is a hit at fraction 0, as in the casts. Within 0.001 of the surface,
    // rounding could put it on either side.
    if (f0 <= 0.0)
        return Oracle{true, 0.0, f0 > -tolerance};
    double lo = 0.0, hi = 1.0;
    // Each round drops the third that cannot hold the minimum. Sixty rounds leave (2/3)^60, about
    // 3e-11 of the segment.
    for (int i = 0; i < 60; ++i) {
        double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (f(m1) < f(m2))
            hi = m2;
        else
            lo = m1;
    }
    double tMin = (lo + hi) / 2, fMin = f(tMin);
    // The lowest value is above zero, so no part of the segment is inside. A near miss is marked
    // as ambiguous.
    if (fMin > 0.0)
        return Oracle{false, 0.0, fMin < tolerance};
    // The point at lo stays outside and the one at hi inside, so the pair closes in on the entry.
    // Forty halvings narrow it to about 1e-12.
    lo = 0.0;
    hi = tMin;
    for (int i = 0; i < 40; ++i) {
        double mid = (lo + hi) / 2;
        (f(mid) > 0.0 ? lo : hi) = mid;
    }
    // The same search after the minimum, with the sides swapped, finds where the segment leaves.
    // If it ends inside, exitLo moves up to 1.
    double exitLo = tMin, exitHi = 1.0;
    for (int i = 0; i < 40; ++i) {
        double mid = (exitLo + exitHi) / 2;
        (f(mid) > 0.0 ? exitHi : exitLo) = mid;
    }
    // A crossing at a shallow angle (below about 6 degrees) decides its fraction poorly in
    // single precision: a rounding of the point moves it along the segment by far more.
    double length = std::sqrt((double(b.x) - a.x) * (double(b.x) - a.x) + (double(b.y) - a.y) * (double(b.y) - a.y) +
                              (double(b.z) - a.z) * (double(b.z) - a.z));
    // Limited to the part before the minimum, so that the slope is measured while phi still falls.
    // With no room at all the slope becomes 0 and the case counts as ambiguous.
    double step = std::fmin(1e-4, tMin - hi);
    double slope = step > 0.0 ? (f(hi) - f(hi + step)) / step : 0.0;
    // So does a short chord through the shape, as near a cone's apex: its two crossings merge.
    bool shortChord = f(1.0) > 0.0 && exitLo - hi < 0.02;
    return Oracle{true, hi, fMin > -tolerance || slope < 0.1 * length || shortChord};
}

} // namespace

TEST(QePhysicsSegmentCast, RandomSegmentsAgreeWithTheOracle)
{
    // A fixed seed makes a failure repeatable: the case number in the message leads back to the
    // same segment.
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<float> size(0.2f, 2.0f);
    std::uniform_real_distribution<float> where(-5.0f, 5.0f);
    QePhysicsGeomDesc desc;
    const char* names[4] = {"box", "sphere", "capsule", "cone"};
    int hits[4] = {}, ambiguous[4] = {};
    for (int i = 0; i < 100000; ++i) {
        // The kinds take turns, so each gets 25000 of the 100000 cases.
        int kind = i % 4;
        QeMatrix4 m = randomFrame(rng, 2.0f);
        std::unique_ptr<QePhysicsGeometry> g;
        std::function<double(double, double, double)> phi;
        if (kind == 0) {
            QeVector4 h = D(size(rng), size(rng), size(rng));
            g = std::make_unique<QePhysicsGeomBox>(desc, nullptr, h);
            // Captures by value, because phi is used after this block has ended and h is gone.
            phi = [m, h](double x, double y, double z) {
                Local l = toLocal(m, x, y, z);
                // The largest of the three face distances. Outside a corner this is less than the
                // true distance, but its sign is right and it is convex, which is all the search
                // needs.
                return std::fmax(std::fabs(l.x) - h.x, std::fmax(std::fabs(l.y) - h.y, std::fabs(l.z) - h.z));
            };
        } else if (kind == 1) {
            float r = size(rng);
            g = std::make_unique<QePhysicsGeomSphere>(desc, nullptr, r);
            phi = [m, r](double x, double y, double z) {
                double dx = x - m.row[3].x, dy = y - m.row[3].y, dz = z - m.row[3].z;
                return std::sqrt(dx * dx + dy * dy + dz * dz) - r;
            };
        } else if (kind == 2) {
            float r = size(rng) * 0.5f, h = size(rng);
            g = std::make_unique<QePhysicsGeomCapsule>(desc, nullptr, r, h);
            phi = [m, r, h](double x, double y, double z) {
                Local l = toLocal(m, x, y, z);
                // The nearest point of the axis segment: y is limited to plus or minus h, so the
                // ends become half spheres without a case of their own.
                double ay = std::fmax(-double(h), std::fmin(double(h), l.y));
                return std::sqrt(l.x * l.x + (l.y - ay) * (l.y - ay) + l.z * l.z) - r;
            };
        } else {
            auto cone = std::make_unique<QePhysicsGeomCone>(desc, nullptr, size(rng), size(rng) * 1.5f);
            // Read from the cone itself, so the oracle uses the same centroid placement as the
            // cast. This has to come before the pointer is moved into g.
            double ya = cone->apexHeight, yb = cone->baseHeight, tanA = cone->tanHalfAngle;
            g = std::move(cone);
            phi = [m, ya, yb, tanA](double x, double y, double z) {
                Local l = toLocal(m, x, y, z);
                // The first term keeps the point above the base, the second compares its distance
                // from the axis with the radius at its height. Above the apex that radius is
                // negative, so the result stays positive there.
                return std::fmax(yb - l.y, std::sqrt(l.x * l.x + l.z * l.z) - (ya - l.y) * tanA);
            };
        }
        // The same frame that phi captured. If the two differed, cast and oracle would describe
        // different shapes.
        g->worldMatrix = m;
        // From anywhere, towards somewhere near the shape, so about half of them hit.
        QeVector4 from = P(where(rng), where(rng), where(rng));
        // Aims within 2.5 of the centre along each axis, while the start lies anywhere within 5 of
        // the origin.
        QeVector4 to = qeVec4AddPoint(m.row[3], D(where(rng) * 0.5f, where(rng) * 0.5f, where(rng) * 0.5f));
        Oracle want = entry(phi, from, to);
        // Skipped before the cast is made, but counted, so that the check at the end can see how
        // much was left out.
        if (want.ambiguous) {
            ++ambiguous[kind];
            continue;
        }
        Cast got = cast(*g, from, to);
        ASSERT_EQ(got.hit, want.hit) << names[kind] << " case " << i;
        if (want.hit) {
            ++hits[kind];
            // Hit and fraction are all the oracle can judge. Normals and depths are left to the
            // tables of the tests above.
            ASSERT_NEAR(got.fraction, want.fraction, 1e-5) << names[kind] << " case " << i;
        }
    }
    // Guards against a test that passes by checking almost nothing: of 25000 cases per kind, more
    // than a tenth must be compared hits and fewer than a tenth may be skipped.
    for (int k = 0; k < 4; ++k) {
        EXPECT_GT(hits[k], 2500) << names[k];
        EXPECT_LT(ambiguous[k], 2500) << names[k];
    }
}
