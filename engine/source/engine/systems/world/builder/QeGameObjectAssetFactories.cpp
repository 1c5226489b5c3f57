// Templates and instances factories. An instances asset and its read job share one block, so
// the job lives exactly as long as the asset; the asset is destroyed only after the job is done.
#include "engine/systems/world/builder/QeGameObjectAssetFactories.h"

#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/builder/QeGameObjectInstancesAsset.h"
#include "engine/systems/world/builder/QeGameObjectTemplatesAsset.h"
#include "engine/systems/world/objects/QeWorldMessages.h"
#include "tasks/jobs/QeWorkerSet.h"
#include "tasks/messaging/QeMessageQueue.h"

#include <atomic>
#include <cinttypes>
#include <cstring>
#include <thread>

namespace qevo {

namespace {

// Turns the data block of a templates or instances asset into an asset object, trying the package
// form first and the text form when the block is no package. Templates are read inside the create
// call. An instances asset is handed out while its read may still run on a worker: readAsset fills
// it, posts its spawn requests, then clears `reading` and lowers the process-wide count. Both
// destroy calls wait for that read before they touch the asset, and spawnRequests tells
// onAssetDestroy how many spawned slots to take back.
class LoadedInstancesAsset;

class InstancesReadJob : public QeWorkerJob {
public:
    InstancesReadJob(LoadedInstancesAsset* asset, const QeDataBlock& data, QeIAllocPool* pool, QeMessageQueue* queue)
        : asset(asset), data(data), pool(pool), queue(queue)
    {
    }
    void execute() override;
    const char* getName() const override { return "InstancesReadJob"; }
    uint32_t getSize() const override { return sizeof(InstancesReadJob); }

private:
    LoadedInstancesAsset* asset;
    QeDataBlock data;
    QeIAllocPool* pool;
    QeMessageQueue* queue;
};

class LoadedInstancesAsset : public QeGameObjectInstancesAsset {
public:
    // The job gets `this` before the asset is fully constructed, which is fine because its
    // constructor just stores the pointer.
    LoadedInstancesAsset(QeIAllocPool& pool, const QeDataBlock& data, QeMessageQueue* queue)
        : QeGameObjectInstancesAsset(pool), job(this, data, &pool, queue)
    {
    }
    // Spins until both conditions hold. `reading` is cleared inside readAsset, while execute is
    // still on the worker's stack, so it alone does not prove that the job object, which is part
    // of this asset, is no longer in use. The acquire load makes the instances and spawnRequests
    // written by the worker visible here.
    void waitForRead() const
    {
        while (!job.isDone() || reading.load(std::memory_order_acquire) != 0)
            std::this_thread::yield();
    }

