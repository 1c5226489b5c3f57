// Job chain threads. The ring has one producer, the command thread: it stores jobs into their
// slots and then publishes them by moving the write count, a few at a time. Workers claim a run
// of published jobs with one compare-and-swap of the read count, reading the slots before the
// swap: the producer reuses a slot only after the read count has passed it, so a successful
// swap proves what was read. Counts only grow (32-bit, compared by difference).
//
// A job array goes to the workers whole, as a range: the command thread writes the array into
// one of two range records and publishes it by moving the range state (generation and next
// index) to a new generation; workers claim runs of it with one compare-and-swap of the state.
// A record is rewritten only two generations on, after the state has left it, so a swap that
// succeeds proves the record read before it. While a range still has jobs to hand out, a
// further array goes through the ring job by job.
//
// Every wait spins briefly and then sleeps on a QeJobWakeup. Whoever changes a condition looks
// at the wake-up's sleeper count afterwards and makes a system call only when somebody sleeps,
// so threads that are awake exchange no semaphore or event traffic at all. Waits inside a pass
// (a sync's, an idle worker's) keep watching while the pass moves, and the owner watches for
// about twice the last pass's length, so a long pass of short jobs does not put its waiters to
// sleep and make waking them part of its length.
#include "tasks/jobs/QeJobChain.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/threads/QeCpuPause.h"
#include "base/core/threads/QeEvent.h"
#include "base/core/threads/QeThread.h"
#include "platform/win32/W32Clock.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobCommandWait.h"

namespace qevo {

namespace {

// How long a thread that ran out of work watches for more before it sleeps: passes written
// back to back find their threads awake, and an idle chain costs no more than this per pass.
const int64_t SPIN_NS = 50000;
// An owner that kicks again soon after done (several passes a frame, back to back) finds the
// threads still watching if they watch across its turnaround: workers and the command thread
// watch twice the last turnaround, within these bounds. A slow owner (one pass a frame) gets
// the plain spin, so an engine at rest costs no more than before.
const int64_t LONG_SPIN_NS = 500000;
const int64_t QUICK_TURNAROUND_NS = LONG_SPIN_NS / 2;
// An owner that kicks less often than this (a paced engine, one pass a frame) finds the threads
// asleep whatever they watched: they, the owner waiting for done and a sync watch only briefly,
// so its passes cost no idle spinning.
const int64_t SLOW_TURNAROUND_NS = 1000000;
const int64_t BRIEF_SPIN_NS = 2000;
// After this much spinning the thread gives its processor away between looks: the thread it
// waits for may be queued behind it. A chain with more threads than it has processors gives
// it away from the first look: there the thread it waits for is queued behind it for sure, and
// every spin it keeps up delays the pass.
const int64_t YIELD_AFTER_NS = 10000;
const int64_t CROWDED_YIELD_AFTER_NS = 0;
// Most jobs a worker claims at once; it takes a share of what is published, so that the
// last jobs of a pass still spread over the workers.
const uint32_t MAX_CLAIM = 32;
// The command thread publishes at least this often while it stores a run of jobs.
const uint32_t PUBLISH_EVERY = 32;
// Most jobs of a range a worker claims at once.
const uint32_t MAX_RANGE_CLAIM = 64;
// Arrays shorter than this go through the ring: a range costs a wake-up of every worker.
const uint32_t MIN_RANGE = 4;

// Asks for a line in a writable state ahead of a store: the ring's slots were last read by
// the workers, and a store to a shared line waits for the other copies to go.
inline void prefetchForWrite(const void* address)
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("prefetchw %0" ::"m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address, 1);
#endif
}

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <class Ready>
bool spinFor(int64_t ns, int64_t yieldAfterNs, Ready ready)
{
    if (qeSpinUntil(64, ready))
        return true;
    if (!qeSpinningHelps())
        return false;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (qeSpinUntil(32, ready))
            return true;
        const int64_t spent =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        if (spent >= ns)
            return false;
        if (spent >= yieldAfterNs)
            w32::sleep(0);
    }
}

// However busy a pass, a waiter watches no longer than this in all before it sleeps.
const int64_t MOVING_SPIN_LIMIT_NS = 2 * LONG_SPIN_NS;

// Like spinFor, but the watch lasts while `progress` keeps changing: a thread waiting for a pass
// that is visibly moving (jobs finishing, jobs published) stays awake, and sleeps only after
// `idleNs` without any change (or MOVING_SPIN_LIMIT_NS in all). A sleep costs the waker a
// system call and the sleeper its wake-up, both on the pass's critical path.
template <class Ready, class Progress>
bool spinWhileMoving(int64_t idleNs, int64_t yieldAfterNs, Ready ready, Progress progress)
{
    if (qeSpinUntil(64, ready))
        return true;
    if (!qeSpinningHelps())
        return false;
    auto seen = progress();
    const auto start = std::chrono::steady_clock::now();
    auto movedAt = start;
    for (;;) {
        if (qeSpinUntil(32, ready))
            return true;
        const auto now = std::chrono::steady_clock::now();
        const auto current = progress();
        if (current != seen) {
            seen = current;
            movedAt = now;
        }
        const int64_t idle = std::chrono::duration_cast<std::chrono::nanoseconds>(now - movedAt).count();
        const int64_t spent = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
        if (idle >= idleNs || spent >= MOVING_SPIN_LIMIT_NS)
            return false;
        if (spent >= yieldAfterNs)
            w32::sleep(0);
    }
}

} // namespace

