// The world-object control module (listed as "WorldObjectControl"): turns the "CreateInstance" and
// "DestroyInstance" messages of the "WorldMessages" queue into objects of the world-object
// module's list, within a time budget of object creation per frame, and owns the asset factories
// of templates ("TPLT") and instances ("INST"). Update thread; the queue's dispatcher must come
// before it in the schedule.
#pragma once
#include "base/core/containers/QeHashMap.h"
#include "base/core/QeStopwatch.h"
#include "engine/systems/messaging/QeNamedObject.h"
#include "engine/systems/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeDSTAsset;
class QeDSTAssetSystem;
class QeGameObjectBuilderModule;
class QeGameObjectInstancesFactory;
class QeGameObjectTemplatesFactory;
class QeIAllocPool;
class QeMessage;
class QeMulticastMessageQueue;
class QeWorkerSet;
class QeWorldMessageDispatcherModule;
class QeWorldObjectModule;
class QeWorldObjectRecord;

class QeWorldObjectControlModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "WOControlModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr float kDefaultCreateBudgetMs = 15.0f; // "WorldObjects.createInstanceTimeBudget"

    ~QeWorldObjectControlModule() override;

    // Set before initialise by whoever creates the module; otherwise taken from "Application"
    // (the pool from its heap contexts, the asset system from its storage, the worker set
    // "generic_workers" from its worker map).
    void setPool(QeIAllocPool* newPool) { pool = newPool; }
    void setAssetSystem(QeDSTAssetSystem* system) { assets = system; }
    void setWorkers(QeWorkerSet* set) { workers = set; }

    // Finds "Application", "GameObjectBuilder", "WorldObjects" and "WorldMsgDisp"; 22 when one is missing.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // 14 without the pool, the world's list or the dispatcher's queue "WorldMessages"; the queue's code when a
    // handler cannot be added; 12 when a map or a factory cannot be made; the registration's code
    // (37 when another factory has the type). 37 when already done.
    QEerrno initialise() override;
    QEerrno update(const QeFrameTiming& timing) override; // opens the next frame's creation budget
    // Removes the handlers and factories; objects still spawned stay in the world's list.
    QEerrno shutdown() override;

    float getCreateBudgetMs() const { return createBudgetMs; }
    uint32_t spawnedCount() const { return spawned != nullptr ? spawned->size() : 0; }
    // The object of a spawned-object handle; null when there is none (any more).
    QeWorldObjectRecord* findSpawned(uint32_t handle);

private:
    struct Spawned {
        QeWorldObjectRecord* record;
        QeDSTAsset* source; // the instances asset the object was built from, referenced; or null
    };
    typedef QeHashMap<uint32_t, Spawned> SpawnedMap;

    static uint32_t onCreateInstance(void* self, QeMessage* message);
    static uint32_t onDestroyInstance(void* self, QeMessage* message);
    bool listHolds(const QeWorldObjectRecord* record) const;

    QeApplicationServices* application = nullptr;
    QeGameObjectBuilderModule* builder = nullptr;
    QeWorldObjectModule* world = nullptr;
    QeWorldMessageDispatcherModule* dispatcher = nullptr; // owns the queue
    QeIAllocPool* pool = nullptr;
    QeDSTAssetSystem* assets = nullptr; // factories registered there; may be null (no storage)
    QeWorkerSet* workers = nullptr;     // instances read jobs; null reads on the creating thread
    QeRef queueRef;                     // "WorldMessages"
    QeMulticastMessageQueue* queue = nullptr;
    SpawnedMap* spawned = nullptr;      // handle -> object; from pool
    QeGameObjectTemplatesFactory* templatesFactory = nullptr; // from pool
    QeGameObjectInstancesFactory* instancesFactory = nullptr; // from pool
    uint32_t nextHandle = 1;            // 0 means none
    float createBudgetMs = kDefaultCreateBudgetMs;
    double createSpentMs = 0.0;         // this frame
    QeStopwatch createWatch;
};

} // namespace qevo
