// Mesh contacts: the line probe and its depth, grouping of crossing segments and the three
// contacts per group, the sphere's chords on mesh triangles, the mesh pair cells with their
// overlap tests and sampled sweep, and scenes of shapes resting on a mesh floor.
#include "physics/world/collision/QePhysicsMeshPairs.h"

#include "engine/source/physics/world/collision/QePhysicsConvexShapes.h"
#include "engine/source/physics/world/shapes/QePhysicsShapeKinds.h"
#include "engine/source/physics/world/shapes/QePhysicsTestMeshes.h"
#include "engine/source/physics/world/solver/QePhysicsStepScene.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/collision/QePhysicsProbeContacts.h"
#include "physics/world/shapes/QePhysicsGeomMesh.h"
#include "physics/world/shapes/QePhysicsMeshTree.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

using namespace qevo;
using qetest::BodyWorld;
using qetest::StepScene;
using qetest::translation;

namespace {

// Makes a mesh geometry and places it directly, without a body. `sweep` goes into the description
// before creation and decides whether sweeps against this mesh may report hits. The check is an
// EXPECT because gtest's fatal ASSERT needs a function that returns void.
QePhysicsGeometry* placedMesh(BodyWorld& w, const qetest::TestMesh& mesh, const QeMatrix4& at, uint8_t sweep = 1)
{
    QePhysicsTriangleMeshDesc desc = mesh.desc();
    desc.allowSweep = sweep;
    QePhysicsGeom* g = w->createTriangleMesh(desc);
    EXPECT_NE(g, nullptr);
    g->geometry->placeAt(at);
    return g->geometry;
}

// A list of cleared contacts. Tests ask for one record more than the room they report to the
// routine, so that a write past the room shows up as a `geomA` that is no longer null.
struct Records {
    explicit Records(uint32_t n) : list(n)
    {
        for (QePhysicsContact& c : list) {
            c = QePhysicsContact();
            c.clear(true);
        }
    }
    std::vector<QePhysicsContact> list;
};

// The length is stored beside the two ends and has to agree with them, so it is worked out here
// instead of being typed into each case.
QePhysicsMeshSegment segment(QeVector4 a, QeVector4 b)
{
    return QePhysicsMeshSegment{a, b, qeVec3Length(qeVec4Subtract(b, a))};
}

QeMatrix4 identity()
{
    return translation(0, 0, 0);
}

} // namespace

TEST(QePhysicsMeshProbe, OverlappingBoxesGiveTheirDepthAndTheFlipTowardsA)
{
    BodyWorld w;
    // A ends at x = 0.5 and B starts at x = 0.4, so they share 0.1 along X. The probe point at x =
    // 0.45 lies inside both.
    QePhysicsGeometry* a = qetest::freeBox(*w.world, QeVector4{0.5f, 0.5f, 0.5f, 0}, translation(0, 0, 0));
    QePhysicsGeometry* b = qetest::freeBox(*w.world, QeVector4{0.5f, 0.5f, 0.5f, 0}, translation(0.9f, 0, 0));
    struct Case {
        const char* name;
        QeVector4 direction;
        float refine;
        float depth;
        bool flip;
    };
    // The flip depends on the direction alone: +X runs from A to B and has to be turned, while -X
    // already points towards A. A refine distance of 0.05 must leave the depth as it is, since the
    // faces are flat.
    const Case cases[] = {
        {"along +X", {1, 0, 0, 0}, 0.0f, 0.1f, true},
        {"along -X", {-1, 0, 0, 0}, 0.0f, 0.1f, false},
        {"refined", {1, 0, 0, 0}, 0.05f, 0.1f, true},
    };
    for (const Case& c : cases) {
        // Starting from the opposite of the expected value proves that the routine writes the flag
        // in both outcomes, also when the answer is false.
        bool flip = !c.flip;
        float depth = qePhysicsProbeDepth(QeVector4{0.45f, 0.1f, 0.05f, 1}, c.direction, c.refine, *a,
                                          a->worldMatrixRead(), *b, b->worldMatrixRead(), &flip);
        EXPECT_NEAR(depth, c.depth, 1e-5f) << c.name;
        EXPECT_EQ(flip, c.flip) << c.name;
        // The normal the routines make: the direction, negated on a flip, points from B to A.
        QeVector4 normal = flip ? qeVec4Scale(c.direction, -1.0f) : c.direction;
        EXPECT_LT(normal.x, 0.0f) << c.name;
    }
    // A line that misses B: its crossings are not two.
    bool flip = false;
    // At a height of 3 the line passes over both boxes. The answer -FLT_MAX means there is no
    // depth at all, which stays distinct from a depth of 0 for shapes that just touch.
    EXPECT_EQ(qePhysicsProbeDepth(QeVector4{0.45f, 3, 0, 1}, QeVector4{1, 0, 0, 0}, 0.0f, *a, a->worldMatrixRead(), *b,
                                  b->worldMatrixRead(), &flip),
              -FLT_MAX);
}

