// The animation jobs of one frame: players batched into job records (at most 30 players and,
// once the running sum of their output values reaches 96, no more) that run on the worker set
// "Animation". The records live in one block of room for 196 under an allocate-only pool that is
// reset at the start of each frame, so a frame allocates nothing from the heap. Players that need
// a 197th record are stepped on the calling (update) thread instead. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/threads/QeEvent.h"
#include "tasks/jobs/QeWorkerJob.h"

#include <cstdint>

namespace qevo {

class QeAnimPlayer;
class QeIAllocPool;
class QeMemoryAllocOnly;
class QeWorkerSet;

class QeAnimV2JobInfo final : public QeWorkerJob {
public:
    static constexpr uint32_t kMaxPlayers = 30;

    void execute() override; // steps its players in order, then sets `done`
    const char* getName() const override { return "QeAnimV2JobInfo"; }
    uint32_t getSize() const override { return sizeof(*this); }

    QeAnimPlayer* players[kMaxPlayers];
    float dt = 0.0f; // s
    uint32_t playerCount = 0;
    QeEvent done; // auto-reset, not set
};

class QeAnimJobPool {
public:
    static constexpr uint32_t kMaxJobs = 196;
    static constexpr uint32_t kValueBudget = 96; // a job stops taking players once its sum reaches this

    explicit QeAnimJobPool(QeIAllocPool& pool);
    ~QeAnimJobPool();
    QeAnimJobPool(const QeAnimJobPool&) = delete;
    QeAnimJobPool& operator=(const QeAnimJobPool&) = delete;

    // The job array and the record block with its allocate-only pool; `workers` may be null (every
    // job then runs on the submitting thread). 12 when the pool refuses.
    QEerrno init(QeWorkerSet* workers);
    void release(); // after complete()

    // Resets the record pool, batches `count` players in order and submits the jobs. Returns the
    // number of players stepped on this thread because the block was full.
    uint32_t start(QeAnimPlayer* const* players, uint32_t count, float dt);
    // Waits for every started job, last to first, and destroys the records.
    void complete();

    uint32_t jobCount() const { return jobs.size(); }
    const QeAnimV2JobInfo* job(uint32_t index) const { return jobs[index]; }
    QeWorkerSet* getWorkerSet() const { return workers; }

private:
    QeAnimV2JobInfo* newJob();

    QeIAllocPool& pool;
    QeArray<QeAnimV2JobInfo*> jobs; // this frame's, in start order
    QeWorkerSet* workers = nullptr;  // not owned
    void* block = nullptr;           // room for kMaxJobs records, from pool
    QeMemoryAllocOnly* records = nullptr; // over block, from pool
};

} // namespace qevo
