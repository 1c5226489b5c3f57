// The vehicle module: start-up in its order, the group pairs and the three step callbacks.
#include "engine/systems/vehicle/QePhysicsVehicleModule.h"

#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/physics/QePhysicsSystemModule.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/vehicle/QeCar.h"
#include "engine/systems/vehicle/QeCarManager.h"
#include "engine/systems/vehicle/QeMechEditorLink.h"
#include "engine/systems/vehicle/QeMechEditorService.h"
#include "engine/systems/vehicle/QeCarPhysicsComponent.h"
#include "engine/systems/vehicle/QePhysicsVehicleAssets.h"
#include "engine/systems/vehicle/QeSurfaceMechanics.h"
#include "engine/systems/vehicle/QeVehicleScriptLib.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "tasks/jobs/QeWorkerMap.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"


namespace qevo {

// Ties the car list to the physics world and its step, and looks after the vehicle assets, the
// script library and the tool channel. resolveDependencies finds the other modules, initialise
// builds on them, and shutdown takes down the step callbacks, the channel and the factories. In
// between, each physics step goes through the three callbacks to QeCarManager, while
// schedulerEntry polls the channel and applies its requests to the chosen car. A pool, worker set
// or asset system given beforehand is kept and not looked up.
const QeObjectTypeInfo QePhysicsVehicleModule::typeInfo("VehicleModule", "QePhysicsVehicleModule", &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QePhysicsVehicleModule> s_creator("QePhysicsVehicleModule");

// The user data must be the module that registerStepCallbacks passed. The worker set is read at
// each step, so a change through setHandlingWorkers counts from the next one.
void runCarJobs(void* userData, float frameTime)
{
    QeCarManager::update(frameTime, static_cast<QePhysicsVehicleModule*>(userData)->getHandlingWorkers());
}

void syncCarBodies(void*, float)
{
    QeCarManager::syncBodies();
}

void notifyCars(void*, float)
{
    QeCarManager::notifyAll();
}

constexpr uint32_t kGroups = 64;

// Gives pair (a, g) the value that pair (from, g) has at this moment. Because the table is
// symmetric, a copy can change an entry that a later g of the same loop reads.
void copyPair(QePhysicsWorld& w, uint8_t a, uint8_t from, uint8_t g)
{
    w.setGroupPair(a, g, w.testGroupPair(from, g));
}

} // namespace

const QeObjectTypeInfo* QePhysicsVehicleModule::getTypeInfo() const
{
    return &typeInfo;
}

QePhysicsVehicleModule::~QePhysicsVehicleModule()
{
    shutdown();
}

// Later writes override earlier ones, so moving a line can change the result. Pairs that are not
// written here keep the value the world had.
void QePhysicsVehicleModule::setCollisionGroups(QePhysicsWorld& w)
{
    w.setGroupPair(0, 0, false);
    // Groups 6, 10 and 12 start without partners; writes further down open single pairs again,
    // such as (6, 6) and (18, 12).
    for (uint8_t g = 0; g < kGroups; ++g) {
        w.setGroupPair(6, g, false);
        w.setGroupPair(10, g, false);
        w.setGroupPair(12, g, false);
    }
    // Ends at 62, so pairs with group 63 are not copied. At g = 1 pair (7, 1) takes the value of
    // (1, 1); at g = 7 pair (7, 7) reads (1, 7), which is that same value.
    for (uint8_t g = 0; g < kGroups - 1; ++g) {
        copyPair(w, 7, 1, g);
        copyPair(w, 8, 1, g);
    }
    w.setGroupPair(8, 0, false);
    w.setGroupPair(6, 6, true);
    // Cleared only after groups 7 and 8 have copied it, so (7, 1) and (8, 1) keep the old value
    // while group 3 below copies false.
    w.setGroupPair(1, 1, false);
    for (uint8_t g = 0; g < kGroups - 1; ++g) {
        copyPair(w, 3, 1, g);
        copyPair(w, 4, 6, g);
    }
    // Takes back part of what the copies brought in, for example (4, 6), which had become true
    // from (6, 6). Groups 3 and 4 end up apart from 1, 6, 7, 8, themselves and each other.
    static const uint8_t cleared[][2] = {{3, 6}, {3, 1}, {3, 7}, {3, 8}, {3, 3}, {4, 6},
                                         {4, 1}, {4, 7}, {4, 8}, {4, 4}, {3, 4}};
    for (const auto& pair : cleared)
        w.setGroupPair(pair[0], pair[1], false);
    // Groups 9 and 11 are emptied first and then opened towards 4 and 6; the last loop adds group
    // 5 through its copy of group 6.
    for (uint8_t g = 0; g < kGroups - 1; ++g) {
        w.setGroupPair(9, g, false);
        w.setGroupPair(11, g, false);
    }
    static const uint8_t paired[][2] = {{9, 4}, {9, 6}, {11, 4}, {11, 6}, {2, 18}};
    for (const auto& pair : paired)
        w.setGroupPair(pair[0], pair[1], true);
    w.setGroupPair(0, 1, false);
    w.setGroupPair(18, 1, false);
    w.setGroupPair(0, 6, true);
    w.setGroupPair(18, 6, true);
    // The loop below depends on this write: at g = 5 pair (5, 5) copies (6, 5), which would
    // otherwise be false. Group 5 ends up like group 6, true with 0, 5, 6, 9, 11 and 18.
    w.setGroupPair(5, 6, true);
    for (uint8_t g = 0; g < kGroups; ++g)
        copyPair(w, 5, 6, g);
    w.setGroupPair(18, 12, true);
}

QeStorageManager* QePhysicsVehicleModule::getStorageManager() const
{
    return application != nullptr ? application->getStorageManager() : nullptr;
}

// worldObjectControl is not among these; initialise does not read it.
void QePhysicsVehicleModule::setDependencies(QeApplicationServices* app, QePhysicsSystemModule* physics,
                                             QeScriptSystemModule* scripts, QeGameObjectBuilderModule* builder)
{
    application = app;
    physicsSystem = physics;
    scriptSystem = scripts;
    gameObjectBuilder = builder;
}

QEerrno QePhysicsVehicleModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    gameObjectBuilder = static_cast<QeGameObjectBuilderModule*>(
        qeFindModuleOfType(&system, "GameObjectBuilder", QeGameObjectBuilderModule::typeInfo));
    worldObjectControl = static_cast<QeWorldObjectControlModule*>(
        qeFindModuleOfType(&system, "WorldObjectControl", QeWorldObjectControlModule::typeInfo));
    scriptSystem =
        static_cast<QeScriptSystemModule*>(qeFindModuleOfType(&system, "ScriptSystem", QeScriptSystemModule::typeInfo));
    physicsSystem = static_cast<QePhysicsSystemModule*>(
        qeFindModuleOfType(&system, "PhysicsSystem", QePhysicsSystemModule::typeInfo));
    // Tested only after all the lookups, so on failure the members still hold the modules that
    // were found.
    return application != nullptr && gameObjectBuilder != nullptr && worldObjectControl != nullptr &&
                   scriptSystem != nullptr && physicsSystem != nullptr
               ? QE_OK
               : qeSetErrno(QE_EINVAL);
}

