// Script environments over Lua 5.1. The environment of a state is its allocator's user data, so
// engine functions find it even when a script overwrites the global "__state". Lua errors never
// leave this file: every run is a protected call, and the coro functions raise errors only into
// the protected call that ran them.
#include "engine/systems/script/QeScriptEnvironment.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"

#include <lua.hpp>

#include <atomic>
#include <cstring>
#include <new>

namespace qevo {

const QeObjectTypeInfo QeScriptVector4::typeInfo("Vector4", "QeScriptVector4", &QeObjectTypeInfo::nullClass);

namespace {

// __TB keeps its own reference to debug.traceback, so the debug library must be open before this
// chunk runs. __NSMT is the metatable namespaces share: a name absent from a namespace is read
// from _G, while an assignment in the script lands in the namespace.
const char kBootChunk[] = "__TB = debug.traceback\n__NSMT = { __index=function(t,k) return _G[k] end }\n";
// The condition is tested before the first yield, so one that already holds costs no wait. After
// that it is tested again each time the coroutine is resumed.
const char kYieldUntilChunk[] = "coro.yieldUntil = function(testFn)\nwhile not testFn() do coro.yield() end\nend\n ";

const char* resumeErrorText(int status)
{
    switch (status) {
    case LUA_ERRRUN: return "Runtime error";
    case LUA_ERRSYNTAX: return "Syntax error";
    case LUA_ERRMEM: return "Allocation error";
    case LUA_ERRERR: return "Error handler error";
    default: return "Unknown Lua error";
    }
}

// Traces a failed thread's message with the thread's traceback, running the handler on L (the
// state that resumed the thread).
void traceThreadError(QeScriptEnvironment& env, lua_State* L, lua_State* thread)
{
    // The message text belongs to a string that stays on the thread's own stack, so the pointer
    // remains valid while the handler runs on L.
    const char* message = lua_tostring(thread, -1);
    lua_getglobal(L, "__TB");
    if (lua_isfunction(L, -1)) {
        // A thread can only push itself on its own stack, so it is pushed there and moved to L.
        // The handler then runs as __TB(thread, message) and walks the failed thread's stack
        // instead of L's.
        lua_pushthread(thread);
        lua_xmove(thread, L, 1);
        lua_pushstring(L, message != nullptr ? message : "(no message)");
        if (lua_pcall(L, 2, 1, 0) == 0 && lua_isstring(L, -1))
            message = nullptr, qeTraceChannel("SCRIPT", "%s: coroutine failed: %s\n", env.getName(), lua_tostring(L, -1));
        lua_pop(L, 1);
    } else {
        lua_pop(L, 1);
    }
    if (message != nullptr)
        qeTraceChannel("SCRIPT", "%s: coroutine failed: %s\n", env.getName(), message);
}

const char* topMessage(lua_State* L) // an error value need not be text
{
    const char* message = lua_tostring(L, -1);
    return message != nullptr ? message : "(no message)";
}

int indexField(lua_State* L) // object, key
{
    lua_gettable(L, 1);
    return 1;
}

int assignField(lua_State* L) // table, key, value
{
    lua_settable(L, 1);
    return 0;
}

// Replaces the value on top with its field key. Indexing a number, a boolean or a light user
// datum, or an __index that raises, would raise outside any protected call and end the process,
// so all but plain tables are indexed inside one; on failure the message replaces the value.
bool replaceWithField(lua_State* L, const char* key)
{
    // A metatable may carry an __index that raises, so a table that has one falls through to the
    // protected path below, together with the values that are not tables.
    if (lua_istable(L, -1)) {
        if (lua_getmetatable(L, -1) == 0) { // a plain table cannot raise
            lua_getfield(L, -1, key);
            lua_remove(L, -2);
            return true;
        }
        lua_pop(L, 1);
    }
    lua_pushcfunction(L, &indexField);
    lua_insert(L, -2);
    lua_pushstring(L, key);
    return lua_pcall(L, 2, 1, 0) == 0;
}

// Sets table[key] (table below the value on top) and pops both; false with the message on top
// when a __newindex raised.
bool assignFieldProtected(lua_State* L, const char* key)
{
    // The same split as in replaceWithField: without a metatable there is no __newindex to run, so
    // the field is set directly.
    if (lua_getmetatable(L, -2) == 0) { // a plain table cannot raise
        lua_setfield(L, -2, key);
        lua_pop(L, 1);
        return true;
    }
    lua_pop(L, 1);
    lua_pushcfunction(L, &assignField);
    // Turns table, value into function, table, value; the key is then pushed and slipped under the
    // value, giving the order table, key, value that assignField expects.
    lua_insert(L, -3);
    lua_pushstring(L, key);
    lua_insert(L, -2);
    return lua_pcall(L, 3, 0, 0) == 0;
}

// coro.create(f, ...) starts f at once on a new thread and returns what it returned or handed out
// at its first yield. The thread is held by a registry reference and a record in env->coroutines;
// if it yielded, resumeCoroutines carries it on from there.
int coroCreate(lua_State* L)
{
    QeScriptEnvironment* env = QeScriptEnvironment::fromState(L);
    if (!lua_isfunction(L, 1) || lua_iscfunction(L, 1))
        luaL_argerror(L, 1, "createCoroutine expects Lua function as 1st arg");
    const int n = lua_gettop(L);
    lua_State* thread = lua_newthread(L);
    // The reference takes the thread off L's stack and keeps it from being collected while its
    // record exists. L again holds just the function and its arguments, ready to be moved.
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    if (!lua_checkstack(thread, n)) {
        luaL_unref(L, LUA_REGISTRYINDEX, ref); // the raise skips everything that would release it
        return luaL_error(L, "too many arguments to start coroutine");
    }
    lua_xmove(L, thread, n);
    // The record must exist before the first resume, because coro.yieldAndSleep writes the wake
    // time into the record that currentCoroutine names.
    if (env->coroutines.pushBack(QeScriptCoroutine{ref, QE_CORO_RUNNABLE, 0}) != QE_OK) {
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        return luaL_error(L, "not enough memory");
    }
    const int32_t index = static_cast<int32_t>(env->coroutines.size() - 1);
    // A running coroutine may create another one, so the outer index is saved and put back.
    // Without that, a later yieldAndSleep in the outer coroutine would put the wrong record to
    // sleep.
    const int32_t previous = env->currentCoroutine;
    env->currentCoroutine = index;
    // n counts the function too: coro.create(f, 1, 2) gives n = 3 and resumes f with 2 arguments.
    const int status = lua_resume(thread, n - 1);
    env->currentCoroutine = previous;
    // The record is only marked here; its erasure and the release of its reference are left to
    // resumeCoroutines, so indices held by callers further out stay valid.
    if (status == 0)
        env->coroutines[static_cast<uint32_t>(index)].state = QE_CORO_FINISHED;
    if (status != 0 && status != LUA_YIELD) {
        // A thread that failed to start is dead: it must not be resumed again.
        env->coroutines[static_cast<uint32_t>(index)].state = QE_CORO_FAILED;
        traceThreadError(*env, L, thread);
        return luaL_error(L, "Error starting coroutine (%s)", resumeErrorText(status));
    }
    const int results = lua_gettop(thread);
    if (!lua_checkstack(L, results + 1))
        return luaL_error(L, "too many results to resume");
    lua_xmove(thread, L, results);
    return results;
}

// Yields no values, whatever the script passed. The record stays runnable, so the next
// resumeCoroutines pass continues the coroutine.
int coroYield(lua_State* L)
{
    return lua_yield(L, 0);
}

int coroYieldAndSleep(lua_State* L)
{
    QeScriptEnvironment* env = QeScriptEnvironment::fromState(L);
    const double seconds = luaL_checknumber(L, 1);
    // currentCoroutine can be set while the code runs on the main state, for instance when a
    // coroutine calls into the engine and the engine calls a script function. The second test
    // keeps such a call from marking the coroutine's record and yielding the main state.
    if (env->currentCoroutine < 0 || L == env->getState()) {
        qeSetErrno(QE_EFAULT);
        return luaL_error(L, "Trying to yield when not in a coroutine");
    }
    QeScriptCoroutine& record = env->coroutines[static_cast<uint32_t>(env->currentCoroutine)];
    record.state = QE_CORO_SLEEPING;
    // Rounds to the nearest millisecond: 0.25 gives 250.5, stored as 250. Negative, NaN and too
    // large values become 0, so the coroutine is due at the next pass; the range test comes before
    // the cast because converting an out-of-range double is undefined.
    const double ms = seconds * 1000.0 + 0.5;
    record.wakeTime = env->getClock() + (ms > 0.0 && ms < 4294967295.0 ? static_cast<uint32_t>(ms) : 0u);
    return lua_yield(L, 0);
}

const luaL_Reg kCoroFunctions[] = {
    {"create", coroCreate},
    {"yield", coroYield},
    {"yieldAndSleep", coroYieldAndSleep},
    {nullptr, nullptr},
};

// Checks its arguments as string.format would and writes nothing.
int scriptTrace(lua_State* L)
{
    size_t length = 0;
    const char* format = luaL_checklstring(L, 1, &length);
    const char* end = format + length;
    int arg = 1;
    for (const char* p = format; p < end; ++p) {
        if (*p != '%')
            continue;
        if (++p >= end)
            return luaL_error(L, "invalid option '%%' to 'format'");
        if (*p == '%')
            continue;
        while (p < end && strchr("-+ #0", *p) != nullptr)
            ++p;
        // Width and precision may have two digits each: "%-5.2f" passes, while "%123d" fails at
        // its third digit.
        for (int digits = 0; p < end && *p >= '0' && *p <= '9'; ++p)
            if (++digits > 2)
                return luaL_error(L, "invalid format (width or precision too long)");
        if (p < end && *p == '.') {
            ++p;
            for (int digits = 0; p < end && *p >= '0' && *p <= '9'; ++p)
                if (++digits > 2)
                    return luaL_error(L, "invalid format (width or precision too long)");
        }
        if (p >= end)
            return luaL_error(L, "invalid option '%%' to 'format'");
        // Argument 1 is the format itself, so the first conversion checks argument 2. "%%" has
        // already been skipped above and uses no argument.
        ++arg;
        switch (*p) {
        case 'c': case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
        case 'e': case 'E': case 'f': case 'g': case 'G':
            luaL_checknumber(L, arg);
            break;
        case 'q': case 's':
            luaL_checkstring(L, arg);
            break;
        default:
            return luaL_error(L, "invalid option '%%%c' to 'format'", *p);
        }
    }
    return 0;
}

// The userdata holds a pointer to the engine's floats, not a copy. Raises a Lua error when
// argument 1 is not a Vector4 or its pointer is null, so callers can use the result unchecked.
float* checkVector(lua_State* L)
{
    float** data = static_cast<float**>(luaL_checkudata(L, 1, "Vector4"));
    if (*data == nullptr)
        luaL_error(L, "Vector4 without data");
    return *data;
}

// One C function serves the four getters: the closure's upvalue is a one-byte userdata with the
// member index, 0 to 3, which registerVector4 stored.
int vectorGet(lua_State* L)
{
    const int member = static_cast<int>(*static_cast<const uint8_t*>(lua_touserdata(L, lua_upvalueindex(1))));
    lua_pushnumber(L, checkVector(L)[member]);
    return 1;
}

// Writes straight through to the floats given to qeScriptPushVector4, so the engine sees the
// change without copying anything back.
int vectorSet(lua_State* L)
{
    const int member = static_cast<int>(*static_cast<const uint8_t*>(lua_touserdata(L, lua_upvalueindex(1))));
    float* xyzw = checkVector(L);
    xyzw[member] = static_cast<float>(luaL_checknumber(L, 2));
    return 0;
}

// "g$" or "s$" and at most keyLength characters of the key.
void accessorName(char* out, char prefix, const char* key, size_t keyLength)
{
    out[0] = prefix;
    out[1] = '$';
    size_t n = strnlen(key, keyLength);
    memcpy(out + 2, key, n);
    out[2 + n] = '\0';
}

} // namespace

// The __index of a bound class, with the class table as upvalue 1. A direct entry such as a method
// wins; otherwise the key "pos" looks for the function "g$pos" and calls it with the object. An
// unknown key reads as nil.
int qeScriptPropertyGetter(lua_State* L)
{
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    // The type is tested with lua_type because lua_tostring would turn a number key into a string
    // in place.
    if (!lua_isnil(L, -1) || lua_type(L, 2) != LUA_TSTRING)
        return 1;
    lua_pop(L, 1);
    // The prefix's 2 characters, at most 30 of the key and the terminator fill the 33 bytes
    // exactly. A longer key is looked up by its first 30 characters, so its getter has to be
    // stored under that shortened name.
    char name[33];
    accessorName(name, 'g', lua_tostring(L, 2), 30);
    lua_getfield(L, lua_upvalueindex(1), name);
    if (!lua_isfunction(L, -1))
        return 1; // nil
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

// The __newindex of a bound class, called with object, key and value. It calls the function stored
// under "s$" and the key with object and value; a property without one raises an error, so a
// script cannot add fields to the object by assignment.
int qeScriptPropertySetter(lua_State* L)
{
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    char name[33];
    accessorName(name, 's', key, 29);
    lua_getfield(L, lua_upvalueindex(1), name);
    if (!lua_isfunction(L, -1))
        return luaL_error(L, "Property not found: %s", key);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 3);
    lua_call(L, 2, 0);
    return 0;
}

// Expects the class metatable on top of the stack and leaves it there. Both closures get the
// metatable itself as their upvalue, so accessors added to it later are found too.
void qeScriptSetPropertyAccessors(lua_State* L)
{
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, qeScriptPropertyGetter, 1);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, qeScriptPropertySetter, 1);
    lua_setfield(L, -2, "__newindex");
}

