// Bundle-map assets (type "SPSM"): a "bundlebounds" document in the asset's staging data, read
// into one bounds set of the streaming state when the asset is created. Destroying one removes
// only the set it added.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"

#include <cstdint>

namespace qevo {

class QeStreamingBundles;

class QeBundleMapAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "BundleMapAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    QeBundleMapAsset(QeStreamingBundles* streaming, const void* document, uint32_t size)
        : streaming(streaming), document(document), documentSize(size)
    {
    }
    QeStreamingBundles* getStreaming() const { return streaming; }
    // The bounds document it was created from; readable only while its bundle is being created.
    const void* getDocument() const { return document; }
    uint32_t getDocumentSize() const { return documentSize; }

private:
    QeStreamingBundles* streaming;
    const void* document; // the staging data: valid only while its bundle is being created
    uint32_t documentSize;
};

// The factory the streaming system registers for "SPSM". Runs on the thread of the section that
// creates the assets (the main thread in the game) while the update thread streams: the bounds
// sets pass through the streaming state's own lock, and `owner` must be a thread-safe pool.
class QeBundleMapAssetFactory : public QeAssetFactory {
public:
    static constexpr uint32_t kTypeId = 0x4D535053; // "SPSM"

    // streaming may be null: creation then fails (14 recorded).
    QeBundleMapAssetFactory(QeIAllocPool* owner, QeStreamingBundles* streaming) : QeAssetFactory(owner), streaming(streaming) {}

    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;

private:
    QeStreamingBundles* streaming;
};

} // namespace qevo
