// Event-graph template assets ("EVGT"): the data block holds a value package (the graph document)
// and the connection table, whose byte offset in the data block is the first word of the asset's
// temporary block. Each asset builds exactly one running instance, which goes with the asset.
//
// The graph list belongs to the thread that makes the factory (the event module's update thread):
// instances are built, run and torn down there only, since building and teardown also reach the
// node registries that thread walks. A bundle section on another thread hands its assets over:
// their instances are built, and those of unplugged assets torn down, by completeHandOver, which
// runs while the owner leaves the graphs alone (the frame's synchronise step).
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/values/QeValuePackage.h"
#include "engine/systems/event_system/QeEventGraph.h"

#include <cstdint>

namespace qevo {

const uint32_t QE_ASSET_TYPE_EVGT = 0x54475645; // "EVGT"

// What the owner thread still has to do for an asset handed over from another thread.
enum QeGraphHandOver : uint8_t {
    QE_GRAPH_HAND_OVER_NONE = 0,
    QE_GRAPH_HAND_OVER_BUILD = 1,     // the instance is to be built
    QE_GRAPH_HAND_OVER_TEAR_DOWN = 2, // the instance is to be torn down; the asset holds a reference
};

class QeEventGraphTemplateAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "EvtGraphAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    QeEventGraphTemplateAsset(QeIAllocPool& pool, QeEventNodeFactoryRegistry* registry, QeEventGraphList* list);

    QeIAllocPool* pool;
    QeValuePackage package; // checked in place over the data block
    QeEventGraphTemplateView view;
    QeEventGraphList* list;
    QeEventGraphInstance* instance; // written on the list's owner thread only
    // The factory's hand-over queue, under its lock.
    QeEventGraphTemplateAsset* handOverNext;
    uint8_t handOver; // QeGraphHandOver
};

class QeEventGraphTemplateAssetFactory : public QeAssetFactory {
public:
    // The calling thread owns `list`. Asset objects come from `pool` on the section's thread, so
    // it is a shared (locked) pool when that is another thread.
    QeEventGraphTemplateAssetFactory(QeIAllocPool* pool, QeEventNodeFactoryRegistry* registry, QeEventGraphList* list);

    // Null with thread error 88 when the blocks do not hold a graph; nothing stays allocated then.
    // On the owner thread the instance is built at once, and a failed build is a null result too.
    // On another thread the asset is handed over: its instance is built by completeHandOver, and
    // a graph that cannot be built then stays an asset without instance (a trace line says why),
    // so its bundle still finishes.
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    // Off the owner thread: an instance not built yet is not built; a built one is handed over for
    // teardown, and the asset keeps a reference until then, so the section frees its data block
    // only after the instance is gone.
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;

    // Builds and tears down what other threads handed over, in the order they did. Owner thread,
    // or another while the owner leaves the graphs alone. The last failed build, else 0. With
    // `build` false (the owner shutting down) nothing is built: those assets stay without graph.
    QEerrno completeHandOver(bool build = true);
    uint32_t getHandOverCount(); // assets waiting for completeHandOver

private:
    bool onOwnerThread() const;
    void enqueue(QeEventGraphTemplateAsset* asset, QeGraphHandOver what); // under handOverLock
    void unlink(QeEventGraphTemplateAsset* asset);                         // under handOverLock

    QeEventNodeFactoryRegistry* registry;
    QeEventGraphList* list;
    uint64_t ownerThread;
    QeCriticalSection handOverLock;
    // Assets waiting for the owner, oldest first, linked through handOverNext.
    QeEventGraphTemplateAsset* handOverHead;
    QeEventGraphTemplateAsset* handOverTail;
};

} // namespace qevo
