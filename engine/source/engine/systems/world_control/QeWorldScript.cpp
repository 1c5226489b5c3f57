// "__world" functions. Each checks its arguments before doing anything: luaL_check* raise, and
// no C++ object with a destructor is alive at those points. Reports do not raise: they trace
// the text with the script's position and the function returns as its table says.
#include "engine/systems/world_control/QeWorldScript.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/script/QeScriptClassBinder.h"
#include "engine/systems/script/QeScriptComponent.h"
#include "engine/systems/script/QeScriptEnvironment.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world_control/QeWorldControlCommands.h"
#include "engine/systems/world_control/QeWorldControlModule.h"
#include "engine/systems/world_control/QeWorldLoader.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstring>

namespace qevo {

namespace {

const char* const kGlobal = "__world";
const char* const kUnloadableGroup = "weapon_templates";

// This one name is both the class bind registers and the type checkWorld demands, so the two must
// keep taking it from here.
const char* className()
{
    return QeWorldControlModule::typeInfo.getShortName();
}

// The userdata holds a pointer to the module, not the module, hence the second dereference. Any
// other first argument raises, so a script has to call with a colon, as in __world:stopGame().
QeWorldControlModule* checkWorld(lua_State* L)
{
    return *static_cast<QeWorldControlModule**>(luaL_checkudata(L, 1, className()));
}

// Level 1 is the function that called into the library, so the position is the script's own line.
// The pop leaves the stack as it was, which callers rely on when they push results afterwards.
void report(lua_State* L, const char* text)
{
    luaL_where(L, 1);
    qeTraceChannel("SCRIPT", "%s%s\n", lua_tostring(L, -1), text);
    lua_pop(L, 1);
}

int startGame(lua_State* L)
{
    QeWorldControlModule* world = checkWorld(L);
    const char* name = luaL_checkstring(L, 2);
    // Runs before the start is requested, whatever becomes of it; the script gets no result, and
    // the outcome goes to the two print callbacks.
    world->blockExit();
    world->getLoader()->start(name, QeWorldCallback{&qeWorldPrintManualLoaded, nullptr},
                              QeWorldCallback{&qeWorldPrintStreamingLoaded, nullptr});
    return 0;
}

int stopGame(lua_State* L)
{
    checkWorld(L)->getLoader()->stop(QeWorldCallback{&qeWorldPrintUnloaded, nullptr});
    return 0;
}

int loadAssetGroup(lua_State* L)
{
    checkWorld(L);
    return 0;
}

int unloadAssetGroup(lua_State* L)
{
    QeWorldControlModule* world = checkWorld(L);
    // The count includes the module itself: __world:unloadAssetGroup("weapon_templates", f)
    // arrives as 3, and without f as 2.
    const int count = lua_gettop(L);
    if (count < 2) {
        report(L, "Too few args to unloadAssetGroup. Expecting 2 or 3.");
        return 0;
    }
    const char* name = luaL_checkstring(L, 2);
    // Any other group is ignored without a trace, and a function passed along with it is neither
    // referenced nor called.
    if (strcmp(name, kUnloadableGroup) != 0)
        return 0;
    // Without a function nobody waits for the unload, so no handle list is made.
    if (count < 3) {
        world->unloadAssetGroup(name, nullptr);
        return 0;
    }
    luaL_checktype(L, 3, LUA_TFUNCTION);
    // luaL_ref takes the value on top of the stack, which is not argument 3 when the script passes
    // extra arguments; the copy makes sure it is.
    lua_pushvalue(L, 3);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX); // may raise: before anything is allocated
    QeIAllocPool* pool = world->getPool();
    // The list comes from the pool because it has to outlive this call: once
    // addPendingGroupCallback accepts it, the list and the reference are no longer freed here.
    QeArray<QeBundleRequestRef>* handles = qeNewFromPool<QeArray<QeBundleRequestRef>>(pool, *pool);
    if (handles == nullptr) {
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        report(L, "Failed to unload asset group.");
        return 0;
    }
    world->unloadAssetGroup(name, handles);
    // The unload is already requested by now; a refusal gives back only the list and the
    // reference, so the function will not run.
    if (world->addPendingGroupCallback(handles, ref) != QE_OK) {
        qeDeleteFromPool(pool, handles);
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        report(L, "Failed to unload asset group.");
    }
    return 0;
}

int spawnObject(lua_State* L)
{
    QeWorldControlModule* world = checkWorld(L);
    const char* templateName = luaL_checkstring(L, 2);
    const float x = float(luaL_checknumber(L, 3));
    const float y = float(luaL_checknumber(L, 4));
    const float z = float(luaL_checknumber(L, 5));
    QeWorldObjectRecord* entry = nullptr;
    if (world->spawnAt(templateName, x, y, z, &entry) != QE_OK || entry == nullptr) {
        report(L, "Failed to spawn world object.");
        lua_pushnil(L);
        return 1;
    }
    // The handle is the bare record pointer: Lua neither owns nor collects it, and destroyObject
    // and getObjectNamespace take it back in this form.
    lua_pushlightuserdata(L, entry);
    return 1;
}

int destroyObject(lua_State* L)
{
    QeWorldControlModule* world = checkWorld(L);
    luaL_checktype(L, 2, LUA_TLIGHTUSERDATA);
    QeWorldObjectRecord* entry = static_cast<QeWorldObjectRecord*>(lua_touserdata(L, 2));
    // The type check lets a null light userdata through, so null is tested here before the module
    // sees the entry.
    if (entry == nullptr || world->destroySpawned(entry) != QE_OK)
        report(L, "Failed to destroy world object.");
    return 0;
}

// The object's script component: its root, or a direct child of a root hierarchy.
const QeScriptComponent* scriptOf(const QeWorldObjectRecord& entry)
{
    const QeGameComponent* root = entry.root;
    if (root == nullptr)
        return nullptr;
    if (root->getTypeInfo()->isA(&QeScriptComponent::typeInfo))
        return static_cast<const QeScriptComponent*>(root);
    if (!root->getTypeInfo()->isA(&QeGameComponentHierarchy::typeInfo))
        return nullptr;
    // A hierarchy without a script component gives null, which the caller treats like an object
    // with no script.
    const QeGameComponent* child =
        static_cast<const QeGameComponentHierarchy*>(root)->findComponent(&QeScriptComponent::typeInfo);
    return static_cast<const QeScriptComponent*>(child);
}

int getObjectNamespace(lua_State* L)
{
    QeWorldControlModule* world = checkWorld(L);
    if (lua_gettop(L) < 2) {
        report(L, "Wrong number of arguments to getObjectNamespace.");
        return 0;
    }
    luaL_checktype(L, 2, LUA_TLIGHTUSERDATA);
    const QeWorldObjectRecord* entry = static_cast<const QeWorldObjectRecord*>(lua_touserdata(L, 2));
    // A script may keep a handle after its object is gone, so the entry is dereferenced only once
    // the module still lists it; the order of this test matters.
    const QeScriptComponent* script = world->isListed(entry) ? scriptOf(*entry) : nullptr;
    if (script != nullptr && script->hasNamespace()) {
        lua_getglobal(L, script->getInstanceName());
        // The table stays on top as the result. Anything else under that name, nil included, is
        // popped and ends in the report and nil below.
        if (lua_istable(L, -1))
            return 1;
        lua_pop(L, 1);
    }
    report(L, "Failed to get world object from handle.");
    lua_pushnil(L);
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"startGame", &startGame},
    {"stopGame", &stopGame},
    {"loadAssetGroup", &loadAssetGroup},
    {"unloadAssetGroup", &unloadAssetGroup},
    {"spawnObject", &spawnObject},
    {"destroyObject", &destroyObject},
    {"getObjectNamespace", &getObjectNamespace},
};

