// The particle block pool and emitter block sets.
#include "renderer/scene/particles/QeRnParticleBlocks.h"

#include "base/core/memory/QeAllocPool.h"

namespace qevo {

// Hands out fixed-size blocks from one allocation and groups them into per-emitter sets that grow
// by one particle at a time. The pool keeps a stack of free offsets: create() fills it, take()
// reads the entry at inUse and moves up, give() moves down and writes the block back. A set takes
// a block when its last one is full, and copies share a heap count, so the copy that brings it to
// zero returns the blocks. The pool must outlive the sets that draw on it.
QeRnParticleBlockPool::~QeRnParticleBlockPool()
{
    if (allocator != nullptr) {
        allocator->deallocate(freeStack);
        allocator->deallocate(memory);
    }
}

QEerrno QeRnParticleBlockPool::create(QeIAllocPool& pool, uint32_t size, uint32_t count)
{
    // The product is taken in 64 bits, since 65536 blocks of 65536 bytes would wrap to 0 in 32
    // bits and pass the limit.
    const uint64_t bytes = uint64_t(size) * count;
    if (size == 0 || count == 0 || bytes > 0x7FFFFFFFu)
        return qeSetErrno(QE_EINVAL);
    allocator = &pool;
    freeStack = static_cast<uint32_t*>(pool.allocate(count * 4u, 4));
    memory = static_cast<uint8_t*>(pool.allocate(uint32_t(bytes), 16));
    if (freeStack == nullptr || memory == nullptr) {
        pool.deallocate(freeStack);
        pool.deallocate(memory);
        freeStack = nullptr;
        memory = nullptr;
        return qeSetErrno(QE_ENOMEM);
    }
    // The sizes are set only once both allocations hold, so after a refusal blockCount is still 0
    // and take() returns null.
    blockSize = size;
    blockCount = count;
    inUse = 0;
    for (uint32_t i = 0; i < count; ++i)
        freeStack[i] = i * size;
    return QE_OK;
}

uint8_t* QeRnParticleBlockPool::take()
{
    if (inUse >= blockCount)
        return nullptr;
    return memory + freeStack[inUse++];
}

// The block must come from this pool's take() and not have been given back yet. It becomes the
// next one taken: with 3 in use, offset 32 goes to freeStack[2] and take() reads that slot.
void QeRnParticleBlockPool::give(uint8_t* block)
{
    if (block == nullptr || inUse == 0)
        return;
    freeStack[--inUse] = uint32_t(block - memory);
}

QeRnParticleBlockSet::QeRnParticleBlockSet(QeRnParticleBlockPool* pool, QeIAllocPool* allocator)
    : pool(pool), allocator(allocator)
{
    sharedCount = allocator != nullptr ? static_cast<uint32_t*>(allocator->allocate(4, 4)) : nullptr;
    if (sharedCount != nullptr)
        *sharedCount = 1;
    else
        qeSetErrno(QE_ENOMEM);
}

QeRnParticleBlockSet::QeRnParticleBlockSet(const QeRnParticleBlockSet& other)
    : blockCount(other.blockCount), lastCount(other.lastCount), pool(other.pool), allocator(other.allocator),
      sharedCount(other.sharedCount)
{
    for (uint32_t i = 0; i < blockCount; ++i)
        blocks[i] = other.blocks[i];
    if (sharedCount != nullptr)
        ++*sharedCount;
}

// The shared count goes up by one and down again, so it never touches zero and the blocks stay out
// of the pool while the source becomes empty.
QeRnParticleBlockSet::QeRnParticleBlockSet(QeRnParticleBlockSet&& other) : QeRnParticleBlockSet(other)
{
    other.dropShare();
}

QeRnParticleBlockSet::~QeRnParticleBlockSet() { dropShare(); }

void QeRnParticleBlockSet::dropShare()
{
    if (sharedCount != nullptr && --*sharedCount == 0) {
        releaseBlocks();
        allocator->deallocate(sharedCount);
    }
    // Clearing the pointer makes a second call harmless, as when a moved-from set is destroyed.
    sharedCount = nullptr;
    blockCount = 0;
    lastCount = 0;
}

bool QeRnParticleBlockSet::addParticle()
{
    if (sharedCount == nullptr || pool == nullptr)
        return false;
    // The 17th particle finds one block with lastCount 16, so a second block is taken and
    // lastCount ends at 1. A refusal leaves the set as it was.
    if (blockCount == 0 || lastCount == QE_RN_PARTICLES_PER_BLOCK) {
        if (blockCount == QE_RN_MAX_BLOCKS_PER_EMITTER)
            return false;
        uint8_t* block = pool->take();
        if (block == nullptr)
            return false;
        blocks[blockCount++] = block;
        lastCount = 0;
    }
    ++lastCount;
    return true;
}

void QeRnParticleBlockSet::releaseBlocks()
{
    if (pool != nullptr)
        for (uint32_t i = blockCount; i > 0; --i)
            pool->give(blocks[i - 1]);
    blockCount = 0;
    lastCount = 0;
}

void QeRnParticleBlockSet::releaseLastBlock()
{
    if (blockCount == 0)
        return;
    --blockCount;
    if (pool != nullptr)
        pool->give(blocks[blockCount]);
    blocks[blockCount] = nullptr;
}

uint32_t QeRnParticleBlockSet::getParticleCount() const
{
    // Blocks before the last are full: 3 blocks with lastCount 5 give 2 * 16 + 5 = 37.
    return blockCount == 0 ? 0 : (blockCount - 1) * QE_RN_PARTICLES_PER_BLOCK + lastCount;
}

} // namespace qevo