    InstancesReadJob job;
};

// Defined after LoadedInstancesAsset because converting the asset to its base class needs the
// complete type.
void InstancesReadJob::execute()
{
    QeGameObjectInstancesFactory::readAsset(*asset, data, pool, queue);
}

// 0 with *package checked when the data is a package; 14 for a package that fails its checks; 2
// when the data is no package at all (the caller reads it as text).
QEerrno loadPackage(const QeDataBlock& data, QeValuePackage* package)
{
    // The size test comes before memcmp so that a block shorter than the mark is not read past its
    // end. QE_ENOENT is returned without being recorded, since it just sends the caller on to the
    // text reader.
    if (data.data == nullptr || data.size < 4 || memcmp(data.data, "!pkg", 4) != 0)
        return QE_ENOENT;
    // The size is compared before it is narrowed to 32 bits, so an oversized block cannot pass as
    // a small one.
    if (data.size > QE_PACKAGE_MAX_SIZE || qeLoadPackage(data.data, uint32_t(data.size), package) != QE_OK)
        return qeSetErrno(QE_EFAULT);
    return QE_OK;
}

// Shared by both asset kinds: `read` is a plain function pointer and `target` the asset, which is
// why the callers pass lambdas without captures and cast the target back. A null or empty block
// ends up here, because loadPackage calls it no package, and fails with QE_EIO.
QEerrno readText(const QeDataBlock& data, QeIAllocPool* pool, uint32_t workspace,
                 QEerrno (*read)(void* target, QeIXmlReader& reader), void* target)
{
    if (data.data == nullptr || data.size == 0)
        return qeSetErrno(QE_EIO);
    QeMemoryReadStream stream(data);
    QeXmlReader reader(&stream, pool, workspace);
    QEerrno err = reader.open();
    if (err == QE_OK)
        err = read(target, reader);
    // Closed whether open or the read succeeded or not, and while the stream it reads from still
    // exists.
    reader.close();
    return err;
}

} // namespace

QeGameObjectTemplatesFactory::QeGameObjectTemplatesFactory(QeIAllocPool* owner, QeGameObjectDefinitions* definitions)
    : QeAssetFactory(owner), definitions(definitions)
{
}

QeDSTAsset* QeGameObjectTemplatesFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&,
                                                              uint64_t assetId, const QeAssetPlacement&)
{
    if (definitions == nullptr) {
        qeSetErrno(QE_EFAULT);
        return nullptr;
    }
    QeGameObjectTemplatesAsset* asset = qeNewFromPool<QeGameObjectTemplatesAsset>(owner, *definitions, *owner);
    if (asset == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QeValuePackage package;
    QEerrno err = loadPackage(data, &package);
    if (err == QE_OK) {
        err = asset->readEntries(package);
    } else if (err == QE_ENOENT) {
        err = readText(data, owner, kReaderWorkspace, [](void* target, QeIXmlReader& reader) {
            return static_cast<QeGameObjectTemplatesAsset*>(target)->readTemplates(reader);
        }, asset);
    }
    if (err != QE_OK) {
        qeTrace("TemplatesAsset 0x%016" PRIx64 ": the document gives error %d\n", assetId, int(err));
        qeDeleteFromPool(owner, asset); // its destructor takes the templates read so far back out
        // Recorded after the asset is deleted, so that nothing done during the clean-up can
        // replace the code the caller sees.
        qeSetErrno(err);
        return nullptr;
    }
    return asset;
}

// Nothing to do at this stage: the templates stay in the definitions until onAssetBufferDestroy
// deletes the asset, whose destructor removes them.
void QeGameObjectTemplatesFactory::onAssetDestroy(QeDSTAsset*, uint64_t) {}

void QeGameObjectTemplatesFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    qeDeleteFromPool(owner, static_cast<QeGameObjectTemplatesAsset*>(asset));
}

// Shared by all instances factories of the process, which is why the functions around it are
// static.
static std::atomic<uint32_t> s_instanceReadsInFlight{0};

uint32_t QeGameObjectInstancesFactory::readsInFlight()
{
    // Pairs with the release in endRead: a thread that sees the count drop to 0 also sees what
    // those reads wrote before it.
    return s_instanceReadsInFlight.load(std::memory_order_acquire);
}

void QeGameObjectInstancesFactory::beginRead()
{
    s_instanceReadsInFlight.fetch_add(1, std::memory_order_acq_rel);
}

void QeGameObjectInstancesFactory::endRead()
{
    s_instanceReadsInFlight.fetch_sub(1, std::memory_order_acq_rel);
}

QeGameObjectInstancesFactory::QeGameObjectInstancesFactory(QeIAllocPool* owner, QeMessageQueue* worldMessages,
                                                           QeWorkerSet* workers)
    : QeAssetFactory(owner), worldMessages(worldMessages), workers(workers)
{
}

