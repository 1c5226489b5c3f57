// The video codec's memory callbacks over the system pool.
#include "engine/systems/debug/QeVideoMemory.h"

#include "base/core/memory/QeMemorySystem.h"

#include <cstdint>

namespace qevo {

namespace {

constexpr uint32_t kCodecAlignment = 1;

} // namespace

void* qeVideoMemoryAllocate(size_t bytes)
{
    if (bytes > UINT32_MAX)
        return nullptr;
    return qeGetSystemPool().allocate(uint32_t(bytes), kCodecAlignment);
}

void qeVideoMemoryFree(void* block)
{
    qeGetSystemPool().deallocate(block);
}

} // namespace qevo
