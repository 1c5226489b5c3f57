#include "QeAssetTestSupport.h"

#include "base/core/streams/QeStream.h"

#include <algorithm>
#include <new>

using namespace qevo;

namespace qetest {

RecordingFactory::~RecordingFactory()
{
    for (QeDSTAsset* a : live) {
        a->~QeDSTAsset();
        owner->deallocate(a);
    }
}

QeDSTAsset* RecordingFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&, uint64_t assetId,
                                                  const QeAssetPlacement& placement)
{
    if (fail)
        return nullptr;
    void* memory = owner->allocate(sizeof(QeDSTDataBufferAsset), alignof(QeDSTDataBufferAsset));
    QeDSTAsset* asset = new (memory) QeDSTDataBufferAsset(data);
    if (startPreparing)
        asset->setState(QE_ASSET_PREPARING);
    created.push_back(assetId);
    placements.push_back(placement);
    live.push_back(asset);
    return asset;
}

void RecordingFactory::onAssetDestroy(QeDSTAsset*, uint64_t assetId)
{
    unplugged.push_back(assetId);
}

void RecordingFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId)
{
    destroyed.push_back(assetId);
    live.erase(std::find(live.begin(), live.end(), asset));
    asset->~QeDSTAsset();
    owner->deallocate(asset);
}

static uint32_t onAllocated(void* context, QeMessage* message)
{
    LoaderLog* log = static_cast<LoaderLog*>(context);
    const QeBundleAllocatedMessage& m = *static_cast<QeBundleAllocatedMessage*>(message);
    log->allocated.push_back(m);
    log->events.push_back("allocated:" + std::to_string(m.assetId) + ":" + std::to_string(m.error));
    return QE_DISPATCH_CONTINUE;
}

static uint32_t onCreated(void* context, QeMessage* message)
{
    LoaderLog* log = static_cast<LoaderLog*>(context);
    const QeAssetCreatedMessage& m = *static_cast<QeAssetCreatedMessage*>(message);
    log->created.push_back(m);
    log->events.push_back("created:" + std::to_string(m.assetId) + ":" + std::to_string(m.error));
    return QE_DISPATCH_CONTINUE;
}

static uint32_t onDestroyed(void* context, QeMessage* message)
{
    LoaderLog* log = static_cast<LoaderLog*>(context);
    const QeAssetDestroyedMessage& m = *static_cast<QeAssetDestroyedMessage*>(message);
    log->destroyed.push_back(m.assetId);
    log->events.push_back("destroyed:" + std::to_string(m.assetId));
    return QE_DISPATCH_CONTINUE;
}

StandInLoader::StandInLoader(const char* name, uint32_t ringBytes)
    : ringStorage(ringBytes), ring(ringStorage.data(), ringBytes, QeAllocDesc("TEST_LOADER_RING"))
{
    q = new QeMessageQueue(&ring, &handlers, name);
    q->registerHandlerFor("bundleAllocated", &onAllocated, &log);
    q->registerHandlerFor("assetCreated", &onCreated, &log);
    q->registerHandlerFor("assetDestroyed", &onDestroyed, &log);
}

StandInLoader::~StandInLoader()
{
    delete q;
}

DirectoryScope::DirectoryScope()
{
    QeInterThreadDirectory::initialise(&generic, &storage);
}

DirectoryScope::~DirectoryScope()
{
    QeInterThreadDirectory::shutdown();
}

} // namespace qetest
