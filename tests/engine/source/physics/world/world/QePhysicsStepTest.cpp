// The step: the sub-step rule, the phase machine over the update stages, the reports after each
// sub-step, the body listeners, and the jobs on a worker set.
#include "physics/world/world/QePhysicsWorld.h"

#include "engine/source/physics/world/world/QePhysicsTestWorkers.h"
#include "engine/source/physics/world/world/QePhysicsTestWorld.h"
#include "base/core/threads/QeThread.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsJob.h"
#include "physics/world/world/QePhysicsWorldDesc.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <memory>
#include <new>
#include <vector>

using namespace qevo;
using qetest::QeTestPool;

namespace {

// The module's step values: 28 to 500 steps per second, at most 4 sub-steps.
QePhysicsWorldDesc moduleDesc(QeTestPool& pool)
{
    // These rates bound a sub-step between 1/500 s (0.002) and 1/28 s (about 0.0357).
    QePhysicsWorldDesc desc = qetest::physicsDesc(pool);
    desc.maxStepRate = 500.0f;
    desc.minStepRate = 28.0f;
    desc.maxSubSteps = 4;
    return desc;
}

// What one callback saw. The geometry and the impulse are copied out during the call, so the
// checks never have to follow the report pointer afterwards.
struct Call {
    const QePhysicsContactReport* report;
    QePhysicsGeom* geomA;
    float impulse;
    float stepLength;
    int isUser;
    void* word;
    int32_t phase;
};
std::vector<Call> calls;
// When set, every recorded call also notes this world's phase at that moment; otherwise the phase
// is -1. It must not outlive the world it points into, so TearDown clears it.
QePhysicsDynamicsWorld* watchedCore = nullptr;

void recordContact(const QePhysicsContactReport* report, float stepLength, int isUser, void* word)
{
    calls.push_back(Call{report, report->geomA, report->impulse, stepLength, isUser, word,
                         watchedCore != nullptr ? watchedCore->getPhase() : -1});
}

// Records just as recordContact does but has another address, so the world must treat it as
// another callback.
void otherCallback(const QePhysicsContactReport* report, float stepLength, int isUser, void* word)
{
    recordContact(report, stepLength, isUser, word);
}

// Two spheres of the world, for contacts added through it.
struct GeomPair {
    explicit GeomPair(QePhysicsWorld& world)
    {
        QePhysicsSphereDesc desc;
        handleA = world.createSphere(desc);
        handleB = world.createSphere(desc);
    }
    // The contact carries the geometry behind the handles, while the reports are expected to name
    // the handles themselves. Fields not set here are zero.
    QePhysicsContact contact(float impulse = 5.0f, uint32_t flags = 0)
    {
        QePhysicsContact c{};
        c.geomA = handleA->geometry;
        c.geomB = handleB->geometry;
        c.point = QeVector4{1, 2, 3, 1};
        c.normal = QeVector4{0, 1, 0, 0};
        c.impulse = impulse;
        c.depth = 0.01f;
        c.flags = flags;
        return c;
    }
    QePhysicsGeom* handleA;
    QePhysicsGeom* handleB;
};

class QePhysicsStep : public ::testing::Test {
protected:
    void SetUp() override { calls.clear(); }
    void TearDown() override { watchedCore = nullptr; }
};

} // namespace

