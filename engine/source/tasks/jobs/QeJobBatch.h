// A per-frame batch of jobs on a job chain: the slots of the command list the chain calls,
// the job records and a scratch pool emptied at each begin. The owner stores the chain and the
// sizes, lets QeRnJobBuffers::allocate take the memory from its pool and gives it back with
// release. One thread (the owner's) uses a batch.
#pragma once
#include <cstdint>

#include "tasks/jobs/QeJobCommandList.h"

namespace qevo {

class QeIAllocPool;
class QeJobChain;
struct QeJob;

class QeJobBatch {
public:
    QeJobBatch();
    QeJobBatch(QeIAllocPool* ownerPool, QeJobChain* chain, uint32_t slotCount, uint32_t jobCapacity,
               uint32_t scratchSize);
    ~QeJobBatch();
    QeJobBatch(const QeJobBatch&) = delete;
    QeJobBatch& operator=(const QeJobBatch&) = delete;

    // Writes the chain's built-in list: [0] call the slots, [1] sync, [2] signal done,
    // [3] wait for kick, [4] restart; leaves every slot a placeholder and empties the jobs
    // and the scratch pool. Append jobs and a return to the list it gives, then kick.
    // Only the slots the list wrote since the previous begin are written back; a new slots
    // array (or slot count) is written whole.
    QeJobCommandList& begin();
    // The next unused job record, zeroed; null when all are used.
    QeJob* newJob();
    // Gives the scratch pool, scratch memory, job records and slots back to the owner's pool.
    void release();
    void freeRetired();

    QeIAllocPool* ownerPool;
    QeJobChain* chain;
    QeJobCommand* slots;      // slotCount commands, 8-byte aligned
    uint32_t slotCount;
    QeJob* jobs;              // jobCapacity records, 8-byte aligned
    uint32_t jobCapacity;
    uint32_t jobsUsed;
    void* scratchMemory;      // scratchSize bytes, 16-byte aligned
    uint32_t scratchSize;
    QeIAllocPool* scratchPool; // allocate-only pool over scratchMemory, built in the owner's pool
    QeJobCommandList list;    // over slots
    // Job arrays replaced by a larger one during a batch: commands of the batch still point
    // into them, so they go back only at the next begin (or release).
    static const uint32_t MAX_RETIRED = 8;
    QeJob* retired[MAX_RETIRED];
    uint32_t retiredCount;
    bool grown;               // set once the job array had to grow; stays set

private:
    uint32_t slotsToClear() const;

    // The slots array (and its count) a begin last left all placeholders; null before the
    // first begin of an array.
    const QeJobCommand* placeholderSlots;
    uint32_t placeholderSlotCount;
};

} // namespace qevo