// Runs on a worker or on the creating thread. It returns no code: a failure is traced, and the
// steps after it are skipped by the tests on `err`. The caller must have set `reading` and called
// beginRead, because both are undone here on success and failure alike.
void QeGameObjectInstancesFactory::readAsset(QeGameObjectInstancesAsset& asset, const QeDataBlock& data,
                                             QeIAllocPool* pool, QeMessageQueue* worldMessages)
{
    QeValuePackage package;
    QEerrno err = loadPackage(data, &package);
    if (err == QE_OK) {
        err = asset.buildInstances(package);
    } else if (err == QE_ENOENT) {
        err = readText(data, pool, kReaderWorkspace, [](void* target, QeIXmlReader& reader) {
            return static_cast<QeGameObjectInstancesAsset*>(target)->readInstances(reader);
        }, &asset);
    }
    if (err == QE_OK)
        err = asset.reserveSpawned();
    // An auto-spawning document with instances needs a queue. Refusing it here keeps spawnRequests
    // at 0, so onAssetDestroy does not reach its own use of a null queue.
    if (err == QE_OK && asset.list.autoSpawn && asset.list.count() > 0 && worldMessages == nullptr)
        err = qeSetErrno(QE_EDOOFUS);
    for (uint32_t i = 0; err == QE_OK && asset.list.autoSpawn && i < asset.list.count(); ++i) {
        QeCreateInstanceMessage message;
        message.instance = &asset.list.at(i);
        message.source = &asset;
        message.slot = &asset.spawned[i];
        message.mode = (message.instance->flags & QE_GAME_OBJECT_NETWORK) != 0
                           ? QE_CREATE_INSTANCE_FROM_ASSET_NETWORKED
                           : QE_CREATE_INSTANCE_FROM_ASSET;
        // The queued message holds a reference, so the asset outlives it.
        asset.addRef();
        // The reference is taken before the post, because another thread may handle the message
        // before post returns. spawnRequests follows the posts that succeeded: if the third of
        // five fails, i is 2, the count stays 2, the loop ends, and slots 0 and 1 are the ones
        // unspawned later.
        err = worldMessages->post(message);
        if (err != QE_OK)
            asset.release();
        else
            asset.spawnRequests = i + 1;
    }
    if (err != QE_OK)
        qeTrace("InstancesAsset: reading stopped with error %d\n", int(err));
    // Publishes the finished asset, so it comes after the last write to it.
    asset.reading.exchange(0, std::memory_order_acq_rel);
    // Comes after the posting loop, so a count of 0 means that no begun read still has spawn
    // requests to post.
    endRead();
}

QeDSTAsset* QeGameObjectInstancesFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&, uint64_t,
                                                              const QeAssetPlacement&)
{
    LoadedInstancesAsset* asset = qeNewFromPool<LoadedInstancesAsset>(owner, *owner, data, worldMessages);
    if (asset == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // The flag and the count are raised before the job is submitted, since a worker may finish it
    // before submit returns. Raised afterwards, the flag would stay at 1 and waitForRead would
    // never end.
    asset->reading.exchange(1, std::memory_order_acq_rel);
    beginRead();
    // Without workers, or with their job memory full, the read happens here.
    if (workers == nullptr || workers->submit(&asset->job) != QE_OK) {
        asset->job.execute();
        // No worker ran the job, so its state is set by hand for the isDone test in waitForRead.
        asset->job.setState(0);
    }
    // The asset is returned even when its read fails, as the read may not have finished yet.
    return asset;
}

void QeGameObjectInstancesFactory::onAssetDestroy(QeDSTAsset* asset, uint64_t assetId)
{
    LoadedInstancesAsset* instances = static_cast<LoadedInstancesAsset*>(asset);
    // spawnRequests and the slots are written by the read, so they must not be looked at before it
    // ends. A read that failed before its first post leaves the count at 0 and nothing is sent.
    instances->waitForRead();
    for (uint32_t i = 0; i < instances->spawnRequests; ++i) {
        QeDestroyInstanceMessage message;
        message.source = instances;
        message.slot = &instances->spawned[i];
        instances->addRef();
        if (worldMessages->post(message) != QE_OK) {
            // The object stays, and keeps the asset from being freed under it.
            instances->release();
            qeTrace("InstancesAsset 0x%016" PRIx64 ": instance %u cannot be unspawned\n", assetId, i);
        }
    }
}

void QeGameObjectInstancesFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    LoadedInstancesAsset* instances = static_cast<LoadedInstancesAsset*>(asset);
    // Waits here too, as the job lies in the block about to be freed. After onAssetDestroy has
    // waited, this returns at once.
    instances->waitForRead();
    qeDeleteFromPool(owner, instances);
}

} // namespace qevo
