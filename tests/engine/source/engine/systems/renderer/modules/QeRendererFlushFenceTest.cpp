// The flush, fence and frame-sync modules: the flush job on "renderflush" or inline, the fence
// waiting for it, the links each needs and the frame hand-over.
#include "engine/systems/renderer/modules/QeRendererFenceModule.h"
#include "engine/systems/renderer/modules/QeRendererFlushModule.h"
#include "engine/systems/renderer/modules/QeRendererFrameSyncModule.h"

#include "QeRendererModuleRig.h"
#include "base/core/threads/QeThread.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "support/QeTestSupport.h"
#include "tasks/jobs/QeWorkerSet.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleSchedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

// Shared between the test and whichever thread runs the flush. The thread field is not atomic, so
// it may be read only after the run that wrote it is known to be over.
struct FlushRecord {
    std::atomic<int> runs{0};
    std::thread::id thread;
    std::atomic<bool> release{true}; // false: the flush holds until the test lets it go
};

void recordFlush(void* user)
{
    FlushRecord& r = *static_cast<FlushRecord*>(user);
    // With release left true this loop ends at once. A test that clears it must set it again, or
    // the thread running the flush never gets out.
    while (!r.release.load())
        std::this_thread::yield();
    // Written before the counter goes up, so a reader that has seen the new count also sees the
    // thread that made it.
    r.thread = std::this_thread::get_id();
    r.runs.fetch_add(1);
}

// A flush and a fence linked to each other and ready to step. The fence is resolved but not
// initialised, as its steps here do not need it.
struct Pair {
    qetest::QeTestPool pool;
    qetest::QeFakeModuleSystem system{&pool};
    QeRendererFlushModule flush;
    QeRendererFenceModule fence;
    FlushRecord record;

    explicit Pair(qetest::RendererModuleRig& rig)
    {
        rig.attach(system);
        // Registered before the fence resolves, because the fence looks its flush up under this
        // name and fails without it.
        system.modules["RendererFlush"] = &flush;
        EXPECT_EQ(flush.resolveDependencies(system), QE_OK);
        EXPECT_EQ(fence.resolveDependencies(system), QE_OK);
        flush.setModelFlush(&recordFlush, &record);
        EXPECT_EQ(flush.initialise(), QE_OK);
    }
    // The destructor body runs before the members go, so the flush shuts down while the record its
    // callback writes to still exists.
    ~Pair() { flush.shutdown(); }
};

} // namespace

TEST(QeRendererFlushModule, WithoutARenderFlushSetTheFlushRunsInlineAndTheFenceDoesNotWait)
{
    // This rig's worker map names no "renderflush" set, which is why the worker set below is null
    // while the job object still exists.
    Pair p(qetest::RendererModuleRig::plain());
    EXPECT_FALSE(p.flush.isActive());
    EXPECT_NE(p.flush.getJob(), nullptr);
    EXPECT_EQ(p.flush.getWorkerSet(), nullptr);
    QeFrameTiming timing = {};
    EXPECT_EQ(p.flush.schedulerEntry(timing), QE_OK);
    EXPECT_EQ(p.record.runs.load(), 1);
    EXPECT_EQ(p.record.thread, std::this_thread::get_id());
    EXPECT_EQ(p.flush.getInlineFlushCount(), 1u);
    EXPECT_EQ(p.fence.schedulerEntry(timing), QE_OK); // would hang if it waited for the job
    // A wait of 0 only polls. The first poll uses up the signal, so the second one times out and
    // shows that nothing set the event twice.
    EXPECT_EQ(p.fence.getFenceEvent().wait(0), QE_OK) << "the fence is set";
    EXPECT_EQ(p.fence.getFenceEvent().wait(0), QE_ETIMEDOUT) << "auto-reset";
    // The step sets the event again, so the timeout after synchronise comes from the reset and not
    // from an event that was clear all along.
    p.fence.step();
    EXPECT_EQ(p.fence.synchronise(), QE_OK);
    EXPECT_EQ(p.fence.getFenceEvent().wait(0), QE_ETIMEDOUT) << "the synchronise point resets it";
}

