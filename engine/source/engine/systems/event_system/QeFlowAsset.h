// The FLOW asset: a flow document loaded into the flow state machine when the asset is created.
// The asset keeps nothing of the document. Created and destroyed on the update thread.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/values/QeValueType.h"

namespace qevo {

class QeFlowStateMachine;

class QeFlowAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "FlowAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
};

class QeFlowAssetFactory : public QeAssetFactory {
public:
    static constexpr uint32_t kTypeId = qeFourCC("FLOW");

    // Assets come from owner; documents go into machine (null: none is loaded, 14 recorded).
    QeFlowAssetFactory(QeIAllocPool* owner, QeFlowStateMachine* machine);

    // Loads the document of the temporary block (of the data block when there is no temporary
    // one); a document that fails still gives the asset, its code only recorded. Null when the
    // pool is exhausted.
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;

private:
    QeFlowStateMachine* machine;
};

} // namespace qevo
