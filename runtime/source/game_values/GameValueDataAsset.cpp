// The 'GVDB' asset, its read job and its factory.
#include "game_values/GameValueDataAsset.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeStream.h"
#include "base/core/threads/QeCpuPause.h"
#include "game_values/GameValueDatabase.h"
#include "game_values/GameValueRecords.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <new>

namespace game {

const qevo::QeObjectTypeInfo GameValueDataAsset::typeInfo("GameValueData", "GameValueDataAsset",
                                                          &qevo::QeDSTDataBufferAsset::typeInfo);

GameValueDataAsset::GameValueDataAsset(const qevo::QeDataBlock& block, GameValueDatabase& database)
    : QeDSTDataBufferAsset(block), job(*this), database(database)
{
}

void GameValueDataAsset::read()
{
    GameValueRecordReader reader;
    readError = reader.open(getData(), getSize());
    if (readError == qevo::QE_OK) {
        headerRead = true;
        layerKey = reader.getLayerKey();
        recordCount = reader.getRecordCount();
        readError = database.readRecords(reader);
        recordsRead = reader.getRecordsRead();
        if (readError != qevo::QE_OK)
            qevo::qeTrace("GameValueData: layer %u read %u of %u records (%d)\n", layerKey, recordsRead, recordCount, readError);
    }
    // A bad file still finishes: its bundle must not wait for it forever.
    setState(qevo::QE_ASSET_READY);
}

qevo::QeDSTAsset* GameValueDataAssetFactory::onAssetBufferCreate(const qevo::QeDataBlock& data, const qevo::QeDataBlock&,
                                                                 uint64_t, const qevo::QeAssetPlacement&)
{
    void* memory = owner->allocate(sizeof(GameValueDataAsset), alignof(GameValueDataAsset));
    if (memory == nullptr) {
        qevo::qeSetErrno(qevo::QE_ENOMEM);
        return nullptr;
    }
    GameValueDataAsset* asset = new (memory) GameValueDataAsset(data, *database);
    asset->setState(qevo::QE_ASSET_PREPARING);
    // Without a worker set, or with its job memory full, the read runs here.
    if (workers == nullptr || workers->submit(&asset->job) != qevo::QE_OK) {
        asset->job.setState(0); // a refused submission leaves it marked as queued
        asset->read();
    }
    return asset;
}

void GameValueDataAssetFactory::onAssetDestroy(qevo::QeDSTAsset* asset, uint64_t)
{
    GameValueDataAsset* values = static_cast<GameValueDataAsset*>(asset);
    if (values->hasHeader())
        database->disableLayer(values->getLayerKey());
}

void GameValueDataAssetFactory::onAssetBufferDestroy(qevo::QeDSTAsset* asset, uint64_t)
{
    GameValueDataAsset* values = static_cast<GameValueDataAsset*>(asset);
    // The section destroys an asset only once it is ready, but a job may still be returning.
    while (!values->job.isDone())
        qevo::qeCpuPause();
    values->~GameValueDataAsset();
    owner->deallocate(values);
}

} // namespace game
