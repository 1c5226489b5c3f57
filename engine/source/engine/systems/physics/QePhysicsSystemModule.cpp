// The physics module. Initialise builds in a fixed order and stops at the first failure; what
// was built stays until shutdown, which the destructor also runs, so a failed start leaks
// nothing.
#include "engine/systems/physics/QePhysicsSystemModule.h"

#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/assets/QeXmlAsset.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/script/QeScriptClassBinder.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/physics/QePhysicsDebugRenderer.h"
#include "engine/systems/physics/QePhysicsPropertyTemplates.h"
#include "engine/systems/physics/QeRagDollComponent.h"
#include "engine/systems/physics/components/QePhysicsComponentFactories.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsAssetFactories.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRigidBodyAsset.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsTerrainAsset.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "physics/world/world/QePhysicsWorldDesc.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/jobs/QeWorkerMap.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

#include <lua.h>

namespace qevo {

// Builds the physics world and the objects around it, hooks them into the asset, script and
// console systems, and takes them down again. The dependency lookup has to run first, because
// initialise needs the game object builder it stores. The world pointer doubles as the started
// mark: initialise refuses to run while it is set, and shutdown clears it. Between the two,
// objects queue themselves for one update, which the scheduler entry delivers, and the
// step-callback methods forward to three lists that exist only once initialise has reached its
// last step.
const QeObjectTypeInfo QePhysicsSystemModule::typeInfo("PhysicsModule", "QePhysicsSystemModule", &QeModule::typeInfo);

// Indexed by AssetFactorySlot, so the order here has to match the enum. Registration and release
// both pair assetFactories[slot] with this entry; swapping two codes would register a factory for
// the other's asset type.
const uint32_t QePhysicsSystemModule::assetFactoryTypes[FACTORY_COUNT] = {
    qeFourCC("SURF"), qeFourCC("PPRP"), qeFourCC("TRN~"), qeFourCC("RGDX"), qeFourCC("PYRB")};

namespace {

QeModuleCreatorOf<QePhysicsSystemModule> s_creator("QePhysicsSystemModule");

// Shared by publishModule and unbindScript, so the global that is set is also the one that is
// cleared.
const char kScriptGlobal[] = "physics";
const uint32_t kMaterialListCapacity = 10;
const uint32_t kRagDollWorkspace = 65536; // bytes of each ragdoll document's reader

// The value starts out as the default, so a null config gives the default without any lookup.
float configFloat(const QeConfig* config, const char* key, float defaultValue)
{
    float value = defaultValue;
    if (config != nullptr)
        config->getFloat(key, &value, defaultValue);
    return value;
}

int32_t configInt(const QeConfig* config, const char* key, int32_t defaultValue)
{
    int32_t value = defaultValue;
    if (config != nullptr)
        config->getInt(key, &value, defaultValue);
    return value;
}

// Runs inside lua_cpcall, which passes the module pointer as a light userdata, the only argument
// on the stack. The binder and the pushed object take the same class name, which ties the object
// to the class bound here. lua_setglobal pops the object, and nothing is returned to the caller.
int publishModule(lua_State* L)
{
    void* module = lua_touserdata(L, 1);
    const char* className = QePhysicsSystemModule::typeInfo.getShortName();
    QeScriptClassBinder binder(L, className);
    qeScriptPushObject(L, className, module);
    lua_setglobal(L, kScriptGlobal);
    return 0;
}

} // namespace

const QeObjectTypeInfo* QePhysicsSystemModule::getTypeInfo() const
{
    return &typeInfo;
}

QePhysicsSystemModule::~QePhysicsSystemModule()
{
    scriptBound = false; // the script system may be gone already
    shutdown();
}

// All four lookups run before the check, so the pointers that were found are stored even when
// another is missing. The type info passed with each name is what the static_cast relies on.
QEerrno QePhysicsSystemModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    gameObjectBuilder = static_cast<QeGameObjectBuilderModule*>(
        qeFindModuleOfType(&system, "GameObjectBuilder", QeGameObjectBuilderModule::typeInfo));
    worldObjectControl = static_cast<QeWorldObjectControlModule*>(
        qeFindModuleOfType(&system, "WorldObjectControl", QeWorldObjectControlModule::typeInfo));
    scriptSystem =
        static_cast<QeScriptSystemModule*>(qeFindModuleOfType(&system, "ScriptSystem", QeScriptSystemModule::typeInfo));
    return application != nullptr && gameObjectBuilder != nullptr && worldObjectControl != nullptr &&
                   scriptSystem != nullptr
               ? QE_OK
               : qeSetErrno(QE_EINVAL);
}