TEST(QePhysicsMeshProbe, SegmentsGroupByTouchingEnds)
{
    struct Case {
        const char* name;
        std::vector<QePhysicsMeshSegment> segments;
        std::vector<uint32_t> sizes;
    };
    // Ends 0.5 mm apart count as touching and ends 10 mm apart do not. In the third case the chain
    // from 0 to 6 closes only through the last segment, so a group has to keep growing until
    // nothing more joins; one pass in list order would split it. The sizes come out in group
    // order, starting with the group of the first segment.
    const Case cases[] = {
        {"end to end", {segment({0, 0, 0, 1}, {1, 0, 0, 1}), segment({1.0005f, 0, 0, 1}, {2, 0, 0, 1})}, {2}},
        {"a gap", {segment({0, 0, 0, 1}, {1, 0, 0, 1}), segment({1.01f, 0, 0, 1}, {2, 0, 0, 1})}, {1, 1}},
        {"joined through a later one",
         {segment({0, 0, 0, 1}, {1, 0, 0, 1}), segment({5, 0, 0, 1}, {6, 0, 0, 1}),
          segment({2, 0, 0, 1}, {5, 0, 0, 1}), segment({1, 0, 0, 1}, {2, 0, 0, 1})},
         {4}},
        {"two pieces",
         {segment({0, 0, 0, 1}, {1, 0, 0, 1}), segment({5, 0, 0, 1}, {6, 0, 0, 1}),
          segment({1, 0, 0, 1}, {1, 1, 0, 1})},
         {2, 1}},
    };
    for (const Case& c : cases) {
        // The routine works on the segments in place, so each case hands it a copy. The sizes need
        // one entry per segment, because in the worst case no two segments touch and each forms
        // its own group.
        std::vector<QePhysicsMeshSegment> s = c.segments;
        std::vector<uint32_t> sizes(s.size());
        uint32_t n = qePhysicsGroupSegments(s.data(), uint32_t(s.size()), sizes.data());
        sizes.resize(n);
        EXPECT_EQ(sizes, c.sizes) << c.name;
    }
}

TEST(QePhysicsMeshProbe, GroupsMakeThreeContactsWithinTheRecordsLeft)
{
    BodyWorld w;
    QePhysicsGeometry* a = qetest::freeBox(*w.world, QeVector4{0.5f, 0.5f, 0.5f, 0}, translation(0, 0, 0));
    QePhysicsGeometry* b = qetest::freeBox(*w.world, QeVector4{0.5f, 0.5f, 0.5f, 0}, translation(0, 0, 0.9f));
    // Two segments that share an end at the top. They lie at z = 0.45, midway through the overlap
    // from 0.4 to 0.5, so probes along Z measure 0.1.
    const QePhysicsMeshSegment vee[] = {segment({-0.2f, 0, 0.45f, 1}, {0, 0.2f, 0.45f, 1}),
                                        segment({0, 0.2f, 0.45f, 1}, {0.2f, 0, 0.45f, 1})};
    // The second vee is well below the first, with more than 0.2 m between their nearest ends, so
    // the two stay separate groups.
    const QePhysicsMeshSegment twoVees[] = {vee[0], vee[1], segment({-0.2f, -0.3f, 0.45f, 1}, {0, -0.1f, 0.45f, 1}),
                                            segment({0, -0.1f, 0.45f, 1}, {0.2f, -0.3f, 0.45f, 1})};
    struct Case {
        const char* name;
        std::vector<QePhysicsMeshSegment> segments;
        uint32_t room;
        uint32_t written;
    };
    // A group needs at least two segments and gives three contacts or none. With room for 5 the
    // first group takes 3, and the 2 records left are too few for the second, which is dropped
    // whole instead of being cut short.
    const Case cases[] = {
        {"one segment", {vee[0]}, 40, 0},
        {"two segments", {vee[0], vee[1]}, 40, 3},
        {"two records free", {vee[0], vee[1]}, 2, 0},
        {"two groups, room for one", {twoVees[0], twoVees[1], twoVees[2], twoVees[3]}, 5, 3},
        {"two groups", {twoVees[0], twoVees[1], twoVees[2], twoVees[3]}, 40, 6},
    };
    for (const Case& c : cases) {
        std::vector<QePhysicsMeshSegment> s = c.segments;
        Records r(c.room + 1);
        uint32_t n = qePhysicsSegmentGroupContacts(s.data(), uint32_t(s.size()), a, a->worldMatrixRead(), b,
                                                   b->worldMatrixRead(), identity(), r.list.data(), c.room, 1);
        EXPECT_EQ(n, c.written) << c.name;
        EXPECT_EQ(r.list[c.room].geomA, nullptr) << c.name << ": nothing past the room";
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_NEAR(r.list[i].depth, 0.1f, 1e-4f) << c.name;
            // Neither box has a body, so the records name them exchanged with the normal turned.
            EXPECT_EQ(r.list[i].swapped, 1) << c.name;
            // B lies on the +Z side, so the normal from B towards A is -Z; exchanging the
            // geometries turns it to +Z.
            EXPECT_NEAR(r.list[i].normal.z, 1.0f, 1e-5f) << c.name << ": from B towards A, turned";
        }
    }
}

