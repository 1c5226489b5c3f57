// The locked fixed-slot pools storage objects come from (requests, probes, mounts, file-stream
// operations, attachments): one block taken from a parent pool at construction, cut into equal
// slots, every allocation and release under one critical section. Slots are reused last-freed
// first; a request larger than a slot, or a full pool, gives null.
#pragma once
#include "base/core/memory/QeAllocPool.h"
#include "base/core/threads/QeCriticalSection.h"

namespace qevo {

class QeStorageObjectPool : public QeIAllocPool {
public:
    // slotSize is rounded up to 16. isValid() is false when the parent refused the block.
    QeStorageObjectPool(QeIAllocPool* parent, uint32_t slotCount, uint32_t slotSize, const char* name);
    ~QeStorageObjectPool() override;

    bool isValid() const { return base != nullptr; }
    uint32_t getSlotCount() const { return slotCount; }
    uint32_t getLiveCount();

    void* allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment) override;
    void* allocate(uint32_t size, uint32_t alignment) override;
    QEerrno reallocDown(void* address, uint32_t newSize) override;
    QEerrno deallocate(void* address) override;
    QEerrno reset() override;
    void* getBase() override;
    uint32_t getSize() override;
    uint32_t getFreeBytes() override;
    uint32_t getUsedBytes() override;
    uint32_t getLargestFreeBlock(uint32_t alignment) override;
    uint32_t getAllocationSize(const void* address) override;
    QEerrno checkIntegrity() override;
    bool owns(const void* address) const override;
    bool isThreadSafe() const override;

private:
    QeIAllocPool* parent;
    unsigned char* base;  // slotCount * slotSize bytes from the parent
    uint32_t* freeSlots;  // stack of free slot indices, from the parent
    uint32_t slotCount;
    uint32_t slotSize;
    uint32_t freeCount;   // entries on the stack
    QeCriticalSection lock;
};

} // namespace qevo
