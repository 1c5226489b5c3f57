// Slot pool: equal slots over one range and a table of 32-bit entries. Positions from
// indexTop on hold the free slot indices (the next free one at indexTop); bit 31 of entry i
// marks slot i allocated. Constant-time allocation and free; 4 bytes of overhead per slot.
#pragma once
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

struct QeSlotDesc : QeAllocDesc {
    QeSlotDesc(const QeAllocDesc& desc, uint32_t count, uint32_t bytesPerSlot, uint32_t* table)
        : QeAllocDesc(desc), slotCount(count), slotSize(bytesPerSlot), indexTable(table)
    {
    }
    uint32_t slotCount;
    uint32_t slotSize;    // bytes
    uint32_t* indexTable; // slotCount entries, owned by the caller (memory maps put it after the slots)
};

class QeMemorySlot : public QeIAllocPool {
public:
    static const QeObjectTypeInfo typeInfo; // "SlotPool"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // `slotMemory` holds slotCount x slotSize bytes. Usable from construction.
    QeMemorySlot(void* slotMemory, uint32_t bytes, const QeSlotDesc& desc);

    void* allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment) override;
    void* allocate(uint32_t size, uint32_t alignment) override;
    QEerrno reallocDown(void* address, uint32_t newSize) override; // 1: unsupported
    QEerrno deallocate(void* address) override;
    QEerrno reset() override;
    void* getBase() override;
    uint32_t getSize() override;
    uint32_t getFreeBytes() override;
    uint32_t getUsedBytes() override;
    uint32_t getLargestFreeBlock(uint32_t alignment) override; // slotSize at alignment 1, else 0
    uint32_t getAllocationSize(const void* address) override;
    QEerrno checkIntegrity() override; // 1: unsupported
    bool owns(const void* address) const override;

    // Entry i = i for every slot, allocated marks cleared; returns the slot count.
    virtual uint32_t resetSlotIndices();
    // One slot for a request of at most slotSize bytes; the alignment is not used. Freed slots
    // are reused last-freed first; a fresh pool hands out slots 0, 1, 2 ... in order.
    virtual void* allocateAligned(uint32_t size, uint32_t alignment);

private:
    void updateStats();

    uint8_t* slotBase;
    uint32_t slotBytes;
    uint32_t slotCount;
    uint32_t slotSize;
    uint32_t* indexTable;
    uint32_t indexTop; // position of the next free index
};

// The locked variant (memory-map attribute "shared"): see QeLockedPool.h.
template <class Pool>
class QeLockedPool;
typedef QeLockedPool<QeMemorySlot> QeMemorySlotLocked;

} // namespace qevo
