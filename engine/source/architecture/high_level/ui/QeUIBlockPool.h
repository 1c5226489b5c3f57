// The UI's fixed-block pool: the engine's fixed-block pool, with two checks the UI relies on.
// A tagged request of a size the blocks cannot hold goes to the parent's tagged allocation
// (never onto a block too small for it), and in debug builds every block carries an in-use bit,
// so a block released twice is refused (22, trace) instead of entering the free list twice.
// No lock: the UI's pools are used on the update thread (QeLockedPool<QeUIBlockPool> is the
// locked variant).
#pragma once
#include "base/core/memory/QeFixedBlockPool.h"

namespace qevo {

class QeUIBlockPool : public QeFixedBlockPool {
public:
    // Carves `blockCount` blocks of `blockSize` bytes from `parent` (16-byte aligned, cleared);
    // 0 blocks, or a parent that cannot give them, makes a pool that forwards everything.
    QeUIBlockPool(QeIAllocPool& parent, uint32_t blockSize, uint32_t blockCount, const QeAllocDesc& desc);
    ~QeUIBlockPool() override;

    void* allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment) override;
    void* allocate(uint32_t size, uint32_t alignment) override;
    // A block of this pool goes back on the free list (22 when it is free already, debug
    // builds); any other address goes to the parent.
    QEerrno deallocate(void* address) override;
    QeIAllocPool& getParent() const { return *parent; }

private:
    uint32_t blockIndex(const void* address) const;
    void markUsed(void* block);

    QeIAllocPool* parent;
    uint8_t* usedBits; // debug builds: one bit a block, from the parent; null otherwise
};

} // namespace qevo
