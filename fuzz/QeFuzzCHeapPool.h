// Blocks from the C heap for a fuzz target's pools, aligned as asked: the sanitizers see every
// block, its bounds and its lifetime.
#pragma once
#include "base/core/memory/QeAllocPool.h"

#include <cstdlib>

namespace qefuzz {

// Passes each allocation straight to the C heap and keeps no records of its own. The size, usage
// and ownership queries therefore return fixed values, and blocks go back one by one through
// deallocate.
class CHeapPool final : public qevo::QeIAllocPool {
public:
    CHeapPool() : QeIAllocPool(qevo::QeAllocDesc("fuzz")) {}
    void* allocateTagged(const char*, int, uint32_t size, uint32_t alignment) override { return allocate(size, alignment); }
    void* allocate(uint32_t size, uint32_t alignment) override
    {
        if (alignment < sizeof(void*))
            alignment = sizeof(void*);
        // Rounds the size up to a multiple of the alignment, as aligned_alloc expects: 20 bytes at
        // alignment 16 become 32. A zero size takes one alignment unit.
        const size_t rounded = (size_t(size) + alignment - 1) / alignment * alignment;
        return aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    }
    // Reports success without shrinking, so the block keeps its full size.
    qevo::QEerrno reallocDown(void*, uint32_t) override { return qevo::QE_OK; }
    qevo::QEerrno deallocate(void* address) override
    {
        free(address);
        return qevo::QE_OK;
    }
    // Refused, since there is no list of live blocks to release.
    qevo::QEerrno reset() override { return qevo::QE_EPERM; }
    void* getBase() override { return nullptr; }
    uint32_t getSize() override { return 0; }
    uint32_t getFreeBytes() override { return 0; }
    uint32_t getUsedBytes() override { return 0; }
    uint32_t getLargestFreeBlock(uint32_t) override { return 0; }
    uint32_t getAllocationSize(const void*) override { return 0; }
    qevo::QEerrno checkIntegrity() override { return qevo::QE_OK; }
    bool owns(const void*) const override { return false; }
};

} // namespace qefuzz
