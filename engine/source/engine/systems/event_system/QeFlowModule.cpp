// The flow module.
#include "engine/systems/event_system/QeFlowModule.h"

#include "engine/systems/event_system/QeFlowAsset.h"
#include "engine/systems/event_system/QeFlowState.h"
#include "engine/systems/event_system/QeFlowStateMachine.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/script/QeScriptClassBinder.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

extern "C" {
#include <lua.h>
}

namespace qevo {

// Runs a state machine whose content comes from flow documents, which arrive either as assets
// through the registered factory or as files named by a script. Both routes end in the machine's
// load, and update then steps the root state if there is one. Dependencies must be resolved before
// initialise, because the machine is built with the module system as its context and scripts are
// bound through the script module. Shutdown undoes this in an order that keeps the asset factory
// from outliving the machine it points to.
const QeObjectTypeInfo QeFlowModule::typeInfo("FlowSystem", "QeFlowModule", &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QeFlowModule> s_creator("QeFlowModule");

const char* const kScriptGlobal = "__StateMachine";

// Scripts get no result: the code of the load is dropped here, and a failure shows up through the
// recorded error and the trace.
void scriptInitialiseSystem(void* module, const char* fileName)
{
    static_cast<QeFlowModule*>(module)->initialiseSystem(fileName);
}

// Runs inside lua_cpcall: the class, its method and the global.
int bindClass(lua_State* L)
{
    QeFlowModule* module = static_cast<QeFlowModule*>(lua_touserdata(L, 1));
    const char* className = QeFlowModule::typeInfo.getShortName();
    QeScriptClassBinder(L, className).addMethod("initialiseSystem", &scriptInitialiseSystem).close();
    qeScriptPushObject(L, className, module);
    lua_setglobal(L, kScriptGlobal);
    return 0;
}

} // namespace

const QeObjectTypeInfo* QeFlowModule::getTypeInfo() const
{
    return &typeInfo;
}

QeFlowModule::~QeFlowModule()
{
    scriptsBound = false; // the script system may be gone already
    shutdown();
}

QEerrno QeFlowModule::resolveDependencies(QeModuleSystem& system)
{
    context = &system;
    application = qeFindApplicationServices(&system);
    scripts = application != nullptr ? static_cast<QeScriptSystemModule*>(qeFindModuleOfType(
                                           &system, "ScriptSystem", QeScriptSystemModule::typeInfo))
                                     : nullptr;
    return application != nullptr && scripts != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeFlowModule::initialise()
{
    // A pool, asset system or storage manager set beforehand is kept; the application is asked
    // just for those still null.
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_FLOW");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (factory != nullptr)
        return QE_EALREADY;
    if (machine == nullptr)
        machine = qeNewFromPool<QeFlowStateMachine>(pool, *pool, context); // none: go on without
    if (assets == nullptr && application != nullptr && application->getStorage() != nullptr)
        assets = application->getStorage()->getAssetSystem();
    if (storage == nullptr && application != nullptr && application->getStorage() != nullptr)
        storage = application->getStorage()->getStorageManager();

    // The result is ignored on purpose of order: flow assets still work when the script class
    // could not be bound.
    bindScripts();
    // The machine is made before this because the factory stores its pointer at construction.
    factory = qeNewFromPool<QeFlowAssetFactory>(pool, pool, machine);
    if (factory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (assets == nullptr) {
        qeDeleteFromPool(pool, factory);
        factory = nullptr;
        return qeSetErrno(QE_EFAULT);
    }
    const QEerrno err = assets->registerFactory(factory, QeFlowAssetFactory::kTypeId);
    if (err != QE_OK) {
        // Deleting and clearing the factory on failure keeps the rule that a non-null factory is a
        // registered one. Shutdown relies on it when it unregisters, and a repeated initialise
        // when it answers QE_EALREADY. The machine is kept and reused by a later attempt.
        qeDeleteFromPool(pool, factory);
        factory = nullptr;
    }
    return err;
}

QEerrno QeFlowModule::bindScripts()
{
    QeScriptEnvironment* environment = scripts != nullptr ? scripts->getApplicationEnvironment() : nullptr;
    if (environment == nullptr || environment->getState() == nullptr)
        return QE_OK; // no scripts to serve
    // The lock covers the whole use of the Lua state, including the pop after a failure.
    scripts->getLock().lock();
    const int status = lua_cpcall(environment->getState(), bindClass, this);
    if (status != 0) {
        qeTrace("Failed to create (ptr) %s\n", typeInfo.getShortName());
        // A failed lua_cpcall leaves its error message on the stack; popping it restores the stack
        // height.
        lua_pop(environment->getState(), 1);
    }
    scripts->getLock().unlock();
    scriptsBound = status == 0;
    return status != 0 ? qeSetErrno(QE_ENOMEM) : QE_OK;
}

void QeFlowModule::unbindScripts()
{
    QeScriptEnvironment* environment = scripts != nullptr ? scripts->getApplicationEnvironment() : nullptr;
    scriptsBound = false;
    if (environment == nullptr || environment->getState() == nullptr)
        return;
    // Scripts that outlive the module find no object behind the global.
    scripts->getLock().lock();
    lua_pushnil(environment->getState());
    lua_setglobal(environment->getState(), kScriptGlobal);
    scripts->getLock().unlock();
    scriptsBound = false;
}

QEerrno QeFlowModule::update(const QeFrameTiming& timing)
{
    if (machine == nullptr || machine->getRoot() == nullptr)
        return QE_OK;
    if (machine->getRoot()->update(timing.realDelta) == qeFlowStateExit()) {
        // The machine object itself stays, so initialiseSystem can still be called after the flow
        // has ended.
        machine->destroyTree();
        machine->factories.clear();
    }
    return QE_OK;
}

// If unregistering fails, the function leaves before freeing anything, since the asset system may
// still call the factory, which in turn uses the machine. Pointers are cleared as their objects
// go, so a second call, such as the one from the destructor, finds nothing left to do.
QEerrno QeFlowModule::shutdown()
{
    if (factory != nullptr) {
        if (assets != nullptr) {
            const QEerrno err = assets->unregisterFactory(factory);
            if (err != QE_OK)
                return qeSetErrno(err);
        }
        qeDeleteFromPool(pool, factory);
        factory = nullptr;
    }
    if (scriptsBound)
        unbindScripts();
    if (machine != nullptr) {
        machine->destroyTree();
        machine->factories.clear();
        qeDeleteFromPool(pool, machine);
        machine = nullptr;
    }
    return QE_OK;
}

QEerrno QeFlowModule::initialiseSystem(const char* fileName)
{
    if (machine == nullptr || storage == nullptr || pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    // Starting from null lets the cleanup below tell whether a buffer was ever allocated,
    // whichever step failed.
    QeStorageBuffer buffer = {nullptr, 0};
    QeStorageRequestRef read = storage->requestRead(fileName, pool, &buffer, 0, 0, 2, 0, 16);
    // Blocks the calling thread until the read ends. A request that could not be made counts as
    // out of memory.
    QEerrno err = read.get() != nullptr ? read->wait(QE_WAIT_INFINITE) : QE_ENOMEM;
    // The request's result is the number of bytes to parse, and is fetched after a successful wait
    // because read may be null otherwise.
    if (err == QE_OK)
        err = machine->load(buffer.data, static_cast<uint32_t>(read->getResult()));
    else
        qeTrace("FlowSystem: cannot read %s (%d)\n", fileName, int(err));
    if (buffer.data != nullptr)
        pool->deallocate(buffer.data);
    read.reset();
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

} // namespace qevo