// The pool and the world are settled first because the later steps use them. The step callbacks
// come last, when the worker set and the material block that the car jobs use are in place.
QEerrno QePhysicsVehicleModule::initialise()
{
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_PHYSICS");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    physicsWorld = physicsSystem != nullptr ? physicsSystem->getWorld() : nullptr;
    if (physicsWorld == nullptr)
        return qeSetErrno(QE_EFAULT);
    setCollisionGroups(*physicsWorld);
    QEerrno err = qeCarRegisterComponentFactory(*this, gameObjectBuilder);
    if (err != QE_OK)
        return err;
    if (handlingWorkers == nullptr && application != nullptr && application->getWorkerMap() != nullptr)
        handlingWorkers = application->getWorkerMap()->findWorkerSet("handling");
    // physicsSystem cannot be null here, since without it there is no world and the start has
    // already returned.
    if (physicsSystem->getMaterialList() != nullptr)
        qeCarRegisterUserBlock(*physicsSystem->getMaterialList(), physicsWorld);
    if (assets == nullptr && application != nullptr && application->getStorage() != nullptr)
        assets = application->getStorage()->getAssetSystem();
    err = createAssetFactories();
    if (err != QE_OK)
        return err;
    err = bindScript();
    if (err != QE_OK)
        return err;
    // A repeated start keeps the existing channel. A link may have been stored before there was a
    // channel, and it is opened here; if that fails, the start goes on with a trace line.
    if (mechEditor == nullptr) {
        mechEditor = qeNewFromPool<QeMechEditorLink>(pool, *pool);
        if (mechEditor == nullptr)
            return qeSetErrno(QE_ENOMEM);
        if (toolLink != nullptr && mechEditor->open(toolLink) != QE_OK)
            qeTraceChannel("VEHICLE", "the MechEditor channel cannot open on the tool link\n");
    }
    return registerStepCallbacks();
}

// Before initialise this only stores the link. Handing over the same link again leaves the channel
// as it is; a different one closes it before opening anew.
void QePhysicsVehicleModule::setToolLink(DnetCore* link)
{
    if (mechEditor != nullptr && link != toolLink) {
        mechEditor->close();
        if (link != nullptr && mechEditor->open(link) != QE_OK)
            qeTraceChannel("VEHICLE", "the MechEditor channel cannot open on the tool link\n");
    }
    toolLink = link;
}

// Without a script system or its environment the start succeeds, just without the "vehicle"
// library.
QEerrno QePhysicsVehicleModule::bindScript()
{
    if (scriptSystem == nullptr || scriptSystem->getApplicationEnvironment() == nullptr)
        return QE_OK;
    return scriptSystem->callProtected(&qeBindVehicleScriptLib, this, "PhysicsVehicle: \"vehicle\" cannot be bound");
}

