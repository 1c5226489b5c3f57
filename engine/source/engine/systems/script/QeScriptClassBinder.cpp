// Each method closure carries one upvalue: a record of the member, the class its first argument
// is checked against and the class of its value argument. Lua errors long-jump out of the
// adapters, so every argument is checked before the member runs and no adapter holds anything
// with a destructor; the one step that may raise while a value is held runs in a protected call.
#include "engine/systems/script/QeScriptClassBinder.h"

#include "engine/systems/script/QeScriptEnvironment.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <type_traits>

namespace qevo {

static_assert(std::is_trivially_destructible_v<QeScriptClassBinder>, "a Lua error skips destructors");

namespace {

struct MethodRecord {
    union Methods {
        QeScriptTextMethod text;
        QeScriptIntValueToNumberMethod intValueToNumber;
        QeScriptValueTextMethod valueText;
        QeScriptIntTextTextIntMethod intTextTextInt;
        QeScriptIntTextMethod intText;
        QeScriptMethod plain;
        QeScriptIntMethod integer;
        QeScriptValueMethod value;
        QeScriptValueToNumberMethod valueToNumber;
        QeScriptValueToBoolMethod valueToBool;
    } method;
    const char* className;
    const char* valueClass; // null when the signature takes no value
    bool returnsCode;       // the member's error code goes back to the script
};
typedef MethodRecord::Methods Slots;

struct ValueClassRecord {
    QeScriptValueCreate create;
    void* createContext;
    QeScriptValueRelease release;
    void* releaseContext; // the same word as createContext
    const char* className;
};

const MethodRecord& methodRecord(lua_State* L)
{
    return *static_cast<const MethodRecord*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// What a userdata of className at arg holds; a released value (null) is an argument error, so
// no member ever sees one.
void* checkHeld(lua_State* L, int arg, const char* className)
{
    void* const* holder = static_cast<void* const*>(luaL_checkudata(L, arg, className));
    if (*holder == nullptr)
        luaL_argerror(L, arg, "value already released");
    return *holder;
}

// A number truncated towards zero as lua_tointeger does, but refused outside 32 bits rather
// than wrapped into a valid-looking id.
int32_t checkInt32(lua_State* L, int arg)
{
    const lua_Number n = luaL_checknumber(L, arg);
    if (!(n > -2147483649.0 && n < 2147483648.0))
        luaL_argerror(L, arg, "number out of the 32-bit range");
    return static_cast<int32_t>(n);
}

// The adapter's result count: the code as an integer when the record asks for it.
int pushCode(lua_State* L, const MethodRecord& r, QEerrno code)
{
    if (!r.returnsCode)
        return 0;
    lua_pushinteger(L, code);
    return 1;
}

int callPlain(lua_State* L)
{
    const MethodRecord& r = methodRecord(L);
    r.method.plain(checkHeld(L, 1, r.className));
    return 0;
}

int callInt(lua_State* L)
{
    const MethodRecord& r = methodRecord(L);
    void* object = checkHeld(L, 1, r.className);
    r.method.integer(object, checkInt32(L, 2));
    return 0;
}

int callText(lua_State* L)
{
    const MethodRecord& r = methodRecord(L);
    void* object = checkHeld(L, 1, r.className);
    const char* text = luaL_checkstring(L, 2);
    r.method.text(object, text);
    return 0;
}

int callIntValueToNumber(lua_State* L)
{
    const MethodRecord& r = methodRecord(L);
    void* object = checkHeld(L, 1, r.className);
    const int32_t number = checkInt32(L, 2);
    void* value = checkHeld(L, 3, r.valueClass);
    lua_pushnumber(L, r.method.intValueToNumber(object, number, value));
    return 1;
}

int callValueText(lua_State* L)
{
    const MethodRecord& r = methodRecord(L);
    void* object = checkHeld(L, 1, r.className);
    void* value = checkHeld(L, 2, r.valueClass);
    const char* text = luaL_checkstring(L, 3);
    r.method.valueText(object, value, text);
    return 0;
}

int callIntTextTextInt(lua_State* L)
{
    const MethodRecord& r = methodRecord(L);
    void* object = checkHeld(L, 1, r.className);
    const int32_t first = checkInt32(L, 2);
    const char* second = luaL_checkstring(L, 3);
    const char* third = luaL_checkstring(L, 4);
    const int32_t fourth = checkInt32(L, 5);
    return pushCode(L, r, r.method.intTextTextInt(object, first, second, third, fourth));
}

int callIntText(lua_State* L)
{
    const MethodRecord& r = methodRecord(L);
    void* object = checkHeld(L, 1, r.className);
    const int32_t number = checkInt32(L, 2);
    const char* text = luaL_checkstring(L, 3);
    return pushCode(L, r, r.method.intText(object, number, text));
}

int callValue(lua_State* L)
{
    const MethodRecord& r = methodRecord(L);
    void* object = checkHeld(L, 1, r.className);
    void* value = checkHeld(L, 2, r.valueClass);
    r.method.value(object, value);
    return 0;
}

int callValueToNumber(lua_State* L)
{
    const MethodRecord& r = methodRecord(L);
    void* object = checkHeld(L, 1, r.className);
    void* value = checkHeld(L, 2, r.valueClass);
    lua_pushnumber(L, r.method.valueToNumber(object, value));
    return 1;
}

int callValueToBool(lua_State* L)
{
    const MethodRecord& r = methodRecord(L);
    void* object = checkHeld(L, 1, r.className);
    void* value = checkHeld(L, 2, r.valueClass);
    lua_pushboolean(L, r.method.valueToBool(object, value) ? 1 : 0);
    return 1;
}

// class[name] = closure(adapter, record) for the member of one signature; the class table is on
// top of the stack.
template <class M>
void pushMethod(lua_State* L, const char* name, M Slots::*slot, M method, const char* className,
                const char* valueClass, lua_CFunction adapter, bool returnsCode = false)
{
    MethodRecord record{};
    record.method.*slot = method;
    record.className = className;
    record.valueClass = valueClass;
    record.returnsCode = returnsCode;
    lua_pushstring(L, name);
    *static_cast<MethodRecord*>(lua_newuserdata(L, sizeof(MethodRecord))) = record;
    lua_pushcclosure(L, adapter, 1);
    lua_settable(L, -3);
}

// Protected: (value, class name) as light userdata -> the value in a userdata of the class.
int makeHolder(lua_State* L)
{
    void* value = lua_touserdata(L, 1);
    const char* className = static_cast<const char*>(lua_touserdata(L, 2));
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = value; // no metatable: never collected as a value
    luaL_getmetatable(L, className);
    if (!lua_istable(L, -1))
        return luaL_error(L, "no class %s", className);
    lua_setmetatable(L, -2);
    return 1;
}

int newValue(lua_State* L)
{
    const ValueClassRecord* r = static_cast<const ValueClassRecord*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_pushcfunction(L, &makeHolder); // allocates: before the value exists
    void* value = r->create(r->createContext);
    if (value == nullptr)
        return luaL_error(L, "Failed to create (object) %s", r->className);
    lua_pushlightuserdata(L, value);
    lua_pushlightuserdata(L, const_cast<char*>(r->className));
    if (lua_pcall(L, 2, 1, 0) != 0) {
        r->release(r->releaseContext, value); // nothing else would ever give it back
        return luaL_error(L, "Failed to create (ptr) %s", r->className);
    }
    return 1;
}

int releaseValue(lua_State* L)
{
    const ValueClassRecord* r = static_cast<const ValueClassRecord*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (r == nullptr)
        return 0;
    void** holder = static_cast<void**>(luaL_checkudata(L, 1, r->className));
    void* value = *holder;
    *holder = nullptr; // a script can reach "__gc" too: the value goes back once
    if (value != nullptr)
        r->release(r->releaseContext, value);
    return 0;
}

} // namespace

QeScriptClassBinder::QeScriptClassBinder(lua_State* L, const char* name) : state(L), className(name), top(lua_gettop(L))
{
    if (luaL_newmetatable(state, className) == 0)
        return; // bound before: methods are added to the same table
    lua_pushvalue(state, -1);
    lua_setglobal(state, className);
    qeScriptSetPropertyAccessors(state);
}

void QeScriptClassBinder::close()
{
    lua_settop(state, top);
}

QeScriptClassBinder& QeScriptClassBinder::addMethod(const char* name, QeScriptMethod method)
{
    pushMethod(state, name, &Slots::plain, method, className, nullptr, &callPlain);
    return *this;
}

QeScriptClassBinder& QeScriptClassBinder::addMethod(const char* name, QeScriptIntMethod method)
{
    pushMethod(state, name, &Slots::integer, method, className, nullptr, &callInt);
    return *this;
}

QeScriptClassBinder& QeScriptClassBinder::addMethod(const char* name, QeScriptTextMethod method)
{
    pushMethod(state, name, &Slots::text, method, className, nullptr, &callText);
    return *this;
}

QeScriptClassBinder& QeScriptClassBinder::addMethod(const char* name, QeScriptIntValueToNumberMethod method,
                                                    const char* valueClass)
{
    pushMethod(state, name, &Slots::intValueToNumber, method, className, valueClass, &callIntValueToNumber);
    return *this;
}

QeScriptClassBinder& QeScriptClassBinder::addMethod(const char* name, QeScriptValueTextMethod method,
                                                    const char* valueClass)
{
    pushMethod(state, name, &Slots::valueText, method, className, valueClass, &callValueText);
    return *this;
}

QeScriptClassBinder& QeScriptClassBinder::addMethod(const char* name, QeScriptIntTextTextIntMethod method)
{
    pushMethod(state, name, &Slots::intTextTextInt, method, className, nullptr, &callIntTextTextInt);
    return *this;
}

QeScriptClassBinder& QeScriptClassBinder::addMethod(const char* name, QeScriptIntTextMethod method)
{
    pushMethod(state, name, &Slots::intText, method, className, nullptr, &callIntText);
    return *this;
}

QeScriptClassBinder& QeScriptClassBinder::addMethod(const char* name, QeScriptValueMethod method,
                                                    const char* valueClass)
{
    pushMethod(state, name, &Slots::value, method, className, valueClass, &callValue);
    return *this;
}

QeScriptClassBinder& QeScriptClassBinder::addMethod(const char* name, QeScriptValueToNumberMethod method,
                                                    const char* valueClass)
{
    pushMethod(state, name, &Slots::valueToNumber, method, className, valueClass, &callValueToNumber);
    return *this;
}

QeScriptClassBinder& QeScriptClassBinder::addMethod(const char* name, QeScriptValueToBoolMethod method,
                                                    const char* valueClass)
{
    pushMethod(state, name, &Slots::valueToBool, method, className, valueClass, &callValueToBool);
    return *this;
}

QeScriptClassBinder& QeScriptClassBinder::addCodeMethod(const char* name, QeScriptIntTextTextIntMethod method)
{
    pushMethod(state, name, &Slots::intTextTextInt, method, className, nullptr, &callIntTextTextInt, true);
    return *this;
}

QeScriptClassBinder& QeScriptClassBinder::addCodeMethod(const char* name, QeScriptIntTextMethod method)
{
    pushMethod(state, name, &Slots::intText, method, className, nullptr, &callIntText, true);
    return *this;
}

QeScriptClassBinder& QeScriptClassBinder::addValueClass(void* context, QeScriptValueCreate create,
                                                        QeScriptValueRelease release)
{
    ValueClassRecord* record = static_cast<ValueClassRecord*>(lua_newuserdata(state, sizeof(ValueClassRecord)));
    *record = ValueClassRecord{create, context, release, context, className};
    lua_pushvalue(state, -1);
    lua_pushcclosure(state, &newValue, 1);
    lua_setfield(state, -3, "new");
    lua_pushcclosure(state, &releaseValue, 1);
    lua_setfield(state, -2, "__gc");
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
