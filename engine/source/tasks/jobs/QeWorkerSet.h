// Worker sets: named queues of object jobs served by named worker threads. Any thread submits;
// pending jobs and the jobs-available event change together under the set's lock, so a worker
// that empties the list cannot miss a job submitted at the same time. While a worker watches the
// set the event may stay unset with jobs pending: the watcher takes one, and the last watcher to
// leave sets it for the rest, so a submit then costs no wake-up.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/threads/QeEvent.h"
#include "base/core/threads/QeRunLoop.h"
#include "tasks/jobs/QeWorkerJob.h"

namespace qevo {

class QeIAllocPool;
class QeLockedList;
class QeWorkerSet;
template <class T> class QeArray;

class QeWorkerThread : public QeSignalledRunLoop {
public:
    // The ordered set of served sets uses `pool`.
    QeWorkerThread(QeIAllocPool* pool, uint32_t priority, uint32_t stackSize);
    ~QeWorkerThread() override;

    // Serves `set` from now on: false when it was served already, or (33 recorded) when the
    // wait list is full (the set then stays among the served sets without its event).
    bool attach(QeWorkerSet* set);
    // Stops serving `set`: 87 (recorded) when its event was not in the wait list.
    QEerrno detach(QeWorkerSet* set);
    void requestStop(); // sets stopEvent
    uint32_t servedSetCount() const;
    uint32_t waitObjectCount() const { return waitCount; }

    bool initialise() override { return true; }
    void step() override;
    void shutdown() override {}

    // Wakes the thread when it is polling sets whose pending jobs are not ready.
    void nudge();
    // How long an idle worker watches for a new job before it sleeps, in nanoseconds; after a
    // sleep longer than SLOW_ARRIVAL_NS (jobs come once a paced frame) only BRIEF_SPIN_NS.
    static constexpr int64_t SPIN_NS = 50000;
    static constexpr int64_t SLOW_ARRIVAL_NS = 1000000;
    static constexpr int64_t BRIEF_SPIN_NS = 2000;

    // Debug queries for tests. The thread counts as asleep from just before its wait for a job
    // or a stop, so one counted sleeps unless either comes; wakeCount is how often that wait
    // has ended, pollCount how often it looked again at pending jobs that were not ready.
    bool isAsleep() const { return __atomic_load_n(&asleep, __ATOMIC_SEQ_CST) != 0; }
    uint32_t wakeCount() const { return __atomic_load_n(&wakes, __ATOMIC_SEQ_CST); }
    uint32_t pollCount() const { return __atomic_load_n(&polls, __ATOMIC_SEQ_CST); }

    uint32_t priority;
    uint32_t stackSize;

private:
    bool runOneJob();
    bool anyPending() const;
    // False when every served set is paced by its owner and between bursts.
    bool workMayCome() const;
    // Watches the served sets for a pending job for SPIN_NS (or BRIEF_SPIN_NS, or GAP_WATCH_NS
    // between bursts) at most and runs the one it saw; false when none came, another thread
    // took it, or a stop was asked for.
    bool spinForWork();
    // Claims the gap watch of each served set that may be watched for its next burst
    // (QeWorkerSet::gapWatchNs); false when it got none.
    bool claimGapWatch(int64_t now);
    bool gapWatchGoesOn(int64_t now) const; // a claimed set may still be watched
    void releaseGapWatch();
    // The longest watch, whatever the sets' bursts do.
    static constexpr int64_t MAX_GAP_WATCH_NS = 2000000;

    QeIAllocPool* pool;
    QeArray<QeWorkerSet*>* sets; // by identity (address order)
    QeEvent stopEvent;           // manual reset
    uint32_t stopRequested;      // atomic: set with stopEvent, read without its lock
    QeEvent nudgeEvent;          // auto-reset
    uint32_t idlePolling;        // atomic: the thread is between polls of not-ready jobs
    uint32_t asleep;             // atomic: in the wait for a job or a stop
    uint32_t wakes;              // atomic: waits for a job or a stop that ended
    uint32_t polls;              // atomic: looks at pending jobs that were not ready
    int64_t lastSleepNs;         // the last wait for a job, this thread only
    uint64_t gapClaims;          // served sets (by index) whose gap watch this thread holds
    QeSyncObject* waitList[64];  // stopEvent, then each served set's jobsAvailable
    uint32_t waitCount;
};

class QeWorkerSet {
public:
    // The job memory: jobPoolSize bytes taken from `pool` as a locked cyclic pool
    // "WORKER_SET_JOBS" that gives its block back when destroyed.
    QeWorkerSet(QeIAllocPool* pool, uint32_t jobPoolSize);
    ~QeWorkerSet();
    QeWorkerSet(const QeWorkerSet&) = delete;
    QeWorkerSet& operator=(const QeWorkerSet&) = delete;

