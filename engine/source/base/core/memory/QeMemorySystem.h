// System pool: the process heap through the runtime library's aligned allocation. It has no
// range: its size answers are 0xFFFFFFFF and it owns no address. Safe from any thread.
#pragma once
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

class QeMemorySystem : public QeIAllocPool {
public:
    static const QeObjectTypeInfo typeInfo; // "SystemPool"
    const QeObjectTypeInfo* getTypeInfo() const override;

    explicit QeMemorySystem(const QeAllocDesc& desc);

    // A failed allocation returns null without a report.
    void* allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment) override;
    void* allocate(uint32_t size, uint32_t alignment) override;
    QEerrno reallocDown(void* address, uint32_t newSize) override; // 0, nothing changes
    QEerrno deallocate(void* address) override;
    QEerrno reset() override; // counters to 0
    void* getBase() override;
    uint32_t getSize() override;
    uint32_t getFreeBytes() override;
    uint32_t getUsedBytes() override;
    uint32_t getLargestFreeBlock(uint32_t alignment) override;
    uint32_t getAllocationSize(const void* address) override; // records 1, returns 0
    QEerrno checkIntegrity() override;                          // 1: unsupported
    QEerrno getStats(QeAllocPoolStats* out) override;
    bool isThreadSafe() const override;
    bool owns(const void* address) const override; // records 1, false
};

// The process-wide system pool, named "unknown", created on the first call (during start-up,
// before other threads ask) and kept for the life of the process.
QeMemorySystem& qeGetSystemPool();

} // namespace qevo
