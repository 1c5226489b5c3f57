// The factory base, the data-buffer factory and the pool asset allocator.
#include "architecture/low_level/assets/QeAssetFactory.h"

#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/streams/QeStream.h"
#include "base/core/memory/QeAllocPool.h"

#include <new>

namespace qevo {

// Builds and destroys assets that are only a data block, and hands out block memory from a pool
// with a minimum alignment. Asset objects come from the factory's owner pool and return there,
// separately from the blocks they describe.
QeAssetFactory::~QeAssetFactory() {}

QeIAssetAllocator::~QeIAssetAllocator() {}

QeDSTAsset* QeDataBufferAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&, uint64_t,
                                                          const QeAssetPlacement&)
{
    void* memory = owner->allocate(sizeof(QeDSTDataBufferAsset), alignof(QeDSTDataBufferAsset));
    return memory != nullptr ? new (memory) QeDSTDataBufferAsset(data) : nullptr;
}

// The object must outlive this call because references may remain; onAssetBufferDestroy ends it.
void QeDataBufferAssetFactory::onAssetDestroy(QeDSTAsset*, uint64_t) {}

void QeDataBufferAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    // Pairs with the placement new, and must run before the pool takes the memory back.
    asset->~QeDSTAsset();
    owner->deallocate(asset);
}

void* QePoolAssetAllocator::allocate(uint32_t size, uint32_t alignment, uint32_t* outAlignment)
{
    // Alignments come from bundle files: anything but a power of two is refused.
    if (alignment != 0 && (alignment & (alignment - 1)) != 0) {
        if (outAlignment != nullptr)
            *outAlignment = 0;
        return nullptr;
    }
    // Also covers 0, which passes the test above. With a minimum of 128, requests for 0 or 16
    // become 128 and 256 stays.
    if (alignment < minAlignment)
        alignment = minAlignment;
    void* block = pool->allocate(size, alignment);
    if (outAlignment != nullptr)
        *outAlignment = block != nullptr ? alignment : 0;
    return block;
}

void QePoolAssetAllocator::free(void* block)
{
    pool->deallocate(block);
}

} // namespace qevo
