// Job chain threads. The ring has one producer, the command thread: it stores a job into its
// slot and then releases the ring semaphore, so every token a worker takes stands for a filled
// slot. stop() never pushes into the ring; it wakes the workers with extra tokens instead, and a
// worker that wakes while stopping takes a job only from a filled slot.
#include "engine/systems/jobs/QeJobChain.h"

#include "base/core/text/QeStringUtil.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/threads/QeCpuPause.h"
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/threads/QeEvent.h"
#include "base/core/threads/QeSemaphore.h"
#include "base/core/threads/QeThread.h"
#include "engine/systems/jobs/QeJob.h"
#include "engine/systems/jobs/QeJobCommandWait.h"
#include "platform/win32/W32Clock.h"

namespace qevo {

// The ring's semaphore counts filled slots (plus stop()'s wake-up tokens). An atomic count in
// front of the QeSemaphore keeps the common case free of locks: a worker takes a token from
// the count when one is there (spinning briefly for one), and only sleeps on the semaphore
// when the count goes negative; a release wakes exactly as many sleepers as it must.
struct QeJobRing {
    explicit QeJobRing(uint32_t workerCount)
        : semaphore(0, static_cast<int32_t>(workerCount)), available(0), writeIndex(0), readIndex(0), slots()
    {
    }
    void release(int32_t n)
    {
        const int32_t before = __atomic_fetch_add(&available, n, __ATOMIC_SEQ_CST);
        const int32_t sleepers = before < 0 ? (-before < n ? -before : n) : 0;
        if (sleepers > 0)
            semaphore.release(sleepers);
    }
    QEerrno wait()
    {
        const bool took = qeSpinUntil(SPIN_ROUNDS - 1, [this] {
            int32_t count = __atomic_load_n(&available, __ATOMIC_RELAXED);
            return count > 0 && __atomic_compare_exchange_n(&available, &count, count - 1, false, __ATOMIC_SEQ_CST,
                                                            __ATOMIC_RELAXED);
        });
        if (took)
            return QE_OK;
        if (__atomic_fetch_sub(&available, 1, __ATOMIC_SEQ_CST) > 0)
            return QE_OK;
        return semaphore.wait(QE_WAIT_INFINITE);
    }

    static const int SPIN_ROUNDS = 512;
    // The counters each live on a cache line of their own: the command thread moves
    // writeIndex, the workers readIndex, and both sides the token count.
    QeSemaphore semaphore;             // sleeping workers; at most one unit per worker
    alignas(64) int32_t available;     // tokens; negative: that many workers sleep
    alignas(64) uint32_t writeIndex;
    alignas(64) uint32_t readIndex;
    alignas(64) QeJob* slots[QeJobChain::RING_SLOTS]; // null = empty
};

struct QeJobChainSync {
    QeJobChainSync() : doneSemaphore(0, 2), kickEvent(false, false), allDoneEvent(false, true), pollEvent(false, false) {}
    QeSemaphore doneSemaphore;
    QeEvent kickEvent;    // manual reset
    QeEvent allDoneEvent; // manual reset; set while no job is pending
    QeEvent pollEvent;    // manual reset
    QeCriticalSection lock; // pending with allDoneEvent
};

// Briefly polls `ready` before a blocking wait: a pass of tiny jobs ends a few microseconds
// after it starts, far sooner than a sleeping thread is woken. Bounded, so an idle chain still
// blocks at once in effect.
template <class Ready>
static bool spinUntil(Ready ready)
{
    return qeSpinUntil(2048, ready);
}

QeJobChain::QeJobChain(QeIAllocPool* poolIn, uint32_t count, const char* name, uint32_t stackSize)
    : pool(poolIn), workspaces(nullptr), workers(nullptr), workerCount(count < 1 ? 1 : count),
      commandThread(nullptr), ring(nullptr), claimed(false), started(false), sync(nullptr), kickCount(1),
      pending(0), doneSignals(0), doneTaken(0), cursor(builtInList), callStack(), callDepth(0), stopping(false), builtInList()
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
    ring = qeNewFromPool<QeJobRing>(pool, workerCount);
    sync = qeNewFromPool<QeJobChainSync>(pool);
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
    qeDeleteFromPool(pool, sync);
}

bool QeJobChain::isValid() const
{
    if (workspaces == nullptr || workers == nullptr || commandThread == nullptr || ring == nullptr || sync == nullptr)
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
    return __atomic_load_n(&kickCount, __ATOMIC_SEQ_CST);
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
    __atomic_sub_fetch(&kickCount, 1, __ATOMIC_SEQ_CST);
    sync->kickEvent.set();
    return QE_OK;
}