// Runs one frame on a new world for each row, so the running subStepCount equals the sub-steps of
// that frame.
TEST_F(QePhysicsStep, SubStepRule)
{
    struct Case {
        float frameTime;
        float minRate, maxRate;
        int32_t maxSubSteps;
        uint32_t subSteps;
        float length;
    };
    // The rows follow frame time x minimum rate, rounded up and capped. For 0.05 s, 0.05 x 28 =
    // 1.4 gives two sub-steps of 0.025. For 0.2 s, 5.6 asks for six but four are allowed, and
    // their 0.05 s each is cut to 1/28, so part of the frame is dropped. For 0.001 s there is one
    // sub-step, lengthened to 1/500 = 0.002. Zero, negative and tiny times give none.
    const Case cases[] = {
        {0.0f, 28, 500, 4, 0, 0.0f},
        {-0.1f, 28, 500, 4, 0, 0.0f},
        {1e-6f, 28, 500, 4, 0, 0.0f},
        {1.0f / 60.0f, 28, 500, 4, 1, 1.0f / 60.0f},
        {0.05f, 28, 500, 4, 2, 0.025f},
        {0.2f, 28, 500, 4, 4, 1.0f / 28.0f},
        {0.001f, 28, 500, 4, 1, 0.002f},
        {0.125f, 32, 500, 8, 4, 1.0f / 32.0f}, // min / rate exactly 4: four, not five
        {0.126f, 32, 500, 8, 5, 0.0252f},
        {0.1f, 30, 60, 1, 1, 1.0f / 30.0f},      // the defaults: one sub-step, clamped up to 30
    };
    for (const Case& c : cases) {
        QeTestPool pool;
        QePhysicsWorldDesc desc = moduleDesc(pool);
        desc.minStepRate = c.minRate;
        desc.maxStepRate = c.maxRate;
        desc.maxSubSteps = c.maxSubSteps;
        QePhysicsWorld world(desc);
        QePhysicsDynamicsWorld* core = world.getCore();
        world.beginStep(c.frameTime);
        world.finishStep();
        EXPECT_EQ(core->subStepCount, c.subSteps) << c.frameTime;
        // With no sub-step run there is no length worth comparing.
        if (c.subSteps != 0) {
            EXPECT_NEAR(core->getSubStepLength(), c.length, 1e-6f) << c.frameTime;
        }
        EXPECT_EQ(core->getPhase(), QE_PHYSICS_IDLE) << c.frameTime;
    }
}

TEST_F(QePhysicsStep, TheLastSubStepRunsAsPhasesOverTheStages)
{
    QeTestPool pool;
    QePhysicsWorld world(moduleDesc(pool));
    QePhysicsDynamicsWorld* core = world.getCore();
    world.prepareStep();
    world.beginStep(1.0f / 60.0f);
    EXPECT_EQ(core->getPhase(), 1);
    EXPECT_EQ(core->subStepCount, 1u);
    // Each advanceStep moves on by exactly one phase, so after beginStep five calls reach phase 6.
    // It takes finishStep to close the sub-step and return to idle.
    for (int32_t stage = 2; stage <= 6; ++stage) {
        world.advanceStep();
        EXPECT_EQ(core->getPhase(), stage);
    }
    world.finishStep();
    EXPECT_EQ(core->getPhase(), QE_PHYSICS_IDLE);
    world.advanceStep(); // idle: nothing
    EXPECT_EQ(core->getPhase(), QE_PHYSICS_IDLE);

    // A sub-step still running when the next frame begins is not restarted.
    world.beginStep(1.0f / 60.0f);
    world.advanceStep();
    // Called in phase 2 of the second sub-step. The phase stays 2 and the count stays 2, so the
    // new frame has neither replaced the running sub-step nor added one.
    world.beginStep(1.0f / 60.0f);
    EXPECT_EQ(core->getPhase(), 2);
    EXPECT_EQ(core->subStepCount, 2u);
    world.finishStep();
}

// A frame of 0.05 s makes two sub-steps. The first runs from start to end inside beginStep,
// reports included; the second is merely started there and left for the later stages.
TEST_F(QePhysicsStep, LeadingSubStepsReportAtOnce)
{
    QeTestPool pool;
    QePhysicsWorld world(moduleDesc(pool));
    watchedCore = world.getCore();
    GeomPair geoms(world);
    int word = 0;
    geoms.handleA->setContactCallback(recordContact, &word);
    ASSERT_EQ(world.addContact(geoms.contact()), QE_OK);
    world.beginStep(0.05f);
    ASSERT_EQ(calls.size(), 1u) << "the first of two sub-steps reported inside beginStep";
    EXPECT_FLOAT_EQ(calls[0].stepLength, 0.025f);
    EXPECT_EQ(calls[0].isUser, 1);
    EXPECT_EQ(calls[0].word, &word);
    // The report comes between the sub-steps, when the world is idle again, and not from within a
    // phase.
    EXPECT_EQ(calls[0].phase, QE_PHYSICS_IDLE);
    EXPECT_EQ(watchedCore->getPhase(), 1) << "the second sub-step has started";
    world.finishStep();
    // The contact was used up by the first sub-step. Were it kept, the second would report it
    // again and the count would be 2.
    EXPECT_EQ(calls.size(), 1u) << "user contacts are reported once";
}

