// The asset side of renderer resources: one asset factory serves every "RN" + kind asset type.
// Its asset is a small counted object whose reference the resource holds as its asset link, so
// the asset system keeps the asset until the resource lets go. Asset data is read straight into
// the manager's load heap through the factory's allocator; the asset's staging part is its header.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/QeErrno.h"
#include "renderer/scene/resources/QeRnResource.h"

namespace qevo {

class QeConfig;
class QeDSTAssetSystem;
class QeFixedBlockPool;
class QeRnResourceFactories;

class QeRendererAssetBuffer final : public QeDSTAsset, public QeRnAssetLink {
public:
    static const QeObjectTypeInfo typeInfo; // "RendererAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    void releaseLink() override { release(); }
};

class QeRendererAssetBufferFactory final : public QeAssetFactory, public QeIAssetAllocator {
public:
    // Objects from a pool "QeRendererAssetBuffer" of "Renderer.Resource.maxAssetBuffer" (4096)
    // blocks over `owner`; config may be null.
    QeRendererAssetBufferFactory(QeIAllocPool& owner, QeRnResourceFactories& manager, const QeConfig* config);
    ~QeRendererAssetBufferFactory() override;

    // data: the asset's bytes in a load block; temp: its header. Null when creation fails.
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override; // releases (or queues) the resource
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;

    // The allocator a bundle section reads renderer asset data with: the load heap.
    void* allocate(uint32_t size, uint32_t alignment, uint32_t* outAlignment) override;
    void free(void* block) override;

    // Files this factory under "RN" + code for every factory the manager holds; the first failure.
    QEerrno registerAssetTypes(QeDSTAssetSystem& assets);
    void unregisterAssetTypes(QeDSTAssetSystem& assets);

    static uint32_t assetType(const char* code); // "RN" + the two characters, first byte lowest

private:
    QeRnResourceFactories* manager;
    QeFixedBlockPool* objects;
};

} // namespace qevo
