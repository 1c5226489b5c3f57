// The world-object control module (listed as "WorldObjectControl"): spawns objects from templates
// for game code, turns the "CreateInstance" and "DestroyInstance" messages of the "WorldMessages"
// queue into objects of the world-object module, within a time budget per frame, and owns the
// asset factories of templates ("TPLT") and instances ("INST"). Update thread; the queue's
// dispatcher must come before it in the schedule.
#pragma once
#include "base/core/QeStopwatch.h"
#include "base/core/containers/QeHashMap.h"
#include "tasks/messaging/QeNamedObject.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeIValueTree;
typedef QeIValueTree QeComponentScopeTable;
class QeDSTAsset;
class QeDSTAssetSystem;
class QeGameObjectInstance;
class QeGameObjectBuilderModule;
class QeGameObjectInstancesFactory;
class QeGameObjectTemplatesFactory;
class QeIAllocPool;
class QeMessage;
class QeMulticastMessageQueue;
class QeSpawnIdCounter;
class QeWorkerSet;
class QeWorldMessageDispatcherModule;
class QeWorldObjectModule;
class QeWorldObjectRecord;

class QeWorldObjectControlModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "WOControlModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // "WorldObjects.createInstanceTimeBudget", ms of creating and destroying per frame; 0 or
    // less: no budget, every queued message runs in its frame.
    static constexpr float kDefaultCreateBudgetMs = 15.0f;

    ~QeWorldObjectControlModule() override;

    // Set before initialise by whoever creates the module; otherwise taken from "Application"
    // (the pool from its heap contexts, the asset system from its storage, the worker set
    // "generic_workers" from its worker map).
    void setPool(QeIAllocPool* newPool) { pool = newPool; }
    void setAssetSystem(QeDSTAssetSystem* system) { assets = system; }
    void setWorkers(QeWorkerSet* set) { workers = set; }
    // The id counter of spawned objects; the process's one by default.
    void setIdCounter(QeSpawnIdCounter* counter) { idCounter = counter; }

    // Finds "Application", "GameObjectBuilder", "WorldObjects" and "WorldMsgDisp"; 22 when one is missing.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // 14 without the pool, the world's list or the dispatcher's queue "WorldMessages"; the queue's code when a
    // handler cannot be added; 12 when a map or a factory cannot be made; the registration's code
    // (37 when another factory has the type). 37 when already done.
    QEerrno initialise() override;
    // Opens the next frame's budget: the count and the stopwatch back to 0, paused.
    QEerrno update(const QeFrameTiming& timing) override;
    // Removes the handlers and factories; destroys the objects spawnObjectNamed made (their
    // descriptions go with this module); objects of instances assets stay in the world's list.
    QEerrno shutdown() override;

    // Builds an active object of the template under `instanceName`, with the next spawned id and
    // `overrides` (may be null; the caller keeps it for the object's life). The creation's code;
    // then nothing is kept. 28 or 17 from the books (the object is destroyed again), 12 without
    // memory, 14 before initialise.
    QEerrno spawnObjectNamed(const char* templateName, QeWorldObjectRecord** entryOut, QeComponentScopeTable* overrides,
                             const char* instanceName);
    // The same named "!" and the performance counter's 14 low hexadecimal digits: two spawns
    // within one counter tick share the name, never the id.
    QEerrno spawnObject(const char* templateName, QeWorldObjectRecord** entryOut, QeComponentScopeTable* overrides);
    // Forgets the object's spawn books and description, then destroys it through the world (a
    // persist object keeps its description and stays spawned). The destruction's code.
    QEerrno despawn(QeWorldObjectRecord* entry);

    float getCreateBudgetMs() const { return createBudgetMs; }
    uint32_t spawnedCount() const { return spawned != nullptr ? spawned->size() : 0; }
    uint32_t spawnDescriptionCount() const { return descriptions != nullptr ? descriptions->size() : 0; }
    uint32_t getInstancesThisFrame() const { return instancesThisFrame; }
    // The object of a spawned-object handle; null when there is none (any more).
    QeWorldObjectRecord* findSpawned(uint32_t handle);

private:
    struct Spawned {
        QeWorldObjectRecord* record;
        QeDSTAsset* source; // the instances asset the object was built from, referenced; or null
    };
    typedef QeHashMap<uint32_t, Spawned> SpawnedMap;
    struct Description {
        QeGameObjectInstance* instance; // from pool
        uint32_t handle;                // its entry in `spawned`
    };
    typedef QeHashMap<QeWorldObjectRecord*, Description> DescriptionMap;

    static uint32_t onCreateInstance(void* self, QeMessage* message);
    static uint32_t onDestroyInstance(void* self, QeMessage* message);
    bool listHolds(const QeWorldObjectRecord* record) const;
    uint32_t newHandle();
    // Stops the stopwatch, counts the message and says whether the frame's budget is spent.
    uint32_t endInstanceMessage();
    void freeDescription(QeGameObjectInstance* instance);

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
    DescriptionMap* descriptions = nullptr; // spawnObjectNamed's objects -> their descriptions; from pool
    QeSpawnIdCounter* idCounter = nullptr;  // null: the process's
    QeGameObjectTemplatesFactory* templatesFactory = nullptr; // from pool
    QeGameObjectInstancesFactory* instancesFactory = nullptr; // from pool
    uint32_t nextHandle = 1;            // 0 means none
    float createBudgetMs = kDefaultCreateBudgetMs;
    uint32_t instancesThisFrame = 0;
    QeStopwatch createWatch;            // runs only inside the instance handlers
};

} // namespace qevo
