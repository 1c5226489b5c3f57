// Locked slot pools for storage objects.
#include "architecture/low_level/storage/manager/QeStorageObjectPool.h"

#include "base/core/QeAssert.h"

#include <cstddef>

namespace qevo {

// Allocates by popping an index off a stack of free indices and turning it into an address in one
// parent block; deallocate reverses the sum and pushes the index back. The stack lives in a second
// parent block, so the pool writes nothing into the slots themselves. The lock guards the stack
// and its count, while base and slotSize stay fixed after construction and are read without it. A
// null base marks an unbuilt pool, whose freeCount of 0 makes allocate return null.
QeStorageObjectPool::QeStorageObjectPool(QeIAllocPool* parentPool, uint32_t count, uint32_t size, const char* name)
    : QeIAllocPool(QeAllocDesc(name)), parent(parentPool), base(nullptr), freeSlots(nullptr), slotCount(count),
      slotSize((size + 15u) & ~15u), freeCount(0)
{
    if (parent == nullptr || count == 0)
        return;
    base = static_cast<unsigned char*>(parent->allocate(slotCount * slotSize, 16));
    freeSlots = static_cast<uint32_t*>(parent->allocate(slotCount * sizeof(uint32_t), 4));
    if (base == nullptr || freeSlots == nullptr) {
        parent->deallocate(base);
        parent->deallocate(freeSlots);
        base = nullptr;
        freeSlots = nullptr;
        qeSetErrno(QE_ENOMEM);
        return;
    }
    reset();
}

QeStorageObjectPool::~QeStorageObjectPool()
{
    if (base != nullptr) {
        parent->deallocate(base);
        parent->deallocate(freeSlots);
    }
}

uint32_t QeStorageObjectPool::getLiveCount()
{
    lock.lock();
    // An unbuilt pool keeps the requested slotCount with freeCount 0, so without the base test it
    // would report every slot as live.
    uint32_t live = base != nullptr ? slotCount - freeCount : 0;
    lock.unlock();
    return live;
}

void* QeStorageObjectPool::allocateTagged(const char*, int, uint32_t size, uint32_t alignment)
{
    return allocate(size, alignment);
}

void* QeStorageObjectPool::allocate(uint32_t size, uint32_t alignment)
{
    // Slots are multiples of 16 bytes in a block requested at 16, so no stricter alignment can be
    // promised. Built for size 100, slots are 112 bytes and a request for 113 fails here.
    if (size > slotSize || alignment > 16) {
        qeSetErrno(QE_EINVAL);
        return nullptr;
    }
    lock.lock();
    void* slot = nullptr;
    if (freeCount > 0) {
        uint32_t index = freeSlots[--freeCount];
        slot = base + static_cast<size_t>(index) * slotSize;
        noteAlloc((slotCount - freeCount) * slotSize);
    }
    lock.unlock();
    if (slot == nullptr)
        qeSetErrno(QE_ENOMEM);
    return slot;
}

QEerrno QeStorageObjectPool::reallocDown(void*, uint32_t)
{
    return qeSetErrno(QE_EPERM);
}

QEerrno QeStorageObjectPool::deallocate(void* address)
{
    if (address == nullptr)
        return QE_OK;
    if (!owns(address))
        return qeSetErrno(QE_EINVAL);
    size_t offset = static_cast<unsigned char*>(address) - base;
    // Only the start of a slot is accepted: with 112-byte slots, offset 224 is slot 2, but 230
    // leaves remainder 6 and is refused.
    if (offset % slotSize != 0)
        return qeSetErrno(QE_EINVAL);
    lock.lock();
    QE_ASSERT(freeCount < slotCount);
    freeSlots[freeCount++] = static_cast<uint32_t>(offset / slotSize);
    noteFree((slotCount - freeCount) * slotSize);
    lock.unlock();
    return QE_OK;
}

// Frees every slot, including those still held, and runs no destructors; a pointer obtained
// earlier may then be handed out again.
QEerrno QeStorageObjectPool::reset()
{
    lock.lock();
    // Stack top is the last entry: a fresh pool hands out slot 0, 1, 2 ... in order.
    for (uint32_t i = 0; i < slotCount; ++i)
        freeSlots[i] = slotCount - 1 - i;
    freeCount = base != nullptr ? slotCount : 0;
    resetStats();
    lock.unlock();
    return QE_OK;
}

void* QeStorageObjectPool::getBase()
{
    return base;
}

uint32_t QeStorageObjectPool::getSize()
{
    return base != nullptr ? slotCount * slotSize : 0;
}

uint32_t QeStorageObjectPool::getFreeBytes()
{
    lock.lock();
    uint32_t bytes = freeCount * slotSize;
    lock.unlock();
    return bytes;
}

uint32_t QeStorageObjectPool::getUsedBytes()
{
    // getFreeBytes takes the lock itself, so the lock is not held here.
    return getSize() - getFreeBytes();
}

uint32_t QeStorageObjectPool::getLargestFreeBlock(uint32_t alignment)
{
    return alignment <= 16 && getFreeBytes() != 0 ? slotSize : 0;
}

uint32_t QeStorageObjectPool::getAllocationSize(const void* address)
{
    return owns(address) ? slotSize : 0;
}

QEerrno QeStorageObjectPool::checkIntegrity()
{
    return QE_OK;
}

bool QeStorageObjectPool::owns(const void* address) const
{
    const unsigned char* p = static_cast<const unsigned char*>(address);
    return base != nullptr && p >= base && p < base + static_cast<size_t>(slotCount) * slotSize;
}

bool QeStorageObjectPool::isThreadSafe() const
{
    return true;
}

} // namespace qevo
