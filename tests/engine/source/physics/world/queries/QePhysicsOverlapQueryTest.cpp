// Overlap queries: candidates from the broad-phase pairs, the capacity of a query context, the
// flag filters, the exact test through the kind pair cells, contexts apart from each other, and
// queries made between the phases of a threaded step (collision jobs running) that match those
// made after it.
#include "physics/world/queries/QePhysicsQueryContext.h"

#include "engine/source/physics/world/ground/QePhysicsTestGround.h"
#include "engine/source/physics/world/ground/QePhysicsTestTerrain.h"
#include "engine/source/physics/world/shapes/QePhysicsTestMeshes.h"
#include "engine/source/physics/world/solver/QePhysicsStepScene.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using namespace qevo;
using qetest::BodyWorld;
using qetest::translation;

namespace {

// The margin is written on every call, so a box never takes the description's own default and the
// distances worked out in the tests follow from the half extents alone.
QePhysicsGeom* box(BodyWorld& w, float half, float margin = 0.0f)
{
    QePhysicsBoxDesc desc;
    desc.halfExtents = QeVector4{half, half, half, 0};
    desc.geom.margin = margin;
    return w->createBox(desc);
}

// Puts all the given geometries on one fixed object, filling the description's array from index 0
// without a bound check, so the list must fit that array. A failed creation is reported by the
// EXPECT but does not stop the test: the caller then gets null.
QePhysicsFixedObject* fixedAt(BodyWorld& w, std::vector<QePhysicsGeom*> geometries, const QeMatrix4& at)
{
    QePhysicsFixedObjectDesc desc;
    for (QePhysicsGeom* g : geometries)
        desc.geometries[desc.geometryCount++] = g;
    desc.worldMatrix = at;
    QePhysicsFixedObject* f = w->createFixedObject(desc);
    EXPECT_NE(f, nullptr);
    return f;
}

// The rigid-body twin of fixedAt, with the same limit on the list. Geometries passed together
// share one body, which matters to the queries: a geometry's siblings are not listed among its
// overlaps.
QePhysicsBody* bodyAt(BodyWorld& w, std::vector<QePhysicsGeom*> geometries, const QeMatrix4& at)
{
    QePhysicsBodyDesc desc;
    for (QePhysicsGeom* g : geometries)
        desc.geometries[desc.geometryCount++] = g;
    desc.worldMatrix = at;
    QePhysicsBody* b = w->createRigidBody(desc);
    EXPECT_NE(b, nullptr);
    return b;
}

// Copies one context's results into a set, so comparisons ignore the order in which candidates
// were found. Call it before the next query on the same context, which replaces the results.
std::set<QePhysicsGeom*> results(QePhysicsWorld& world, uint32_t index)
{
    std::set<QePhysicsGeom*> found;
    for (uint32_t i = 0; i < world.getOverlapCount(index); ++i)
        found.insert(world.getOverlap(index, i));
    return found;
}

} // namespace

TEST(QePhysicsOverlapQuery, CountsAndIndexes)
{
    BodyWorld w;
    QePhysicsGeom* lone = box(w, 0.5f);
    // Far from everything placed below, so this box stays without pairs and can serve again at the
    // end as a query that finds nothing.
    bodyAt(w, {lone}, translation(100, 0, 100));
    w->queryOverlaps(lone, 0, QE_PHYSICS_QUERY_EXACT);
    EXPECT_EQ(w->getOverlapCount(0), 0u) << "no pairs";

    QePhysicsGeom* g = box(w, 0.5f);
    bodyAt(w, {g}, translation(0, 0, 0));
    std::vector<QePhysicsGeom*> others;
    // Two half extents of 0.5 meet at a centre distance of 1.0, so boxes 0 to 99 (x up to 0.99)
    // surely overlap g. That is enough to fill the 100 slots; the remaining boxes reach on to x =
    // 2.
    for (int i = 0; i < 201; ++i) {
        others.push_back(box(w, 0.5f));
        fixedAt(w, {others.back()}, translation(0.01f * float(i), 0, 0));
    }
    uint32_t capacity = w->getCore()->collision->getQueryContext(0)->getCapacity();
    ASSERT_EQ(capacity, 100u) << "the description's default";
    w->queryOverlaps(g, 0, 0);
    EXPECT_EQ(w->getOverlapCount(0), capacity);
    // With 100 results the valid indexes are 0 to 99; asking for index 100 must give null instead
    // of reading past the list.
    EXPECT_NE(w->getOverlap(0, capacity - 1), nullptr);
    EXPECT_EQ(w->getOverlap(0, capacity), nullptr);
    // QE_PHYSICS_QUERY_CONTEXTS is one past the last context index. Reading through it gives a
    // count of 0 and a null geometry.
    EXPECT_EQ(w->getOverlapCount(QE_PHYSICS_QUERY_CONTEXTS), 0u);
    EXPECT_EQ(w->getOverlap(QE_PHYSICS_QUERY_CONTEXTS, 0), nullptr);
    w->queryOverlaps(g, QE_PHYSICS_QUERY_CONTEXTS, 0); // does nothing
    EXPECT_EQ(w->getOverlapCount(0), capacity);

    // A query on context 1 leaves context 0's results alone.
    std::set<QePhysicsGeom*> before = results(*w.world, 0);
    w->queryOverlaps(lone, 1, 0);
    EXPECT_EQ(w->getOverlapCount(1), 0u);
    EXPECT_EQ(results(*w.world, 0), before);
}

