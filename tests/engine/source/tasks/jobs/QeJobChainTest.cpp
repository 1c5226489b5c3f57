// Job chains: kicks, command forms, placeholders, stop and join, idle cost, passes walked by
// their owner and a long soak.
#include "tasks/jobs/QeJobChain.h"
#include "tasks/jobs/QeRnJobBuffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/core/QeErrno.h"
#include "engine/source/engine/systems/QeLockedTestPool.h"
#include "support/QeTestHeap.h"
#include "support/QeTestSupport.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobBatch.h"
#include "tasks/jobs/QeJobCommandWait.h"

using namespace qevo;

namespace {

// Each job adds one to the counter its userData points at.
void countJob(const QeJob* job, void* workspace)
{
    EXPECT_NE(workspace, nullptr);
    reinterpret_cast<std::atomic<uint32_t>*>(job->userData)->fetch_add(1, std::memory_order_relaxed);
}

struct Gate {
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    std::atomic<uint32_t> runs{0};
};

// Blocks until the test opens its gate.
void gateJob(const QeJob* job, void*)
{
    Gate* gate = reinterpret_cast<Gate*>(job->userData);
    gate->runs.fetch_add(1);
    gate->entered.store(true);
    while (!gate->open.load())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void makeJob(QeJob* job, QeJobEntry entry, void* data)
{
    *job = QeJob{};
    job->setEntry(entry);
    job->userData = reinterpret_cast<uint64_t>(data);
}

uintptr_t address(const void* p, uintptr_t code = 0)
{
    return reinterpret_cast<uintptr_t>(p) | code;
}

// The built-in list as one pass per kick: the job, a sync (the job is done before the
// signal), signal done, wait for the next kick, start again.
void writeOneJobPass(QeJobChain& chain, const QeJob* job)
{
    QeJobCommand* list = chain.getCommandList();
    const QeJobCommand done = chain.getSignalDoneCommand();
    const QeJobCommand kickGate = chain.getWaitForKickCommand();
    const QeJobCommand restart = chain.getRestartCommand();
    qeJobCommandStore(&list[0], address(job), 0);
    qeJobCommandStore(&list[1], 2, 0);
    qeJobCommandStore(&list[2], done.word0, done.word1);
    qeJobCommandStore(&list[3], kickGate.word0, kickGate.word1);
    qeJobCommandStore(&list[4], restart.word0, restart.word1);
}

// A chain whose built-in list runs one counting job a pass. The job and its count outlive the
// chain's threads.
struct CountingPassChain {
    CountingPassChain(const char* name, uint32_t workers) : pool(name), chain(&pool, workers, name, 0)
    {
        makeJob(&job, countJob, &runs);
        writeOneJobPass(chain, &job);
    }
    std::atomic<uint32_t> runs{0};
    QeJob job;
    qetest::QeTestHeap pool;
    QeJobChain chain;
};

// Every thread of the chain asleep within the generous limit; who is not, otherwise.
::testing::AssertionResult fallsAsleep(const QeJobChain& chain)
{
    if (qetest::waitUntil([&] { return chain.isAsleep(); }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "workers asleep " << chain.sleepingWorkerCount() << ", command thread "
                                         << chain.isCommandThreadAsleep();
}

} // namespace

TEST(QeJobChain, SoakTwoThousandFramesOfFiveHundredJobs)
{
    const uint32_t FRAMES = 2000;
    const uint32_t JOBS = 500;
    qetest::QeTestHeap pool("soak");
    QeJobChain chain(&pool, 3, "soak", 0);
    ASSERT_TRUE(chain.isValid());
    QeJobBatch batch(&pool, &chain, JOBS + 1, JOBS, 256);
    ASSERT_EQ(QeRnJobBuffers::allocate(batch), QE_OK);

    std::vector<std::atomic<uint32_t>> runs(JOBS);
    for (uint32_t frame = 0; frame < FRAMES; ++frame) {
        QeJobCommandList& list = batch.begin();
        for (uint32_t j = 0; j < JOBS; ++j) {
            QeJob* job = batch.newJob();
            ASSERT_NE(job, nullptr);
            makeJob(job, countJob, &runs[j]);
            list.addJob(job);
        }
        list.addReturn();
        ASSERT_EQ(chain.kick(), QE_OK);
        ASSERT_EQ(chain.waitDone(), QE_OK);
        // Every job of the frame ran exactly once before done was signalled.
        for (uint32_t j = 0; j < JOBS; ++j)
            ASSERT_EQ(runs[j].load(), frame + 1) << "frame " << frame << " job " << j;
    }
    EXPECT_EQ(chain.stop(), QE_OK);
    EXPECT_EQ(chain.join(), QE_OK);
}

// Counts like countJob after two milliseconds: longer than any thread watches a quiet pass.
void slowCountJob(const QeJob* job, void* workspace)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    countJob(job, workspace);
}

// Jobs that outlast every watch put the owner, the command thread in its sync and the idle
// workers to sleep in the middle of a pass: each is woken and every job has run at done.
TEST(QeJobChain, PassesOfSlowJobsWakeEverySleeper)
{
    const uint32_t JOBS = 7;
    qetest::QeTestHeap pool("slow");
    QeJobChain chain(&pool, 3, "slow", 0);
    QeJobBatch batch(&pool, &chain, JOBS + 3, 2 * JOBS, 256); // the jobs, a sync, the array, return
    ASSERT_EQ(QeRnJobBuffers::allocate(batch), QE_OK);
    std::vector<std::atomic<uint32_t>> runs(2 * JOBS);
    QeJobArrayDesc array = {JOBS, nullptr};
    for (uint32_t pass = 0; pass < 4; ++pass) {
        QeJobCommandList& list = batch.begin();
        for (uint32_t j = 0; j < 2 * JOBS; ++j) {
            QeJob* job = batch.newJob();
            ASSERT_NE(job, nullptr);
            makeJob(job, slowCountJob, &runs[j]);
            if (j < JOBS)
                list.addJob(job);
            else if (j == JOBS)
                array.jobs = job; // the second half as one array
        }
        list.addSync();
        list.addCommand(address(&array, 6), 0);
        list.addReturn();
        ASSERT_EQ(chain.kick(), QE_OK);
        ASSERT_EQ(chain.waitDone(), QE_OK);
        for (uint32_t j = 0; j < 2 * JOBS; ++j)
            ASSERT_EQ(runs[j].load(), pass + 1) << "pass " << pass << " job " << j;
        // Every other pass, quiet until every thread sleeps, so the next kick finds sleepers.
        if (pass % 2 == 0) {
            ASSERT_TRUE(qetest::waitUntil([&] { return chain.isAsleep(); })) << "pass " << pass;
        }
    }
    EXPECT_EQ(chain.stop(), QE_OK);
    EXPECT_EQ(chain.join(), QE_OK);
}

// Arrays of every size, back to back (a second array while the first is still handed out),
// mixed with single jobs and split by syncs: over many passes every job runs exactly once
// before the pass's done signal.
TEST(QeJobChain, ArraysRunEveryJobOnceBeforeTheirSync)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> arrays; // array sizes in list order
        bool syncBetween;             // a sync after each array
        uint32_t workers;
    };
    const Case cases[] = {
        {"empty and short arrays", {0, 1, 3, 4, 5}, false, 2},
        {"arrays back to back", {700, 700, 700}, false, 3},
        {"longer than the ring", {3000}, false, 4},
        {"a sync after each", {64, 9, 300, 2}, true, 2},
        {"one worker", {100, 100}, true, 1},
    };
    const uint32_t PASSES = 50;
    for (const Case& c : cases) {
        qetest::QeTestHeap pool("arrays");
        QeJobChain chain(&pool, c.workers, "arrays", 0);
        ASSERT_TRUE(chain.isValid()) << c.what;
        uint32_t total = 0;
        for (uint32_t n : c.arrays)
            total += n;
        std::vector<std::atomic<uint32_t>> runs(total + 1);
        std::vector<QeJob> jobs(total + 1);
        std::vector<QeJobArrayDesc> descs(c.arrays.size());
        for (uint32_t j = 0; j <= total; ++j)
            makeJob(&jobs[j], countJob, &runs[j]);
        QeJobCommand* list = chain.getCommandList();
        QeJobCommandList writer(list, chain.getCommandListCapacity(), 0);
        uint32_t first = 0;
        for (size_t a = 0; a < c.arrays.size(); ++a) {
            descs[a] = QeJobArrayDesc{c.arrays[a], &jobs[first]};
            first += c.arrays[a];
            writer.addCommand(address(&descs[a], 6), 0);
            if (c.syncBetween)
                writer.addSync();
        }
        writer.addJob(&jobs[total]); // a single job beside the arrays
        writer.addSync();
        const QeJobCommand done = chain.getSignalDoneCommand();
        const QeJobCommand kickGate = chain.getWaitForKickCommand();
        const QeJobCommand restart = chain.getRestartCommand();
        writer.addCommand(done.word0, done.word1);
        writer.addCommand(kickGate.word0, kickGate.word1);
        writer.addCommand(restart.word0, restart.word1);
        for (uint32_t pass = 0; pass < PASSES; ++pass) {
            ASSERT_EQ(chain.kick(), QE_OK);
            ASSERT_EQ(chain.waitDone(), QE_OK);
            for (uint32_t j = 0; j <= total; ++j)
                ASSERT_EQ(runs[j].load(), pass + 1) << c.what << ": pass " << pass << " job " << j;
        }
        EXPECT_EQ(chain.stop(), QE_OK);
        EXPECT_EQ(chain.join(), QE_OK);
    }
}

