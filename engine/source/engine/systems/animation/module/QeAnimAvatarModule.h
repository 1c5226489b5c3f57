// The avatar animation module ("AnimAvatarModule"): makes "AVTA" assets loadable. An avatar asset
// keeps its data block as it is (address and size; the block stays the asset system's); whoever
// needs the data finds the asset by id. Initialised after the animation module, whose pool it
// takes its factory from, and shut down before it. No per-frame work.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeDSTAssetSystem;

static constexpr uint32_t QE_ASSET_TYPE_AVTA = 0x41545641u; // "AVTA"

class QeAnimAvatarAsset final : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "AvatarAnim", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QeAnimAvatarAsset(const void* block, uint32_t bytes) : data(block), size(bytes) {}

    const void* data; // the asset's data block
    uint32_t size;    // bytes; 0 is allowed
};

class QeAnimAvatarAssetFactory final : public QeAssetFactory {
public:
    explicit QeAnimAvatarAssetFactory(QeIAllocPool* pool) : QeAssetFactory(pool) {}
    // Null with 12 recorded when the asset cannot be allocated.
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;
};

class QeAnimAvatarModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "AnimAvatarModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeAnimAvatarModule();
    ~QeAnimAvatarModule() override; // no longer the published module

    QEerrno resolveDependencies(QeModuleSystem& system) override; // 22 without "Application"
    // 14 without an asset system or animation pool, 12 when the factory cannot be allocated,
    // otherwise the registration's code.
    QEerrno initialise() override;
    // 0 when no factory is registered; the unregistration's code (the factory kept); 14 without
    // the asset system.
    QEerrno shutdown() override;

    QeAnimAvatarAssetFactory* getFactory() const { return factory; }
    void setApplication(QeApplicationServices* module) { application = module; }
    void setAssetSystem(QeDSTAssetSystem* system) { assets = system; } // before initialise

private:
    QeApplicationServices* application = nullptr; // not owned
    QeDSTAssetSystem* assets = nullptr;            // not owned
    QeAnimAvatarAssetFactory* factory = nullptr;   // from the animation pool; null when not registered
};

// The live avatar module, or null.
QeAnimAvatarModule* qeAnimAvatarModule();

} // namespace qevo
