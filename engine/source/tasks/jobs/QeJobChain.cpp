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
//
// The walk of the list belongs to one thread at a time, named by the ring's walker word. The
// command thread holds it until it reaches a wait-for-kick command, where it parks the walk at
// the gate. A kick lets whoever takes the walk from the gate first pass it: the command thread,
// or the owner waiting for that pass's done signal, which then walks the pass itself up to its
// signal (and on to the next gate) and parks the walk again, or hands it back to the command
// thread at a command that waits for somebody else. Whoever takes the walk sees everything the
// previous walker wrote, through the word's sequentially consistent store and exchange.
//
// A walker reaching a sync runs the last job it stored itself when that job is not yet
// published, then claims jobs alongside the workers until none is left to claim: a pass of
// one job runs on the thread that walks it, with no hand-over at all. It does so in the seat
// of a worker that is not running jobs, which it borrows with one compare-and-swap: that
// worker waits for its seat before it claims, so jobs still run at most workerCount at once,
// each in its own worker's workspace, as users that keep per-worker state expect.
#include "tasks/jobs/QeJobChain.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>

#include "base/core/QeErrnoScopeShield.h"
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
// Pauses between two looks of the command thread watching the gate (about a microsecond): each
// look takes the gate's line from the owner, who writes it several times while it walks a pass,
// and the owner walks the short passes, so a kick seen a little later costs nothing.
const uint32_t GATE_LOOK_PAUSES = 32;
// How long the command thread leaves a kicked pass to an owner that may take it up itself.
const int64_t OWNER_FIRST_NS = 1000;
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
// Most commands an owner follows after its own done signal looking for the next gate (jumps,
// calls, returns, no-ops); a list that loops without one goes back to the command thread.
const uint32_t MAX_COMMANDS_AFTER_SIGNAL = 16;

// Who runs jobs in a worker's name (its seat word).
enum QeJobSeat : uint32_t {
    QE_JOB_SEAT_IDLE,    // nobody
    QE_JOB_SEAT_WORKER,  // the worker itself
    QE_JOB_SEAT_LENT,    // the walker, in a sync
};

// Who walks the command list (the ring's walker word).
enum QeJobWalker : uint32_t {
    QE_JOB_WALKER_COMMAND_THREAD, // the command thread, wherever its cursor is
    QE_JOB_WALKER_AT_GATE,        // nobody: the cursor is at a wait-for-kick command
    QE_JOB_WALKER_OWNER,          // the owner, inside waitDone
};

// Commands the owner follows after its signal: they neither run jobs nor wait.
bool movesCursorOnly(QeJobCommandKind kind)
{
    return kind == QE_JOBCMD_NOP || kind == QE_JOBCMD_JUMP || kind == QE_JOBCMD_CALL || kind == QE_JOBCMD_RETURN ||
           kind == QE_JOBCMD_RESTART;
}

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

// A look that took longer than this had the thread off its processor (a yield that let another
// process run): it counts as this long.
const int64_t DESCHEDULED_NS = 50000;