// Follows Lua's allocator contract: size 0 frees and returns null, and a failed growth returns
// null with the old block untouched. Growing allocates, copies and then frees, so both blocks
// exist for a moment.
void* qeScriptAlloc(void* environment, void* block, size_t oldSize, size_t newSize)
{
    QeIAllocPool& pool = *static_cast<QeScriptEnvironment*>(environment)->getPool();
    if (newSize == 0) {
        if (block != nullptr)
            pool.deallocate(block);
        return nullptr;
    }
    if (block != nullptr && newSize <= oldSize) {
        // Lua takes a shrink as infallible: a pool that cannot shrink in place keeps the block.
        pool.reallocDown(block, static_cast<uint32_t>(newSize));
        return block;
    }
    // Pool sizes are 32 bits wide; a larger request is refused here because the cast below would
    // cut it down to a small block.
    if (newSize > 0xFFFFFFF0u)
        return nullptr;
    // Lua keeps doubles and pointers in its blocks: 16-byte alignment, not 1.
    void* grown = pool.allocate(static_cast<uint32_t>(newSize), 16);
    if (grown == nullptr)
        return nullptr;
    if (block != nullptr) {
        memcpy(grown, block, oldSize < newSize ? oldSize : newSize);
        pool.deallocate(block);
    }
    return grown;
}

