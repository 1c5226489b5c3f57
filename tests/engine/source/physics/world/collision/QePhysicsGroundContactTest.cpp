// Convex against ground: the triangle kind's routines, contacts along a shared edge, the
// resting-distance rule, the contact limit, sweeps that start in overlap and the kd tree's
// segment cast, on quad-tree and kd-tree grounds built by the ground builder.
#include "physics/world/collision/QePhysicsGroundPairs.h"

#include "engine/source/physics/world/collision/QePhysicsConvexShapes.h"
#include "engine/source/physics/world/ground/QePhysicsTestGround.h"
#include "engine/source/physics/world/ground/QePhysicsTestTerrain.h"
#include "physics/world/collision/QePhysicsCollisionWorker.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/ground/QePhysicsKdTree.h"
#include "physics/world/shapes/QePhysicsContactFace.h"
#include "physics/world/shapes/QePhysicsGeomTriangle.h"
#include "physics/world/shapes/QePhysicsKindTables.h"
#include "physics/world/shapes/QePhysicsShapeBounds.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace qevo;

namespace {

// A scratch triangle as a worker holds one: no world, the default description.
struct Scratch {
    Scratch(const QeVector4& a, const QeVector4& b, const QeVector4& c) : t(QePhysicsGeomDesc(), nullptr)
    {
        t.load(a, b, c);
    }
    QePhysicsGeomTriangle t;
};

// A roof: two triangles meeting along a ridge 0.3 m high on x = 0, faces tilted 8.5 degrees;
// the ridge is flagged in both, the outer edges are open.
const char* const ROOF = "materials ROAD\n"
                         "vertex 0 0.3 -2\nvertex -2 0 0\nvertex 0 0.3 2\nvertex 2 0 0\n"
                         "triangle 0 1 2 0 4\ntriangle 0 2 3 0 1\n";

// A flat field 0..4 x 0..4 of 0.25 m cells.
qetool::GroundSource flatField()
{
    std::vector<float> heights(17 * 17, 0.0f);
    qetool::GroundSource s = qetool::heightfieldSource(17, 17, 0.25f, 0.0f, 0.0f, heights, {});
    s.materials = {qetest::code("ROAD")};
    return s;
}

struct GroundPairs {
    explicit GroundPairs(const qetool::GroundSource& source, bool kd, float groundMargin = 0.0f)
    {
        built = terrain.build(*w.world, source, kd, groundMargin);
        ground = built ? terrain.grounds[0]->geometry : nullptr;
    }
    QePhysicsCollisionWorker* worker() { return w->getCore()->collision->getWorker(0); }
    uint32_t collide(QePhysicsGeometry* convex, uint32_t limit = 16)
    {
        // Free geometries are in no broad phase: their stored bounds are brought up to date here.
        qePhysicsKindBounds[convex->kind](*convex, &convex->worldMatrixRead(), &convex->worldBounds);
        for (QePhysicsContact& c : records)
            c.clear(true);
        QeVector4 cache = {0, 0, 0, 0};
        const QeMatrix4& m = convex->worldMatrixRead();
        auto routine = ground->kind == QE_PHYSICS_QUAD_TREE ? qePhysicsConvexQuadTreeContacts
                                                            : qePhysicsConvexKdTreeContacts;
        return routine(convex, ground, records, limit, &cache, m, m, ground->worldMatrixRead(),
                       ground->worldMatrixRead(), worker());
    }
    qetest::BodyWorld w;
    qetest::TestTerrain terrain;
    QePhysicsGeometry* ground = nullptr;
    bool built = false;
    QePhysicsContact records[16];
};

qetool::GroundSource parse(const char* text)
{
    qetool::GroundSource s;
    std::string error;
    EXPECT_TRUE(qetool::parseGroundSource(text, &s, &error)) << error;
    return s;
}

float angleTo(const QeVector4& a, const QeVector4& b)
{
    float c = qeVec3Dot(a, b) / (qeVec3Length(a) * qeVec3Length(b));
    return std::acos(qeMaxFloat(-1.0f, qeMinFloat(1.0f, c))) * 57.29578f;
}

} // namespace

