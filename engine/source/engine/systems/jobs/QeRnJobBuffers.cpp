// Job buffers of a batch; see the header.
#include "engine/systems/jobs/QeRnJobBuffers.h"

#include <new>

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "engine/systems/jobs/QeJob.h"
#include "engine/systems/jobs/QeJobBatch.h"

namespace qevo {

// Each buffer is requested only while its field is null, so a repeated call after a refusal asks
// the pool just for what is still missing.
QEerrno QeRnJobBuffers::allocate(QeJobBatch& batch)
{
    QeIAllocPool* pool = batch.ownerPool;
    if (pool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (batch.slots == nullptr)
        batch.slots = static_cast<QeJobCommand*>(pool->allocate(batch.slotCount * sizeof(QeJobCommand), 8));
    if (batch.jobs == nullptr)
        batch.jobs = static_cast<QeJob*>(pool->allocate(batch.jobCapacity * sizeof(QeJob), 8));
    if (batch.scratchMemory == nullptr)
        batch.scratchMemory = pool->allocate(batch.scratchSize, 16);
    // The pool object gets a block of its own, apart from the scratch memory it manages, and is
    // built only once that memory exists.
    if (batch.scratchPool == nullptr && batch.scratchMemory != nullptr) {
        void* memory = pool->allocate(sizeof(QeMemoryAllocOnly), alignof(QeMemoryAllocOnly));
        if (memory != nullptr)
            batch.scratchPool = new (memory) QeMemoryAllocOnly(batch.scratchMemory, batch.scratchSize, QeAllocDesc("unknown"));
    }
    // A refusal above does not end the function early; this one test covers all four buffers, and
    // nothing is freed here.
    if (batch.slots == nullptr || batch.jobs == nullptr || batch.scratchMemory == nullptr || batch.scratchPool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    return QE_OK;
}

} // namespace qevo
