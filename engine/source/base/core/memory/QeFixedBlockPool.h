// Fixed-block pool: pre-allocates N blocks of one size from a backing pool and serves
// exact-size requests from a free list; everything else (other sizes, an empty list, addresses
// it does not own) goes to the backing pool. Blocks never return to the backing pool before
// the pool is destroyed. Keeps no statistics and takes no lock.
#pragma once
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QeMemoryHeap.h"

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

    // The calls above without the virtual call: owners that know the pool's type (factories)
    // take and give back every object through these, and the free list's push and pop are
    // inlined into them.
    void* allocateBlock(uint32_t size, uint32_t alignment)
    {
        return size == blockSize ? allocateOwnSize(alignment) : backingPool->allocate(size, alignment);
    }
    // allocateBlock for a request of the block size.
    void* allocateOwnSize(uint32_t alignment)
    {
        if (freeHead != nullptr) {
            uint8_t* block = freeHead;
            freeHead = loadLink(block);
            ++blocksInUse;
            return block;
        }
        if (backingHeap != nullptr) {
            if (void* block = backingHeap->allocateCached(blockSize, alignment))
                return block;
        }
        return backingPool->allocate(blockSize, alignment);
    }
    QEerrno deallocateBlock(void* address)
    {
        uint8_t* block = static_cast<uint8_t*>(address);
        // One unsigned compare tests both ends of the buffer (none without blocks: its size
        // is 0); null falls outside it and goes on to the backing pool, which accepts it.
        if (reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(buffer) < bufferBytes) {
            storeLink(block, freeHead);
            freeHead = block;
            --blocksInUse;
            return QE_OK;
        }
        if (backingHeap != nullptr && address != nullptr && backingHeap->deallocateCached(address))
            return QE_OK;
        return backingPool->deallocate(address);
    }

private:
    // Blocks of sizes that are not multiples of 8 sit unaligned, so the free list's links are
    // copied bytewise.
    static uint8_t* loadLink(const uint8_t* block)
    {
        uint8_t* next;
        __builtin_memcpy(&next, block, sizeof(next));
        return next;
    }
    static void storeLink(uint8_t* block, uint8_t* next) { __builtin_memcpy(block, &next, sizeof(next)); }

    QeIAllocPool* backingPool;
    // The backing pool when it is a plain heap (not a locked one): the blocks past the pool's
    // take its cache's short ways inline.
    QeMemoryHeap* backingHeap;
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
    // A request of B bytes, the pool's block size known here, skips the base's size compare.
    void* allocateBlock(uint32_t size, uint32_t alignment)
    {
        return size == B ? allocateOwnSize(alignment) : QeFixedBlockPool::allocateBlock(size, alignment);
    }
};

} // namespace qevo
