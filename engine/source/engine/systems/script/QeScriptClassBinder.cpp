// Each method closure carries one upvalue: a record of the native method and the class name
// against which its first argument is checked.
#include "engine/systems/script/QeScriptClassBinder.h"

#include "engine/systems/script/QeScriptEnvironment.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace qevo {

namespace {

struct MethodRecord {
    QeScriptTextMethod method;
    const char* className;
};

int callTextMethod(lua_State* L)
{
    const MethodRecord* record = static_cast<const MethodRecord*>(lua_touserdata(L, lua_upvalueindex(1)));
    void** object = static_cast<void**>(luaL_checkudata(L, 1, record->className));
    const char* text = luaL_checkstring(L, 2);
    record->method(*object, text);
    return 0;
}

} // namespace

QeScriptClassBinder::QeScriptClassBinder(lua_State* L, const char* name) : state(L), className(name), top(lua_gettop(L))
{
    if (luaL_newmetatable(state, className) == 0)
        return; // bound before: methods are added to the same table
    lua_pushvalue(state, -1);
    lua_setglobal(state, className);
    lua_pushvalue(state, -1);
    lua_pushcclosure(state, qeScriptPropertyGetter, 1);
    lua_setfield(state, -2, "__index");
    lua_pushvalue(state, -1);
    lua_pushcclosure(state, qeScriptPropertySetter, 1);
    lua_setfield(state, -2, "__newindex");
}

QeScriptClassBinder::~QeScriptClassBinder()
{
    lua_settop(state, top);
}

QeScriptClassBinder& QeScriptClassBinder::addMethod(const char* name, QeScriptTextMethod method)
{
    lua_pushstring(state, name);
    MethodRecord* record = static_cast<MethodRecord*>(lua_newuserdata(state, sizeof(MethodRecord)));
    record->method = method;
    record->className = className;
    lua_pushcclosure(state, callTextMethod, 1);
    lua_settable(state, -3);
    return *this;
}

void qeScriptPushObject(lua_State* L, const char* className, void* object)
{
    void** holder = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
    *holder = object;
    luaL_getmetatable(L, className);
    lua_setmetatable(L, -2);
}

} // namespace qevo
