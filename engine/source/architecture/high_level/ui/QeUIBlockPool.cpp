// The UI's fixed-block pool; see the header for the two checks it adds.
#include "architecture/high_level/ui/QeUIBlockPool.h"

#include "base/core/QeTrace.h"

#include <cstring>

namespace qevo {

#ifdef NDEBUG
static constexpr bool kTrackBlocks = false;
#else
static constexpr bool kTrackBlocks = true;
#endif

QeUIBlockPool::QeUIBlockPool(QeIAllocPool& parentPool, uint32_t blockSize, uint32_t blockCount, const QeAllocDesc& desc)
    : QeFixedBlockPool(parentPool, blockSize, blockCount, desc), parent(&parentPool), usedBits(nullptr)
{
    // Without blocks of its own the pool has nothing to track.
    if (!kTrackBlocks || getBase() == nullptr)
        return;
    // Rounded up to whole bytes: 10 blocks need (10 + 7) / 8 = 2.
    const uint32_t bytes = (blockCount + 7) / 8;
    usedBits = static_cast<uint8_t*>(parent->allocate(bytes, 8));
    // If the parent cannot give the bits, the pool still works, only without the double-release
    // check.
    if (usedBits != nullptr)
        memset(usedBits, 0, bytes);
}

QeUIBlockPool::~QeUIBlockPool()
{
    if (usedBits != nullptr)
        parent->deallocate(usedBits);
}

// The address must belong to this pool, which callers test with owns(). With 64-byte blocks, base
// + 128 gives index 2.
uint32_t QeUIBlockPool::blockIndex(const void* address) const
{
    const uint8_t* base = static_cast<const uint8_t*>(const_cast<QeUIBlockPool*>(this)->getBase());
    return static_cast<uint32_t>((static_cast<const uint8_t*>(address) - base) / getBlockSize());
}

void QeUIBlockPool::markUsed(void* block)
{
    // The block may have come from the parent, and its index would then fall outside the bits.
    if (usedBits != nullptr && block != nullptr && owns(block)) {
        const uint32_t i = blockIndex(block);
        usedBits[i / 8] = uint8_t(usedBits[i / 8] | (1u << (i % 8)));
    }
}

void* QeUIBlockPool::allocate(uint32_t size, uint32_t alignment)
{
    void* block = QeFixedBlockPool::allocate(size, alignment);
    markUsed(block);
    return block;
}

void* QeUIBlockPool::allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment)
{
    // Any size other than the exact block size goes to the parent, smaller ones included, as does
    // every request once the blocks have run out. The tag and line reach only the parent.
    if (size != getBlockSize() || getFreeBytes() == 0)
        return parent->allocateTagged(tag, line, size, alignment);
    return allocate(size, alignment);
}

QEerrno QeUIBlockPool::deallocate(void* address)
{
    if (usedBits != nullptr && address != nullptr && owns(address)) {
        // The bit is tested and cleared before the base class sees the block, so a refused release
        // leaves the free list untouched.
        const uint32_t i = blockIndex(address);
        const uint8_t bit = uint8_t(1u << (i % 8));
        if ((usedBits[i / 8] & bit) == 0) {
            qeTraceChannel("UI", "Pool \"%s\": block %u released while free; ignored\n", getName(), i);
            return qeSetErrno(QE_EINVAL);
        }
        usedBits[i / 8] = uint8_t(usedBits[i / 8] & ~bit);
    }
    return QeFixedBlockPool::deallocate(address);
}

} // namespace qevo