TEST(QePhysicsTriangleKind, SupportFaceAndSegment)
{
    Scratch tri({0, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}); // normal +Y
    QePhysicsGeomTriangle& t = tri.t;
    QeVector4 p;
    qePhysicsTriangleSupport(&p, QeVector4{0, 1, 0, 0}, nullptr, t);
    EXPECT_EQ(p.z, 0.0f) << "all three equal along the normal: the first vertex";
    EXPECT_EQ(p.x, 0.0f);
    qePhysicsTriangleSupport(&p, QeVector4{1, 0, 1, 0}, nullptr, t);
    EXPECT_EQ(p.z, 1.0f) << "B and C tie: the earlier one";
    float values[2];
    const QeVector4 dirs[2] = {{1, 0, 0, 0}, {-1, 0, -1, 0}};
    qePhysicsTriangleMinProjections(values, dirs, 2, nullptr, t);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[1], -1.0f);
    float least = 0.0f;
    EXPECT_EQ(qePhysicsTriangleLeastOverlap(values, dirs, 2, &least, QeMatrix4(), nullptr, t), -1);

    QePhysicsContactFace face;
    ASSERT_TRUE(qePhysicsTriangleContactFace(t, QeVector4{0, -1, 0, 0}, &face, nullptr));
    EXPECT_EQ(face.pointCount, 3);
    EXPECT_EQ(face.type, polygonFace);
    EXPECT_EQ(face.aligned, 1);
    EXPECT_NEAR(face.axis.y, 1.0f, 1e-6f) << "the winding's normal, not turned towards d";
    Scratch flat({0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1});
    ASSERT_TRUE(qePhysicsTriangleContactFace(flat.t, QeVector4{0, 1, 0, 0}, &face, nullptr));
    EXPECT_EQ(qeVec3Length(face.axis), 0.0f) << "a degenerate triangle has no normal";
    EXPECT_EQ(face.aligned, 0);

    struct Case {
        float fromY, toY;
        bool hit;
        float normalY, fraction;
    };
    const Case cases[] = {{1, -1, true, 1, 0.5f}, {-1, 1, true, -1, 0.5f}, {1, 0.5f, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fromY);
        QeVector4 n = {0, 0, 0, 0};
        float f = -1.0f, depth = -1.0f;
        QePhysicsMaterial* m = reinterpret_cast<QePhysicsMaterial*>(&t);
        EXPECT_EQ(t.intersectSegment({0.2f, c.fromY, 0.2f, 1}, {0.2f, c.toY, 0.2f, 1}, &n, &f, &depth, &m), c.hit);
        EXPECT_EQ(m, nullptr) << "the scratch triangle's own material, written first";
        EXPECT_EQ(depth, 0.0f);
        if (c.hit) {
            EXPECT_EQ(n.y, c.normalY) << "the normal faces the segment's start";
            EXPECT_NEAR(f, c.fraction, 1e-6f);
        }
    }
}

TEST(QePhysicsGroundContact, ABoxOnASharedEdgeKeepsTheFaceNormals)
{
    for (bool kd : {false, true}) {
        SCOPED_TRACE(kd ? "kd tree" : "quad tree");
        GroundPairs g(parse(ROOF), kd);
        ASSERT_TRUE(g.built);
        const QeVector4 left = {-0.1483f, 0.9889f, 0, 0}, right = {0.1483f, 0.9889f, 0, 0};
        for (float sink : {0.005f, 0.02f, 0.05f}) {
            QePhysicsGeometry* box = qetest::freeBox(*g.w.world, QeVector4{0.5f, 0.25f, 0.5f, 0},
                                                     qetest::translation(0, 0.3f + 0.25f - sink, 0), 0.0f);
            uint32_t n = g.collide(box);
            ASSERT_GT(n, 0u) << sink;
            for (uint32_t i = 0; i < n; ++i) {
                const QePhysicsContact& c = g.records[i];
                // Neither side has a body, so a record may name them either way round.
                bool boxFirst = c.geomA == box;
                EXPECT_EQ(boxFirst ? c.geomB : c.geomA, g.ground) << "the ground, not the scratch triangle";
                QeVector4 n = boxFirst ? c.normal : qeVec4Scale(c.normal, -1.0f);
                EXPECT_LE(qeMinFloat(angleTo(n, left), angleTo(n, right)), 30.0f)
                    << "sink " << sink << " normal " << n.x << " " << n.y << " " << n.z;
            }
            g.w->destroyObject(box->handle);
        }
    }
}

