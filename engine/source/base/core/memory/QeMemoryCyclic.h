// Cyclic pool: a ring buffer for short-lived allocations that are mostly freed in the order
// they were made. Each allocation has an 8-byte header {next, alignment} in front of it at a
// 4-aligned address; headers chain from the oldest live allocation (tail) to head, where the
// next header goes. The ring is empty exactly when tail = head and the header there has no
// next. Freeing the oldest moves tail on; freeing another joins its bytes to the one before.
#pragma once
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

class QeMemoryCyclic : public QeIAllocPool {
public:
    static const QeObjectTypeInfo typeInfo; // "CyclicPool"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Rings over [rangeBase, rangeBase + rangeSize); nothing is written until first use.
    QeMemoryCyclic(void* rangeBase, uint32_t rangeSize, const QeAllocDesc& desc);
    // The owning form: the range came from `parent` and goes back to it at destruction.
    QeMemoryCyclic(void* rangeBase, uint32_t rangeSize, const QeAllocDesc& desc, QeIAllocPool* parent);
    ~QeMemoryCyclic() override;

    void* allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment) override;
    void* allocate(uint32_t size, uint32_t alignment) override;
    QEerrno reallocDown(void* address, uint32_t newSize) override; // 1: unsupported
    QEerrno deallocate(void* address) override;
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
    struct Header;
    Header* header(uint8_t* at) const;
    uint8_t* nextOf(uint8_t* at) const;
    void setNext(uint8_t* at, uint8_t* next);
    uint8_t* userOf(uint8_t* at) const;
    bool isEmpty() const;
    void resetRing();
    uint32_t usedNow() const;

    uint8_t* rangeBase;
    uint32_t rangeSize;
    uint8_t* ringBase; // rangeBase rounded up to 4
    uint32_t ringSize;
    uint8_t* head;     // where the next header goes; may stand at the ring's end
    uint8_t* tail;     // header of the oldest live allocation
    bool initialised;
    QeIAllocPool* parent; // owning form: where the range goes back to, else null
};

// The locked variant (memory-map attribute "shared"): see QeLockedPool.h.
template <class Pool>
class QeLockedPool;
typedef QeLockedPool<QeMemoryCyclic> QeMemoryCyclicLocked;

} // namespace qevo
