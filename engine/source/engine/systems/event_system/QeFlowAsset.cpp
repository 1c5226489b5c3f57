// The FLOW asset factory.
#include "engine/systems/event_system/QeFlowAsset.h"

#include "base/core/streams/QeStream.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/event_system/QeFlowStateMachine.h"

#include <cinttypes>

namespace qevo {

// Feeds flow documents that arrive as assets into the flow state machine and gives the asset
// system an object without data to stand for them. The document is used up while the asset is
// being created, so destroying the asset later does not touch what the machine has loaded.
const QeObjectTypeInfo QeFlowAsset::typeInfo("FlowAsset", "QeFlowAsset", &QeDSTAsset::typeInfo);

QeFlowAssetFactory::QeFlowAssetFactory(QeIAllocPool* owner, QeFlowStateMachine* machine)
    : QeAssetFactory(owner), machine(machine)
{
}

QeDSTAsset* QeFlowAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp,
                                                    uint64_t assetId, const QeAssetPlacement&)
{
    const QeDataBlock& document = temp.data != nullptr && temp.size != 0 ? temp : data;
    if (machine == nullptr) {
        qeSetErrno(QE_EFAULT);
    } else {
        const QEerrno err = machine->load(document.data, document.size);
        if (err != QE_OK)
            qeTrace("FlowAsset 0x%016" PRIx64 ": the document gives error %d\n", assetId, int(err));
    }
    return qeNewFromPool<QeFlowAsset>(owner);
}

// Nothing to release at this stage: the asset has no data of its own, and its memory goes back to
// the pool in onAssetBufferDestroy.
void QeFlowAssetFactory::onAssetDestroy(QeDSTAsset*, uint64_t) {}

void QeFlowAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    qeDeleteFromPool(owner, static_cast<QeFlowAsset*>(asset));
}

} // namespace qevo
