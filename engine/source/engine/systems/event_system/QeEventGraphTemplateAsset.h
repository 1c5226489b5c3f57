// Event-graph template assets ("EVGT"): the data block holds a value package (the graph document)
// and the connection table, whose byte offset in the data block is the first word of the asset's
// temporary block. Each asset builds exactly one running instance, which goes with the asset.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/values/QeValuePackage.h"
#include "engine/systems/event_system/QeEventGraph.h"

#include <cstdint>

namespace qevo {

const uint32_t QE_ASSET_TYPE_EVGT = 0x54475645; // "EVGT"

class QeEventGraphTemplateAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "EvtGraphAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    QeEventGraphTemplateAsset(QeIAllocPool& pool, QeEventNodeFactoryRegistry* registry, QeEventGraphList* list);

    QeIAllocPool* pool;
    QeValuePackage package; // checked in place over the data block
    QeEventGraphTemplateView view;
    QeEventGraphList* list;
    QeEventGraphInstance* instance;
};

class QeEventGraphTemplateAssetFactory : public QeAssetFactory {
public:
    QeEventGraphTemplateAssetFactory(QeIAllocPool* pool, QeEventNodeFactoryRegistry* registry, QeEventGraphList* list)
        : QeAssetFactory(pool), registry(registry), list(list)
    {
    }

    // Null with thread error 88 when the blocks do not hold a graph or its instance cannot be
    // built; nothing stays allocated then.
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset*, uint64_t) override {}
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;

private:
    QeEventNodeFactoryRegistry* registry;
    QeEventGraphList* list;
};

} // namespace qevo
