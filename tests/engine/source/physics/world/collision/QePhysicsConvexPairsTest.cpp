// Convex pair routines: the box-box margin rule, coinciding GJK points, soft pairs and sweeps,
// and random poses of spheres and boxes against their closed forms.
#include "physics/world/collision/QePhysicsConvexPairs.h"

#include "base/core/maths/QeRandom.h"
#include "engine/source/physics/world/collision/QePhysicsConvexShapes.h"
#include "physics/world/collision/QePhysicsCollisionWorker.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsMaterial.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qevo;
using qetest::BodyWorld;

namespace {

// Collides one pair at a time in a world of its own, sending box against box to the box routine
// and other pairs to the general convex one. A test reads the contacts from `records` after
// `collide` returns, and the next call overwrites them.
struct Pairs {
    QePhysicsCollisionWorker* worker() { return w->getCore()->collision->getWorker(0); }
    uint32_t collide(QePhysicsGeometry* a, QePhysicsGeometry* b)
    {
        // The random tests call `collide` thousands of times on one `Pairs`, so without this a
        // contact of the previous pose could be read as the current one.
        for (QePhysicsContact& c : records)
            c.clear(true);
        // A zeroed cache for each call keeps the result independent of the poses tried before.
        QeVector4 cache = {0, 0, 0, 0};
        bool boxes = a->kind == QE_PHYSICS_BOX && b->kind == QE_PHYSICS_BOX;
        // Each world matrix is passed twice, so neither shape moves between its two poses.
        return (boxes ? qePhysicsBoxBoxContacts : qePhysicsConvexContacts)(
            a, b, records, 8, &cache, a->worldMatrixRead(), a->worldMatrixRead(), b->worldMatrixRead(),
            b->worldMatrixRead(), worker());
    }
    BodyWorld w;
    // The length must match the capacity of 8 that `collide` passes.
    QePhysicsContact records[8];
};

} // namespace

