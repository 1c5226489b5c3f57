// The capsule, cone, cylinder and convex rows of the per-kind tables: contact faces at their
// thresholds, support points (hill climbing against every vertex), casts from inside and
// outside, the sphere overlap tests and the support cache.
#include "engine/source/physics/world/collision/QePhysicsConvexShapes.h"
#include "engine/source/physics/world/shapes/QePhysicsShapeKinds.h"
#include "engine/source/physics/world/shapes/QePhysicsTestMath.h"
#include "physics/world/shapes/QePhysicsCapsuleCone.h"
#include "physics/world/shapes/QePhysicsContactFace.h"
#include "physics/world/shapes/QePhysicsConvexShape.h"
#include "physics/world/shapes/QePhysicsCylinder.h"
#include "physics/world/shapes/QePhysicsKindTables.h"
#include "physics/world/shapes/QePhysicsSegmentCast.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

using namespace qevo;
using qetest::BodyWorld;
using qetest::D;
using qetest::P;

namespace {

// A unit direction whose Y component is exactly k.
QeVector4 withY(float k)
{
    // The horizontal part goes wholly along +X, which is why the tests below expect radial axes
    // and rim points on that side. k must lie in [-1, 1], or the square root has a negative
    // argument.
    return D(std::sqrt(1.0f - k * k), k, 0.0f);
}

QeMatrix4 at(float x, float y, float z)
{
    return qetest::translation(x, y, z);
}

} // namespace

TEST(QePhysicsCapsuleRoutines, ContactFaceAcrossOrAlongTheAxis)
{
    BodyWorld w;
    // With its centre at y = 2 and a half length of 1, the core segment runs from y = 1 to y = 3.
    QePhysicsGeometry* capsule = qetest::freeCapsule(*w.world, 0.3f, 1.0f, at(0, 2, 0), 0.02f);
    struct Case { float k; int32_t type; uint8_t points; };
    // The sign of k is ignored here: both 0.044 and -0.044 give the rounded side, and the switch
    // to the two-point face falls between 0.044 and 0.045.
    const Case cases[] = {{0.044f, roundedSegmentFace, 1}, {-0.044f, roundedSegmentFace, 1},
                          {0.045f, polygonFace, 2},        {-0.9f, polygonFace, 2}};
    for (const Case& c : cases) {
        QePhysicsContactFace face = {};
        EXPECT_TRUE(qePhysicsCapsuleContactFace(*capsule, withY(c.k), &face, nullptr));
        EXPECT_EQ(face.type, c.type) << c.k;
        EXPECT_EQ(face.pointCount, c.points) << c.k;
        if (c.type == roundedSegmentFace) {
            qetest::expectVec(face.points[0], P(0, 1, 0), 1e-6f, "segment start at the bottom end");
            qetest::expectVec(face.axis, D(1, 0, 0), 1e-6f, "radial axis across Y");
            // The rounded face folds the margin into its radius, 0.3 + 0.02, and so reports a
            // margin of zero. Its length is the full segment, twice the half length.
            EXPECT_FLOAT_EQ(face.radius, 0.32f);
            EXPECT_FLOAT_EQ(face.length, 2.0f);
            EXPECT_EQ(face.margin, 0.0f);
            EXPECT_EQ(face.aligned, 1);
        } else {
            qetest::expectVec(face.points[0], P(0, 3, 0), 1e-6f, "top end");
            qetest::expectVec(face.points[1], P(0, 1, 0), 1e-6f, "bottom end");
            // The two points lie on the core segment rather than on the surface, so radius and
            // margin together, 0.32, are carried as the face's margin.
            EXPECT_FLOAT_EQ(face.margin, 0.32f);
            EXPECT_EQ(face.aligned, 0);
        }
    }
}

