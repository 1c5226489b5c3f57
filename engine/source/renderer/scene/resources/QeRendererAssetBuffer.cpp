// The renderer's asset factory and the load-heap allocator behind it.
#include "renderer/scene/resources/QeRendererAssetBuffer.h"

#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeConfig.h"
#include "base/core/memory/QeFixedBlockPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeStream.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <new>

namespace qevo {

const QeObjectTypeInfo QeRendererAssetBuffer::typeInfo("RendererAsset", "QeRendererAssetBuffer",
                                                       &QeDSTAsset::typeInfo);

QeRendererAssetBufferFactory::QeRendererAssetBufferFactory(QeIAllocPool& owner, QeRnResourceFactories& manager,
                                                           const QeConfig* config)
    : QeAssetFactory(&owner), manager(&manager), objects(nullptr)
{
    // The default stands when there is no config. A zero or negative setting becomes a pool of 0
    // blocks below, where a plain cast would turn -1 into a huge count.
    int32_t capacity = 4096;
    if (config != nullptr)
        config->getInt("Renderer.Resource.maxAssetBuffer", &capacity, 4096);
    objects = qeNewFromPool<QeFixedBlockPool>(&owner, owner, uint32_t(sizeof(QeRendererAssetBuffer)),
                                              capacity > 0 ? uint32_t(capacity) : 0u,
                                              QeAllocDesc("QeRendererAssetBuffer"));
}

QeRendererAssetBufferFactory::~QeRendererAssetBufferFactory()
{
    // Asset objects live in this pool's blocks, so they must be gone before the factory is.
    qeDeleteFromPool(owner, objects);
}

// Reads exactly two characters: "AB" gives 0x42414E52. The uint8_t casts keep a character above
// 127 from sign-extending over the other bytes.
uint32_t QeRendererAssetBufferFactory::assetType(const char* code)
{
    return uint32_t('R') | uint32_t('N') << 8 | uint32_t(uint8_t(code[0])) << 16 | uint32_t(uint8_t(code[1])) << 24;
}

QeDSTAsset* QeRendererAssetBufferFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp,
                                                              uint64_t assetId, const QeAssetPlacement& placement)
{
    // The constructor cannot report a failed pool, so it shows up here as a failed creation.
    if (objects == nullptr)
        return nullptr;
    void* block = objects->allocate(sizeof(QeRendererAssetBuffer), alignof(QeRendererAssetBuffer));
    if (block == nullptr)
        return nullptr;
    QeRendererAssetBuffer* asset = new (block) QeRendererAssetBuffer();
    asset->addRef(); // the resource's link
    const QeRnHeader header{static_cast<const uint8_t*>(temp.data), temp.size};
    // Indexes start at 0: of 3 parts, index 2 is the last.
    const bool lastPart = placement.index + 1 == placement.count;
    if (manager->create(data.data, data.size, header, assetId, asset, lastPart) != QE_OK) {
        // Destroyed directly, with the link's reference still counted, so the manager must not
        // keep the link when create fails.
        asset->~QeRendererAssetBuffer();
        objects->deallocate(block);
        return nullptr;
    }
    return asset;
}

// Leaves the asset object alone; it goes when the resource drops its link through releaseLink.
void QeRendererAssetBufferFactory::onAssetDestroy(QeDSTAsset*, uint64_t assetId)
{
    manager->releaseByAssetId(assetId);
}

void QeRendererAssetBufferFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    if (asset == nullptr)
        return;
    // Matches the placement new in onAssetBufferCreate. The same pointer is returned as the block
    // address, which relies on QeDSTAsset staying the first base of QeRendererAssetBuffer.
    asset->~QeDSTAsset();
    objects->deallocate(asset);
}

void* QeRendererAssetBufferFactory::allocate(uint32_t size, uint32_t alignment, uint32_t* outAlignment)
{
    // A request for 4 is raised to 16 and one for 64 stays; outAlignment reports the value used.
    if (alignment < 16)
        alignment = 16;
    if (outAlignment != nullptr)
        *outAlignment = alignment;
    return manager->allocateLoadBlock(size, alignment);
}

void QeRendererAssetBufferFactory::free(void* block)
{
    manager->freeLoadBlock(block);
}

QEerrno QeRendererAssetBufferFactory::registerAssetTypes(QeDSTAssetSystem& assets)
{
    QeRnResourceFactory* list[64];
    uint32_t count = 0;
    QEerrno err = manager->listTypes(list, 64, &count);
    // A failed listing skips the loop. Types registered before a failure stay registered until
    // unregisterAssetTypes is called.
    for (uint32_t i = 0; err == QE_OK && i < count; ++i)
        err = assets.registerFactory(this, assetType(list[i]->getTypeCode()));
    return err;
}

void QeRendererAssetBufferFactory::unregisterAssetTypes(QeDSTAssetSystem& assets)
{
    QeRnResourceFactory* list[64];
    uint32_t count = 0;
    if (manager->listTypes(list, 64, &count) != QE_OK)
        return;
    for (uint32_t i = 0; i < count; ++i)
        if (assets.findFactory(assetType(list[i]->getTypeCode())) == this)
            assets.unregisterFactoryType(assetType(list[i]->getTypeCode()));
}

} // namespace qevo
