// The physics module's document asset factories: surface materials ('SURF') fill the world's
// material table the first time one loads; physics property documents ('PPRP') add their
// templates to the module's library. Either asset is only its data block once read; a document
// that does not parse gives no asset. Run on the thread of the bundle section that creates them.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "base/core/values/QeValueType.h"

namespace qevo {

class QePhysicsMaterialList;
class QePhysicsPropertyLibrary;

class QePhysicsSurfaceMaterialFactory : public QeDataBufferAssetFactory {
public:
    static constexpr uint32_t kTypeId = qeFourCC("SURF");
    static constexpr uint32_t kReaderWorkspace = 768;  // bytes
    static constexpr uint32_t kDocumentText = 8192;    // bytes of the document's string pool

    QePhysicsSurfaceMaterialFactory(QeIAllocPool* owner, QePhysicsMaterialList* materials)
        : QeDataBufferAssetFactory(owner), materials(materials) {}
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;

private:
    QePhysicsMaterialList* materials; // the module's; outlives the factory
};

class QePhysicsPropertyFactory : public QeDataBufferAssetFactory {
public:
    static constexpr uint32_t kTypeId = qeFourCC("PPRP");
    static constexpr uint32_t kReaderWorkspace = 4096;
    static constexpr uint32_t kDocumentText = 8192;

    QePhysicsPropertyFactory(QeIAllocPool* owner, QePhysicsPropertyLibrary* library)
        : QeDataBufferAssetFactory(owner), library(library) {}
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;

private:
    QePhysicsPropertyLibrary* library; // the module's; outlives the factory
};

} // namespace qevo
