// The factory of the renderer set-up asset ('REND'): the asset is its data block, kept by the
// renderer module with one reference; its arrival asks the module for a pipeline load, its
// removal for an unload.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"

namespace qevo {

class QeRendererModule;

class QeRenderPipelineAssetFactory final : public QeAssetFactory {
public:
    QeRenderPipelineAssetFactory(QeIAllocPool* owner, QeRendererModule& module) : QeAssetFactory(owner), module(module) {}

    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;

private:
    QeRendererModule& module;
};

} // namespace qevo