TEST(QePhysicsGroundContact, RestingExactlyOnATriangleMakesNoContact)
{
    struct Case {
        float centreY; // sphere of radius 0.5 with a 0.02 margin over the plane y = 0
        bool contact;
    };
    // Only touching exactly makes none: a body resting on many ground triangles lies within a
    // millimetre of most, and dropping those kept it from ever sleeping.
    const Case cases[] = {{0.52f, false}, {0.5199f, true}, {0.5195f, true}, {0.45f, true}, {0.6f, false}};
    for (bool kd : {false, true}) {
        GroundPairs g(flatField(), kd);
        ASSERT_TRUE(g.built);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kd ? "kd " : "quad ") + std::to_string(c.centreY));
            QePhysicsGeometry* s = qetest::freeSphere(*g.w.world, 0.5f, qetest::translation(1.1f, c.centreY, 1.3f));
            uint32_t n = g.collide(s);
            EXPECT_EQ(n > 0, c.contact);
            // Triangles off to the side see the sphere less deep; the one beneath sees it all.
            float deepest = 0.0f;
            for (uint32_t i = 0; i < n; ++i) {
                // The kd tree has no edge rule: triangles touched off-centre lean their normals.
                EXPECT_NEAR(std::fabs(g.records[i].normal.y), 1.0f, kd ? 0.15f : 1e-4f);
                deepest = qeMaxFloat(deepest, g.records[i].depth);
            }
            if (n > 0) {
                EXPECT_NEAR(deepest, 0.52f - c.centreY, 2e-3f);
            }
            g.w->destroyObject(s->handle);
        }
    }
}

TEST(QePhysicsGroundContact, AFullBufferStopsAtItsLimit)
{
    for (bool kd : {false, true}) {
        SCOPED_TRACE(kd ? "kd tree" : "quad tree");
        GroundPairs g(flatField(), kd);
        ASSERT_TRUE(g.built);
        // A 1.5 m box sunk 1 cm over 72 triangles.
        QePhysicsGeometry* box = qetest::freeBox(*g.w.world, QeVector4{0.75f, 0.25f, 0.75f, 0},
                                                 qetest::translation(2.0f, 0.24f, 2.0f), 0.0f);
        uint32_t all = g.collide(box, 16);
        EXPECT_GT(all, 3u);
        for (uint32_t limit : {1u, 3u})
            EXPECT_EQ(g.collide(box, limit), limit);
    }
}

TEST(QePhysicsGroundContact, SweepsStartingInOverlapHitAtFractionZero)
{
    for (bool kd : {false, true}) {
        SCOPED_TRACE(kd ? "kd tree" : "quad tree");
        GroundPairs g(flatField(), kd);
        ASSERT_TRUE(g.built);
        QePhysicsGeometry* s = qetest::freeSphere(*g.w.world, 0.2f, qetest::translation(1.1f, 0.1f, 1.3f));
        QePhysicsSweepHit hits[8];
        QeVector4 cache = {0, 0, 0, 0};
        QeMatrix4 end = qetest::translation(1.1f, -0.5f, 1.3f);
        uint32_t n = qePhysicsConvexGroundSweep(s, g.ground, s->worldMatrixRead(), end, g.ground->worldMatrixRead(),
                                                g.ground->worldMatrixRead(), hits, 8, &cache, g.worker());
        ASSERT_GT(n, 0u);
        uint32_t atStart = 0;
        for (uint32_t i = 0; i < n; ++i) {
            atStart += hits[i].fraction == 0.0f ? 1u : 0u;
            // Triangles beside the one beneath are met later over the motion, at their edges
            // (the kd tree keeps those edge normals).
            EXPECT_GT(hits[i].normal.y, kd ? 0.2f : 0.9f) << "from the ground towards the sphere";
        }
        EXPECT_GT(atStart, 0u) << "the triangles it overlaps at the start";
        // From above, the fall meets the ground part-way.
        s->placeAt(qetest::translation(1.1f, 1.0f, 1.3f));
        n = qePhysicsConvexGroundSweep(s, g.ground, s->worldMatrixRead(), end, g.ground->worldMatrixRead(),
                                       g.ground->worldMatrixRead(), hits, 8, &cache, g.worker());
        ASSERT_GT(n, 0u);
        EXPECT_GT(hits[0].fraction, 0.0f);
        EXPECT_LT(hits[0].fraction, 1.0f);
        EXPECT_GT(hits[0].normal.y, kd ? 0.2f : 0.9f);
    }
}

