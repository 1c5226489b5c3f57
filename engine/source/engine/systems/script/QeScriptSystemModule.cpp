// Script system module: the environment list and namespace loading under one lock.
#include "engine/systems/script/QeScriptSystemModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/modules/QeApplicationServices.h"
#include "engine/systems/modules/QeFrameTiming.h"
#include "engine/systems/modules/QeModuleCreator.h"
#include "base/core/QeTrace.h"

extern "C" {
#include <lua.h>
}

namespace qevo {

const QeObjectTypeInfo QeScriptSystemModule::typeInfo("ScriptSystem", "QeScriptSystemModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeScriptSystemModule> s_creator("QeScriptSystemModule");
}

const QeObjectTypeInfo* QeScriptSystemModule::getTypeInfo() const
{
    return &typeInfo;
}

QeScriptSystemModule::~QeScriptSystemModule()
{
    shutdown();
}

QEerrno QeScriptSystemModule::resolveDependencies(QeModuleSystem& system)
{
    applicationModule = qeFindApplicationServices(&system);
    return applicationModule != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeScriptSystemModule::initialise()
{
    if (pool == nullptr && applicationModule != nullptr)
        pool = applicationModule->getPool("UPDATE", "IXO_SCRIPTING");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (environments != nullptr)
        return QE_EALREADY;
    environments = qeNewFromPool<QeScriptEnvironmentList>(pool, *pool);
    if (environments == nullptr)
        return qeSetErrno(QE_ENOMEM);
    application = qeScriptCreateEnvironment(*environments, "application", pool);
    QEerrno err = application != nullptr ? application->createState() : QE_ENOMEM;
    if (err == QE_OK)
        err = application->registerVector4();
    if (err != QE_OK)
        shutdown();
    return err;
}

QEerrno QeScriptSystemModule::update(const QeFrameTiming& timing)
{
    double ms = carriedMs + (timing.gameDelta > 0.0 ? timing.gameDelta * 1000.0 : 0.0);
    const uint32_t whole = ms < 4294967295.0 ? static_cast<uint32_t>(ms) : 0xFFFFFFFFu;
    carriedMs = ms - double(whole);
    lock.lock();
    QEerrno err = application != nullptr ? application->resumeCoroutines(whole) : QE_OK;
    lock.unlock();
    return err;
}

QEerrno QeScriptSystemModule::shutdown()
{
    lock.lock();
    if (environments != nullptr) {
        QeScriptEnvironment::closeStates(*environments);
        qeDeleteFromPoolAndNull(pool, environments);
    }
    application = nullptr;
    lock.unlock();
    return QE_OK;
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
    const char* name = static_cast<const char*>(lua_touserdata(state, 1));
    lua_pushnil(state);
    lua_setglobal(state, name);
    return 0;
}

void QeScriptSystemModule::clearGlobal(const char* name)
{
    callProtected(&setGlobalNil, const_cast<char*>(name), "ScriptSystem: a global cannot be cleared");
}

} // namespace qevo