TEST(QeJobChain, AKickBeforeTheGateIsNotLost)
{
    qetest::QeTestHeap pool("kick");
    QeJobChain chain(&pool, 2, "kick", 0);
    Gate gate;
    static QeJob job;
    makeJob(&job, gateJob, &gate);
    writeOneJobPass(chain, &job);

    ASSERT_EQ(chain.kick(), QE_OK);
    while (!gate.entered.load())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    // The command thread sits in the sync, before the gate: this kick must carry over.
    EXPECT_EQ(chain.kick(), QE_OK);
    EXPECT_EQ(chain.getKickCount(), 0);
    gate.open.store(true);
    EXPECT_EQ(chain.waitDone(), QE_OK);
    EXPECT_EQ(chain.waitDone(), QE_OK); // the second pass ran without another kick
    EXPECT_EQ(gate.runs.load(), 2u);
    EXPECT_EQ(chain.getKickCount(), 1);
    chain.stop();
    chain.join();
}

TEST(QeJobChain, CommandForms)
{
    qetest::QeTestHeap pool("forms");
    QeJobChain chain(&pool, 3, "forms", 0);
    std::atomic<uint32_t> a{0}, b{0}, c{0}, d{0};
    static QeJob jobA, jobB, jobC, arrayJobs[3];
    makeJob(&jobA, countJob, &a);
    makeJob(&jobB, countJob, &b);
    makeJob(&jobC, countJob, &c);
    for (QeJob& j : arrayJobs)
        makeJob(&j, countJob, &d);
    static QeJobArrayDesc emptyArray = {0, arrayJobs};
    static QeJobArrayDesc threeJobs = {3, arrayJobs};
    static QeJobCommand sub[4];
    QeJobCommandList subList(sub, 4, 0);
    subList.addJob(&jobB);
    subList.addReturn();

    QeJobCommand* list = chain.getCommandList();
    QeJobCommandList main(list, chain.getCommandListCapacity(), 0);
    main.addCommand(0, 5);                      // no-op whatever word 1 holds
    main.addCommand(address(&emptyArray, 6), 0); // a job array of no jobs
    main.addCommand(address(&threeJobs, 6), 0);
    main.addCommand(address(sub, 4), 0);        // call: jobB, return
    main.addCommand(address(list + 6, 3), 0);   // jump over the next command
    main.addJob(&jobC);                         // skipped
    main.addCommand(18, 0);                     // a sync
    main.addJob(&jobA);
    main.addCommand(23, 0);                     // no-op
    main.addSync();
    const QeJobCommand done = chain.getSignalDoneCommand();
    main.addCommand(done.word0, done.word1);
    main.addCommand(QE_JOBCMD_END_WORD, 0);

    ASSERT_EQ(chain.kick(), QE_OK);
    ASSERT_EQ(chain.waitDone(), QE_OK);
    EXPECT_EQ(a.load(), 1u);
    EXPECT_EQ(b.load(), 1u);
    EXPECT_EQ(c.load(), 0u);
    EXPECT_EQ(d.load(), 3u);
    chain.stop();
    chain.join();
}

