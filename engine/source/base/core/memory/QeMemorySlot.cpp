// Slot pool.
#include "base/core/memory/QeMemorySlot.h"

#include "base/core/QeObjectTypeInfo.h"

#include <cstddef>

namespace qevo {

// Hands out equal-sized slots from one memory range and takes them back through a table that does
// two jobs. From indexTop on, the low bits of the entries form a stack of free slot numbers, while
// bit 31 of each entry is the allocated mark of the slot with that entry's number. Allocation and
// free must therefore change one part of an entry and keep the other. Both public allocation calls
// end in allocateAligned, and deallocate undoes its steps. No lock is taken here, so use from
// several threads needs locking outside.
const QeObjectTypeInfo QeMemorySlot::typeInfo("SlotPool", "QeMemorySlot", &QeIAllocPool::typeInfo);

static const char* const kSourceName = "qe_memory_slot";
static constexpr uint32_t kAllocated = 0x80000000u;

QeMemorySlot::QeMemorySlot(void* memory, uint32_t bytes, const QeSlotDesc& desc)
    : QeIAllocPool(desc), slotBase(static_cast<uint8_t*>(memory)), slotBytes(bytes), slotCount(desc.slotCount),
      slotSize(desc.slotSize), indexTable(desc.indexTable), indexTop(0)
{
    // The product is taken in 64 bits so that a large count cannot wrap and pass the test. Ten
    // slots of 64 bytes over a 500-byte range need 640, so the count drops to 500 / 64 = 7. This
    // must come before reset, which writes one table entry per slot.
    if (static_cast<uint64_t>(slotCount) * slotSize > slotBytes)
        slotCount = slotSize != 0 ? slotBytes / slotSize : 0; // never hand out memory past the range
    reset();
}

const QeObjectTypeInfo* QeMemorySlot::getTypeInfo() const
{
    return &typeInfo;
}

void* QeMemorySlot::allocateTagged(const char*, int, uint32_t size, uint32_t alignment)
{
    return allocateAligned(size, alignment);
}

void* QeMemorySlot::allocate(uint32_t size, uint32_t alignment)
{
    return allocateAligned(size, alignment);
}

void QeMemorySlot::updateStats()
{
    const uint32_t used = stats.liveCount * slotSize;
    if (used > stats.peakBytes)
        stats.peakBytes = used;
    stats.averageBytes = stats.liveCount != 0 ? used / stats.liveCount : 0;
    stats.overheadBytes = slotCount * 4;
}

void* QeMemorySlot::allocateAligned(uint32_t size, uint32_t)
{
    if (size > slotSize) {
        reportFailure(QE_EINVAL, kSourceName, __LINE__, "qevo::QeMemorySlot::allocateAligned",
                      "Invalid allocation size");
        return nullptr;
    }
    if (indexTop >= slotCount) {
        reportFailure(QE_ENOMEM, kSourceName, __LINE__, "qevo::QeMemorySlot::allocateAligned",
                      "Not enough free memory to allocate");
        return nullptr;
    }
    // The entry at indexTop may carry another slot's mark, so the mask is needed. On a fresh pool,
    // two allocations take slots 0 and 1; freeing slot 0 moves indexTop back to 1 and stores 0
    // there beside slot 1's mark. The next allocation reads 0x80000000 and gets slot 0.
    const uint32_t slot = indexTable[indexTop] & ~kAllocated;
    indexTable[slot] |= kAllocated;
    ++indexTop;
    ++stats.allocCount;
    ++stats.liveCount;
    void* address = slotBase + static_cast<size_t>(slot) * slotSize;
    applyAllocFills(address, size);
    updateStats();
    return address;
}

QEerrno QeMemorySlot::deallocate(void* address)
{
    if (address == nullptr)
        return QE_OK;
    // An address below slotBase wraps to a huge unsigned offset, so the single upper bound rejects
    // both sides. The zero test on slotSize must stay ahead of the remainder, which would divide
    // by zero.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(slotBase);
    if (offset >= static_cast<uintptr_t>(slotCount) * slotSize || slotSize == 0 || offset % slotSize != 0)
        return reportFailure(QE_EINVAL, kSourceName, __LINE__, "qevo::QeMemorySlot::deallocate",
                             "Can not de-allocate memory. Do not free if the address is not in the pool or at "
                             "the start of a slot");
    const uint32_t slot = static_cast<uint32_t>(offset / slotSize);
    // A second free of the same slot stops here, before the counters and indexTop move.
    if ((indexTable[slot] & kAllocated) == 0)
        return reportFailure(QE_EINVAL, kSourceName, __LINE__, "qevo::QeMemorySlot::deallocate",
                             "Can not de-allocate memory. Slot was not allocated");
    indexTable[slot] &= ~kAllocated;
    ++stats.freeCount;
    --stats.liveCount;
    --indexTop;
    indexTable[indexTop] = (indexTable[indexTop] & kAllocated) | slot;
    updateStats();
    return QE_OK;
}

QEerrno QeMemorySlot::reallocDown(void*, uint32_t)
{
    return qeSetErrno(QE_EPERM);
}

// Slots still in use are forgotten and will be handed out again, so their holders must be finished
// with them.
QEerrno QeMemorySlot::reset()
{
    resetStats();
    indexTop = 0;
    resetSlotIndices();
    return QE_OK;
}

uint32_t QeMemorySlot::resetSlotIndices()
{
    for (uint32_t i = 0; i < slotCount; ++i)
        indexTable[i] = i;
    return slotCount;
}

void* QeMemorySlot::getBase()
{
    return slotBase;
}

uint32_t QeMemorySlot::getSize()
{
    return slotBytes;
}

// Bytes left over after the last whole slot are not counted.
uint32_t QeMemorySlot::getFreeBytes()
{
    return slotSize * slotCount - getUsedBytes();
}

uint32_t QeMemorySlot::getUsedBytes()
{
    return stats.liveCount * slotSize;
}

uint32_t QeMemorySlot::getLargestFreeBlock(uint32_t alignment)
{
    return alignment == 1 ? slotSize : 0u;
}

uint32_t QeMemorySlot::getAllocationSize(const void* address)
{
    return owns(address) ? slotSize : 0u;
}

QEerrno QeMemorySlot::checkIntegrity()
{
    return qeSetErrno(QE_EPERM);
}

bool QeMemorySlot::owns(const void* address) const
{
    const uint8_t* p = static_cast<const uint8_t*>(address);
    return p >= slotBase && p < slotBase + slotBytes;
}

} // namespace qevo
