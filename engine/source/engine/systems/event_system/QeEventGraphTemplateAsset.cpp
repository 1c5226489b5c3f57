// The event-graph template asset and its factory.
#include "engine/systems/event_system/QeEventGraphTemplateAsset.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/streams/QeStream.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/threads/QeThread.h"

#include <cstring>
#include <new>

namespace qevo {

// The address of this record identifies the asset type: both destroy callbacks compare
// getTypeInfo() against it before casting to QeEventGraphTemplateAsset.
const QeObjectTypeInfo QeEventGraphTemplateAsset::typeInfo("EvtGraphAsset", "QeEventGraphTemplateAsset",
                                                           &QeDSTAsset::typeInfo);

// Only the registry part of the view is known here. onAssetBufferCreate fills in the package and
// the connection table, and the instance stays null until one is built.
QeEventGraphTemplateAsset::QeEventGraphTemplateAsset(QeIAllocPool& pool_, QeEventNodeFactoryRegistry* registry,
                                                     QeEventGraphList* list_)
    : pool(&pool_), package(), view{nullptr, 0, nullptr, registry}, list(list_), instance(nullptr),
      handOverNext(nullptr), handOver(QE_GRAPH_HAND_OVER_NONE)
{
}

QeEventGraphTemplateAssetFactory::QeEventGraphTemplateAssetFactory(QeIAllocPool* pool,
                                                                   QeEventNodeFactoryRegistry* registry,
                                                                   QeEventGraphList* list)
    : QeAssetFactory(pool), registry(registry), list(list), ownerThread(qeGetCurrentThreadId()),
      handOverHead(nullptr), handOverTail(nullptr)
{
}

// Decides between building or tearing down at once and going through the queue. The comparison is
// with the thread that ran the factory's constructor.
bool QeEventGraphTemplateAssetFactory::onOwnerThread() const
{
    return qeGetCurrentThreadId() == ownerThread;
}

// The connection table from its offset: the words that lie wholly in the data block.
static QEerrno findConnections(const QeDataBlock& data, const QeDataBlock& temp, QeEventGraphTemplateView* view)
{
    // The offset word is read from the temporary block, so that block must hold at least its four
    // bytes.
    if (temp.data == nullptr || temp.size < 4 || data.data == nullptr) {
        qeTrace("Event graph: no connection-table offset\n");
        return QE_EFAULT;
    }
    // Copied as bytes, so the temporary block needs no particular alignment.
    uint32_t offset = 0;
    memcpy(&offset, temp.data, 4);
    // An offset equal to the size passes and gives an empty table.
    if (offset > data.size) {
        qeTrace("Event graph: connection table at %u outside the %u-byte data block\n", offset, data.size);
        return QE_EFAULT;
    }
    view->connections = static_cast<const uint8_t*>(data.data) + offset;
    // Trailing bytes that do not fill a word are dropped: a 103-byte block with offset 40 leaves
    // 63 bytes, which makes 15 words.
    view->connectionWords = (data.size - offset) / 4;
    return QE_OK;
}

// Constructs the asset in pool memory, points its view into the data block, then builds the
// instance or queues the asset, depending on the thread. The data block must outlive the asset
// because the package and connections are used in place.
QeDSTAsset* QeEventGraphTemplateAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp,
                                                                  uint64_t, const QeAssetPlacement&)
{
    void* memory = owner->allocate(sizeof(QeEventGraphTemplateAsset), alignof(QeEventGraphTemplateAsset));
    if (memory == nullptr)
        return nullptr;
    QeEventGraphTemplateAsset* asset = new (memory) QeEventGraphTemplateAsset(*owner, registry, list);
    QEerrno err = findConnections(data, temp, &asset->view);
    if (err == QE_OK)
        err = qeLoadPackage(data.data, data.size, &asset->package);
    if (err == QE_OK) {
        // The view points at a member of its own asset, and the instance is created from that
        // view, so the asset must stay at this address.
        asset->view.package = &asset->package;
        if (list == nullptr) {
            err = QE_EFAULT;
        } else if (onOwnerThread()) {
            asset->instance = list->createInstance(&asset->view);
            if (asset->instance == nullptr)
                err = QE_EFAULT;
        } else {
            // From the enqueue on, another thread may complete the asset, so everything the build
            // needs has been filled in before.
            handOverLock.lock();
            enqueue(asset, QE_GRAPH_HAND_OVER_BUILD);
            handOverLock.unlock();
        }
    }
    // Queuing leaves err at QE_OK, so an asset that gets here is not linked anywhere and can be
    // destroyed directly. The caller sees one error code whichever step failed.
    if (err != QE_OK) {
        qeSetErrno(QE_EDOOFUS);
        asset->~QeEventGraphTemplateAsset();
        owner->deallocate(memory);
        return nullptr;
    }
    return asset;
}

