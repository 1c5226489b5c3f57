// One UI system for a UI fuzz target, made on first use over the C heap (so the sanitizers see
// every block) and kept for the whole run: its pools are large, and what an input builds is torn
// down before the next one, which the targets check.
#pragma once
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstdlib>

namespace qefuzz {

class UIHeapPool final : public qevo::QeIAllocPool {
public:
    UIHeapPool() : QeIAllocPool(qevo::QeAllocDesc("fuzz_ui")) {}
    void* allocateTagged(const char*, int, uint32_t size, uint32_t alignment) override { return allocate(size, alignment); }
    void* allocate(uint32_t size, uint32_t alignment) override
    {
        if (alignment < sizeof(void*))
            alignment = sizeof(void*);
        const size_t rounded = (size_t(size) + alignment - 1) / alignment * alignment;
        return aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    }
    qevo::QEerrno reallocDown(void*, uint32_t) override { return qevo::QE_OK; }
    qevo::QEerrno deallocate(void* address) override
    {
        free(address);
        return qevo::QE_OK;
    }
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

inline qevo::QeUISystem& uiSystem()
{
    static UIHeapPool pool;
    static qevo::QeUISystem* system = [] {
        qevo::qeUIStringSetPool(&pool);
        qevo::QeUISystem* made = new qevo::QeUISystem(pool);
        if (made->initialise(pool, 0, nullptr) != qevo::QE_OK)
            __builtin_trap();
        return made;
    }();
    return *system;
}

inline void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace qefuzz