TEST(QePhysicsCapsuleRoutines, SupportPoints)
{
    BodyWorld w;
    QePhysicsGeometry* capsule = qetest::freeCapsule(*w.world, 0.3f, 1.0f, at(0, 0, 0), 0.02f);
    QeVector4 p;
    qePhysicsCapsuleSupportLocal(&p, D(0, 0, 0), nullptr, *capsule);
    qetest::expectVec(p, P(0.3f, 1.0f, 0), 1e-6f, "a zero direction pushes along +X from the top end");
    // The length of the direction does not matter: (0, -2, 0) reaches the bottom end at -1 and
    // then goes one radius of 0.3 further, to -1.3. The margin is left out of this local support
    // point.
    qePhysicsCapsuleSupportLocal(&p, D(0, -2, 0), nullptr, *capsule);
    qetest::expectVec(p, P(0, -1.3f, 0), 1e-6f, "down");
    // The quarter turn lays the capsule along world X, so its far end is at 5 + 1 = 6. Unlike the
    // local routine above, this one adds the margin: 6 + 0.3 + 0.02 = 6.32.
    qePhysicsCapsuleSupportRadius(*capsule, &p, D(1, 0, 0), qetest::quarterTurnZ(5, 0, 0), nullptr);
    EXPECT_NEAR(p.x, 6.32f, 1e-5f) << "the end farther along +X, pushed by radius plus margin";
    float values[2];
    // Both directions are the same +Y and differ only in w, so the second result must be the first
    // plus 2: -1.3 + 2 = 0.7.
    const QeVector4 dirs[2] = {D(0, 1, 0), QeVector4{0, 1, 0, 2.0f}};
    qePhysicsCapsuleMinProjections(values, dirs, 2, nullptr, *capsule);
    EXPECT_FLOAT_EQ(values[0], -1.3f);
    EXPECT_FLOAT_EQ(values[1], 0.7f) << "the fourth component acts as a plane offset";
}

TEST(QePhysicsConeRoutines, ContactFaceFromBelowAndAbove)
{
    BodyWorld w;
    // The origin sits a quarter of the height above the base, so a height of 2 puts the base at y
    // = -0.5 and the apex at y = 1.5.
    QePhysicsGeometry* cone = qetest::freeCone(*w.world, 0.5f, 2.0f, at(0, 0, 0), 0.02f);
    struct Case { float k; bool face; int32_t type; uint8_t aligned; };
    // Going from straight down to straight up, the base disc gives way to the slanted side between
    // -0.708 and -0.707, and by 0.708 there is no face at all, as only the apex points that way.
    // The aligned flag is stricter than the disc choice: it is set at -0.995 but not at -0.99.
    const Case cases[] = {{-1.0f, true, discFace, 1},    {-0.995f, true, discFace, 1}, {-0.99f, true, discFace, 0},
                          {-0.708f, true, discFace, 0},  {-0.707f, true, polygonFace, 0},
                          {0.5f, true, polygonFace, 0},  {0.708f, false, 0, 0},        {1.0f, false, 0, 0}};
    for (const Case& c : cases) {
        QePhysicsContactFace face = {};
        EXPECT_EQ(qePhysicsConeContactFace(*cone, withY(c.k), &face, nullptr), c.face) << c.k;
        // Without a face there is nothing to compare, so the output fields are left unchecked.
        if (!c.face)
            continue;
        EXPECT_EQ(face.type, c.type) << c.k;
        EXPECT_EQ(face.aligned, c.aligned) << c.k;
        EXPECT_FLOAT_EQ(face.margin, 0.02f);
        if (c.type == discFace) {
            qetest::expectVec(face.points[0], P(0, -0.5f, 0), 1e-6f, "base centre");
            // The disc keeps the bare radius of 0.5, since the margin is reported separately. The
            // capsule's rounded face differs in this, as it adds the two together.
            EXPECT_EQ(face.radius, 0.5f);
        } else {
            qetest::expectVec(face.points[0], P(0.5f, -0.5f, 0), 1e-6f, "rim point facing the direction");
            qetest::expectVec(face.points[1], P(0, 1.5f, 0), 1e-6f, "apex");
        }
    }
}

