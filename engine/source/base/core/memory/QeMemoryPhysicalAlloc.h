// Physical-budget pool: a named memory budget that hands out no memory itself. Its size is the
// limit; it owns every address.
#pragma once
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

struct QeBudgetDesc : QeAllocDesc {
    QeBudgetDesc(const QeAllocDesc& desc, uint32_t limitBytes) : QeAllocDesc(desc), limit(limitBytes) {}
    uint32_t limit; // bytes
};

class QeMemoryPhysicalAlloc : public QeIAllocPool {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysicalAlloc"
    const QeObjectTypeInfo* getTypeInfo() const override;

    explicit QeMemoryPhysicalAlloc(const QeBudgetDesc& desc);

    void* allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment) override; // 45, null
    void* allocate(uint32_t size, uint32_t alignment) override;                                  // 45, null
    QEerrno reallocDown(void* address, uint32_t newSize) override;                              // reports 45
    QEerrno deallocate(void* address) override;                                                 // 45
    QEerrno reset() override;
    void* getBase() override;
    uint32_t getSize() override;
    uint32_t getFreeBytes() override;
    uint32_t getUsedBytes() override;
    uint32_t getLargestFreeBlock(uint32_t alignment) override;
    uint32_t getAllocationSize(const void* address) override;
    QEerrno checkIntegrity() override;
    bool owns(const void* address) const override;

private:
    uint32_t limit;
    uint32_t usedBytes;
};

} // namespace qevo