// Protected: the light userdata is the module.
int bind(lua_State* L)
{
    void* module = lua_touserdata(L, 1);
    QeScriptClassBinder binder(L, className());
    for (const luaL_Reg& f : kFunctions) {
        // Each function goes into the class table the binder keeps on top; lua_setfield pops it
        // again, so index -2 holds for every round.
        lua_pushcfunction(L, f.func);
        lua_setfield(L, -2, f.name);
    }
    binder.close();
    qeScriptPushObject(L, className(), module);
    lua_setglobal(L, kGlobal);
    return 0;
}

} // namespace

QEerrno qeWorldScriptBind(QeScriptSystemModule& scripts, QeWorldControlModule* module)
{
    return scripts.callProtected(&bind, module, "WorldControl: \"__world\" cannot be bound");
}

void qeWorldScriptUnbind(QeScriptSystemModule& scripts)
{
    scripts.clearGlobal(kGlobal);
}

void qeWorldScriptRunCallback(QeScriptSystemModule& scripts, int ref, bool call)
{
    QeScriptEnvironment* environment = scripts.getApplicationEnvironment();
    // Without a state there is no registry, and so no reference left to drop.
    if (environment == nullptr || environment->getState() == nullptr)
        return;
    lua_State* L = environment->getState();
    scripts.getLock().lock();
    if (call) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        if (environment->callFunction(0, 0) != QE_OK)
            qeTraceChannel("SCRIPT", "asset group loaded callback failed\n");
    }
    // Dropped only after the call, and also when the call failed. Nothing between lock and unlock
    // may return early, as the lock is released by hand.
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    scripts.getLock().unlock();
}

} // namespace qevo
