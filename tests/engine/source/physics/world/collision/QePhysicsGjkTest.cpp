// GJK: closest points moved out by the margins, the zero start direction, casts that start in
// contact or move away, and inputs that are not finite.
#include "physics/world/collision/QePhysicsGjk.h"

#include "engine/source/physics/world/collision/QePhysicsConvexShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qevo;
using qetest::BodyWorld;

TEST(QePhysicsGjk, SpheresWithinTheirMarginsTouch)
{
    struct Case {
        float distance;
        bool contact;
    };
    const Case cases[] = {{1.03f, true}, {1.0f, true}, {0.9f, true}, {1.05f, false}, {3.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        BodyWorld w;
        QePhysicsGeometry* a = qetest::freeSphere(*w.world, 0.5f, qetest::translation(0, 0, 0));
        QePhysicsGeometry* b = qetest::freeSphere(*w.world, 0.5f, qetest::translation(c.distance, 0, 0));
        QePhysicsGjk gjk;
        QeVector4 v = {0, 0, 0, 0}, pa, pb;
        bool found = gjk.closestPoints(qetest::gjkShape(a), qetest::gjkShape(b), &a->worldMatrixRead(),
                                       b->worldMatrixRead(), &v, &pa, &pb);
        ASSERT_EQ(found, c.contact);
        if (!found)
            continue;
        // On the rounded surfaces: radius plus margin from each centre.
        EXPECT_NEAR(pa.x, 0.52f, 1e-4f);
        // The point on `b` faces back towards `a`. At a distance of 0.9 it lies at 0.38, behind
        // `pa` at 0.52, and the difference of 0.14 is the overlap.
        EXPECT_NEAR(pb.x, c.distance - 0.52f, 1e-4f);
        EXPECT_NEAR(pa.y, 0.0f, 1e-4f);
    }
}

TEST(QePhysicsGjk, AZeroStartDirectionUsesX)
{
    BodyWorld w;
    QePhysicsGeometry* a = qetest::freeSphere(*w.world, 0.5f, qetest::translation(0, 0, 0));
    // At 5 units apart the spheres are far beyond their reach of 1.04, so the search can stop on
    // its first direction.
    QePhysicsGeometry* b = qetest::freeSphere(*w.world, 0.5f, qetest::translation(-5, 0, 0));
    QePhysicsGjk gjk;
    QeVector4 v = {0, 0, 0, 0};
    // The two point outputs may be null when only the answer and the direction are wanted.
    EXPECT_FALSE(gjk.closestPoints(qetest::gjkShape(a), qetest::gjkShape(b), &a->worldMatrixRead(),
                                   b->worldMatrixRead(), &v, nullptr, nullptr));
    // `v` is written back to the caller, so the direction that replaced zero can be read here; the
    // exact comparison holds because it was not refined further.
    EXPECT_EQ(v.x, 1.0f) << "left at once along the start direction";
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
}

TEST(QePhysicsGjk, Casts)
{
    struct Case {
        const char* what;
        // The expected results read `moveX` as the motion of `b` relative to `a`, which sits at
        // the origin: from -3, a move of +3 closes in and -3 leads away.
        float startX, moveX;
        int32_t result;
        float fraction;
    };
    // The result is 1 for a hit on the way, -1 for contact at the start and 0 for none. From -3
    // the spheres touch after 1.96 units, so a move of 3 hits at about 0.653 and a move of 1 stops
    // at -2, still short of -1.04.
    const Case cases[] = {
        {"touches after moving", -3.0f, 3.0f, 1, (3.0f - 1.04f) / 3.0f},
        {"touching at the start", -1.0f, 3.0f, -1, 0.0f},
        {"moving away", -3.0f, -3.0f, 0, 0.0f},
        {"stops short", -3.0f, 1.0f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyWorld w;
        QePhysicsGeometry* a = qetest::freeSphere(*w.world, 0.5f, qetest::translation(0, 0, 0));
        QePhysicsGeometry* b = qetest::freeSphere(*w.world, 0.5f, qetest::translation(c.startX, 0, 0));
        QePhysicsGjk gjk;
        QePhysicsGjkShape sb = qetest::gjkShape(b);
        QeVector4 point, normal;
        // Starting at -1 shows up a cast that reports contact without writing the fraction, since
        // 0 is an expected value.
        float fraction = -1.0f;
        int32_t r = gjk.castShape(qetest::gjkShape(a), nullptr, QeVector4{0, 0, 0, 1}, QeVector4{c.moveX, 0, 0, 1},
                                  &point, &normal, &fraction, &sb, &b->worldMatrixRead());
        EXPECT_EQ(r, c.result);
        if (r != 0) {
            EXPECT_NEAR(fraction, c.fraction, 1e-4f);
        }
    }
}

// Comparisons with NaN are false, so a loop that ends on a distance test could run on, and
// infinities turn into NaN once subtracted. Matrix, direction, margin and motion are each given
// such a value.
TEST(QePhysicsGjk, NonFiniteInputsGiveNoContactAtOnce)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf}) {
        BodyWorld w;
        QePhysicsGeometry* a = qetest::freeBox(*w.world, QeVector4{0.5f, 0.5f, 0.5f, 0}, qetest::translation(0, 0, 0));
        // The bad matrix is kept apart from `b`, whose own matrix stays finite for the direction
        // and margin checks.
        QeMatrix4 m = qetest::translation(0.2f, bad, 0);
        QePhysicsGeometry* b = qetest::freeBox(*w.world, QeVector4{0.5f, 0.5f, 0.5f, 0}, qetest::translation(0, 0, 0));
        QePhysicsGjk gjk;
        QeVector4 v = {1, 0, 0, 0}, pa, pb;
        EXPECT_FALSE(gjk.closestPoints(qetest::gjkShape(a), qetest::gjkShape(b), &a->worldMatrixRead(), m, &v, &pa,
                                       &pb));
        QeVector4 nanDirection = {bad, 0, 0, 0};
        EXPECT_FALSE(gjk.closestPoints(qetest::gjkShape(a), qetest::gjkShape(b), &a->worldMatrixRead(),
                                       b->worldMatrixRead(), &nanDirection, &pa, &pb));
        QePhysicsGjkShape badMargin = qetest::gjkShape(b);
        badMargin.margin = bad;
        // The first call was given `v` to write to, so it is set again to leave the margin as the
        // only bad input.
        v = QeVector4{1, 0, 0, 0};
        EXPECT_FALSE(qePhysicsGjkOverlap(&gjk, qetest::gjkShape(a), badMargin, a->worldMatrixRead(),
                                         b->worldMatrixRead(), &v));
        QeVector4 point, normal;
        float fraction = 0.0f;
        // Here the motion, the margin and the second shape's matrix are all bad together, and the
        // cast must still answer 0, not the -1 of a starting contact.
        EXPECT_EQ(gjk.castShape(qetest::gjkShape(a), nullptr, QeVector4{0, 0, 0, 1}, QeVector4{bad, 0, 0, 1}, &point,
                                &normal, &fraction, &badMargin, &m),
                  0);
    }
}

TEST(QePhysicsGjk, OverlappingCoresFindAPenetration)
{
    BodyWorld w;
    // With no margins given, the depth comes from the cores alone. They overlap by 1.0 - 0.8 = 0.2
    // along Y but by a full 1.0 along X and Z, so Y is the shortest way out.
    QePhysicsGeometry* a = qetest::freeBox(*w.world, QeVector4{0.5f, 0.5f, 0.5f, 0}, qetest::translation(0, 0, 0));
    QePhysicsGeometry* b = qetest::freeBox(*w.world, QeVector4{0.5f, 0.5f, 0.5f, 0}, qetest::translation(0, 0.8f, 0));
    QePhysicsGjk gjk;
    QeVector4 v = {0, 1, 0, 0}, pa, pb;
    ASSERT_TRUE(gjk.closestPoints(qetest::gjkShape(a), qetest::gjkShape(b), &a->worldMatrixRead(),
                                  b->worldMatrixRead(), &v, &pa, &pb));
    // The absolute value leaves open which box's point is higher, and the tolerance of 0.01 is
    // wider than the 1e-4 used for shapes touching within their margins.
    EXPECT_NEAR(std::fabs(pa.y - pb.y), 0.2f, 0.01f) << "depth along Y";
}