// Stops at the first refusal and returns its code. Each callback is listed with this module as its
// user data, and shutdown has to name the same pairs to remove them.
QEerrno QePhysicsVehicleModule::registerStepCallbacks()
{
    QEerrno err = physicsSystem->addPreStepCallback(&runCarJobs, this);
    if (err == QE_OK)
        err = physicsSystem->addMidStepCallback(&syncCarBodies, this);
    if (err == QE_OK)
        err = physicsSystem->addPostStepCallback(&notifyCars, this);
    callbacksListed = err == QE_OK;
    return err;
}

// Can be run again: only a missing factory is made, and one already registered under its type is
// skipped. Without an asset system both are made but not registered.
QEerrno QePhysicsVehicleModule::createAssetFactories()
{
    if (mechanicsFactory == nullptr)
        mechanicsFactory = qeNewFromPool<QePhysicsVehicleMechanicsFactory>(pool, pool);
    if (damageFactory == nullptr)
        damageFactory = qeNewFromPool<QePhysicsVehicleDamageFactory>(pool, pool);
    if (mechanicsFactory == nullptr || damageFactory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (assets == nullptr)
        return QE_OK;
    // The two arrays run in parallel: factories[i] is registered under types[i].
    QeAssetFactory* const factories[2] = {mechanicsFactory, damageFactory};
    const uint32_t types[2] = {QE_ASSET_TYPE_CTF, QE_ASSET_TYPE_ND2};
    for (uint32_t i = 0; i < 2; ++i) {
        if (assets->findFactory(types[i]) == factories[i])
            continue; // a repeated start-up
        const QEerrno err = assets->registerFactory(factories[i], types[i]);
        if (err != QE_OK)
            return qeSetErrno(err);
    }
    return QE_OK;
}

QEerrno QePhysicsVehicleModule::destroyAssetFactories()
{
    QeAssetFactory** factories[2] = {&mechanicsFactory, &damageFactory};
    const uint32_t types[2] = {QE_ASSET_TYPE_CTF, QE_ASSET_TYPE_ND2};
    for (uint32_t i = 0; i < 2; ++i) {
        // A reference to the member itself, so the delete below nulls the member and a later call
        // skips it.
        QeAssetFactory*& factory = *factories[i];
        if (factory == nullptr)
            continue;
        // A factory that never got registered (a failed start) is only freed.
        if (assets != nullptr && assets->findFactory(types[i]) == factory) {
            // Has to come before the delete. When it is refused the factory stays alive, so the
            // asset system is not left with a freed pointer.
            const QEerrno err = assets->unregisterFactory(factory);
            if (err != QE_OK)
                return qeSetErrno(err);
        }
        qeDeleteFromPoolAndNull(pool, factory);
    }
    return QE_OK;
}

namespace {

// The owner is the mechEditorCar that serviceMechEditor passed as void*, so the cast has to name
// that same type.
QEerrno rebuildComponentCar(void* owner, const QeCarHandling& handling)
{
    return static_cast<QeCarPhysicsComponent*>(owner)->rebuildCar(handling);
}

} // namespace

void QePhysicsVehicleModule::serviceMechEditor(QeMechEditorLink& link)
{
    QeCar* car = mechEditorCar != nullptr ? mechEditorCar->getCar() : nullptr;
    // The service is constructed with a null pool, and the module gets its own only in initialise
    // or attachWorld, so it is passed on before each use.
    editorService.setPool(pool);
    editorService.service(link, car, &rebuildComponentCar, mechEditorCar,
                          physicsSystem != nullptr ? physicsSystem->getMaterialList() : nullptr);
}

QEerrno QePhysicsVehicleModule::schedulerEntry(const QeFrameTiming& timing)
{
    // The clock moves on before the poll, and the poll comes before the service, so what arrives
    // in this update is applied in it.
    if (mechEditor != nullptr) {
        editorClock += timing.realDelta;
        mechEditor->poll(editorClock);
        serviceMechEditor(*mechEditor);
    }
    return QE_OK;
}

// The destructor calls this as well. After a complete shutdown a second call finds the flag
// cleared and the pointers null, and does nothing.
QEerrno QePhysicsVehicleModule::shutdown()
{
    if (callbacksListed && physicsSystem != nullptr) {
        physicsSystem->removePreStepCallback(&runCarJobs, this);
        physicsSystem->removeMidStepCallback(&syncCarBodies, this);
        physicsSystem->removePostStepCallback(&notifyCars, this);
    }
    callbacksListed = false;
    if (mechEditor != nullptr)
        qeDeleteFromPool(pool, mechEditor);
    mechEditor = nullptr;
    // An error returns with the callbacks and the channel already gone; another call tries the
    // remaining factories again.
    const QEerrno err = destroyAssetFactories();
    if (err != QE_OK)
        return err;
    mechEditorCar = nullptr;
    return QE_OK;
}

} // namespace qevo
