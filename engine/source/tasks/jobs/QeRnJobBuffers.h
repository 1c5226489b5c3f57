// The renderer's job buffers: takes the memory of a job batch from the batch owner's pool.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeJobBatch;
struct QeJob;

class QeRnJobBuffers {
public:
    // The batch's chain, slot count, job-record count and scratch size are already stored; takes
    // the slots, the job records and the scratch memory from its owner's pool and builds an
    // allocate-only pool "unknown" over the scratch memory. 0 when all four exist, otherwise 12;
    // what was obtained stays in the batch, and QeJobBatch::release gives it back.
    static QEerrno allocate(QeJobBatch& batch);
    // n consecutive job records of the current batch (the caller clears and fills them). When
    // they do not fit, 28 is recorded and the array grows by a tenth, at least by what is
    // missing; the taken records are copied over and the old array waits for the next begin
    // (the batch's commands still point into it). Null (12 recorded) when no larger array can be had.
    static QeJob* allocateJobs(QeJobBatch& batch, uint32_t n);
};

} // namespace qevo
