// Islands through whole steps: which bodies share an island, how islands are dealt to the
// solvers, that every island is solved whatever the table holds, where callbacks run, and
// that a scene repeats bit for bit for a fixed worker count.
#include "physics/world/solver/QePhysicsIsland.h"

#include "engine/source/physics/world/solver/QePhysicsStepScene.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/solver/QePhysicsIslandSolver.h"
#include "physics/world/world/QePhysicsJob.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace qevo;
using qetest::StepScene;

namespace {

// Contact normals point from the second body towards the first, so the upper box is passed first
// wherever this is used.
const QeVector4 UP = {0.0f, 1.0f, 0.0f, 0.0f};

// Finds the solver that holds an island by walking every solver's work list, or returns -1 if the
// island was not dealt out. It reads the lists a finished step leaves behind, so call it after
// step().
int32_t solverOf(const QePhysicsDynamicsWorld& core, const QePhysicsRigidBody* root)
{
    for (uint32_t s = 0; s < core.solverCount; ++s)
        for (const QePhysicsRigidBody* r = core.solvers[s]->workList; r != nullptr; r = r->island.nextInSolver)
            if (r == root)
                return int32_t(s);
    return -1;
}

} // namespace

TEST(QePhysicsIslands, BodiesJoinIslandsThroughTheirContacts)
{
    StepScene scene;
    QePhysicsBody* alone = scene.box(5, 0, 0);
    // A centimetre apart, so only the added contact joins them.
    QePhysicsBody* lower = scene.box(0, 0, 0);
    QePhysicsBody* upper = scene.box(0, 1.01f, 0);
    scene.contact(upper, lower, QeVector4{0, 0.5f, 0, 1}, UP, 0.0f);
    scene.step();
    const QePhysicsDynamicsWorld& core = *scene.core();
    EXPECT_EQ(core.islandCount, 2u);
    // Either body of the pair may be the root. The test therefore requires that both name the same
    // one, and reads the island's counts from it.
    const QePhysicsRigidBody* pair = upper->record()->island.root;
    EXPECT_EQ(lower->record()->island.root, pair);
    EXPECT_EQ(pair->island.bodyCount, 2);
    EXPECT_EQ(pair->island.constraintCount, 1);
    const QePhysicsRigidBody* single = alone->record()->island.root;
    EXPECT_EQ(single, alone->record());
    EXPECT_EQ(single->island.bodyCount, 1);
    // One step of free fall gives -9.81 / 60, about -0.1635 m/s.
    EXPECT_NEAR(StepScene::velocity(alone).y, -9.81f / 60.0f, 1e-6f) << "an island of one still gets gravity";
    EXPECT_EQ(core.stepCounters[2], 2u) << "largest island";
}

TEST(QePhysicsIslands, EqualCostsGoToTheLowestSolverFirst)
{
    StepScene scene(4);
    // Boxes 3 m apart do not touch, which gives eight islands of equal cost. Dealt in list order
    // to four solvers, they go 0, 1, 2, 3, 0, 1, 2, 3 and leave each solver a load of 2.
    for (int i = 0; i < 8; ++i)
        scene.box(float(3 * i), 0, 0);
    scene.step();
    const QePhysicsDynamicsWorld& core = *scene.core();
    ASSERT_EQ(core.solverCount, 4u);
    int32_t k = 0;
    for (const QePhysicsRigidBody* r = core.islandHead; r != nullptr; r = r->island.nextIsland, ++k)
        EXPECT_EQ(solverOf(core, r), k % 4) << "island " << k;
    EXPECT_EQ(k, 8);
    for (uint32_t s = 0; s < core.solverCount; ++s)
        EXPECT_EQ(core.solvers[s]->load, 2);
}

TEST(QePhysicsIslands, LargerIslandsAreDealtFirst)
{
    StepScene scene(3);
    QePhysicsBody* a = scene.box(0, 0, 0);
    QePhysicsBody* b = scene.box(0, 1.01f, 0);
    scene.box(5, 0, 0);
    scene.box(10, 0, 0);
    // This contact makes the pair cost 3, for two bodies and one contact, against 1 for each
    // single box. The pair fills solver 0, so the two singles go to the solvers that are still
    // empty.
    scene.contact(b, a, QeVector4{0, 0.5f, 0, 1}, UP, 0.0f);
    scene.step();
    const QePhysicsDynamicsWorld& core = *scene.core();
    EXPECT_EQ(solverOf(core, a->record()->island.root), 0) << "cost 3 comes first";
    EXPECT_EQ(core.solvers[0]->load, 3);
    EXPECT_EQ(core.solvers[1]->load, 1);
    EXPECT_EQ(core.solvers[2]->load, 1);
}

