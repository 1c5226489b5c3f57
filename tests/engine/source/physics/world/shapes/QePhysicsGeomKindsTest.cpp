// Primitive geometry kinds against their closed forms: mass, inertia, smallest extent, small
// shapes, hull shapes and bounds.
#include "physics/world/shapes/QePhysicsGeomKinds.h"

#include "physics/world/shapes/QePhysicsConvexHull.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsShapeBounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace qevo;

namespace {

const float PI = 3.1415927f;

QePhysicsGeomDesc withMargin(float margin)
{
    QePhysicsGeomDesc desc;
    desc.margin = margin;
    return desc;
}

// The mass and inertia inputs differ from 1, so a routine that ignored its argument would not
// match.
struct Expect {
    float mass;            // for density 2
    float ix, iy, iz;      // for mass 3
    float minExtent;
};

void check(const QePhysicsGeometry& g, const Expect& e, const char* what)
{
    // The tolerance grows with the value but keeps a floor of 1e-4, so results near 0 can still be
    // compared.
    EXPECT_NEAR(g.getMass(2.0f), e.mass, 1e-4f * (1.0f + e.mass)) << what;
    QeMatrix4 inertia;
    g.getInertia(3.0f, &inertia);
    EXPECT_NEAR(inertia.row[0].x, e.ix, 1e-4f * (1.0f + e.ix)) << what;
    EXPECT_NEAR(inertia.row[1].y, e.iy, 1e-4f * (1.0f + e.iy)) << what;
    EXPECT_NEAR(inertia.row[2].z, e.iz, 1e-4f * (1.0f + e.iz)) << what;
    EXPECT_EQ(inertia.row[0].y, 0.0f) << what;
    EXPECT_EQ(inertia.row[3].w, 1.0f) << what;
    EXPECT_FLOAT_EQ(g.getMinExtent(), e.minExtent) << what;
}

// The margin widens both sides of each axis for mass and inertia, but the smallest extent stays
// that of the bare box. Half sizes 0.5, 1 and 0.25 without margin give sides 1, 2 and 0.5 and a
// mass of 2 at density 2.
Expect boxForm(float hx, float hy, float hz, float m)
{
    float lx = 2 * (hx + m), ly = 2 * (hy + m), lz = 2 * (hz + m);
    float least = std::fmin(hx, std::fmin(hy, hz));
    return {lx * ly * lz * 2, 3.0f / 12 * (ly * ly + lz * lz), 3.0f / 12 * (lx * lx + lz * lz),
            3.0f / 12 * (lx * lx + ly * ly), least};
}

Expect sphereForm(float r, float m)
{
    float big = r + m;
    return {4.0f / 3 * PI * big * big * big * 2, 0.4f * 3 * big * big, 0.4f * 3 * big * big, 0.4f * 3 * big * big, r};
}

// c is half the length of the straight part. The margin thickens the radius and leaves c alone,
// because the round ends already carry it outwards along the axis.
Expect capsuleForm(float r, float c, float m)
{
    float big = r + m, h = 2 * c;
    float caps = 4.0f / 3 * PI * big * big * big, tube = 2 * c * PI * big * big, v = caps + tube;
    // The mass of 3 is split by volume between the two end halves and the tube, as each has its
    // own inertia.
    float ms = 3 * caps / v, mc = 3 * tube / v;
    // The first bracket is the parallel axis theorem for a half ball whose centre of mass lies h/2
    // + 3/8 of the radius from the middle.
    float across = ms * (0.4f * big * big + 0.375f * h * big + 0.25f * h * h) + mc * (h * h / 12 + big * big / 4);
    return {v * 2, across, 0.5f * mc * big * big + 0.4f * ms * big * big, across, r};
}

// Unlike the capsule, the flat ends need the margin along the axis too, so it enters both the
// radius and the half height.
Expect cylinderForm(float r, float c, float m)
{
    float big = r + m, l = 2 * (c + m);
    float across = 3 * (l * l / 12 + big * big / 4);
    return {PI * big * big * l * 2, across, 3 * big * big / 2, across, std::fmin(r, c)};
}

Expect coneForm(float r, float h, float m)
{
    float big = r + m, tall = h + 2 * m;
    float across = 3 * (0.0375f * tall * tall + 0.15f * big * big);
    return {PI * big * big * tall / 3 * 2, across, 0.3f * 3 * big * big, across, -h / 4};
}

} // namespace