// A place to sleep for one kind of waiter. A waiter counts itself in before its last look at
// its condition; a waker changes the condition before it looks at the count. Both sides use
// sequentially consistent operations, so one of them always sees the other.
struct QeJobWakeup {
    template <class Ready>
    void sleepUntil(Ready ready)
    {
        for (;;) {
            const uint32_t seen = sequence.load(std::memory_order_seq_cst);
            sleepers.fetch_add(1, std::memory_order_seq_cst);
            const bool done = ready();
            if (!done)
                sequence.wait(seen, std::memory_order_seq_cst);
            sleepers.fetch_sub(1, std::memory_order_seq_cst);
            if (done || ready())
                return;
        }
    }
    template <class Ready>
    void waitUntil(Ready ready, int64_t spinNs = SPIN_NS)
    {
        if (!spinFor(spinNs, yieldAfterNs, ready))
            sleepUntil(ready);
    }
    template <class Ready, class Progress>
    void waitUntil(Ready ready, int64_t idleNs, Progress progress)
    {
        if (!spinWhileMoving(idleNs, yieldAfterNs, ready, progress))
            sleepUntil(ready);
    }
    void wake(bool all)
    {
        if (sleepers.load(std::memory_order_seq_cst) == 0)
            return;
        sequence.fetch_add(1, std::memory_order_seq_cst);
        if (all)
            sequence.notify_all();
        else
            sequence.notify_one();
    }

    std::atomic<uint32_t> sequence{0};
    std::atomic<uint32_t> sleepers{0};
    int64_t yieldAfterNs = YIELD_AFTER_NS; // set once, before the threads start
};

// Each group lives on cache lines of its own: the command thread writes the write count and
// reads the finished count, the workers the other way round.
struct QeJobRing {
    alignas(64) std::atomic<uint32_t> writeIndex{0}; // jobs published
    alignas(64) QeJobWakeup workerWakeup;            // workers with nothing to claim
    alignas(64) std::atomic<uint32_t> readIndex{0};  // jobs claimed
    alignas(64) std::atomic<uint32_t> finished{0};   // jobs run (or given up at a stop)
    std::atomic<uint32_t> syncTarget{0};             // the write count a sleeping sync waits for
    std::atomic<uint32_t> syncSleeping{0};
    QeJobWakeup syncWakeup;                          // the command thread in a sync
    alignas(64) std::atomic<int32_t> kickCount{1};   // 1 while no kick is waiting
    QeJobWakeup gateWakeup;                          // the command thread at the kick gate
    std::atomic<uint32_t> commandSleeping{0};        // the command thread on a command to be written
    alignas(64) std::atomic<uint32_t> doneSignals{0}; // signal-done commands passed
    std::atomic<uint32_t> doneTaken{0};               // of them, those a waitDone consumed
    QeJobWakeup doneWakeup;                          // the owner in waitDone
    std::atomic<int64_t> doneAt{0};                  // steady-clock ns of the last done signal
    std::atomic<int64_t> turnaround{INT64_MAX};      // ns from a done signal to the next kick
    std::atomic<int64_t> kickAt{0};                  // steady-clock ns of the last kick
    std::atomic<int64_t> passNs{0};                  // ns from the last kick to its done signal