TEST(QeRendererFlushModule, OnARenderFlushWorkerTheFenceWaitsForTheJob)
{
    if (qeGetUsableProcessorCount() == 1)
        GTEST_SKIP() << "held to one processor, the flush runs inline";
    Pair p(qetest::RendererModuleRig::withFlushWorkers());
    ASSERT_TRUE(p.flush.isActive());
    ASSERT_NE(p.flush.getWorkerSet(), nullptr);
    EXPECT_STREQ(p.flush.getJob()->getName(), "SyncModelComponent");
    for (int frame = 1; frame <= 3; ++frame) {
        // Cleared before the step submits the job. Any later, a worker could finish the flush
        // before the checks that expect it to be held.
        p.record.release = false;
        EXPECT_EQ(p.flush.step(), QE_OK);
        EXPECT_EQ(p.fence.getFenceEvent().wait(0), QE_ETIMEDOUT);
        std::atomic<bool> fenced{false};
        // The fence steps on a second thread because it blocks while the job is held, and this
        // thread has to stay free to release it.
        std::thread update([&] {
            p.fence.step();
            fenced = true;
        });
        // The fence cannot pass while the job holds; once released, it must.
        EXPECT_FALSE(fenced.load());
        // The held job has not counted yet: in frame 2 the counter still reads 1 here and reads 2
        // after the join.
        EXPECT_EQ(p.record.runs.load(), frame - 1);
        // Has to come before the join, since the update thread cannot end while the flush is held.
        p.record.release = true;
        update.join();
        EXPECT_TRUE(fenced.load());
        EXPECT_EQ(p.record.runs.load(), frame);
        EXPECT_NE(p.record.thread, std::this_thread::get_id()) << "ran on the renderflush worker";
        // Taking the signal here also clears the event, which the poll at the top of the next
        // frame relies on.
        EXPECT_EQ(p.fence.getFenceEvent().wait(60000), QE_OK);
    }
    EXPECT_EQ(p.flush.getInlineFlushCount(), 0u);
}

namespace {

// Holds the worker that takes it until the test lets it go.
struct HoldingJob final : QeWorkerJob {
    // Tells the test that a worker is inside execute, and not merely that the job was submitted.
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    void execute() override
    {
        started = true;
        while (!release.load())
            std::this_thread::yield();
    }
    const char* getName() const override { return "HoldingJob"; }
    uint32_t getSize() const override { return sizeof(HoldingJob); }
};

} // namespace

// The fence waits straight after the flush step: a job still queued runs on the fence's thread,
// one a worker has started is waited for.
TEST(QeRendererFlushModule, TheFenceRunsAFlushJobNoWorkerHasTaken)
{
    if (qeGetUsableProcessorCount() == 1)
        GTEST_SKIP() << "held to one processor, the flush runs inline";
    Pair p(qetest::RendererModuleRig::withFlushWorkers());
    ASSERT_TRUE(p.flush.isActive());
    EXPECT_FALSE(p.flush.runJobNotTaken()) << "nothing submitted";
    HoldingJob holder;
    // The rig's "renderflush" set has a single worker, so this one job is enough to keep flush
    // jobs from being taken.
    ASSERT_EQ(p.flush.getWorkerSet()->submit(&holder), QE_OK);
    // Until the holder has started, the worker is still free to take a flush job, and the thread
    // check in the loop would no longer be certain.
    ASSERT_TRUE(qetest::waitUntil([&] { return holder.started.load(); }, 60));
    const uint32_t before = p.flush.getTakenBackCount();
    for (int frame = 1; frame <= 3; ++frame) {
        EXPECT_EQ(p.flush.step(), QE_OK);
        EXPECT_EQ(p.fence.step(), QE_OK); // would hang while the only worker is held
        EXPECT_EQ(p.record.runs.load(), frame);
        EXPECT_EQ(p.record.thread, std::this_thread::get_id());
        // The job taken back must be done and out of the queue, because the next frame submits the
        // same job object again.
        EXPECT_TRUE(p.flush.getJob()->isDone());
        EXPECT_FALSE(p.flush.getWorkerSet()->hasPending());
        EXPECT_EQ(p.fence.getFenceEvent().wait(0), QE_OK);
    }
    EXPECT_EQ(p.flush.getTakenBackCount(), before + 3);
    // The holder lives on this stack frame, so it must be released and finished before the test
    // returns and the object goes away.
    holder.release = true;
    ASSERT_TRUE(qetest::waitUntil([&] { return holder.isDone(); }, 60));
    EXPECT_EQ(p.flush.getInlineFlushCount(), 0u);
}