TEST(QePhysicsGeomKinds, ClosedFormsWithAndWithoutMargin)
{
    for (float m : {0.0f, 0.02f, 0.1f}) {
        QePhysicsGeomDesc desc = withMargin(m);
        check(QePhysicsGeomBox(desc, nullptr, QeVector4{0.5f, 1.0f, 0.25f, 0}), boxForm(0.5f, 1.0f, 0.25f, m), "box");
        check(QePhysicsGeomBox(desc, nullptr, QeVector4{0.3f, 0.3f, 0.3f, 0}), boxForm(0.3f, 0.3f, 0.3f, m), "cube");
        check(QePhysicsGeomSphere(desc, nullptr, 0.7f), sphereForm(0.7f, m), "sphere");
        check(QePhysicsGeomCapsule(desc, nullptr, 0.4f, 1.5f), capsuleForm(0.4f, 1.5f, m), "capsule");
        // The flat and the tall cylinder make the smallest extent come from the half height in one
        // case and from the radius in the other.
        check(QePhysicsGeomCylinder(desc, nullptr, 0.6f, 0.2f), cylinderForm(0.6f, 0.2f, m), "flat cylinder");
        check(QePhysicsGeomCylinder(desc, nullptr, 0.3f, 2.0f), cylinderForm(0.3f, 2.0f, m), "tall cylinder");
        check(QePhysicsGeomCone(desc, nullptr, 0.5f, 2.0f), coneForm(0.5f, 2.0f, m), "cone");
    }
}

TEST(QePhysicsGeomKinds, CapsuleKeepsTheVolumeOfItsConstruction)
{
    QePhysicsGeomCapsule capsule(withMargin(0.1f), nullptr, 0.4f, 1.5f);
    // Clearing the margin afterwards must not change the mass, which still uses the volume
    // computed in the constructor with 0.1.
    capsule.margin = 0.0f;
    EXPECT_NEAR(capsule.getMass(2.0f), capsuleForm(0.4f, 1.5f, 0.1f).mass, 1e-4f);
    EXPECT_NEAR(capsule.capsShare + capsule.cylinderShare, 1.0f, 1e-6f);
}

TEST(QePhysicsGeomKinds, ConeDerivedValues)
{
    // Radius 3 and height 4 give a slant of 5, hence sine 3/5, cosine 4/5 and tangent 3/4. The
    // origin is the centre of mass, so the apex is at 3 and the base at -1.
    QePhysicsGeomCone cone(withMargin(0.0f), nullptr, 3.0f, 4.0f);
    EXPECT_FLOAT_EQ(cone.apexHeight, 3.0f);
    EXPECT_FLOAT_EQ(cone.baseHeight, -1.0f);
    EXPECT_FLOAT_EQ(cone.sinHalfAngle, 0.6f);
    EXPECT_FLOAT_EQ(cone.tanHalfAngle, 0.75f);
    EXPECT_FLOAT_EQ(cone.cosHalfAngle, 0.8f);
    EXPECT_NEAR(cone.halfAngle, std::acos(0.8f), 1e-6f);
}