// Watches for about `ns` of the thread's running time: a thread that gives its processor away
// between looks may not get it back for a time slice, and a watch counted in wall time would end
// while it was away, so a loaded machine would put it to sleep just before the event it watched
// for. Each look counts at least its time up to DESCHEDULED_NS, so a watch on a crowded machine
// still ends after a bounded number of looks.
template <class Ready>
bool spinFor(int64_t ns, int64_t yieldAfterNs, Ready ready)
{
    if (qeSpinUntil(64, ready))
        return true;
    if (!qeSpinningHelps())
        return false;
    int64_t spent = 0;
    int64_t last = steadyNs();
    for (;;) {
        if (qeSpinUntil(32, ready))
            return true;
        const int64_t now = steadyNs();
        spent += now - last < DESCHEDULED_NS ? now - last : DESCHEDULED_NS;
        last = now;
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
        while (!sleepOnce(ready)) {
        }
    }
    // One sleep, up to the next wake-up (none when ready already); ready's answer after it.
    template <class Ready>
    bool sleepOnce(Ready ready)
    {
        const uint32_t seen = sequence.load(std::memory_order_seq_cst);
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        const bool done = ready();
        if (!done)
            sequence.wait(seen, std::memory_order_seq_cst);
        sleepers.fetch_sub(1, std::memory_order_seq_cst);
        return done || ready();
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
    // True when somebody slept: the call then cost a system call.
    bool wake(bool all)
    {
        if (sleepers.load(std::memory_order_seq_cst) == 0)
            return false;
        sequence.fetch_add(1, std::memory_order_seq_cst);
        if (all)
            sequence.notify_all();
        else
            sequence.notify_one();
        return true;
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
    std::atomic<uint32_t> walker{QE_JOB_WALKER_COMMAND_THREAD}; // QeJobWalker
    std::atomic<uint32_t> ownerPasses{0};            // passes the owner took at the gate
    // ns from a done signal to the next kick: here, since the command thread at the gate reads
    // it, and a line the owner writes once a pass costs one transfer there, not two.
    std::atomic<int64_t> turnaround{INT64_MAX};
    QeJobWakeup gateWakeup;                          // the command thread at the kick gate
    std::atomic<uint32_t> commandSleeping{0};        // the command thread on a command to be written
    alignas(64) std::atomic<uint32_t> doneSignals{0}; // signal-done commands passed
    std::atomic<uint32_t> doneTaken{0};               // of them, those a waitDone consumed
    QeJobWakeup doneWakeup;                          // the owner in waitDone
    QeJobWakeup seatWakeup;                          // workers whose seat the walker holds
    std::atomic<int64_t> doneAt{0};                  // steady-clock ns of the last done signal
    std::atomic<int64_t> kickAt{0};                  // steady-clock ns of the last kick
    std::atomic<int64_t> passNs{0};                  // ns from the last kick to its done signal
    std::atomic<uint32_t> kicksThatWoke{0};          // kicks that found the command thread asleep

    // How long the owner watches for the done signal before it sleeps: longer than the last
    // pass took, within the bounds of the other watches.
    int64_t doneSpinNs() const
    {
        if (kickedSeldom())
            return BRIEF_SPIN_NS;
        const int64_t t = 2 * passNs.load(std::memory_order_relaxed);
        return t < SPIN_NS ? SPIN_NS : (t > LONG_SPIN_NS ? LONG_SPIN_NS : t);
    }

    // How long the command thread at the gate watches for the next kick. A kick that finds it
    // asleep pays for the wake-up's system call, many times a short pass's length: an owner
    // that kicks within a millisecond of the last done signal finds it still watching, the
    // workers sleeping (a one-job pass needs none of them). An owner kicking less often finds it
    // asleep after the brief watch.
    int64_t gateSpinNs() const { return QeJobChain::gateWatchNs(turnaround.load(std::memory_order_relaxed)); }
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

int64_t QeJobChain::gateWatchNs(int64_t turnaroundNs)
{
    if (turnaroundNs >= SLOW_TURNAROUND_NS)
        return BRIEF_SPIN_NS;
    return 2 * turnaroundNs < SPIN_NS ? SPIN_NS : 2 * turnaroundNs;
}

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
            workers[i].seat = QE_JOB_SEAT_IDLE;
        }
    }
    char commandName[32];
    qeStringFormat(commandName, sizeof(commandName), "jc_%s_cmd", name != nullptr ? name : "");
    // The command thread runs jobs in its syncs: it gets the workers' stack when that is larger.
    const uint32_t COMMAND_STACK = 0x4000u;
    commandThread = qeNewFromPool<QeThread>(
        pool, commandName, stackSize == 0 || stackSize > COMMAND_STACK ? stackSize : COMMAND_STACK);
    ring = qeNewFromPool<QeJobRing>(pool);
    events = qeNewFromPool<QeJobChainEvents>(pool);
    // The workers, the command thread and the owner: one processor each, or they take turns.
    if (ring != nullptr && workerCount + 2 > qeGetUsableProcessorCount()) {
        for (QeJobWakeup* wakeup :
             {&ring->workerWakeup, &ring->syncWakeup, &ring->gateWakeup, &ring->doneWakeup, &ring->seatWakeup})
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

uint32_t QeJobChain::getKicksThatWoke() const
{
    return ring != nullptr ? ring->kicksThatWoke.load(std::memory_order_relaxed) : 0;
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
        ring->walker.store(QE_JOB_WALKER_COMMAND_THREAD, std::memory_order_seq_cst);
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
    if (ring->gateWakeup.wake(true))
        ring->kicksThatWoke.fetch_add(1, std::memory_order_relaxed);
    return QE_OK;
}

QEerrno QeJobChain::waitDone()
{
    if (ring == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const uint32_t taken = ring->doneTaken.load(std::memory_order_relaxed);
    // The owner watches its own line and the gate's only: the counters the workers move are
    // left to them.
    QeJobRing& r = *ring;
    auto signalled = [&r, taken] { return r.doneSignals.load(std::memory_order_seq_cst) != taken; };
    auto passOpen = [&r, this] {
        return r.walker.load(std::memory_order_seq_cst) == QE_JOB_WALKER_AT_GATE &&
               r.kickCount.load(std::memory_order_seq_cst) == 0 && !isStopping();
    };
    while (!signalled()) {
        // A kicked pass nobody has taken up yet is quicker walked here than handed over.
        if (started && passOpen() && takePassForOwner()) {
            walkForOwner(taken);
            continue;
        }
        r.doneWakeup.waitUntil([&] { return signalled() || passOpen(); }, r.doneSpinNs());
    }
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
    ring->seatWakeup.wake(true);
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

QeJobChain::Worker* QeJobChain::borrowIdleSeat()
{
    for (uint32_t i = 0; i < workerCount; ++i) {
        uint32_t seat = QE_JOB_SEAT_IDLE;
        if (__atomic_load_n(&workers[i].seat, __ATOMIC_RELAXED) == QE_JOB_SEAT_IDLE &&
            __atomic_compare_exchange_n(&workers[i].seat, &seat, QE_JOB_SEAT_LENT, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_RELAXED))
            return &workers[i];
    }
    return nullptr;
}

void QeJobChain::returnSeat(Worker* worker)
{
    __atomic_store_n(&worker->seat, QE_JOB_SEAT_IDLE, __ATOMIC_SEQ_CST);
    ring->seatWakeup.wake(true);
}

QeJob* QeJobChain::takeBackUnpublished()
{
    if (written == ring->writeIndex.load(std::memory_order_relaxed))
        return nullptr;
    --written; // no worker reads a slot at or past the write count
    return ring->slots[written % RING_SLOTS].load(std::memory_order_relaxed);
}

void QeJobChain::sync()
{
    Worker* seat = borrowIdleSeat();
    QeJob* held = seat != nullptr ? takeBackUnpublished() : nullptr;
    publish();
    if (held != nullptr) {
        // Taken back before anybody saw it: it leaves the count of jobs handed out, and the
        // counters the workers watch stay untouched.
        --issued;
        if (!isStopping())
            held->entry(held, seat->workspace);
    }
    const uint32_t target = issued;
    auto allDone = [this, target] {
        return ring->finished.load(std::memory_order_seq_cst) == target || isStopping();
    };
    // Everything before the sync is published: once nothing is left to claim, only the jobs
    // running elsewhere remain.
    if (seat != nullptr) {
        while (!allDone() && runClaimed(seat->workspace, false) != 0) {
        }
        returnSeat(seat);
    }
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
    QeJobRing& r = *ring;
    r.walker.store(QE_JOB_WALKER_AT_GATE, std::memory_order_seq_cst);
    // stop() moves kickCount too, so it may stand anywhere when stopping: the gate also ends on
    // the flag, which stop() sets before it moves the count. While the owner walks a pass, the
    // gate waits for the walk to come back, parked or handed over.
    auto ready = [&r, this] {
        const uint32_t walker = r.walker.load(std::memory_order_seq_cst);
        return walker == QE_JOB_WALKER_COMMAND_THREAD ||
               (walker == QE_JOB_WALKER_AT_GATE && r.kickCount.load(std::memory_order_seq_cst) == 0) || isStopping();
    };
    for (;;) {
        // A kick that wakes this thread finds the owner walking its pass as often as not:
        // watch again after such a wake-up, so the walk comes back, and the next kick finds
        // this thread awake and costs no system call.
        if (!watchGate(ready) && !r.gateWakeup.sleepOnce(ready))
            continue;
        if (isStopping()) {
            r.kickCount.store(1, std::memory_order_seq_cst);
            return;
        }
        // An owner that waits for its pass right after the kick walks it without a hand-over:
        // it gets a moment to take it first.
        if (r.walker.load(std::memory_order_seq_cst) == QE_JOB_WALKER_AT_GATE &&
            spinFor(OWNER_FIRST_NS, r.gateWakeup.yieldAfterNs, [&r, this] {
                return r.walker.load(std::memory_order_seq_cst) != QE_JOB_WALKER_AT_GATE || isStopping();
            }))
            continue;
        uint32_t walker = QE_JOB_WALKER_AT_GATE;
        if (r.walker.compare_exchange_strong(walker, QE_JOB_WALKER_COMMAND_THREAD, std::memory_order_seq_cst)) {
            if (r.kickCount.load(std::memory_order_seq_cst) == 0) {
                r.kickCount.store(1, std::memory_order_seq_cst);
                ++cursor;
                return;
            }
            // The owner took that kick's pass and parked again in between.
            r.walker.store(QE_JOB_WALKER_AT_GATE, std::memory_order_seq_cst);
        } else if (walker == QE_JOB_WALKER_COMMAND_THREAD) {
            return; // handed back by the owner: go on at its cursor
        }
    }
}

template <class Ready>
bool QeJobChain::watchGate(Ready ready)
{
    // The owner walks a short pass in far less time than a look at the gate takes on a busy
    // processor, so this thread seldom sees the kick itself; each pass the owner takes starts
    // the watch again, and a watch ended by those passes would make the next kick wake it.
    QeJobRing& r = *ring;
    for (;;) {
        const uint32_t seen = r.ownerPasses.load(std::memory_order_relaxed);
        const int64_t watchNs = r.gateSpinNs();
        // The brief look of a seldom kicked chain stays brief.
        const uint32_t pauses = watchNs > BRIEF_SPIN_NS ? GATE_LOOK_PAUSES : 0;
        auto readyOrTaken = [&r, &ready, seen, pauses] {
            for (uint32_t i = 0; i < pauses; ++i)
                qeCpuPause();
            return ready() || r.ownerPasses.load(std::memory_order_relaxed) != seen;
        };
        if (!spinFor(watchNs, r.gateWakeup.yieldAfterNs, readyOrTaken))
            return false;
        if (ready())
            return true;
    }
}

bool QeJobChain::takePassForOwner()
{
    QeJobRing& r = *ring;
    uint32_t walker = QE_JOB_WALKER_AT_GATE;
    if (!r.walker.compare_exchange_strong(walker, QE_JOB_WALKER_OWNER, std::memory_order_seq_cst))
        return false;
    if (r.kickCount.load(std::memory_order_seq_cst) != 0) {
        parkAtGate(); // the command thread passed the gate and came back to it in between
        return false;
    }
    r.kickCount.store(1, std::memory_order_seq_cst);
    r.ownerPasses.store(r.ownerPasses.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); // the owner's own
    ++cursor;
    return true;
}

void QeJobChain::parkAtGate()
{
    ring->walker.store(QE_JOB_WALKER_AT_GATE, std::memory_order_seq_cst);
    if (ring->kickCount.load(std::memory_order_seq_cst) == 0 || isStopping())
        ring->gateWakeup.wake(true);
}

void QeJobChain::walkForOwner(uint32_t doneTaken)
{
    // Codes the chain records are nobody's to collect, on whatever thread it runs.
    QeErrnoScopeShield shield;
    uint32_t afterSignal = 0;
    while (!isStopping()) {
        uintptr_t word0, word1, address;
        qeJobCommandLoad(cursor, &word0, &word1);
        const QeJobCommandKind kind = qeJobDecodeCommand(word0, word1, &address);
        if (kind == QE_JOBCMD_WAIT_FOR_KICK) {
            publish();
            parkAtGate();
            return;
        }
        if (kind == QE_JOBCMD_WAIT_FOR_MORE || kind == QE_JOBCMD_END || kind == QE_JOBCMD_PLACEHOLDER)
            break;
        // Past its own signal the owner only looks for the next gate.
        if (ring->doneSignals.load(std::memory_order_relaxed) != doneTaken &&
            (!movesCursorOnly(kind) || ++afterSignal > MAX_COMMANDS_AFTER_SIGNAL))
            break;
        runCommand(kind, address);
    }
    publish();
    ring->walker.store(QE_JOB_WALKER_COMMAND_THREAD, std::memory_order_seq_cst);
    ring->gateWakeup.wake(true);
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

uint32_t QeJobChain::runClaimed(void* workspace, bool last)
{
    QeJobRing& r = *ring;
    QeJob* claimedJobs[MAX_CLAIM];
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
        job->entry(job, workspace);
        if (isStopping())
            break; // the claimed jobs after this one stay unrun
    }
    if (ran != 0) {
        const uint32_t done = r.finished.fetch_add(ran, std::memory_order_seq_cst) + ran;
        if (r.syncSleeping.load(std::memory_order_seq_cst) != 0 && done == r.syncTarget.load(std::memory_order_relaxed))
            r.syncWakeup.wake(false);
    }
    return ran;
}

void QeJobChain::workerLoop(Worker& worker)
{
    QeJobRing& r = *ring;
    auto hasWork = [&r, this] {
        return r.writeIndex.load(std::memory_order_seq_cst) != r.readIndex.load(std::memory_order_seq_cst) ||
               r.rangeHasJobs() || isStopping();
    };
    for (;;) {
        r.workerWakeup.waitUntil(hasWork, r.passSpinNs(), [&r] { return r.progress(); });
        // The walker holds the seat for a sync's worth of jobs at most: wait it out, asleep
        // when that is long.
        r.seatWakeup.waitUntil([&worker, this] {
            uint32_t seat = QE_JOB_SEAT_IDLE;
            return __atomic_compare_exchange_n(&worker.seat, &seat, QE_JOB_SEAT_WORKER, false, __ATOMIC_SEQ_CST,
                                               __ATOMIC_SEQ_CST) ||
                   isStopping();
        });
        if (__atomic_load_n(&worker.seat, __ATOMIC_RELAXED) != QE_JOB_SEAT_WORKER)
            return; // stopping
        // After a stop a worker runs at most one more job, and only one already published.
        const bool last = isStopping();
        runClaimed(worker.workspace, last);
        __atomic_store_n(&worker.seat, QE_JOB_SEAT_IDLE, __ATOMIC_RELEASE);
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
        // Jobs are published in runs; the commands that wait publish what is stored first.
        switch (kind) {
        case QE_JOBCMD_WAIT_FOR_MORE:
            publish();
            events->pollEvent.reset();
            events->pollEvent.wait(1);
            break;
        case QE_JOBCMD_WAIT_FOR_KICK:
            publish();
            waitForKick();
            break;
        case QE_JOBCMD_END:
        case QE_JOBCMD_PLACEHOLDER:
            publish();
            qeJobCommandWaitForChange(cursor, word0, word1, &stopping, &ring->commandSleeping);
            break;
        default:
            runCommand(kind, address);
            break;
        }
    }
}

void QeJobChain::runCommand(QeJobCommandKind kind, uintptr_t address)
{
    switch (kind) {
    case QE_JOBCMD_SIGNAL_DONE:
        publish(); // the owner may go on at once: the workers start first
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
    case QE_JOBCMD_RETURN:
        if (callDepth > 0) {
            cursor = callStack[--callDepth];
        } else {
            qeSetErrno(QE_ERANGE); // return without call: go on with the next command
            ++cursor;
        }
        break;
    case QE_JOBCMD_WAIT_FOR_KICK:
    case QE_JOBCMD_END:
    case QE_JOBCMD_PLACEHOLDER:
    case QE_JOBCMD_WAIT_FOR_MORE:
        break; // the command thread's own waits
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
