/*
 * Creates each asset from the owner pool and reads its document straight away, so an asset is
 * handed out only after a successful read; otherwise it is freed and null is returned with the
 * error recorded.
 */
#include "input/system/QeActionMapAssetFactory.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeStream.h"
#include "input/system/QeActionMapAsset.h"

#include <cinttypes>

namespace qevo {

QeDSTAsset* QeActionMapAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&, uint64_t assetId,
                                                         const QeAssetPlacement&)
{
    if (system == nullptr) {
        qeSetErrno(QE_EFAULT);
        return nullptr;
    }
    QeActionMapAsset* asset = qeNewFromPool<QeActionMapAsset>(owner, data.data, data.size);
    if (asset == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    const QEerrno err = asset->readInto(system, *owner);
    if (err != QE_OK) {
        qeTrace("ActionMapAsset 0x%016" PRIx64 ": the document cannot be read (%d)\n", assetId, int(err));
        qeDeleteFromPool(owner, asset);
        // Set after the trace and the delete, so neither can replace the code the caller reads.
        qeSetErrno(err);
        return nullptr;
    }
    return asset;
}

// The memory is freed in onAssetBufferDestroy; deleting here as well would free it twice.
void QeActionMapAssetFactory::onAssetDestroy(QeDSTAsset*, uint64_t) {}

void QeActionMapAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    qeDeleteFromPool(owner, static_cast<QeActionMapAsset*>(asset));
}

} // namespace qevo