TEST_F(QePhysicsStep, NothingIsReportedForATooShortFrame)
{
    QeTestPool pool;
    QePhysicsWorld world(moduleDesc(pool));
    GeomPair geoms(world);
    geoms.handleA->setContactCallback(recordContact, nullptr);
    world.addContact(geoms.contact());
    // Too short for any sub-step, so nothing is reported, but the contact is not thrown away
    // either: the next full frame delivers it once.
    world.beginStep(1e-6f);
    world.finishStep();
    EXPECT_TRUE(calls.empty());
    world.beginStep(1.0f / 60.0f);
    world.finishStep();
    EXPECT_EQ(calls.size(), 1u);
}

// Reports are sent directly, without a step. What decides the number of calls is the pair of
// callback and word: two geometries that share both get one call, and a difference in either gives
// two.
TEST_F(QePhysicsStep, ContactReports)
{
    int wordA = 0, wordB = 0;
    struct Case {
        const char* what;
        QePhysicsContactCallback a, b;
        void *dataA, *dataB;
        float impulse;
        uint32_t flags;
        size_t calls;
        float reported;
    };
    const Case cases[] = {
        {"same callback and word: once", recordContact, recordContact, &wordA, &wordA, 5.0f, 0, 1, 5.0f},
        {"same callback, other word", recordContact, recordContact, &wordA, &wordB, 5.0f, 0, 2, 5.0f},
        {"other callbacks", recordContact, otherCallback, &wordA, &wordA, 5.0f, 0, 2, 5.0f},
        {"second only", nullptr, recordContact, nullptr, &wordB, 5.0f, 0, 1, 5.0f},
        {"none", nullptr, nullptr, nullptr, nullptr, 5.0f, 0, 0, 0.0f},
        {"left out, no cap", recordContact, nullptr, &wordA, nullptr, FLT_MAX, QE_PHYSICS_CONTACT_LEFT_OUT, 1, 0.0f},
        {"left out, solved", recordContact, nullptr, &wordA, nullptr, 2.0f, QE_PHYSICS_CONTACT_LEFT_OUT, 1, 2.0f},
    };
    for (const Case& c : cases) {
        calls.clear();
        QeTestPool pool;
        QePhysicsWorld world(moduleDesc(pool));
        GeomPair geoms(world);
        geoms.handleA->setContactCallback(c.a, c.dataA);
        geoms.handleB->setContactCallback(c.b, c.dataB);
        world.addContact(geoms.contact(c.impulse, c.flags));
        world.reportContacts();
        ASSERT_EQ(calls.size(), c.calls) << c.what;
        for (const Call& call : calls) {
            EXPECT_EQ(call.impulse, c.reported) << c.what;
            // Holds for both calls of a pair: the second geometry's callback gets the contact in
            // the same order, not with the sides swapped.
            EXPECT_EQ(call.geomA, geoms.handleA) << c.what;
        }
        // The first geometry's callback runs before the second's, each with its own word.
        if (c.calls == 2) {
            EXPECT_EQ(calls[0].word, c.dataA) << c.what;
            EXPECT_EQ(calls[1].word, c.dataB) << c.what;
        }
    }
}

// The third contact is refused and the two stored ones stay. Reporting empties the store, after
// which there is room again.
TEST_F(QePhysicsStep, UserContactsAreBounded)
{
    QeTestPool pool;
    QePhysicsWorldDesc desc = moduleDesc(pool);
    desc.collision.maxUserContacts = 2;
    QePhysicsWorld world(desc);
    GeomPair geoms(world);
    EXPECT_EQ(world.addContact(geoms.contact()), QE_OK);
    EXPECT_EQ(world.addContact(geoms.contact()), QE_OK);
    QeErrnoScope scope;
    EXPECT_EQ(world.addContact(geoms.contact()), QE_ENOMEM);
    world.reportContacts();
    EXPECT_EQ(world.addContact(geoms.contact()), QE_OK);
}