TEST(QePhysicsMeshProbe, AProbeThroughAnOpenSheetSeesItsSolidSide)
{
    BodyWorld w;
    QePhysicsGeometry* floor = placedMesh(w, qetest::floorMesh(5), identity());
    QePhysicsGeometry* box = qetest::freeBox(*w.world, QeVector4{0.5f, 0.5f, 0.5f, 0}, translation(0, 0.45f, 0));
    // The floor is a single sheet at y = 0 and the box reaches down to -0.05. Probing up and
    // probing down must both measure 0.05, and the flip must bring both to the same upward normal.
    for (float dy : {1.0f, -1.0f}) {
        bool flip = false;
        float depth = qePhysicsProbeDepth(QeVector4{0.1f, 0, 0.2f, 1}, QeVector4{0, dy, 0, 0}, 0.0f, *box,
                                          box->worldMatrixRead(), *floor, floor->worldMatrixRead(), &flip);
        EXPECT_NEAR(depth, 0.05f, 1e-5f) << dy;
        QeVector4 normal = QeVector4{0, flip ? -dy : dy, 0, 0};
        EXPECT_GT(normal.y, 0.0f) << dy << ": the floor pushes up";
    }
    // Room for the crossing only: nothing is added.
    float t[2];
    // A ray from y = 1 crosses the sheet once, yet depth needs a way in and a way out. When the
    // array has a second place, the query adds a far crossing at the open reach to stand for the
    // solid side; with one place only the real crossing is returned.
    EXPECT_EQ(floor->intersectRay(QeVector4{0.1f, 1, 0.2f, 1}, QeVector4{0, -1, 0, 0}, t, 1), 1u);
    EXPECT_EQ(floor->intersectRay(QeVector4{0.1f, 1, 0.2f, 1}, QeVector4{0, -1, 0, 0}, t, 2), 2u);
    EXPECT_EQ(t[1], QE_PHYSICS_MESH_OPEN_REACH);
}

