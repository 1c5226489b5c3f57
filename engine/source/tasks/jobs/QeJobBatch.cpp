// Job batch: the looping built-in list that calls the batch's slots once per kick.
#include "tasks/jobs/QeJobBatch.h"

#include <cstring>

#include "base/core/memory/QeAllocPool.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobChain.h"

namespace qevo {

QeJobBatch::QeJobBatch()
    : QeJobBatch(nullptr, nullptr, 0, 0, 0)
{
}

QeJobBatch::QeJobBatch(QeIAllocPool* owner, QeJobChain* chainIn, uint32_t slots_, uint32_t jobCapacityIn,
                       uint32_t scratchSizeIn)
    : ownerPool(owner), chain(chainIn), slots(nullptr), slotCount(slots_), jobs(nullptr), jobCapacity(jobCapacityIn),
      jobsUsed(0), scratchMemory(nullptr), scratchSize(scratchSizeIn), scratchPool(nullptr), list(), retired(),
      retiredCount(0), grown(false), placeholderSlots(nullptr), placeholderSlotCount(0)
{
}

// Needs no check of ownerPool: a default-built batch has none, but its count is 0, so the loop
// never runs.
void QeJobBatch::freeRetired()
{
    for (uint32_t i = 0; i < retiredCount; ++i)
        ownerPool->deallocate(retired[i]);
    retiredCount = 0;
}

QeJobBatch::~QeJobBatch()
{
    release();
}

uint32_t QeJobBatch::slotsToClear() const
{
    // A new array or a changed count says nothing about what the slots hold, so all of them are
    // written.
    if (slots != placeholderSlots || slotCount != placeholderSlotCount)
        return slotCount;
    // Only the list writes slots, one after another from the first, so its count bounds them.
    const uint32_t written = list.items == slots ? list.count : 0;
    // With 100 slots and 7 commands appended since the last begin, only 7 are rewritten.
    return written < slotCount ? written : slotCount;
}

// Does not wait for the chain: the previous pass must be over, since its slots, job records,
// retired arrays and scratch are all reused or freed here.
QeJobCommandList& QeJobBatch::begin()
{
    QeJobCommand* builtIn = chain->getCommandList();
    const QeJobCommand done = chain->getSignalDoneCommand();
    const QeJobCommand gate = chain->getWaitForKickCommand();
    const QeJobCommand restart = chain->getRestartCommand();
    // Takes out the previous call first, so the built-in list does not lead into the slots while
    // they are rewritten.
    qeJobCommandStore(&builtIn[0], 0, 0);
    qeJobCommandStore(&builtIn[1], 2, 0);
    qeJobCommandStore(&builtIn[2], done.word0, done.word1);
    qeJobCommandStore(&builtIn[3], gate.word0, gate.word1);
    qeJobCommandStore(&builtIn[4], restart.word0, restart.word1);
    // Has to come before list and the placeholder fields are replaced below, as the count is
    // worked out from their old values.
    const uint32_t clearCount = slots != nullptr ? slotsToClear() : 0;
    for (uint32_t i = 0; i < clearCount; ++i)
        qeJobCommandStore(&slots[i], QE_JOBCMD_PLACEHOLDER_WORD, 0);
    placeholderSlots = slots;
    placeholderSlotCount = slotCount;
    // The call goes in once the slots are placeholders (the slots are 8-byte aligned, so the
    // call code fits in the address's low bits).
    if (slots != nullptr)
        qeJobCommandStore(&builtIn[0], reinterpret_cast<uintptr_t>(slots) | 4u, 0);
    list = QeJobCommandList(slots, slots != nullptr ? slotCount : 0, 0);
    jobsUsed = 0;
    freeRetired();
    if (scratchPool != nullptr)
        scratchPool->reset();
    return list;
}

QeJob* QeJobBatch::newJob()
{
    if (jobs == nullptr || jobsUsed == jobCapacity)
        return nullptr;
    QeJob* job = &jobs[jobsUsed++];
    // Zeroed bindings have kind 0, which setBuffers relies on: it copies only the leading bindings
    // and leaves the rest as they are.
    std::memset(static_cast<void*>(job), 0, sizeof(QeJob));
    return job;
}

// Each pointer is nulled once freed, so a second call, such as the destructor's, frees nothing
// twice.
void QeJobBatch::release()
{
    freeRetired();
    if (scratchPool != nullptr) {
        // Destroyed by hand because it was built in the owner's pool, and before the scratch
        // memory it manages goes back.
        scratchPool->~QeIAllocPool();
        ownerPool->deallocate(scratchPool);
        scratchPool = nullptr;
    }
    if (scratchMemory != nullptr) {
        ownerPool->deallocate(scratchMemory);
        scratchMemory = nullptr;
    }
    if (jobs != nullptr) {
        ownerPool->deallocate(jobs);
        jobs = nullptr;
    }
    if (slots != nullptr) {
        ownerPool->deallocate(slots);
        slots = nullptr;
    }
    // The pool may hand out the same address again; a stale match would make begin skip clearing
    // the new array.
    placeholderSlots = nullptr;
    jobsUsed = 0;
    list = QeJobCommandList();
}

} // namespace qevo
