// The vehicle simulation's two asset types: the mechanics asset ("PhysVehicleMech", type code
// 'CTF~') holds the handling table read from its buffer, which each car copies; the damage asset
// ("PhysVehicleDmg", type code 'ND2~') holds the vehicle description read from its document,
// at which cars point. Both are read once when the asset is built and never written after.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "engine/systems/vehicle/QeCarDescription.h"
#include "engine/systems/vehicle/QeCarHandling.h"

namespace qevo {

class QeIAllocPool;
class QeIXmlTreeNode;
class QeXmlDocument;

static constexpr uint32_t QE_ASSET_TYPE_CTF = 0x7E465443u; // 'CTF~' in memory order
static constexpr uint32_t QE_ASSET_TYPE_ND2 = 0x7E32444Eu; // 'ND2~' in memory order

class QePhysicsVehicleMechanicsAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysVehicleMech", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    // Reads the handling table; the reader's code (79, 86) when refused, the record then zero.
    QEerrno readHandling(const void* data, uint32_t size);
    const QeCarHandling& handling() const { return table; }

private:
    QeCarHandling table{};
};

class QePhysicsVehicleDamageAsset : public QeDSTDataBufferAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysVehicleDmg", parent "DSTDataBufAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    explicit QePhysicsVehicleDamageAsset(const QeDataBlock& block) : QeDSTDataBufferAsset(block) {}
    ~QePhysicsVehicleDamageAsset() override; // frees the kept document

    // Parses the buffer (text or BXML) into a document tree from `pool`, which the asset keeps,
    // and reads the description from it; 12 without memory, the parser's or the description
    // reader's code when refused (nothing kept then).
    QEerrno readDescription(const void* data, uint32_t size, QeIAllocPool& pool);
    bool hasDescription() const { return valid != 0; }
    const QeCarDescription& description() const { return block; }
    // The kept document's root element, for the readers that come back to it; null when none.
    const QeIXmlTreeNode* tree() const;

private:
    void dropDocument();

    QeCarDescription block{};
    QeXmlDocument* document = nullptr; // from documentPool
    QeIAllocPool* documentPool = nullptr;
    uint8_t valid = 0;
};

// The two factories the vehicle module registers: each builds its asset from the loaded
// buffer, and gives no asset (traced) for a buffer its reader refuses. The assets come from the
// factory's pool. Run on the thread of the bundle section that creates them.
class QePhysicsVehicleMechanicsFactory : public QeAssetFactory {
public:
    explicit QePhysicsVehicleMechanicsFactory(QeIAllocPool* owner) : QeAssetFactory(owner) {}
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;
};

class QePhysicsVehicleDamageFactory : public QeAssetFactory {
public:
    explicit QePhysicsVehicleDamageFactory(QeIAllocPool* owner) : QeAssetFactory(owner) {}
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;
};

} // namespace qevo