TEST(QePhysicsOverlapQuery, TheModuleCapacityDropsThe201stCandidate)
{
    qetest::QeTestPool pool;
    QePhysicsWorldDesc desc = qetest::physicsDesc(pool);
    // Has to be set before the world is constructed from the description; it replaces the default
    // of 100 seen in the test above.
    desc.collision.querySlotsPerWorker = 200;
    {
        // The world has a scope of its own so that it is destroyed before the pool's live count is
        // read; otherwise its allocations would still be counted.
        QePhysicsWorld world(desc);
        QePhysicsBoxDesc boxDesc;
        QePhysicsGeom* g = world.createBox(boxDesc);
        QePhysicsBodyDesc body;
        body.geometries[0] = g;
        body.geometryCount = 1;
        ASSERT_NE(world.createRigidBody(body), nullptr);
        // The last box is only 200 * 0.001 = 0.2 m above the first, so the exact test keeps them
        // all and only the capacity can reduce 201 to 200.
        for (int i = 0; i < 201; ++i) {
            QePhysicsFixedObjectDesc f;
            f.geometries[0] = world.createBox(boxDesc);
            f.geometryCount = 1;
            f.worldMatrix = translation(0, 0.001f * float(i), 0);
            ASSERT_NE(world.createFixedObject(f), nullptr);
        }
        world.queryOverlaps(g, 0, QE_PHYSICS_QUERY_EXACT);
        EXPECT_EQ(world.getOverlapCount(0), 200u);
        EXPECT_EQ(world.getOverlap(0, 200), nullptr);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QePhysicsOverlapQuery, FlagsFilterTheCandidates)
{
    BodyWorld w;
    qetest::TestTerrain quad, kd;
    qetool::GroundSource field = qetest::sineField(9, 1.0f, -4.0f, -4.0f, 100.0f);
    ASSERT_TRUE(quad.build(*w.world, field, false));
    ASSERT_TRUE(kd.build(*w.world, field, true));
    // The origin is the field's grid point x = 4, z = 4, where sineField gives 2 sin(1.6) cos(1.2)
    // + 0.5 sin(8), about 0.72 + 0.49 = 1.22. A box centred at 1.2 spans y 0.7 to 1.7 and so cuts
    // the surface.
    const float h = 1.2f; // the field's height about the origin: the query box crosses its surface
    QePhysicsGeom* g = box(w, 0.5f);
    // Lies exactly on g but on the same body, so it appears in no expected set below.
    QePhysicsGeom* sibling = box(w, 0.5f);
    QePhysicsBody* own = bodyAt(w, {g, sibling}, translation(0, h, 0));
    QePhysicsGeom* fixedBox = box(w, 0.5f);
    fixedAt(w, {fixedBox}, translation(0.5f, h, 0));
    QePhysicsGeom* meshFloor = qetest::floorMesh(3).make(*w.world);
    fixedAt(w, {meshFloor}, translation(0, h - 0.2f, 0));
    QePhysicsGeom* awake = box(w, 0.5f);
    bodyAt(w, {awake}, translation(-0.5f, h, 0));
    QePhysicsGeom* asleep = box(w, 0.5f);
    QePhysicsBody* sleeper = bodyAt(w, {asleep}, translation(0, h + 0.5f, 0));
    sleeper->setActive(false);
    QePhysicsGeom* disabled = box(w, 0.5f);
    fixedAt(w, {disabled}, translation(0, h, 0.5f));
    // Overlaps the query box like its neighbours, but with collision switched off it must be
    // missing from every row, even with flags 0.
    disabled->setCollisionEnabled(false);
    ASSERT_TRUE(own->isActive());
    ASSERT_FALSE(sleeper->isActive());
    QePhysicsGeom* quadGround = quad.grounds[0];
    QePhysicsGeom* kdGround = kd.grounds[0];
    struct Case {
        const char* name;
        uint32_t flags;
        std::set<QePhysicsGeom*> expected;
    };
    // Flags combine by narrowing: skipping quad trees removes quadGround alone, while the
    // active-only flag also drops fixed objects and grounds along with the sleeper, which leaves
    // just awake in the last row.
    const Case cases[] = {
        {"flags 0: grounds and body-less geometries too", 0,
         {fixedBox, meshFloor, awake, asleep, quadGround, kdGround}},
        {"without quad trees", QE_PHYSICS_QUERY_SKIP_QUAD, {fixedBox, meshFloor, awake, asleep, kdGround}},
        {"active bodies only", QE_PHYSICS_QUERY_ACTIVE_ONLY, {awake}},
        {"fixed objects only", QE_PHYSICS_QUERY_FIXED_ONLY, {fixedBox, meshFloor, quadGround, kdGround}},
        {"exact", QE_PHYSICS_QUERY_EXACT, {fixedBox, meshFloor, awake, asleep, quadGround, kdGround}},
        {"exact, game form", QE_PHYSICS_QUERY_EXACT | QE_PHYSICS_QUERY_SKIP_QUAD | QE_PHYSICS_QUERY_ACTIVE_ONLY,
         {awake}},
    };
    for (const Case& c : cases) {
        w->queryOverlaps(g, 0, c.flags);
        EXPECT_EQ(results(*w.world, 0), c.expected) << c.name;
    }
    // A mesh has no cell with grounds: with exact it never lists them, without it does.
    QePhysicsGeom* meshOnBody = qetest::boxMesh(0.5f, 0.5f, 0.5f).make(*w.world);
    // Added only after the table has run, since this body overlaps g and would otherwise turn up
    // in the rows' expected sets. From here on single members are counted instead of whole sets.
    bodyAt(w, {meshOnBody}, translation(0, h, 0));
    w->queryOverlaps(meshOnBody, 0, 0);
    std::set<QePhysicsGeom*> all = results(*w.world, 0);
    EXPECT_EQ(all.count(quadGround), 1u);
    EXPECT_EQ(all.count(kdGround), 1u);
    EXPECT_EQ(all.count(meshFloor), 1u);
    w->queryOverlaps(meshOnBody, 0, QE_PHYSICS_QUERY_EXACT);
    std::set<QePhysicsGeom*> exact = results(*w.world, 0);
    EXPECT_EQ(exact.count(quadGround), 0u);
    EXPECT_EQ(exact.count(kdGround), 0u);
    // A mesh against a box does have an exact test, so this hit shows that the missing grounds are
    // not due to an empty result.
    EXPECT_EQ(exact.count(fixedBox), 1u);
}

TEST(QePhysicsOverlapQuery, ExactDropsBoundsThatOnlyOverlap)
{
    BodyWorld w;
    QePhysicsGeom* g = box(w, 0.5f);
    bodyAt(w, {g}, translation(0, 0, 0));
    QePhysicsSphereDesc sphere;
    sphere.radius = 0.3f;
    sphere.geom.margin = 0.0f;
    QePhysicsGeom* corner = w->createSphere(sphere);
    // On each axis the sphere's bounds start at 0.75 - 0.3 = 0.45, inside the box's 0.5. The
    // centre is sqrt(3) * 0.25 = 0.433 from the box's corner, more than the radius 0.3, so the
    // shapes stay apart.
    fixedAt(w, {corner}, translation(0.75f, 0.75f, 0.75f)); // its box reaches the corner, it does not
    QePhysicsGeom* inside = w->createSphere(sphere);
    // Reaches down to x = 0.6 - 0.3 = 0.3, well inside the face at 0.5, so both forms of the query
    // list it.
    fixedAt(w, {inside}, translation(0.6f, 0, 0));
    w->queryOverlaps(g, 0, 0);
    EXPECT_EQ(results(*w.world, 0), (std::set<QePhysicsGeom*>{corner, inside}));
    w->queryOverlaps(g, 0, QE_PHYSICS_QUERY_EXACT);
    EXPECT_EQ(results(*w.world, 0), (std::set<QePhysicsGeom*>{inside}));
}

namespace {

// Boxes resting on a mesh floor under a phantom box that covers them all.
struct QueryScene {
    explicit QueryScene(uint32_t threads) : scene(threads)
    {
        qetest::TestMesh floorMesh = qetest::floorMesh(10);
        QePhysicsFixedObjectDesc floor;
        floor.geometries[0] = scene.world->createTriangleMesh(floorMesh.desc());
        floor.geometries[0]->geometry->material = &scene.material;
        floor.geometryCount = 1;
        EXPECT_NE(scene.world->createFixedObject(floor), nullptr);
        for (int i = 0; i < 6; ++i) {
            // Two rows of three: boxes 0 to 2 at z = 0 and height 0.52, boxes 3 to 5 at z = 1.5
            // and height 0.72. The second row starts 0.2 m higher, so the rows do not settle in
            // step with each other.
            QePhysicsBody* b = scene.box(float(i % 3) * 1.5f, 0.52f + 0.2f * float(i / 3), float(i / 3) * 1.5f);
            scene.useMaterial(b);
            boxes.push_back(b->firstGeometry());
        }
        QePhysicsBoxDesc cover;
        // Centred on the origin it spans -4 to 4 in X and Z and -2 to 2 in Y, which leaves ample
        // room around box centres that start between 0 and 3 in X and 0 and 1.5 in Z.
        cover.halfExtents = QeVector4{4, 2, 4, 0};
        cover.geom.phantom = 1;
        QePhysicsFixedObjectDesc f;
        f.geometries[0] = phantom = scene.world->createBox(cover);
        f.geometryCount = 1;
        EXPECT_NE(scene.world->createFixedObject(f), nullptr);
    }
    // Every query this test makes, in one list of result sets.
    std::vector<std::set<QePhysicsGeom*>> queries()
    {
        std::vector<std::set<QePhysicsGeom*>> out;
        scene.world->queryOverlaps(phantom, 0, QE_PHYSICS_QUERY_EXACT);
        out.push_back(results(*scene.world, 0));
        scene.world->queryOverlaps(boxes[0], 1, 0);
        out.push_back(results(*scene.world, 1));
        // Context 0 is used a second time here, which is fine only because the phantom's results
        // were already copied out.
        scene.world->queryOverlaps(boxes[4], 0, QE_PHYSICS_QUERY_SKIP_QUAD);
        out.push_back(results(*scene.world, 0));
        return out;
    }
    qetest::StepScene scene;
    std::vector<QePhysicsGeom*> boxes;
    QePhysicsGeom* phantom;
};

} // namespace

TEST(QePhysicsOverlapQuery, QueriesBetweenThreadedPhasesMatchThoseAfterTheStep)
{
    QueryScene s(3);
    QePhysicsWorld& world = *s.scene.world;
    for (int step = 0; step < 40; ++step) {
        // The calls must keep this order: prepareStep, beginStep, five advanceStep calls, then
        // finishStep and postStep.
        world.prepareStep();
        world.beginStep(1.0f / 60.0f);
        std::vector<std::vector<std::set<QePhysicsGeom*>>> during;
        world.advanceStep(); // the integrator jobs are waited for
        // Phases 2-4 leave the sweep pass, the contact pass and the wake run running on the jobs.
        for (int phase = 2; phase <= 4; ++phase) {
            world.advanceStep();
            // The counter already names the phase to run next: after the call for phase 2 it reads
            // 3, and after the last one in this loop it reads 5.
            ASSERT_EQ(s.scene.core()->getPhase(), phase + 1);
            during.push_back(s.queries());
        }
        // Runs phase 5, the last one before the step can be finished.
        world.advanceStep();
        world.finishStep();
        world.postStep();
        std::vector<std::set<QePhysicsGeom*>> after = s.queries();
        EXPECT_EQ(after[0].size(), 6u) << "every box under the phantom, step " << step;
        // All three snapshots must equal the final one, query by query, so an answer may not
        // depend on the moment within the step at which it was asked for.
        for (const auto& d : during)
            EXPECT_EQ(d, after) << "step " << step;
    }
}
