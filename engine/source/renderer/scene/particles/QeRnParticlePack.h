// Particle packs ("PK"): the named effects of a pack as emitter records, curve records and the
// materials they draw with. The loader checks every count, offset and index of the asset before
// anything is made, so an effect entry's indices always name records inside the pack's tables
// and its advanced emitters' curve ranges fit inside its curve count. A loaded pack is read-only
// and holds one reference on each material it names until it is released. Render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/scene/resources/QeRnResource.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cstdint>

namespace qevo {

class QeRnMaterialResource;
template <class K, class V, class Traits>
class QeHashMap;
template <class K>
struct QeHashKeyTraits;

// Header words of a pack asset (32-bit little-endian; word 0 is the asset's code).
enum QeRnParticlePackWord : uint32_t {
    QE_RN_PK_MATERIAL_COUNT = 1,
    QE_RN_PK_SIMPLE_COUNT = 2,
    QE_RN_PK_ADVANCED_COUNT = 3,
    QE_RN_PK_CURVE_COUNT = 4,
    QE_RN_PK_EFFECT_COUNT = 5,
    QE_RN_PK_SIMPLE_SIZE = 6,
    QE_RN_PK_ADVANCED_SIZE = 7,
    QE_RN_PK_NAME_BYTES = 8,
    QE_RN_PK_MATERIALS_AT = 9,
    QE_RN_PK_SIMPLE_AT = 10,
    QE_RN_PK_ADVANCED_AT = 11,
    QE_RN_PK_CURVES_AT = 12,
    QE_RN_PK_EFFECTS_AT = 13,
    QE_RN_PK_NAMES_AT = 14,
    QE_RN_PK_INDEX_WORDS = 15,
    QE_RN_PK_HEADER_WORDS = 16,
};
constexpr uint32_t QE_RN_PK_ENTRY_WORDS = 6; // id, name offset, simple, advanced, curves, loop

// Entry word 5: the one value that makes an effect loop.
constexpr uint32_t QE_RN_PK_LOOPS = 1;

struct QeRnParticleEffectEntry {
    uint32_t id;              // djb2 of the lower-case name
    const char* name;         // into the pack's name block
    uint32_t simpleCount;
    uint32_t advancedCount;
    uint32_t curveCount;
    uint32_t loopWord;
    const uint32_t* simpleIndices;   // simpleCount record indices
    const uint32_t* advancedIndices; // advancedCount record indices
    const uint32_t* order; // simpleCount + advancedCount positions (simple first) by emitter number
};

class QeRnParticleResourcePack final : public QeRnResource {
public:
    static const QeObjectTypeInfo typeInfo; // "ParticleResPack"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    explicit QeRnParticleResourcePack(QeIAllocPool* pool) : QeRnResource(pool) {}
    ~QeRnParticleResourcePack() override; // frees every table through the pool
    // Empties the name map and drops the material references (never below 0).
    void releaseGpuObjects(QeGfxDX11& device) override;

    const QeRnParticleEffectEntry* findEffectByName(const char* name);
    const QeRnParticleEffectEntry* findEffectById(uint32_t id) const;
    QeRnMaterialResource* getMaterial(uint32_t index) const { return index < materialCount ? materials[index] : nullptr; }

    uint32_t materialCount = 0, simpleCount = 0, advancedCount = 0, curveCount = 0, effectCount = 0;
    QeRnMaterialResource** materials = nullptr; // references held until released
    uint8_t* simpleRecords = nullptr;           // simpleCount x 144 bytes as in the asset
    uint8_t* advancedRecords = nullptr;         // advancedCount x 392
    uint8_t* curveRecords = nullptr;            // curveCount x 64
    QeRnParticleEffectEntry* effects = nullptr;
    uint32_t* indexWords = nullptr; // every entry's record indices, then every entry's order
    char* names = nullptr;
    uint32_t nameBytes = 0;
    QeHashMap<const char*, uint32_t, QeHashKeyTraits<const char*>>* nameMap = nullptr; // name -> entry
};

// Loads a pack from its asset bytes and registers it under the context's asset id. 0 with *out
// set; 88 (with a trace line) for record sizes other than 144 and 392, a missing or non-material
// material, a material type of more passes than a binding holds, or any table, entry, index,
// curve range or name outside the asset; 12 out of memory; the manager's code when it cannot
// register. Nothing stays on failure.
QEerrno qeRnLoadParticlePack(QeIAllocPool& pool, const QeRnCreationContext& context, QeRnParticleResourcePack** out);

class QeRnParticlePackFactory final : public QeRnResourceFactory {
public:
    explicit QeRnParticlePackFactory(QeIAllocPool& pool) : pool(pool) {}
    QeRnResource* create(const QeRnCreationContext& context) override;
    uint32_t getDataAlignment() const override { return 4; }
    const char* getTypeCode() const override { return "PK"; }
    bool needsLoadBlock() const override { return true; }

private:
    QeIAllocPool& pool;
};

} // namespace qevo
