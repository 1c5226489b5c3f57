// Turns the 64-bit asset ids of "assetguid" properties into loaded assets while components
// initialise. Update thread.
#pragma once
#include <cstdint>

namespace qevo {

class QeDSTAsset;
class QeDSTAssetSystem;

class QeGameObjectAssetResolver {
public:
    explicit QeGameObjectAssetResolver(QeDSTAssetSystem* assets) : assets(assets) {}
    virtual ~QeGameObjectAssetResolver();
    // The loaded asset with that id (no reference taken); null with 2 recorded when none is loaded.
    virtual QeDSTAsset* resolve(uint64_t assetId);

private:
    QeDSTAssetSystem* assets; // not owned; may be null (nothing resolves)
};

} // namespace qevo
