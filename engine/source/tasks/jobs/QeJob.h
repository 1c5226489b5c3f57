// Job records of a job chain: a fixed-format record with up to eight buffer bindings, an
// entry function and the scratch size it needs. Records are written by the owner before the
// job is pushed and only read while it runs.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

// Kinds 1 to 4 are bindings; 0 and anything above 4 mark an entry that is not a binding.
struct QeJobBinding {
    uint32_t kindAndSize; // kind in the low 8 bits, size in bytes in the upper 24
    uint32_t reserved;    // 0; keeps the address word aligned
    uintptr_t address;

    uint32_t kind() const { return kindAndSize & 0xFF; }
    uint32_t size() const { return kindAndSize >> 8; }
    static QeJobBinding make(uint32_t kind, uint32_t size, const void* address)
    {
        return QeJobBinding{(size << 8) | (kind & 0xFF), 0, reinterpret_cast<uintptr_t>(address)};
    }
};

const uint32_t QE_JOB_BINDING_COUNT = 8;
const uint32_t QE_JOB_MAX_WORKSPACE = 0x30000; // bytes of scratch each worker owns

struct QeJob;
// Runs on a worker; `workspace` is that worker's private scratch of QE_JOB_MAX_WORKSPACE bytes.
typedef void (*QeJobEntry)(const QeJob* job, void* workspace);

// 8-byte aligned, so that its address leaves the low 3 bits of a command word free.
struct alignas(8) QeJob {
    uint64_t userData;
    QeJobBinding bindings[QE_JOB_BINDING_COUNT]; // unused bindings are zero
    QeJobEntry entry;
    uint32_t workspaceSize;

    QEerrno setEntry(QeJobEntry function)
    {
        entry = function;
        return QE_OK;
    }
    // Validates all eight and copies the leading bindings of kind 1 to 4; 22 leaves the record.
    QEerrno setBuffers(const QeJobBinding* eight);
    QEerrno setWorkspaceSize(uint32_t bytes); // 12 above QE_JOB_MAX_WORKSPACE
};

// What a running job reads of its record.
struct QeJobBuffers {
    static QEerrno get(const QeJob* job, uint32_t index, QeJobBinding* out); // 34 above 7
    static uint64_t userData(const QeJob* job) { return job->userData; }
};

} // namespace qevo
