// Worker sets and worker threads. A worker sleeps in one wait over its stop event and the
// jobs-available events of its sets; a set's event stays set while jobs are pending, even when
// none is ready, so a worker that finds only jobs that are not ready polls again after a short
// wait instead of spinning, and a submit wakes it early. A worker that has just run a job takes
// the next ready one without going through the wait, and an idle one watches the pending
// counts briefly before sleeping: a stream of short jobs then costs neither side a sleep and a
// wake-up per job, and the event's lock is not fought over.
#include "tasks/jobs/QeWorkerSet.h"

#include "base/core/QeAssert.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/memory/QeMemoryCyclic.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/threads/QeCpuPause.h"
#include "base/core/threads/QeThread.h"
#include "platform/win32/W32Clock.h"
#include "tasks/messaging/QeLockedList.h"

#include <thread>

namespace qevo {

namespace {

// Longest pause between polls of pending jobs that are not ready, in milliseconds.
const uint32_t MAX_POLL_PAUSE_MS = 4;

// Inserts `value` keeping the array in address order; false when it is there already.
template <class T>
bool insertByIdentity(QeArray<T*>* array, T* value, QEerrno* err)
{
    uint32_t at = 0;
    for (; at < array->size(); ++at) {
        if ((*array)[at] == value)
            return false;
        if ((*array)[at] > value)
            break;
    }
    *err = array->insertAt(at, value);
    return *err == QE_OK;
}

} // namespace

uint32_t qeParseThreadPriority(const char* word)
{
    static const struct {
        const char* word;
        uint32_t level;
    } words[] = {{"idle", 0},        {"lowest", 1},  {"belowNormal", 2},  {"normal", 3},
                 {"aboveNormal", 4}, {"highest", 5}, {"timeCritical", 6}};
    for (const auto& w : words) {
        if (word != nullptr && qeStringCompareNoCase(word, w.word) == 0)
            return w.level;
    }
    return 3;
}

// ---- worker thread ----

QeWorkerThread::QeWorkerThread(QeIAllocPool* poolIn, uint32_t priorityIn, uint32_t stackSizeIn)
    : priority(priorityIn), stackSize(stackSizeIn), pool(poolIn), sets(nullptr), stopEvent(false, false),
      stopRequested(0), nudgeEvent(true, false), idlePolling(0), asleep(0), wakes(0), polls(0), lastSleepNs(0), gapClaims(0), waitList(),
      waitCount(1)
{
    sets = qeNewFromPool<QeArray<QeWorkerSet*>>(pool, *pool);
    waitList[0] = &stopEvent;
}

QeWorkerThread::~QeWorkerThread()
{
    qeDeleteFromPool(pool, sets);
}

bool QeWorkerThread::attach(QeWorkerSet* set)
{
    if (sets == nullptr)
        return false;
    QEerrno err = QE_OK;
    if (!insertByIdentity(sets, set, &err))
        return false;
    if (waitCount == QE_MAX_WAIT_OBJECTS) {
        qeSetErrno(QE_EDOM);
        return false;
    }
    waitList[waitCount++] = &set->getJobsAvailable();
    return true;
}

QEerrno QeWorkerThread::detach(QeWorkerSet* set)
{
    if (sets != nullptr) {
        for (uint32_t i = 0; i < sets->size(); ++i) {
            if ((*sets)[i] == set) {
                sets->eraseAt(i);
                break;
            }
        }
    }
    QeSyncObject* event = &set->getJobsAvailable();
    for (uint32_t i = 1; i < waitCount; ++i) {
        if (waitList[i] != event)
            continue;
        for (uint32_t j = i + 1; j < waitCount; ++j)
            waitList[j - 1] = waitList[j];
        waitList[--waitCount] = nullptr;
        return QE_OK;
    }
    return qeSetErrno(QE_ENOATTR);
}

void QeWorkerThread::requestStop()
{
    __atomic_store_n(&stopRequested, 1u, __ATOMIC_RELEASE);
    stopEvent.set();
}

uint32_t QeWorkerThread::servedSetCount() const
{
    return sets != nullptr ? sets->size() : 0;
}

void QeWorkerThread::nudge()
{
    if (__atomic_load_n(&idlePolling, __ATOMIC_SEQ_CST) != 0)
        nudgeEvent.set();
}

bool QeWorkerThread::runOneJob()
{
    for (uint32_t i = 0; sets != nullptr && i < sets->size(); ++i) {
        QeWorkerJob* job = (*sets)[i]->takeJob();
        if (job != nullptr) {
            job->run(this);
            job->setState(0);
            return true;
        }
    }
    return false;
}

bool QeWorkerThread::anyPending() const
{
    for (uint32_t i = 0; sets != nullptr && i < sets->size(); ++i) {
        if ((*sets)[i]->hasPending())
            return true;
    }
    return false;
}

bool QeWorkerThread::workMayCome() const
{
    for (uint32_t i = 0; sets != nullptr && i < sets->size(); ++i) {
        if ((*sets)[i]->mayGetJobsSoon())
            return true;
    }
    return false;
}

bool QeWorkerThread::claimGapWatch(int64_t now)
{
    for (uint32_t i = 0; i < sets->size() && i < 64; ++i) {
        QeWorkerSet* set = (*sets)[i];
        if (set->gapWatchNs(now) > 0 && set->claimGapWatch())
            gapClaims |= uint64_t(1) << i;
    }
    return gapClaims != 0;
}

bool QeWorkerThread::gapWatchGoesOn(int64_t now) const
{
    for (uint32_t i = 0; gapClaims != 0 && i < sets->size() && i < 64; ++i) {
        if ((gapClaims & (uint64_t(1) << i)) != 0 && (*sets)[i]->gapWatchNs(now) > 0)
            return true;
    }
    return false;
}

void QeWorkerThread::releaseGapWatch()
{
    for (uint32_t i = 0; gapClaims != 0 && i < sets->size() && i < 64; ++i) {
        if ((gapClaims & (uint64_t(1) << i)) != 0)
            (*sets)[i]->releaseGapWatch();
    }
    gapClaims = 0;
}

bool QeWorkerThread::spinForWork()
{
    if (!qeSpinningHelps())
        return false;
    const int64_t burstLimit = lastSleepNs > SLOW_ARRIVAL_NS ? BRIEF_SPIN_NS : SPIN_NS;
    // Past the ordinary watch, one worker of a set whose bursts come flat out watches on, to
    // the end of the burst and across the gap to the next; the others would only take
    // processor time from the threads that make the frame.
    const int64_t start = w32::queryPerformanceCounter();
    bool gapTried = false;
    auto goesOn = [&](int64_t now) -> bool {
        const int64_t elapsed = now - start;
        if (elapsed < burstLimit && workMayCome())
            return true;
        if (!gapTried) {
            gapTried = true;
            claimGapWatch(now);
        }
        return elapsed < MAX_GAP_WATCH_NS && gapWatchGoesOn(now);
    };
    if (!goesOn(start))
        return false;
    QeWorkerJob* job = nullptr;
    bool watching = true;
    while (job == nullptr && watching) {
        for (uint32_t i = 0; i < sets->size(); ++i)
            (*sets)[i]->beginWatch();
        bool seen = false;
        for (;;) {
            if (__atomic_load_n(&stopRequested, __ATOMIC_ACQUIRE) != 0)
                break;
            if (anyPending()) {
                seen = true;
                break;
            }
            if (!goesOn(w32::queryPerformanceCounter()))
                break;
            for (int i = 0; i < 16; ++i)
                qeCpuPause();
            // The submitting thread may share this processor: let it run.
            std::this_thread::yield();
        }
        // The job this watch saw is taken as the watch ends, so the wake the set owes its
        // sleeping workers is for the jobs left.
        for (uint32_t i = 0; i < sets->size(); ++i) {
            QeWorkerJob* taken = (*sets)[i]->endWatch(seen && job == nullptr);
            job = job != nullptr ? job : taken;
        }
        // A job another thread took first (a worker, or an owner running its own) leaves the
        // watch to go on: the next one may be a moment away. Jobs still pending are not ready,
        // which the polling in step() waits for.
        watching = seen && job == nullptr && !anyPending();
    }
    releaseGapWatch();
    if (job == nullptr)
        return false;
    job->run(this);
    job->setState(0);
    return true;
}

void QeWorkerThread::step()
{
    // The stop event is looked at only in the wait below: a stop request goes there first.
    if (__atomic_load_n(&stopRequested, __ATOMIC_ACQUIRE) == 0) {
        if (runOneJob())
            return;
        // Nothing ready. With nothing pending at all, a new job may be a moment away; pending
        // jobs that are not ready go to the polling below.
        if (!anyPending() && spinForWork())
            return;
    }
    uint32_t index = 0;
    const int64_t sleptAt = w32::queryPerformanceCounter();
    __atomic_store_n(&asleep, 1u, __ATOMIC_SEQ_CST);
    const QEerrno waited = qeWaitForMultiple(waitList, waitCount, QE_WAIT_INFINITE, false, &index);
    __atomic_store_n(&asleep, 0u, __ATOMIC_SEQ_CST);
    lastSleepNs = w32::queryPerformanceCounter() - sleptAt;
    __atomic_add_fetch(&wakes, 1u, __ATOMIC_SEQ_CST);
    if (waited != QE_OK)
        return;
    if (waitList[index]->sameHandle(stopEvent.getHandle())) {
        stop();
        return;
    }
    if (runOneJob())
        return;
    // Only jobs that are not ready are pending: pause before polling again. A submit nudges
    // the thread, so a new ready job does not wait for the pause.
    uint32_t pauseMs = 1;
    __atomic_store_n(&idlePolling, 1u, __ATOMIC_SEQ_CST);
    while (!runOneJob()) {
        __atomic_add_fetch(&polls, 1u, __ATOMIC_RELAXED);
        QeSyncObject* objects[2] = {&stopEvent, &nudgeEvent};
        uint32_t woke = 0;
        const QEerrno err = qeWaitForMultiple(objects, 2, pauseMs, false, &woke);
        if (err == QE_OK && woke == 0)
            break; // stopping: the next step sees the stop event
        if (err == QE_ETIMEDOUT) {
            // Nothing pending any more: back to the blocking wait.
            if (qeWaitForMultiple(waitList + 1, waitCount - 1, 0, false, nullptr) != QE_OK)
                break;
            if (pauseMs < MAX_POLL_PAUSE_MS)
                pauseMs *= 2;
        }
    }
    __atomic_store_n(&idlePolling, 0u, __ATOMIC_SEQ_CST);
}

// ---- worker set ----

QeWorkerSet::QeWorkerSet(QeIAllocPool* poolIn, uint32_t jobPoolSize)
    : pool(poolIn), active(true), jobMemory(nullptr), workers(nullptr), pending(nullptr),
      jobsAvailable(false, false), pendingCount(0), paced(0), bursts(0), gapWatcher(0), lastBurstNs(0), lastGapNs(0), burstGapNs(0), watchers(0), eventSet(false)
{
    void* block = pool->allocate(jobPoolSize, 1);
    if (block != nullptr) {
        // Jobs are mostly taken in the order they were submitted, which suits a ring. The owning
        // form gives the block back to `pool` when the job memory is destroyed.
        jobMemory = qeNewFromPool<QeMemoryCyclicLocked>(pool, block, jobPoolSize, QeAllocDesc(), pool);
        if (jobMemory != nullptr)
            jobMemory->setName("WORKER_SET_JOBS");
        else
            pool->deallocate(block);
    }
    workers = qeNewFromPool<QeArray<QeWorkerThread*>>(pool, *pool);
    if (jobMemory != nullptr)
        pending = qeNewFromPool<QeLockedList>(pool, jobMemory);
}

QeWorkerSet::~QeWorkerSet()
{
    detachAll();
    // Jobs still pending are not run.
    qeDeleteFromPool(pool, pending);
    qeDeleteFromPool(pool, workers);
    qeDeleteFromPool(pool, jobMemory);
}

bool QeWorkerSet::isValid() const
{
    return jobMemory != nullptr && workers != nullptr && pending != nullptr;
}

uint32_t QeWorkerSet::workerCount() const
{
    return active && workers != nullptr ? workers->size() : 0;
}

QEerrno QeWorkerSet::addWorker(QeWorkerThread* worker)
{
    if (workers == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = QE_OK;
    insertByIdentity(workers, worker, &err);
    return err;
}

QEerrno QeWorkerSet::submit(QeWorkerJob* job)
{
    job->setState(1);
    if (workerCount() == 0) {
        job->run(nullptr);
        job->setState(0);
        return QE_OK;
    }
    if (pending == nullptr)
        return qeSetErrno(QE_ENOMEM);
    lock.lock();
    const QEerrno err = pending->push(job);
    // The event is already set while anything pends: only the first job has to set it. A worker
    // watching the set takes the job without the event, and sets it for any jobs it leaves.
    if (err == QE_OK && __atomic_fetch_add(&pendingCount, 1u, __ATOMIC_RELEASE) == 0 && watchers == 0)
        setJobsAvailable();
    lock.unlock();
    if (err == QE_OK) {
        for (uint32_t i = 0; i < workers->size(); ++i)
            (*workers)[i]->nudge();
    }
    return err;
}

void QeWorkerSet::beginBurst()
{
    beginBurst(w32::queryPerformanceCounter());
}

void QeWorkerSet::beginBurst(int64_t now)
{
    __atomic_store_n(&paced, 1u, __ATOMIC_RELAXED);
    if (__atomic_fetch_add(&bursts, 1u, __ATOMIC_RELEASE) == 0) {
        // The longer of the last two gaps: a frame's sub-steps follow one another closely, the
        // next frame's first one comes later.
        const int64_t last = __atomic_exchange_n(&lastBurstNs, now, __ATOMIC_RELAXED);
        const int64_t gap = last != 0 && now > last ? now - last : 0;
        const int64_t before = __atomic_exchange_n(&lastGapNs, gap, __ATOMIC_RELAXED);
        __atomic_store_n(&burstGapNs, gap != 0 && before > gap ? before : gap, __ATOMIC_RELAXED);
    }
}

int64_t QeWorkerSet::gapWatchNs(int64_t now) const
{
    const int64_t gap = __atomic_load_n(&burstGapNs, __ATOMIC_RELAXED);
    if (__atomic_load_n(&paced, __ATOMIC_RELAXED) == 0 || gap <= 0 || gap > GAP_WATCH_NS)
        return 0;
    if (__atomic_load_n(&bursts, __ATOMIC_ACQUIRE) != 0)
        return GAP_WATCH_NS;
    const int64_t left = __atomic_load_n(&lastBurstNs, __ATOMIC_RELAXED) + 2 * gap - now;
    return left <= 0 ? 0 : left < GAP_WATCH_NS ? left : GAP_WATCH_NS;
}

void QeWorkerSet::endBurst()
{
    QE_ASSERT(__atomic_load_n(&bursts, __ATOMIC_ACQUIRE) != 0);
    __atomic_sub_fetch(&bursts, 1u, __ATOMIC_RELEASE);
}

QeWorkerJob* QeWorkerSet::takeJob()
{
    return takeJob(nullptr, nullptr);
}

bool QeWorkerSet::runTakenJob(bool (*accept)(const QeWorkerJob* job, void* context), void* context)
{
    QeWorkerJob* job = takeJob(accept, context);
    if (job == nullptr)
        return false;
    job->run(nullptr);
    job->setState(0);
    return true;
}

QeWorkerJob* QeWorkerSet::takeJob(bool (*accept)(const QeWorkerJob* job, void* context), void* context)
{
    if (pending == nullptr || !hasPending())
        return nullptr;
    struct Filter {
        bool (*accept)(const QeWorkerJob*, void*);
        void* context;
    } filter = {accept, context};
    auto readyAndAccepted = [](void* item, void* data) {
        const Filter* f = static_cast<const Filter*>(data);
        QeWorkerJob* job = static_cast<QeWorkerJob*>(item);
        return (f->accept == nullptr || f->accept(job, f->context)) && job->isReady();
    };
    lock.lock();
    QeWorkerJob* job = static_cast<QeWorkerJob*>(pending->takeFirstMatching(readyAndAccepted, &filter));
    if (job != nullptr && __atomic_sub_fetch(&pendingCount, 1u, __ATOMIC_RELEASE) == 0) {
        jobsAvailable.reset();
        eventSet = false;
    }
    lock.unlock();
    return job;
}

void QeWorkerSet::setJobsAvailable()
{
    jobsAvailable.set();
    eventSet = true;
}

bool QeWorkerSet::claimGapWatch()
{
    uint32_t expected = 0;
    return __atomic_compare_exchange_n(&gapWatcher, &expected, 1u, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED);
}

void QeWorkerSet::releaseGapWatch()
{
    __atomic_store_n(&gapWatcher, 0u, __ATOMIC_RELEASE);
}

void QeWorkerSet::beginWatch()
{
    lock.lock();
    ++watchers;
    lock.unlock();
}

QeWorkerJob* QeWorkerSet::endWatch(bool take)
{
    lock.lock();
    QeWorkerJob* job = take ? takeJob() : nullptr;
    QE_ASSERT(watchers != 0);
    --watchers;
    // Jobs submitted while the set was watched set no event: the last watcher owes it.
    if (watchers == 0 && !eventSet && pendingCount != 0)
        setJobsAvailable();
    lock.unlock();
    return job;
}

void QeWorkerSet::detachAll()
{
    if (workers == nullptr)
        return;
    for (uint32_t i = 0; i < workers->size(); ++i)
        (*workers)[i]->detach(this);
    workers->clear();
}

} // namespace qevo
