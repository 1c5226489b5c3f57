// The vehicle simulation's two asset types: the mechanics asset ("PhysVehicleMech", type code
// 'CTF~') holds the handling table read from its buffer, which each car copies; the damage asset
// ("PhysVehicleDmg", type code 'ND2~') holds the vehicle description read from its document,
// at which cars point. Both are read once when the asset is built and never written after.
#pragma once
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "engine/systems/vehicle/QeCarDescription.h"
#include "engine/systems/vehicle/QeCarHandling.h"

namespace qevo {

class QeIAllocPool;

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

    // Parses the buffer (text or BXML) with blocks from `pool` and reads the description; 12
    // without memory, the description reader's code when refused.
    QEerrno readDescription(const void* data, uint32_t size, QeIAllocPool& pool);
    bool hasDescription() const { return valid != 0; }
    const QeCarDescription& description() const { return block; }

private:
    QeCarDescription block{};
    uint8_t valid = 0;
};

} // namespace qevo
