// The network component and its sync state.
#include "engine/systems/world/components/QeNetComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/values/QeTypedValue.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/components/QeNetInterfaces.h"

namespace qevo {

// Gathers, for one networked object, the sibling components that can be synchronised or predicted.
// The factory decides at creation whether a component is networked; initialise then makes the sync
// state from the state pool and asks each sibling for the two interfaces. The networked flag also
// guards that state: releaseSyncState clears it, so release and the destructor can both call it
// and the state is freed once.
const QeObjectTypeInfo QeNetComponent::typeInfo("NetComponent", "QeNetComponent", &QeGameComponent::typeInfo);
const QeObjectTypeInfo QeINetSynchronisable::typeInfo("INetSync", "QeINetSynchronisable");
const QeObjectTypeInfo QeINetPredictable::typeInfo("INetPredictable", "QeINetPredictable");

QeINetSynchronisable::~QeINetSynchronisable() {}
QEerrno QeINetSynchronisable::writeState(QeBitStream&) { return QE_OK; }
QEerrno QeINetSynchronisable::readState(QeBitStream&) { return QE_OK; }
QeINetPredictable::~QeINetPredictable() {}

QeNetComponent::QeNetComponent(bool networking, QeIAllocPool* pool)
    : networked(networking ? 1 : 0), active(0), syncWorldObject(0), statePool(pool), syncState(nullptr)
{
}

QeNetComponent::~QeNetComponent()
{
    releaseSyncState();
}

const QeObjectTypeInfo* QeNetComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeNetComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    // Enters this component's scope first, so that the property lookup below can see its own
    // values.
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    // Looked up before the networking test, so the property is required even on a component that
    // is not networked.
    const QeTypedValue* value = context.scopeChain.find("syncWorldObject");
    if (value == nullptr)
        return QeGameObjectBuildContext::reportMissing(QE_ENOATTR, "syncWorldObject", "bool");
    syncWorldObject = *static_cast<const uint8_t*>(value->data());
    // A second initialise keeps the existing state, which stops siblings from being listed twice.
    if (networked == 0 || syncState != nullptr)
        return QE_OK;
    syncState = statePool != nullptr ? qeNewFromPool<QeNetSyncState>(statePool, *statePool) : nullptr;
    if (syncState == nullptr) {
        // With no state to free, clearing the flag makes the later releaseSyncState calls return
        // at once.
        networked = 0;
        return qeSetErrno(QE_ENOMEM);
    }
    // The builder has made the whole tree before initialising it, so every sibling exists now.
    for (uint32_t i = 0; parent != nullptr && i < parent->count; ++i) {
        QeGameComponent* sibling = parent->children[i];
        if (sibling == nullptr)
            continue;
        // An entry the pool has no room for is dropped.
        if (void* sync = sibling->queryInterface(&QeINetSynchronisable::typeInfo))
            syncState->synchronisables.pushBack(static_cast<QeINetSynchronisable*>(sync));
        // Tested separately from the first interface, so one sibling can be in both lists. The
        // cast from void* adjusts nothing, so queryInterface must return exactly the interface
        // sub-object.
        if (void* predict = sibling->queryInterface(&QeINetPredictable::typeInfo))
            syncState->predictables.pushBack(static_cast<QeINetPredictable*>(predict));
    }
    return QE_OK;
}

void QeNetComponent::releaseSyncState()
{
    if (networked == 0)
        return;
    // Also means that a component that outlives a failed release makes no new state if it is
    // initialised again.
    networked = 0;
    qeDeleteFromPool(statePool, syncState);
    syncState = nullptr;
}

QEerrno QeNetComponent::release(QeComponentFactoryList& factories)
{
    // Done while the component still exists, because the base release hands it to its factory and
    // it may be gone on return.
    releaseSyncState();
    return QeGameComponent::release(factories);
}

QEerrno QeNetComponent::onActivate()
{
    active = 1;
    return QE_OK;
}

QEerrno QeNetComponent::onDeactivate()
{
    active = 0;
    return QE_OK;
}

QeNetComponentFactory::QeNetComponentFactory(const bool* networkingFlag, QeIAllocPool* states)
    : QeComponentFactory("NetComponent"), networking(networkingFlag), statePool(states)
{
}

QeGameComponent* QeNetComponentFactory::create()
{
    void* block = allocateBlock(sizeof(QeNetComponent), alignof(QeNetComponent));
    // The flag is read for each component made, not at registration, so a change affects only
    // later ones. A null flag pointer means no networking.
    return block != nullptr ? new (block) QeNetComponent(networking != nullptr && *networking, statePool) : nullptr;
}

QEerrno QeNetComponentFactory::destroy(QeGameComponent* component)
{
    QeNetComponent* net = static_cast<QeNetComponent*>(component);
    // The destructor returns any remaining sync state to the state pool before the component's own
    // block goes back to the factory's pool.
    net->~QeNetComponent();
    return freeBlock(net);
}

} // namespace qevo