    // How long the owner watches for the done signal before it sleeps: longer than the last
    // pass took, within the bounds of the other watches.
    int64_t doneSpinNs() const
    {
        if (kickedSeldom())
            return BRIEF_SPIN_NS;
        const int64_t t = 2 * passNs.load(std::memory_order_relaxed);
        return t < SPIN_NS ? SPIN_NS : (t > LONG_SPIN_NS ? LONG_SPIN_NS : t);
    }

    // How long a thread waiting for the next pass watches before it sleeps.
    int64_t passSpinNs() const
    {
        const int64_t t = turnaround.load(std::memory_order_relaxed);
        if (t >= SLOW_TURNAROUND_NS)
            return BRIEF_SPIN_NS;
        if (t >= QUICK_TURNAROUND_NS)
            return SPIN_NS;
        return 2 * t > SPIN_NS ? 2 * t : SPIN_NS;
    }
    // How long the command thread in a sync watches a pass that does not move.
    int64_t syncSpinNs() const { return kickedSeldom() ? BRIEF_SPIN_NS : SPIN_NS; }
    bool kickedSeldom() const { return turnaround.load(std::memory_order_relaxed) >= SLOW_TURNAROUND_NS; }
    alignas(64) std::atomic<uint64_t> rangeState{0}; // generation << 32 | next index to claim
    struct Range {
        std::atomic<QeJob*> jobs{nullptr};
        std::atomic<uint32_t> count{0};
    };
    Range ranges[2]; // generation g uses ranges[g & 1]
    alignas(64) std::atomic<QeJob*> slots[QeJobChain::RING_SLOTS];

    // Changes while a pass moves: jobs published or run.
    uint64_t progress() const
    {
        return uint64_t(writeIndex.load(std::memory_order_relaxed)) << 32 |
               (finished.load(std::memory_order_relaxed) + static_cast<uint32_t>(
                                                               rangeState.load(std::memory_order_relaxed)));
    }
    bool rangeHasJobs() const
    {
        const uint64_t state = rangeState.load(std::memory_order_seq_cst);
        return static_cast<uint32_t>(state) < ranges[(state >> 32) & 1].count.load(std::memory_order_acquire);
    }
};

struct QeJobChainEvents {
    QeJobChainEvents() : pollEvent(false, false) {}
    QeEvent pollEvent; // manual reset; set by wake()
};

QeJobChain::QeJobChain(QeIAllocPool* poolIn, uint32_t count, const char* name, uint32_t stackSize)
    : pool(poolIn), workspaces(nullptr), workers(nullptr), workerCount(count < 1 ? 1 : count),
      commandThread(nullptr), ring(nullptr), claimed(false), started(false), events(nullptr), written(0), freeBefore(0),
      issued(0), rangeEnd(0), cursor(builtInList), callStack(), callDepth(0), stopping(false), builtInList()
{
    workspaces = pool->allocate(workerCount * QE_JOB_MAX_WORKSPACE, 128);
    workers = static_cast<Worker*>(pool->allocate(workerCount * sizeof(Worker), alignof(Worker)));
    if (workers != nullptr) {
        for (uint32_t i = 0; i < workerCount; ++i) {
            char threadName[32];
            qeStringFormat(threadName, sizeof(threadName), "jc_%s_%u", name != nullptr ? name : "", i);
            workers[i].thread = qeNewFromPool<QeThread>(pool, threadName, stackSize);
            workers[i].workspace =
                workspaces != nullptr ? static_cast<char*>(workspaces) + i * QE_JOB_MAX_WORKSPACE : nullptr;
            workers[i].index = i;
            workers[i].chain = this;
        }
    }
    char commandName[32];
    qeStringFormat(commandName, sizeof(commandName), "jc_%s_cmd", name != nullptr ? name : "");
    commandThread = qeNewFromPool<QeThread>(pool, commandName, 0x4000u);
    ring = qeNewFromPool<QeJobRing>(pool);
    events = qeNewFromPool<QeJobChainEvents>(pool);
    // The workers, the command thread and the owner: one processor each, or they take turns.
    if (ring != nullptr && workerCount + 2 > qeGetUsableProcessorCount()) {
        for (QeJobWakeup* wakeup : {&ring->workerWakeup, &ring->syncWakeup, &ring->gateWakeup, &ring->doneWakeup})
            wakeup->yieldAfterNs = CROWDED_YIELD_AFTER_NS;
    }
}