TEST(QePhysicsMeshSphere, ChordsOfTheCircleInsideEachTriangle)
{
    BodyWorld w;
    // A right-angled triangle in the plane y = 0 with legs of 4 along X and Z. It is placed at the
    // identity, so mesh and world coordinates agree.
    qetest::TestMesh one;
    one.vertices = {{0, 0, 0, 1}, {0, 0, 4, 1}, {4, 0, 0, 1}};
    one.triangles = {0, 1, 2};
    const QePhysicsGeomMesh& m = *static_cast<QePhysicsGeomMesh*>(placedMesh(w, one, identity()));
    struct Case {
        const char* name;
        QeVector4 centre;
        float radius;
        uint32_t chords;
        float arc; // radians the chords cover
    };
    // A radius of 0.5 at height 0.3 cuts the plane in a circle of radius sqrt(0.25 - 0.09) = 0.4.
    // Around (1, 1) this circle lies wholly inside; over the corner only a quarter of it does. At
    // x = -1 it reaches no further than -0.6. At height 0.5 the circle shrinks to a point and
    // gives no chord.
    const Case cases[] = {
        {"exactly at the plane", {1, 0.5f, 1, 1}, 0.5f, 0, 0},
        {"circle inside", {1, 0.3f, 1, 1}, 0.5f, 5, 6.2831855f},
        {"over the right-angle corner", {0, 0.3f, 0, 1}, 0.5f, 2, 1.5707964f},
        {"outside an edge", {-1, 0.3f, 1, 1}, 0.5f, 0, 0},
    };
    for (const Case& c : cases) {
        QePhysicsMeshSegment s[QE_PHYSICS_MOST_SEGMENTS];
        uint32_t n = 0;
        qePhysicsMeshQuerySphere(m, c.centre, c.radius, s, &n, QE_PHYSICS_MOST_SEGMENTS);
        EXPECT_EQ(n, c.chords) << c.name;
        float rho = std::sqrt(c.radius * c.radius - c.centre.y * c.centre.y);
        float arc = 0.0f;
        for (uint32_t i = 0; i < n; ++i) {
            // Turns a chord back into the angle it spans, from length = 2 rho sin(angle / 2). A
            // fifth of the circle with rho = 0.4 has a chord of 0.4702 and gives 1.2566 back. The
            // clamp keeps rounding from pushing the argument above 1, where asin returns NaN.
            arc += 2.0f * std::asin(qeMinFloat(1.0f, s[i].length / (2.0f * rho)));
            EXPECT_NEAR(s[i].a.y, 0.0f, 1e-6f) << c.name;
        }
        EXPECT_NEAR(arc, c.arc, 1e-3f) << c.name;
    }
    // More segments than the list holds: the rest are dropped.
    const QePhysicsGeomMesh& grid = *static_cast<QePhysicsGeomMesh*>(placedMesh(w, qetest::gridMesh(16), identity()));
    // The extra last entry is a marker: a length of -1 cannot come from a real segment, so any
    // write past the limit would show.
    QePhysicsMeshSegment s[QE_PHYSICS_MOST_SEGMENTS + 1];
    s[QE_PHYSICS_MOST_SEGMENTS].length = -1.0f;
    uint32_t n = 0;
    qePhysicsMeshQuerySphere(grid, QeVector4{8, 0.1f, 8, 1}, 7.0f, s, &n, QE_PHYSICS_MOST_SEGMENTS);
    EXPECT_EQ(n, QE_PHYSICS_MOST_SEGMENTS);
    EXPECT_EQ(s[QE_PHYSICS_MOST_SEGMENTS].length, -1.0f);
}

