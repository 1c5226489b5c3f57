// The 'REND' asset's creation and removal.
#include "engine/systems/renderer/modules/QeRenderPipelineAssetFactory.h"

#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeStream.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"

#include <new>

namespace qevo {

QeDSTAsset* QeRenderPipelineAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&,
                                                              uint64_t assetId, const QeAssetPlacement&)
{
    void* memory = owner->allocate(sizeof(QeDSTDataBufferAsset), alignof(QeDSTDataBufferAsset));
    if (memory == nullptr)
        return nullptr;
    QeDSTDataBufferAsset* asset = new (memory) QeDSTDataBufferAsset(data);
    asset->addRef(); // the module's, dropped by its unload
    // Ready at once: the bundle must not wait for a render thread that may never load it.
    module.onSetupAssetCreated(asset, static_cast<const uint8_t*>(asset->getData()), asset->getSize(), assetId);
    return asset;
}

void QeRenderPipelineAssetFactory::onAssetDestroy(QeDSTAsset*, uint64_t)
{
    module.onSetupAssetDestroyed();
}

void QeRenderPipelineAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    asset->~QeDSTAsset();
    owner->deallocate(asset);
}

} // namespace qevo