TEST(QePhysicsGeomKinds, SmallShapes)
{
    QePhysicsGeomDesc desc;
    // Declared before the cases, so it outlives the convex geometry that points to it.
    QePhysicsHull hull = {};
    struct Case { const char* what; std::unique_ptr<QePhysicsGeometry> g; bool small; };
    // The pairs straddle the limits: radius 0.19 is small and 0.2 is not. One thin side doesn't
    // make a box small, two do. For the cylinder the radius decides: 0.05 is small with a half
    // height of 5, while 0.1 is not even with 0.01.
    Case cases[] = {
        {"box 0.05 0.05 1", std::make_unique<QePhysicsGeomBox>(desc, nullptr, QeVector4{0.05f, 0.05f, 1, 0}), true},
        {"box 0.05 1 1", std::make_unique<QePhysicsGeomBox>(desc, nullptr, QeVector4{0.05f, 1, 1, 0}), false},
        {"sphere 0.19", std::make_unique<QePhysicsGeomSphere>(desc, nullptr, 0.19f), true},
        {"sphere 0.2", std::make_unique<QePhysicsGeomSphere>(desc, nullptr, 0.2f), false},
        {"capsule 0.05 1.9", std::make_unique<QePhysicsGeomCapsule>(desc, nullptr, 0.05f, 1.9f), true},
        {"capsule 0.05 2.0", std::make_unique<QePhysicsGeomCapsule>(desc, nullptr, 0.05f, 2.0f), false},
        {"cylinder 0.05", std::make_unique<QePhysicsGeomCylinder>(desc, nullptr, 0.05f, 5.0f), true},
        {"cylinder 0.1", std::make_unique<QePhysicsGeomCylinder>(desc, nullptr, 0.1f, 0.01f), false},
        {"cone 0.1 0.4", std::make_unique<QePhysicsGeomCone>(desc, nullptr, 0.1f, 0.4f), true},
        {"cone 0.1 0.5", std::make_unique<QePhysicsGeomCone>(desc, nullptr, 0.1f, 0.5f), false},
        {"convex", std::make_unique<QePhysicsGeomConvex>(desc, nullptr, &hull, false, nullptr, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.g->hasFlagA(QE_GEOM_A_SMALL_SHAPE), c.small) << c.what;
}

TEST(QePhysicsGeomKinds, HullShapes)
{
    // The hull is a seven-sided prism of radius 0.4 + 0.1 with its rings at 1.5 + 0.1. The round
    // ends are not followed: the capsule itself reaches 2.0 along Y.
    QePhysicsGeomCapsule capsule(withMargin(0.1f), nullptr, 0.4f, 1.5f);
    QeVector4 one[QE_PHYSICS_HULL_MAX_VERTICES], two[QE_PHYSICS_HULL_MAX_VERTICES];
    ASSERT_EQ(capsule.getHullVertices(one, 1.0f), 14u);
    ASSERT_EQ(capsule.getHullVertices(two, 2.0f), 14u);
    for (uint32_t i = 0; i < 14; ++i) {
        EXPECT_FLOAT_EQ(two[i].x, 2 * one[i].x) << i;
        EXPECT_FLOAT_EQ(two[i].y, 2 * one[i].y) << i;
        EXPECT_FLOAT_EQ(two[i].w, 2.0f) << "the fourth lane is scaled too";
        EXPECT_NEAR(std::hypot(one[i].x, one[i].z), 0.5f, 1e-6f) << i;
        EXPECT_FLOAT_EQ(one[i].y, i < 7 ? -1.6f : 1.6f) << i;
    }
    EXPECT_FLOAT_EQ(one[0].z, 0.5f) << "angle 0 lies on +Z";

    uint32_t triangles[QE_PHYSICS_HULL_MAX_TRIANGLES * 3];
    uint32_t vertexCount = 0, triangleCount = 0;
    capsule.getHullMesh(one, triangles, &vertexCount, &triangleCount, 1.0f, 0);
    EXPECT_EQ(vertexCount, 14u);
    // Each seven-sided end takes 5 triangles and each of the 7 sides takes 2, so 10 + 14 = 24.
    EXPECT_EQ(triangleCount, 24u);
    EXPECT_EQ(triangles[70], 7u);
    EXPECT_EQ(triangles[71], 13u);

    QePhysicsGeomCone cone(withMargin(0.1f), nullptr, 0.5f, 2.0f);
    // Seven base points and the apex. The base lies at -2/4 - 0.1 = -0.6 and the apex at 1.5 + 0.1
    // = 1.6; 5 base and 7 side triangles make the 12 below.
    ASSERT_EQ(cone.getHullVertices(one, 1.0f), 8u);
    EXPECT_FLOAT_EQ(one[0].y, -0.6f);
    EXPECT_FLOAT_EQ(one[7].y, 1.6f);
    cone.getHullMesh(one, triangles, &vertexCount, &triangleCount, 1.0f, 0);
    EXPECT_EQ(vertexCount, 8u);
    EXPECT_EQ(triangleCount, 12u);

    QePhysicsGeomCylinder cylinder(withMargin(0.0f), nullptr, 1.0f, 0.5f);
    EXPECT_EQ(cylinder.getHullVertices(one, 1.0f), 14u);
    QePhysicsGeomBox box(withMargin(0.0f), nullptr, QeVector4{1, 1, 1, 0});
    EXPECT_EQ(box.getHullVertices(one, 1.0f), 8u); // the box routines test its corners
}

TEST(QePhysicsGeomKinds, Bounds)
{
    QeMatrix4 turned; // a quarter turn about Z, then moved to (10, 20, 30)
    qeMatrixIdentity(&turned);
    turned.row[0] = QeVector4{0, 1, 0, 0};
    turned.row[1] = QeVector4{-1, 0, 0, 0};
    turned.row[3] = QeVector4{10, 20, 30, 1};
    QePhysicsGeomDesc desc = withMargin(0.1f);
    struct Case {
        const char* what;
        std::unique_ptr<QePhysicsGeometry> g;
        QeVector4 localMax;
        QeVector4 turnedMax; // the half sizes along world x, y, z around (10, 20, 30)
    };
    // The turn sends local X to world Y and local Y to world -X, so the box swaps 1.1 and 2.1. The
    // cone is not symmetric: its apex side reaches 1.6 locally, but after the turn the base side
    // faces +X with 0.5 + 0.1 = 0.6.
    Case cases[] = {
        {"box", std::make_unique<QePhysicsGeomBox>(desc, nullptr, QeVector4{1, 2, 3, 0}), {1.1f, 2.1f, 3.1f, 1},
         {2.1f, 1.1f, 3.1f, 1}},
        {"sphere", std::make_unique<QePhysicsGeomSphere>(desc, nullptr, 0.9f), {1, 1, 1, 1}, {1, 1, 1, 1}},
        {"capsule", std::make_unique<QePhysicsGeomCapsule>(desc, nullptr, 0.4f, 1.0f), {0.5f, 1.5f, 0.5f, 1},
         {1.5f, 0.5f, 0.5f, 1}},
        {"cylinder", std::make_unique<QePhysicsGeomCylinder>(desc, nullptr, 0.4f, 1.0f), {0.5f, 1.1f, 0.5f, 1},
         {1.1f, 0.5f, 0.5f, 1}},
        {"cone", std::make_unique<QePhysicsGeomCone>(desc, nullptr, 0.4f, 2.0f), {0.5f, 1.6f, 0.5f, 1},
         {0.6f, 0.5f, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        QePhysicsBounds b;
        // A null matrix asks for bounds in the shape's own space; the second call puts the world
        // bounds into the same variable.
        qePhysicsKindBounds[c.g->kind](*c.g, nullptr, &b);
        EXPECT_NEAR(b.max.x, c.localMax.x, 1e-5f) << c.what;
        EXPECT_NEAR(b.max.y, c.localMax.y, 1e-5f) << c.what;
        EXPECT_NEAR(b.max.z, c.localMax.z, 1e-5f) << c.what;
        qePhysicsKindBounds[c.g->kind](*c.g, &turned, &b);
        EXPECT_NEAR(b.max.x - 10, c.turnedMax.x, 1e-5f) << c.what;
        EXPECT_NEAR(b.max.y - 20, c.turnedMax.y, 1e-5f) << c.what;
        EXPECT_NEAR(b.max.z - 30, c.turnedMax.z, 1e-5f) << c.what;
        EXPECT_EQ(b.min.w, 1.0f) << c.what;
    }
    // The cone's base lies towards world +x under the turn: its far end is the base rim.
    QePhysicsGeomCone cone(desc, nullptr, 0.4f, 2.0f);
    QePhysicsBounds b;
    qePhysicsConeBounds(cone, &turned, &b);
    // The apex points to world -X and reaches 1.5 plus the margin of 0.1 from the centre.
    EXPECT_NEAR(b.min.x - 10, -1.6f, 1e-5f);
}
