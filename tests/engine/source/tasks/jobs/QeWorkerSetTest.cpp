// Worker sets and worker threads: job order, attach and detach, full job memory, idle cost, priority words.
#include "tasks/jobs/QeWorkerSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "base/core/memory/QeMemoryCyclic.h"
#include "base/core/threads/QeRunLoop.h"
#include "base/core/threads/QeThread.h"
#include "platform/win32/W32Clock.h"
#include "support/QeTestHeap.h"
#include "support/QeTestSupport.h"

using namespace qevo;

namespace {

class CountJob : public QeWorkerJob {
public:
    void run(QeWorkerThread* worker) override
    {
        lastWorker = worker;
        runThread = qeGetCurrentThreadId();
        QeWorkerJob::run(worker);
    }
    void execute() override { runs.fetch_add(1); }
    const char* getName() const override { return "CountJob"; }
    uint32_t getSize() const override { return sizeof(*this); }
    bool isReady() override { return ready.load(); }

    std::atomic<uint32_t> runs{0};
    std::atomic<bool> ready{true};
    QeWorkerThread* lastWorker = reinterpret_cast<QeWorkerThread*>(1);
    uint64_t runThread = 0;
};

// A worker thread running on its own QeThread for one test.
struct RunningWorker {
    RunningWorker(QeIAllocPool& pool, QeWorkerSet& set) : worker(&pool, 3, 0), thread("worker", 0)
    {
        EXPECT_TRUE(worker.attach(&set));
        set.addWorker(&worker);
        QeRunLoop::startOnThread(&worker, &thread);
        worker.started.wait(QE_WAIT_INFINITE);
    }
    ~RunningWorker() { stop(); }
    // As the worker map does: stop the threads before the sets detach from them.
    void stop()
    {
        worker.requestStop();
        worker.stopped.wait(QE_WAIT_INFINITE);
    }
    QeWorkerThread worker;
    QeThread thread;
};

} // namespace

TEST(QeWorkerSet, ASetWithoutWorkersRunsJobsInline)
{
    qetest::QeTestHeap pool("workers", 1u << 20);
    QeWorkerSet set(&pool, 4096);
    ASSERT_TRUE(set.isValid());
    EXPECT_EQ(set.workerCount(), 0u);
    CountJob job;
    EXPECT_EQ(set.submit(&job), QE_OK);
    EXPECT_EQ(job.runs.load(), 1u);
    EXPECT_EQ(job.getState(), 0u);
    EXPECT_EQ(job.lastWorker, nullptr);
    EXPECT_EQ(job.runThread, qeGetCurrentThreadId());
}

TEST(QeWorkerSet, TakesTheOldestReadyJobAndKeepsTheEventWhileJobsPend)
{
    qetest::QeTestHeap pool("workers", 1u << 20);
    QeWorkerThread worker(&pool, 3, 0); // attached, not running: the test takes the jobs
    QeWorkerSet set(&pool, 4096);
    ASSERT_TRUE(worker.attach(&set));
    set.addWorker(&worker);
    CountJob first, second;
    first.ready.store(false);
    EXPECT_EQ(set.getJobsAvailable().tryWait(), QE_ETIMEDOUT);
    ASSERT_EQ(set.submit(&first), QE_OK);
    ASSERT_EQ(set.submit(&second), QE_OK);
    EXPECT_EQ(first.getState(), 1u);
    EXPECT_EQ(set.takeJob(), &second);
    EXPECT_EQ(set.getJobsAvailable().tryWait(), QE_OK); // the first still pends
    EXPECT_EQ(set.takeJob(), nullptr);
    first.ready.store(true);
    EXPECT_EQ(set.takeJob(), &first);
    EXPECT_EQ(set.getJobsAvailable().tryWait(), QE_ETIMEDOUT);
}