QeJobChain::~QeJobChain()
{
    stop();
    join();
    qeDeleteFromPool(pool, commandThread);
    if (workers != nullptr) {
        for (uint32_t i = 0; i < workerCount; ++i)
            qeDeleteFromPool(pool, workers[i].thread);
        pool->deallocate(workers);
    }
    if (workspaces != nullptr)
        pool->deallocate(workspaces);
    qeDeleteFromPool(pool, ring);
    qeDeleteFromPool(pool, events);
}

bool QeJobChain::isValid() const
{
    if (workspaces == nullptr || workers == nullptr || commandThread == nullptr || ring == nullptr || events == nullptr)
        return false;
    for (uint32_t i = 0; i < workerCount; ++i) {
        if (workers[i].thread == nullptr)
            return false;
    }
    return true;
}

QeThread* QeJobChain::getWorkerThread(uint32_t index) const
{
    return workers != nullptr && index < workerCount ? workers[index].thread : nullptr;
}

int32_t QeJobChain::getKickCount() const
{
    return ring != nullptr ? ring->kickCount.load(std::memory_order_seq_cst) : 1;
}

bool QeJobChain::isCommandThreadAsleep() const
{
    if (ring == nullptr)
        return false;
    return ring->gateWakeup.sleepers.load(std::memory_order_seq_cst) != 0 ||
           ring->syncWakeup.sleepers.load(std::memory_order_seq_cst) != 0 ||
           ring->commandSleeping.load(std::memory_order_seq_cst) != 0;
}

uint32_t QeJobChain::sleepingWorkerCount() const
{
    return ring != nullptr ? ring->workerWakeup.sleepers.load(std::memory_order_seq_cst) : 0;
}

bool QeJobChain::isAsleep() const
{
    return !started || (isCommandThreadAsleep() && sleepingWorkerCount() == workerCount);
}

bool QeJobChain::isStopping() const
{
    return __atomic_load_n(&stopping, __ATOMIC_SEQ_CST);
}

QEerrno QeJobChain::kick()
{
    if (!isValid())
        return qeSetErrno(QE_ENOMEM);
    if (!started) {
        if (isStopping())
            return QE_OK; // stopped before it ever ran: nothing to start
        cursor = builtInList;
        started = true;
        for (uint32_t i = 0; i < workerCount; ++i)
            workers[i].thread->run(workerEntry, &workers[i]);
        commandThread->run(commandEntry, this);
        return QE_OK;
    }
    const int64_t now = steadyNs();
    const int64_t doneAt = ring->doneAt.load(std::memory_order_relaxed);
    if (doneAt != 0)
        ring->turnaround.store(now - doneAt, std::memory_order_relaxed);
    ring->kickAt.store(now, std::memory_order_relaxed);
    ring->kickCount.fetch_sub(1, std::memory_order_seq_cst);
    ring->gateWakeup.wake(true);
    return QE_OK;
}

