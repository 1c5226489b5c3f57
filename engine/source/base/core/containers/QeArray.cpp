// The untyped body of every QeArray: storage, growth by half and element moves.
#include "base/core/containers/QeArray.h"

#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

// Growing moves the elements to a new block, shrinking keeps the block, and an equal n only stores
// the maximum.
QEerrno QeArrayCore::setCapacityCore(uint32_t n, uint32_t maximum, uint32_t width, const QeElementOps* ops)
{
    if (n > capacity) {
        // Multiplied in 64 bits: 0x40000000 elements of 4 bytes make 0x100000000, which is refused
        // here instead of wrapping to 0.
        const uint64_t bytes = static_cast<uint64_t>(n) * width;
        if (bytes > 0xFFFFFFFFu)
            return qeSetErrno(QE_ENOMEM);
        void* block = pool->allocate(static_cast<uint32_t>(bytes), alignment);
        if (block == nullptr)
            return qeSetErrno(QE_ENOMEM);
        if (data != nullptr) {
            if (ops != nullptr)
                ops->relocate(block, data, count);
            else
                memcpy(block, data, static_cast<size_t>(count) * width);
            pool->deallocate(data);
        }
        data = block;
    } else if (n < capacity) {
        // Elements beyond the new capacity are destroyed while their storage still belongs to the
        // array.
        if (n < count) {
            if (ops != nullptr)
                ops->destroy(static_cast<uint8_t*>(data) + static_cast<size_t>(n) * width, count - n);
            count = n;
        }
        if (n > 0) {
            pool->reallocDown(data, n * width); // shrinks in place; a refusal leaves a bigger block
        } else {
            pool->deallocate(data);
            data = nullptr;
        }
    }
    capacity = n;
    maxCount = maximum;
    return QE_OK;
}

QEerrno QeArrayCore::growCore(uint32_t extra, uint32_t width, const QeElementOps* ops)
{
    // Counted from capacity, not count, so unused slots do not reduce the growth; the 64-bit sum
    // cannot wrap.
    const uint64_t needed = static_cast<uint64_t>(capacity) + extra;
    if (needed > maxCount)
        return qeSetErrno(QE_ENOMEM);
    const uint64_t grown = static_cast<uint64_t>(capacity) + capacity / 2;
    // Half again, but at least what is needed and at most the maximum: 1 becomes 2, 4 becomes 6,
    // and 9 becomes 13, or 10 under a maximum of 10.
    const uint64_t newCapacity = grown < needed ? needed : (grown < maxCount ? grown : maxCount);
    return setCapacityCore(static_cast<uint32_t>(newCapacity), maxCount, width, ops);
}

// Needs count < capacity, since the last element moves one slot past the current end.
void QeArrayCore::openHole(uint32_t index, uint32_t width, const QeElementOps* ops)
{
    uint8_t* base = static_cast<uint8_t*>(data);
    if (ops == nullptr) {
        memmove(base + static_cast<size_t>(index + 1) * width, base + static_cast<size_t>(index) * width,
                static_cast<size_t>(count - index) * width);
    } else {
        // Back to front, one element at a time, so each move lands in raw storage.
        for (uint32_t i = count; i > index; --i)
            ops->relocate(base + static_cast<size_t>(i) * width, base + static_cast<size_t>(i - 1) * width, 1);
    }
    ++count;
}

void QeArrayCore::closeHole(uint32_t index, uint32_t width, const QeElementOps* ops)
{
    uint8_t* base = static_cast<uint8_t*>(data);
    if (ops == nullptr) {
        memmove(base + static_cast<size_t>(index) * width, base + static_cast<size_t>(index + 1) * width,
                static_cast<size_t>(count - index - 1) * width);
    } else {
        // Front to back, so each element moves into the slot just vacated; the first target is raw
        // because the caller already destroyed its element.
        for (uint32_t i = index + 1; i < count; ++i)
            ops->relocate(base + static_cast<size_t>(i - 1) * width, base + static_cast<size_t>(i) * width, 1);
    }
    --count;
}

// Overwrites data without freeing it, so this array must hold no storage. Pool and alignment are
// not taken; the caller must have matched them. The source stays usable, empty with its maximum.
void QeArrayCore::takeFrom(QeArrayCore& other)
{
    data = other.data;
    count = other.count;
    capacity = other.capacity;
    maxCount = other.maxCount;
    other.data = nullptr;
    other.count = 0;
    other.capacity = 0;
}

void QeArrayCore::swapCore(QeArrayCore& other)
{
    // A plain copy of the fields; the core has no destructor, so it frees nothing. The pool is not
    // exchanged, which is why both arrays must share one.
    QeArrayCore keep = *this;
    data = other.data;
    count = other.count;
    capacity = other.capacity;
    maxCount = other.maxCount;
    alignment = other.alignment;
    other.data = keep.data;
    other.count = keep.count;
    other.capacity = keep.capacity;
    other.maxCount = keep.maxCount;
    other.alignment = keep.alignment;
}

} // namespace qevo