TEST(QePhysicsGroundContact, KdSegmentCast)
{
    GroundPairs g(flatField(), true);
    ASSERT_TRUE(g.built);
    QeVector4 n;
    float f = -1.0f, depth = 0.0f;
    QePhysicsMaterial* m = nullptr;
    const QeVector4 on = {1.1f, 0.0f, 1.3f, 1.0f};
    EXPECT_FALSE(qePhysicsRayCastKdTree(*g.ground, on, on, &n, &f, &depth, &m)) << "a zero-length segment";
    EXPECT_EQ(m, g.ground->material);
    ASSERT_TRUE(qePhysicsRayCastKdTree(*g.ground, {1.1f, 1.0f, 1.3f, 1}, {1.1f, -1.0f, 1.3f, 1}, &n, &f, &depth, &m));
    EXPECT_NEAR(f, 0.5f, 1e-6f);
    EXPECT_NEAR(n.y, 1.0f, 1e-6f);
    EXPECT_NEAR(depth, -2.0f, 1e-5f) << "the normal dotted with the segment";
}

// A sphere whose core stays clear of the ground touches through its margin alone; that depth
// is exact, wherever over the triangles, their edges and corners it lies.
TEST(QePhysicsGroundContact, ASphereTouchingThroughItsMarginHasTheExactDepth)
{
    GroundPairs g(flatField(), false);
    ASSERT_TRUE(g.built);
    std::mt19937 rng(152);
    std::uniform_real_distribution<float> across(0.6f, 3.4f), height(0.5005f, 0.5195f);
    for (int i = 0; i < 300; ++i) {
        float x = across(rng), y = height(rng), z = across(rng);
        // Every tenth on a cell corner, where six triangles meet.
        if (i % 10 == 0)
            x = 0.25f * std::round(x * 4.0f), z = 0.25f * std::round(z * 4.0f);
        QePhysicsGeometry* s = qetest::freeSphere(*g.w.world, 0.5f, qetest::translation(x, y, z));
        uint32_t n = g.collide(s);
        ASSERT_GT(n, 0u) << i;
        float deepest = 0.0f;
        for (uint32_t k = 0; k < n; ++k) {
            EXPECT_NEAR(std::fabs(g.records[k].normal.y), 1.0f, 1e-5f) << i;
            deepest = qeMaxFloat(deepest, g.records[k].depth);
        }
        EXPECT_NEAR(deepest, 0.52f - y, 1e-5f) << i;
        g.w->destroyObject(s->handle);
    }
}

namespace {

// A turn taking the unit vector u to straight down.
QeMatrix4 pointingDown(QeVector4 u, float x, float y, float z)
{
    float cosine = -u.y;
    if (cosine > 0.9999f)
        return qetest::translation(x, y, z);
    if (cosine < -0.9999f)
        return qetest::turned(1, 0, 0, 3.14159265f, x, y, z);
    // u x (0, -1, 0)
    float length = std::sqrt(u.z * u.z + u.x * u.x);
    return qetest::turned(u.z / length, 0.0f, -u.x / length, std::acos(cosine), x, y, z);
}

} // namespace