TEST(QePhysicsCylinderRoutines, ContactFaceAtItsThresholds)
{
    BodyWorld w;
    QePhysicsGeometry* cylinder = qetest::freeCylinder(*w.world, 0.5f, 1.0f, at(0, 1, 0), 0.02f);
    struct Case { float c; int32_t type; uint8_t points; };
    // Each threshold is bracketed closely: the rounded side still holds at 0.044 and ends by
    // 0.0441, and the cap disc takes over between 0.707 and 0.7071. Between them lies the
    // two-point side line. The -1 case shows that the bottom cap is chosen in the same way as the
    // top one.
    const Case cases[] = {{0.707f, polygonFace, 2}, {0.7071f, discFace, 1}, {0.044f, roundedSegmentFace, 1},
                          {0.0441f, polygonFace, 2}, {-1.0f, discFace, 1}};
    for (const Case& c : cases) {
        QePhysicsContactFace face = {};
        EXPECT_TRUE(qePhysicsCylinderContactFace(*cylinder, withY(c.c), &face, nullptr));
        EXPECT_EQ(face.type, c.type) << c.c;
        EXPECT_EQ(face.pointCount, c.points) << c.c;
    }
    QePhysicsContactFace face = {};
    qePhysicsCylinderContactFace(*cylinder, D(0, -1, 0), &face, nullptr);
    qetest::expectVec(face.points[0], P(0, 0, 0), 1e-6f, "the bottom cap's centre");
    // Only the face point moves to the chosen cap; the axis is not flipped to follow the downward
    // direction.
    qetest::expectVec(face.axis, D(0, 1, 0), 1e-6f, "the axis stays +Y");
    EXPECT_EQ(face.aligned, 1);
    qePhysicsCylinderContactFace(*cylinder, withY(0.5f), &face, nullptr);
    qetest::expectVec(face.points[0], P(0.5f, 2, 0), 1e-6f, "side line top");
    qetest::expectVec(face.points[1], P(0.5f, 0, 0), 1e-6f, "side line bottom");
    EXPECT_FLOAT_EQ(face.margin, 0.02f);
}