namespace {

// A bare handle without a world or a record, kept on the stack. Its destroy does nothing, as there
// is no pool block to give back.
class CountingBody : public QePhysicsBody {
public:
    CountingBody() : QePhysicsBody(nullptr, nullptr) {}
    void destroy(uint32_t) override {}
};

class CountingListener : public QePhysicsBodyListener {
public:
    void onStepped(QePhysicsBody* body) override { seen.push_back(body); }
    std::vector<QePhysicsBody*> seen;
};

} // namespace

// The lists are filled by hand, so no step or real body is needed. A new world uses list 0, which
// holds one body with a listener and one without; the body in list 1 has a listener but must not
// be told.
TEST_F(QePhysicsStep, PostStepTellsTheListenersOfActiveBodies)
{
    QeTestPool pool;
    QePhysicsWorld world(moduleDesc(pool));
    QePhysicsDynamicsWorld* core = world.getCore();
    CountingBody listened, quiet, inactive;
    CountingListener listener;
    listened.listener = &listener;
    inactive.listener = &listener;
    QePhysicsListNode nodes[3];
    nodes[0].handle = &listened;
    nodes[1].handle = &quiet;
    nodes[2].handle = &inactive;
    core->activeBodies[0].pushFront(&nodes[1]);
    core->activeBodies[0].pushFront(&nodes[0]);
    core->activeBodies[1].pushFront(&nodes[2]);
    world.postStep();
    ASSERT_EQ(listener.seen.size(), 1u);
    EXPECT_EQ(listener.seen[0], &listened);
    // The nodes are locals declared after the world and so are gone before its destructor runs.
    // The lists have to be emptied first, or the world would walk dead nodes.
    core->activeBodies[0].clear();
    core->activeBodies[1].clear();
}

namespace {

// Atomic because jobs may add to it from several threads at once.
std::atomic<uint32_t> ranJobs{0};
std::atomic<uint64_t> firstJobThread{0}; // the thread that last ran a group's job 0

class CountedJob : public QePhysicsJob {
public:
    explicit CountedJob(uint32_t index) : QePhysicsJob(index) {}
    void work() override
    {
        if (index == 0)
            firstJobThread.store(qeGetCurrentThreadId());
        ranJobs.fetch_add(1);
    }
    const char* getName() const override { return "CountedJob"; }
    uint32_t getSize() const override { return sizeof(*this); }
};

// Matches the job group's factory signature. The memory comes from the allocator handed in and the
// object is built in place; a refused allocation is passed on as null. The tests check through the
// live count that the group returns this memory.
QePhysicsJob* makeCounted(QeIAllocPool* allocator, void*, uint32_t index)
{
    void* memory = allocator->allocate(sizeof(CountedJob), 16);
    return memory != nullptr ? new (memory) CountedJob(index) : nullptr;
}

} // namespace

// The same four jobs are started and waited for twenty times, so they must be reusable: a done
// mark left over from the round before would let wait return too early, and the total of 4 per
// round would fall short.
TEST_F(QePhysicsStep, JobsOnAThreeWorkerSetAllSignalAndAreWaitedFor)
{
    qetest::QeTestHeap heap("physics workers", 4u << 20);
    QeTestPool pool;
    {
        qetest::RunningWorkers workers(heap, 3);
        ASSERT_EQ(workers.set.workerCount(), 3u);
        QePhysicsJobGroup group(&workers.set, QE_PHYSICS_MAX_WORLD_JOBS, &pool, makeCounted, nullptr);
        ASSERT_EQ(group.rebuild(), QE_OK);
        EXPECT_EQ(group.getJobCount(), 4u); // the workers plus one
        EXPECT_EQ(group.getCachedCount(), 4u);
        for (uint32_t round = 1; round <= 20; ++round) {
            EXPECT_EQ(group.start(), QE_OK);
            EXPECT_EQ(group.wait(), QE_OK);
            EXPECT_EQ(ranJobs.load(), round * 4);
            for (uint32_t i = 0; i < group.getJobCount(); ++i)
                EXPECT_TRUE(group.getJob(i)->isDone());
        }
        ranJobs = 0;
    }
    // Read after the group and the workers are gone, so the jobs' memory must be back by then.
    EXPECT_EQ(pool.getLiveCount(), 0);
}