// Mixes settings that have a config key with fixed values that no config can change. Fields not
// written here keep what the description already held. It reads config, pool and workers as they
// stand, so initialise settles those three before calling it.
void QePhysicsSystemModule::readWorldDesc(QePhysicsWorldDesc& desc) const
{
    // The setting is the signed y component, not a magnitude: the default -9.81 pulls towards
    // negative y, while a configured 9.81 would push bodies up.
    desc.gravity = QeVector4{0.0f, configFloat(config, "PhysicsWorld.gravity", -9.81f), 0.0f, 0.0f};
    desc.maxFixedObjects = configInt(config, "PhysicsWorld.maxFixedObjects", 1000);
    desc.maxRigidBodies = configInt(config, "PhysicsWorld.maxRigidBodies", 1000);
    desc.maxLargeGeoms = configInt(config, "PhysicsWorld.maxLargeGeoms", 2000);
    desc.maxConstraints = configInt(config, "PhysicsWorld.maxConstraints", 1000);
    desc.maxSmallGeoms = configInt(config, "PhysicsWorld.maxSmallGeoms", 1000);
    desc.collision.maxBroadPhaseCollisions = configInt(config, "PhysicsWorld.maxBroadPhaseCollisions", 10000);
    desc.collision.maxContacts = configInt(config, "PhysicsWorld.maxContacts", 10000);
    desc.collision.numTriangleCollisionCaches = configInt(config, "PhysicsWorld.numTriangleCollisionCaches", 100);
    desc.solver.maxBodiesInIsland = configInt(config, "PhysicsWorld.maxBodiesInIsland", 256);
    desc.solver.maxConstraintsInIsland = configInt(config, "PhysicsWorld.maxConstraintsInIsland", 1000);
    // Derived from the constraint limit read just above, so that line has to come first. The
    // default of 1000 constraints gives 6000 rows; a configured 200 gives 1200.
    desc.solver.maxSolverRows = 6 * desc.solver.maxConstraintsInIsland;
    desc.solver.globalCfm = 1e-5f;
    desc.solver.globalErp = 0.2f;
    desc.solver.contactSurfaceLayer = 0.001f;
    desc.solver.solverIterations = 15;
    desc.solver.sorFactor = 1.3f;
    desc.solver.positionCfm = 0.0f;
    desc.solver.positionErp = 1.0f;
    desc.solver.positionContactSlop = 0.05f;
    desc.solver.positionSorFactor = 1.0f;
    desc.solver.positionIterations = 5;
    // Read as an integer: 0 turns it off and any other value turns it on.
    desc.solver.warmStart = configInt(config, "PhysicsWorld.warmStart", 1) != 0;
    desc.collision.maxUserContacts = 1000;
    desc.collision.maxContactsPerPair = 40;
    desc.collision.querySlotsPerWorker = 200;
    desc.collision.trianglesPerCache = 500;
    desc.collision.cachesPerWorker = 10;
    desc.maxStepRate = 500.0f;
    desc.minStepRate = 28.0f;
    desc.reservedSlotCount = 0;
    desc.maxSubSteps = 4;
    desc.maxIslands = 1000;
    desc.reservedCapacity = 10000;
    // The description's arrays and objects both come from the module's own pool, so that pool has
    // to outlive the world.
    desc.arrayAllocator = pool;
    desc.objectAllocator = pool;
    // Collision, solver and integrator share one worker set.
    desc.collision.collisionWorkerSet = workers;
    desc.solverWorkerSet = workers;
    desc.integratorWorkerSet = workers;
}

