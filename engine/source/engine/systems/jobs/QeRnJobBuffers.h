// The renderer's job buffers: takes the memory of a job batch from the batch owner's pool.
#pragma once
#include "base/core/QeErrno.h"

namespace qevo {

class QeJobBatch;

class QeRnJobBuffers {
public:
    // The batch's chain, slot count, job-record count and scratch size are already stored; takes
    // the slots, the job records and the scratch memory from its owner's pool and builds an
    // allocate-only pool "unknown" over the scratch memory. 0 when all four exist, otherwise 12;
    // what was obtained stays in the batch, and QeJobBatch::release gives it back.
    static QEerrno allocate(QeJobBatch& batch);
};

} // namespace qevo
