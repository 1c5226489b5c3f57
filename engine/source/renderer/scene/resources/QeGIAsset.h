// Global-illumination data assets: the header (the asset's staging part) gives the entry stride
// and count, the textures per entry and, for version 2, the light-probe volumes; the data block
// holds the texture name pairs, the entries and the volumes. The loader copies everything into
// the resource's own tables (the block stays read-only), binds each entry's textures through the
// resource manager with one shared sampler, and registers the resource under the asset's id and
// the name "GI_Data"; the asset holds one reference. Runs on the render thread.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeRnGIResource;
class QeRnResourceFactories;

constexpr uint32_t QE_GI_MAX_ENTRIES = 4800;
constexpr uint32_t QE_GI_MAX_PROBES_PER_AXIS = 65535;

class QeGIAsset final : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "GIAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QeRnGIResource* resource = nullptr; // one reference held
};

// Builds the resource of one asset: 0 and *out registered; 79 for a short or inconsistent asset
// (entries past the data, a stride too small for its records, probe counts outside 0 to 65535
// or their coefficients past the data), 28 above 4800 entries, 12 without memory, 22 when the
// id or the name "GI_Data" is taken. Nothing stays registered on failure.
QEerrno qeRnLoadGIData(QeRnResourceFactories& manager, const uint8_t* header, uint32_t headerBytes,
                       const uint8_t* data, uint32_t dataBytes, uint64_t assetId, QeRnGIResource** out);

class QeGIAssetFactory final : public QeAssetFactory {
public:
    // Asset objects and resources come from `owner`.
    QeGIAssetFactory(QeIAllocPool* owner, QeRnResourceFactories& manager) : QeAssetFactory(owner), manager(&manager) {}

    // data: the data block; temp: the header. Null (nothing kept) when the data does not load.
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    // Drops the asset's reference and releases the resource (now, or once its holders let go).
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;

private:
    QeRnResourceFactories* manager;
};

} // namespace qevo