// The order follows the pointers handed on: the world comes before everything that takes it, the
// material list and property templates before the factories built on them, and the callback lists
// last. A failure before the world exists leaves the world pointer null, so the call can be
// repeated directly; after a later failure, shutdown has to run first.
QEerrno QePhysicsSystemModule::initialise()
{
    if (world != nullptr)
        return qeSetErrno(QE_EALREADY); // also after a failed start, until shutdown
    // A pool set beforehand wins; the application is asked only when there is none. The worker set
    // and asset system below follow the same rule.
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_PHYSICS");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (application != nullptr) {
        // Without an application, config stays as it was, null by default, and the settings fall
        // back to their defaults.
        config = application->getConfig();
        if (workers == nullptr && application->getWorkerMap() != nullptr)
            workers = application->getWorkerMap()->findWorkerSet("physics");
        if (assets == nullptr && application->getStorage() != nullptr)
            assets = application->getStorage()->getAssetSystem();
    }

    QePhysicsWorldDesc desc;
    readWorldDesc(desc);
    world = qeNewFromPool<QePhysicsWorld>(pool, desc);
    // A world that was allocated but reports a bad status is kept in the member, so shutdown still
    // deletes it.
    if (world == nullptr || world->getStatus() != QE_OK)
        return qeSetErrno(QE_ENOMEM);

    debugRenderer = qeNewFromPool<QePhysicsDebugRenderer>(pool);
    if (debugRenderer == nullptr)
        return qeSetErrno(QE_ENOMEM);
    float drawDistance = configFloat(config, "PhysicsDebugRenderer.drawDistance", 50.0f);
    float quadTreeDrawDistance = configFloat(config, "PhysicsDebugRenderer.quadTreeDrawDistance", 30.0f);
    uint32_t groupMask = 1;
    if (config != nullptr)
        config->getSize("PhysicsDebugRenderer.groupMask", &groupMask, 1);
    debugRenderer->initialise(world, drawDistance, quadTreeDrawDistance, groupMask);

    // Geometries of group 0 (the default) do not collide with each other.
    world->setGroupPair(0, 0, false);
    // getWorld returns this pointer, so other code sees no world until the debug renderer and the
    // group rule are in place.
    stepWorld = world;

    // Checked only now, so this failure leaves a world and a debug renderer behind for shutdown.
    if (gameObjectBuilder == nullptr || gameObjectBuilder->getDefinitions() == nullptr)
        return qeSetErrno(QE_EFAULT);
    QEerrno err = qeRegisterRagDollFactory(gameObjectBuilder->getDefinitions()->factories, *pool, *world);
    if (err != QE_OK)
        return qeSetErrno(err);
    QeComponentFactoryList& factories = gameObjectBuilder->getDefinitions()->factories;
    qePhysicsRegisterSimpleFactory(factories, *pool, world);

    // Built on the world core's materials, so it must not outlive the world; shutdown deletes it
    // first.
    materialList = qeNewFromPool<QePhysicsMaterialList>(pool, world->getCore()->materials, pool,
                                                        int32_t(kMaterialListCapacity));
    if (materialList == nullptr)
        return qeSetErrno(QE_ENOMEM);
    propertyTemplates = qeNewFromPool<QePhysicsPropertyLibrary>(pool, *pool);
    if (propertyTemplates == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // These factories receive the property templates and this module, so they can be registered
    // only after the templates exist.
    qePhysicsRegisterComponentFactories(factories, *pool, world, propertyTemplates, this);

    err = createAssetFactories();
    // Returned as it is, because createAssetFactories has already recorded the error.
    if (err != QE_OK)
        return err;
    // The result is ignored: bindScript returns QE_OK on every path, and physics starts even when
    // the script binding fails.
    bindScript();
    err = registerDebugCommand();
    if (err != QE_OK)
        return qeSetErrno(err);
    return createLists();
}

