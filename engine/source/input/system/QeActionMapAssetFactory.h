// The 'ACTM' asset factory: every action-map asset a bundle brings is read into the input
// system's presets as it is created. Presets are never removed, so destroying an asset only
// frees it; players keep the maps they were given.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"

namespace qevo {

class QeInputSystem;

class QeActionMapAssetFactory : public QeAssetFactory {
public:
    // owner: the pool assets and reader workspaces come from. system may be null (then every
    // creation fails with 14).
    QeActionMapAssetFactory(QeIAllocPool* owner, QeInputSystem* system) : QeAssetFactory(owner), system(system) {}

    // Null (code recorded) without an input system (14), without memory (12) or when the
    // document cannot be opened.
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;

private:
    QeInputSystem* system; // not owned
};

} // namespace qevo
