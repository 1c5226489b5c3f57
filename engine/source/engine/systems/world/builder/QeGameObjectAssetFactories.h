// The asset factories of game-object templates ("TPLT") and instances ("INST"), owned and
// registered by the world-object control module. Both read a package when the data is one (it
// starts with "!pkg") and the text form otherwise.
// Templates are read at once on the creating section's thread; an instances asset is read by a
// job on a worker set (or at once when there is none), which then posts one "CreateInstance" per
// instance when the document asks for auto-spawning.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "base/core/values/QeValueType.h"

#include <cstdint>

namespace qevo {

class QeGameObjectDefinitions;
class QeMessageQueue;
class QeWorkerSet;

class QeGameObjectTemplatesFactory : public QeAssetFactory {
public:
    static constexpr uint32_t kTypeId = qeFourCC("TPLT");
    static constexpr uint32_t kReaderWorkspace = 2048;

    // Assets and their name lists come from `owner`; templates go into `definitions`.
    QeGameObjectTemplatesFactory(QeIAllocPool* owner, QeGameObjectDefinitions* definitions);

    // Reads the asset's data block; a document that fails takes its templates back out of the
    // map and gives no asset (its code recorded).
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override; // removes its templates

private:
    QeGameObjectDefinitions* definitions;
};

class QeGameObjectInstancesFactory : public QeAssetFactory {
public:
    static constexpr uint32_t kTypeId = qeFourCC("INST");
    static constexpr uint32_t kReaderWorkspace = 4096;

    // Assets, instances and read jobs come from `owner`, which must be safe to use from the
    // workers. worldMessages: where spawn and unspawn requests go (null: none are posted).
    // workers: where read jobs run; null reads on the creating thread.
    QeGameObjectInstancesFactory(QeIAllocPool* owner, QeMessageQueue* worldMessages, QeWorkerSet* workers);

    // Returns the asset at once; it is readable once its `reading` flag is clear. The data block
    // must stay until the asset is destroyed (it is the section's permanent block).
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    // Waits for the read job, then posts a "DestroyInstance" for each instance it asked to spawn.
    // The asset stays referenced until those are handled.
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;

    // The read of one asset: the document, then the handles, then the spawn requests; stops at the
    // first failure. Public for the read job.
    static void readAsset(class QeGameObjectInstancesAsset& asset, const QeDataBlock& data, QeIAllocPool* pool,
                          QeMessageQueue* worldMessages);

    // Instance assets whose read has not yet posted its spawn requests, in the whole process. A
    // bundle counts as loaded while its instances are still being read on a worker: a world is
    // not whole until this is 0. Begin and end bracket each read.
    static uint32_t readsInFlight();
    static void beginRead();
    static void endRead();

private:
    QeMessageQueue* worldMessages;
    QeWorkerSet* workers;
};

} // namespace qevo
