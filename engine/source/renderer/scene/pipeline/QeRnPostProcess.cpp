// Post-process records: the description name and a private copy of the mappings.
#include "renderer/scene/pipeline/QeRnPostProcess.h"

#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

// Holds a post-process's description name and a private copy of its mapping records, which setup
// replaces as a whole and the destructor gives back to the same allocator.
QeRnPostProcess::~QeRnPostProcess()
{
    if (mappings != nullptr && allocator != nullptr)
        allocator->deallocate(mappings);
}

QEerrno QeRnPostProcess::setup(const char* descriptionName, const QeRnPostProcessMapping* records, uint32_t count)
{
    QeRnPostProcessMapping* copy = nullptr;
    if (count != 0) {
        // Keeps the byte count within 32 bits: at 64 bytes a record, at most 67108863 records.
        if (allocator == nullptr || count > 0xFFFFFFFFu / sizeof(QeRnPostProcessMapping))
            return qeSetErrno(QE_ENOMEM);
        copy = static_cast<QeRnPostProcessMapping*>(allocator->allocate(count * sizeof(QeRnPostProcessMapping), 8));
        if (copy == nullptr)
            return qeSetErrno(QE_ENOMEM);
        memcpy(copy, records, count * sizeof(QeRnPostProcessMapping));
    }
    // Freed only after the new copy is filled, so a failure above changes nothing.
    if (mappings != nullptr)
        allocator->deallocate(mappings);
    description.init(descriptionName);
    mappings = copy;
    mappingCount = count;
    return QE_OK;
}

} // namespace qevo