// Creates all five factories before registering the first, so a failed allocation leaves none
// registered. If registration fails at slot 2, slots 0 and 1 stay registered and the rest merely
// exist; releaseAssetFactories tells the two cases apart.
QEerrno QePhysicsSystemModule::createAssetFactories()
{
    // The material list and property templates are passed by pointer, so initialise has to create
    // both before this call.
    assetFactories[FACTORY_SURFACE_MATERIALS] = qeNewFromPool<QePhysicsSurfaceMaterialFactory>(pool, pool, materialList);
    if (assetFactories[FACTORY_SURFACE_MATERIALS] == nullptr)
        return qeSetErrno(QE_ENOMEM);
    assetFactories[FACTORY_PROPERTY_TEMPLATES] = qeNewFromPool<QePhysicsPropertyFactory>(pool, pool, propertyTemplates);
    if (assetFactories[FACTORY_PROPERTY_TEMPLATES] == nullptr)
        return qeSetErrno(QE_ENOMEM);
    assetFactories[FACTORY_TERRAIN] = qeNewFromPool<QePhysicsTerrainAssetFactory>(pool, pool, world);
    if (assetFactories[FACTORY_TERRAIN] == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Ragdoll documents stay open document assets; their readers need a large workspace.
    assetFactories[FACTORY_RAGDOLL] = qeNewFromPool<QeXmlAssetFactory>(pool, pool, kRagDollWorkspace, true);
    if (assetFactories[FACTORY_RAGDOLL] == nullptr)
        return qeSetErrno(QE_ENOMEM);
    assetFactories[FACTORY_RIGID_BODY] = qeNewFromPool<QePhysicsRigidBodyAssetFactory>(pool, pool, propertyTemplates);
    if (assetFactories[FACTORY_RIGID_BODY] == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (assets == nullptr)
        return QE_OK; // no storage: nothing loads assets
    for (uint32_t slot = 0; slot < FACTORY_COUNT; ++slot) {
        if (assetFactories[slot] == nullptr)
            continue;
        const QEerrno err = assets->registerFactory(assetFactories[slot], assetFactoryTypes[slot]);
        if (err != QE_OK)
            return qeSetErrno(err);
    }
    return QE_OK;
}

// Works through the slots in order and clears each one it finishes, so a repeated call resumes
// where an error stopped it. If slot 2 fails to unregister, slots 0 and 1 are already null, while
// 2 to 4 keep their factories.
QEerrno QePhysicsSystemModule::releaseAssetFactories()
{
    for (uint32_t slot = 0; slot < FACTORY_COUNT; ++slot) {
        QeAssetFactory* factory = assetFactories[slot];
        if (factory == nullptr)
            continue;
        // A factory that never got registered (a failed start) is only destroyed.
        if (assets != nullptr && assets->findFactory(assetFactoryTypes[slot]) == factory) {
            const QEerrno err = assets->unregisterFactory(factory);
            if (err != QE_OK)
                return qeSetErrno(err);
        }
        // Deletion comes after unregistering, so the asset system is not left holding a pointer to
        // a destroyed factory.
        qeDeleteFromPool(pool, factory);
        assetFactories[slot] = nullptr;
    }
    return QE_OK;
}

// Having no script environment and failing to bind both count as success; only scriptBound records
// whether the global was set.
QEerrno QePhysicsSystemModule::bindScript()
{
    QeScriptEnvironment* environment = scriptSystem != nullptr ? scriptSystem->getApplicationEnvironment() : nullptr;
    if (environment == nullptr || environment->getState() == nullptr)
        return QE_OK; // no scripts to serve
    scriptSystem->getLock().lock();
    // The protected call turns a Lua error inside publishModule into a status code. Without it,
    // the error would not return here and the lock below would not be released.
    const int status = lua_cpcall(environment->getState(), publishModule, this);
    if (status != 0) {
        qeTrace("Failed to create (ptr) %s\n", typeInfo.getShortName());
        // A failed lua_cpcall leaves its error message on the stack; popping it restores the stack
        // height.
        lua_pop(environment->getState(), 1);
    }
    scriptSystem->getLock().unlock();
    scriptBound = status == 0;
    return QE_OK;
}

void QePhysicsSystemModule::unbindScript()
{
    QeScriptEnvironment* environment = scriptSystem != nullptr ? scriptSystem->getApplicationEnvironment() : nullptr;
    if (!scriptBound || environment == nullptr || environment->getState() == nullptr)
        return;
    // Scripts that outlive the module find no object behind the global.
    scriptSystem->getLock().lock();
    // lua_setglobal pops this nil again, so the shared stack ends at the height it had before.
    lua_pushnil(environment->getState());
    lua_setglobal(environment->getState(), kScriptGlobal);
    scriptSystem->getLock().unlock();
    scriptBound = false;
}

// The module pointer serves twice: as the context that onToggleDebugRendering casts back, and as
// the key shutdown passes to unregisterCommands.
QEerrno QePhysicsSystemModule::registerDebugCommand()
{
    return QeDebugConsole::registerCommand("pdr", "Toggle physics debug rendering", "", &onToggleDebugRendering, this);
}

QEerrno QePhysicsSystemModule::onToggleDebugRendering(const QeConsoleArgList&, void* context)
{
    // The cast is valid because registerDebugCommand passes this module as the context.
    QePhysicsSystemModule* self = static_cast<QePhysicsSystemModule*>(context);
    self->debugRendering = !self->debugRendering;
    if (self->debugRenderer != nullptr)
        self->debugRenderer->setEnabled(self->debugRendering);
    QeDebugConsole::printf("Physics debug rendering turned %s", self->debugRendering ? "ON" : "OFF");
    return QE_OK;
}

QEerrno QePhysicsSystemModule::createLists()
{
    // Lists that cannot be had fail the start: stages and registrations rely on them.
    preStepCallbacks = qeNewFromPool<QePhysicsStepCallbackList>(pool, *pool);
    midStepCallbacks = qeNewFromPool<QePhysicsStepCallbackList>(pool, *pool);
    postStepCallbacks = qeNewFromPool<QePhysicsStepCallbackList>(pool, *pool);
    updateQueue = qeNewFromPool<QeArray<QePhysicsUpdateObject*>>(pool, *pool);
    // One check covers all four allocations. Those that succeeded stay in their members and are
    // deleted by shutdown.
    if (preStepCallbacks == nullptr || midStepCallbacks == nullptr || postStepCallbacks == nullptr ||
        updateQueue == nullptr)
        return qeSetErrno(QE_ENOMEM);
    return QE_OK;
}

// Runs the queued objects first, so the debug drawing shows the state they leave behind. The queue
// holds bare pointers, so a queued object has to stay alive until this call has run.
QEerrno QePhysicsSystemModule::schedulerEntry(const QeFrameTiming& timing)
{
    const float frameTime = float(timing.gameDelta);
    if (updateQueue != nullptr) {
        for (uint32_t i = 0; i < updateQueue->size(); ++i)
            (*updateQueue)[i]->physicsUpdate(frameTime);
        // The queue is emptied after the walk, so an object that wants an update in the next frame
        // has to be queued again.
        updateQueue->clear();
    }
    if (debugRendering && debugRenderer != nullptr)
        debugRenderer->draw();
    return QE_OK;
}

// Takes things down roughly in reverse order of creation. The asset factories go first because
// they were given the world, the material list and the templates. If one cannot be unregistered,
// the call ends there and everything they point to stays alive, so shutdown can be called again.
QEerrno QePhysicsSystemModule::shutdown()
{
    const QEerrno err = releaseAssetFactories();
    if (err != QE_OK)
        return err;
    // Removes the console command before the renderer it toggles is deleted.
    QeDebugConsole::unregisterCommands(this);
    unbindScript();
    qeDeleteFromPoolAndNull(pool, updateQueue);
    qeDeleteFromPoolAndNull(pool, postStepCallbacks);
    qeDeleteFromPoolAndNull(pool, midStepCallbacks);
    qeDeleteFromPoolAndNull(pool, preStepCallbacks);
    qeDeleteFromPoolAndNull(pool, propertyTemplates);
    if (materialList != nullptr)
        materialList->reset();
    qeDeleteFromPoolAndNull(pool, materialList);
    qeDeleteFromPoolAndNull(pool, debugRenderer);
    // Goes last of the owned objects, since the renderer and material list were built on it.
    // Clearing the pointer also lets initialise run again.
    qeDeleteFromPoolAndNull(pool, world);
    stepWorld = nullptr;
    debugRendering = false;
    return QE_OK;
}

// An object is queued at most once, and queuing it again moves it to the end: with A and B queued,
// queuing A gives B, A. The old entry is removed before the push, so a failed push loses the
// earlier place too. A null object, or a call while there is no queue, is ignored.
void QePhysicsSystemModule::queueUpdate(QePhysicsUpdateObject* object)
{
    if (updateQueue == nullptr || object == nullptr)
        return;
    updateQueue->removeValue(object);
    if (updateQueue->pushBack(object) != QE_OK)
        qeTrace("PhysicsSystem: the update queue is full; an object misses its update\n");
}

uint32_t QePhysicsSystemModule::queuedUpdateCount() const
{
    return updateQueue != nullptr ? updateQueue->size() : 0;
}

// The list pointer is null until createLists has run and again after shutdown, so a registration
// outside that span gets QE_EFAULT instead of being kept for later. The public add methods differ
// only in the list they pass.
QEerrno QePhysicsSystemModule::addTo(QePhysicsStepCallbackList* list, QePhysicsStepFunction function, void* userData)
{
    return list != nullptr ? list->add(function, userData) : qeSetErrno(QE_EFAULT);
}

// Same null rule as addTo. After shutdown the lists are gone with their entries, so a late removal
// gets QE_EFAULT rather than QE_ENOENT.
QEerrno QePhysicsSystemModule::removeFrom(QePhysicsStepCallbackList* list, QePhysicsStepFunction function,
                                          void* userData)
{
    return list != nullptr ? list->remove(function, userData) : qeSetErrno(QE_EFAULT);
}

QEerrno QePhysicsSystemModule::addPreStepCallback(QePhysicsStepFunction function, void* userData)
{
    return addTo(preStepCallbacks, function, userData);
}
QEerrno QePhysicsSystemModule::addMidStepCallback(QePhysicsStepFunction function, void* userData)
{
    return addTo(midStepCallbacks, function, userData);
}
QEerrno QePhysicsSystemModule::addPostStepCallback(QePhysicsStepFunction function, void* userData)
{
    return addTo(postStepCallbacks, function, userData);
}
QEerrno QePhysicsSystemModule::removePreStepCallback(QePhysicsStepFunction function, void* userData)
{
    return removeFrom(preStepCallbacks, function, userData);
}
QEerrno QePhysicsSystemModule::removeMidStepCallback(QePhysicsStepFunction function, void* userData)
{
    return removeFrom(midStepCallbacks, function, userData);
}
QEerrno QePhysicsSystemModule::removePostStepCallback(QePhysicsStepFunction function, void* userData)
{
    return removeFrom(postStepCallbacks, function, userData);
}

} // namespace qevo