TEST(QeWorkerSet, AttachAndDetach)
{
    qetest::QeTestHeap pool("workers", 4u << 20);
    QeWorkerThread worker(&pool, 3, 0);
    std::vector<QeWorkerSet*> sets;
    for (int i = 0; i < 64; ++i) {
        void* memory = pool.allocate(sizeof(QeWorkerSet), alignof(QeWorkerSet));
        sets.push_back(new (memory) QeWorkerSet(&pool, 1024));
    }
    for (int i = 0; i < 63; ++i)
        EXPECT_TRUE(worker.attach(sets[i])) << i;
    EXPECT_FALSE(worker.attach(sets[0])); // served already
    EXPECT_FALSE(worker.attach(sets[63])); // a 65th wait object
    EXPECT_EQ(worker.waitObjectCount(), 64u);
    EXPECT_EQ(worker.servedSetCount(), 64u); // the refused set stays among the served ones
    EXPECT_EQ(worker.detach(sets[5]), QE_OK);
    EXPECT_EQ(worker.waitObjectCount(), 63u);
    EXPECT_EQ(worker.detach(sets[5]), QE_ENOATTR);
    EXPECT_EQ(worker.detach(sets[63]), QE_ENOATTR);
    for (QeWorkerSet* s : sets) {
        s->~QeWorkerSet();
        pool.deallocate(s);
    }
}

TEST(QeWorkerSet, FullJobMemoryRefusesWith12)
{
    qetest::QeTestHeap pool("workers", 1u << 20);
    QeWorkerThread worker(&pool, 3, 0); // outlives the set, which detaches from it
    QeWorkerSet set(&pool, 256);
    worker.attach(&set);
    set.addWorker(&worker);
    std::vector<CountJob> jobs(64);
    QEerrno err = QE_OK;
    size_t i = 0;
    for (; i < jobs.size() && (err = set.submit(&jobs[i])) == QE_OK; ++i) {
    }
    EXPECT_EQ(err, QE_ENOMEM);
    ASSERT_LT(i, jobs.size());
    EXPECT_EQ(jobs[i].getState(), 1u); // refused: not queued, still marked submitted
    while (set.takeJob() != nullptr) {
    }
}

TEST(QeWorkerSet, JobMemoryIsALockedRingThatGivesItsBlockBack)
{
    qetest::QeTestHeap pool("workers", 1u << 20);
    const uint32_t usedBefore = pool.getUsedBytes();
    {
        QeWorkerSet set(&pool, 4096);
        QeIAllocPool* jobs = set.getJobMemory();
        ASSERT_NE(jobs, nullptr);
        EXPECT_EQ(jobs->getTypeInfo(), &QeMemoryCyclic::typeInfo);
        EXPECT_STREQ(jobs->getName(), "WORKER_SET_JOBS");
        EXPECT_TRUE(jobs->isThreadSafe());
        EXPECT_EQ(jobs->getSize(), 4096u);
        EXPECT_GT(pool.getUsedBytes(), usedBefore + 4096u);
    }
    EXPECT_EQ(pool.getUsedBytes(), usedBefore);
}

