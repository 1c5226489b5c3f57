// Script system module: the environment list and namespace loading under one lock, the engine's
// script libraries, the script asset and component factories and the per-frame script update.
#include "engine/systems/script/QeScriptSystemModule.h"

#include "architecture/low_level/assets/QeAssetFactoryRegistration.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/script/QeScriptAsset.h"
#include "engine/systems/script/QeScriptClassBinder.h"
#include "engine/systems/script/QeScriptComponent.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/services/QeBundleControlComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cmath>
#include <new>

namespace qevo {

const QeObjectTypeInfo QeScriptSystemModule::typeInfo("ScriptSystem", "QeScriptSystemModule", &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QeScriptSystemModule> s_creator("QeScriptSystemModule");

// One static record per component type, linked into the builder's list once.
alignas(QeScriptComponentFactory) unsigned char s_factoryStorage[sizeof(QeScriptComponentFactory)];
// Points into s_factoryStorage once the record has been built. It is not reset at shutdown, so a
// later initialise can recognise a record that is still linked.
QeScriptComponentFactory* s_factory = nullptr;

// Room reserved at initialise, not a limit: setComponentActive may grow the list beyond it.
constexpr uint32_t kActiveCapacity = 32;

int getInstanceName(lua_State* L)
{
    // The user datum holds a pointer to the component, hence the double indirection.
    // luaL_checkudata raises a Lua error for an argument of another type, so the cast below sees
    // just script components.
    void** holder = static_cast<void**>(luaL_checkudata(L, 1, QeScriptComponent::typeInfo.getShortName()));
    lua_pushstring(L, static_cast<QeScriptComponent*>(*holder)->getInstanceName());
    return 1;
}

void loadBundle(void* component, const char* path)
{
    // The binder hands the object over untyped. The cast holds because bindClasses adds this
    // function and unloadBundle to the bundle control class alone.
    static_cast<QeBundleControlComponent*>(component)->loadBundle(path);
}

void unloadBundle(void* component, const char* path)
{
    static_cast<QeBundleControlComponent*>(component)->unloadBundle(path);
}

// Protected: the libraries that follow the environment's own, in the engine's order. The
// "vehicle" table is reserved here, empty; the vehicle module fills it when it starts.
int bindVehicle(lua_State* L)
{
    lua_getglobal(L, "vehicle");
    const bool present = lua_istable(L, -1);
    lua_pop(L, 1);
    // A table that is already there is kept with its contents.
    if (!present) {
        lua_newtable(L);
        lua_setglobal(L, "vehicle");
    }
    return 0;
}

int bindClasses(lua_State* L)
{
    QeScriptClassBinder script(L, QeScriptComponent::typeInfo.getShortName());
    // The binder leaves its table on top of the stack, so after the push that table is at -2. This
    // function handles the Lua stack itself and is set directly, not through addMethod.
    lua_pushcfunction(L, &getInstanceName);
    lua_setfield(L, -2, "getInstanceName");
    script.close();
    QeScriptClassBinder bundles(L, QeBundleControlComponent::typeInfo.getShortName());
    bundles.addMethod("loadBundle", &loadBundle).addMethod("unloadBundle", &unloadBundle);
    bundles.close();
    return 0;
}

} // namespace

const QeObjectTypeInfo* QeScriptSystemModule::getTypeInfo() const
{
    return &typeInfo;
}

QeScriptSystemModule::~QeScriptSystemModule()
{
    // Has no effect on what an earlier shutdown released, since the pointers are null by then. An
    // error from unregistering the asset factory is dropped here.
    shutdown();
}

QEerrno QeScriptSystemModule::resolveDependencies(QeModuleSystem& system)
{
    applicationModule = qeFindApplicationServices(&system);
    builder = static_cast<QeGameObjectBuilderModule*>(
        qeFindModuleOfType(&system, "GameObjectBuilder", QeGameObjectBuilderModule::typeInfo));
    return applicationModule != nullptr && builder != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeScriptSystemModule::initialise()
{
    // A pool given through setPool wins over the application's, as does an asset system given
    // through setAssetSystem further down.
    if (pool == nullptr && applicationModule != nullptr)
        pool = applicationModule->getPool("UPDATE", "IXO_SCRIPTING");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    // A repeated call keeps the running environment. shutdown clears this pointer, after which
    // initialise can build everything anew.
    if (environments != nullptr)
        return QE_EALREADY;
    // The storage is set up by the application's own initialise, after every resolve.
    if (assetSystem == nullptr && applicationModule != nullptr && applicationModule->getStorage() != nullptr)
        assetSystem = applicationModule->getStorage()->getAssetSystem();
    environments = qeNewFromPool<QeScriptEnvironmentList>(pool, *pool);
    active = qeNewFromPool<QeArray<QeScriptComponent*>>(pool, *pool);
    // Both allocations are checked together. If just one succeeded, the shutdown below frees it.
    QEerrno err = environments != nullptr && active != nullptr ? active->reserve(kActiveCapacity) : QE_ENOMEM;
    if (err == QE_OK) {
        lock.lock();
        application = qeScriptCreateEnvironment(*environments, "application", pool);
        err = application != nullptr ? application->createState() : QE_ENOMEM;
        // Released before registerLibraries, which takes the lock for each of its own steps.
        lock.unlock();
    }
    if (err == QE_OK)
        err = registerLibraries();
    if (err == QE_OK)
        err = registerFactories();
    if (err != QE_OK) {
        // Undoes whatever part of the set-up was reached. The error is recorded afterwards, so a
        // code set during shutdown does not replace the real cause.
        shutdown();
        return qeSetErrno(err);
    }
    return QE_OK;
}

QEerrno QeScriptSystemModule::registerLibraries()
{
    // Needs the state made by createState: without one callProtected returns 0 and would bind
    // nothing. The first failing step stops the sequence, and its own code is replaced by 14.
    QEerrno err = callProtected(&bindVehicle, nullptr, "ScriptSystem: \"vehicle\" cannot be bound");
    if (err == QE_OK) {
        lock.lock();
        err = application->registerVector4();
        lock.unlock();
    }
    if (err == QE_OK)
        err = callProtected(&bindClasses, nullptr, "ScriptSystem: the engine's classes cannot be bound");
    return err != QE_OK ? QE_EFAULT : QE_OK;
}

QEerrno QeScriptSystemModule::registerFactories()
{
    if (builder != nullptr) {
        QeGameObjectDefinitions* definitions = builder->getDefinitions();
        if (definitions == nullptr)
            return QE_EFAULT;
        // Linking the record twice would loop the list on itself.
        if (s_factory != nullptr && definitions->factories.find("Script") == s_factory) {
            s_factory->setOwner(*this);
        } else {
            s_factory = new (s_factoryStorage) QeScriptComponentFactory(*this);
            QEerrno err = definitions->factories.add(*s_factory, *pool);
            if (err != QE_OK)
                return err;
        }
    }
    if (assetSystem == nullptr)
        return QE_OK;
    // The factory is given the "application" environment, so this must come after its creation.
    // The pointer stored in assetFactory is what makes shutdown unregister it.
    return qeRegisterNewAssetFactory(*assetSystem, QeScriptAssetFactory::kTypeId, pool, &assetFactory, application);
}

QEerrno QeScriptSystemModule::update(const QeFrameTiming& timing)
{
    // Rounds to the nearest millisecond: 0.0166 s gives floor(16.6 + 0.5) = 17. The remainder is
    // not carried over, so a frame of 0.0004 s adds 0. Zero, negative and NaN times fail the
    // comparison and also give 0.
    const double ms = timing.realDelta > 0.0 ? std::floor(timing.realDelta * 1000.0 + 0.5) : 0.0;
    // Converting a double outside the range of uint32_t is undefined, so longer times are held at
    // the largest value.
    const uint32_t whole = ms < 4294967295.0 ? static_cast<uint32_t>(ms) : 0xFFFFFFFFu;
    // The lock covers the coroutines and is released before the components are updated.
    lock.lock();
    if (application != nullptr)
        application->resumeCoroutines(whole); // a failing coroutine is traced and dropped
    lock.unlock();
    // A script may deactivate objects, so the list is read afresh at each step.
    for (uint32_t i = 0; active != nullptr && i < active->size(); ++i)
        (*active)[i]->callUpdate(timing.realDelta);
    return QE_OK;
}

QEerrno QeScriptSystemModule::shutdown()
{
    // The asset factory goes first because it was registered with the "application" environment.
    // If it cannot be unregistered, the method returns with the environments and the active list
    // intact, so the factory is not left with a closed state.
    if (assetFactory != nullptr) {
        if (assetSystem != nullptr) {
            QEerrno err = assetSystem->unregisterFactory(assetFactory);
            if (err != QE_OK)
                return err;
        }
        qeDeleteFromPoolAndNull(pool, assetFactory);
    }
    lock.lock();
    if (environments != nullptr) {
        // Closes the states and frees the records in the list, and has to run before the list
        // itself is freed.
        QeScriptEnvironment::closeStates(*environments);
        qeDeleteFromPoolAndNull(pool, environments);
    }
    qeDeleteFromPoolAndNull(pool, active);
    // The record was freed with the list. Clearing the pointer while the lock is held means that
    // lockState and the namespace calls find null from here on.
    application = nullptr;
    lock.unlock();
    return QE_OK;
}

QEerrno QeScriptSystemModule::setComponentActive(QeScriptComponent& component, bool isActive)
{
    // The active list lies outside the lock: neither this method nor the loop in update takes it,
    // so a call must not overlap an update on another thread.
    if (active == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (!isActive) {
        active->removeValue(&component);
        return QE_OK;
    }
    return active->findOrAppend(&component);
}

uint32_t QeScriptSystemModule::getActiveCount() const
{
    return active != nullptr ? active->size() : 0u;
}

lua_State* QeScriptSystemModule::lockState()
{
    // The lock stays held on return, even when the result is null, so every call must be paired
    // with unlockState.
    lock.lock();
    return application != nullptr ? application->getState() : nullptr;
}

QEerrno QeScriptSystemModule::loadNamespace(const char* text, size_t length, const char* namespaceName)
{
    lock.lock();
    QEerrno err = application != nullptr ? application->loadNamespaceChunk(text, length, namespaceName)
                                         : qeSetErrno(QE_EFAULT);
    lock.unlock();
    return err;
}

QEerrno QeScriptSystemModule::unloadNamespace(const char* namespaceName)
{
    lock.lock();
    QEerrno err = application != nullptr ? application->unloadNamespace(namespaceName) : qeSetErrno(QE_EFAULT);
    lock.unlock();
    return err;
}

QEerrno QeScriptSystemModule::callProtected(int (*fn)(lua_State*), void* userData, const char* who)
{
    lua_State* state = application != nullptr ? application->getState() : nullptr;
    if (state == nullptr)
        return QE_OK;
    lock.lock();
    // A Lua error in fn ends here with its message on the stack, so the unlock below is still
    // reached. Values that fn returns are discarded; results have to travel through userData.
    const int status = lua_cpcall(state, fn, userData);
    if (status != 0) {
        qeTrace("%s: %s\n", who, lua_tostring(state, -1));
        lua_pop(state, 1);
    }
    lock.unlock();
    return status == 0 ? QE_OK : qeSetErrno(QE_ENOMEM);
}

static int setGlobalNil(lua_State* state)
{
    // The light userdata is the name itself, which need not outlive the call.
    const char* name = static_cast<const char*>(lua_touserdata(state, 1));
    lua_pushnil(state);
    lua_setglobal(state, name);
    return 0;
}

void QeScriptSystemModule::clearGlobal(const char* name)
{
    // The cast just fits the userdata parameter; setGlobalNil reads the name back as const. With
    // no state left, as after shutdown, the call does nothing.
    callProtected(&setGlobalNil, const_cast<char*>(name), "ScriptSystem: a global cannot be cleared");
}

} // namespace qevo