TEST(QePhysicsIslands, IslandsBeyondTheTableAreStillSolved)
{
    // The table has room for four islands while the scene makes ten, so six do not fit.
    StepScene scene(3, [](QePhysicsWorldDesc& desc) { desc.maxIslands = 4; });
    std::vector<QePhysicsBody*> bodies;
    for (int i = 0; i < 10; ++i)
        bodies.push_back(scene.box(float(3 * i), 0, 0));
    // An island skipped in any round would lag by one step's gravity from then on. The expected
    // speeds are about -0.1635, -0.327 and -0.4905 m/s.
    for (int round = 0; round < 3; ++round) {
        scene.step();
        EXPECT_EQ(scene.core()->islandCount, 10u);
        for (QePhysicsBody* b : bodies)
            EXPECT_NEAR(StepScene::velocity(b).y, -9.81f / 60.0f * float(round + 1), 1e-5f);
        for (const QePhysicsRigidBody* r = scene.core()->islandHead; r != nullptr; r = r->island.nextIsland)
            EXPECT_GE(solverOf(*scene.core(), r), 0);
    }
}

TEST(QePhysicsIslands, WorkerCountsAreBounded)
{
    for (uint32_t threads : {0u, 1u, 3u, 33u}) {
        SCOPED_TRACE(threads);
        StepScene scene(threads);
        scene.box(0, 0, 0);
        scene.step();
        // Zero threads still needs one solver, to run on the stepping thread, and requests above
        // 31 are cut to 31. Both job objects must agree with the solver count.
        uint32_t expected = threads == 0 ? 1 : threads < 31 ? threads : 31;
        EXPECT_EQ(scene.core()->solverCount, expected);
        EXPECT_EQ(scene.core()->solveJobs->getJobCount(), expected);
        EXPECT_EQ(scene.core()->integratorJobs->getJobCount(), expected);
    }
}

namespace {

// Guards the records below. They are shared by several tests, so each test clears the ones it
// reads before it steps.
std::mutex seenLock;
std::vector<std::thread::id> callbackThreads;
std::vector<std::pair<float, void*>> reports;
int userReports = 0;

// Keeps the impulse and the registered word of each report, and counts the calls marked as user
// reports.
void recordThread(const QePhysicsContactReport* report, float, int isUser, void* word)
{
    std::lock_guard<std::mutex> hold(seenLock);
    callbackThreads.push_back(std::this_thread::get_id());
    reports.push_back({report->impulse, word});
    userReports += isUser;
}

class ThreadListener : public QePhysicsBodyListener {
public:
    void onStepped(QePhysicsBody*) override
    {
        std::lock_guard<std::mutex> hold(seenLock);
        callbackThreads.push_back(std::this_thread::get_id());
    }
};

} // namespace

