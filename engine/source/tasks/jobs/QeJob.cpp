// Binding validation: kinds never decrease, sizes and addresses 16-byte multiples within each
// kind's limit, at most four large (kind 3) buffers.
#include "tasks/jobs/QeJob.h"

namespace qevo {

QEerrno QeJob::setBuffers(const QeJobBinding* eight)
{
    uint32_t previousKind = 0;
    uint32_t largeCount = 0;
    uint32_t leading = 0;
    bool leadingEnded = false;
    for (uint32_t i = 0; i < QE_JOB_BINDING_COUNT; ++i) {
        const QeJobBinding& b = eight[i];
        const uint32_t kind = b.kind();
        const bool isBinding = kind >= 1 && kind <= 4;
        if (isBinding) {
            // The first binding may be of any kind; later ones only follow bindings of a
            // kind not above their own.
            if (i > 0 && (previousKind < 1 || previousKind > 4 || previousKind > kind))
                return QE_EINVAL;
            if (kind == 3 && ++largeCount > 4)
                return QE_EINVAL;
        }
        const uint32_t limit = (kind == 1 || kind == 2 || kind == 4) ? 0x4000u : 0x40000u;
        if ((b.size() & 15u) != 0 || b.size() > limit || (b.address & 15u) != 0)
            return QE_EINVAL;
        if (isBinding && !leadingEnded)
            ++leading;
        else
            leadingEnded = true;
        previousKind = kind;
    }
    for (uint32_t i = 0; i < leading; ++i)
        bindings[i] = eight[i];
    return QE_OK;
}

QEerrno QeJob::setWorkspaceSize(uint32_t bytes)
{
    if (bytes > QE_JOB_MAX_WORKSPACE)
        return QE_ENOMEM;
    workspaceSize = bytes;
    return QE_OK;
}

QEerrno QeJobBuffers::get(const QeJob* job, uint32_t index, QeJobBinding* out)
{
    if (index >= QE_JOB_BINDING_COUNT)
        return QE_ERANGE;
    *out = job->bindings[index];
    return QE_OK;
}

} // namespace qevo
