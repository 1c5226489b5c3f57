// Allocate-only pool: a bump pointer over one range; memory comes back only through reset.
#pragma once
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

class QeMemoryAllocOnly : public QeIAllocPool {
public:
    static const QeObjectTypeInfo typeInfo; // "AllocOnlyPool"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Hands out [rangeBase, rangeBase + rangeSize); nothing is written until first use.
    QeMemoryAllocOnly(void* rangeBase, uint32_t rangeSize, const QeAllocDesc& desc);

    void* allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment) override;
    void* allocate(uint32_t size, uint32_t alignment) override;
    QEerrno reallocDown(void* address, uint32_t newSize) override; // 1: unsupported
    QEerrno deallocate(void* address) override;                   // 1: unsupported
    QEerrno reset() override;
    void* getBase() override;
    uint32_t getSize() override;
    uint32_t getFreeBytes() override;
    uint32_t getUsedBytes() override;
    uint32_t getLargestFreeBlock(uint32_t alignment) override;
    uint32_t getAllocationSize(const void* address) override; // records 1, returns 0
    QEerrno checkIntegrity() override;                          // 1: unsupported
    bool owns(const void* address) const override;

    // The alignment is a power of two; no minimum.
    void* allocateAligned(uint32_t size, uint32_t alignment);

private:
    uint8_t* rangeBase;
    uint32_t rangeSize;
    uint8_t* top; // next free byte
    bool initialised;
};

// The locked variant (memory-map attribute "shared"): see QeLockedPool.h.
template <class Pool>
class QeLockedPool;
typedef QeLockedPool<QeMemoryAllocOnly> QeMemoryAllocOnlyLocked;

} // namespace qevo