TEST(QePhysicsCylinderRoutines, SupportCastsAndHull)
{
    BodyWorld w;
    // The quarter turn and the offset make local and world coordinates differ, so a routine that
    // mixed them up would fail the checks below.
    QePhysicsGeometry* cylinder = qetest::freeCylinder(*w.world, 0.5f, 2.0f, qetest::quarterTurnZ(1, 2, 3), 0.02f);
    QeVector4 p;
    // The expected points are exact, hence the zero tolerance. With no radial part in the
    // direction, the support is the cap's centre rather than a point on its rim, and the margin is
    // not added.
    qePhysicsCylinderSupportLocal(&p, D(0, 3, 0), nullptr, *cylinder);
    qetest::expectVec(p, P(0, 2, 0), 0.0f, "up the axis");
    // Even a tiny negative Y selects the bottom cap; there is no dead zone around zero at this
    // size.
    qePhysicsCylinderSupportLocal(&p, D(0, -1e-7f, 0), nullptr, *cylinder);
    qetest::expectVec(p, P(0, -2, 0), 0.0f, "down the axis");
    const QeMatrix4& m = cylinder->worldMatrixRead();
    QeVector4 normal;
    // The starting values are ones a hit cannot produce here, so a fraction of exactly 0 shows
    // that the cast wrote it.
    float fraction = -1.0f, depth = -1.0f;
    // On the axis, 1 from the centre: the side (0.5 deep) is nearer than the cap (1 away).
    QeVector4 start = qeMatrixTransformPoint(m, P(0, 1, 0));
    ASSERT_TRUE(qePhysicsRayCastCylinder(*cylinder, start, qeMatrixTransformPoint(m, P(0, 1.5f, 0)), &normal,
                                         &fraction, &depth, nullptr));
    EXPECT_EQ(fraction, 0.0f);
    qetest::expectVec(normal, m.row[0], 1e-6f, "the cylinder's X axis");
    EXPECT_FLOAT_EQ(depth, 0.5f);
    // At the centre the side is 0.5 away and the caps are 2 away, so the side is again the way
    // out.
    ASSERT_TRUE(qePhysicsRayCastCylinder(*cylinder, m.row[3], qeMatrixTransformPoint(m, P(0.1f, 0, 0)), &normal,
                                         &fraction, &depth, nullptr));
    qetest::expectVec(normal, m.row[0], 1e-6f, "the centre of a cylinder with r < h leaves by the side");
    EXPECT_FLOAT_EQ(depth, 0.5f);
    ASSERT_TRUE(qePhysicsRayCastCylinder(*cylinder, qeMatrixTransformPoint(m, P(0, 5, 0)),
                                         qeMatrixTransformPoint(m, P(0, 0, 0)), &normal, &fraction, &depth, nullptr));
    // The cast covers 5 units and meets the cap at y = 2 after 3 of them, 3 / 5 = 0.6. The cap is
    // hit at its bare height, without the margin.
    EXPECT_NEAR(fraction, 0.6f, 1e-5f);
    qetest::expectVec(normal, m.row[1], 1e-6f, "the top cap");
    QeVector4 hull[14];
    ASSERT_EQ(cylinder->getHullVertices(hull, 2.0f), 14u);
    QeVector4 unit[14];
    // The second argument scales all four lanes, w included, so the list made with 2 must be
    // exactly twice the list made with 1.
    cylinder->getHullVertices(unit, 1.0f);
    for (int i = 0; i < 14; ++i) {
        qetest::expectVec(hull[i], qeVec4Scale4(unit[i], 2.0f), 0.0f, "doubled");
        EXPECT_EQ(hull[i].w, 2.0f);
    }
    // The hull vertices do include the margin: 2 + 0.02 along the axis and 0.5 + 0.02 across it.
    EXPECT_NEAR(unit[7].y, 2.02f, 1e-6f);
    EXPECT_NEAR(unit[0].z, 0.52f, 1e-6f);
    float t[2];
    // This ray is given in the cylinder's own frame; in world space it would pass far from a shape
    // placed at z = 3. It enters at x = -0.5 and leaves at x = 0.5, so t is 1.5 / 4 = 0.375 and
    // 2.5 / 4 = 0.625, as multiples of the direction.
    ASSERT_EQ(static_cast<QePhysicsGeomCylinder*>(cylinder)->intersectRay(P(-2, 0, 0), D(4, 0, 0), t, 2), 2u);
    EXPECT_FLOAT_EQ(t[0], 0.375f);
    EXPECT_FLOAT_EQ(t[1], 0.625f);
}

TEST(QePhysicsConvexRoutines, HillClimbFindsTheSupportVertex)
{
    BodyWorld w;
    std::vector<uint8_t> block = qetest::toolHullBlock("cloud64.txt");
    QePhysicsGeometry* g = qetest::freeHull(*w.world, block, at(0, 0, 0));
    const QePhysicsHull& hull = *static_cast<QePhysicsGeomConvex*>(g)->hull;
    // The fixed seed makes a failing index reproducible.
    std::mt19937 rng(7);
    std::normal_distribution<float> n(0.0f, 1.0f);
    QePhysicsSupportCache cache = {};
    // The cache is tied to this geometry before the loop and is not reset in it, so each cached
    // search after the first starts from the vertex found for the previous, unrelated direction.
    cache.init(*g);
    for (int i = 0; i < 2000; ++i) {
        QeVector4 d = D(n(rng), n(rng), n(rng));
        // The reference answer is the largest projection over every vertex, found without using
        // the hull's neighbour links.
        float best = -FLT_MAX;
        for (uint32_t v = 0; v < hull.vertexCount; ++v)
            best = qeMaxFloat(best, qeVec3Dot(d, hull.vertices[v].position));
        QeVector4 p, q;
        qePhysicsConvexSupportLocal(&p, d, nullptr, *g);
        qePhysicsConvexSupportLocal(&q, d, &cache, *g);
        // Projections are compared instead of positions, because two vertices that are nearly tied
        // are equally good answers.
        EXPECT_NEAR(qeVec3Dot(d, p), best, 1e-4f) << i;
        EXPECT_NEAR(qeVec3Dot(d, q), best, 1e-4f) << i;
        // The cache must remember the vertex it has just returned, as that is where the next
        // search begins.
        EXPECT_EQ(cache.last->position.x, q.x);
    }
}

