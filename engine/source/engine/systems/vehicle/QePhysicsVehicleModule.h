// The vehicle simulation module ("PhysicsVehicle"): at start-up it sets the physics world's
// collision-group pairs for cars, reserves the surface-mechanics block in every material,
// finds the worker set "handling", publishes the "vehicle" script library and hooks the car list
// into the physics step (pre-step: the car jobs; mid-step: the chassis bodies written; post-step:
// the cars' listeners). Everything but the car jobs runs on the update thread.
#pragma once
#include "engine/systems/vehicle/QeMechEditorService.h"
#include "tasks/modules/QeModule.h"

namespace qevo {

class DnetCore;
class QeAssetFactory;
class QeDSTAssetSystem;
class QeApplicationServices;
class QeGameObjectBuilderModule;
class QeIAllocPool;
class QePhysicsSystemModule;
class QePhysicsWorld;
class QeScriptSystemModule;
class QeStorageManager;
class QeWorkerSet;
class QeWorldObjectControlModule;
class QeCarPhysicsComponent;
class QeMechEditorLink;

class QePhysicsVehicleModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "VehicleModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;
    ~QePhysicsVehicleModule() override;

    // 22 when "Application", "GameObjectBuilder", "WorldObjectControl", "ScriptSystem" or
    // "PhysicsSystem" is missing or of another class.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // 14 without the pool "IXO_PHYSICS" of "UPDATE" or the physics world; 88 when a step
    // callback is listed already. The first failure is returned.
    QEerrno initialise() override;
    QEerrno schedulerEntry(const QeFrameTiming& timing) override;
    QEerrno shutdown() override;

    // The engine application hands over the tool link (null when it is off) after start-up; the
    // MechEditor channel opens on it (null closes the channel).
    void setToolLink(DnetCore* link);
    // The MechEditor channel, from initialise to shutdown (null outside); the module's update
    // polls it and services what it received.
    QeMechEditorLink* getMechEditorLink() const { return mechEditor; }
    DnetCore* getToolLink() const { return toolLink; }

    // The car edited through the tool channel; null for none.
    void setMechEditorCar(QeCarPhysicsComponent* car) { mechEditorCar = car; }
    QeCarPhysicsComponent* getMechEditorCar() const { return mechEditorCar; }
    // Applies what the editor left in `link` to the MechEditor car (QeMechEditorService; nothing
    // without one that has a car); changed handling rebuilds the component's car.
    void serviceMechEditor(QeMechEditorLink& link);
    int32_t getSelectedDamageKind() const { return editorService.selectedDamageKind(); }

    QePhysicsWorld* getWorld() const { return physicsWorld; }
    QeIAllocPool* getPool() const { return pool; }
    // The application's storage, through which the cars read their damage files; null without one.
    QeStorageManager* getStorageManager() const;
    QeWorkerSet* getHandlingWorkers() const { return handlingWorkers; }
    QeScriptSystemModule* getScriptSystem() const { return scriptSystem; }

    // The pairs of the world's 64 x 64 group table that cars need, written in an order where a
    // copy reads what earlier writes left (the table is symmetric).
    static void setCollisionGroups(QePhysicsWorld& world);

    // For tools and tests that drive a world without the module system: the world and pool the
    // car components use.
    void attachWorld(QePhysicsWorld* world, QeIAllocPool* carPool)
    {
        physicsWorld = world;
        pool = carPool;
    }
    // The worker set the car jobs run on (found as "handling" at initialise; null runs them on
    // the calling thread).
    void setHandlingWorkers(QeWorkerSet* set) { handlingWorkers = set; }
    // The asset system the two factories register with (found through the application's storage
    // at initialise; without one nothing loads vehicle assets).
    void setAssetSystem(QeDSTAssetSystem* system) { assets = system; }
    QeAssetFactory* getMechanicsFactory() const { return mechanicsFactory; }
    QeAssetFactory* getDamageFactory() const { return damageFactory; }
    // Test seams: the modules the dependency step would find.
    void setDependencies(QeApplicationServices* app, QePhysicsSystemModule* physics, QeScriptSystemModule* scripts,
                         QeGameObjectBuilderModule* builder);

private:
    QEerrno registerStepCallbacks();
    QEerrno bindScript();
    // Mechanics under 'CTF~', then damage under 'ND2~': 12 when one cannot be made, the asset
    // system's code when it refuses one.
    QEerrno createAssetFactories();
    // Unregisters and frees both, mechanics first; an unregistration's error at once.
    QEerrno destroyAssetFactories();

    QeMechEditorService editorService{nullptr};
    QePhysicsWorld* physicsWorld = nullptr;
    QeIAllocPool* pool = nullptr;
    QeApplicationServices* application = nullptr;
    QeGameObjectBuilderModule* gameObjectBuilder = nullptr;
    QeWorldObjectControlModule* worldObjectControl = nullptr;
    QeScriptSystemModule* scriptSystem = nullptr;
    QePhysicsSystemModule* physicsSystem = nullptr;
    QeWorkerSet* handlingWorkers = nullptr;
    QeCarPhysicsComponent* mechEditorCar = nullptr;
    DnetCore* toolLink = nullptr;
    QeMechEditorLink* mechEditor = nullptr; // from pool
    double editorClock = 0.0;               // s of real time the module has run, for its transfers
    QeDSTAssetSystem* assets = nullptr;
    QeAssetFactory* mechanicsFactory = nullptr; // from pool
    QeAssetFactory* damageFactory = nullptr;    // from pool
    bool callbacksListed = false;
};

} // namespace qevo
