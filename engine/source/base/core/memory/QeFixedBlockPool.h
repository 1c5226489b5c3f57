// Fixed-block pool: pre-allocates N blocks of one size from a backing pool and serves
// exact-size requests from a free list; everything else (other sizes, an empty list, addresses
// it does not own) goes to the backing pool. Blocks never return to the backing pool before
// the pool is destroyed. Keeps no statistics and takes no lock.
#pragma once
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

class QeFixedBlockPool : public QeIAllocPool {
public:
    // N = 0, or a backing pool that cannot supply the buffer: no blocks, every request forwarded.
    QeFixedBlockPool(QeIAllocPool& backing, uint32_t blockSize, uint32_t blockCount, const QeAllocDesc& desc);
    ~QeFixedBlockPool() override;

    void* allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment) override;
    void* allocate(uint32_t size, uint32_t alignment) override;
    QEerrno reallocDown(void* address, uint32_t newSize) override; // 1: unsupported
    QEerrno deallocate(void* address) override;
    QEerrno reset() override;                                     // 1: unsupported
    void* getBase() override;
    uint32_t getSize() override;
    uint32_t getFreeBytes() override;
    uint32_t getUsedBytes() override;
    uint32_t getLargestFreeBlock(uint32_t alignment) override;  // the block size
    uint32_t getAllocationSize(const void* address) override;   // the block size, any address
    QEerrno checkIntegrity() override;                          // 1: unsupported
    bool owns(const void* address) const override;
    uint32_t getBlockSize() const { return blockSize; }
    uint32_t getBlocksInUse() const { return blocksInUse; }

private:
    QeIAllocPool* backingPool;
    uint8_t* freeHead; // a free block's first bytes hold the next free block's address
    uint32_t blockSize;
    uint32_t blockCount;
    uint32_t blocksInUse;
    uint8_t* buffer;
    uint32_t bufferBytes;
};

// One fixed-block pool per block size B, as object factories declare them.
template <uint32_t B>
class QePooledFactoryPool : public QeFixedBlockPool {
    static_assert(B >= sizeof(void*), "a free block holds the next free block's address");

public:
    QePooledFactoryPool(QeIAllocPool& backing, uint32_t blockCount, const QeAllocDesc& desc)
        : QeFixedBlockPool(backing, B, blockCount, desc)
    {
    }
};

} // namespace qevo