TEST(QePhysicsConvexRoutines, CastFromInsideAndFromOutside)
{
    BodyWorld w;
    std::vector<uint8_t> block = qetest::toolHullBlock("cube.txt");
    QeMatrix4 m = qetest::quarterTurnZ(10, 0, 0); // local X is world Y
    QePhysicsGeometry* g = qetest::freeHull(*w.world, block, m);
    QeVector4 normal;
    float fraction = -1.0f, depth = -1.0f;
    QePhysicsMaterial* material = nullptr;
    // This point is 0.2 from the +X face and 0.4 from the +Y face, so +X is the nearest way out
    // although the cast itself heads along +Y.
    QeVector4 inside = qeMatrixTransformPoint(m, P(0.3f, 0.1f, 0));
    ASSERT_TRUE(qePhysicsRayCastConvex(*g, inside, qeMatrixTransformPoint(m, P(0.3f, 3, 0)), &normal, &fraction,
                                       &depth, &material));
    EXPECT_EQ(material, g->material);
    EXPECT_EQ(fraction, 0.0f);
    EXPECT_NEAR(depth, 0.2f, 1e-5f) << "to the nearest face plane, +X";
    qetest::expectVec(normal, m.row[0], 1e-5f, "that face's normal in world");
    // This segment runs parallel to the +X face at x = 2 and never comes near the hull.
    EXPECT_FALSE(qePhysicsRayCastConvex(*g, qeMatrixTransformPoint(m, P(2, 0, 0)),
                                        qeMatrixTransformPoint(m, P(2, 3, 0)), &normal, &fraction, &depth, nullptr));
    EXPECT_FALSE(qePhysicsRayCastConvex(*g, qeMatrixTransformPoint(m, P(3, 0, 0)),
                                        qeMatrixTransformPoint(m, P(0.6f, 0, 0)), &normal, &fraction, &depth,
                                        nullptr))
        << "ends before the hull";
    ASSERT_TRUE(qePhysicsRayCastConvex(*g, qeMatrixTransformPoint(m, P(3, 0.1f, 0)),
                                       qeMatrixTransformPoint(m, P(-3, 0.1f, 0)), &normal, &fraction, &depth,
                                       nullptr));
    // The segment is 6 long and meets the face at x = 0.5 after 2.5, so the margin is again not
    // part of the cast.
    EXPECT_NEAR(fraction, 2.5f / 6.0f, 1e-5f);
    qetest::expectVec(normal, m.row[0], 1e-5f, "entered through +X");
    QePhysicsBounds bounds;
    qePhysicsConvexBounds(*g, &m, &bounds);
    // The bounds, by contrast, include it: 10 - 0.5 - 0.02 = 9.48.
    qetest::expectVec(bounds.min, P(9.48f, -0.52f, -0.52f), 1e-5f, "bounds with the margin");
    float t[4];
    ASSERT_EQ(g->intersectRay(P(-2, 0.1f, 0.2f), D(4, 0, 0), t, 4), 2u);
    EXPECT_NEAR(t[0], 0.375f, 1e-6f);
    EXPECT_NEAR(t[1], 0.625f, 1e-6f);
}