QEerrno QeJobChain::waitDone()
{
    if (sync == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // doneSignals runs ahead of the semaphore, so the wait below rarely has to sleep.
    spinUntil([this] { return __atomic_load_n(&doneSignals, __ATOMIC_ACQUIRE) != doneTaken; });
    const QEerrno err = sync->doneSemaphore.wait(QE_WAIT_INFINITE);
    if (err == QE_OK)
        ++doneTaken;
    return err;
}

QEerrno QeJobChain::stop()
{
    // Only the first stop wakes the threads, so repeated stops never add tokens.
    if (__atomic_exchange_n(&stopping, true, __ATOMIC_SEQ_CST) || !started)
        return QE_OK;
    __atomic_sub_fetch(&kickCount, 1, __ATOMIC_SEQ_CST);
    sync->kickEvent.set();
    sync->pollEvent.set();
    qeJobCommandWakeAll();
    // A sync in progress would otherwise wait for jobs that the stopping workers leave unrun.
    sync->lock.lock();
    sync->allDoneEvent.set();
    sync->lock.unlock();
    ring->release(static_cast<int32_t>(workerCount));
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
    if (sync != nullptr)
        sync->pollEvent.set();
}

void QeJobChain::runJob(QeJob* job)
{
    if (isStopping())
        return;
    // pending moves atomically; allDoneEvent changes only under the lock and only to match
    // pending as it stands then, so a sync never sees "all done" while a pushed job is pending.
    if (__atomic_fetch_add(&pending, 1u, __ATOMIC_SEQ_CST) == 0) {
        sync->lock.lock();
        // Tested under the lock that stop() sets the event under: once stopping, nothing
        // resets it again and leaves a sync waiting for workers that have ended.
        if (__atomic_load_n(&pending, __ATOMIC_SEQ_CST) != 0 && !isStopping())
            sync->allDoneEvent.reset();
        sync->lock.unlock();
    }
    push(job);
}

void QeJobChain::push(QeJob* job)
{
    uint32_t w = __atomic_load_n(&ring->writeIndex, __ATOMIC_SEQ_CST);
    while (!__atomic_compare_exchange_n(&ring->writeIndex, &w, (w + 1) % RING_SLOTS, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST)) {
    }
    // One slot stays empty between writer and reader, so a full ring is told from an empty one.
    // A full ring empties quickly while the workers run: give them the processor first and
    // sleep in 1 ms steps only when that is not enough.
    for (uint32_t waits = 0; __atomic_load_n(&ring->slots[(w + 1) % RING_SLOTS], __ATOMIC_ACQUIRE) != nullptr; ++waits) {
        if (isStopping())
            return; // the workers are ending and will not free the slot
        w32::sleep(waits < 200 ? 0 : 1);
    }
    __atomic_store_n(&ring->slots[w], job, __ATOMIC_RELEASE);
    ring->release(1);
}

void QeJobChain::finishJob()
{
    if (__atomic_sub_fetch(&pending, 1u, __ATOMIC_SEQ_CST) == 0) {
        sync->lock.lock();
        if (__atomic_load_n(&pending, __ATOMIC_SEQ_CST) == 0)
            sync->allDoneEvent.set();
        sync->lock.unlock();
    }
}

QeJob* QeJobChain::takeAfterStop()
{
    uint32_t r = __atomic_load_n(&ring->readIndex, __ATOMIC_SEQ_CST);
    for (;;) {
        if (__atomic_load_n(&ring->slots[r], __ATOMIC_ACQUIRE) == nullptr)
            return nullptr;
        if (__atomic_compare_exchange_n(&ring->readIndex, &r, (r + 1) % RING_SLOTS, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return __atomic_exchange_n(&ring->slots[r], nullptr, __ATOMIC_ACQ_REL);
    }
}

void QeJobChain::workerLoop(Worker& worker)
{
    for (;;) {
        if (ring->wait() != QE_OK)
            return;
        if (isStopping()) {
            QeJob* job = takeAfterStop();
            if (job != nullptr) {
                job->entry(job, worker.workspace);
                finishJob();
            }
            return;
        }
        uint32_t r = __atomic_load_n(&ring->readIndex, __ATOMIC_SEQ_CST);
        while (!__atomic_compare_exchange_n(&ring->readIndex, &r, (r + 1) % RING_SLOTS, false, __ATOMIC_SEQ_CST,
                                            __ATOMIC_SEQ_CST)) {
        }
        QeJob* job = __atomic_exchange_n(&ring->slots[r], nullptr, __ATOMIC_ACQ_REL);
        if (job == nullptr)
            return; // only after a stop took this slot's job
        job->entry(job, worker.workspace);
        finishJob();
        if (isStopping())
            return;
    }
}

void QeJobChain::commandLoop()
{
    while (!isStopping()) {
        uintptr_t word0, word1, address;
        qeJobCommandLoad(cursor, &word0, &word1);
        switch (qeJobDecodeCommand(word0, word1, &address)) {
        case QE_JOBCMD_WAIT_FOR_MORE:
            sync->pollEvent.reset();
            sync->pollEvent.wait(1);
            break;
        case QE_JOBCMD_SIGNAL_DONE:
            __atomic_add_fetch(&doneSignals, 1u, __ATOMIC_RELEASE);
            sync->doneSemaphore.release(1);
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
            if (!spinUntil([this] { return __atomic_load_n(&pending, __ATOMIC_SEQ_CST) == 0; }))
                sync->allDoneEvent.wait(QE_WAIT_INFINITE);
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
            for (uintptr_t i = 0; i < desc->count; ++i)
                runJob(desc->jobs + i);
            ++cursor;
            break;
        }
        case QE_JOBCMD_WAIT_FOR_KICK:
            // stop() moves kickCount too, so it may stand anywhere when stopping: the gate ends on
            // the flag. The flag is tested after the reset and stop() sets it before the event,
            // so a stop that lands on either side of the reset is seen.
            sync->kickEvent.reset();
            spinUntil([this] { return __atomic_load_n(&kickCount, __ATOMIC_SEQ_CST) == 0 || isStopping(); });
            while (__atomic_load_n(&kickCount, __ATOMIC_SEQ_CST) != 0 && !isStopping())
                sync->kickEvent.wait(QE_WAIT_INFINITE);
            __atomic_store_n(&kickCount, 1, __ATOMIC_SEQ_CST);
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
            qeJobCommandWaitForChange(cursor, word0, word1, &stopping);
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
