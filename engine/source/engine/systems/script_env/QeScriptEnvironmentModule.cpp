// The "engine" global: bundle loading for scripts through the world control module.
#include "engine/systems/script_env/QeScriptEnvironmentModule.h"

#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleSet.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/script/QeScriptClassBinder.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/world_control/QeWorldControlModule.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace qevo {

// Gives Lua scripts an object whose methods forward to this module. The system calls
// resolveDependencies to find the script system and world control modules, then initialise runs
// bind inside a protected Lua call. The class methods get the module back as a void pointer and
// cast it, so the object pushed there must be this module. The bound flag carries the outcome of
// initialise to shutdown.
const QeObjectTypeInfo QeScriptEnvironmentModule::typeInfo("ScriptEnvModule", "QeScriptEnvironmentModule",
                                                           &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QeScriptEnvironmentModule> s_creator("QeScriptEnvironmentModule");

const char* const kGlobal = "engine";

const char* className()
{
    return QeScriptEnvironmentModule::typeInfo.getShortName();
}

void loadBundle(void* module, const char* path)
{
    static_cast<QeScriptEnvironmentModule*>(module)->loadBundle(path);
}

void unloadBundle(void* module, const char* path)
{
    static_cast<QeScriptEnvironmentModule*>(module)->unloadBundle(path);
}

int isBundleLoaded(lua_State* L)
{
    // The userdata block holds a pointer to the module, hence the double indirection. A wrong
    // first argument raises a Lua error inside luaL_checkudata, so holder is not null afterwards.
    void** holder = static_cast<void**>(luaL_checkudata(L, 1, className()));
    const char* path = luaL_checkstring(L, 2);
    lua_pushboolean(L, static_cast<QeScriptEnvironmentModule*>(*holder)->isBundleLoaded(path));
    return 1;
}

// Protected: the light userdata is the module.
int bind(lua_State* L)
{
    void* module = lua_touserdata(L, 1);
    QeScriptClassBinder binder(L, className());
    binder.addMethod("loadBundle", &loadBundle).addMethod("unloadBundle", &unloadBundle);
    // Written directly into the class table, which must be on top of the stack here: the pushed
    // function moves it to index -2. That is why this comes before binder.close().
    lua_pushcfunction(L, &isBundleLoaded);
    lua_setfield(L, -2, "isBundleLoaded");
    binder.close();
    qeScriptPushObject(L, className(), module);
    lua_setglobal(L, kGlobal);
    return 0;
}

} // namespace

const QeObjectTypeInfo* QeScriptEnvironmentModule::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeScriptEnvironmentModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    scripts = static_cast<QeScriptSystemModule*>(
        qeFindModuleOfType(&system, "ScriptSystem", QeScriptSystemModule::typeInfo));
    world = static_cast<QeWorldControlModule*>(
        qeFindModuleOfType(&system, "WorldControl", QeWorldControlModule::typeInfo));
    return application != nullptr && scripts != nullptr && world != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeScriptEnvironmentModule::initialise()
{
    if (scripts == nullptr)
        return qeSetErrno(QE_EINVAL);
    QEerrno err = scripts->callProtected(&bind, this, "ScriptEnvModule: \"engine\" cannot be bound");
    // Remembered so that shutdown clears the global only after a binding that succeeded.
    bound = err == QE_OK;
    return err;
}

QEerrno QeScriptEnvironmentModule::shutdown()
{
    if (bound && scripts != nullptr)
        scripts->clearGlobal(kGlobal);
    bound = false;
    return QE_OK;
}

QEerrno QeScriptEnvironmentModule::loadBundle(const char* path)
{
    // Both pointers are tested, since the world module can exist without a global set.
    if (world == nullptr || world->getGlobalSet() == nullptr)
        return qeSetErrno(QE_EFAULT);
    return world->loadGlobalBundle(path);
}

QEerrno QeScriptEnvironmentModule::unloadBundle(const char* path)
{
    if (world == nullptr || world->getGlobalSet() == nullptr)
        return qeSetErrno(QE_EFAULT);
    return world->getGlobalSet()->releaseBundle(path);
}

bool QeScriptEnvironmentModule::isBundleLoaded(const char* path) const
{
    // Asks the loader rather than the global set; without a world module or a loader the answer is
    // false.
    QeBundleLoader* loader = world != nullptr ? world->getBundleLoader() : nullptr;
    return loader != nullptr && loader->isLoaded(path);
}

} // namespace qevo