TEST(QePhysicsConvexRoutines, ContactFaceAndSupportCache)
{
    BodyWorld w;
    std::vector<uint8_t> block = qetest::toolHullBlock("cube.txt");
    QePhysicsGeometry* g = qetest::freeHull(*w.world, block, at(0, 1, 0));
    QePhysicsContactFace face = {};
    ASSERT_TRUE(qePhysicsContactFaceConvex(*g, D(0, -1, 0), &face, nullptr));
    EXPECT_EQ(face.type, polygonFace);
    // The square side of the cube comes back as a triangle of three points, not as four corners.
    EXPECT_EQ(face.pointCount, 3);
    EXPECT_EQ(face.aligned, 1);
    qetest::expectVec(face.axis, D(0, -1, 0), 1e-6f, "the bottom face");
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(face.points[k].y, 0.5f, 1e-6f);
    // This direction lies halfway between two face normals, so a face is still found but it is not
    // flagged as aligned.
    ASSERT_TRUE(qePhysicsContactFaceConvex(*g, qePhysicsNormalise(D(1, 1, 0)), &face, nullptr));
    EXPECT_EQ(face.aligned, 0);
    // The support cache takes only convex geometries.
    QePhysicsGeometry* box = qetest::freeBox(*w.world, QeVector4{1, 1, 1, 0}, at(0, 0, 0));
    QePhysicsSupportCache cache;
    // The known fill pattern makes any write by init visible, so the byte comparison proves that a
    // box leaves the cache untouched.
    std::memset(&cache, 0xAB, sizeof(cache));
    QePhysicsSupportCache before = cache;
    EXPECT_EQ(cache.init(*box), &cache);
    EXPECT_EQ(std::memcmp(&cache, &before, sizeof(cache)), 0);
    cache.init(*g);
    EXPECT_EQ(cache.geometry, g);
    // A fresh cache starts its first search from the hull's first vertex.
    EXPECT_EQ(cache.last, &static_cast<QePhysicsGeomConvex*>(g)->hull->vertices[0]);
}

TEST(QePhysicsSphereOverlaps, TouchingCountsAndMarginsDoNot)
{
    BodyWorld w;
    // Both spheres carry a margin of 0.5. If margins counted, they would overlap up to a distance
    // of 1.75 instead of 0.5 + 0.25 = 0.75.
    QePhysicsGeometry* a = qetest::freeSphere(*w.world, 0.5f, at(0, 0, 0), 0.5f);
    QePhysicsGeometry* b = qetest::freeSphere(*w.world, 0.25f, at(0.75f, 0, 0), 0.5f);
    EXPECT_TRUE(qePhysicsOverlapSphereSphere(a, b, nullptr, nullptr));
    b->placeAt(at(0.7501f, 0, 0));
    EXPECT_FALSE(qePhysicsOverlapSphereSphere(a, b, nullptr, nullptr));
    // The quarter turn swaps the box's first two sizes, so in world space it reaches 2 along X and
    // 1 along Y.
    QePhysicsGeometry* box = qetest::freeBox(*w.world, QeVector4{1, 2, 3, 0}, qetest::quarterTurnZ(0, 0, 0), 0.5f);
    struct Case { QeVector4 centre; bool overlaps; };
    // Along an axis the sphere touches at 2 + 0.5 or 1 + 0.5. Near the edge the diagonal distance
    // decides: (2.3, 1.3) is about 0.42 from it and overlaps, while (2.4, 1.4) is about 0.57 away
    // and does not, though each offset alone is below 0.5.
    const Case cases[] = {{P(2.5f, 0, 0), true}, {P(2.51f, 0, 0), false}, {P(0, 1.5f, 0), true},
                          {P(0, 1.51f, 0), false}, {P(2.3f, 1.3f, 0), true}, {P(2.4f, 1.4f, 0), false}};
    for (const Case& c : cases) {
        a->placeAt(qetest::translation(c.centre.x, c.centre.y, c.centre.z));
        EXPECT_EQ(qePhysicsOverlapSphereBox(a, box, nullptr, nullptr), c.overlaps) << c.centre.x << "," << c.centre.y;
    }
}