TEST(QeWorkerSet, WorkersRunEveryJobOnce)
{
    qetest::QeTestHeap pool("workers", 4u << 20);
    QeWorkerSet set(&pool, 1u << 16);
    std::vector<CountJob> jobs(2000);
    {
        RunningWorker a(pool, set);
        RunningWorker b(pool, set);
        EXPECT_EQ(set.workerCount(), 2u);
        for (CountJob& j : jobs) {
            while (set.submit(&j) == QE_ENOMEM)
                std::this_thread::yield();
        }
        for (CountJob& j : jobs) {
            while (!j.isDone())
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        a.stop();
        b.stop();
        set.detachAll();
    }
    for (CountJob& j : jobs) {
        ASSERT_EQ(j.runs.load(), 1u);
        ASSERT_NE(j.lastWorker, nullptr);
    }
}

TEST(QeWorkerSet, IdleWorkersUseAlmostNoProcessorTime)
{
    qetest::QeTestHeap pool("workers", 1u << 20);
    QeWorkerSet set(&pool, 4096);
    RunningWorker a(pool, set);
    RunningWorker b(pool, set);
    // Idle workers end their watch and sleep in their wait, which only a job or a stop ends.
    ASSERT_TRUE(qetest::waitUntil([&] { return a.worker.isAsleep() && b.worker.isAsleep(); }))
        << "idle workers never went to sleep";
    const uint32_t wakesA = a.worker.wakeCount();
    const uint32_t wakesB = b.worker.wakeCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // time to wake for nothing
    EXPECT_TRUE(a.worker.isAsleep() && b.worker.isAsleep());
    EXPECT_EQ(a.worker.wakeCount(), wakesA);
    EXPECT_EQ(b.worker.wakeCount(), wakesB);

    // A pending job that is not ready: the workers poll it with pauses of a millisecond or
    // more, not flat out.
    CountJob waiting;
    waiting.ready.store(false);
    const auto pollStart = std::chrono::steady_clock::now();
    ASSERT_EQ(set.submit(&waiting), QE_OK);
    ASSERT_TRUE(qetest::waitUntil([&] { return a.worker.pollCount() + b.worker.pollCount() >= 20; }))
        << "the workers never polled the pending job";
    const uint32_t polls = a.worker.pollCount() + b.worker.pollCount();
    const double pollMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pollStart).count();
    EXPECT_LE(polls, 2 * (pollMs + 1)) << "polling workers looked " << polls << " times in " << pollMs << " ms";
    // A submitted ready job is picked up while the other still waits: it does not queue behind it.
    CountJob ready;
    ASSERT_EQ(set.submit(&ready), QE_OK);
    EXPECT_TRUE(qetest::waitUntil([&] { return ready.isDone(); }));
    EXPECT_FALSE(waiting.isDone());
    waiting.ready.store(true);
    EXPECT_TRUE(qetest::waitUntil([&] { return waiting.isDone(); }));
    a.stop();
    b.stop();
    set.detachAll();
}

// Bursts only say whether idle workers may expect a job soon; they nest, and a set no owner ever
// paces keeps the watch.
TEST(QeWorkerSet, BurstsNestAndOnlyAPacedSetBetweenBurstsExpectsNoJobs)
{
    qetest::QeTestHeap pool("bursts", 1u << 20);
    QeWorkerSet set(&pool, 4096);
    struct Step { int change; bool soon; };
    const Step steps[] = {{0, true}, {+1, true}, {+1, true}, {-1, true}, {-1, false}, {+1, true}, {-1, false}};
    for (const Step& step : steps) {
        if (step.change > 0)
            set.beginBurst();
        else if (step.change < 0)
            set.endBurst();
        EXPECT_EQ(set.mayGetJobsSoon(), step.soon) << "after a change of " << step.change;
    }
}

// A worker that sleeps at once between bursts still wakes for every job submitted then.
TEST(QeWorkerSet, JobsSubmittedBetweenBurstsStillRun)
{
    qetest::QeTestHeap pool("bursts", 1u << 20);
    QeWorkerSet set(&pool, 4096);
    RunningWorker a(pool, set);
    set.beginBurst();
    set.endBurst();
    std::vector<CountJob> jobs(50);
    for (CountJob& job : jobs) {
        ASSERT_EQ(set.submit(&job), QE_OK);
        ASSERT_TRUE(qetest::waitUntil([&] { return job.isDone(); })) << "a job between bursts never ran";
        EXPECT_EQ(job.lastWorker, &a.worker);
    }
    EXPECT_TRUE(qetest::waitUntil([&] { return a.worker.isAsleep(); }));
    a.stop();
    set.detachAll();
}

namespace {

// One burst of a paced owner stepping flat out: a job, watched for without a sleep (a waitUntil
// pause would outlast the gap watch), the burst closed. A busy machine may keep the test from
// running for longer than a flat-out owner's gap, so the set is told the burst before this one
// began 0.9 ms earlier.
void runBurst(QeWorkerSet& set, CountJob& job)
{
    const int64_t now = w32::queryPerformanceCounter();
    set.beginBurst(now - 900000);
    set.endBurst();
    set.beginBurst(now);
    ASSERT_EQ(set.submit(&job), QE_OK);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!job.isDone() && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_TRUE(job.isDone()) << "a burst's job never ran";
    set.endBurst();
}

} // namespace

