// Particle storage: a pool of fixed-size blocks with a free stack, made once at start-up, and
// the block set of one emitter (up to 64 blocks of 16 particles, filled in order with no holes).
// Copies of a block set share its blocks and one count; the blocks go back to the pool when
// the last copy goes. Render thread, except that particle jobs write the particles themselves.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

constexpr uint32_t QE_RN_PARTICLES_PER_BLOCK = 16;
constexpr uint32_t QE_RN_MAX_BLOCKS_PER_EMITTER = 64;
constexpr uint32_t QE_RN_SIMPLE_PARTICLE_BYTES = 32;
constexpr uint32_t QE_RN_ADVANCED_PARTICLE_BYTES = 48;

class QeRnParticleBlockPool {
public:
    QeRnParticleBlockPool() = default;
    ~QeRnParticleBlockPool(); // gives the memory back
    QeRnParticleBlockPool(const QeRnParticleBlockPool&) = delete;
    QeRnParticleBlockPool& operator=(const QeRnParticleBlockPool&) = delete;

    // count blocks of blockSize bytes (16-byte aligned) from `pool`; 12 when refused (empty pool).
    QEerrno create(QeIAllocPool& pool, uint32_t blockSize, uint32_t count);
    uint8_t* take(); // null when every block is in use
    void give(uint8_t* block);

    uint32_t getBlockSize() const { return blockSize; }
    uint32_t getBlockCount() const { return blockCount; }
    uint32_t getBlocksInUse() const { return inUse; }
    // Jobs name blocks by their 32-bit offset from here.
    uint8_t* getMemory() const { return memory; }
    uint32_t offsetOf(const uint8_t* block) const { return uint32_t(block - memory); }

private:
    QeIAllocPool* allocator = nullptr;
    uint32_t blockSize = 0;
    uint32_t blockCount = 0;
    uint32_t inUse = 0;
    uint32_t* freeStack = nullptr; // offsets of the free blocks in [inUse, blockCount)
    uint8_t* memory = nullptr;
};

class QeRnParticleBlockSet {
public:
    QeRnParticleBlockSet() = default;
    // A new set with its own shared count from `allocator` (12 recorded when refused: the set
    // then keeps no blocks).
    QeRnParticleBlockSet(QeRnParticleBlockPool* pool, QeIAllocPool* allocator);
    QeRnParticleBlockSet(const QeRnParticleBlockSet& other); // shares blocks and count
    QeRnParticleBlockSet(QeRnParticleBlockSet&& other);
    QeRnParticleBlockSet& operator=(const QeRnParticleBlockSet&) = delete;
    ~QeRnParticleBlockSet();

    // Room for one more particle at the end: a new block when the last one is full. False
    // when the set holds 64 blocks, the pool is empty, or the set has no shared count.
    bool addParticle();
    // Returns every block to the pool (particles in the last block 0).
    void releaseBlocks();
    // Returns the last block to the pool; nothing when the set holds none.
    void releaseLastBlock();
    uint32_t getParticleCount() const;

    uint32_t blockCount = 0; // at most 64
    uint32_t lastCount = 0;  // particles in the last block, 0 to 16
    uint8_t* blocks[QE_RN_MAX_BLOCKS_PER_EMITTER] = {};

private:
    void dropShare();

    QeRnParticleBlockPool* pool = nullptr;
    QeIAllocPool* allocator = nullptr;
    uint32_t* sharedCount = nullptr; // from allocator; null for an empty set
};

} // namespace qevo
