// Bundle sections: the section's side of the loader protocol. Everything here runs on the
// owning thread; other threads only post into the queue. Replies refused for want of room are
// sent again later; once the loader's queue is gone (removed or closed) they are dropped.
#include "architecture/low_level/assets/QeBundleSection.h"

#include "architecture/low_level/assets/QeBundleMessages.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeStream.h"
#include "tasks/messaging/QeMessageQueue.h"

#include <cinttypes>

namespace qevo {

uint32_t qeFourCCFromText(const char* text)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4 && text != nullptr && text[i] != '\0'; ++i)
        value |= uint32_t(uint8_t(text[i])) << (8 * i);
    return value;
}

QeBundleSection::QeBundleSection(QeIAllocPool* p, const char* sectionName, const char* queueName,
                                 QeIAssetAllocator* assetAllocator, QeDSTAssetSystem* assetSystem,
                                 uint32_t ringBytes, float budget)
    : pool(p), name(sectionName), sectionId(qeFourCCFromText(sectionName)), ringBlock(p->allocate(ringBytes, 1)),
      ring(ringBlock, ringBlock != nullptr ? ringBytes : 0, QeAllocDesc("DST_MSG_QUEUE"), p),
      heapBlock(p->allocate(QE_SECTION_HANDLER_HEAP_BYTES, 16)),
      handlerHeap(heapBlock, heapBlock != nullptr ? QE_SECTION_HANDLER_HEAP_BYTES : 0,
                  QeHeapDesc(QeAllocDesc("DST_MSG_HANDLER_MAP"), 32), p),
      queue(nullptr), pendingCreation(*p), pendingDestruction(*p), replies(*p), allocator(assetAllocator),
      assets(assetSystem), budgetMs(budget)
{
    if (ringBlock == nullptr || heapBlock == nullptr)
        return;
    queue = qeNewFromPool<QeMessageQueue>(pool, &ring, &handlerHeap, queueName);
    if (queue == nullptr)
        return;
    queue->registerHandlerFor("allocateBundle", &onAllocateBundle, this);
    queue->registerHandlerFor("createAsset", &onCreateAsset, this);
    queue->registerHandlerFor("unplugAsset", &onUnplugAsset, this);
    queue->registerHandlerFor("freeBundle", &onFreeBundle, this);
}

QeBundleSection::~QeBundleSection()
{
    pendingCreation.clear();
    pendingDestruction.clear();
    replies.clear();
    qeDeleteFromPool(pool, queue);
    // ring and handlerHeap give their blocks back to pool as members.
}

bool QeBundleSection::isValid() const
{
    return queue != nullptr && queue->isOpen();
}

uint32_t QeBundleSection::budgetResult() const
{
    return stopwatch.elapsedMs() >= double(budgetMs) ? QE_DISPATCH_STOP : QE_DISPATCH_CONTINUE;
}

void QeBundleSection::update()
{
    if (queue == nullptr)
        return;
    stopwatch.restart();
    // Replies that still wait hold back new work: every message read would owe one more.
    QEerrno err = replies.isEmpty() ? QE_OK : replies.flush(loaderQueue.getQueue());
    if (err == QE_EDOOFUS) {
        // No loader queue will ever take them: waiting for it would stop the section for good.
        qeTrace("BundleSection %s: no loader queue, %u waiting replies dropped\n", name.c_str(), replies.size());
        replies.clear();
        err = QE_OK;
    }
    if (err == QE_OK)
        queue->dispatch();
    pollDestructions();
    pollCreations();
}

// A reply that has no loader queue to go to (88) is dropped and counts as sent; only a full
// one (12) is worth trying again.
QEerrno QeBundleSection::settleReply(QEerrno err, const char* what, uint64_t assetId)
{
    if (err != QE_EDOOFUS)
        return err;
    qeTrace("BundleSection %s: no loader queue, %s for asset 0x%016" PRIx64 " dropped\n", name.c_str(), what, assetId);
    return QE_OK;
}

QEerrno QeBundleSection::reportCreated(const Pending& entry)
{
    QeAssetCreatedMessage m;
    m.bundleId = entry.bundleId;
    m.sectionId = sectionId;
    m.assetId = entry.assetId;
    m.typeId = entry.asset != nullptr ? entry.typeId : 0;
    m.asset = entry.asset;
    m.data = entry.asset != nullptr ? entry.data : nullptr;
    m.error = entry.asset != nullptr ? QE_OK : QE_EFAULT;
    return settleReply(replies.post(loaderQueue.getQueue(), m), "assetCreated", entry.assetId);
}

QEerrno QeBundleSection::reportDestroyed(const Pending& entry)
{
    QeAssetDestroyedMessage m;
    m.bundleId = entry.bundleId;
    m.sectionId = sectionId;
    m.assetId = entry.assetId;
    return settleReply(replies.post(loaderQueue.getQueue(), m), "assetDestroyed", entry.assetId);
}

// Enters a ready asset into the table. When the table refuses it (a duplicate id or a full
// table) the asset would be reported created but never found nor destroyed: it is destroyed
// here instead and reported as a failed creation.
bool QeBundleSection::enterTable(Pending& entry)
{
    if (assets->addAsset(entry.assetId, entry.typeId, entry.asset, entry.data) == QE_OK)
        return true;
    qeTrace("BundleSection %s: asset 0x%016" PRIx64 " cannot enter the asset table\n", name.c_str(), entry.assetId);
    QeAssetFactory* factory = assets->findFactory(entry.typeId);
    if (factory != nullptr)
        factory->onAssetBufferDestroy(entry.asset, entry.assetId);
    entry.asset = nullptr;
    return false;
}

