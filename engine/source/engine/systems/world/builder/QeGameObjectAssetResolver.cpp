// Asset look-up for component initialisation.
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"

#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeErrno.h"

namespace qevo {

// Looks up an asset id in the asset system and records QE_ENOENT on a miss; having no asset system
// counts as a miss too.
QeGameObjectAssetResolver::~QeGameObjectAssetResolver() {}

QeDSTAsset* QeGameObjectAssetResolver::resolve(uint64_t assetId)
{
    QeDSTAsset* asset = assets != nullptr ? assets->findAsset(assetId) : nullptr;
    if (asset == nullptr)
        qeSetErrno(QE_ENOENT);
    return asset;
}

} // namespace qevo
