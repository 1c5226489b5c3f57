// The animation-network assets: an animation ("MRAN", the runtime's animation data kept in place
// in the asset's data block, located on first use) and a network ("MRNW", the envelope of
// QeMorphemeNetworkBlock.h around a runtime bundle). Loading a network registers its bundle
// objects with the runtime's registry, sharing those another network registered already (one
// more reference each), and keeps the map from animation string ids to animation asset ids that
// the runtime asks through when a network needs its animations. Factories run on their bundle
// section's thread; everything else on the update thread.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/text/QeString.h"

#include <cstdint>

namespace an {
struct AnAnimation;
struct AnNetworkDef;
struct AnStringTable;
} // namespace an

namespace qevo {

class QeAnimMorphemeModule;

static constexpr uint32_t QE_ASSET_TYPE_MRNW = 0x574E524Du; // "MRNW"
static constexpr uint32_t QE_ASSET_TYPE_MRAN = 0x4E41524Du; // "MRAN"

class QeAnimMorphemeAnimationAsset final : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "MorphemeAnim", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QeAnimMorphemeAnimationAsset(const void* data, uint32_t size) : data(data), size(size) {}

    const void* data;                      // the asset's data block (the section's)
    uint32_t size;
    an::AnAnimation* animation = nullptr;  // the located view, made on first use
    bool located = false;
};

class QeAnimMorphemeNetworkAsset final : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "MorphemeNetwork", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    explicit QeAnimMorphemeNetworkAsset(QeIAllocPool& pool);
    ~QeAnimMorphemeNetworkAsset() override;

    // Loads the data block (see the file's note): 22 with a trace line for a malformed envelope or
    // bundle, or an object the runtime will not locate or register; what was registered is then
    // released again. The module keeps the copies of registered objects.
    QEerrno initialise(const void* data, uint32_t size, QeAnimMorphemeModule& module);
    // Drops this asset's reference on every object it registered or shared (the last one
    // unregisters and frees the object) and frees its glue objects.
    void releaseObjects(QeAnimMorphemeModule& module);

    an::AnNetworkDef* definition = nullptr;      // the bundle's type-10 object; null until loaded
    QeHashMap<uint32_t, uint64_t> animations;    // animation string id -> MRAN asset id
    const an::AnStringTable* stringTable = nullptr; // the type-13 glue object
    QeArray<uint32_t> objectIds;                 // registry objects holding one reference of ours
    QeArray<void*> ownedObjects;                 // glue objects (types above 12), kit memory
    QeFixedString<128> name;                     // the network's name

private:
    QEerrno walkBundle(const uint8_t* bundle, uint32_t size, QeAnimMorphemeModule& module);
};

// The factory of either kind (MRAN or MRNW); the module constructs and registers both.
class QeAnimMorphemeAssetFactory final : public QeAssetFactory {
public:
    QeAnimMorphemeAssetFactory(QeIAllocPool* pool, uint32_t typeId, QeAnimMorphemeModule* module)
        : QeAssetFactory(pool), typeId(typeId), module(module) {}
    // Null (the error recorded) when the pool refuses or a network block does not load.
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset*, uint64_t) override {}
    // A network leaves the module's list and drops its objects; a located animation is released.
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    uint32_t getTypeId() const { return typeId; }

private:
    uint32_t typeId;
    QeAnimMorphemeModule* module;
};

// The runtime's animation source: the animation of string id `animationId` for the network
// asset `context`, located on first use; null when the network does not name it or it is not
// loaded. Called by the runtime while a network loads.
const an::AnAnimation* qeMorphemeFindAnimation(uint32_t animationId, void* context);

} // namespace qevo
