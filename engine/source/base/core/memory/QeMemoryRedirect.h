// Redirect pool: forwards every request to a parent pool and keeps its own usage against a
// limit, so a subsystem's share of a larger pool is bounded and measured. Its name, flags and
// counters are its own; usage counts the sizes the parent records for the blocks.
#pragma once
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

class QeMemoryRedirect : public QeIAllocPool {
public:
    static const QeObjectTypeInfo typeInfo; // "MemoryRedirect"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // `parent` must outlive the redirect. The descriptor gives the redirect's own name and flags.
    QeMemoryRedirect(QeIAllocPool& parent, uint32_t limit, const QeAllocDesc& desc);

    void* allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment) override;
    void* allocate(uint32_t size, uint32_t alignment) override;
    QEerrno reallocDown(void* address, uint32_t newSize) override;
    QEerrno deallocate(void* address) override;
    QEerrno reset() override;          // 1: unsupported
    void* getBase() override;          // the parent's
    uint32_t getSize() override;       // the limit
    uint32_t getFreeBytes() override;  // limit - usage
    uint32_t getUsedBytes() override;  // usage
    uint32_t getLargestFreeBlock(uint32_t alignment) override;
    uint32_t getAllocationSize(const void* address) override;
    QEerrno checkIntegrity() override; // 1: unsupported
    QEerrno getStats(QeAllocPoolStats* out) override;
    const char* getName() const override;
    QEerrno setName(const char* name) override; // always 0
    QeIAllocTracker* getTracker() override;     // records 1, null
    bool isThreadSafe() const override;         // the parent's answer
    bool owns(const void* address) const override;
    QEerrno reportFailure(QEerrno code, const char* file, int line, const char* function, const char* format,
                          ...) override __attribute__((format(printf, 6, 7)));

private:
    bool canAllocate(uint32_t size);
    void addAllocation(void* address);
    void removeAllocation(void* address);

    QeIAllocPool* parent;
    uint32_t limit;
    uint32_t usage;
    QeFixedString32 ownName;
    uint32_t ownFlags;
};

} // namespace qevo