// How long a worker may watch for a set's next burst, from the starts of its last bursts.
TEST(QeWorkerSet, TheGapWatchLastsUntilTheNextBurstIsAWholeGapLate)
{
    qetest::QeTestHeap pool("gaps", 1u << 20);
    const int64_t most = QeWorkerSet::GAP_WATCH_NS;
    struct Case {
        const char* name;
        std::vector<int64_t> starts; // each burst ends before the next begins
        bool open;                   // the last burst is still open
        int64_t now;
        int64_t watch;
    };
    const Case cases[] = {
        {"never paced", {}, false, 5000, 0},
        {"one burst: no gap known", {1000000}, false, 1100000, 0},
        {"400 us apart, 100 us on", {1000000, 1400000}, false, 1500000, 700000},
        {"400 us apart, just a gap late", {1000000, 1400000}, false, 2200000, 0},
        {"400 us apart, a burst open", {1000000, 1400000}, true, 1500000, most},
        {"one burst open: no gap known", {1000000}, true, 1100000, 0},
        {"2 ms apart: a paced frame", {1000000, 3000000}, false, 3100000, 0},
        {"just over the bound apart", {1000000, 2000001}, false, 2000002, 0},
        {"900 us apart: at most the bound", {1000000, 1900000}, false, 1910000, most},
        {"a sub-step 100 us after a 400 us gap", {1000000, 1400000, 1500000}, false, 1550000, 750000},
        {"the clock going back", {2000000, 1000000}, false, 1000500, 0},
    };
    for (const Case& c : cases) {
        QeWorkerSet set(&pool, 4096);
        for (size_t i = 0; i < c.starts.size(); ++i) {
            set.beginBurst(c.starts[i]);
            if (!(c.open && i + 1 == c.starts.size()))
                set.endBurst();
        }
        EXPECT_EQ(set.gapWatchNs(c.now), c.watch) << c.name;
        if (c.open)
            set.endBurst();
    }
}

// Bursts that follow one another flat out find a worker watching the gap between them, not
// asleep, so their first job costs no wake-up; one worker of the set watches, the rest sleep.
// How often a watch lasts the gap depends on the load, so only that one happens is asked.
TEST(QeWorkerSet, OneWorkerWatchesTheGapBetweenBurstsThatComeFlatOut)
{
    qetest::QeTestHeap pool("gaps", 1u << 20);
    QeWorkerSet set(&pool, 4096);
    RunningWorker a(pool, set);
    RunningWorker b(pool, set);
    // The first bursts follow the workers' long sleep since they started: those still sleep.
    std::vector<CountJob> warmUp(3);
    for (CountJob& job : warmUp)
        runBurst(set, job);
    std::vector<CountJob> jobs(200);
    uint32_t watchedGaps = 0;
    for (CountJob& job : jobs) {
        runBurst(set, job);
        // The worker that ran the job then either watches the gap or has gone to sleep (a busy
        // machine that kept it from running for a millisecond ends its watch); the other sleeps.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!set.hasGapWatcher() && !(a.worker.isAsleep() && b.worker.isAsleep()) &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        watchedGaps += set.hasGapWatcher() ? 1 : 0;
    }
    EXPECT_GT(watchedGaps, 0u) << "no worker watched a gap between bursts";
    EXPECT_TRUE(qetest::waitUntil([&] { return a.worker.isAsleep() || b.worker.isAsleep(); }))
        << "both workers stayed awake between bursts";
    a.stop();
    b.stop();
    set.detachAll();
}

