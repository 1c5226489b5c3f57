// Collision passes with test-only routines in the kind-pair matrix: the same contacts for any
// worker count, round-robin dealing, the sweep decision and its corrections, per-worker and
// per-pair capacities, the second run for touched sleeping islands, contact records and swap
// cells.
#include "physics/world/collision/QePhysicsCollisionWorld.h"

#include "base/core/maths/QeRandom.h"
#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/source/physics/world/world/QePhysicsTestWorkers.h"
#include "physics/world/collision/QePhysicsCollisionWorker.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

using namespace qevo;
using qetest::BodyWorld;

namespace {

// Sphere against sphere at the world matrices: one contact on the second's surface.
uint32_t sphereContacts(QePhysicsGeometry* first, QePhysicsGeometry* second, QePhysicsContact* contacts, uint32_t,
                        QeVector4*, const QeMatrix4&, const QeMatrix4& worldFirst, const QeMatrix4&,
                        const QeMatrix4& worldSecond, QePhysicsCollisionWorker*)
{
    // Both radii are grown by the shape's margin, so a contact already exists while the bare
    // spheres are still up to the two margins apart.
    float r1 = static_cast<QePhysicsGeomSphere*>(first)->radius + first->margin;
    float r2 = static_cast<QePhysicsGeomSphere*>(second)->radius + second->margin;
    QeVector4 d = qeVec4Subtract(worldFirst.row[3], worldSecond.row[3]);
    float distance = qeVec3Length(d);
    // Concentric spheres give no direction for a normal, and the division below would be by zero,
    // so they report no contact. Spheres that just touch still give one, with depth 0.
    if (distance > r1 + r2 || distance == 0.0f)
        return 0;
    // The normal points from the second sphere to the first, the B to A direction the other
    // routines use too. With grown radii of 0.5, the first at x = 0.9 and the second at the
    // origin, the normal is +X, the point lies at x = 0.5 and the depth is 0.1.
    QeVector4 n = qeVec4Scale(d, 1.0f / distance);
    contacts[0].set(first, second, qeVec4AddPoint(worldSecond.row[3], qeVec4Scale(n, r2)), n, r1 + r2 - distance, 0, 1);
    return 1;
}

// Fills every record it is allowed.
uint32_t greedyContacts(QePhysicsGeometry* first, QePhysicsGeometry* second, QePhysicsContact* contacts,
                        uint32_t limit, QeVector4*, const QeMatrix4&, const QeMatrix4&, const QeMatrix4&,
                        const QeMatrix4&, QePhysicsCollisionWorker*)
{
    // Writing stops at the limit even though the returned count goes beyond it, so the routine
    // tests how the caller treats the count without writing past the records it was given.
    for (uint32_t i = 0; i < limit; ++i)
        contacts[i].set(first, second, QeVector4{0, 0, 0, 1}, QeVector4{0, 1, 0, 0}, 0.0f, 0, 1);
    return limit + 5; // more than allowed: the pass keeps the limit
}

// Filled by recordKinds and read by the swap cell test. It outlives each world, so the test has to
// clear it before every step. The push is not locked, which is enough there because the scene is
// expected to produce one call.
std::vector<std::pair<uint32_t, uint32_t>> seenKinds;

// Notes the order in which the geometries arrive and returns no contacts, so nothing is left to
// solve and the bodies are not pushed about.
uint32_t recordKinds(QePhysicsGeometry* first, QePhysicsGeometry* second, QePhysicsContact*, uint32_t, QeVector4*,
                     const QeMatrix4&, const QeMatrix4&, const QeMatrix4&, const QeMatrix4&, QePhysicsCollisionWorker*)
{
    seenKinds.push_back({first->kind, second->kind});
    return 0;
}

// Copies the cell, replaces only its routine and writes it back, so the swap flag and whatever
// else the cell holds stay as the world set them. The swap cell test depends on this. It names the
// ordered cell (a, b), so a test that needs both orders calls it twice.
void setCollide(QePhysicsWorld& world, uint32_t a, uint32_t b, QePhysicsCollideRoutine routine)
{
    QePhysicsCollisionWorld& collision = *world.getCore()->collision;
    QePhysicsPairCell cell = collision.pairCell(a, b);
    cell.collide = routine;
    collision.setPairCell(a, b, cell);
}

// The descriptor keeps only a pointer to the worker set, so tests declare their workers before the
// world and the world is destroyed first. The limit of 40 contacts per pair is the number the
// capacity test checks against.
QePhysicsWorldDesc passesDesc(qetest::QeTestPool& pool, QeWorkerSet* set)
{
    QePhysicsWorldDesc desc = qetest::physicsDesc(pool);
    desc.collision.collisionWorkerSet = set;
    desc.collision.maxContactsPerPair = 40;
    return desc;
}

// The geometry is made first and then handed to the body. With active false the body starts
// asleep, which lets a scene mix sleeping and awake bodies.
QePhysicsBody* sphereBody(QePhysicsWorld& world, float x, float y, float z, bool active = true, float radius = 0.5f)
{
    QePhysicsSphereDesc sphere;
    sphere.radius = radius;
    QePhysicsBodyDesc desc;
    desc.geometries[0] = world.createSphere(sphere);
    desc.geometryCount = 1;
    desc.worldMatrix = qetest::translation(x, y, z);
    desc.startActive = active ? 1 : 0;
    return world.createRigidBody(desc);
}

// The same sphere as a fixed object: it has no rigid body record, so in a contact it can only
// stand on the B side.
QePhysicsFixedObject* staticSphere(QePhysicsWorld& world, float x, float y, float z, float radius = 0.5f)
{
    QePhysicsSphereDesc sphere;
    sphere.radius = radius;
    QePhysicsFixedObjectDesc desc;
    desc.geometries[0] = world.createSphere(sphere);
    desc.geometryCount = 1;
    desc.worldMatrix = qetest::translation(x, y, z);
    return world.createFixedObject(desc);
}

// Serials of A and B, then point, normal and depth. Serials are used because pointers differ from
// one world to the next, while objects made in the same order can be matched by serial. The tuple
// also supplies the ordering for the sort.
typedef std::tuple<uint32_t, uint32_t, float, float, float, float, float, float, float> ContactRow;

std::vector<ContactRow> passContacts(const QePhysicsCollisionWorld& collision)
{
    std::vector<ContactRow> rows;
    for (const QePhysicsPair* p = collision.firstPair(); p != nullptr; p = p->nextInPass)
        for (uint32_t i = 0; i < p->contactCount; ++i) {
            const QePhysicsContact& c = p->contacts[i];
            rows.push_back({c.geomA->serial, c.geomB->serial, c.point.x, c.point.y, c.point.z, c.normal.x, c.normal.y,
                            c.normal.z, c.depth});
        }
    // Sorting removes the order of the pass list from the comparison, so two runs are equal when
    // they hold the same contacts, however the pairs were queued.
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

TEST(QePhysicsCollisionPasses, AnyWorkerCountGivesTheSameContacts)
{
    qetest::QeTestHeap heap("collision workers", 8u << 20);
    // Holds the rows of the first run, the one with 0 threads, and every later thread count is
    // compared with it.
    std::vector<ContactRow> first;
    for (uint32_t threads : {0u, 1u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        qetest::QeTestPool pool;
        qetest::RunningWorkers workers(heap, threads);
        {
            QePhysicsWorld world(passesDesc(pool, &workers.set));
            ASSERT_EQ(world.getStatus(), QE_OK);
            setCollide(world, QE_PHYSICS_SPHERE, QE_PHYSICS_SPHERE, sphereContacts);
            QeRandom random;
            // The same seed in every round gives every thread count the same scene. C++ leaves the
            // order of evaluating the three coordinate arguments open, so positions may differ
            // between compilers. The test therefore compares runs with each other and not with
            // stored numbers.
            random.seed(7);
            // Every third body, 50 of the 150, starts asleep, so the contacts also cover pairs of
            // sleeping and awake bodies.
            for (int i = 0; i < 150; ++i)
                sphereBody(world, random.rangeFloat(-6, 6), random.rangeFloat(-3, 3), random.rangeFloat(-6, 6),
                           i % 3 != 0);
            for (int i = 0; i < 20; ++i)
                staticSphere(world, random.rangeFloat(-6, 6), random.rangeFloat(-3, 3), random.rangeFloat(-6, 6));
            QePhysicsCollisionWorld& collision = *world.getCore()->collision;
            // With no threads there is still one worker to hold contacts, but jobs are off. From
            // one thread on, there is one worker per thread and jobs are on.
            EXPECT_EQ(collision.getWorkerCount(), threads > 0 ? threads : 1u);
            EXPECT_EQ(collision.jobsEnabled(), threads > 0);
            world.getCore()->stepAll(1.0f / 60.0f);
            std::vector<ContactRow> rows = passContacts(collision);
            if (first.empty()) {
                first = rows;
                EXPECT_GT(rows.size(), 20u) << "the scene has contacts";
            } else {
                // The comparison is exact, with no tolerance on the floats: a result that changed
                // with the worker a pair landed on would show up here even in the last bit.
                EXPECT_EQ(rows, first);
            }
        }
        // The inner block has ended the world by now, so anything still counted in the pool is
        // memory the world did not give back.
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
}

TEST(QePhysicsCollisionPasses, PairsAreDealtRoundRobin)
{
    qetest::QeTestHeap heap("collision dealing", 4u << 20);
    qetest::QeTestPool pool;
    qetest::RunningWorkers workers(heap, 3);
    QePhysicsWorld world(passesDesc(pool, &workers.set));
    // A radius of 2 reaches all seven static spheres, whose centres lie on the unit circle. The
    // angles 0 to 6 radians stay below a full turn, so no two coincide. Static spheres form no
    // pairs with each other, which leaves exactly seven.
    QePhysicsBody* body = sphereBody(world, 0, 0, 0, true, 2.0f);
    for (int i = 0; i < 7; ++i)
        staticSphere(world, std::cos(float(i)), std::sin(float(i)), 0);
    QePhysicsCollisionWorld& collision = *world.getCore()->collision;
    // The phases are started by hand, sweep before contacts, as in a step. Going through stepAll
    // would carry on past the moment at which the dealt lists are examined.
    collision.beginSweepPhase(world.getCore()->currentActiveBodies());
    collision.beginContactPhase(world.getCore()->currentActiveBodies());
    // Jobs may still run: they write contacts, never the links read here.
    std::vector<const QePhysicsPair*> queued;
    for (const QePhysicsPair* p = collision.firstPair(); p != nullptr; p = p->nextInPass)
        queued.insert(queued.begin(), p); // the pass list is pushed on its front
    ASSERT_EQ(queued.size(), 7u);
    // The numbers are places in dealing order counted from 1, and 0 means no entry. Pair k goes to
    // worker (k - 1) % 3, so worker 0 gets 1, 4 and 7, and each list reads backwards because pairs
    // are pushed on its front.
    const int expect[3][3] = {{7, 4, 1}, {5, 2, 0}, {6, 3, 0}}; // each worker: last dealt first
    for (uint32_t w = 0; w < 3; ++w) {
        const QePhysicsPair* p = collision.getWorker(w)->pairList;
        // The loop ends at the first 0 of the row. The check after it that p is null then proves
        // the worker holds no pairs beyond the expected ones.
        for (int k = 0; k < 3 && expect[w][k] != 0; ++k, p = p->nextInWorker) {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p, queued[expect[w][k] - 1]) << "worker " << w << " place " << k;
        }
        EXPECT_EQ(p, nullptr);
    }
    // The jobs still use the world's pairs and contacts, so the pass has to finish before the
    // world goes out of scope.
    collision.waitPass();
    (void)body;
}

TEST(QePhysicsCollisionPasses, ABodyIsSweptOnlyBeyondThreeQuartersOfItsSmallestExtent)
{
    // The smallest half extent of the box is 1, so the threshold is 0.75. The two values are
    // exactly 0.75 and the next float above it, which pins the comparison as strict: a body that
    // moved exactly the threshold is not swept.
    for (float moved : {0.75f, std::nextafter(0.75f, 1.0f)}) {
        BodyWorld w;
        QePhysicsBoxDesc box;
        box.halfExtents = QeVector4{1, 2, 3, 0};
        QePhysicsBodyDesc desc;
        desc.geometries[0] = w->createBox(box);
        desc.geometryCount = 1;
        desc.worldMatrix = qetest::translation(moved, 0, 0);
        QePhysicsBody* body = w.body(desc);
        // The sphere begins at x = 1.5 and the box reaches x = 1.75 or just beyond, so there is a
        // pair for the sweep decision to act on.
        staticSphere(*w.world, 2, 0, 0);
        // Creating the body at its place involves no motion. Setting the previous centre to the
        // origin makes the distance travelled in this step equal to moved.
        body->record()->previousCentreOfMass = QeVector4{0, 0, 0, 1};
        QePhysicsCollisionWorld& collision = *w->getCore()->collision;
        // Clears the counters first, so the sweep count read below comes from this one phase.
        collision.zeroStepCounters();
        collision.beginSweepPhase(w->getCore()->currentActiveBodies());
        EXPECT_EQ(collision.getSweepCount(), moved > 0.75f ? 1u : 0u) << moved;
        collision.beginContactPhase(w->getCore()->currentActiveBodies());
    }
}

TEST(QePhysicsCollisionPasses, TheNearestSweepHitWinsAndATieKeepsTheFirst)
{
    // The two hits are recorded in the order given, and applied is the centre expected after the
    // correction.
    struct Case {
        const char* what;
        QeVector4 first, second, applied;
    };
    // Distances count from the previous centre at the origin: 3 against 2 takes the second hit, 1
    // against 2 keeps the first, and 2 against 2 keeps the first, so a later hit has to be
    // strictly nearer to replace one.
    const Case cases[] = {
        {"nearer second", {3, 0, 0, 1}, {2, 0, 0, 1}, {2, 0, 0, 1}},
        {"nearer first", {1, 0, 0, 1}, {0, -2, 0, 1}, {1, 0, 0, 1}},
        {"a tie keeps the first", {0, 2, 0, 1}, {2, 0, 0, 1}, {0, 2, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyWorld w;
        QePhysicsBody* body = w.body();
        QePhysicsRigidBody* r = body->record();
        r->previousCentreOfMass = QeVector4{0, 0, 0, 1};
        // The end of the step's motion is x = 5, farther than all the hits, so a correction always
        // pulls the body back.
        r->centreOfMassFrame.row[3] = QeVector4{5, 0, 0, 1};
        // Head of the list of bodies with a recorded hit, linked through the bodies' own records.
        // Two hits on one body must link it once, which shows below when a single correction
        // empties the list.
        QePhysicsRigidBody* list = nullptr;
        body->recordSweepHit(&list, c.first);
        body->recordSweepHit(&list, c.second);
        ASSERT_EQ(list, r);
        body->applySweepCorrection(&list);
        EXPECT_EQ(list, nullptr);
        QeVector4 centre;
        body->getCentreOfMass(&centre);
        EXPECT_EQ(centre.x, c.applied.x);
        EXPECT_EQ(centre.y, c.applied.y);
        // The correction is the applied centre minus the uncorrected one. For a hit at x = 2 that
        // is 2 - 5 = -3, and for the tie at x = 0 it is -5.
        EXPECT_EQ(r->sweepCorrection.x, c.applied.x - 5.0f);
        // Clearing the mark is what lets the body be linked again by a hit in a later step.
        EXPECT_EQ(r->sweepMarked, 0);
    }
}

TEST(QePhysicsCollisionPasses, ContactCapacitiesPerWorkerAndPerPair)
{
    qetest::QeTestHeap heap("collision capacity", 4u << 20);
    qetest::QeTestPool pool;
    qetest::RunningWorkers workers(heap, 4);
    QePhysicsWorldDesc desc = passesDesc(pool, &workers.set);
    // The total is split evenly over the workers: 10000 / 4 = 2500 records each.
    desc.collision.maxContacts = 10000;
    QePhysicsWorld world(desc);
    setCollide(world, QE_PHYSICS_SPHERE, QE_PHYSICS_SPHERE, greedyContacts);
    // The centres span only 0.29, less than a diameter, so every body overlaps every other one: 30
    // x 29 / 2 = 435 pairs.
    for (int i = 0; i < 30; ++i)
        sphereBody(world, 0.01f * float(i), 0, 0);
    world.getCore()->stepAll(1.0f / 60.0f);
    const QePhysicsCollisionWorld& collision = *world.getCore()->collision;
    ASSERT_EQ(collision.getWorkerCount(), 4u);
    uint32_t pairs = 0;
    for (uint32_t w = 0; w < 4; ++w) {
        EXPECT_EQ(collision.getWorker(w)->contactCapacity, 2500u);
        EXPECT_LE(collision.getWorker(w)->contactCount, 2500u);
    }
    for (const QePhysicsPair* p = collision.firstPair(); p != nullptr; p = p->nextInPass, ++pairs)
        EXPECT_LE(p->contactCount, 40u);
    EXPECT_EQ(pairs, 30u * 29u / 2u);
    // Worker 0 is dealt 109 of the 435 pairs, which would want 109 x 40 = 4360 records. Its 2500
    // serve 62 pairs in full (2480), give the next one the remaining 20 and leave the others with
    // none.
    EXPECT_EQ(collision.getWorker(0)->contactCount, 2500u) << "full: later pairs get what is left, then nothing";
}

TEST(QePhysicsCollisionPasses, ASleepingIslandTouchedByAnAwakeBodyGetsItsInnerContactsInTheSameStep)
{
    BodyWorld w;
    setCollide(*w.world, QE_PHYSICS_SPHERE, QE_PHYSICS_SPHERE, sphereContacts);
    // The four spheres stand in a row 0.9 apart, so each overlaps only its neighbours. The awake
    // body reaches s1 alone, and the contacts of s2 can only come from the rest of the island
    // being taken in.
    QePhysicsBody* awake = sphereBody(*w.world, 0, 0, 0);
    QePhysicsBody* s1 = sphereBody(*w.world, 0.9f, 0, 0, false);
    QePhysicsBody* s2 = sphereBody(*w.world, 1.8f, 0, 0, false);
    QePhysicsFixedObject* ground = staticSphere(*w.world, 2.7f, 0, 0);
    // s1 and s2 sleep as one island with s1 as its root.
    QePhysicsRigidBody *r1 = s1->record(), *r2 = s2->record();
    // The root's record holds the head, tail and count of the island, and the bodies are chained
    // through nextInIsland.
    r1->island.bodyHead = r1, r1->island.nextInIsland = r2, r1->island.bodyTail = r2, r1->island.bodyCount = 2;
    // A body that is not the root points at the root and keeps its own list empty, so the island
    // is not found a second time through s2.
    r2->island.root = r1, r2->island.bodyHead = r2->island.bodyTail = nullptr, r2->island.bodyCount = 0;
    QePhysicsDynamicsWorld* core = w->getCore();
    core->beginSubStep(1.0f / 60.0f);
    // Four phases carry the sub-step through both contact runs and stop short of the solve. That
    // makes it possible to see the new contacts while the island is still asleep, which a full
    // step would hide.
    for (int phase = 1; phase <= 4; ++phase)
        core->advancePhase();
    std::vector<ContactRow> rows = passContacts(*core->collision);
    // A generic lambda, because bodies and fixed objects are different types that both offer
    // firstGeometry.
    auto serial = [](auto* object) { return object->firstGeometry()->geometry->serial; };
    // Matches A and B in the given order only. Between two bodies either may be A, so those checks
    // try both orders. Against the static sphere the body is always A, so one order is enough.
    auto has = [&](uint32_t a, uint32_t b) {
        for (const ContactRow& row : rows)
            if (std::get<0>(row) == a && std::get<1>(row) == b)
                return true;
        return false;
    };
    EXPECT_TRUE(has(serial(s1), serial(awake)) || has(serial(awake), serial(s1))) << "the touch";
    EXPECT_TRUE(has(serial(s1), serial(s2)) || has(serial(s2), serial(s1))) << "inner pair";
    EXPECT_TRUE(has(serial(s2), serial(ground))) << "inner pair with the static world";
    // One entry for the whole island, not one per body in it.
    EXPECT_EQ(core->wakeIslands.count, 1u);
    // The inner contacts exist although the bodies have not been woken yet, so the solve that
    // wakes them already has what holds them apart.
    EXPECT_FALSE(s1->isActive());
    core->advancePhase(); // the solve phase wakes the island
    core->advancePhase();
    EXPECT_TRUE(s1->isActive());
    EXPECT_TRUE(s2->isActive());
}

TEST(QePhysicsCollisionPasses, ContactSet)
{
    // Settings for one geometry, copied one to one into its descriptor by make below. With body
    // false the geometry goes on a fixed object. The table fills the fields by position, so a new
    // field in the middle would shift the values of every row.
    struct Side {
        bool body;
        bool alwaysLimit;
        float limit;
        bool limitMarked, mark;
        bool useSlope, providesSlope;
        float slopeFactor;
    };
    struct Case {
        const char* what;
        Side first, second;
        QeVector4 normal;
        // The value expected in the contact's impulse field directly after set, where it carries
        // the limit for the contact.
        float cap;
        uint8_t swapped;
    };
    // FLT_MAX stands for no limit, both as a setting and as the expected cap.
    const float none = FLT_MAX;
    // Where a limit rule applies, the smaller of the two limits wins: 5 and 8 give 5, 5 and 3 give
    // 3. The marked rule needs the setting on one side and the mark on the other. The slope rule
    // gives (1 - 0.75) x 10 = 2.5 for either sign of n.y, and a factor of FLT_MAX leaves the
    // contact without a cap.
    const Case cases[] = {
        {"defaults: no cap", {true, true, none, 0, 0, 0, 0, none}, {true, true, none, 0, 0, 0, 0, none}, {0, 1, 0, 0}, none, 0},
        {"always limit on one side: the smaller limit",
         {true, true, 5, 0, 0, 0, 0, none}, {true, false, 8, 0, 0, 0, 0, none}, {0, 1, 0, 0}, 5, 0},
        {"no rule: no cap", {true, false, 5, 0, 0, 0, 0, none}, {true, false, 8, 0, 0, 0, 0, none}, {0, 1, 0, 0}, none, 0},
        {"marked against the mark", {true, false, 5, 1, 0, 0, 0, none}, {true, false, 3, 0, 1, 0, 0, none}, {0, 1, 0, 0}, 3, 0},
        {"marked against the mark, either way round",
         {true, false, 5, 0, 1, 0, 0, none}, {true, false, 3, 1, 0, 0, 0, none}, {0, 1, 0, 0}, 3, 0},
        {"marked without the mark", {true, false, 5, 1, 0, 0, 0, none}, {true, false, 3, 1, 0, 0, 0, none}, {0, 1, 0, 0}, none, 0},
        {"slope rule: (1 - |n.y|) x factor", {true, false, none, 0, 0, 1, 0, none}, {true, false, none, 0, 0, 0, 1, 10},
         {0, 0.75f, 0.66f, 0}, 2.5f, 0},
        {"slope rule from the second side", {true, false, none, 0, 0, 0, 1, 10}, {true, false, none, 0, 0, 1, 0, none},
         {0, -0.75f, 0.66f, 0}, 2.5f, 0},
        {"slope rule without a factor", {true, false, none, 0, 0, 1, 0, none}, {true, false, none, 0, 0, 0, 1, none},
         {0, 0.8f, 0.6f, 0}, none, 0},
        {"a static first geometry swaps", {false, true, none, 0, 0, 0, 0, none}, {true, true, none, 0, 0, 0, 0, none},
         {0, 1, 0, 0}, none, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyWorld w;
        // Builds the geometry from the settings and puts it on a rigid body or a fixed object. The
        // geometry comes back through the out parameter, since the checks need both the geometry
        // and the record behind it.
        auto make = [&](const Side& side, QePhysicsGeom** geom) -> QePhysicsObject* {
            QePhysicsSphereDesc sphere;
            sphere.geom.alwaysLimitContacts = side.alwaysLimit;
            sphere.geom.contactLimit = side.limit;
            sphere.geom.limitMarkedContacts = side.limitMarked;
            sphere.geom.contactLimitMark = side.mark;
            sphere.geom.useSlopeLimit = side.useSlope;
            sphere.geom.providesSlopeLimit = side.providesSlope;
            sphere.geom.slopeLimitFactor = side.slopeFactor;
            *geom = w->createSphere(sphere);
            if (side.body) {
                QePhysicsBodyDesc desc;
                desc.geometries[0] = *geom;
                desc.geometryCount = 1;
                return w->createRigidBody(desc);
            }
            QePhysicsFixedObjectDesc desc;
            desc.geometries[0] = *geom;
            desc.geometryCount = 1;
            return w->createFixedObject(desc);
        };
        QePhysicsGeom *a = nullptr, *b = nullptr;
        make(c.first, &a);
        make(c.second, &b);
        QePhysicsContact contact{};
        // The flags start with both bits set to show that set clears the left-out bit and nothing
        // else: the contact bit has to survive.
        contact.flags = QE_PHYSICS_CONTACT_LEFT_OUT | QE_PHYSICS_CONTACT_IS_CONTACT;
        contact.set(a->geometry, b->geometry, QeVector4{1, 2, 3, 1}, c.normal, 0.25f, 7, 1);
        EXPECT_EQ(contact.impulse, c.cap);
        EXPECT_EQ(contact.flags, QE_PHYSICS_CONTACT_IS_CONTACT) << "no longer left out";
        EXPECT_EQ(contact.swapped, c.swapped);
        // The expected A side is worked out from the swap: in the swapped row the static geometry
        // was passed first, so b becomes A.
        QePhysicsGeometry* first = c.swapped ? b->geometry : a->geometry;
        QePhysicsGeometry* second = c.swapped ? a->geometry : b->geometry;
        EXPECT_EQ(contact.geomA, first);
        EXPECT_EQ(contact.geomB, second);
        EXPECT_EQ(contact.bodyA, first->body);
        // The static side has no body, and after a swap it is always B, so body B is null there.
        // Body A is set in every row.
        EXPECT_EQ(contact.bodyB, c.swapped ? nullptr : second->body);
        EXPECT_EQ(contact.materialA, first->material);
        float sign = c.swapped ? -1.0f : 1.0f;
        // Swapping the sides turns the normal round, so it keeps pointing from B to A. Depth,
        // feature and point do not depend on the order and stay as passed.
        EXPECT_EQ(contact.normal.y, sign * c.normal.y);
        EXPECT_EQ(contact.depth, 0.25f);
        EXPECT_EQ(contact.feature, 7);
        EXPECT_EQ(contact.point.z, 3.0f);
    }
}

TEST(QePhysicsCollisionPasses, ASwapCellHandsTheSecondGeometryFirst)
{
    for (bool boxFirst : {true, false}) {
        SCOPED_TRACE(boxFirst ? "box made first: cell (0, 3)" : "sphere made first: cell (3, 0)");
        BodyWorld w;
        const QePhysicsCollisionWorld& collision = *w->getCore()->collision;
        // The swap flag sits on the box-sphere cell only: its geometries are exchanged before the
        // call, so one sphere-box routine can serve both orders.
        EXPECT_EQ(collision.pairCell(QE_PHYSICS_BOX, QE_PHYSICS_SPHERE).swap, 1);
        EXPECT_EQ(collision.pairCell(QE_PHYSICS_SPHERE, QE_PHYSICS_BOX).swap, 0);
        // The recorder goes into both cells because the order of creation decides which one is
        // looked up. With just one replaced, the other round would run the world's own routine and
        // record nothing.
        setCollide(*w.world, QE_PHYSICS_SPHERE, QE_PHYSICS_BOX, recordKinds);
        setCollide(*w.world, QE_PHYSICS_BOX, QE_PHYSICS_SPHERE, recordKinds);
        seenKinds.clear();
        if (boxFirst) {
            w.body(); // keeps the serial order apart from the kinds
            QePhysicsBodyDesc desc;
            desc.geometries[0] = w.box(0.5f, 0.5f, 0.5f);
            desc.geometryCount = 1;
            w.body(desc);
            // The sphere's centre is offset by 0.5 so that it overlaps the box, as in the other
            // branch. Only the order of creation differs between the two.
            sphereBody(*w.world, 0.5f, 0, 0);
        } else {
            sphereBody(*w.world, 0.5f, 0, 0);
            QePhysicsBodyDesc desc;
            desc.geometries[0] = w.box(0.5f, 0.5f, 0.5f);
            desc.geometryCount = 1;
            w.body(desc);
        }
        w->getCore()->stepAll(1.0f / 60.0f);
        // An assertion rather than an expectation, since the lines below index the first element.
        ASSERT_EQ(seenKinds.size(), 1u);
        // The same answer in both rounds: the routine sees the sphere first whichever shape was
        // made first.
        EXPECT_EQ(seenKinds[0].first, uint32_t(QE_PHYSICS_SPHERE));
        EXPECT_EQ(seenKinds[0].second, uint32_t(QE_PHYSICS_BOX));
    }
}

TEST(QePhysicsCollisionPasses, UserContactsNeedABody)
{
    BodyWorld w;
    QePhysicsBody* body = sphereBody(*w.world, 0, 1, 0);
    QePhysicsFixedObject* one = staticSphere(*w.world, 5, 0, 0);
    QePhysicsFixedObject* two = staticSphere(*w.world, 6, 0, 0);
    QePhysicsCollisionWorld& collision = *w->getCore()->collision;
    // Neither side has a rigid body, so swapping the sides would not help and no record is kept.
    w->addContact(one->firstGeometry(), two->firstGeometry(), QeVector4{5.5f, 0, 0, 1}, QeVector4{1, 0, 0, 0}, 0.1f, 0, 1);
    EXPECT_EQ(collision.getUserContactCount(), 0u) << "dropped: no body A to solve against";
    // The fixed object is passed first, so the record is swapped: the body becomes A and the
    // normal turns from +1 to -1. The body's centre is at y = 1, so the point's y of 3 is stored
    // as 3 - 1 = 2.
    w->addContact(one->firstGeometry(), body->firstGeometry(), QeVector4{2, 3, 4, 1}, QeVector4{1, 0, 0, 0}, 0.1f, 0, 1);
    ASSERT_EQ(collision.getUserContactCount(), 1u);
    const QePhysicsContact& c = collision.getUserContact(0);
    EXPECT_EQ(c.bodyA, body->record());
    EXPECT_EQ(c.swapped, 1);
    EXPECT_EQ(c.normal.x, -1.0f);
    EXPECT_EQ(c.point.y, 2.0f) << "kept relative to body A's centre of mass";
}

namespace {

// Every pair a pass still holds (its list and each worker's) is a live record: both geometries
// set, listed at its A side.
bool passHoldsOnlyLivePairs(const QePhysicsCollisionWorld& collision)
{
    // Set geometries alone do not prove a record is in use, so the pair is also looked up by
    // address in the list of its A geometry.
    auto live = [](const QePhysicsPair* p) {
        if (p->geomA == nullptr || p->geomB == nullptr)
            return false;
        for (const QePhysicsPair* q = p->geomA->pairsAsA; q != nullptr; q = q->nextOfA)
            if (q == p)
                return true;
        return false;
    };
    // An empty pass satisfies the whole check, which is why the caller first asserts that the pass
    // holds pairs.
    for (const QePhysicsPair* p = collision.firstPair(); p != nullptr; p = p->nextInPass)
        if (!live(p))
            return false;
    // The worker lists use their own link, nextInWorker, apart from nextInPass. A pair taken out
    // of one list can still hang in the other, so both are walked.
    for (uint32_t w = 0; w < collision.getWorkerCount(); ++w)
        for (const QePhysicsPair* p = collision.getWorker(w)->pairList; p != nullptr; p = p->nextInWorker)
            if (!live(p))
                return false;
    return true;
}

} // namespace

// An owner may move its object while a pass of the step runs on the workers (a kart placed as
// the race unloads): the pairs the move ends must leave the pass before their records are
// freed, or the workers and the rest of the step read freed records.
TEST(QePhysicsCollisionPasses, AnObjectMovedWhileAPassRunsLeavesThePassWithItsPairs)
{
    struct Case {
        const char* name;
        int32_t phaseAfterStart; // the phase the step is left in, its pass running
        bool moveFixedObject;
    };
    // The phase named is the next one to run: a step waiting at contacts has its sweep pass
    // started, and one waiting at wake-touched has its contact pass started.
    const Case cases[] = {
        {"body moved during the sweep pass", QE_PHYSICS_CONTACTS, false},
        {"body moved during the contact pass", QE_PHYSICS_WAKE_TOUCHED, false},
        {"fixed object moved during the sweep pass", QE_PHYSICS_CONTACTS, true},
        {"fixed object moved during the contact pass", QE_PHYSICS_WAKE_TOUCHED, true},
    };
    qetest::QeTestHeap heap("collision moves", 8u << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qetest::QeTestPool pool;
        qetest::RunningWorkers workers(heap, 3);
        {
            QePhysicsWorld world(passesDesc(pool, &workers.set));
            ASSERT_EQ(world.getStatus(), QE_OK);
            setCollide(world, QE_PHYSICS_SPHERE, QE_PHYSICS_SPHERE, sphereContacts);
            QePhysicsDynamicsWorld& core = *world.getCore();
            QePhysicsCollisionWorld& collision = *core.collision;
            // A fast body among static spheres along its path: swept and in contact.
            QePhysicsBody* body = sphereBody(world, 0, 0, 0);
            // At 120 units per second a step of 1/60 s covers 2 units, far beyond three quarters
            // of the 0.5 radius (0.375), so the body is swept.
            body->setLinearVelocity(QeVector4{120.0f, 0, 0, 0});
            QePhysicsFixedObject* fixed[8] = {};
            // The centres run from x = 0 to 2.8 at a height of 0.3, so spheres lie along the whole
            // 2-unit path and the pass gets several pairs.
            for (int i = 0; i < 8; ++i)
                fixed[i] = staticSphere(world, 0.4f * float(i), 0.3f, 0);
            core.beginSubStep(1.0f / 60.0f);
            // The idle test ends the loop if the step finishes without stopping at the wanted
            // phase. The assertion below then reports it instead of the loop running on.
            while (core.getPhase() != c.phaseAfterStart && core.getPhase() != QE_PHYSICS_IDLE)
                core.advancePhase();
            ASSERT_EQ(core.getPhase(), c.phaseAfterStart);
            ASSERT_NE(collision.firstPair(), nullptr) << "the pass holds pairs";
            const QeMatrix4 far = qetest::translation(500, 0, 0);
            if (c.moveFixedObject) {
                // The objects are moved one at a time, so pairs leave the running pass in several
                // separate changes.
                for (QePhysicsFixedObject* object : fixed) {
                    object->setWorldMatrix(far);
                    object->updateBroadPhase();
                }
            } else {
                body->setWorldMatrix(far, false);
                // The previous pose moves along with the current one. Otherwise the jump would
                // count as 500 units of motion in this step.
                body->setPreviousWorldMatrix(far);
                body->updateBroadPhase();
            }
            // Checked straight after the move, before the step goes on and reads the lists itself.
            EXPECT_TRUE(passHoldsOnlyLivePairs(collision));
            // Runs the rest of the step over what the move left in the pass, where a leftover link
            // to a removed pair would be followed.
            while (core.getPhase() != QE_PHYSICS_IDLE)
                core.advancePhase();
            EXPECT_TRUE(collision.checkBroadPhase());
            EXPECT_EQ(passContacts(collision).size(), 0u) << "nothing meets once apart";
        }
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
}