// Triangles a body cannot reach are passed over before GJK: a body that touches the ground only
// with the point of it farthest from its centre (a box corner, a cylinder's rim, a capsule's tip,
// a cone's apex) must still make its contacts and its sweep hits.
TEST(QePhysicsGroundContact, ShapesTouchingWithTheirFarthestPointKeepTheirContacts)
{
    GroundPairs g(flatField(), false);
    ASSERT_TRUE(g.built);
    struct Case {
        const char* name;
        QePhysicsGeom* (*make)(QePhysicsWorld&);
        QeVector4 farthest; // from the centre, core only
    };
    const float margin = 0.01f;
    const Case cases[] = {
        {"box",
         [](QePhysicsWorld& w) {
             QePhysicsBoxDesc d;
             d.halfExtents = {0.9f, 0.2f, 0.4f, 0.0f};
             d.geom.margin = 0.01f;
             return w.createBox(d);
         },
         {0.9f, 0.2f, 0.4f, 0.0f}},
        {"cylinder",
         [](QePhysicsWorld& w) {
             QePhysicsCylinderDesc d;
             d.radius = 0.55f;
             d.halfHeight = 0.41f;
             d.geom.margin = 0.01f;
             return w.createCylinder(d);
         },
         {0.55f, 0.41f, 0.0f, 0.0f}},
        {"capsule",
         [](QePhysicsWorld& w) {
             QePhysicsCapsuleDesc d;
             d.radius = 0.2f;
             d.halfLength = 0.6f;
             d.geom.margin = 0.01f;
             return w.createCapsule(d);
         },
         {0.0f, 0.8f, 0.0f, 0.0f}},
        {"cone",
         [](QePhysicsWorld& w) {
             QePhysicsConeDesc d;
             d.radius = 0.3f;
             d.height = 1.2f;
             d.geom.margin = 0.01f;
             return w.createCone(d);
         },
         {0.0f, 0.9f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QePhysicsGeometry* shape = c.make(*g.w.world)->geometry;
        float reach = qeVec3Length(c.farthest);
        QeVector4 u = qeVec4Scale(c.farthest, 1.0f / reach);
        // The farthest point 1 cm into the ground.
        QeMatrix4 dipped = pointingDown(u, 2.0f, reach + margin - 0.01f, 2.0f);
        shape->placeAt(dipped);
        ASSERT_GT(g.collide(shape), 0u);
        // Falling half a metre onto that point.
        QeMatrix4 above = dipped;
        above.row[3].y += 0.5f;
        shape->placeAt(above);
        QePhysicsSweepHit hits[8];
        QeVector4 cache = {0, 0, 0, 0};
        uint32_t n = qePhysicsConvexGroundSweep(shape, g.ground, above, dipped, g.ground->worldMatrixRead(),
                                                g.ground->worldMatrixRead(), hits, 8, &cache, g.worker());
        ASSERT_GT(n, 0u);
        EXPECT_GT(hits[0].fraction, 0.9f);
        EXPECT_LE(hits[0].fraction, 1.0f);
        // A hand's breadth higher it touches nothing.
        QeMatrix4 clear = dipped;
        clear.row[3].y += 0.1f;
        shape->placeAt(clear);
        EXPECT_EQ(g.collide(shape), 0u);
        g.w->destroyObject(shape->handle);
    }
}

// Two wide triangles meeting on the diagonal x = z.
const char* const WIDE_SQUARE = "materials ROAD\n"
                                "vertex -8 0 -8\nvertex 8 0 -8\nvertex 8 0 8\nvertex -8 0 8\n"
                                "triangle 0 2 1 0 1\ntriangle 0 3 2 0 1\n";

// A box sunk into the face of a wide triangle, level or turned, touches it along the face normal
// as deep as its lowest point lies under the ground's surface (its margin included).
TEST(QePhysicsGroundContact, ABoxSunkIntoAFaceTouchesItAlongTheNormal)
{
    const float turn = 0.5235988f;
    const float margin = 0.02f;
    for (bool kd : {false, true}) {
        GroundPairs g(parse(WIDE_SQUARE), kd);
        ASSERT_TRUE(g.built);
        for (float angle : {0.0f, turn}) {
            float lowest = 0.5f * std::sin(angle) + 0.25f * std::cos(angle);
            for (float sink : {0.004f, 0.03f, 0.07f}) {
                SCOPED_TRACE(std::string(kd ? "kd " : "quad ") + std::to_string(angle) + " sink " + std::to_string(sink));
                QeMatrix4 at = qetest::turned(0, 0, 1, angle, 3.0f, lowest + margin - sink, -2.0f);
                QePhysicsGeometry* box = qetest::freeBox(*g.w.world, QeVector4{0.5f, 0.25f, 0.5f, 0}, at, margin);
                uint32_t n = g.collide(box);
                ASSERT_GT(n, 0u);
                float deepest = 0.0f;
                for (uint32_t i = 0; i < n; ++i) {
                    const QePhysicsContact& c = g.records[i];
                    QeVector4 normal = c.geomA == box ? c.normal : qeVec4Scale(c.normal, -1.0f);
                    EXPECT_NEAR(normal.y, 1.0f, 1e-5f);
                    deepest = qeMaxFloat(deepest, c.depth);
                }
                EXPECT_NEAR(deepest, sink + g.ground->margin, 1e-4f);
                g.w->destroyObject(box->handle);
            }
        }
    }
}

// A convex falling onto the face of the ground lands when its lowest core point comes within the
// two margins of the plane, wherever over the triangles it comes down and however it is turned.
TEST(QePhysicsGroundContact, SweepsLandOnTheFaceWhenTheLowestPointReachesTheMargins)
{
    struct Case {
        const char* name;
        bool cylinder;
        QeMatrix4 start;
        float lowest; // core depth of the lowest point below the origin
        float margin;
    };
    const float turn = 0.5235988f; // 30 degrees
    const Case cases[] = {
        {"level box", false, qetest::translation(1.3f, 1.0f, 1.1f), 0.25f, 0.01f},
        {"turned box", false, qetest::turned(0, 0, 1, turn, 2.05f, 1.2f, 1.95f),
         0.5f * std::sin(turn) + 0.25f * std::cos(turn), 0.01f},
        {"lying cylinder", true, qetest::turned(0, 0, 1, 1.5707964f, 1.6f, 0.9f, 2.2f), 0.3f, 0.02f},
    };
    const QeVector4 motions[] = {{0.4f, -1.0f, 0.3f, 0.0f}, {0.0f, -0.9f, 0.0f, 0.0f}, {-1.2f, -0.8f, 0.1f, 0.0f}};
    // On the wide square, well away from its diagonal: exact. Over the field's quarter-metre cells
    // the landings cross edges, which are the cast's; it stops within a few millimetres.
    for (int ground = 0; ground < 4; ++ground) {
        bool kd = (ground & 1) != 0, wide = ground < 2;
        GroundPairs g(wide ? parse(WIDE_SQUARE) : flatField(), kd);
        ASSERT_TRUE(g.built);
        for (const Case& c : cases) {
            for (const QeVector4& motion : motions) {
                SCOPED_TRACE(std::string(kd ? "kd " : "quad ") + (wide ? "square " : "field ") + c.name + " drop " +
                             std::to_string(motion.y));
                QeMatrix4 start = c.start;
                if (wide)
                    start.row[3] = qeVec4AddPoint(start.row[3], QeVector4{2.0f, 0.0f, -3.0f, 0.0f});
                QePhysicsGeometry* shape;
                if (c.cylinder) {
                    QePhysicsCylinderDesc d;
                    d.radius = 0.3f;
                    d.halfHeight = 0.6f;
                    d.geom.margin = c.margin;
                    shape = g.w.world->createCylinder(d)->geometry;
                } else {
                    shape = qetest::freeBox(*g.w.world, QeVector4{0.5f, 0.25f, 0.5f, 0}, start, c.margin);
                }
                shape->placeAt(start);
                QeMatrix4 end = start;
                end.row[3] = qeVec4AddPoint(end.row[3], motion);
                QePhysicsSweepHit hits[16];
                QeVector4 cache = {0, 0, 0, 0};
                uint32_t n = qePhysicsConvexGroundSweep(shape, g.ground, start, end, g.ground->worldMatrixRead(),
                                                        g.ground->worldMatrixRead(), hits, 16, &cache, g.worker());
                ASSERT_GT(n, 0u);
                float first = 2.0f;
                for (uint32_t i = 0; i < n; ++i)
                    first = qeMinFloat(first, hits[i].fraction);
                float expected = (c.start.row[3].y - c.lowest - c.margin - g.ground->margin) / -motion.y;
                EXPECT_NEAR(first, expected, wide ? 1e-5f : 3e-3f);
                for (uint32_t i = 0; i < n; ++i) {
                    if (hits[i].fraction == first) {
                        EXPECT_GT(hits[i].normal.y, kd ? 0.2f : 0.999f);
                    }
                }
                g.w->destroyObject(shape->handle);
            }
        }
    }
}