// Jobs no worker takes (its thread is not running) run on the thread that waits for them.
TEST_F(QePhysicsStep, TheWaitingThreadRunsTheJobsNoWorkerHasTaken)
{
    qetest::QeTestHeap heap("physics stalled worker", 1u << 20);
    QeTestPool pool;
    {
        QeWorkerSet set(&heap, 4096);
        // Attached to the set but never started. The set counts it, so the group makes two jobs
        // (one worker plus one), yet nothing will take what is queued. Without help from the
        // waiting thread, wait would never return.
        QeWorkerThread stalled(&heap, 3, 0);
        ASSERT_TRUE(stalled.attach(&set));
        ASSERT_EQ(set.addWorker(&stalled), QE_OK);
        QePhysicsJobGroup group(&set, QE_PHYSICS_MAX_WORLD_JOBS, &pool, makeCounted, nullptr);
        ASSERT_EQ(group.rebuild(), QE_OK);
        ASSERT_EQ(group.getJobCount(), 2u);
        ranJobs = 0;
        for (uint32_t round = 1; round <= 3; ++round) {
            EXPECT_EQ(group.start(), QE_OK);
            EXPECT_EQ(group.wait(), QE_OK);
            EXPECT_EQ(ranJobs.load(), round * 2);
            for (uint32_t i = 0; i < group.getJobCount(); ++i)
                EXPECT_TRUE(group.getJob(i)->isDone());
            // Nothing may stay queued once the jobs have been run elsewhere, or a worker could
            // pick up an entry for a job already finished.
            EXPECT_FALSE(set.hasPending());
        }
        ranJobs = 0;
        // The worker is declared after the set and is destroyed first, so the set must let go of
        // it before that.
        set.detachAll();
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

// The owner runs a group's first share itself as it starts the group: a group of one job (one
// worker, no extra job) then never wakes the worker, and its job has run when start returns.
TEST_F(QePhysicsStep, TheStartingThreadRunsTheFirstShareSoAOneJobGroupWakesNoWorker)
{
    qetest::QeTestHeap heap("physics first share", 1u << 20);
    QeTestPool pool;
    {
        qetest::RunningWorkers workers(heap, 1);
        QeWorkerThread& worker = *workers.workers[0];
        // The last argument asks for no job beyond the workers' own: 1 + 0 = 1, where the other
        // groups have one extra.
        QePhysicsJobGroup group(&workers.set, QE_PHYSICS_MAX_WORLD_JOBS, &pool, makeCounted, nullptr, 0u);
        ASSERT_EQ(group.rebuild(), QE_OK);
        ASSERT_EQ(group.getJobCount(), 1u);
        // The wake count is a fair starting point just when the worker has settled; read earlier,
        // its own start-up could still change what is compared below.
        ASSERT_TRUE(qetest::waitUntil([&] { return worker.isAsleep(); })) << "the idle worker never slept";
        const uint32_t wakes = worker.wakeCount();
        ranJobs = 0;
        for (uint32_t round = 1; round <= 20; ++round) {
            // Cleared in each round, so that the id from the round before cannot pass for this
            // one.
            firstJobThread = 0;
            EXPECT_EQ(group.start(), QE_OK);
            // Checked before wait is called, which rules out that the waiting thread did the work.
            EXPECT_EQ(ranJobs.load(), round) << "ran before start returned";
            EXPECT_EQ(firstJobThread.load(), qeGetCurrentThreadId());
            EXPECT_EQ(group.wait(), QE_OK);
        }
        EXPECT_FALSE(workers.set.hasPending());
        // Twenty rounds without a single wake: the group of one job never went through the worker.
        EXPECT_EQ(worker.wakeCount(), wakes);
        EXPECT_TRUE(worker.isAsleep());
        ranJobs = 0;
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST_F(QePhysicsStep, JobsRunInlineWithoutWorkers)
{
    qetest::QeTestHeap heap("physics inline", 1u << 20);
    QeTestPool pool;
    {
        QeWorkerSet idle(&heap, 4096);
        struct Case { QeWorkerSet* set; uint32_t jobs; uint32_t cached; };
        // A set without workers still gives one job (0 + 1) and counts it as cached. With no set
        // at all there is also one job, but none is cached.
        const Case cases[] = {{&idle, 1, 1}, {nullptr, 1, 0}};
        for (const Case& c : cases) {
            ranJobs = 0;
            QePhysicsJobGroup group(c.set, QE_PHYSICS_MAX_WORLD_JOBS, &pool, makeCounted, nullptr);
            ASSERT_EQ(group.rebuild(), QE_OK);
            EXPECT_EQ(group.getJobCount(), c.jobs);
            EXPECT_EQ(group.getCachedCount(), c.cached);
            group.start();
            EXPECT_EQ(ranJobs.load(), 1u) << "ran before start returned";
            EXPECT_EQ(group.wait(), QE_OK);
        }
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

// A thread held to one processor makes groups that keep the workers' split (so results match a
// one-worker run) but run their jobs on the starting thread, in order.
TEST_F(QePhysicsStep, OnOneProcessorJobsKeepTheirSplitAndRunInline)
{
    qetest::QeTestHeap heap("physics one processor", 4u << 20);
    QeTestPool pool;
    {
        qetest::RunningWorkers workers(heap, 2);
        qetest::OneProcessorHold one;
        ASSERT_TRUE(one.held());
        // The number of processors is looked at when the group is constructed: the hold is
        // released right after, and yet the rebuild and all later starts still run inline.
        QePhysicsJobGroup group(&workers.set, QE_PHYSICS_MAX_WORLD_JOBS, &pool, makeCounted, nullptr);
        ASSERT_TRUE(one.release());
        ASSERT_EQ(group.rebuild(), QE_OK);
        EXPECT_EQ(group.getJobCount(), 3u); // the workers plus one, as with a worker per job
        ranJobs = 0;
        for (uint32_t round = 1; round <= 3; ++round) {
            EXPECT_EQ(group.start(), QE_OK);
            // Two workers give three jobs, and all three have run by the time start returns, so
            // wait has nothing left to do.
            EXPECT_EQ(ranJobs.load(), round * 3) << "ran before start returned";
            EXPECT_EQ(group.wait(), QE_OK);
        }
        ranJobs = 0;
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST_F(QePhysicsStep, AWorldStepsWithItsJobsOnTheWorkerSet)
{
    qetest::QeTestHeap heap("physics world workers", 4u << 20);
    QeTestPool pool;
    {
        qetest::RunningWorkers workers(heap, 3);
        QePhysicsWorldDesc desc = moduleDesc(pool);
        desc.integratorWorkerSet = &workers.set;
        desc.solverWorkerSet = &workers.set;
        desc.collision.collisionWorkerSet = &workers.set;
        // Declared after the workers, so it is destroyed before them and its job groups never
        // outlive the set they use.
        QePhysicsWorld world(desc);
        ASSERT_EQ(world.getStatus(), QE_OK);
        // Unlike the groups made by hand above, the world's own groups have no extra job: three
        // workers, three jobs.
        EXPECT_EQ(world.getCore()->integratorJobs->getJobCount(), 3u); // one per worker
        EXPECT_EQ(world.getCore()->solveJobs->getJobCount(), 3u);
        EXPECT_STREQ(world.getCore()->integratorJobs->getJob(2)->getName(), "PhysicsIntegratorJob");
        EXPECT_STREQ(world.getCore()->solveJobs->getJob(0)->getName(), "PhysicsSolveJob");
        for (int frame = 0; frame < 10; ++frame) {
            world.stepFrame(frame % 2 == 0 ? 1.0f / 60.0f : 0.1f);
        }
        // The even frames last 1/60 s and need one sub-step. The odd ones last 0.1 s, and 0.1 x 28
        // = 2.8 rounds up to three. Five of each make 5 + 15 = 20.
        EXPECT_EQ(world.getCore()->subStepCount, 5u * 1 + 5u * 3);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}