uint32_t QeBundleSection::onAllocateBundle(void* context, QeMessage* message)
{
    QeBundleSection* self = static_cast<QeBundleSection*>(context);
    const QeAllocateBundleMessage* m = static_cast<const QeAllocateBundleMessage*>(message);
    QeBundleAllocatedMessage r;
    r.bundleId = m->bundleId;
    r.sectionId = self->sectionId;
    r.assetId = m->assetId;
    r.block = self->allocator->allocate(m->size, m->alignment, &r.alignment);
    r.error = r.block != nullptr ? QE_OK : QE_ENOMEM;
    const QEerrno err = self->replies.post(self->loaderQueue.getQueue(), r);
    if (err != QE_OK) {
        // Nobody will own the block: undo. When only room was lacking, read the request again
        // next frame; with no loader queue it is answered by nobody and consumed.
        self->allocator->free(r.block);
        if (self->settleReply(err, "bundleAllocated", r.assetId) != QE_OK)
            return QE_DISPATCH_NOT_NOW;
    }
    return self->budgetResult();
}

uint32_t QeBundleSection::onCreateAsset(void* context, QeMessage* message)
{
    QeBundleSection* self = static_cast<QeBundleSection*>(context);
    const QeCreateAssetMessage* m = static_cast<const QeCreateAssetMessage*>(message);
    Pending entry = {m->bundleId, m->assetId, m->typeId, nullptr, m->data, false};
    QeAssetFactory* factory = self->assets->findFactory(m->typeId);
    if (factory != nullptr) {
        static const QeAssetPlacement none = {0, 0};
        entry.asset = factory->onAssetBufferCreate(QeDataBlock{m->data, m->dataSize}, QeDataBlock{m->temp, m->tempSize},
                                                   m->assetId, m->placement != nullptr ? *m->placement : none);
    }
    if (entry.asset == nullptr) {
        qeSetErrno(QE_ENOENT);
        entry.done = true;
    } else if (entry.asset->getState() == QE_ASSET_READY) {
        self->enterTable(entry);
        entry.done = true;
    }
    // A finished entry is reported now; one whose report cannot be kept, or whose asset is still
    // being prepared, waits in the pending list.
    if (!entry.done || self->reportCreated(entry) != QE_OK) {
        if (self->pendingCreation.pushBack(entry) != QE_OK)
            qeTrace("BundleSection %s: no room to track asset 0x%016" PRIx64 "\n", self->name.c_str(), m->assetId);
    }
    return self->budgetResult();
}

uint32_t QeBundleSection::onUnplugAsset(void* context, QeMessage* message)
{
    QeBundleSection* self = static_cast<QeBundleSection*>(context);
    const QeUnplugAssetMessage* m = static_cast<const QeUnplugAssetMessage*>(message);
    QeAssetEntry taken;
    Pending entry = {m->bundleId, m->assetId, 0, nullptr, nullptr, true};
    if (self->assets->takeAsset(m->assetId, &taken)) {
        entry = Pending{m->bundleId, m->assetId, taken.typeId, taken.asset, taken.data, false};
        QeAssetFactory* factory = self->assets->findFactory(taken.typeId);
        if (factory != nullptr)
            factory->onAssetDestroy(taken.asset, m->assetId);
    }
    if (!entry.done || self->reportDestroyed(entry) != QE_OK) {
        if (self->pendingDestruction.pushBack(entry) != QE_OK)
            qeTrace("BundleSection %s: no room to track asset 0x%016" PRIx64 "\n", self->name.c_str(), m->assetId);
    }
    return self->budgetResult();
}

uint32_t QeBundleSection::onFreeBundle(void* context, QeMessage* message)
{
    QeBundleSection* self = static_cast<QeBundleSection*>(context);
    self->allocator->free(static_cast<const QeFreeBundleMessage*>(message)->block);
    return self->budgetResult();
}

void QeBundleSection::pollDestructions()
{
    for (auto* n = pendingDestruction.first(); n != pendingDestruction.end();) {
        Pending& entry = n->value;
        if (!entry.done) {
            if (entry.asset->getRefCount() != 0) {
                n = pendingDestruction.next(n);
                continue;
            }
            QeAssetFactory* factory = assets->findFactory(entry.typeId);
            if (factory != nullptr)
                factory->onAssetBufferDestroy(entry.asset, entry.assetId);
            allocator->free(entry.data);
            entry.asset = nullptr;
            entry.data = nullptr;
            entry.done = true;
        }
        if (reportDestroyed(entry) != QE_OK) {
            n = pendingDestruction.next(n);
            continue;
        }
        n = pendingDestruction.erase(n);
    }
}

void QeBundleSection::pollCreations()
{
    for (auto* n = pendingCreation.first(); n != pendingCreation.end();) {
        Pending& entry = n->value;
        if (!entry.done) {
            if (entry.asset->getState() != QE_ASSET_READY) {
                n = pendingCreation.next(n);
                continue;
            }
            enterTable(entry);
            entry.done = true;
        }
        if (reportCreated(entry) != QE_OK) {
            n = pendingCreation.next(n);
            continue;
        }
        n = pendingCreation.erase(n);
    }
}

} // namespace qevo
