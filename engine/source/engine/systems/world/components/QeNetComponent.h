// The network component ("NetComponent"): marks a game object as replicated. When networking is
// active as it is made, its initialise gathers once the sibling components (the children of its
// parent, in child order) that offer the synchronisation interfaces into a sync state, which the
// network layer reads. Update thread.
#pragma once
#include "base/core/QeStopwatch.h"
#include "base/core/containers/QeArray.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {

class QeINetPredictable;
class QeINetSynchronisable;

struct QeNetSyncState {
    explicit QeNetSyncState(QeIAllocPool& pool) : synchronisables(pool), predictables(pool) {}

    QeArray<QeINetSynchronisable*> synchronisables; // sub-objects of the siblings, child order
    QeArray<QeINetPredictable*> predictables;
    QeStopwatch sinceWrite; // both started at creation
    QeStopwatch sinceRead;
    uint8_t pending = 1;    // 1 at creation
    uint8_t authority = 1;  // 0: the object is driven by another machine
};

class QeNetComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "NetComponent", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeNetComponent(bool networking, QeIAllocPool* statePool);
    ~QeNetComponent() override;

    // Reads "syncWorldObject" (87, recorded, when no scope has it); with networking active makes
    // the sync state unless it exists (12 when the pool refuses, networking then off).
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno release(QeComponentFactoryList& factories) override; // frees the sync state first
    QEerrno onActivate() override;
    QEerrno onDeactivate() override;

    uint8_t networked;       // networking was active at construction; stays set while a sync state exists
    uint8_t active;          // between onActivate and onDeactivate
    uint8_t syncWorldObject; // the "syncWorldObject" property
    QeIAllocPool* statePool; // of sync states; not owned
    QeNetSyncState* syncState; // from statePool; null until initialise

private:
    void releaseSyncState();
};

// The factory of net components: each new component takes the networking flag of the system
// that owns the factory as it is then, and the factory's pool of sync states.
class QeNetComponentFactory : public QeComponentFactory {
public:
    // Both are the owner's and must outlive every component made.
    QeNetComponentFactory(const bool* networking, QeIAllocPool* statePool);
    QeGameComponent* create() override;
    QEerrno destroy(QeGameComponent* component) override;

private:
    const bool* networking;
    QeIAllocPool* statePool;
};

} // namespace qevo