void qeScriptRaiseError(lua_State* L, const char* message)
{
    lua_pushstring(L, message);
    lua_error(L);
    __builtin_unreachable();
}

// Pushes a userdata that refers to xyzw without owning it, so the four floats must outlive each
// use a script makes of the value. registerVector4 has to run first, or the userdata gets no
// metatable.
void qeScriptPushVector4(lua_State* L, float* xyzw)
{
    float** data = static_cast<float**>(lua_newuserdata(L, sizeof(float*)));
    *data = xyzw;
    luaL_getmetatable(L, "Vector4");
    lua_setmetatable(L, -2);
}

// The environment is allocated from the given pool, or from the list's when pool is null, and its
// Lua state later draws from the same pool. On success the list holds the environment until
// closeStates destroys it; on failure nothing is left behind.
QeScriptEnvironment* qeScriptCreateEnvironment(QeScriptEnvironmentList& list, const char* name, QeIAllocPool* pool)
{
    QeIAllocPool& owner = pool != nullptr ? *pool : list.getPool();
    void* memory = owner.allocate(sizeof(QeScriptEnvironment), alignof(QeScriptEnvironment));
    if (memory == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QeScriptEnvironment* env = new (memory) QeScriptEnvironment(name, owner);
    if (list.pushBack(env) != QE_OK) {
        env->~QeScriptEnvironment();
        owner.deallocate(memory);
        return nullptr;
    }
    return env;
}

QeScriptEnvironment::QeScriptEnvironment(const char* envName, QeIAllocPool& ownerPool)
    : currentCoroutine(-1), coroutines(ownerPool), name(envName), pool(&ownerPool), state(nullptr), clock(0)
{
}

// Destroys the environments as well as their states, so pointers to them are invalid afterwards.
void QeScriptEnvironment::closeStates(QeScriptEnvironmentList& list)
{
    for (uint32_t i = 0; i < list.size(); ++i) {
        QeScriptEnvironment* env = list[i];
        // The state must close while its environment is intact: lua_close frees its blocks through
        // qeScriptAlloc, which reads the pool from the environment.
        if (env->state != nullptr)
            lua_close(env->state);
        env->state = nullptr;
        // The pool pointer is copied out first because the environment's fields may not be read
        // after its destructor has run.
        QeIAllocPool* owner = env->pool;
        env->~QeScriptEnvironment(); // the coroutine array goes with it
        owner->deallocate(env);
    }
    list.setCapacity(0, list.getMaximum());
}

// The allocator belongs to the global state that a main state shares with its coroutine threads,
// so this gives the same environment from either.
QeScriptEnvironment* QeScriptEnvironment::fromState(lua_State* L)
{
    void* environment = nullptr;
    lua_getallocf(L, &environment);
    return static_cast<QeScriptEnvironment*>(environment);
}

// Reads the error value on top of the stack and leaves it there for the caller to remove.
void QeScriptEnvironment::traceError(const char* what)
{
    const char* message = lua_tostring(state, -1);
    qeTraceChannel("SCRIPT", "%s: %s: %s\n", name, what, message != nullptr ? message : "(no message)");
}

namespace {
// One check serves the states of all environments. It is atomic so that it can be replaced while
// scripts run on another thread.
std::atomic<bool (*)()> s_interruptCheck{nullptr};

// The error unwinds to the nearest protected call, so an endless script loop ends there as an
// ordinary script error.
void interruptHook(lua_State* state, lua_Debug*)
{
    bool (*check)() = s_interruptCheck.load(std::memory_order_relaxed);
    if (check != nullptr && check())
        luaL_error(state, "interrupted");
}
} // namespace

void QeScriptEnvironment::setInterruptCheck(bool (*check)())
{
    s_interruptCheck.store(check);
}

QEerrno QeScriptEnvironment::createState()
{
    if (state != nullptr)
        return QE_EALREADY;
    state = lua_newstate(&qeScriptAlloc, this);
    if (state == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The hook runs after every 100000 VM instructions. Threads made with lua_newthread inherit
    // it, so coroutines can be interrupted as well.
    lua_sethook(state, &interruptHook, LUA_MASKCOUNT, 100000);
    lua_pushlightuserdata(state, this);
    lua_setglobal(state, "__state");
    return openLibraries();
}

// The order matters: the boot chunk needs the debug library, and the yieldUntil chunk assigns into
// the "coro" table that luaL_register creates between them.
QEerrno QeScriptEnvironment::openLibraries()
{
    static const luaL_Reg libraries[] = {{"", luaopen_base}, {LUA_TABLIBNAME, luaopen_table}, {LUA_DBLIBNAME, luaopen_debug}};
    for (const luaL_Reg& lib : libraries) {
        lua_pushcfunction(state, lib.func);
        lua_pushstring(state, lib.name);
        // The openers allocate and can raise, so they run in protected calls like any script.
        if (lua_pcall(state, 1, 0, 0) != 0) {
            traceError("opening a library");
            lua_pop(state, 1);
            return qeSetErrno(QE_ENOMEM);
        }
    }
    QEerrno boot = runChunk(kBootChunk, sizeof(kBootChunk) - 1, "string");
    luaL_register(state, "coro", kCoroFunctions);
    lua_pop(state, 1);
    QEerrno yieldUntil = runChunk(kYieldUntilChunk, sizeof(kYieldUntilChunk) - 1, "string");
    lua_register(state, "trace", scriptTrace);
    return yieldUntil != QE_OK ? yieldUntil : boot;
}

QEerrno QeScriptEnvironment::runChunk(const char* text, size_t length, const char* chunkName)
{
    return runChunkIn(text, length, chunkName, nullptr);
}

QEerrno QeScriptEnvironment::loadNamespaceChunk(const char* text, size_t length, const char* namespaceName)
{
    return runChunkIn(text, length, namespaceName, namespaceName);
}

// Loads and runs a chunk, in a fresh namespace table when namespaceName is given. Returns
// QE_EFAULT when the text does not compile and QE_ENOEXEC when it raises while running.
QEerrno QeScriptEnvironment::runChunkIn(const char* text, size_t length, const char* chunkName,
                                        const char* namespaceName)
{
    // With top = 3, __TB lands in slot 4, the handler index top + 1 given to lua_pcall, and the
    // chunk in slot 5. Going back to top at the end drops the handler and any message, whichever
    // way the run went.
    const int top = lua_gettop(state);
    lua_getglobal(state, "__TB");
    QEerrno err = QE_OK;
    if (luaL_loadbuffer(state, text, length, chunkName) != 0) {
        traceError("cannot load");
        err = QE_EFAULT;
    } else {
        if (namespaceName != nullptr) {
            lua_newtable(state);
            lua_getglobal(state, "__NSMT");
            lua_setmetatable(state, -2);
            // The table is stored as a global before the chunk runs, so the script can reach its
            // namespace by name while loading; a chunk that raises leaves that global set.
            // lua_setfenv then makes the table the chunk's environment.
            lua_pushvalue(state, -1);
            lua_setglobal(state, namespaceName);
            lua_setfenv(state, -2);
        }
        if (lua_pcall(state, 0, 0, top + 1) != 0) {
            traceError("error");
            err = QE_ENOEXEC;
        }
    }
    lua_settop(state, top);
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QEerrno QeScriptEnvironment::unloadNamespace(const char* namespaceName)
{
    lua_pushnil(state);
    lua_setglobal(state, namespaceName);
    // A full collection runs now, so what only the namespace referred to is freed here and not at
    // some later allocation.
    lua_gc(state, LUA_GCCOLLECT, 0);
    return QE_OK;
}

// Expects the arguments with the function on top of them, and consumes both. On success nresults
// values are left on the stack, on failure none.
QEerrno QeScriptEnvironment::callFunction(int nargs, int nresults)
{
    // With nargs = 1 on an empty stack: arg, f becomes f, arg; __TB is pushed and moved below
    // both, giving __TB, f, arg. The top is 3, so handler = 3 - 1 - 1 = 1.
    lua_insert(state, -(nargs + 1));
    lua_getglobal(state, "__TB");
    lua_insert(state, -(nargs + 2));
    const int handler = lua_gettop(state) - nargs - 1;
    QEerrno err = QE_OK;
    if (lua_pcall(state, nargs, nresults, handler) != 0) {
        traceError("error");
        lua_pop(state, 1);
        err = QE_ENOEXEC;
    }
    lua_remove(state, handler);
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

// Expects nargs arguments on the stack and removes them on each path. A table without the function
// counts as success, which makes script hooks optional, but then no results are pushed, whatever
// nresults says.
QEerrno QeScriptEnvironment::callTableFunction(const char* table, const char* function, int nargs, int nresults)
{
    lua_getglobal(state, table);
    if (lua_isnil(state, -1)) {
        lua_pop(state, nargs + 1);
        return qeSetErrno(QE_EFAULT);
    }
    if (!replaceWithField(state, function)) {
        qeTraceChannel("SCRIPT", "%s: cannot look up %s.%s: %s\n", name, table, function, topMessage(state));
        lua_pop(state, nargs + 1);
        return qeSetErrno(QE_EFAULT);
    }
    if (!lua_isfunction(state, -1)) {
        lua_pop(state, nargs + 1);
        return QE_OK;
    }
    return callFunction(nargs, nresults);
}

// Follows a null-terminated list of names from a global downwards: {"a", "b", nullptr} pushes a.b.
// On success one value that is not nil is left on the stack, on failure nothing.
QEerrno QeScriptEnvironment::pushPath(const char* const* names)
{
    if (names == nullptr || names[0] == nullptr)
        return qeSetErrno(QE_EFAULT);
    lua_getglobal(state, names[0]);
    for (const char* const* p = names + 1;; ++p) {
        if (lua_isnil(state, -1)) {
            lua_pop(state, 1);
            return qeSetErrno(QE_EFAULT);
        }
        if (*p == nullptr)
            return QE_OK;
        if (!lua_istable(state, -1) && !lua_isuserdata(state, -1)) {
            lua_pop(state, 1);
            return qeSetErrno(QE_EFAULT);
        }
        if (!replaceWithField(state, *p)) {
            qeTraceChannel("SCRIPT", "%s: cannot look up %s in %s: %s\n", name, *p, names[0], topMessage(state));
            lua_pop(state, 1);
            return qeSetErrno(QE_EFAULT);
        }
    }
}

// Sets a field of the table at path to the value on top of the stack, which is popped in every
// case. A missing path or a target that is not a table drops the value and still returns QE_OK.
QEerrno QeScriptEnvironment::setPathField(const char* const* path, const char* key)
{
    if (pushPath(path) != QE_OK) {
        lua_pop(state, 1);
        return QE_OK;
    }
    if (!lua_istable(state, -1)) {
        lua_pop(state, 2);
        return QE_OK;
    }
    lua_insert(state, -2);
    if (!assignFieldProtected(state, key)) {
        qeTraceChannel("SCRIPT", "%s: cannot set %s: %s\n", name, key, topMessage(state));
        lua_pop(state, 1);
    }
    return QE_OK;
}

QEerrno QeScriptEnvironment::setTableField(const char* table, const char* key)
{
    const char* path[] = {table, nullptr};
    return setPathField(path, key);
}

// Pushes exactly one value whatever happens, nil when the table or field is missing, so the caller
// pops one in either case.
QEerrno QeScriptEnvironment::getTableField(const char* table, const char* key)
{
    lua_getglobal(state, table);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        lua_pushnil(state);
        return QE_ENOENT;
    }
    if (!replaceWithField(state, key)) {
        qeTraceChannel("SCRIPT", "%s: cannot look up %s.%s: %s\n", name, table, key, topMessage(state));
        lua_pop(state, 1);
        lua_pushnil(state);
        return QE_ENOENT;
    }
    return lua_isnil(state, -1) ? QE_ENOENT : QE_OK;
}

void QeScriptEnvironment::pushNewTable()
{
    lua_newtable(state);
}

// Advances the clock and resumes each due coroutine. One that coro.create adds during the pass is
// appended and so visited in this same pass. The first failure ends the pass, and the records
// after it wait for the next call.
QEerrno QeScriptEnvironment::resumeCoroutines(uint32_t milliseconds)
{
    clock += milliseconds;
    if (!lua_checkstack(state, 8)) {
        qeTraceChannel("SCRIPT", "%s: cannot grow stack\n", name);
        return qeSetErrno(QE_ENOMEM);
    }
    for (uint32_t i = 0; i < coroutines.size();) {
        currentCoroutine = static_cast<int32_t>(i);
        QeScriptCoroutine& record = coroutines[i];
        // The signed difference keeps the comparison right when the 32-bit clock wraps, while the
        // two are less than 2^31 ms apart. A wake time of 0x10 set at clock 0xFFFFFFF0 is still
        // ahead at 0xFFFFFFFF and due at 0x10.
        if (record.state == QE_CORO_SLEEPING && static_cast<int32_t>(clock - record.wakeTime) >= 0)
            record.state = QE_CORO_RUNNABLE;
        if (record.state == QE_CORO_RUNNABLE || record.state == QE_CORO_RUNNABLE_NOT_ALIVE) {
            lua_rawgeti(state, LUA_REGISTRYINDEX, record.threadRef);
            lua_State* thread = lua_tothread(state, -1);
            lua_pop(state, 1); // the registry keeps it alive
            if (thread == nullptr || !lua_checkstack(thread, 8)) {
                coroutines[i].state = QE_CORO_FAILED;
                currentCoroutine = -1;
                qeTraceChannel("SCRIPT", "%s: stack cannot grow to resume\n", name);
                return qeSetErrno(QE_ENOMEM);
            }
            // The threads share one table of globals, so ALIVE is set again before each resume and
            // describes the coroutine about to run.
            lua_pushboolean(thread, record.state == QE_CORO_RUNNABLE);
            lua_setglobal(thread, "ALIVE");
            const int status = lua_resume(thread, 0);
            // The array may have grown (coro.create inside the coroutine): index again.
            if (status == 0) {
                coroutines[i].state = QE_CORO_FINISHED;
            } else if (status != LUA_YIELD) {
                coroutines[i].state = QE_CORO_FAILED;
                traceThreadError(*this, state, thread);
                currentCoroutine = -1;
                return qeSetErrno(QE_ENOEXEC);
            }
            lua_settop(thread, 0); // values a yield handed out are not kept
        }
        // Also catches coroutines that finished inside coro.create and were never resumed here.
        // After an erase i stays put, because another record not yet visited may now be in that
        // place.
        if (coroutines[i].state == QE_CORO_FINISHED) {
            luaL_unref(state, LUA_REGISTRYINDEX, coroutines[i].threadRef);
            coroutines.eraseAt(i);
        } else {
            ++i;
        }
    }
    currentCoroutine = -1;
    return QE_OK;
}

QEerrno QeScriptEnvironment::registerVector4()
{
    // A second call finds the metatable in the registry and changes nothing.
    if (luaL_newmetatable(state, "Vector4") == 0) {
        lua_pop(state, 1);
        return QE_OK;
    }
    // The metatable doubles as the global "Vector4". A script's v:getX() goes through __index,
    // which finds "getX" as a direct entry of this table.
    lua_pushvalue(state, -1);
    lua_setglobal(state, "Vector4");
    qeScriptSetPropertyAccessors(state);
    static const char* const getters[] = {"getX", "getY", "getZ", "getW"};
    static const char* const setters[] = {"setX", "setY", "setZ", "setW"};
    for (uint8_t member = 0; member < 4; ++member) {
        *static_cast<uint8_t*>(lua_newuserdata(state, 1)) = member;
        lua_pushcclosure(state, vectorGet, 1);
        lua_setfield(state, -2, getters[member]);
        *static_cast<uint8_t*>(lua_newuserdata(state, 1)) = member;
        lua_pushcclosure(state, vectorSet, 1);
        lua_setfield(state, -2, setters[member]);
    }
    lua_pop(state, 1);
    return QE_OK;
}

} // namespace qevo
