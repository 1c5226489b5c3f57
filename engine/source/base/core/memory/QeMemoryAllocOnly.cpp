// Allocate-only pool.
#include "base/core/memory/QeMemoryAllocOnly.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

// Serves allocations by moving one pointer, top, forward through a caller-supplied range, so a
// request costs an addition and a compare, and single blocks cannot be freed or shrunk. Both
// allocation entry points end in allocateAligned, which resets the pool on first use, rounds top
// up, checks the end of the range and updates the statistics. The byte queries derive their
// answers from top, so padding lost to alignment counts as used. Calls that need a per-block
// record set QE_EPERM.
const QeObjectTypeInfo QeMemoryAllocOnly::typeInfo("AllocOnlyPool", "QeMemoryAllocOnly", &QeIAllocPool::typeInfo);

static const char* const kSourceName = "qe_memory_alloc_only";

QeMemoryAllocOnly::QeMemoryAllocOnly(void* base, uint32_t size, const QeAllocDesc& desc)
    : QeIAllocPool(desc), rangeBase(static_cast<uint8_t*>(base)), rangeSize(size), top(rangeBase), initialised(false)
{
}

const QeObjectTypeInfo* QeMemoryAllocOnly::getTypeInfo() const
{
    return &typeInfo;
}

void* QeMemoryAllocOnly::allocateTagged(const char*, int, uint32_t size, uint32_t alignment)
{
    return allocateAligned(size, alignment);
}

void* QeMemoryAllocOnly::allocate(uint32_t size, uint32_t alignment)
{
    return allocateAligned(size, alignment);
}

void* QeMemoryAllocOnly::allocateAligned(uint32_t size, uint32_t alignment)
{
    // The first request runs reset so that the statistics start clean; top already equals
    // rangeBase from the constructor, so the queries work before that.
    if (!initialised)
        reset();
    const uintptr_t align = alignment == 0 ? 1u : alignment;
    // Rounds top up to the alignment: top 0x1005 with alignment 16 gives 0x1010. The mask works
    // only for powers of two; alignment 0 was turned into 1, which leaves top as it is.
    const uintptr_t user = (reinterpret_cast<uintptr_t>(top) + align - 1) & ~(align - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(rangeBase) + rangeSize;
    // The first test must come first: with user past the end, end - user would wrap to a huge
    // value and let the request through. On failure top stays put, so a smaller request can still
    // succeed.
    if (user > end || size > end - user) {
        reportFailure(QE_ENOMEM, kSourceName, __LINE__, "qevo::QeMemoryAllocOnly::allocateAligned",
                      "Not enough free memory to allocate");
        return nullptr;
    }
    // Counts the skipped bytes, 11 in the example above; it must run before top moves.
    stats.overheadBytes += static_cast<uint32_t>(user - reinterpret_cast<uintptr_t>(top));
    top = reinterpret_cast<uint8_t*>(user) + size;
    noteAlloc(getUsedBytes());
    applyAllocFills(reinterpret_cast<void*>(user), size);
    return reinterpret_cast<void*>(user);
}

QEerrno QeMemoryAllocOnly::reallocDown(void*, uint32_t)
{
    return qeSetErrno(QE_EPERM);
}

QEerrno QeMemoryAllocOnly::deallocate(void*)
{
    return qeSetErrno(QE_EPERM);
}

QEerrno QeMemoryAllocOnly::reset()
{
    // Every block handed out so far becomes invalid at once, since the same addresses are served
    // again; the memory itself is not touched here.
    top = rangeBase;
    resetStats();
    initialised = true;
    return QE_OK;
}

void* QeMemoryAllocOnly::getBase()
{
    return rangeBase;
}

uint32_t QeMemoryAllocOnly::getSize()
{
    return rangeSize;
}

uint32_t QeMemoryAllocOnly::getFreeBytes()
{
    return getSize() - getUsedBytes();
}

uint32_t QeMemoryAllocOnly::getUsedBytes()
{
    return static_cast<uint32_t>(top - rangeBase);
}

uint32_t QeMemoryAllocOnly::getLargestFreeBlock(uint32_t alignment)
{
    const uintptr_t align = alignment == 0 ? 1u : alignment;
    // Same rounding as allocateAligned, so the result is what a request of this alignment could
    // get now. It can be smaller than getFreeBytes, which ignores padding.
    const uintptr_t user = (reinterpret_cast<uintptr_t>(top) + align - 1) & ~(align - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(rangeBase) + rangeSize;
    return end > user ? static_cast<uint32_t>(end - user) : 0u;
}

uint32_t QeMemoryAllocOnly::getAllocationSize(const void*)
{
    qeSetErrno(QE_EPERM);
    return 0;
}

QEerrno QeMemoryAllocOnly::checkIntegrity()
{
    return qeSetErrno(QE_EPERM);
}

bool QeMemoryAllocOnly::owns(const void* address) const
{
    const uint8_t* p = static_cast<const uint8_t*>(address);
    // Tests the whole range, not just the part below top, so addresses not yet handed out count as
    // owned too.
    return p >= rangeBase && p < rangeBase + rangeSize;
}

} // namespace qevo