// When the bursts stop, the gap watch ends within its bound and the workers sleep without
// taking processor time.
TEST(QeWorkerSet, AGapWatchThatSeesNoBurstEndsAndTheWorkersSleep)
{
    qetest::QeTestHeap pool("gaps", 1u << 20);
    QeWorkerSet set(&pool, 4096);
    RunningWorker a(pool, set);
    RunningWorker b(pool, set);
    std::vector<CountJob> jobs(20);
    for (CountJob& job : jobs)
        runBurst(set, job);
    ASSERT_TRUE(qetest::waitUntil([&] { return a.worker.isAsleep() && b.worker.isAsleep(); }))
        << "a worker kept watching with no burst coming";
    EXPECT_FALSE(set.hasGapWatcher());
    const uint32_t wakes = a.worker.wakeCount() + b.worker.wakeCount();
    const double cpuBefore = qetest::processCpuSeconds();
    const auto idleStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // time to watch for nothing
    const double idleSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - idleStart).count();
    EXPECT_EQ(a.worker.wakeCount() + b.worker.wakeCount(), wakes);
    EXPECT_LT(qetest::processCpuSeconds() - cpuBefore, 0.05 * idleSeconds) << "idle workers took over 5% of a core";
    // The next burst still runs, on a woken worker.
    CountJob late;
    runBurst(set, late);
    a.stop();
    b.stop();
    set.detachAll();
}

// While workers watch a set, a submit sets no jobs-available event (it would wake the sleeping
// workers for a job a watcher takes); the last watcher to leave takes one job if it asks and
// sets the event for the jobs still pending. The worker is attached but never runs.
TEST(QeWorkerSet, AWatchedSetHandsItsJobsToTheWatcherAndTheLastWatcherOwesTheWake)
{
    qetest::QeTestHeap pool("watch", 1u << 20);
    struct Case {
        const char* name;
        uint32_t watchers;
        uint32_t jobs;
        bool take;
        bool eventAfter; // after every watcher has left
    };
    const Case cases[] = {
        {"one job taken", 1, 1, true, false},
        {"two jobs, one taken", 1, 2, true, true},
        {"one job left", 1, 1, false, true},
        {"two watchers, one job taken by the last", 2, 1, true, false},
    };
    for (const Case& c : cases) {
        QeWorkerSet set(&pool, 4096);
        QeWorkerThread idle(&pool, 3, 0);
        ASSERT_TRUE(idle.attach(&set));
        ASSERT_EQ(set.addWorker(&idle), QE_OK);
        std::vector<CountJob> jobs(c.jobs);
        for (uint32_t i = 0; i < c.watchers; ++i)
            set.beginWatch();
        for (CountJob& job : jobs)
            ASSERT_EQ(set.submit(&job), QE_OK) << c.name;
        EXPECT_EQ(set.getJobsAvailable().wait(0), QE_ETIMEDOUT) << c.name << ": a watched set set its event";
        QeWorkerJob* taken = nullptr;
        for (uint32_t i = 0; i < c.watchers; ++i) {
            const bool last = i + 1 == c.watchers;
            QeWorkerJob* job = set.endWatch(c.take && last);
            taken = job != nullptr ? job : taken;
            if (!last) {
                EXPECT_EQ(set.getJobsAvailable().wait(0), QE_ETIMEDOUT) << c.name << ": set before the last left";
            }
        }
        EXPECT_EQ(taken, c.take ? static_cast<QeWorkerJob*>(&jobs[0]) : nullptr) << c.name;
        EXPECT_EQ(set.getJobsAvailable().wait(0), c.eventAfter ? QE_OK : QE_ETIMEDOUT) << c.name;
        EXPECT_EQ(set.hasPending(), c.eventAfter) << c.name;
        while (QeWorkerJob* job = set.takeJob())
            job->setState(0);
        if (taken != nullptr)
            taken->setState(0);
        set.detachAll();
    }
}

TEST(QeWorkerSet, PriorityWords)
{
    struct Case {
        const char* word;
        uint32_t level;
    };
    const Case cases[] = {{"idle", 0}, {"lowest", 1}, {"belowNormal", 2}, {"normal", 3}, {"aboveNormal", 4},
                          {"highest", 5}, {"timeCritical", 6}, {"TIMECRITICAL", 6}, {"TimeCritical", 6},
                          {"realtime", 3}, {"", 3}, {nullptr, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(qeParseThreadPriority(c.word), c.level) << (c.word ? c.word : "(null)");
}