// With margins of 0.02 on both boxes, contact is due up to a core gap of 0.04. The 0.04 case sits
// right on the limit and must still touch, with a depth near zero, while 0.0401 must not.
TEST(QePhysicsConvexPairs, BoxesApartByTheMarginSumStillTouch)
{
    struct Case {
        float gap; // between the cores
        bool touch;
    };
    const Case cases[] = {{0.04f, true}, {0.0f, true}, {-0.01f, true}, {0.0401f, false}, {0.5f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        Pairs p;
        const QeVector4 half = {0.5f, 0.5f, 0.5f, 0};
        // Aligned boxes: six of the nine edge axes come from parallel edges.
        QePhysicsGeometry* a = qetest::freeBox(*p.w.world, half, qetest::translation(0, 0, 0), 0.02f);
        // The core half heights add up to 1.0, so the core faces are exactly `gap` apart along Y,
        // and a negative gap makes the cores overlap.
        QePhysicsGeometry* b = qetest::freeBox(*p.w.world, half, qetest::translation(0, 1.0f + c.gap, 0), 0.02f);
        uint32_t n = p.collide(a, b);
        EXPECT_EQ(n > 0, c.touch);
        for (uint32_t i = 0; i < n; ++i) {
            // The cross product of parallel edges is zero, and normalising it would give NaN.
            EXPECT_TRUE(std::isfinite(p.records[i].normal.x) && std::isfinite(p.records[i].depth));
            EXPECT_NEAR(std::fabs(p.records[i].normal.y), 1.0f, 1e-5f);
            // Depth is measured between the rounded surfaces: a gap of 0 gives 0.04, and a gap of
            // -0.01 gives 0.05.
            EXPECT_NEAR(p.records[i].depth, qeMaxFloat(0.0f, 0.04f - c.gap), 1e-4f);
        }
    }
}

TEST(QePhysicsConvexPairs, CoincidingPointsMakeNoContact)
{
    Pairs p;
    // The default margin of 0.02 rounds each sphere to 0.52, so the surfaces meet at a centre
    // distance of 1.04 and the three poses overlap by 0.3, 0.8 and 10 mm. The contact has to
    // appear between the first two.
    QePhysicsGeometry* a = qetest::freeSphere(*p.w.world, 0.5f, qetest::translation(0, 0, 0));
    QePhysicsGeometry* b = qetest::freeSphere(*p.w.world, 0.5f, qetest::translation(1.0397f, 0, 0));
    EXPECT_EQ(p.collide(a, b), 0u) << "0.3 mm apart on the rounded surfaces";
    b->placeAt(qetest::translation(1.0392f, 0, 0));
    EXPECT_EQ(p.collide(a, b), 1u) << "0.8 mm: a resting depth the solver's 1 mm surface layer keeps";
    b->placeAt(qetest::translation(1.03f, 0, 0));
    EXPECT_EQ(p.collide(a, b), 1u);
}

TEST(QePhysicsConvexPairs, Sweeps)
{
    struct Case {
        const char* what;
        float startX; // of the second sphere; it moves to +3
        bool softMaterial;
        uint32_t hits;
        float fraction;
    };
    // The rounded spheres meet when the second reaches x = -1.04. From -6 that is 4.96 of the 9
    // units travelled, a fraction of about 0.551. From -0.9 they overlap already, hence 0.
    const Case cases[] = {
        {"fast pair", -6.0f, false, 1, (6.0f - 1.04f) / 9.0f},
        {"a soft pair is never swept", -6.0f, true, 0, 0.0f},
        {"overlapping at the start", -0.9f, false, 1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pairs p;
        QePhysicsMaterial soft;
        soft.setDefaults();
        // A `minSoftK` above zero is the one change from the defaults, so it alone must keep the
        // sweep from reporting a hit.
        soft.minSoftK = 100.0f;
        QePhysicsGeometry* a = qetest::freeSphere(*p.w.world, 0.5f, qetest::translation(0, 0, 0));
        // This is the end pose, 3 units clear of the first sphere, so a hit can only come from the
        // path and not from where the sphere ends.
        QePhysicsGeometry* b = qetest::freeSphere(*p.w.world, 0.5f, qetest::translation(3.0f, 0, 0));
        if (c.softMaterial)
            b->material = &soft;
        QeMatrix4 start = qetest::translation(c.startX, 0, 0);
        QePhysicsSweepHit hit = {};
        QeVector4 cache = {0, 0, 0, 0};
        // The first sphere gets the same matrix twice and stands still; the second goes from
        // `start` to its current matrix.
        uint32_t n = qePhysicsConvexSweep(a, b, a->worldMatrixRead(), a->worldMatrixRead(), start,
                                          b->worldMatrixRead(), &hit, 1, &cache, p.worker());
        ASSERT_EQ(n, c.hits);
        if (n == 0)
            continue;
        EXPECT_NEAR(hit.fraction, c.fraction, 1e-4f);
        // At the hit the second sphere is on the negative side, so the direction towards the first
        // is +X.
        EXPECT_GT(hit.normal.x, 0.99f) << "from the second towards the first";
    }
}

TEST(QePhysicsConvexPairs, RandomSpheresAndBoxesMatchTheirClosedForms)
{
    Pairs p;
    QeRandom random;
    // A fixed seed repeats the same poses on every run, so the index printed with a failure
    // identifies its pose.
    random.seed(11);
    const float r = 0.4f, margin = 0.02f;
    const QeVector4 half = {0.5f, 0.3f, 0.7f, 0};
    QePhysicsGeometry* sphere = qetest::freeSphere(*p.w.world, r, qetest::translation(0, 0, 0), margin);
    // This sphere and the box stay at the origin, which makes `at` both the moving sphere's
    // position and its offset from either.
    QePhysicsGeometry* other = qetest::freeSphere(*p.w.world, r, qetest::translation(0, 0, 0), margin);
    QePhysicsGeometry* box = qetest::freeBox(*p.w.world, half, qetest::translation(0, 0, 0), margin);
    int32_t sphereContacts = 0, boxContacts = 0, boxOff = 0;
    for (int i = 0; i < 10000; ++i) {
        QeVector4 at = {random.rangeFloat(-1.2f, 1.2f), random.rangeFloat(-1.2f, 1.2f), random.rangeFloat(-1.2f, 1.2f),
                        1.0f};
        // Sphere against sphere: depth r + r + margins - distance, normal from B to A.
        sphere->placeAt(qetest::translation(at.x, at.y, at.z));
        float distance = qeVec3Length(at);
        float depth = 2.0f * (r + margin) - distance;
        if (p.collide(other, sphere) == 1) {
            ++sphereContacts;
            const QePhysicsContact& c = p.records[0];
            EXPECT_NEAR(c.depth, depth, 1e-4f) << i;
            // The record may name the spheres in either order, so the expected direction is
            // flipped when the moving sphere is not `geomA`.
            QeVector4 fromB = qeVec4Scale(at, c.geomA == sphere ? 1.0f / distance : -1.0f / distance);
            EXPECT_GT(qeVec3Dot(c.normal, fromB), 0.999f) << i;
        } else {
            // A miss is accepted up to about 1 mm of overlap, because contacts that shallow may be
            // dropped.
            EXPECT_LT(depth, 0.0011f) << i;
        }
        // Sphere against an axis-aligned box: the distance from the centre to the box.
        QeVector4 q = {qeMaxFloat(-half.x, qeMinFloat(at.x, half.x)), qeMaxFloat(-half.y, qeMinFloat(at.y, half.y)),
                       qeMaxFloat(-half.z, qeMinFloat(at.z, half.z)), 1.0f};
        // Clamping the centre to the half extents gives the nearest point of the core box. A
        // centre at (0.9, 0.1, -1.0) clamps to (0.5, 0.1, -0.7), so `outside` is 0.5 and
        // `boxDepth` is 0.44 - 0.5 = -0.06: no contact.
        float outside = qeVec3Length(qeVec4Subtract(at, q));
        if (outside < 1e-3f)
            continue; // the centre inside the core box: no closed form this simple
        float boxDepth = r + 2.0f * margin - outside;
        if (p.collide(box, sphere) == 1) {
            ++boxContacts;
            float error = std::fabs(p.records[0].depth - boxDepth);
            // A few poses at the box's edges settle GJK a little early.
            EXPECT_LT(error, 1e-3f) << i;
            if (error > 1e-4f)
                ++boxOff;
        } else {
            EXPECT_LT(boxDepth, 0.0011f) << i;
        }
    }
    // These lower bounds stop the test from passing on misses alone.
    EXPECT_GT(sphereContacts, 100);
    EXPECT_GT(boxContacts, 100);
    // The division is between integers, so fewer than 1000 contacts allow no outlier at all.
    EXPECT_LE(boxOff, boxContacts / 1000) << "at most one in a thousand beyond 1e-4";
}

// The overlap of a sphere whose centre lies just outside a box edge or corner is reached only
// through the penetration fallback, and there the normal turns slowly round the rounded feature.
TEST(QePhysicsConvexPairs, SpheresJustOutsideABoxEdgeOrCornerMatchTheirClosedForm)
{
    Pairs p;
    QeRandom random;
    random.seed(23);
    const float r = 0.4f, margin = 0.02f;
    const QeVector4 half = {0.5f, 0.3f, 0.7f, 0};
    QePhysicsGeometry* sphere = qetest::freeSphere(*p.w.world, r, qetest::translation(0, 0, 0), margin);
    QePhysicsGeometry* box = qetest::freeBox(*p.w.world, half, qetest::translation(0, 0, 0), margin);
    struct Case {
        const char* name;
        int freeAxes; // 1: along an edge, 0: at a corner
        float nearest, farthest; // the centre's distance outside the core box
    };
    const Case cases[] = {
        {"edge, barely out", 1, 1e-4f, 1e-3f},
        {"edge, just out", 1, 1e-3f, 0.02f},
        {"edge, out", 1, 0.02f, 0.3f},
        {"corner, just out", 0, 1e-3f, 0.02f},
        {"corner, out", 0, 0.02f, 0.3f},
    };
    // Indexing from `half.x` relies on x, y and z lying next to each other in `QeVector4`.
    const float* h = &half.x;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 2000; ++i) {
            // A feature: the free axis runs along the edge, the others sit on the box's faces.
            int along = random.rangeInt(0, 3);
            float centre[3], outward[3];
            for (int k = 0; k < 3; ++k) {
                float side = random.rangeFloat(-1.0f, 1.0f) < 0.0f ? -1.0f : 1.0f;
                bool free = c.freeAxes == 1 && k == along;
                centre[k] = free ? random.rangeFloat(-h[k], h[k]) : side * h[k];
                // Both signs agree with the chosen faces and the size is at least 0.05, so the
                // direction always points away from the box at this feature. The edge or corner
                // point therefore stays the nearest one, and its distance is exactly `outside`.
                outward[k] = free ? 0.0f : side * random.rangeFloat(0.05f, 1.0f);
            }
            QeVector4 out = qePhysicsNormalise(QeVector4{outward[0], outward[1], outward[2], 0.0f});
            float outside = random.rangeFloat(c.nearest, c.farthest);
            QeVector4 at = {centre[0] + out.x * outside, centre[1] + out.y * outside, centre[2] + out.z * outside,
                            1.0f};
            sphere->placeAt(qetest::translation(at.x, at.y, at.z));
            // The farthest centre is 0.3 out, against a reach of 0.44, so every pose overlaps by
            // at least 0.14 and a miss is never acceptable here.
            ASSERT_EQ(p.collide(box, sphere), 1u) << i;
            float error = std::fabs(p.records[0].depth - (r + 2.0f * margin - outside));
            EXPECT_LT(error, 1e-4f) << i << " at " << at.x << ", " << at.y << ", " << at.z;
        }
    }
}