TEST(QePhysicsIslands, CallbacksRunOnTheSteppingThread)
{
    StepScene scene(3);
    ThreadListener listener;
    int word = 0;
    std::vector<QePhysicsBody*> bodies;
    for (int i = 0; i < 12; ++i) {
        // Four columns, 2 m apart, of three boxes each. The 1 cm gaps leave the added contacts as
        // the only links inside a column.
        QePhysicsBody* b = scene.box(float(2 * (i % 4)), 0.5f + 1.01f * float(i / 4), 0);
        b->listener = &listener;
        b->firstGeometry()->setContactCallback(recordThread, &word);
        bodies.push_back(b);
    }
    callbackThreads.clear();
    reports.clear();
    userReports = 0;
    for (int frame = 0; frame < 10; ++frame) {
        // The contacts are added afresh before every step, with each contact point half a box
        // below the current centre. Boxes 0 to 3 stand on the floor and the others on the box four
        // places earlier.
        for (int i = 0; i < 12; ++i) {
            if (i < 4)
                scene.floorContact(bodies[i]);
            else
                scene.contact(bodies[i], bodies[i - 4], qeVec4AddPoint(StepScene::position(bodies[i]), {0, -0.5f, 0, 0}),
                              UP, 0.0f);
        }
        scene.step();
    }
    // Twelve contacts over ten steps make 120. One call per geometry would give 200, since eight
    // of the twelve contacts join two boxes.
    EXPECT_EQ(userReports, 120) << "one call per contact: both geometries share callback and word";
    ASSERT_FALSE(callbackThreads.empty());
    for (const std::thread::id& id : callbackThreads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

// A left-out contact is still reported, but it must neither push the body nor hand back the number
// that came in with it.
TEST(QePhysicsIslands, ALeftOutContactReportsNoImpulse)
{
    StepScene scene;
    QePhysicsBody* body = scene.box(0, 0.5f, 0);
    body->firstGeometry()->setContactCallback(recordThread, nullptr);
    reports.clear();
    struct Case {
        float cap;
    };
    // Tries an unlimited and a finite starting value, both added to the same step. The report must
    // read zero for each.
    for (const Case& c : {Case{FLT_MAX}, Case{2.0f}}) {
        QePhysicsContact contact{};
        contact.flags = QE_PHYSICS_CONTACT_IS_CONTACT | QE_PHYSICS_CONTACT_LEFT_OUT;
        contact.geomA = body->firstGeometry()->geometry;
        contact.geomB = scene.floor->geometry;
        contact.bodyA = body->record();
        contact.normal = UP;
        contact.point = QeVector4{0, -0.5f, 0, 0};
        // On input this field carries the cap; the report reads the same name as the impulse
        // applied, so an untouched value would look like a real push.
        contact.impulse = c.cap;
        ASSERT_EQ(scene.world->addContact(contact), QE_OK);
    }
    scene.step();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].first, 0.0f);
    EXPECT_EQ(reports[1].first, 0.0f);
    EXPECT_NEAR(StepScene::velocity(body).y, -9.81f / 60.0f, 1e-6f) << "the body fell as if untouched";
}

namespace {

// 50 boxes in ten stacks of five, held by added contacts, run for two seconds; every figure
// of every body, as bits.
std::vector<uint32_t> runStacks(uint32_t threads)
{
    StepScene scene(threads);
    std::vector<QePhysicsBody*> bodies;
    for (int i = 0; i < 50; ++i) {
        QePhysicsBodyDesc desc;
        // The spins repeat every seven and every five boxes, so the stacks do not all move alike
        // and an exchange of two bodies would show in the result.
        desc.angularVelocity = QeVector4{0.01f * float(i % 7), 0.0f, 0.02f * float(i % 5), 0.0f};
        bodies.push_back(scene.box(float(3 * (i / 5)) + 0.01f * float(i % 5), 0.5f + float(i % 5), 0.0f, desc));
    }
    for (int frame = 0; frame < 120; ++frame) {
        for (int i = 0; i < 50; ++i) {
            if (i % 5 == 0) {
                scene.floorContact(bodies[i]);
                continue;
            }
            QeVector4 upper = StepScene::position(bodies[i]), lower = StepScene::position(bodies[i - 1]);
            // The boxes are 1 m high, so centres 0.98 m apart overlap by 0.02. A negative depth
            // means that they have separated, and then no contact is added.
            float depth = 1.0f - (upper.y - lower.y);
            if (depth >= 0.0f)
                scene.contact(bodies[i], bodies[i - 1], QeVector4{upper.x, upper.y - 0.5f, upper.z, 1}, UP, depth);
        }
        scene.step();
    }
    std::vector<uint32_t> bits;
    for (QePhysicsBody* b : bodies) {
        const QePhysicsRigidBody* r = b->record();
        // Six vectors of three floats for each of fifty bodies make 900 words. The fourth lanes
        // are left out.
        for (const QeVector4* v : {&r->centreOfMassFrame.row[0], &r->centreOfMassFrame.row[1],
                                   &r->centreOfMassFrame.row[2], &r->centreOfMassFrame.row[3], &r->linearVelocity,
                                   &r->angularVelocity})
            for (const float* f : {&v->x, &v->y, &v->z}) {
                uint32_t word;
                // Copying the bits makes the comparison exact: it separates -0 from +0, and equal
                // NaN patterns match.
                std::memcpy(&word, f, sizeof(word));
                bits.push_back(word);
            }
    }
    return bits;
}

} // namespace

TEST(QePhysicsIslands, AScenePlaysTheSameForAFixedWorkerCount)
{
    // Each worker count is compared only with itself. Nothing here promises that zero and three
    // threads give the same result.
    for (uint32_t threads : {0u, 3u}) {
        SCOPED_TRACE(threads);
        std::vector<uint32_t> first = runStacks(threads);
        std::vector<uint32_t> second = runStacks(threads);
        EXPECT_TRUE(first == second);
    }
}