TEST(QePhysicsMeshPairs, CellsCollideConvexSphereAndMeshWithAMesh)
{
    BodyWorld w;
    const QePhysicsCollisionWorld& cw = *w->getCore()->collision;
    // The box, the sphere and the box mesh all have their centre at 0.45 and a half height or
    // radius of 0.5, so each sinks 0.05 into the floor. The box at height 3 clears both the floor
    // and the box mesh.
    QePhysicsGeometry* floor = placedMesh(w, qetest::floorMesh(5), identity());
    QePhysicsGeometry* boxMesh = placedMesh(w, qetest::boxMesh(0.5f, 0.5f, 0.5f), translation(2, 0.45f, 0));
    QePhysicsGeometry* box = qetest::freeBox(*w.world, QeVector4{0.5f, 0.5f, 0.5f, 0}, translation(0, 0.45f, 0), 0);
    QePhysicsGeometry* sphere = qetest::freeSphere(*w.world, 0.5f, translation(-2, 0.45f, 0), 0);
    QePhysicsGeometry* away = qetest::freeBox(*w.world, QeVector4{0.5f, 0.5f, 0.5f, 0}, translation(0, 3, 0), 0);
    struct Case {
        const char* name;
        QePhysicsGeometry* first;
        QePhysicsGeometry* second;
        bool touch;
    };
    const Case cases[] = {
        {"box on the floor", box, floor, true},      {"sphere on the floor", sphere, floor, true},
        {"box mesh on the floor", boxMesh, floor, true}, {"box above the floor", away, floor, false},
        {"box against the box mesh", away, boxMesh, false},
    };
    for (const Case& c : cases) {
        const QePhysicsPairCell& cell = cw.pairCell(c.first->kind, c.second->kind);
        ASSERT_NE(cell.collide, nullptr) << c.name;
        EXPECT_EQ(cell.swap, 0) << c.name;
        // The table has an entry for both orders of a pair. The mirrored one asks the caller to
        // exchange the geometries, except when both kinds are equal, as for mesh against mesh,
        // where the two orders are the same cell.
        EXPECT_EQ(cw.pairCell(c.second->kind, c.first->kind).swap, c.first->kind == c.second->kind ? 0 : 1)
            << c.name;
        Records r(41);
        // One cache per pair, zeroed at first and then passed on from the collide call to the
        // overlap test, which has to reach the same verdict.
        QeVector4 cache = {0, 0, 0, 0};
        const QeMatrix4 &f = c.first->worldMatrixRead(), &s = c.second->worldMatrixRead();
        uint32_t n = cell.collide(c.first, c.second, r.list.data(), 40, &cache, f, f, s, s, nullptr);
        EXPECT_EQ(n > 0, c.touch) << c.name;
        EXPECT_EQ(cell.overlap(c.first, c.second, &cache, nullptr), c.touch) << c.name;
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_NEAR(r.list[i].depth, 0.05f, 2e-3f) << c.name;
            // The floor pushes up, so the normal is +1 as long as the first geometry is the shape.
            // A record that names the geometries exchanged holds the turned normal, -1.
            EXPECT_NEAR(r.list[i].normal.y, r.list[i].swapped != 0 ? -1.0f : 1.0f, 1e-3f) << c.name;
        }
        EXPECT_EQ(r.list[40].geomA, nullptr) << c.name;
    }
    // Cells may be empty: a mesh has no collide routine against a quad tree, and a sphere has no
    // sweep against a mesh. Callers must test the pointer before they use it.
    EXPECT_EQ(cw.pairCell(QE_PHYSICS_MESH, QE_PHYSICS_QUAD_TREE).collide, nullptr);
    EXPECT_EQ(cw.pairCell(QE_PHYSICS_SPHERE, QE_PHYSICS_MESH).sweep, nullptr);
}

TEST(QePhysicsMeshPairs, ASweepSamplesTheMotionInSteps)
{
    BodyWorld w;
    QePhysicsGeometry* floor = placedMesh(w, qetest::floorMesh(20), identity());
    QePhysicsGeometry* box = qetest::freeBox(*w.world, QeVector4{0.1f, 0.1f, 0.1f, 0}, identity(), 0);
    struct Case {
        const char* name;
        float from, to; // heights of the box's centre
        uint32_t hits;
        float fraction;
    };
    // The fraction is that of the sample that reports the hit, not the moment of touching. Over 1
    // m the box with half height 0.1 meets the floor at 0.45, but the sample at 1/3 is still above
    // it, so the answer is 2/3. Over 10 m it touches at 0.49 and the sample at 1/2 reports it. The
    // 0.35 m motion reports nothing although it ends below the plane, so no hits does not mean a
    // clear path.
    const Case cases[] = {
        {"0.35 m", 0.25f, -0.1f, 0, 0},
        {"1 m, thirds", 0.55f, -0.45f, 1, 2.0f / 3.0f},
        {"10 m, quarters", 5.0f, -5.0f, 1, 0.5f},
        {"below the floor within a quarter", 0.5f, -2.0f, 1, 0.25f},
    };
    for (const Case& c : cases) {
        // Room for two hits, though one is the most expected, so that a second one would show in
        // the count.
        QePhysicsSweepHit hits[2] = {};
        QeVector4 cache = {0, 0, 0, 0};
        QeMatrix4 start = translation(0.3f, c.from, 0.2f), end = translation(0.3f, c.to, 0.2f);
        const QeMatrix4& f = floor->worldMatrixRead();
        uint32_t n = qePhysicsConvexMeshSweep(box, floor, start, end, f, f, hits, 2, &cache, nullptr);
        EXPECT_EQ(n, c.hits) << c.name;
        if (n == 1) {
            EXPECT_FLOAT_EQ(hits[0].fraction, c.fraction) << c.name;
            EXPECT_GT(hits[0].normal.y, 0.0f) << c.name;
        }
    }
    // The same 10 m drop hits in the cases above; here the mesh was made with sweeping off, and
    // that alone must bring the count to 0.
    QePhysicsGeometry* fixedMesh = placedMesh(w, qetest::floorMesh(20), identity(), 0);
    QePhysicsSweepHit hit = {};
    QeVector4 cache = {0, 0, 0, 0};
    EXPECT_EQ(qePhysicsConvexMeshSweep(box, fixedMesh, translation(0, 5, 0), translation(0, -5, 0),
                                       fixedMesh->worldMatrixRead(), fixedMesh->worldMatrixRead(), &hit, 1, &cache,
                                       nullptr),
              0u)
        << "a mesh without sweeping";
}

