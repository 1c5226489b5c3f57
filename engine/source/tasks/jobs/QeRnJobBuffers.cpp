// Job buffers of a batch; see the header.
#include "tasks/jobs/QeRnJobBuffers.h"

#include <cstring>
#include <new>

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobBatch.h"

namespace qevo {

// Takes the command slots, job records and scratch pool of a batch from its owner's pool, then
// hands out runs of job records by advancing a used count. A batch needs its record array and
// owner pool before records can be taken. When the array runs out, the records move to a larger
// one, and the old one goes into the batch's retired list.
QEerrno QeRnJobBuffers::allocate(QeJobBatch& batch)
{
    QeIAllocPool* pool = batch.ownerPool;
    if (pool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Each piece is taken when its pointer is null, so a call after a partial failure keeps what
    // the batch already holds.
    if (batch.slots == nullptr)
        batch.slots = static_cast<QeJobCommand*>(pool->allocate(batch.slotCount * sizeof(QeJobCommand), 8));
    if (batch.jobs == nullptr)
        batch.jobs = static_cast<QeJob*>(pool->allocate(batch.jobCapacity * sizeof(QeJob), 8));
    if (batch.scratchMemory == nullptr)
        batch.scratchMemory = pool->allocate(batch.scratchSize, 16);
    // The pool object is built in place over the scratch memory, so that memory must exist first.
    if (batch.scratchPool == nullptr && batch.scratchMemory != nullptr) {
        void* memory = pool->allocate(sizeof(QeMemoryAllocOnly), alignof(QeMemoryAllocOnly));
        if (memory != nullptr)
            batch.scratchPool = new (memory) QeMemoryAllocOnly(batch.scratchMemory, batch.scratchSize, QeAllocDesc("unknown"));
    }
    if (batch.slots == nullptr || batch.jobs == nullptr || batch.scratchMemory == nullptr || batch.scratchPool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    return QE_OK;
}

QeJob* QeRnJobBuffers::allocateJobs(QeJobBatch& batch, uint32_t n)
{
    if (batch.jobs == nullptr || batch.ownerPool == nullptr)
        return nullptr;
    // An exact fit also grows: with capacity 100, 90 used and n 10, 100 >= 100 holds. The 64-bit
    // sum cannot wrap.
    if (uint64_t(batch.jobsUsed) + n >= batch.jobCapacity) {
        qeSetErrno(QE_ENOSPC);
        // A tenth of a small capacity is nothing: growth takes at least what is missing.
        const uint64_t tenth = uint64_t(batch.jobCapacity) + batch.jobCapacity / 10;
        // With capacity 100 and 95 used, n 10 needs 106 and gets 110; n 50 needs 146 and gets 146.
        const uint64_t needed = uint64_t(batch.jobsUsed) + n + 1;
        const uint64_t capacity = tenth > needed ? tenth : needed;
        // The retired list needs a free entry, and the byte size must fit the 32-bit cast.
        QeJob* larger = batch.retiredCount < QeJobBatch::MAX_RETIRED && capacity * sizeof(QeJob) <= 0xFFFFFFF0u
                            ? static_cast<QeJob*>(batch.ownerPool->allocate(uint32_t(capacity * sizeof(QeJob)), 8))
                            : nullptr;
        if (larger == nullptr) {
            qeSetErrno(QE_ENOMEM);
            return nullptr;
        }
        memcpy(static_cast<void*>(larger), batch.jobs, batch.jobsUsed * sizeof(QeJob));
        batch.retired[batch.retiredCount++] = batch.jobs;
        batch.jobs = larger;
        batch.jobCapacity = uint32_t(capacity);
        batch.grown = true;
    }
    // Read after any growth, so the run lies in the current array. Pointers from earlier calls
    // still lead into the old one, and writes through them do not reach the copies.
    QeJob* first = batch.jobs + batch.jobsUsed;
    batch.jobsUsed += n;
    return first;
}

} // namespace qevo
