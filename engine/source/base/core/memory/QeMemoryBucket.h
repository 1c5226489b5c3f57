// Bucket pool: owns no memory; routes each request by size to the first bin whose range holds
// it, and falls back to a default pool (when the bin's pool fails or no bin matches). Frees go
// to whichever pool owns the address.
#pragma once
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

struct QeBucketBin {
    QeIAllocPool* pool;     // serves this bin, or null
    uint32_t minSize;       // inclusive
    uint32_t maxSize;       // inclusive
    uint8_t overflowed;     // set once the bin's pool has failed a request
    uint32_t overflowCount; // requests the bin's pool has failed
};

class QeMemoryBucket : public QeIAllocPool {
public:
    static const QeObjectTypeInfo typeInfo; // "BucketPool"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // `bins` holds binCount records (zeroed here) and must outlive the bucket.
    QeMemoryBucket(uint32_t binCount, QeBucketBin* bins, const char* name);

    // Fills bin `index` (0 .. binCount - 1); requests of min..max bytes go to `pool`.
    void setBin(uint32_t index, QeIAllocPool* pool, uint32_t minSize, uint32_t maxSize);
    void setDefaultPool(QeIAllocPool* pool) { defaultPool = pool; }
    const QeBucketBin& getBin(uint32_t index) const { return bins[index]; }
    uint32_t getBinCount() const { return binCount; }

    void* allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment) override;
    void* allocate(uint32_t size, uint32_t alignment) override; // tag "unknown", line 0
    QEerrno reallocDown(void* address, uint32_t newSize) override; // the owner's; 6 without one
    QEerrno deallocate(void* address) override;                   // the owner's; 6 without one
    QEerrno reset() override;                                     // every bin's pool
    void* getBase() override;                                     // these five: records 1, 0
    uint32_t getSize() override;
    uint32_t getFreeBytes() override;
    uint32_t getUsedBytes() override;
    uint32_t getLargestFreeBlock(uint32_t alignment) override;
    uint32_t getAllocationSize(const void* address) override;
    QEerrno checkIntegrity() override; // 1: unsupported
    bool owns(const void* address) const override;
    // Formats the message and records the code; no report, no break.
    QEerrno reportFailure(QEerrno code, const char* file, int line, const char* function, const char* format,
                          ...) override __attribute__((format(printf, 6, 7)));

private:
    QeIAllocPool* ownerOf(const void* address) const;

    uint32_t binCount;
    QeBucketBin* bins;
    QeIAllocPool* defaultPool; // null until set
};

} // namespace qevo
