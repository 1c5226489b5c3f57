// Bucket pool.
#include "base/core/memory/QeMemoryBucket.h"

#include "base/core/QeObjectTypeInfo.h"

#include <cstring>

namespace qevo {

// Routes requests by size to pools it does not own, keeping only a caller-supplied bin table and a
// pointer to a default pool. An allocation picks its bin by size, while frees and shrinks find the
// pool again by asking each one whether it owns the address, so the pools' ranges should not
// overlap. Bins are set with setBin and the default with setDefaultPool before requests arrive.
// Queries about one memory range or its totals set QE_EPERM, because the bucket has no range of
// its own.
const QeObjectTypeInfo QeMemoryBucket::typeInfo("BucketPool", "QeMemoryBucket", &QeIAllocPool::typeInfo);

QeMemoryBucket::QeMemoryBucket(uint32_t count, QeBucketBin* binStorage, const char* name)
    : QeIAllocPool(QeAllocDesc(name)), binCount(count), bins(binStorage), defaultPool(nullptr)
{
    // An unset bin thus has a null pool and the range 0..0: a request of 0 bytes matches it and
    // goes to the default pool. The overflow fields start here too, as setBin leaves them alone.
    memset(static_cast<void*>(bins), 0, sizeof(QeBucketBin) * binCount);
}

const QeObjectTypeInfo* QeMemoryBucket::getTypeInfo() const
{
    return &typeInfo;
}

void QeMemoryBucket::setBin(uint32_t index, QeIAllocPool* pool, uint32_t minSize, uint32_t maxSize)
{
    // A bad index is ignored without an error code.
    if (index >= binCount)
        return;
    bins[index].pool = pool;
    bins[index].minSize = minSize;
    bins[index].maxSize = maxSize;
}

void* QeMemoryBucket::allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment)
{
    for (uint32_t i = 0; i < binCount; ++i) {
        QeBucketBin& bin = bins[i];
        // Both limits are inclusive, so neighbouring bins need ranges such as 0..64 and 65..128.
        if (size < bin.minSize || size > bin.maxSize)
            continue;
        if (bin.pool != nullptr) {
            if (void* block = bin.pool->allocateTagged(tag, line, size, alignment))
                return block;
            // Marks the bin as too small for its load; the flag stays set even when later requests
            // succeed. A bin without a pool is not counted.
            bin.overflowed = 1;
            ++bin.overflowCount;
        }
        // Only the first matching bin is tried. With bins 0..64 and 32..128, a 48-byte request
        // that fails in the first goes to the default pool, never to the second.
        break;
    }
    return defaultPool != nullptr ? defaultPool->allocateTagged(tag, line, size, alignment) : nullptr;
}

void* QeMemoryBucket::allocate(uint32_t size, uint32_t alignment)
{
    return allocateTagged("unknown", 0, size, alignment);
}

QeIAllocPool* QeMemoryBucket::ownerOf(const void* address) const
{
    // Bins are asked in index order and the default pool last, so the first pool that claims the
    // address gets the call.
    for (uint32_t i = 0; i < binCount; ++i)
        if (bins[i].pool != nullptr && bins[i].pool->owns(address))
            return bins[i].pool;
    if (defaultPool != nullptr && defaultPool->owns(address))
        return defaultPool;
    return nullptr;
}

QEerrno QeMemoryBucket::deallocate(void* address)
{
    // Null is accepted here, before the owner search could turn it into QE_ENXIO.
    if (address == nullptr)
        return QE_OK;
    QeIAllocPool* owner = ownerOf(address);
    return owner != nullptr ? owner->deallocate(address) : qeSetErrno(QE_ENXIO);
}

QEerrno QeMemoryBucket::reallocDown(void* address, uint32_t newSize)
{
    QeIAllocPool* owner = ownerOf(address);
    return owner != nullptr ? owner->reallocDown(address, newSize) : qeSetErrno(QE_ENXIO);
}

QEerrno QeMemoryBucket::reset()
{
    QEerrno last = QE_OK;
    for (uint32_t i = 0; i < binCount; ++i) {
        if (bins[i].pool == nullptr)
            continue;
        // A failing pool does not stop the loop; the last error is returned. The default pool is
        // not reset, and a pool set in two bins is reset twice.
        QEerrno err = bins[i].pool->reset();
        if (err != QE_OK)
            last = err;
    }
    return last;
}

void* QeMemoryBucket::getBase()
{
    qeSetErrno(QE_EPERM);
    return nullptr;
}

uint32_t QeMemoryBucket::getSize()
{
    qeSetErrno(QE_EPERM);
    return 0;
}

uint32_t QeMemoryBucket::getFreeBytes()
{
    qeSetErrno(QE_EPERM);
    return 0;
}

uint32_t QeMemoryBucket::getUsedBytes()
{
    qeSetErrno(QE_EPERM);
    return 0;
}

uint32_t QeMemoryBucket::getLargestFreeBlock(uint32_t)
{
    qeSetErrno(QE_EPERM);
    return 0;
}

uint32_t QeMemoryBucket::getAllocationSize(const void* address)
{
    // Asks the default pool before the bins, the reverse of ownerOf; the order matters only if two
    // pools claim the same address. An address without an owner gives 0 and records no error.
    if (defaultPool != nullptr && defaultPool->owns(address))
        return defaultPool->getAllocationSize(address);
    for (uint32_t i = 0; i < binCount; ++i)
        if (bins[i].pool != nullptr && bins[i].pool->owns(address))
            return bins[i].pool->getAllocationSize(address);
    return 0;
}

QEerrno QeMemoryBucket::checkIntegrity()
{
    return qeSetErrno(QE_EPERM);
}

bool QeMemoryBucket::owns(const void* address) const
{
    // Answers for the pools behind it, so a bucket can itself serve as a bin or default pool of
    // another bucket.
    return ownerOf(address) != nullptr;
}

QEerrno QeMemoryBucket::reportFailure(QEerrno code, const char*, int, const char*, const char* format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    formatMessage(message, format, args);
    va_end(args);
    return qeSetErrno(code);
}

} // namespace qevo