QEerrno QeJobChain::waitDone()
{
    if (ring == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const uint32_t taken = ring->doneTaken.load(std::memory_order_relaxed);
    // The owner watches its own line only: the counters the workers move are left to them.
    QeJobRing& r = *ring;
    r.doneWakeup.waitUntil([&r, taken] { return r.doneSignals.load(std::memory_order_seq_cst) != taken; },
                           r.doneSpinNs());
    ring->doneTaken.store(taken + 1, std::memory_order_release);
    return QE_OK;
}

QEerrno QeJobChain::stop()
{
    // Only the first stop wakes the threads.
    if (__atomic_exchange_n(&stopping, true, __ATOMIC_SEQ_CST) || !started)
        return QE_OK;
    ring->kickCount.fetch_sub(1, std::memory_order_seq_cst);
    ring->gateWakeup.wake(true);
    ring->syncWakeup.wake(true);
    ring->workerWakeup.wake(true);
    events->pollEvent.set();
    qeJobCommandWakeAll();
    return QE_OK;
}

QEerrno QeJobChain::join()
{
    if (!started)
        return QE_OK;
    for (uint32_t i = 0; i < workerCount; ++i)
        workers[i].thread->wait(QE_WAIT_INFINITE);
    commandThread->wait(QE_WAIT_INFINITE);
    started = false;
    return QE_OK;
}

QeJobCommand* QeJobChain::getCommandList()
{
    return builtInList;
}

uint32_t QeJobChain::getCommandListCapacity()
{
    return BUILT_IN_COMMANDS;
}

QeJobCommand QeJobChain::getWaitForKickCommand()
{
    return QeJobCommand{QE_JOBCMD_WAIT_FOR_KICK_WORD, 0};
}

QeJobCommand QeJobChain::getRestartCommand()
{
    return QeJobCommand{reinterpret_cast<uintptr_t>(builtInList) | 1u, 0};
}

QeJobCommand QeJobChain::getSignalDoneCommand()
{
    return QeJobCommand{QE_JOBCMD_SIGNAL_DONE_WORD, 0};
}

QEerrno QeJobChain::claim()
{
    if (claimed)
        return qeSetErrno(QE_EPERM);
    claimed = true;
    return QE_OK;
}

QEerrno QeJobChain::release()
{
    if (!claimed)
        return qeSetErrno(QE_EPERM);
    claimed = false;
    return QE_OK;
}

void QeJobChain::wake()
{
    if (events != nullptr)
        events->pollEvent.set();
}

void QeJobChain::runJob(QeJob* job)
{
    if (isStopping())
        return;
    // A full ring empties quickly while the workers run: publish what is stored, give them
    // the processor first and sleep in 1 ms steps only when that is not enough.
    // freeBefore is a bound the workers have passed: the read count moves on every claim, so
    // the command thread reads it again only when the bound says the ring may be full.
    if (written - freeBefore >= RING_SLOTS)
        freeBefore = ring->readIndex.load(std::memory_order_acquire);
    for (uint32_t waits = 0; written - freeBefore >= RING_SLOTS; ++waits) {
        publish();
        if (isStopping())
            return; // the workers are ending and will not free the slot
        if (waits >= 64)
            w32::sleep(waits < 264 ? 0 : 1);
        else
            qeCpuPause();
        freeBefore = ring->readIndex.load(std::memory_order_acquire);
    }
    if (written % 8 == 0) // a slot line ahead, two lines on, once per line
        prefetchForWrite(&ring->slots[(written + 16) % RING_SLOTS]);
    ring->slots[written % RING_SLOTS].store(job, std::memory_order_relaxed);
    ++written;
    ++issued;
    if (written - ring->writeIndex.load(std::memory_order_relaxed) >= PUBLISH_EVERY)
        publish();
}

void QeJobChain::publish()
{
    const uint32_t before = ring->writeIndex.load(std::memory_order_relaxed);
    if (before == written)
        return;
    ring->writeIndex.store(written, std::memory_order_seq_cst);
    ring->workerWakeup.wake(written - before > 1);
}

void QeJobChain::runArray(QeJob* jobs, uint32_t count)
{
    if (isStopping())
        return;
    // rangeEnd is this thread's own count of the current range; workers never move the next
    // index past it.
    const uint64_t state = ring->rangeState.load(std::memory_order_acquire);
    if (count < MIN_RANGE || static_cast<uint32_t>(state) < rangeEnd) {
        for (uint32_t i = 0; i < count; ++i)
            runJob(jobs + i);
        return;
    }
    publish();
    const uint64_t generation = (state >> 32) + 1;
    QeJobRing::Range& range = ring->ranges[generation & 1];
    range.jobs.store(jobs, std::memory_order_relaxed);
    range.count.store(count, std::memory_order_relaxed);
    rangeEnd = count;
    issued += count;
    ring->rangeState.store(generation << 32, std::memory_order_seq_cst);
    ring->workerWakeup.wake(true);
}

bool QeJobChain::claimRange(uint32_t most, QeJob** jobs, uint32_t* count)
{
    QeJobRing& r = *ring;
    uint64_t state = r.rangeState.load(std::memory_order_acquire);
    for (;;) {
        const QeJobRing::Range& range = r.ranges[(state >> 32) & 1];
        QeJob* first = range.jobs.load(std::memory_order_acquire);
        const uint32_t end = range.count.load(std::memory_order_acquire);
        const uint32_t next = static_cast<uint32_t>(state);
        if (next >= end)
            return false;
        uint32_t want = (end - next) / (2 * workerCount);
        want = want < 1 ? 1 : (want > most ? most : want);
        if (r.rangeState.compare_exchange_weak(state, state + want, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
            *jobs = first + next;
            *count = want;
            return true;
        }
    }
}

void QeJobChain::sync()
{
    const uint32_t target = issued;
    auto allDone = [this, target] {
        return ring->finished.load(std::memory_order_seq_cst) == target || isStopping();
    };
    if (spinWhileMoving(ring->syncSpinNs(), ring->syncWakeup.yieldAfterNs, allDone, [this] { return ring->finished.load(std::memory_order_relaxed); }))
        return;
    // The worker that brings finished to the target wakes the sleeping sync.
    ring->syncTarget.store(target, std::memory_order_relaxed);
    ring->syncSleeping.store(1, std::memory_order_seq_cst);
    ring->syncWakeup.sleepUntil(allDone);
    ring->syncSleeping.store(0, std::memory_order_relaxed);
}

void QeJobChain::waitForKick()
{
    // stop() moves kickCount too, so it may stand anywhere when stopping: the gate also ends on
    // the flag, which stop() sets before it moves the count.
    ring->gateWakeup.waitUntil([this] { return ring->kickCount.load(std::memory_order_seq_cst) == 0 || isStopping(); },
                               ring->passSpinNs());
    ring->kickCount.store(1, std::memory_order_seq_cst);
}

void QeJobChain::signalDone()
{
    // At most two signals wait for the owner, as many as the done semaphore of old held; a
    // third is refused and recorded.
    const uint32_t signals = ring->doneSignals.load(std::memory_order_relaxed);
    if (signals - ring->doneTaken.load(std::memory_order_acquire) >= 2) {
        qeSetErrno(QE_EPERM);
        return;
    }
    const int64_t now = steadyNs();
    const int64_t kickAt = ring->kickAt.load(std::memory_order_relaxed);
    if (kickAt != 0)
        ring->passNs.store(now - kickAt, std::memory_order_relaxed);
    ring->doneAt.store(now, std::memory_order_relaxed);
    ring->doneSignals.store(signals + 1, std::memory_order_seq_cst);
    ring->doneWakeup.wake(true);
}

void QeJobChain::workerLoop(Worker& worker)
{
    QeJobRing& r = *ring;
    QeJob* claimedJobs[MAX_CLAIM];
    auto hasWork = [&r, this] {
        return r.writeIndex.load(std::memory_order_seq_cst) != r.readIndex.load(std::memory_order_seq_cst) ||
               r.rangeHasJobs() || isStopping();
    };
    for (;;) {
        r.workerWakeup.waitUntil(hasWork, r.passSpinNs(), [&r] { return r.progress(); });
        // After a stop a worker runs at most one more job, and only one already published.
        const bool last = isStopping();
        uint32_t read = r.readIndex.load(std::memory_order_acquire);
        uint32_t count = 0;
        for (;;) {
            const uint32_t available = r.writeIndex.load(std::memory_order_acquire) - read;
            if (available == 0)
                break;
            uint32_t want = last ? 1 : available / (2 * workerCount);
            want = want < 1 ? 1 : (want > MAX_CLAIM ? MAX_CLAIM : want);
            for (uint32_t i = 0; i < want; ++i)
                claimedJobs[i] = r.slots[(read + i) % RING_SLOTS].load(std::memory_order_relaxed);
            if (r.readIndex.compare_exchange_weak(read, read + want, std::memory_order_acq_rel,
                                                  std::memory_order_acquire)) {
                count = want;
                break;
            }
        }
        // Nothing in the ring: a run of the current range, whose jobs lie side by side.
        QeJob* rangeJobs = nullptr;
        if (count == 0)
            claimRange(last ? 1 : MAX_RANGE_CLAIM, &rangeJobs, &count);
        uint32_t ran = 0;
        while (ran < count) {
            QeJob* job = rangeJobs != nullptr ? rangeJobs + ran : claimedJobs[ran];
            // The owner wrote the records: fetch the next one's lines while this job runs.
            if (ran + 1 < count) {
                const QeJob* next = rangeJobs != nullptr ? rangeJobs + ran + 1 : claimedJobs[ran + 1];
                __builtin_prefetch(next);
                __builtin_prefetch(&next->entry);
            }
            ++ran;
            job->entry(job, worker.workspace);
            if (isStopping())
                break; // the claimed jobs after this one stay unrun
        }
        if (ran != 0) {
            const uint32_t done = r.finished.fetch_add(ran, std::memory_order_seq_cst) + ran;
            if (r.syncSleeping.load(std::memory_order_seq_cst) != 0 &&
                done == r.syncTarget.load(std::memory_order_relaxed))
                r.syncWakeup.wake(false);
        }
        if (last || isStopping())
            return;
    }
}

void QeJobChain::commandLoop()
{
    while (!isStopping()) {
        uintptr_t word0, word1, address;
        qeJobCommandLoad(cursor, &word0, &word1);
        const QeJobCommandKind kind = qeJobDecodeCommand(word0, word1, &address);
        // Jobs are published in runs; anything else the command thread does may wait.
        if (kind != QE_JOBCMD_RUN_JOB && kind != QE_JOBCMD_JOB_ARRAY)
            publish();
        switch (kind) {
        case QE_JOBCMD_WAIT_FOR_MORE:
            events->pollEvent.reset();
            events->pollEvent.wait(1);
            break;
        case QE_JOBCMD_SIGNAL_DONE:
            signalDone();
            ++cursor;
            break;
        case QE_JOBCMD_NOP:
            ++cursor;
            break;
        case QE_JOBCMD_RUN_JOB:
            runJob(reinterpret_cast<QeJob*>(address));
            ++cursor;
            break;
        case QE_JOBCMD_RESTART:
            cursor = reinterpret_cast<QeJobCommand*>(address);
            callDepth = 0;
            break;
        case QE_JOBCMD_SYNC:
            sync();
            ++cursor;
            break;
        case QE_JOBCMD_JUMP:
            cursor = reinterpret_cast<QeJobCommand*>(address);
            break;
        case QE_JOBCMD_CALL:
            if (callDepth < 2) {
                callStack[callDepth++] = cursor + 1;
                cursor = reinterpret_cast<QeJobCommand*>(address);
            } else {
                qeSetErrno(QE_EOVERFLOW); // nested too deep: the call is skipped
                ++cursor;
            }
            break;
        case QE_JOBCMD_JOB_ARRAY: {
            const QeJobArrayDesc* desc = reinterpret_cast<const QeJobArrayDesc*>(address);
            // Ranges count in 32 bits; a longer array goes out in parts.
            const uintptr_t PART = uintptr_t(1) << 30;
            for (uintptr_t done = 0; done < desc->count; done += PART) {
                const uintptr_t left = desc->count - done;
                runArray(desc->jobs + done, static_cast<uint32_t>(left < PART ? left : PART));
            }
            ++cursor;
            break;
        }
        case QE_JOBCMD_WAIT_FOR_KICK:
            waitForKick();
            ++cursor;
            break;
        case QE_JOBCMD_RETURN:
            if (callDepth > 0) {
                cursor = callStack[--callDepth];
            } else {
                qeSetErrno(QE_ERANGE); // return without call: go on with the next command
                ++cursor;
            }
            break;
        case QE_JOBCMD_END:
        case QE_JOBCMD_PLACEHOLDER:
            qeJobCommandWaitForChange(cursor, word0, word1, &stopping, &ring->commandSleeping);
            break;
        }
    }
}

uint32_t QeJobChain::workerEntry(QeEvent*, void* data)
{
    Worker* worker = static_cast<Worker*>(data);
    worker->chain->workerLoop(*worker);
    return 0;
}

uint32_t QeJobChain::commandEntry(QeEvent*, void* data)
{
    static_cast<QeJobChain*>(data)->commandLoop();
    return 0;
}

} // namespace qevo
