// The 'GVDB' asset: one game-value file in a data block, whose records a job enters into the
// database. The asset stays in state 1 (preparing) until its job has read every record, so
// its bundle reports it only once the values are in.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/QeErrno.h"
#include "tasks/jobs/QeWorkerJob.h"

#include <cstdint>

namespace qevo {
class QeWorkerSet;
}

namespace game {

class GameValueDatabase;

class GameValueDataAsset final : public qevo::QeDSTDataBufferAsset {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameValueData", parent "DSTDataBufAsset"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    GameValueDataAsset(const qevo::QeDataBlock& block, GameValueDatabase& database);

    // Enters the records, then marks the asset ready; any thread, once.
    void read();

    bool hasHeader() const { return headerRead; }
    uint32_t getLayerKey() const { return layerKey; }
    uint32_t getRecordCount() const { return recordCount; }
    uint32_t getRecordsRead() const { return recordsRead; }
    qevo::QEerrno getReadError() const { return readError; } // 0, 5, 12 or 28; valid once ready

    class ReadJob final : public qevo::QeWorkerJob {
    public:
        explicit ReadJob(GameValueDataAsset& asset) : asset(asset) {}
        void execute() override { asset.read(); }
        const char* getName() const override { return "GameValueDataAsset"; }
        uint32_t getSize() const override { return sizeof(ReadJob); }

    private:
        GameValueDataAsset& asset;
    };
    ReadJob job;

private:
    GameValueDatabase& database;
    bool headerRead = false;
    uint32_t layerKey = 0;
    uint32_t recordCount = 0;
    uint32_t recordsRead = 0;
    qevo::QEerrno readError = qevo::QE_OK;
};

// Owned by the database. Assets come from `owner`; reads go to `workers` (at once when null).
class GameValueDataAssetFactory final : public qevo::QeAssetFactory {
public:
    GameValueDataAssetFactory(qevo::QeIAllocPool* owner, GameValueDatabase* database, qevo::QeWorkerSet* workers)
        : QeAssetFactory(owner), database(database), workers(workers)
    {
    }
    // Null (12 recorded) when the asset cannot be allocated.
    qevo::QeDSTAsset* onAssetBufferCreate(const qevo::QeDataBlock& data, const qevo::QeDataBlock& temp,
                                          uint64_t assetId, const qevo::QeAssetPlacement& placement) override;
    // Switches the asset's layer off; its entries stay for the next read of the same key.
    void onAssetDestroy(qevo::QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(qevo::QeDSTAsset* asset, uint64_t assetId) override;

private:
    GameValueDatabase* database;
    qevo::QeWorkerSet* workers;
};

} // namespace game
