// Global-illumination data as the renderer holds it: per named object its baked texture
// bindings and vectors (one record per texture name pair), and the light-probe volumes whose
// spherical-harmonic coefficients lit objects read through "g_shLightProbeCoef". Its tables are
// either an owner's native data or, loaded from an asset (QeGIAsset.h), its own copies; it is
// read-only while objects use it. The lookup below is pure and runs on any thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "renderer/scene/resources/QeRnResource.h"

#include <cstdint>

namespace qevo {

constexpr uint32_t QE_RN_PROBE_COEFFICIENTS = 9;        // float4 vectors per probe
constexpr uint32_t QE_RN_PROBE_BLOCK_VECTORS = 14;      // the object's 224-byte coefficient block

struct QeRnGITextureRecord {
    QeVector4 vector;
    QeRnTextureBinding binding; // object null: no texture
};

constexpr uint32_t QE_RN_GI_NAME_BYTES = 32; // a name field in the data; the copies add a terminator

struct QeRnGIEntry {
    char name[QE_RN_GI_NAME_BYTES + 1];
    const QeRnGITextureRecord* records; // one per texture name pair of the resource
};

struct QeRnGINamePair {
    char textureName[QE_RN_GI_NAME_BYTES + 1]; // the parameter that takes the record's binding
    char vectorName[QE_RN_GI_NAME_BYTES + 1];  // the parameter that takes the record's vector
};

struct QeRnLightProbeVolume {
    QeMatrix4 worldToGrid;     // row vectors: (p, 1) x matrix, then divided by w
    const QeVector4* coefficients; // probes one after the other, nine vectors each
    float spacing[3];
    float counts[3];           // probes along x, y, z
};

class QeRnGIResource final : public QeRnResource {
public:
    static const QeObjectTypeInfo typeInfo; // "RnGIRes"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    explicit QeRnGIResource(QeIAllocPool* pool) : QeRnResource(pool) {}
    ~QeRnGIResource() override; // frees the tables it owns
    void releaseGpuObjects(QeGfxDX11& device) override; // destroys its sampler

    // The entry of a named object; null when absent.
    const QeRnGIEntry* findEntry(const char* name) const;

    const QeRnGINamePair* namePairs = nullptr; // the owner's; namePairCount entries
    uint32_t namePairCount = 0;
    const QeRnGIEntry* entries = nullptr;      // the owner's
    uint32_t entryCount = 0;
    const QeRnLightProbeVolume* volumes = nullptr; // the owner's
    uint32_t volumeCount = 0;

    QeGfxSamplerState* sampler = nullptr; // every texture of loaded data, destroyed with it
    void* owned[5] = {};                  // loaded tables, freed to the resource's pool
};

constexpr float QE_RN_PROBE_BLEND = 0.1f; // how much of each new projection a block takes

// Updates the first six vectors of `block` (fourteen float4) from the probes around `position`:
// the probe of the first volume containing it, adjusted along x and z by the gradients between
// its neighbours, projected and blended in at `blend`; vector 6 gets w = 1. Nothing changes when
// no volume contains the position. False then.
bool qeRnLightProbeLookup(const QeRnLightProbeVolume* volumes, uint32_t volumeCount, const float position[3],
                          QeVector4* block, float blend = QE_RN_PROBE_BLEND);

} // namespace qevo