// Held to one processor, the hand-over to the worker would only add thread switches.
TEST(QeRendererFlushModule, HeldToOneProcessorTheFlushRunsInlineBesideAWorker)
{
    // Fetched before the hold begins, so a rig built here for the first time, which later tests
    // share, is not set up while held to one processor.
    qetest::RendererModuleRig& rig = qetest::RendererModuleRig::withFlushWorkers();
    qetest::OneProcessorHold one;
    ASSERT_TRUE(one.held());
    Pair p(rig);
    // The hold ends before the first flush and both frames still run inline, so the choice is made
    // during initialise and is not taken again per frame.
    ASSERT_TRUE(one.release());
    EXPECT_FALSE(p.flush.isActive());
    EXPECT_NE(p.flush.getWorkerSet(), nullptr);
    QeFrameTiming timing = {};
    for (uint32_t frame = 1; frame <= 2; ++frame) {
        EXPECT_EQ(p.flush.schedulerEntry(timing), QE_OK);
        EXPECT_EQ(p.record.runs.load(), int(frame));
        EXPECT_EQ(p.record.thread, std::this_thread::get_id());
        EXPECT_EQ(p.fence.schedulerEntry(timing), QE_OK); // would hang if it waited for the job
        EXPECT_EQ(p.fence.getFenceEvent().wait(0), QE_OK);
    }
    EXPECT_EQ(p.flush.getInlineFlushCount(), 2u);
}

TEST(QeRendererFlushModule, MissingLinksFailResolveWith22)
{
    qetest::QeTestPool pool;
    qetest::QeFakeModuleSystem empty(&pool);
    QeRendererFlushModule flush;
    QeRendererFenceModule fence;
    QeRendererFrameSyncModule frameSync;
    EXPECT_EQ(flush.resolveDependencies(empty), QE_EINVAL);
    EXPECT_EQ(fence.resolveDependencies(empty), QE_EINVAL);
    EXPECT_EQ(frameSync.resolveDependencies(empty), QE_EINVAL);
    // A module of another class under the name does not count.
    empty.modules["RendererFlush"] = &fence;
    // Both names now lead to a real module of the wrong class, so a resolve that checked only for
    // presence would succeed here.
    empty.modules["RendererModule"] = &flush;
    EXPECT_EQ(fence.resolveDependencies(empty), QE_EINVAL);
    EXPECT_EQ(frameSync.resolveDependencies(empty), QE_EINVAL);
    // Initialise and step also work after a failed resolve: without links or a model flush the
    // module stays inactive, and the step still counts as inline.
    EXPECT_EQ(flush.initialise(), QE_OK) << "never fails";
    EXPECT_FALSE(flush.isActive());
    EXPECT_EQ(flush.step(), QE_OK);
    EXPECT_EQ(flush.getInlineFlushCount(), 1u);
}

TEST(QeRendererFrameSyncModule, HandsTheViewProjectionToDebugDrawing)
{
    qetest::QeTestPool pool;
    qetest::QeFakeModuleSystem system(&pool);
    QeRendererModule renderer; // not initialised: no display lists to swap
    system.modules["RendererModule"] = &renderer;
    QeRendererFrameSyncModule frameSync;
    ASSERT_EQ(frameSync.resolveDependencies(system), QE_OK);
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    // The identity has 0 in this place, so reading 5 back shows that this matrix arrived and not a
    // default one.
    m.row[3].x = 5.0f;
    frameSync.setViewProjection(m);
    QeFrameTiming timing = {};
    EXPECT_EQ(frameSync.schedulerEntry(timing), QE_OK);
    EXPECT_EQ(QeDebugDraw::instance().getCameraMatrix(0).row[3].x, 5.0f);
}

// The flush goes to a worker only when the update thread has other work before the fence waits.
TEST(QeRendererFlushModule, TheFlushRunsInlineWhenTheFenceIsTheNextEntry)
{
    qetest::QeTestPool pool;
    QeRendererFlushModule flush;
    QeRendererFenceModule fence;
    QeRendererFrameSyncModule other;
    QeModule* const none = nullptr;
    struct Case {
        const char* name;
        std::vector<QeModule*> entries;
        bool fenceNext;
    };
    // The answer is true only if the fence directly follows the flush. Order matters, the end of
    // the list does not wrap round to its start, and an entry without a module still stands
    // between the two.
    const Case cases[] = {
        {"flush then fence", {&flush, &fence}, true},
        {"flush, other, fence", {&flush, &other, &fence}, false},
        {"fence then flush", {&fence, &flush}, false},
        {"flush last", {&other, &flush}, false},
        {"flush before an entry without a module", {&flush, none, &fence}, false},
        {"no flush", {&other, &fence}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        // A fresh schedule per case, so entries of an earlier case cannot become neighbours in
        // this one.
        QeModuleSchedule schedule(&pool);
        for (uint32_t i = 0; i < c.entries.size(); ++i)
            ASSERT_EQ(schedule.addEntry(i, "entry", QeModuleContextSet(), 0.0, 0, c.entries[i]), QE_OK) << c.name;
        EXPECT_EQ(QeRendererFlushModule::fenceComesNext(&schedule, &flush), c.fenceNext) << c.name;
    }
    // Without a schedule there is no next entry, so the answer is false and not an error.
    EXPECT_FALSE(QeRendererFlushModule::fenceComesNext(nullptr, &flush));
}
