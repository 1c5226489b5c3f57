// Box and sphere shape routines: contact faces, support rows and support with radius, least
// overlap, the line intervals of slot 6, the box's hull vertices and meshes, and their rows of
// the per-kind tables.
#include "physics/world/shapes/QePhysicsBoxSphere.h"

#include "physics/world/shapes/QePhysicsContactFace.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsKindTables.h"
#include "physics/world/shapes/QePhysicsSegmentCast.h"

#include "QePhysicsTestMath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using namespace qevo;
using namespace qetest;

namespace {


// A quarter turn about Y (local X is world -Z) at (1, 2, 3).
const QeMatrix4 TURNED{{D(0, 0, -1), D(0, 1, 0), D(1, 0, 0), P(1, 2, 3)}};

QePhysicsGeomDesc withMargin(float margin)
{
    QePhysicsGeomDesc desc;
    desc.margin = margin;
    return desc;
}

// The world direction whose local components under TURNED are l.
QeVector4 fromLocal(const QeVector4& l)
{
    // With the rows of TURNED, local (x, y, z) becomes world (z, y, -x). The turn just swaps and
    // negates components, so ties and exact limits in the case tables survive it without rounding.
    return qeMatrixTransformVector(TURNED, l);
}

} // namespace

TEST(QePhysicsBoxSphere, BoxContactFacePicksTheMostAlignedFace)
{
    QePhysicsGeomBox box(withMargin(0.05f), nullptr, D(1, 2, 3));
    box.worldMatrix = TURNED;
    struct Case {
        const char* what;
        QeVector4 local;
        int axis;
        float side;
        uint8_t aligned;
    };
    // The largest magnitude chooses the axis and a tie goes to the lower one: (0.6, 0.6, 0.52)
    // gives X, (0.5, 0.6, 0.6) gives Y. The side is positive just for a component above zero, so a
    // zero direction lands on the negative X face. The aligned flag needs a magnitude strictly
    // above 0.99.
    const Case cases[] = {
        {"(0.6, 0.6, 0.52): X", D(0.6f, 0.6f, 0.52f), 0, 1, 0},
        {"(0.5, 0.6, 0.6): Y", D(0.5f, 0.6f, 0.6f), 1, 1, 0},
        {"Z", D(0.1f, 0.2f, 0.9f), 2, 1, 0},
        {"negative X face, axis stays positive", D(-0.8f, 0.1f, 0.1f), 0, -1, 0},
        {"exactly 0.99 is not aligned", D(0.0f, 0.99f, 0.0f), 1, 1, 0},
        {"above 0.99 is aligned", D(0.0f, 0.0f, -0.995f), 2, -1, 1},
        {"a zero direction: the negative X face", D(0, 0, 0), 0, -1, 0},
    };
    const float h[3] = {1, 2, 3};
    for (const Case& c : cases) {
        QePhysicsContactFace face;
        // Set to 1 beforehand so that the check for 0 shows the routine cleared it.
        face.edgeNormalsValid = 1;
        ASSERT_TRUE(qePhysicsBoxContactFace(box, fromLocal(c.local), &face, nullptr)) << c.what;
        // The axis is the unsigned matrix row even for a negative face; that sign shows in the
        // corner positions instead.
        expectVec(face.axis, TURNED.row[c.axis], 0.0f, c.what);
        EXPECT_EQ(face.aligned, c.aligned) << c.what;
        EXPECT_EQ(face.pointCount, 4) << c.what;
        EXPECT_EQ(face.type, polygonFace) << c.what;
        EXPECT_EQ(face.edgeNormalsValid, 0) << c.what;
        EXPECT_EQ(face.margin, 0.05f) << c.what;
        EXPECT_EQ(face.radius, 0.0f) << c.what;
        expectVec(face.direction, QeVector4{0, 0, 0, 1}, 0.0f, c.what);
        // Corners (+a,+b), (+a,-b), (-a,-b), (-a,+b) of the other two axes, on the chosen face.
        int a = c.axis == 0 ? 1 : 0, b = c.axis == 2 ? 1 : 2;
        // Neighbouring entries differ in one sign, so the corners run round the rim of the face
        // without crossing it.
        const float signs[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
        for (int i = 0; i < 4; ++i) {
            QeVector4 local{0, 0, 0, 1};
            (&local.x)[c.axis] = c.side * h[c.axis];
            (&local.x)[a] = signs[i][0] * h[a];
            (&local.x)[b] = signs[i][1] * h[b];
            // For the positive X face the first corner is local (1, 2, 3), which turns to (3, 2,
            // -1) and moves to (4, 4, 2). The margin of 0.05 is absent: the points lie on the core
            // box and face.margin carries the rest.
            expectVec(face.points[i], qeMatrixTransformPoint(TURNED, local), 1e-6f, c.what);
        }
    }
    QeVector4 anything{};
    QePhysicsContactFace face;
    QePhysicsGeomSphere sphere(withMargin(0.0f), nullptr, 1.0f);
    EXPECT_FALSE(qePhysicsSphereContactFace(sphere, anything, &face, nullptr)) << "a sphere touches at a point";
}

TEST(QePhysicsBoxSphere, SupportRows)
{
    QePhysicsGeomBox box(withMargin(0.1f), nullptr, D(1, 2, 3));
    QeVector4 out;
    // The margin of 0.1 is not part of this support. The zero Y component gives +2 rather than 0,
    // so the result is still a corner.
    qePhysicsBoxSupportLocal(&out, D(-1, 0, 2), nullptr, box);
    expectVec(out, P(-1, 2, 3), 0.0f, "zero components pick the positive side");
    qePhysicsBoxSupportWorld(&out, fromLocal(D(1, -1, -1)), TURNED, nullptr, box);
    expectVec(out, qeMatrixTransformPoint(TURNED, P(1, -2, -3)), 1e-6f, "world support");

    struct Case {
        const char* what;
        QeVector4 d;
        QeVector4 boxExpect, sphereExpect;
    };
    // Support with radius of the box (core support plus the margin) and of the sphere of radius
    // 2 (the centre plus radius and margin), both under TURNED.
    const QeVector4 corner = qeMatrixTransformPoint(TURNED, P(1, 2, 3));
    // The box corner is (4, 4, 2) in the world, so a push along +X gives 4.1. The sphere reaches 2
    // + 0.1 from (1, 2, 3): 3.1 along X or 4.1 along Y. The direction of length 5 has to be
    // normalized, or the push would be five times too long.
    const Case cases[] = {
        {"zero direction pushes along +X", D(0, 0, 0), P(corner.x + 0.1f, corner.y, corner.z), P(3.1f, 2, 3)},
        {"length 1e-6 counts as zero", D(0, 1e-6f, 0), P(corner.x + 0.1f, corner.y, corner.z), P(3.1f, 2, 3)},
        {"up", D(0, 5, 0), P(corner.x, corner.y + 0.1f, corner.z), P(1, 4.1f, 3)},
    };
    QePhysicsGeomSphere sphere(withMargin(0.1f), nullptr, 2.0f);
    for (const Case& c : cases) {
        qePhysicsBoxSupportRadius(box, &out, c.d, TURNED, nullptr);
        expectVec(out, c.boxExpect, 1e-6f, c.what);
        qePhysicsSphereSupportRadius(sphere, &out, c.d, TURNED, nullptr);
        expectVec(out, c.sphereExpect, 1e-6f, c.what);
    }

    qePhysicsSphereSupportLocal(&out, D(0, 0, -3), nullptr, sphere);
    expectVec(out, P(0, 0, -2), 1e-6f, "sphere local support");
    // (3, 4, 0) divided by its length 5 and multiplied by the radius 2 is (1.2, 1.6, 0), added to
    // the centre (1, 2, 3).
    qePhysicsSphereSupportWorld(&out, D(3, 4, 0), TURNED, nullptr, sphere);
    expectVec(out, P(2.2f, 3.6f, 3), 1e-6f, "sphere world support");
    // A zero direction adds nothing here, whereas the support with radius above falls back to +X.
    qePhysicsSphereSupportWorld(&out, D(0, 0, 0), TURNED, nullptr, sphere);
    expectVec(out, P(1, 2, 3), 0.0f, "sphere support along nothing is its centre");
}

// The calls work in pairs: one shape's smallest projections go into values, then the other shape's
// least overlap reads them, replaces them with the overlaps and returns the index of the smallest.
// The array must be refilled before the next pair.
TEST(QePhysicsBoxSphere, MinProjectionsAndLeastOverlap)
{
    QePhysicsGeomBox box(withMargin(0.1f), nullptr, D(1, 2, 3));
    QePhysicsGeomSphere sphere(withMargin(0.1f), nullptr, 0.5f);
    const QeVector4 dirs[3] = {D(1, 0, 0), D(0, -1, 0), D(0, 0, 1)};
    float values[3];
    qePhysicsBoxMinProjections(values, dirs, 3, nullptr, box);
    EXPECT_EQ(values[0], -1.0f);
    EXPECT_EQ(values[1], -2.0f);
    EXPECT_EQ(values[2], -3.0f);

    // Radius 0.5 at (0.8, 0, 0): its reach along each direction plus the box's along the opposite
    // one is 2.3 along X, 2.5 along -Y, 3.5 along Z.
    QeMatrix4 at;
    qeMatrixIdentity(&at);
    at.row[3] = P(0.8f, 0, 0);
    float least = 0.0f;
    EXPECT_EQ(qePhysicsSphereLeastOverlap(values, dirs, 3, &least, at, nullptr, sphere), 0);
    EXPECT_FLOAT_EQ(least, 2.3f); // r + d.P - (-1)
    EXPECT_FLOAT_EQ(values[0], 2.3f);
    EXPECT_FLOAT_EQ(values[1], 2.5f);
    EXPECT_FLOAT_EQ(values[2], 3.5f);

    qePhysicsSphereMinProjections(values, dirs, 3, nullptr, sphere);
    EXPECT_EQ(values[0], -0.5f);
    EXPECT_EQ(values[2], -0.5f);
    QeMatrix4 identity;
    qeMatrixIdentity(&identity);
    // The roles are reversed: the box reaches 1 along X and the sphere's stored value is -0.5,
    // giving 1.5. Along -Y it is 2 + 0.5.
    EXPECT_EQ(qePhysicsBoxLeastOverlap(values, dirs, 3, &least, identity, nullptr, box), 0);
    EXPECT_FLOAT_EQ(least, 1.5f);
    EXPECT_FLOAT_EQ(values[1], 2.5f);

    float ties[2] = {0, 0};
    const QeVector4 same[2] = {D(1, 0, 0), D(-1, 0, 0)};
    EXPECT_EQ(qePhysicsBoxLeastOverlap(ties, same, 2, &least, identity, nullptr, box), 0) << "the first of equals";

    // Cleared so that FLT_MAX has to come from the call. With no directions the index is -1, which
    // can't be used on dirs.
    least = 0.0f;
    EXPECT_EQ(qePhysicsBoxLeastOverlap(values, dirs, 0, &least, identity, nullptr, box), -1);
    EXPECT_EQ(least, FLT_MAX);
    least = 0.0f;
    EXPECT_EQ(qePhysicsSphereLeastOverlap(values, dirs, 0, &least, identity, nullptr, sphere), -1);
    EXPECT_EQ(least, FLT_MAX);
}

TEST(QePhysicsBoxSphere, LineIntervals)
{
    const float hx = 1, hy = 2, hz = 3;
    QePhysicsGeomBox box(withMargin(0.5f), nullptr, D(hx, hy, hz));
    struct Case {
        const char* what;
        QeVector4 o, d;
        uint32_t count;
        float t0, t1;
    };
    // Results are parameters of the unbounded line o + t d. The diagonal crosses X from 1.5 to
    // 2.5, inside its Y interval of 1 to 3, so X decides. The corner miss has 1.5 to 2.5 on X but
    // -3 to 0 on Z, which don't meet. A zero component sets no limit on t if the origin is within
    // that slab, boundary included, and otherwise rules out a hit.
    const Case cases[] = {
        {"parallel, outside the Y slab", P(0, 5 * hy, 0), D(1, 0, 0), 0, 0, 0},
        {"parallel, on the Y slab's boundary", P(0, hy, 0), D(1, 0, 0), 2, -hx, hx},
        {"zero delta inside: the whole float range", P(0.5f, 0.5f, 0.5f), D(0, 0, 0), 2, -FLT_MAX, FLT_MAX},
        {"zero delta outside", P(0, 0, 4), D(0, 0, 0), 0, 0, 0},
        {"diagonal", P(-4, -4, 0), D(2, 2, 0), 2, 1.5f, 2.5f},
        {"negative delta", P(0, 0, 10), D(0, 0, -2), 2, 3.5f, 6.5f},
        {"misses a corner", P(-4, 0, -3), D(2, 0, -2), 0, 0, 0},
    };
    for (const Case& c : cases) {
        float t[2] = {-7, -7};
        ASSERT_EQ(box.intersectRay(c.o, c.d, t, 0), c.count) << c.what;
        if (c.count == 2) {
            EXPECT_FLOAT_EQ(t[0], c.t0) << c.what;
            EXPECT_FLOAT_EQ(t[1], c.t1) << c.what;
        }
    }
    QePhysicsGeomSphere sphere(withMargin(0.5f), nullptr, 2.0f);
    float t[2];
    // From x = -4 the radius of 2 gives 2 and 6; with the margin of 0.5 it would be 1.5 and 6.5.
    EXPECT_EQ(sphere.intersectRay(P(-4, 0, 0), D(1, 0, 0), t, 2), 2u);
    EXPECT_FLOAT_EQ(t[0], 2.0f) << "no margin";
    EXPECT_FLOAT_EQ(t[1], 6.0f);
    EXPECT_EQ(sphere.intersectRay(P(-4, 3, 0), D(1, 0, 0), t, 2), 0u);
    // The origin is the sphere's centre, yet no interval comes back; the box gives the whole float
    // range for a zero delta inside it.
    EXPECT_EQ(sphere.intersectRay(P(0, 0, 0), D(1e-4f, 0, 0), t, 2), 0u) << "a delta below 1e-3";
}

// Every triangle's winding turns the same way relative to the box's centre.
static void expectClosedHull(const QeVector4* v, const uint32_t* tri, uint32_t triangles, const char* what)
{
    int outward = 0, inward = 0;
    for (uint32_t i = 0; i < triangles; ++i) {
        const QeVector4 &a = v[tri[3 * i]], &b = v[tri[3 * i + 1]], &c = v[tri[3 * i + 2]];
        // The box is centred on the origin, so the centroid also points outwards and the sign of
        // the dot product tells which way the winding faces. A triangle without area counts for
        // neither side and fails the check.
        QeVector4 n = qeVec3Cross(qeVec4Subtract(b, a), qeVec4Subtract(c, a));
        QeVector4 centroid = D((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3);
        float side = qeVec3Dot(n, centroid);
        outward += side > 0.0f;
        inward += side < 0.0f;
    }
    EXPECT_TRUE(outward == int(triangles) || inward == int(triangles)) << what << ": " << outward << " " << inward;
}

TEST(QePhysicsBoxSphere, BoxHulls)
{
    QePhysicsGeomBox box(withMargin(0.5f), nullptr, D(1, 2, 3));
    QeVector4 v[QE_PHYSICS_HULL_MAX_VERTICES];
    ASSERT_EQ(box.getHullVertices(v, 2.0f), 8u);
    // Bit 0 of the index picks the sign of X, bit 1 of Y and bit 2 of Z: vertex 5 is (2, -4, 6).
    for (uint32_t i = 0; i < 8; ++i) {
        QeVector4 want{(i & 1) ? 2.0f : -2.0f, (i & 2) ? 4.0f : -4.0f, (i & 4) ? 6.0f : -6.0f, 2.0f};
        expectVec(v[i], want, 0.0f, "core corners, every lane scaled");
    }

    uint32_t tri[QE_PHYSICS_HULL_MAX_TRIANGLES * 3];
    uint32_t vertexCount = 0, triangleCount = 0;
    box.getHullMesh(v, tri, &vertexCount, &triangleCount, 1.0f, 0);
    EXPECT_EQ(vertexCount, 8u);
    EXPECT_EQ(triangleCount, 12u);
    expectVec(v[7], P(1.5f, 2.5f, 3.5f), 0.0f, "grown by the margin");
    expectVec(v[0], P(-1.5f, -2.5f, -3.5f), 0.0f, "grown by the margin");
    EXPECT_EQ(tri[0], 0u);
    EXPECT_EQ(tri[1], 2u);
    EXPECT_EQ(tri[35], 0u);
    expectClosedHull(v, tri, triangleCount, "plain");

    // Each corner splits into three, one for each face it touches: 8 x 3 = 24. Triangles are 6
    // faces x 2, 12 edges x 2 and 8 corners, 44 in total. The margin is scaled too, so 0.5 x 2
    // moves (-2, 4, -6) by 1 along a single axis to (-2, 5, -6).
    box.getHullMesh(v, tri, &vertexCount, &triangleCount, 2.0f, 1);
    EXPECT_EQ(vertexCount, 24u);
    EXPECT_EQ(triangleCount, 44u);
    expectVec(v[0], QeVector4{-2, 5, -6, 2}, 0.0f, "chamfer: top face pushed out");
    expectVec(v[6], QeVector4{3, 4, -6, 2}, 0.0f, "chamfer: +X face pushed out");
    expectVec(v[12], QeVector4{-2, -4, -7, 2}, 0.0f, "chamfer: -Z face pushed out");
    expectVec(v[23], QeVector4{-2, -5, 6, 2}, 0.0f, "chamfer: bottom face pushed out");
    // This comes before the winding check, which reads v through these indices; the assertion ends
    // the test at the first one out of range.
    for (uint32_t i = 0; i < 44 * 3; ++i)
        ASSERT_LT(tri[i], 24u) << i;
    expectClosedHull(v, tri, triangleCount, "chamfered");
}

TEST(QePhysicsBoxSphere, KindTablesHoldTheBoxAndSphereRows)
{
    EXPECT_EQ(qePhysicsKindRayCast[QE_PHYSICS_BOX], &qePhysicsRayCastBox);
    EXPECT_EQ(qePhysicsKindRayCast[QE_PHYSICS_SPHERE], &qePhysicsRayCastSphere);
    EXPECT_EQ(qePhysicsKindRayCast[QE_PHYSICS_CAPSULE], &qePhysicsRayCastCapsule);
    EXPECT_EQ(qePhysicsKindRayCast[QE_PHYSICS_CONE], &qePhysicsRayCastCone);
    EXPECT_EQ(qePhysicsKindSupportRadius[QE_PHYSICS_BOX], &qePhysicsBoxSupportRadius);
    EXPECT_EQ(qePhysicsKindSupportRadius[QE_PHYSICS_SPHERE], &qePhysicsSphereSupportRadius);
    EXPECT_EQ(qePhysicsKindContactFace[QE_PHYSICS_BOX], &qePhysicsBoxContactFace);
    EXPECT_EQ(qePhysicsKindContactFace[QE_PHYSICS_SPHERE], &qePhysicsSphereContactFace);
    EXPECT_EQ(qePhysicsKindSupport[QE_PHYSICS_BOX].leastOverlap, &qePhysicsBoxLeastOverlap);
    EXPECT_EQ(qePhysicsKindSupport[QE_PHYSICS_SPHERE].local, &qePhysicsSphereSupportLocal);
    // These kind values have no routine, so a lookup yields null and has to be ruled out before a
    // call.
    for (uint32_t reserved : {1u, 2u, 8u, 10u}) {
        EXPECT_EQ(qePhysicsKindRayCast[reserved], nullptr) << reserved;
        EXPECT_EQ(qePhysicsKindSupport[reserved].world, nullptr) << reserved;
    }
}
