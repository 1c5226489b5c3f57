// Bundle-map assets and their factory.
#include "architecture/low_level/assets/QeBundleMapAsset.h"

#include "architecture/low_level/assets/QeStreamingBundles.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/streams/QeStream.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeValueType.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/memory/QeAllocPool.h"

#include <cinttypes>
#include <new>

namespace qevo {

// The id is a constant in the header; this stops the build if it no longer matches the
// four-character code.
static_assert(QeBundleMapAssetFactory::kTypeId == qeFourCC("SPSM"), "type id of bundle maps");

const QeObjectTypeInfo QeBundleMapAsset::typeInfo("BundleMapAsset", "QeBundleMapAsset", &QeDSTAsset::typeInfo);

QeDSTAsset* QeBundleMapAssetFactory::onAssetBufferCreate(const QeDataBlock&, const QeDataBlock& temp, uint64_t assetId,
                                                         const QeAssetPlacement&)
{
    if (streaming == nullptr) {
        qeSetErrno(QE_EFAULT);
        return nullptr;
    }
    // The object comes from the owner pool, not from either data block, and onAssetBufferDestroy
    // returns it there.
    void* memory = owner->allocate(sizeof(QeBundleMapAsset), alignof(QeBundleMapAsset));
    if (memory == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // The asset is built before the document is read because its address identifies the bounds
    // set, which is removed later by the same pointer.
    QeBundleMapAsset* asset = new (memory) QeBundleMapAsset(streaming, temp.data, temp.size);
    QeMemoryReadStream stream(temp.data, temp.size);
    QeXmlReader reader(&stream, owner, 768);
    // A document that is refused leaves the asset without bounds; the bundle still loads.
    if (streaming->addBoundsSet(reader, asset) != QE_OK)
        qeTrace("BundleMapAsset: 0x%016" PRIx64 " adds no bounds set\n", assetId);
    return asset;
}

// Nothing is released at this step; the bounds and the object both go in onAssetBufferDestroy.
void QeBundleMapAssetFactory::onAssetDestroy(QeDSTAsset*, uint64_t) {}

void QeBundleMapAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    QeStreamingBundles* state = static_cast<QeBundleMapAsset*>(asset)->getStreaming();
    // The set is removed while the asset still exists, since its pointer is the key.
    if (state != nullptr)
        state->removeBoundsSets(asset); // 88 for an asset whose document was refused
    // The object was built by placement new, so its destructor is called by hand before the memory
    // is returned.
    asset->~QeDSTAsset();
    owner->deallocate(asset);
}

} // namespace qevo
