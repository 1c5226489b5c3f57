// Physics jobs and job groups.
#include "physics/world/world/QePhysicsJob.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/threads/QeCpuPause.h"
#include "base/core/threads/QeThread.h"
#include "platform/win32/W32Clock.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <thread>

namespace qevo {

void QePhysicsJob::execute()
{
    work();
    completion.set();
}

void QePhysicsCoreJob::work()
{
    (core->*share)(index);
}

void QePhysicsCollisionJob::work()
{
    world->runWorker(index);
}

QePhysicsJobGroup::QePhysicsJobGroup(QeWorkerSet* set, uint32_t maxJobs, QeIAllocPool* allocator, MakeJob make,
                                     void* context, uint32_t extraJobs)
    : set(set), maxJobs(maxJobs < 1 ? 1 : maxJobs), allocator(allocator), make(make), context(context),
      extraJobs(extraJobs), cachedCount(0), jobs(nullptr), jobCount(0), built(false), running(false),
      oneProcessor(qeGetUsableProcessorCount() == 1), waitList(maxJobs)
{
}

QePhysicsJobGroup::~QePhysicsJobGroup()
{
    wait();
    destroyJobs();
}

uint32_t QePhysicsJobGroup::wantedCount() const
{
    return set != nullptr ? set->workerCount() + extraJobs : 0;
}

void QePhysicsJobGroup::destroyJobs()
{
    for (uint32_t i = 0; i < jobCount; ++i) {
        if (jobs[i] == nullptr)
            continue;
        if (waitList.contains(&jobs[i]->completion))
            waitList.remove(&jobs[i]->completion);
        qeDeleteFromPool<QePhysicsJob>(allocator, jobs[i]);
    }
    if (jobs != nullptr)
        allocator->deallocate(jobs);
    jobs = nullptr;
    jobCount = 0;
    built = false;
}

QEerrno QePhysicsJobGroup::rebuild()
{
    uint32_t wanted = wantedCount();
    if (built && wanted == cachedCount)
        return QE_OK;
    wait();
    destroyJobs();
    cachedCount = wanted;
    uint32_t count = wanted == 0 ? 1 : wanted < maxJobs ? wanted : maxJobs;
    jobs = static_cast<QePhysicsJob**>(allocator->allocate(count * uint32_t(sizeof(QePhysicsJob*)), 16));
    if (jobs == nullptr)
        return qeSetErrno(QE_ENOMEM);
    for (uint32_t i = 0; i < count; ++i)
        jobs[i] = nullptr;
    jobCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        jobs[i] = make(allocator, context, i);
        if (jobs[i] == nullptr) {
            destroyJobs();
            return qeSetErrno(QE_ENOMEM);
        }
        if (set != nullptr)
            waitList.add(&jobs[i]->completion);
    }
    built = true;
    return QE_OK;
}

QEerrno QePhysicsJobGroup::start()
{
    if (set == nullptr) {
        for (uint32_t i = 0; i < jobCount; ++i)
            jobs[i]->work();
        return QE_OK;
    }
    if (oneProcessor) {
        for (uint32_t i = 0; i < jobCount; ++i) {
            jobs[i]->completion.reset();
            jobs[i]->execute();
        }
        running = jobCount != 0;
        return QE_OK;
    }
    // The first share runs here, once the others are queued: the owner would only wait for it,
    // and a group of one job then wakes no worker at all.
    QEerrno first = QE_OK;
    for (uint32_t i = 1; i < jobCount; ++i) {
        jobs[i]->completion.reset();
        QEerrno err = set->submit(jobs[i]);
        if (err != QE_OK) {
            // Not queued: signal it here so the wait for the group still ends.
            jobs[i]->completion.set();
            if (first == QE_OK)
                first = err;
        }
    }
    if (jobCount != 0) {
        jobs[0]->completion.reset();
        jobs[0]->execute();
    }
    running = jobCount != 0;
    return first;
}

bool QePhysicsJobGroup::isOwnJob(const QeWorkerJob* job, void* group)
{
    const QePhysicsJobGroup* self = static_cast<const QePhysicsJobGroup*>(group);
    for (uint32_t i = 0; i < self->jobCount; ++i) {
        if (self->jobs[i] == job)
            return true;
    }
    return false;
}

void QePhysicsJobGroup::runUntakenJobs()
{
    // Each job works on its own share, so the thread that runs it does not change its result.
    while (set->runTakenJob(&QePhysicsJobGroup::isOwnJob, this)) {
    }
}

bool QePhysicsJobGroup::allDone() const
{
    for (uint32_t i = 0; i < jobCount; ++i)
        if (!jobs[i]->isDone())
            return false;
    return true;
}

bool QePhysicsJobGroup::watchForTakenJobs() const
{
    // A worker's share is about as long as the one the owner just ran: watching for its end is
    // cheaper than sleeping and being woken, which on a busy machine can cost a time slice.
    if (!qeSpinningHelps())
        return allDone();
    const int64_t start = w32::queryPerformanceCounter();
    do {
        if (allDone())
            return true;
        for (int i = 0; i < 16; ++i)
            qeCpuPause();
        std::this_thread::yield();
    } while (w32::queryPerformanceCounter() - start < WATCH_NS);
    return allDone();
}

QEerrno QePhysicsJobGroup::wait()
{
    if (!running)
        return QE_OK;
    running = false;
    if (set != nullptr && !oneProcessor) {
        runUntakenJobs();
        if (watchForTakenJobs())
            return QE_OK;
    }
    QEerrno err = waitList.waitAll(QE_WAIT_INFINITE);
    // A worker marks a job done just after its run returns: wait for that too, so the job may be
    // submitted again or destroyed.
    for (uint32_t i = 0; err == QE_OK && i < jobCount; ++i)
        while (!jobs[i]->isDone())
            std::this_thread::yield();
    return err;
}

} // namespace qevo
