/*
 * Steps a frame's animation players in parallel batches. start() waits out the previous batch,
 * resets the record pool, packs players into records and submits each one to the worker set;
 * complete() blocks until the records in the job array have finished, then destroys them. The job
 * array ties the two together, since a record that is not in it would not be waited for. Players
 * left without a record are stepped by start() itself before it returns.
 */
#include "engine/systems/animation/playback/QeAnimJobs.h"

#include "base/core/memory/QeMemoryAllocOnly.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/animation/playback/QeAnimPlayer.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <new>
#include <thread>

namespace qevo {

static constexpr uint32_t kRecordAlignment = 16;
// Rounded up to a multiple of the alignment, so 300 bytes would take 304 and records laid end to
// end stay aligned.
static constexpr uint32_t kRecordBytes = (sizeof(QeAnimV2JobInfo) + kRecordAlignment - 1) & ~(kRecordAlignment - 1);

void QeAnimV2JobInfo::execute()
{
    for (uint32_t i = 0; i < playerCount; ++i)
        players[i]->step(dt);
    // Set last, because complete() takes the event as the sign that the players are no longer
    // being stepped.
    done.set();
}

QeAnimJobPool::QeAnimJobPool(QeIAllocPool& owner) : pool(owner), jobs(owner) {}

QeAnimJobPool::~QeAnimJobPool()
{
    complete();
    release();
}

QEerrno QeAnimJobPool::init(QeWorkerSet* workerSet)
{
    // Already set up: a second call changes nothing and keeps the first worker set.
    if (block != nullptr)
        return QE_OK;
    QEerrno err = jobs.setCapacity(kMaxJobs, jobs.getMaximum());
    if (err != QE_OK)
        return err;
    block = pool.allocate(kMaxJobs * kRecordBytes, kRecordAlignment);
    if (block != nullptr)
        records = qeNewFromPool<QeMemoryAllocOnly>(&pool, block, kMaxJobs * kRecordBytes, QeAllocDesc("unknown"));
    if (records == nullptr) {
        release();
        return qeSetErrno(QE_ENOMEM);
    }
    workers = workerSet;
    return QE_OK;
}

void QeAnimJobPool::release()
{
    // The record pool goes before the block it hands memory out of.
    qeDeleteFromPoolAndNull(&pool, records);
    if (block != nullptr)
        pool.deallocate(block);
    block = nullptr;
    jobs.clear();
    jobs.setCapacity(0, jobs.getMaximum());
    workers = nullptr;
}

QeAnimV2JobInfo* QeAnimJobPool::newJob()
{
    if (records == nullptr)
        return nullptr;
    void* memory = records->allocateAligned(kRecordBytes, kRecordAlignment);
    return memory != nullptr ? new (memory) QeAnimV2JobInfo() : nullptr;
}

uint32_t QeAnimJobPool::start(QeAnimPlayer* const* players, uint32_t count, float dt)
{
    complete(); // records still in flight must not be reused
    if (records != nullptr)
        records->reset();
    uint32_t next = 0;
    for (uint32_t made = 0; next < count && made < kMaxJobs; ++made) {
        QeAnimV2JobInfo* job = newJob();
        if (job == nullptr)
            break;
        uint32_t values = 0;
        do {
            // The budget is tested after adding, so a job takes at least one player and may pass
            // 96: players of 40 values each go three to a job, 120 in all.
            values += players[next]->valueCount();
            job->players[job->playerCount++] = players[next++];
        } while (next < count && values < kValueBudget && job->playerCount < QeAnimV2JobInfo::kMaxPlayers);
        job->dt = dt;
        if (jobs.pushBack(job) != QE_OK) {
            // No record of it would be waited for: run it here.
            job->execute();
            job->~QeAnimV2JobInfo();
            continue;
        }
        job->done.reset();
        // Without a worker, or with the set's job memory full, the job runs right here.
        if (workers == nullptr || workers->submit(job) != QE_OK) {
            job->execute();
            job->setState(0);
        }
    }
    // Not zero only when newJob() gave no record or all kMaxJobs were used with players still
    // waiting.
    const uint32_t stepped = count - next;
    for (; next < count; ++next)
        players[next]->step(dt);
    return stepped;
}

void QeAnimJobPool::complete()
{
    for (uint32_t i = jobs.size(); i-- > 0;) {
        QeAnimV2JobInfo* job = jobs[i];
        job->done.wait(QE_WAIT_INFINITE);
        // The worker marks the job done after its run returns; the record must outlive that write.
        while (!job->isDone())
            std::this_thread::yield();
        job->~QeAnimV2JobInfo();
    }
    jobs.clear();
}

} // namespace qevo
