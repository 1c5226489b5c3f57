/*
 * Turns the header and data block of a GI asset into a registered resource and ties that resource
 * to an asset object. Loading has two passes: readLayout checks counts, offsets and stride against
 * the block sizes, then the tables are allocated from its totals and copyEntries and copyVolumes
 * fill them, relying on those checks. A field added to the copying therefore needs its range
 * covered in readLayout. The factory's create callback loads the resource and takes a reference,
 * the destroy callback gives it back, and the buffer callback frees the asset object last.
 */
#include "renderer/scene/resources/QeGIAsset.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeStream.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/resources/QeRnAssetBytes.h"
#include "renderer/scene/resources/QeRnGIResource.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <new>

namespace qevo {

const QeObjectTypeInfo QeGIAsset::typeInfo("GIAsset", "QeGIAsset", &QeDSTAsset::typeInfo);

namespace {

const uint32_t kHeaderBytes = 40;
const uint32_t kNamePairBytes = 64;
const uint32_t kRecordsAt = 80; // within an entry
// Four floats, then the 64-bit texture id at byte 16; the last 8 bytes are not read.
const uint32_t kRecordBytes = 32;
// The transform comes first, the offset of the coefficients is at byte 72, the spacing at 80 and
// the probe counts at 96.
const uint32_t kVolumeBytes = 112;
const uint32_t kProbeBytes = 144;
const uint32_t kMaxVolumes = 0x7FFF; // volume indexes are signed 16-bit

QEerrno refuse(uint64_t id, QEerrno code, const char* why)
{
    qeTrace("GI data 0x%016" PRIx64 " refused: %s\n", id, why);
    return qeSetErrno(code);
}

// Probes along one axis: a whole count from 0 to 65535; -1 otherwise (NaN included).
int64_t axisCount(float count)
{
    // Written as a negated range test because comparisons with NaN are false, so NaN lands here
    // too.
    if (!(count >= 0.0f && count <= float(QE_GI_MAX_PROBES_PER_AXIS)))
        return -1;
    // The cast drops a fraction, so 3.7 counts as 3. readLayout and copyVolumes both count through
    // this function and so agree on the number of probes.
    return int64_t(count);
}

// Where the parts of the data lie, from the header; checked against the data before anything is made.
struct GiLayout {
    // textures is both the number of name pairs and the number of records in each entry.
    uint32_t stride, entryCount, textures, volumeCount;
    // Byte offsets into the data block, not into the header.
    uint64_t entriesAt, volumesAt;
    uint64_t probeTotal; // over every volume
};

// Writes *layout only after every check has passed. Counts and offsets are 32-bit in the header
// and are widened to 64 bits before multiplying, so a large count cannot wrap to a small size and
// slip through a range check.
QEerrno readLayout(const QeRnAssetBytes& h, const QeRnAssetBytes& d, uint64_t id, GiLayout* layout)
{
    if (!h.has(0, kHeaderBytes))
        return refuse(id, QE_EFTYPE, "short header");
    const uint32_t version = h.word(0), stride = h.word(16), entryCount = h.word(20), textures = h.word(24);
    const uint32_t volumeCount = version == 2 ? h.word(28) : 0; // version 1 has no volumes
    const uint64_t entriesAt = h.word(32), volumesAt = h.word(36);
    if (entryCount > QE_GI_MAX_ENTRIES)
        return refuse(id, QE_ENOSPC, "more entries than the map holds");
    if (!d.has(0, uint64_t(textures) * kNamePairBytes))
        return refuse(id, QE_EFTYPE, "name pairs past the data");
    // With 3 textures the stride must be at least 80 + 3 * 32 = 176; a larger one is accepted and
    // the extra bytes are skipped. Without entries, neither stride nor offset matters.
    if (entryCount != 0 && (uint64_t(stride) < kRecordsAt + uint64_t(textures) * kRecordBytes ||
                            !d.has(entriesAt, uint64_t(entryCount) * stride)))
        return refuse(id, QE_EFTYPE, "entries past the data or a stride too small for their records");
    if (volumeCount > kMaxVolumes || !d.has(volumesAt, uint64_t(volumeCount) * kVolumeBytes))
        return refuse(id, QE_EFTYPE, "probe volumes past the data");
    uint64_t probeTotal = 0;
    for (uint32_t v = 0; v < volumeCount; ++v) {
        const uint64_t at = volumesAt + uint64_t(v) * kVolumeBytes;
        uint64_t probes = 1;
        for (uint32_t a = 0; a < 3; ++a) {
            const int64_t n = axisCount(d.real(at + 96 + 4 * a));
            if (n < 0)
                return refuse(id, QE_EFTYPE, "probe count outside 0 to 65535");
            // Three factors of at most 65535 stay below 2^48, so this cannot overflow. Counts of
            // 4, 3 and 2 give 24 probes, which need 24 * 144 = 3456 bytes; a zero on one axis
            // gives a volume without probes.
            probes *= uint64_t(n);
        }
        // Checked before the product can grow further: every probe needs its bytes in the data.
        if (probes > d.size / kProbeBytes || !d.has(d.word(at + 72), probes * kProbeBytes))
            return refuse(id, QE_EFTYPE, "probe coefficients past the data");
        // Volumes that point at the same coefficients are counted each time, since copyVolumes
        // gives each its own copy.
        probeTotal += probes;
    }
    *layout = GiLayout{stride, entryCount, textures, volumeCount, entriesAt, volumesAt, probeTotal};
    return QE_OK;
}

// Each entry's name and one record per texture; an id naming no texture leaves the record
// without binding.
void copyEntries(QeRnResourceFactories& manager, const QeRnAssetBytes& d, const GiLayout& layout,
                 QeGfxSamplerState* sampler, QeRnGIEntry* entries, QeRnGITextureRecord* records)
{
    const uint32_t textures = layout.textures;
    for (uint32_t i = 0; i < layout.entryCount; ++i) {
        const uint64_t entry = layout.entriesAt + uint64_t(i) * layout.stride;
        d.name(entry, QE_RN_GI_NAME_BYTES, entries[i].name);
        // The records of all entries share one flat table. With 3 textures, entry 2 starts at
        // record 6.
        QeRnGITextureRecord* own = records + uint64_t(i) * textures;
        entries[i].records = own;
        for (uint32_t j = 0; j < textures; ++j) {
            const uint64_t at = entry + kRecordsAt + uint64_t(j) * kRecordBytes;
            own[j].vector = QeVector4{d.real(at), d.real(at + 4), d.real(at + 8), d.real(at + 12)};
            own[j].binding = QeRnTextureBinding{0, nullptr};
            const uint64_t texture = d.dword(at + 16);
            QeRnResource* found = texture != 0 ? manager.findResource(texture) : nullptr;
            // The id may name a resource of another kind, so the type check has to come before the
            // static_cast.
            if (found != nullptr && found->getTypeInfo()->isA(&QeRnTextureResource::typeInfo)) {
                own[j].binding = static_cast<QeRnTextureResource*>(found)->getBinding();
                // Replaces the sampler of the copied binding, so each bound record uses the
                // resource's shared one.
                own[j].binding.sampler = sampler;
            }
        }
    }
}

// The volumes, their coefficients one after another in `coefficients`.
void copyVolumes(const QeRnAssetBytes& d, const GiLayout& layout, QeRnLightProbeVolume* volumes, QeVector4* coefficients)
{
    QeVector4* next = coefficients;
    for (uint32_t v = 0; v < layout.volumeCount; ++v) {
        const uint64_t at = layout.volumesAt + uint64_t(v) * kVolumeBytes;
        QeRnLightProbeVolume& volume = volumes[v];
        memcpy(&volume.worldToGrid, d.base + at, sizeof(volume.worldToGrid));
        uint64_t probes = 1;
        for (uint32_t a = 0; a < 3; ++a) {
            volume.spacing[a] = d.real(at + 80 + 4 * a);
            volume.counts[a] = d.real(at + 96 + 4 * a);
            probes *= uint64_t(axisCount(volume.counts[a]));
        }
        volume.coefficients = next;
        // When no volume has probes the coefficient table may be null, so the copy is skipped for
        // an empty volume.
        if (probes != 0)
            memcpy(static_cast<void*>(next), d.base + d.word(at + 72), probes * kProbeBytes);
        // The step must cover the same bytes as the copy above, so QE_RN_PROBE_COEFFICIENTS and
        // kProbeBytes have to change together.
        next += probes * QE_RN_PROBE_COEFFICIENTS;
    }
}

} // namespace

// Checks, allocates, fills and only then registers, so a resource cannot be found by id or name
// while its tables are incomplete. Failures after the allocation go through qeRnDiscardResource,
// and *out stays null on each of them.
QEerrno qeRnLoadGIData(QeRnResourceFactories& manager, const uint8_t* header, uint32_t headerBytes,
                       const uint8_t* data, uint32_t dataBytes, uint64_t id, QeRnGIResource** out)
{
    *out = nullptr;
    // A null block counts as empty whatever size is passed, so a null header is refused as too
    // short.
    const QeRnAssetBytes h{header, header != nullptr ? headerBytes : 0};
    const QeRnAssetBytes d{data, data != nullptr ? dataBytes : 0};
    GiLayout layout{}; // whole before the reader fills it: a refused asset leaves no field unset
    const QEerrno layoutErr = readLayout(h, d, id, &layout);
    if (layoutErr != QE_OK)
        return layoutErr;
    const uint32_t textures = layout.textures, entryCount = layout.entryCount, volumeCount = layout.volumeCount;
    const uint64_t probeTotal = layout.probeTotal;

    QeIAllocPool& pool = manager.getAllocator();
    void* memory = pool.allocate(sizeof(QeRnGIResource), alignof(QeRnGIResource));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeRnGIResource* gi = new (memory) QeRnGIResource(&pool);
    auto* pairs = qeRnAllocateTable<QeRnGINamePair>(pool, textures);
    auto* entries = qeRnAllocateTable<QeRnGIEntry>(pool, entryCount);
    auto* records = qeRnAllocateTable<QeRnGITextureRecord>(pool, uint64_t(entryCount) * textures, 16);
    auto* volumes = qeRnAllocateTable<QeRnLightProbeVolume>(pool, volumeCount, 16);
    auto* coefficients = qeRnAllocateTable<QeVector4>(pool, probeTotal * QE_RN_PROBE_COEFFICIENTS, 16);
    // The tables are handed over before they are tested for null, so one discard covers whichever
    // of them were made.
    gi->owned[0] = pairs;
    gi->owned[1] = entries;
    gi->owned[2] = records;
    gi->owned[3] = volumes;
    gi->owned[4] = coefficients;
    QeGfxDX11& device = manager.getDevice();
    gi->sampler = device.createSamplerState(QeGfxSamplerStateDesc{7, 3, 3, 3, 0.0f, 1, 0.0f, 1});
    // A null table is an error only if it should have held something; an asset with no volumes
    // passes with null volumes. The sampler is required even without entries.
    if ((textures != 0 && pairs == nullptr) || (entryCount != 0 && entries == nullptr) ||
        (uint64_t(entryCount) * textures != 0 && records == nullptr) || (volumeCount != 0 && volumes == nullptr) ||
        (probeTotal != 0 && coefficients == nullptr) || gi->sampler == nullptr) {
        qeRnDiscardResource(gi, device);
        return qeSetErrno(QE_ENOMEM);
    }

    for (uint32_t j = 0; j < textures; ++j) {
        d.name(uint64_t(j) * kNamePairBytes, QE_RN_GI_NAME_BYTES, pairs[j].textureName);
        d.name(uint64_t(j) * kNamePairBytes + QE_RN_GI_NAME_BYTES, QE_RN_GI_NAME_BYTES, pairs[j].vectorName);
    }
    copyEntries(manager, d, layout, gi->sampler, entries, records);
    copyVolumes(d, layout, volumes, coefficients);
    gi->namePairs = pairs;
    gi->namePairCount = textures;
    gi->entries = entries;
    gi->entryCount = entryCount;
    gi->volumes = volumes;
    gi->volumeCount = volumeCount;

    const QEerrno err = manager.registerName(id, gi, "GI_Data");
    if (err != QE_OK) {
        qeRnDiscardResource(gi, device);
        // Set after the discard, so the registration's error is the one left for the caller.
        return qeSetErrno(err);
    }
    *out = gi;
    return QE_OK;
}

QeDSTAsset* QeGIAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                                  const QeAssetPlacement&)
{
    QeRnGIResource* gi = nullptr;
    // The loader takes the header first, so temp is passed before data.
    if (qeRnLoadGIData(*manager, static_cast<const uint8_t*>(temp.data), temp.size, static_cast<const uint8_t*>(data.data),
                       data.size, assetId, &gi) != QE_OK)
        return nullptr;
    QeGIAsset* asset = qeNewFromPool<QeGIAsset>(owner);
    if (asset == nullptr) {
        // The resource is already registered at this point, so it is released through the manager
        // by id and not discarded directly.
        manager->releaseByAssetId(assetId);
        return nullptr;
    }
    // The asset's own reference, given back in onAssetDestroy.
    gi->addRef();
    asset->resource = gi;
    return asset;
}

void QeGIAssetFactory::onAssetDestroy(QeDSTAsset* asset, uint64_t assetId)
{
    QeGIAsset* gi = static_cast<QeGIAsset*>(asset);
    // A cleared resource pointer marks an asset already destroyed, so a second call does not
    // release twice.
    if (gi == nullptr || gi->resource == nullptr)
        return;
    // The asset's reference goes first, so it no longer counts as a holder when the manager
    // releases the resource.
    gi->resource->release();
    gi->resource = nullptr;
    manager->releaseByAssetId(assetId);
}

// Frees only the asset object. The resource reference is not dropped here, so onAssetDestroy has
// to run before this.
void QeGIAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    qeDeleteFromPool(owner, static_cast<QeGIAsset*>(asset));
}

} // namespace qevo