namespace {

// Drops a hull onto the mesh floor from 2 mm up and follows it until it sleeps. The trace names
// the worker count in a failure, since two tests share this body. A fatal ASSERT leaves only this
// function.
void meshFloorScene(uint32_t threads)
{
    SCOPED_TRACE(testing::Message() << threads << " workers");
    StepScene scene(threads);
    qetest::TestMesh floorMesh = qetest::floorMesh(10);
    QePhysicsTriangleMeshDesc floorDesc = floorMesh.desc();
    QePhysicsFixedObjectDesc floor;
    floor.geometries[0] = scene.world->createTriangleMesh(floorDesc);
    ASSERT_NE(floor.geometries[0], nullptr);
    // The floor's material is set on the geometry before the fixed object is made. It is a pointer
    // into the scene, so the scene has to outlive its use.
    floor.geometries[0]->geometry->material = &scene.material;
    floor.geometryCount = 1;
    floor.worldMatrix = translation(0, 0, 0);
    ASSERT_NE(scene.world->createFixedObject(floor), nullptr);
    std::vector<uint8_t> block = qetest::toolHullBlock("icosahedron.txt");
    QePhysicsConvexDesc hull;
    // The description only points at the bytes in `block`, so the block has to stay alive while
    // the hull is created from it.
    hull.hullData = block.data();
    hull.hullDataSize = uint32_t(block.size());
    hull.geom.margin = 0.0f;
    hull.geom.massIsDensity = 0;
    hull.geom.massOrDensity = 1.0f;
    QePhysicsBodyDesc desc;
    desc.geometries[0] = scene.world->createConvexShared(hull);
    desc.geometryCount = 1;
    desc.worldMatrix = translation(0.5f, 0.4273f, -0.5f); // its lowest edge 2 mm above the floor
    QePhysicsBody* body = scene.world->createRigidBody(desc);
    ASSERT_NE(body, nullptr);
    scene.useMaterial(body);
    const QePhysicsHull* shape = static_cast<const QePhysicsGeomConvex*>(desc.geometries[0]->geometry)->hull;
    int asleepAt = -1;
    // 300 steps cover 5 s at 60 steps a second. The loop ends early once the body sleeps, and -1
    // is kept if it never does.
    for (int step = 1; step <= 300 && asleepAt < 0; ++step) {
        scene.step();
        QeMatrix4 m;
        body->getWorldMatrix(&m);
        float lowest = FLT_MAX;
        // The lowest vertex in the world is the real measure of sinking or hovering, whichever way
        // the hull is turned. Using the body's matrix alone is right only because the geometry has
        // no offset of its own within the body. The limit of 1 cm holds from the first step on,
        // not just at rest.
        for (uint32_t i = 0; i < shape->vertexCount; ++i)
            lowest = qeMinFloat(lowest, qeMatrixTransformPoint(m, shape->vertices[i].position).y);
        EXPECT_NEAR(lowest, 0.0f, 0.01f) << "step " << step;
        if (!body->isActive())
            asleepAt = step;
    }
    EXPECT_GT(asleepAt, 0) << "asleep within 5 s";
}

} // namespace

TEST(QePhysicsMeshScenes, AnIcosahedronRestsOnATwoTriangleFloorAndSleepsInline)
{
    // Zero workers runs the step on the calling thread, so a failure here is not a matter of
    // threading.
    meshFloorScene(0);
}

TEST(QePhysicsMeshScenes, AnIcosahedronRestsOnATwoTriangleFloorAndSleepsOnThreeWorkers)
{
    // The run with three workers is held to the same height limit and sleep time as the inline
    // one, not to identical positions.
    meshFloorScene(3);
}
