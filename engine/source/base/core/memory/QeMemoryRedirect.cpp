// Redirect pool. Its counters live in the shared statistics record; averageBytes is computed
// when asked and overheadBytes stays 0.
#include "base/core/memory/QeMemoryRedirect.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QeMemoryRedirect::typeInfo("MemoryRedirect", "QeMemoryRedirect", &QeIAllocPool::typeInfo);

static const char* const kSourceName = "qe_memory_redirect";

// The base gets a default descriptor, while the name and flags are kept in ownName and ownFlags;
// getName, setName and reportFailure are overridden to use them. The descriptor's tracker is not
// kept.
QeMemoryRedirect::QeMemoryRedirect(QeIAllocPool& parentPool, uint32_t limitBytes, const QeAllocDesc& desc)
    : QeIAllocPool(QeAllocDesc()), parent(&parentPool), limit(limitBytes), usage(0), ownName(desc.name),
      ownFlags(desc.flags)
{
}

const QeObjectTypeInfo* QeMemoryRedirect::getTypeInfo() const
{
    return &typeInfo;
}

// The sum is 64-bit so that a huge request cannot wrap below the limit. It tests the requested
// size, while addAllocation charges the size the parent records, so usage can pass the limit: with
// limit 100 and usage 90, a request of 10 recorded as 16 is admitted and leaves 106.
bool QeMemoryRedirect::canAllocate(uint32_t size)
{
    if (static_cast<uint64_t>(usage) + size > limit) {
        reportFailure(QE_ENOMEM, kSourceName, __LINE__, "qevo::QeMemoryRedirect::canAllocate",
                      "Exceeded redirect pool's limits.");
        return false;
    }
    return true;
}

// On null the failure is reported and no counter moves; the allocate calls then return that null.
void QeMemoryRedirect::addAllocation(void* address)
{
    if (address == nullptr) {
        reportFailure(QE_ENOMEM, kSourceName, __LINE__, "qevo::QeMemoryRedirect::addAllocation",
                      "Failed to allocate in parent pool.");
        return;
    }
    usage += parent->getAllocationSize(address);
    if (usage > stats.peakBytes)
        stats.peakBytes = usage;
    ++stats.allocCount;
    ++stats.liveCount;
}

// Must run before the parent frees or shrinks the block, because the size to subtract is asked of
// the parent.
void QeMemoryRedirect::removeAllocation(void* address)
{
    const uint32_t size = parent->getAllocationSize(address);
    if (usage < size) {
        reportFailure(QE_ENOMEM, kSourceName, __LINE__, "qevo::QeMemoryRedirect::removeAllocation",
                      "Negative usage, things are being freed from a different pool to the allocation.");
        usage = 0; // a foreign block must not wrap the usage round
    } else {
        usage -= size;
    }
    if (stats.liveCount > 0)
        --stats.liveCount;
    ++stats.freeCount;
}

void* QeMemoryRedirect::allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment)
{
    if (!canAllocate(size))
        return nullptr;
    void* block = parent->allocateTagged(tag, line, size, alignment);
    addAllocation(block);
    return block;
}

void* QeMemoryRedirect::allocate(uint32_t size, uint32_t alignment)
{
    if (!canAllocate(size))
        return nullptr;
    void* block = parent->allocate(size, alignment);
    addAllocation(block);
    return block;
}

QEerrno QeMemoryRedirect::reallocDown(void* address, uint32_t newSize)
{
    if (address == nullptr)
        return parent->reallocDown(address, newSize);
    // The old size is taken off and the size recorded afterwards is charged: shrinking a block
    // from 64 to 32 moves a usage of 100 to 36 and then 68. If the parent refuses, the block is
    // charged again at whatever size it still has. Both allocCount and freeCount go up by one.
    removeAllocation(address);
    QEerrno err = parent->reallocDown(address, newSize);
    addAllocation(address);
    return err;
}

QEerrno QeMemoryRedirect::deallocate(void* address)
{
    if (address != nullptr)
        removeAllocation(address);
    return parent->deallocate(address);
}

QEerrno QeMemoryRedirect::reset()
{
    return qeSetErrno(QE_EPERM);
}

void* QeMemoryRedirect::getBase()
{
    return parent->getBase();
}

uint32_t QeMemoryRedirect::getSize()
{
    return limit;
}

uint32_t QeMemoryRedirect::getFreeBytes()
{
    // usage can exceed the limit, as canAllocate shows, and a plain subtraction would then wrap to
    // a huge value.
    return limit > usage ? limit - usage : 0u;
}

uint32_t QeMemoryRedirect::getUsedBytes()
{
    return usage;
}

uint32_t QeMemoryRedirect::getLargestFreeBlock(uint32_t alignment)
{
    // Both bounds apply: with 100 bytes left under the limit and a largest parent block of 40, the
    // answer is 40.
    const uint32_t own = getFreeBytes();
    const uint32_t parents = parent->getLargestFreeBlock(alignment);
    return own < parents ? own : parents;
}

uint32_t QeMemoryRedirect::getAllocationSize(const void* address)
{
    return parent->getAllocationSize(address);
}

QEerrno QeMemoryRedirect::checkIntegrity()
{
    return qeSetErrno(QE_EPERM);
}

QEerrno QeMemoryRedirect::getStats(QeAllocPoolStats* out)
{
    *out = stats;
    // Integer division over the live blocks, so 100 bytes in 3 blocks average 33; with none live
    // the guard avoids dividing by zero.
    out->averageBytes = stats.liveCount != 0 ? usage / stats.liveCount : 0;
    out->overheadBytes = 0;
    return QE_OK;
}

const char* QeMemoryRedirect::getName() const
{
    return ownName.c_str();
}

QEerrno QeMemoryRedirect::setName(const char* text)
{
    ownName.init(text);
    return QE_OK;
}

QeIAllocTracker* QeMemoryRedirect::getTracker()
{
    qeSetErrno(QE_EPERM);
    return nullptr;
}

bool QeMemoryRedirect::isThreadSafe() const
{
    return parent->isThreadSafe();
}

// Also true for parent blocks that were not allocated through this redirect; removeAllocation
// copes with those by stopping usage at 0.
bool QeMemoryRedirect::owns(const void* address) const
{
    return parent->owns(address);
}

QEerrno QeMemoryRedirect::reportFailure(QEerrno code, const char* file, int line, const char* function,
                                        const char* format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    formatMessage(message, format, args);
    va_end(args);
    // The decision to assert or break rests on ownFlags, since the base holds only default ones.
    return qeReportPoolFailure(code, message, "(m_flags & assertFailure ? true : false)",
                               (ownFlags & assertFailure) != 0, (ownFlags & breakOnFailure) != 0, this, file, line,
                               function);
}

} // namespace qevo
