// The ragdoll component ("RagDoll"): builds a ragdoll in the physics world from a ragdoll
// document asset and keeps three switches that travel with the object's saved state:
// `bodiesActive` (every body in the world's active list or out of it), `geometryUserFlag` (the
// user flag of every geometry) and `queryable` (collision enabled on every geometry). The
// component holds a reference on the document asset and owns the built ragdoll until release.
// Update thread only.
#pragma once
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QePhysicsRagDollAsset;
class QePhysicsWorld;
class QeXmlAsset;

class QeRagDollComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "RagDoll", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // The ragdoll's records come from `pool`, its bodies and joints from `world`; both outlive
    // the component. `contextWord` is handed to the ragdoll as it is.
    QeRagDollComponent(QeIAllocPool& pool, QePhysicsWorld& world, uintptr_t contextWord);
    ~QeRagDollComponent() override; // gives back what release has not

    // Reads "rootTranslation" (a vector; 87 when absent) and the document: the asset id of
    // "ragDollAsset", else djb2 of the text "ragDollData" (at most 64 characters; its read error
    // when that fails too) in the low 32 bits. 2 when no document asset has that id, 12 when the
    // ragdoll cannot be allocated, the document's code when it does not build. Then the switches
    // are applied: bodies inactive, user flag set, queryable. What a failure has taken is given
    // back by release.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // Destroys the ragdoll (its bodies and joints), drops the asset reference, then the base release.
    QEerrno release(QeComponentFactoryList& factories) override;
    // The three switches as bool values in the order above. Reading applies each switch to the
    // ragdoll as soon as it is read; both give the last failure of the three transfers.
    QEerrno serialiseState(QeLengthValueSerialiser& visitor) override;
    QEerrno writeState(QeLengthValueSerialiser& visitor) override;

    // Set the switch and apply it; 14 when a part has no body. Without a ragdoll only the switch.
    QEerrno setBodiesActive(bool active);
    QEerrno setGeometryUserFlag(bool value);
    QEerrno setQueryable(bool value);

    bool getBodiesActive() const { return bodiesActive; }
    bool getGeometryUserFlag() const { return geometryUserFlag; }
    bool getQueryable() const { return queryable; }
    QePhysicsRagDollAsset* getRagDoll() const { return controller; }
    QeXmlAsset* getAsset() const { return asset; }
    const uint8_t* getObjectId() const { return objectId; }

private:
    void releaseRagDoll();
    // The three switches in order; each is applied as soon as it is read when `apply` is set.
    QEerrno transferSwitches(QeLengthValueSerialiser& visitor, bool apply);

    QeIAllocPool* pool;
    QePhysicsWorld* world;
    uintptr_t contextWord;
    uint8_t objectId[16];
    QePhysicsRagDollAsset* controller; // owned, from pool; null until initialised
    bool bodiesActive;
    bool geometryUserFlag;
    bool queryable;
    QeXmlAsset* asset; // referenced; null until initialised
};

// The factory the physics module registers: every component gets the module's pool and world.
class QeRagDollComponentFactory : public QeComponentFactory {
public:
    QeRagDollComponentFactory(QeIAllocPool& pool, QePhysicsWorld& world)
        : QeComponentFactory("RagDoll"), modulePool(&pool), world(&world) {}
    QeGameComponent* create() override;
    QEerrno destroy(QeGameComponent* component) override;
    void bind(QeIAllocPool& pool, QePhysicsWorld& newWorld)
    {
        modulePool = &pool;
        world = &newWorld;
    }

private:
    QeIAllocPool* modulePool;
    QePhysicsWorld* world;
};

// Links the one "RagDoll" factory into `factories` (once per list; a second call only re-binds
// it to the new pool and world). The list's code.
QEerrno qeRegisterRagDollFactory(QeComponentFactoryList& factories, QeIAllocPool& pool, QePhysicsWorld& world);

} // namespace qevo
