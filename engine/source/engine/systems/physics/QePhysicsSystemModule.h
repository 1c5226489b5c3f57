// The physics module (listed as "PhysicsSystem"): owns the physics world, built at initialise from
// the "PhysicsWorld" settings with the "physics" worker set, with its material list, property
// templates, debug renderer and the physics asset factories. The step itself runs in the seven
// update stages (QePhysicsUpdateStage), which call the step-callback lists kept here; the
// module's own update runs the update-once queue and the debug drawing after the step. Every
// operation runs on the update thread.
#pragma once
#include "engine/systems/physics/QePhysicsStepCallbacks.h"
#include "engine/systems/physics/QePhysicsUpdateQueue.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeAssetFactory;
class QeConfig;
class QeDSTAssetSystem;
class QeGameObjectBuilderModule;
class QeIAllocPool;
class QePhysicsDebugRenderer;
class QePhysicsMaterialList;
class QePhysicsPropertyLibrary;
class QePhysicsViewRecord;
class QePhysicsWorld;
class QeScriptSystemModule;
class QeWorkerSet;
class QeWorldObjectControlModule;
struct QeConsoleArgList;
struct QePhysicsWorldDesc;
template <class T>
class QeArray;

class QePhysicsSystemModule : public QeModule, public QePhysicsUpdateQueue {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysicsModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Asset factory slots, in creation and registration order.
    enum AssetFactorySlot : uint32_t {
        FACTORY_SURFACE_MATERIALS = 0, // 'SURF'
        FACTORY_PROPERTY_TEMPLATES,    // 'PPRP'
        FACTORY_TERRAIN,               // 'TRN~'
        FACTORY_RAGDOLL,               // 'RGDX'
        FACTORY_RIGID_BODY,            // 'PYRB'
        FACTORY_COUNT
    };
    static const uint32_t assetFactoryTypes[FACTORY_COUNT];

    ~QePhysicsSystemModule() override;

    // Set before initialise by whoever creates the module; otherwise taken from "Application"
    // (the pool "IXO_PHYSICS" of "UPDATE", the asset system of its storage, the worker set
    // "physics" of its worker map).
    void setPool(QeIAllocPool* newPool) { pool = newPool; }
    void setAssetSystem(QeDSTAssetSystem* system) { assets = system; }
    void setWorkerSet(QeWorkerSet* set) { workers = set; }

    // Finds "Application", "GameObjectBuilder", "WorldObjectControl" and "ScriptSystem", each of
    // its own type; 22 at the first one missing or of another type.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Builds the world and everything around it. 14 without the pool or the builder's
    // definitions; 12 when something cannot be allocated; the codes of the asset factories'
    // registration and the console command (88 without the console). What was built stays
    // until shutdown; until then a second call gives 37.
    QEerrno initialise() override;
    // The update-once queue in order, then the debug drawing while it is on. 0.
    QEerrno schedulerEntry(const QeFrameTiming& timing) override;
    // Releases the asset factories (their first unregister error ends the call), then the
    // lists, templates, materials, debug renderer and world. A second call does nothing.
    QEerrno shutdown() override;

    void queueUpdate(QePhysicsUpdateObject* object) override;

    // 88 for a pair already listed, 14 before initialise. Callbacks run with the frame time:
    // pre-step in stage 1 before the step starts, mid-step in stage 2 while jobs may run,
    // post-step in stage 7 once the step is done.
    QEerrno addPreStepCallback(QePhysicsStepFunction function, void* userData);
    QEerrno addMidStepCallback(QePhysicsStepFunction function, void* userData);
    QEerrno addPostStepCallback(QePhysicsStepFunction function, void* userData);
    // 2 for a pair not listed, 14 before initialise.
    QEerrno removePreStepCallback(QePhysicsStepFunction function, void* userData);
    QEerrno removeMidStepCallback(QePhysicsStepFunction function, void* userData);
    QEerrno removePostStepCallback(QePhysicsStepFunction function, void* userData);

    // Writes the module's values over a description that holds the world's defaults.
    void readWorldDesc(QePhysicsWorldDesc& desc) const;

    QePhysicsWorld* getWorld() const { return stepWorld; }
    QePhysicsMaterialList* getMaterialList() const { return materialList; }
    QePhysicsPropertyLibrary* getPropertyTemplates() const { return propertyTemplates; }
    QePhysicsDebugRenderer* getDebugRenderer() const { return debugRenderer; }
    QeAssetFactory* getAssetFactory(AssetFactorySlot slot) const { return assetFactories[slot]; }
    QeIAllocPool* getPool() const { return pool; }
    bool isDebugRendering() const { return debugRendering; }
    const QePhysicsStepCallbackList* getPreStepCallbacks() const { return preStepCallbacks; }
    const QePhysicsStepCallbackList* getMidStepCallbacks() const { return midStepCallbacks; }
    const QePhysicsStepCallbackList* getPostStepCallbacks() const { return postStepCallbacks; }
    uint32_t queuedUpdateCount() const;

    // The camera view the physics side reads (debug drawing, level of detail); null when the
    // module has none. Not owned.
    void setViewRecord(QePhysicsViewRecord* record) { viewRecord = record; }
    QePhysicsViewRecord* getViewRecord() const { return viewRecord; }

private:
    QEerrno createAssetFactories();
    QEerrno releaseAssetFactories();
    QEerrno bindScript(); // publishes the module to scripts as "physics"
    void unbindScript();
    QEerrno registerDebugCommand();
    QEerrno createLists();
    static QEerrno onToggleDebugRendering(const QeConsoleArgList& args, void* context);
    static QEerrno addTo(QePhysicsStepCallbackList* list, QePhysicsStepFunction function, void* userData);
    static QEerrno removeFrom(QePhysicsStepCallbackList* list, QePhysicsStepFunction function, void* userData);

    QePhysicsWorld* world = nullptr;                      // owned, from pool
    QePhysicsMaterialList* materialList = nullptr;        // owned, from pool
    QePhysicsPropertyLibrary* propertyTemplates = nullptr; // owned, from pool
    QeIAllocPool* pool = nullptr;                         // "IXO_PHYSICS" of "UPDATE"
    QeApplicationServices* application = nullptr;
    QeGameObjectBuilderModule* gameObjectBuilder = nullptr;
    QeWorldObjectControlModule* worldObjectControl = nullptr;
    QeScriptSystemModule* scriptSystem = nullptr;
    QeConfig* config = nullptr;                           // the application's; may be null
    QeDSTAssetSystem* assets = nullptr;                   // null: no storage, nothing registered
    QeWorkerSet* workers = nullptr;                       // "physics"; null runs the jobs inline
    QePhysicsDebugRenderer* debugRenderer = nullptr;      // owned, from pool
    QeAssetFactory* assetFactories[FACTORY_COUNT] = {};   // owned, from pool; registered while set
    QePhysicsWorld* stepWorld = nullptr;                  // the world once it is set up
    bool debugRendering = false;
    bool scriptBound = false;
    QePhysicsStepCallbackList* preStepCallbacks = nullptr;  // from pool
    QePhysicsStepCallbackList* midStepCallbacks = nullptr;  // from pool
    QePhysicsStepCallbackList* postStepCallbacks = nullptr; // from pool
    QeArray<QePhysicsUpdateObject*>* updateQueue = nullptr; // from pool
    QePhysicsViewRecord* viewRecord = nullptr;
};

} // namespace qevo