    bool isValid() const;
    uint32_t workerCount() const; // 0 when not active
    // Sets the job's state to 1 and queues it; with no worker (or not active) runs it at once
    // on the calling thread with no worker and sets its state to 0. 12 when the job memory is
    // full (the job is not queued and its state stays 1).
    QEerrno submit(QeWorkerJob* job);
    // The oldest ready job, removed from pending; null when none is ready.
    QeWorkerJob* takeJob();
    // The same among the jobs `accept` (context) returns true for: a thread waiting for its own
    // jobs can run them itself instead of watching the workers.
    QeWorkerJob* takeJob(bool (*accept)(const QeWorkerJob* job, void* context), void* context);
    // Takes one such job, runs it on the calling thread and sets its state to 0; false when
    // none was queued.
    bool runTakenJob(bool (*accept)(const QeWorkerJob* job, void* context), void* context);
    void detachAll();
    QEerrno addWorker(QeWorkerThread* worker); // after the worker accepted the set
    QeEvent& getJobsAvailable() { return jobsAvailable; }
    // The locked cyclic pool "WORKER_SET_JOBS" that holds the pending list's nodes; null when
    // its block could not be had.
    QeIAllocPool* getJobMemory() const { return jobMemory; }
    // Jobs queued and not taken, ready or not; read without the lock.
    bool hasPending() const { return __atomic_load_n(&pendingCount, __ATOMIC_ACQUIRE) != 0; }
    void setActive(bool value) { active = value; }
    // An owner that hands out its jobs in bursts (a physics step's phases, one step a frame)
    // marks each burst; calls nest. Once a set has seen a burst, its idle workers watch for new
    // jobs only inside one and otherwise sleep at once: between bursts the next job is a frame
    // away, and watching for it only takes processor time from the threads that make the frame.
    void beginBurst();
    void beginBurst(int64_t now); // the same with the clock read by the caller
    void endBurst();
    // When bursts begin within GAP_WATCH_NS of each other (an owner stepping flat out), a
    // worker that slept after a burst's jobs would make the next burst's first job wait for a
    // wake-up. One worker then watches on: to the end of an open burst (GAP_WATCH_NS is
    // returned), and between bursts until the next is a whole gap late, never longer than
    // GAP_WATCH_NS: how long from `now`. 0 for a set never paced and for bursts that come less
    // often (one a paced frame), between which the workers sleep at once.
    int64_t gapWatchNs(int64_t now) const;
    static constexpr int64_t GAP_WATCH_NS = 1000000;
    // A worker watching the set for a job: while one watches, a submit wakes no sleeping worker,
    // since the watcher takes the job. endWatch takes a ready job when `take` says so (null when
    // none), and the last watcher to leave sets the jobs-available event for jobs still pending.
    void beginWatch();
    QeWorkerJob* endWatch(bool take);
    // The one worker that may watch the set between its bursts: false when another holds it.
    bool claimGapWatch();
    void releaseGapWatch();
    bool hasGapWatcher() const { return __atomic_load_n(&gapWatcher, __ATOMIC_ACQUIRE) != 0; }
    // True while a burst is open, or for a set whose owner never marked one.
    bool mayGetJobsSoon() const
    {
        return __atomic_load_n(&paced, __ATOMIC_RELAXED) == 0 || __atomic_load_n(&bursts, __ATOMIC_ACQUIRE) != 0;
    }

private:
    QeIAllocPool* pool;
    bool active;
    QeIAllocPool* jobMemory;         // locked cyclic pool over its own block
    QeArray<QeWorkerThread*>* workers; // by identity
    QeLockedList* pending;           // nodes from jobMemory
    QeEvent jobsAvailable;           // manual reset: set while jobs are pending
    QeCriticalSection lock;          // pending with pendingCount and jobsAvailable
    uint32_t pendingCount;           // changed under the lock; read without it
    uint32_t paced;                  // atomic: a burst was ever begun
    uint32_t bursts;                 // atomic: bursts begun and not ended
    uint32_t gapWatcher;             // atomic: a worker holds the watch between bursts
    int64_t lastBurstNs;             // atomic: when the last outermost burst began
    int64_t lastGapNs;               // atomic: between the last two outermost bursts, 0 unknown
    int64_t burstGapNs;              // atomic: the longer of the last two such gaps
    uint32_t watchers;               // workers watching, under the lock
    bool eventSet;                   // jobsAvailable is set, under the lock
    void setJobsAvailable();         // under the lock
};

// Words of the "priority" attributes, without regard to case: "idle" 0, "lowest" 1,
// "belowNormal" 2, "normal" 3, "aboveNormal" 4, "highest" 5, "timeCritical" 6; others 3.
uint32_t qeParseThreadPriority(const char* word);

} // namespace qevo
