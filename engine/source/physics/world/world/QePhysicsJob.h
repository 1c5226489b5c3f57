// The jobs the physics world runs on its worker sets, and the per-set group of them an owner
// starts and waits for. Each job signals its completion event after its work; the owner resets
// the events, submits the jobs and waits for all of them at once, so no job is read before it
// has finished.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/threads/QeEvent.h"
#include "base/core/threads/QeSyncObjectList.h"
#include "tasks/jobs/QeWorkerJob.h"

namespace qevo {

class QeIAllocPool;
class QeWorkerSet;
class QePhysicsCollisionWorld;
class QePhysicsDynamicsWorld;

class QePhysicsJob : public QeWorkerJob {
public:
    explicit QePhysicsJob(uint32_t index) : index(index) {} // auto-reset event, not signalled
    // Runs the work, then signals completion.
    void execute() final;
    virtual void work() = 0;

    QeEvent completion;
    uint32_t index; // the worker share (list, solver, collision worker) the job runs
};

// A core-world job: "PhysicsIntegratorJob" runs one integrator list, "PhysicsSolveJob" one
// solver's islands; both are the same call on a different share.
class QePhysicsCoreJob : public QePhysicsJob {
public:
    typedef void (QePhysicsDynamicsWorld::*Share)(uint32_t index);

    QePhysicsCoreJob(QePhysicsDynamicsWorld* core, uint32_t index, const char* name, Share share)
        : QePhysicsJob(index), core(core), name(name), share(share)
    {
    }
    void work() override;
    const char* getName() const override { return name; }
    uint32_t getSize() const override { return sizeof(*this); }

    QePhysicsDynamicsWorld* core;
    const char* name; // static text
    Share share;
};

class QePhysicsCollisionJob : public QePhysicsJob {
public:
    QePhysicsCollisionJob(QePhysicsCollisionWorld* world, uint32_t index) : QePhysicsJob(index), world(world) {}
    void work() override;
    const char* getName() const override { return "PhysicsCollisionJob"; }
    uint32_t getSize() const override { return sizeof(*this); }

    QePhysicsCollisionWorld* world;
};

// One owner's jobs on one worker set: as many as the set's workers plus the extra ones (one
// without a set, run inline), never more than the wait list holds, so every job started is
// waited for.
class QePhysicsJobGroup {
public:
    typedef QePhysicsJob* (*MakeJob)(QeIAllocPool* allocator, void* context, uint32_t index);

    // extraJobs: jobs beyond one per worker (the core world's groups have one more).
    QePhysicsJobGroup(QeWorkerSet* set, uint32_t maxJobs, QeIAllocPool* allocator, MakeJob make, void* context,
                      uint32_t extraJobs = 1);
    ~QePhysicsJobGroup();
    QePhysicsJobGroup(const QePhysicsJobGroup&) = delete;
    QePhysicsJobGroup& operator=(const QePhysicsJobGroup&) = delete;

    // Remakes the jobs when the set's worker count changed since the last build; 12 without
    // memory (the group then has no jobs and runs nothing).
    QEerrno rebuild();
    // Submits every job but the first, then runs the first on the calling thread (all inline
    // without a set); the set's error when a submission failed. A process held to one processor
    // runs the jobs inline too, in order, with the same split as its workers would get: handing
    // them to a worker on that core only adds thread switches.
    QEerrno start();
    // Waits for every started job; 0 when none is running. Jobs of the group no worker has taken
    // yet run on the waiting thread first: a worker that is slow to wake then costs nothing. The
    // jobs workers took are watched for WATCH_NS before the thread sleeps on their events.
    QEerrno wait();
    static constexpr int64_t WATCH_NS = 100000;

    bool usesJobs() const { return set != nullptr; }
    QeWorkerSet* getSet() const { return set; }
    uint32_t getJobCount() const { return jobCount; }
    uint32_t getCachedCount() const { return cachedCount; }
    QePhysicsJob* getJob(uint32_t index) const { return index < jobCount ? jobs[index] : nullptr; }

private:
    void destroyJobs();
    void runUntakenJobs();
    bool allDone() const;
    // True when every job ended within WATCH_NS.
    bool watchForTakenJobs() const;
    static bool isOwnJob(const QeWorkerJob* job, void* group);
    uint32_t wantedCount() const; // worker count plus the extra jobs, 0 without a set

    QeWorkerSet* set;
    uint32_t maxJobs;
    QeIAllocPool* allocator;
    MakeJob make;
    void* context;
    uint32_t extraJobs;
    uint32_t cachedCount; // the set's worker count plus one at the last build
    QePhysicsJob** jobs;
    uint32_t jobCount;
    bool built;
    bool running;
    bool oneProcessor; // read when the group is made
    QeSyncObjectList waitList;
};

} // namespace qevo