TEST(QeJobChain, PlaceholdersAndWaitForMoreGoOnOnceOverwritten)
{
    qetest::QeTestHeap pool("fill");
    QeJobChain chain(&pool, 2, "fill", 0);
    std::atomic<uint32_t> a{0}, b{0};
    static QeJob jobA, jobB;
    makeJob(&jobA, countJob, &a);
    makeJob(&jobB, countJob, &b);
    QeJobCommand* list = chain.getCommandList();
    QeJobCommandList writer(list, chain.getCommandListCapacity(), 0);
    writer.addCommand(QE_JOBCMD_PLACEHOLDER_WORD, 0);
    QeJobCommand* more = writer.addLightweightSync();
    writer.addJob(&jobB);
    writer.addSync();
    const QeJobCommand done = chain.getSignalDoneCommand();
    writer.addCommand(done.word0, done.word1);
    writer.addCommand(QE_JOBCMD_END_WORD, 0);

    ASSERT_EQ(chain.kick(), QE_OK);
    ASSERT_TRUE(qetest::waitUntil([&] { return chain.isCommandThreadAsleep(); }));
    EXPECT_EQ(a.load() + b.load(), 0u); // held at the placeholder
    qeJobCommandStore(&list[0], address(&jobA), 0);
    // jobA is published as the command thread reaches the wait-for-more command; it polls
    // there, so give it a moment in which a missed hold would run jobB.
    ASSERT_TRUE(qetest::waitUntil([&] { return a.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(b.load(), 0u); // held at the wait-for-more command
    qeJobCommandStore(more, 0, 0);
    chain.wake();
    ASSERT_EQ(chain.waitDone(), QE_OK);
    EXPECT_EQ(a.load(), 1u);
    EXPECT_EQ(b.load(), 1u);
    chain.stop();
    chain.join();
}

// The owner overwrites a placeholder just as the command thread goes to sleep on it, at
// every distance from the spin's end: no write is missed. A watchdog rescues a missed one
// after a minute, so a failure shows as a failed check rather than a hang.
TEST(QeJobChain, AWriteRacingTheCommandThreadsSleepIsNeverMissed)
{
    const uint32_t ROUNDS = 3000;
    qetest::QeTestHeap pool("race");
    QeJobChain chain(&pool, 1, "race", 0);
    std::atomic<uint32_t> runs{0};
    static QeJob job;
    makeJob(&job, countJob, &runs);
    QeJobCommand* list = chain.getCommandList();
    writeOneJobPass(chain, &job);
    qeJobCommandStore(&list[1], QE_JOBCMD_PLACEHOLDER_WORD, 0); // the sync slot waits for the owner

    std::atomic<uint32_t> round{0};
    std::atomic<bool> finished{false}, rescued{false};
    std::thread watchdog([&] {
        uint32_t seen = round.load();
        auto last = std::chrono::steady_clock::now();
        while (!finished.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (round.load() != seen) {
                seen = round.load();
                last = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - last > std::chrono::seconds(60)) {
                rescued.store(true);
                qeJobCommandWakeAll();
                last = std::chrono::steady_clock::now();
            }
        }
    });
    for (uint32_t r = 0; r < ROUNDS; ++r) {
        ASSERT_EQ(chain.kick(), QE_OK);
        // From no delay to well past the spin, so the write lands on every side of the sleep.
        const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds((r * 37) % 20000);
        while (std::chrono::steady_clock::now() < until) {
        }
        qeJobCommandStore(&list[1], 2, 0);
        ASSERT_EQ(chain.waitDone(), QE_OK);
        ASSERT_EQ(runs.load(), r + 1);
        qeJobCommandStore(&list[1], QE_JOBCMD_PLACEHOLDER_WORD, 0); // the thread waits at the gate
        round.store(r + 1);
    }
    finished.store(true);
    watchdog.join();
    EXPECT_FALSE(rescued.load()) << "a command write was missed by the sleeping command thread";
    chain.stop();
    chain.join();
}

TEST(QeJobChain, IdleChainUsesAlmostNoProcessorTime)
{
    qetest::QeTestHeap pool("idle");
    QeJobChain chain(&pool, 3, "idle", 0);
    QeJobCommand* list = chain.getCommandList();
    QeJobCommandList writer(list, chain.getCommandListCapacity(), 0);
    const QeJobCommand done = chain.getSignalDoneCommand();
    writer.addCommand(done.word0, done.word1);
    writer.addCommand(31, 0); // a placeholder nobody fills
    ASSERT_EQ(chain.kick(), QE_OK);
    ASSERT_EQ(chain.waitDone(), QE_OK);
    // The workers end their watch and sleep; the command thread sleeps on the placeholder.
    ASSERT_TRUE(fallsAsleep(chain));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // time to wake for nothing
    EXPECT_TRUE(chain.isAsleep());
    // The end command and a stop: the sleeping command thread wakes and ends.
    qeJobCommandStore(&list[1], QE_JOBCMD_END_WORD, 0);
    chain.stop();
    chain.join();
}

// Passes kicked back to back keep the threads watching longer between passes; once the owner
// stops kicking, that watch still ends and the chain costs almost nothing.
TEST(QeJobChain, BackToBackPassesLeaveNoSpinningOnceTheOwnerStops)
{
    CountingPassChain counting("burst", 3);
    QeJobChain& chain = counting.chain;
    std::atomic<uint32_t>& runs = counting.runs;
    for (uint32_t pass = 0; pass < 200; ++pass) {
        ASSERT_EQ(chain.kick(), QE_OK);
        ASSERT_EQ(chain.waitDone(), QE_OK);
    }
    EXPECT_EQ(runs.load(), 200u);
    ASSERT_TRUE(fallsAsleep(chain));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // time to wake for nothing
    EXPECT_TRUE(chain.isAsleep());
    chain.stop();
    chain.join();
}

// Kicks after steady gaps and how many of them woke the command thread. The owner spins `gap`
// before each of `passes` kicks; a kick whose gap ran long (the owner lost its processor, so the
// watch may have ended) is not counted, nor, with `skipAfterWake`, the kick after one that woke.
namespace {

struct SteadyKicks {
    uint32_t counted = 0;
    uint32_t woke = 0;
};

SteadyKicks kickAfterGaps(QeJobChain& chain, uint32_t passes, std::chrono::microseconds gap, bool skipAfterWake)
{
    const auto steadyLimit = gap * 3 / 2; // the gap and a pass, kick to kick
    SteadyKicks kicks;
    bool lastCounts = !skipAfterWake; // the first kick follows no steady gap of the run
    auto lastKick = std::chrono::steady_clock::now();
    for (uint32_t pass = 0; pass < passes; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < gap) {
        }
        const auto kickAt = std::chrono::steady_clock::now();
        const bool steady = kickAt - lastKick < steadyLimit;
        lastKick = kickAt;
        const uint32_t before = chain.getKicksThatWoke();
        EXPECT_EQ(chain.kick(), QE_OK);
        const bool woke = chain.getKicksThatWoke() != before;
        EXPECT_EQ(chain.waitDone(), QE_OK);
        if (steady && lastCounts) {
            ++kicks.counted;
            kicks.woke += woke ? 1 : 0;
        }
        lastCounts = !skipAfterWake || (steady && !woke);
    }
    return kicks;
}

} // namespace

// An owner busy for a while between passes, kicking well within a millisecond of the last done
// signal: the command thread watches the gate across that time, also after a kick that woke
// it found the owner walking the pass, so such kicks seldom cost a wake-up.
TEST(QeJobChain, KicksSoonAfterDoneFindTheCommandThreadAwake)
{
    CountingPassChain counting("soon", 2);
    QeJobChain& chain = counting.chain;
    const uint32_t PASSES = 200;
    ASSERT_EQ(chain.kick(), QE_OK);
    ASSERT_EQ(chain.waitDone(), QE_OK);
    // The gap is longer than the plain watch.
    const SteadyKicks kicks = kickAfterGaps(chain, PASSES, std::chrono::microseconds(400), false);
    EXPECT_EQ(counting.runs.load(), PASSES + 1);
    EXPECT_GT(kicks.counted, 0u);
    EXPECT_LT(kicks.woke, kicks.counted / 4 + 1) << "of " << kicks.counted << " kicks after steady gaps";
    // Once the owner stops kicking, the watch ends.
    ASSERT_TRUE(fallsAsleep(chain));
    chain.stop();
    chain.join();
}

TEST(QeJobChain, TheGateWatchFollowsTheOwnersTurnaround)
{
    const int64_t US = 1000;
    const struct {
        int64_t turnaroundNs;
        int64_t watchNs;
    } cases[] = {
        {0, 50 * US},              // back to back: the plain watch
        {10 * US, 50 * US},
        {25 * US, 50 * US},
        {100 * US, 200 * US},      // twice the turnaround
        {500 * US, 1000 * US},
        {999 * US, 1998 * US},     // the longest watch, just under 2 ms
        {1000 * US, 2 * US},       // a millisecond or more: a brief look, then sleep
        {5000 * US, 2 * US},
        {INT64_MAX, 2 * US},       // never kicked after a done signal
    };
    for (const auto& c : cases)
        EXPECT_EQ(QeJobChain::gateWatchNs(c.turnaroundNs), c.watchNs) << "turnaround " << c.turnaroundNs;
}

// One-job passes the owner walks itself, kicked a little while after each done signal: the
// command thread hardly ever sees those kicks, yet each pass the owner takes keeps it watching,
// so no kick after a steady gap pays for waking it. A time between two kicks in which the owner
// lost its processor (longer than planned) may let the watch end; the kick after it, and the one
// after a kick that woke, are not counted.
TEST(QeJobChain, PassesTheOwnerWalksKeepTheGateWatched)
{
    CountingPassChain counting("walked", 2);
    QeJobChain& chain = counting.chain;
    const uint32_t PASSES = 300;
    ASSERT_EQ(chain.kick(), QE_OK);
    ASSERT_EQ(chain.waitDone(), QE_OK);
    const SteadyKicks kicks = kickAfterGaps(chain, PASSES, std::chrono::microseconds(150), true);
    EXPECT_EQ(counting.runs.load(), PASSES + 1);
    EXPECT_GT(kicks.counted, 0u);
    // The watching thread may itself lose its processor past its watch on a busy machine; the
    // old rule woke it for about a quarter of these kicks.
    EXPECT_LE(kicks.woke, kicks.counted / 16) << "of " << kicks.counted << " kicks after steady gaps";
    // Once the owner stops kicking, the watch ends.
    ASSERT_TRUE(fallsAsleep(chain));
    chain.stop();
    chain.join();
}

TEST(QeJobChain, StopAndJoinCases)
{
    qetest::QeTestHeap pool("stop");
    {
        QeJobChain never(&pool, 3, "never", 0);
        EXPECT_EQ(never.stop(), QE_OK);
        EXPECT_EQ(never.join(), QE_OK); // never kicked: returns at once
        EXPECT_EQ(never.kick(), QE_OK); // a stopped chain's threads end at once
    }
    {
        // Stopping while jobs are queued and one runs: the workers end, no hang.
        QeJobChain chain(&pool, 3, "busy", 0);
        Gate gate;
        std::atomic<uint32_t> counted{0};
        static QeJob blocker, many[200];
        makeJob(&blocker, gateJob, &gate);
        QeJobCommandList writer(chain.getCommandList(), chain.getCommandListCapacity(), 0);
        static QeJobArrayDesc array = {200, many};
        for (QeJob& j : many)
            makeJob(&j, countJob, &counted);
        writer.addJob(&blocker);
        writer.addCommand(address(&array, 6), 0);
        writer.addSync();
        writer.addCommand(QE_JOBCMD_END_WORD, 0);
        ASSERT_EQ(chain.kick(), QE_OK);
        while (!gate.entered.load())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        chain.stop();
        gate.open.store(true);
        chain.join();
        EXPECT_LE(counted.load(), 200u);
    }
}

namespace {

// join() on a helper thread: a chain that never ends aborts the program with a message
// instead of leaving the test run hanging. The limit only guards against a hang.
void joinOrAbort(QeJobChain& chain, const char* what)
{
    std::packaged_task<QEerrno()> task([&chain] { return chain.join(); });
    std::future<QEerrno> joined = task.get_future();
    std::thread joiner(std::move(task));
    if (joined.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "job chain did not end after stop (%s); kick count %d\n", what,
                     static_cast<int>(chain.getKickCount()));
        std::abort();
    }
    joiner.join();
    EXPECT_EQ(joined.get(), QE_OK) << what;
}

} // namespace

// The wait-for-kick gate must let a stop through whatever the kick count: a kick not yet taken
// by the gate, or a second kick in one pass, leaves it at 0 or below when stop() comes.
TEST(QeJobChain, StopEndsTheChainWhateverKicksArePending)
{
    struct Case {
        const char* what;
        bool blockFirstPass;                      // the pass's job waits for the test's gate
        std::function<void(QeJobChain&, Gate&)> act; // after the first kick; stop() follows
    };
    const Case cases[] = {
        {"a kick reaches the command thread asleep at the gate", false,
         [](QeJobChain& chain, Gate&) {
             EXPECT_EQ(chain.waitDone(), QE_OK);
             EXPECT_TRUE(qetest::waitUntil([&chain] { return chain.isCommandThreadAsleep(); }));
             EXPECT_EQ(chain.kick(), QE_OK);
         }},
        {"a kick waits while the pass still runs", true,
         [](QeJobChain& chain, Gate& gate) {
             while (!gate.entered.load())
                 std::this_thread::sleep_for(std::chrono::microseconds(100));
             EXPECT_EQ(chain.kick(), QE_OK);
         }},
        {"two kicks in one pass", true,
         [](QeJobChain& chain, Gate& gate) {
             while (!gate.entered.load())
                 std::this_thread::sleep_for(std::chrono::microseconds(100));
             EXPECT_EQ(chain.kick(), QE_OK);
             EXPECT_EQ(chain.kick(), QE_OK);
             gate.open.store(true);
             EXPECT_EQ(chain.waitDone(), QE_OK);
         }},
    };
    // A few rounds each: the first case meets the stop at varying points of the gate.
    for (const Case& c : cases) {
        for (int round = 0; round < 10; ++round) {
            qetest::QeTestHeap pool("pending");
            Gate gate;
            gate.open.store(!c.blockFirstPass);
            static QeJob job;
            makeJob(&job, gateJob, &gate);
            QeJobChain chain(&pool, 1, "pending", 0);
            writeOneJobPass(chain, &job);
            ASSERT_EQ(chain.kick(), QE_OK);
            c.act(chain, gate);
            EXPECT_EQ(chain.stop(), QE_OK);
            gate.open.store(true);
            joinOrAbort(chain, c.what);
        }
    }
}

namespace {

// Marks its workspace busy while it runs: a second job in the same workspace at once is counted.
struct WorkspaceUse {
    std::mutex lock;
    std::set<void*> busy;
    std::set<void*> seen;
    std::atomic<uint32_t> shared{0};
    std::atomic<uint32_t> runs{0};
    size_t mostAtOnce = 0;
};
WorkspaceUse* g_workspaceUse = nullptr;

void workspaceJob(const QeJob*, void* workspace)
{
    WorkspaceUse& use = *g_workspaceUse;
    {
        std::lock_guard<std::mutex> hold(use.lock);
        use.seen.insert(workspace);
        if (!use.busy.insert(workspace).second)
            use.shared.fetch_add(1);
        use.mostAtOnce = std::max(use.mostAtOnce, use.busy.size());
    }
    static_cast<volatile char*>(workspace)[QE_JOB_MAX_WORKSPACE - 1] = 1; // the whole block is the job's
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    std::lock_guard<std::mutex> hold(use.lock);
    use.busy.erase(workspace);
    use.runs.fetch_add(1);
}

void failingJob(const QeJob* job, void* workspace)
{
    qeSetErrno(QE_EIO);
    countJob(job, workspace);
}

} // namespace

// Jobs run by the workers and by whichever thread walks the list (the command thread or the
// owner in waitDone) never share a workspace while they run, use only the workers' workspaces
// and never run more at once than there are workers.
TEST(QeJobChain, JobsRunningAtOnceNeverShareAWorkspace)
{
    const uint32_t JOBS = 12;
    qetest::QeTestHeap pool("workspaces");
    QeJobChain chain(&pool, 2, "workspaces", 0);
    QeJobBatch batch(&pool, &chain, JOBS + 1, JOBS, 256);
    ASSERT_EQ(QeRnJobBuffers::allocate(batch), QE_OK);
    WorkspaceUse use;
    g_workspaceUse = &use;
    const uint32_t PASSES = 40;
    for (uint32_t pass = 0; pass < PASSES; ++pass) {
        QeJobCommandList& list = batch.begin();
        for (uint32_t j = 0; j < JOBS; ++j) {
            QeJob* job = batch.newJob();
            makeJob(job, workspaceJob, nullptr);
            list.addJob(job);
        }
        list.addReturn();
        ASSERT_EQ(chain.kick(), QE_OK);
        ASSERT_EQ(chain.waitDone(), QE_OK);
    }
    EXPECT_EQ(use.runs.load(), PASSES * JOBS);
    EXPECT_EQ(use.shared.load(), 0u);
    EXPECT_LE(use.seen.size(), 2u); // the two workers' workspaces only
    EXPECT_LE(use.mostAtOnce, 2u);
    chain.stop();
    chain.join();
    g_workspaceUse = nullptr;
}

// Codes recorded by jobs, and by the chain itself, while the owner walks a pass in waitDone
// stay out of the owner's error scopes, as they do when the chain's own threads run them.
TEST(QeJobChain, CodesOfJobsRunDuringWaitDoneStayOutOfTheOwnersScopes)
{
    qetest::QeTestHeap pool("codes");
    QeJobChain chain(&pool, 1, "codes", 0);
    std::atomic<uint32_t> runs{0};
    static QeJob job;
    makeJob(&job, failingJob, &runs);
    writeOneJobPass(chain, &job);
    QeJobCommand* list = chain.getCommandList();
    // A return without a call before the job: the chain records 34 and goes on.
    qeJobCommandStore(&list[4], QE_JOBCMD_RETURN_WORD, 0);
    const QeJobCommand restart = chain.getRestartCommand();
    qeJobCommandStore(&list[5], restart.word0, restart.word1);
    QeErrnoScope scope;
    for (uint32_t pass = 0; pass < 100; ++pass) {
        ASSERT_EQ(chain.kick(), QE_OK);
        ASSERT_EQ(chain.waitDone(), QE_OK);
    }
    EXPECT_EQ(runs.load(), 100u);
    EXPECT_EQ(scope.code, QE_OK);
    chain.stop();
    chain.join();
}

// A pass that goes on with jobs after its first done signal: an owner that walked up to that
// signal hands the rest to the command thread, which runs it and signals again.
TEST(QeJobChain, AListGoingOnPastTheSignalIsFinishedByTheCommandThread)
{
    qetest::QeTestHeap pool("past");
    QeJobChain chain(&pool, 2, "past", 0);
    std::atomic<uint32_t> a{0}, b{0};
    static QeJob jobA, jobB;
    makeJob(&jobA, countJob, &a);
    makeJob(&jobB, countJob, &b);
    QeJobCommandList writer(chain.getCommandList(), chain.getCommandListCapacity(), 0);
    const QeJobCommand done = chain.getSignalDoneCommand();
    const QeJobCommand kickGate = chain.getWaitForKickCommand();
    const QeJobCommand restart = chain.getRestartCommand();
    writer.addJob(&jobA);
    writer.addSync();
    writer.addCommand(done.word0, done.word1);
    writer.addJob(&jobB);
    writer.addSync();
    writer.addCommand(done.word0, done.word1);
    writer.addCommand(kickGate.word0, kickGate.word1);
    writer.addCommand(restart.word0, restart.word1);
    for (uint32_t pass = 0; pass < 200; ++pass) {
        ASSERT_EQ(chain.kick(), QE_OK);
        ASSERT_EQ(chain.waitDone(), QE_OK);
        ASSERT_EQ(a.load(), pass + 1) << "pass " << pass;
        ASSERT_EQ(chain.waitDone(), QE_OK);
        ASSERT_EQ(b.load(), pass + 1) << "pass " << pass;
        // Now and then quiet until every thread sleeps, so the owner meets a sleeping gate.
        if (pass % 50 == 0) {
            ASSERT_TRUE(qetest::waitUntil([&] { return chain.isAsleep(); })) << "pass " << pass;
        }
    }
    chain.stop();
    chain.join();
}

TEST(QeJobChain, ClaimAndRelease)
{
    qetest::QeTestHeap pool("claim");
    QeJobChain chain(&pool, 1, "claim", 0);
    EXPECT_EQ(chain.release(), QE_EPERM);
    EXPECT_EQ(chain.claim(), QE_OK);
    EXPECT_EQ(chain.claim(), QE_EPERM);
    EXPECT_EQ(chain.release(), QE_OK);
    EXPECT_EQ(chain.getCommandListCapacity(), 62u);
    const QeJobCommand restart = chain.getRestartCommand();
    EXPECT_EQ(restart.word0, address(chain.getCommandList(), 1));
    EXPECT_EQ(chain.getWaitForKickCommand().word0, 15u);
    EXPECT_EQ(chain.getSignalDoneCommand().word0, ~uintptr_t(15));
}

// Every allocation in turn refused: a chain missing a part refuses the kick with 12; a whole
// one runs a pass; either way every block goes back.
TEST(QeJobChain, RefusedMemoryAtAnyStepRefusesTheKick)
{
    qetest::sweepRefusedAllocations([](QeIAllocPool& pool, int n) {
        QeJobChain chain(&pool, 2, "sweep", 0);
        if (!chain.isValid()) {
            EXPECT_EQ(chain.kick(), QE_ENOMEM) << n;
            return false;
        }
        std::atomic<uint32_t> runs{0};
        static QeJob job;
        makeJob(&job, countJob, &runs);
        writeOneJobPass(chain, &job);
        EXPECT_EQ(chain.kick(), QE_OK);
        EXPECT_EQ(chain.waitDone(), QE_OK);
        EXPECT_EQ(runs.load(), 1u);
        chain.stop();
        chain.join();
        return true;
    });
}