// Does nothing on the owner thread, where onAssetBufferDestroy can tear the instance down itself.
void QeEventGraphTemplateAssetFactory::onAssetDestroy(QeDSTAsset* asset, uint64_t)
{
    if (asset == nullptr || asset->getTypeInfo() != &QeEventGraphTemplateAsset::typeInfo || onOwnerThread())
        return;
    QeEventGraphTemplateAsset* graph = static_cast<QeEventGraphTemplateAsset*>(asset);
    handOverLock.lock();
    // The build has not started, so leaving the queue is enough and no reference is needed.
    if (graph->handOver == QE_GRAPH_HAND_OVER_BUILD) {
        unlink(graph);
    } else if (graph->handOver == QE_GRAPH_HAND_OVER_NONE && graph->instance != nullptr) {
        // Taken before queuing, and given back by completeHandOver after the teardown. An asset
        // already queued for teardown matches neither branch, so it does not get a second
        // reference.
        graph->addRef();
        enqueue(graph, QE_GRAPH_HAND_OVER_TEAR_DOWN);
    }
    handOverLock.unlock();
}

void QeEventGraphTemplateAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    if (asset == nullptr)
        return;
    if (asset->getTypeInfo() == &QeEventGraphTemplateAsset::typeInfo) {
        QeEventGraphTemplateAsset* graph = static_cast<QeEventGraphTemplateAsset*>(asset);
        // An asset still waiting leaves the queue (a section that could not enter it into its
        // table destroys it before the hand-over: nothing of it was built).
        handOverLock.lock();
        if (graph->handOver != QE_GRAPH_HAND_OVER_NONE)
            unlink(graph);
        handOverLock.unlock();
        // An instance is still present when the asset dies without a queued teardown, as on the
        // owner thread.
        if (graph->instance != nullptr && graph->list != nullptr)
            graph->list->destroyInstance(graph->instance);
        graph->instance = nullptr;
    }
    // The asset was made by placement new, so destructor and deallocation are separate steps, in
    // this order.
    asset->~QeDSTAsset();
    owner->deallocate(asset);
}

// Drains the queue from the head. The lock is held across the builds and teardowns, so a section
// thread that wants to queue or destroy an asset waits until the queue is empty.
QEerrno QeEventGraphTemplateAssetFactory::completeHandOver(bool build)
{
    QEerrno last = QE_OK;
    handOverLock.lock();
    while (QeEventGraphTemplateAsset* graph = handOverHead) {
        // Read before unlink, which resets the field to QE_GRAPH_HAND_OVER_NONE.
        const uint8_t what = graph->handOver;
        unlink(graph);
        if (what == QE_GRAPH_HAND_OVER_BUILD) {
            if (!build)
                continue;
            QeErrnoScope failure;
            graph->instance = list->createInstance(&graph->view);
            if (graph->instance == nullptr) {
                // Falls back to QE_EFAULT so that a failed build is not reported as success when
                // no error code was recorded.
                last = failure.code != QE_OK ? failure.code : QE_EFAULT;
                qeTrace("Event graph: the instance cannot be built (%d); the asset stays without one\n", int(last));
            }
        } else {
            if (graph->instance != nullptr)
                list->destroyInstance(graph->instance);
            graph->instance = nullptr;
            // Comes last because this may be the final reference; graph must not be touched
            // afterwards.
            graph->release();
        }
    }
    handOverLock.unlock();
    return last;
}

uint32_t QeEventGraphTemplateAssetFactory::getHandOverCount()
{
    uint32_t count = 0;
    handOverLock.lock();
    for (const QeEventGraphTemplateAsset* graph = handOverHead; graph != nullptr; graph = graph->handOverNext)
        ++count;
    handOverLock.unlock();
    return count;
}

// Appends at the tail, which keeps the oldest asset first. The asset must not be queued already,
// since clearing its link would cut off those behind it.
void QeEventGraphTemplateAssetFactory::enqueue(QeEventGraphTemplateAsset* asset, QeGraphHandOver what)
{
    asset->handOver = what;
    asset->handOverNext = nullptr;
    if (handOverTail != nullptr)
        handOverTail->handOverNext = asset;
    else
        handOverHead = asset;
    handOverTail = asset;
}

// The list is singly linked, so the walk carries the predecessor along to close the gap. Removing
// the only entry leaves both head and tail null.
void QeEventGraphTemplateAssetFactory::unlink(QeEventGraphTemplateAsset* asset)
{
    QeEventGraphTemplateAsset* previous = nullptr;
    for (QeEventGraphTemplateAsset* at = handOverHead; at != nullptr; previous = at, at = at->handOverNext) {
        if (at != asset)
            continue;
        (previous != nullptr ? previous->handOverNext : handOverHead) = at->handOverNext;
        // When the last entry goes, the tail steps back to its predecessor.
        if (handOverTail == at)
            handOverTail = previous;
        break;
    }
    asset->handOverNext = nullptr;
    asset->handOver = QE_GRAPH_HAND_OVER_NONE;
}

} // namespace qevo
