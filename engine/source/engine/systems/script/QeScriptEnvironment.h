// Script environment: one named Lua 5.1 state whose memory comes from an engine pool, with the
// engine's boot chunk, the coroutine library "coro" and its scheduler, and helpers that load code
// into namespaces and call script functions. Every helper leaves the Lua stack as it found it
// unless it says it pushes. Load errors are 14, run-time errors 8; both are traced with the
// message (and the traceback for run-time errors). One thread at a time per environment.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/QeErrno.h"

#include <cstddef>
#include <cstdint>

struct lua_State;

namespace qevo {

class QeIAllocPool;
class QeObjectTypeInfo;

enum QeScriptCoroutineState : uint32_t {
    QE_CORO_RUNNABLE = 0,
    QE_CORO_RUNNABLE_NOT_ALIVE = 1, // resumed with ALIVE false
    QE_CORO_SLEEPING = 2,           // until the clock reaches wakeTime
    QE_CORO_HELD = 3,
    QE_CORO_FINISHED = 4,           // dropped at the next resumeCoroutines
    QE_CORO_FAILED = 5,
};

struct QeScriptCoroutine {
    int32_t threadRef; // registry reference of the Lua thread
    uint32_t state;    // QeScriptCoroutineState
    uint32_t wakeTime; // ms of the environment's clock
};

class QeScriptEnvironment;
typedef QeArray<QeScriptEnvironment*> QeScriptEnvironmentList;

class QeScriptEnvironment {
public:
    // A record on pool (the list's own pool when null), appended to list; null when either refuses.
    friend QeScriptEnvironment* qeScriptCreateEnvironment(QeScriptEnvironmentList& list, const char* name,
                                                          QeIAllocPool* pool);
    // Closes every state of the list, frees the records and empties the list.
    static void closeStates(QeScriptEnvironmentList& list);
    // Asked every 100000 Lua instructions of every state: when it answers true the running
    // script stops with the error "interrupted", so a script caught in a loop cannot keep the
    // program from ending. Null (the default) asks nothing.
    static void setInterruptCheck(bool (*check)());

    // The Lua state with the engine allocator, the globals and libraries; 12 when it cannot be made.
    QEerrno createState();
    QEerrno runChunk(const char* text, size_t length, const char* chunkName);
    // Runs text with a fresh table (falling back to the globals) as its environment, stored as
    // the global namespaceName; the chunk's own top-level definitions land in that table.
    QEerrno loadNamespaceChunk(const char* text, size_t length, const char* namespaceName);
    QEerrno unloadNamespace(const char* namespaceName); // 0
    // Calls the function on top of the stack above its nargs arguments; 8 on a script error.
    QEerrno callFunction(int nargs, int nresults);
    // With nargs arguments pushed, calls table.function; 14 when the table is missing or cannot
    // be indexed (traced; the arguments are popped), 0 when the field is not a function.
    QEerrno callTableFunction(const char* table, const char* function, int nargs, int nresults);
    QEerrno pushPath(const char* const* names); // pushes the value; 14 when a step is nil or cannot be indexed
    QEerrno setPathField(const char* const* path, const char* key); // pops the value on top
    QEerrno setTableField(const char* table, const char* key);       // pops the value on top
    QEerrno getTableField(const char* table, const char* key);       // pushes; 2 when nil
    void pushNewTable();
    // Advances the clock and resumes the runnable and woken coroutines in order; 8 at the first
    // that fails (the rest wait for the next call), 12 when a stack cannot grow.
    QEerrno resumeCoroutines(uint32_t milliseconds);
    // The metatable "Vector4" and its getters and setters; once per state.
    QEerrno registerVector4();

    const char* getName() const { return name; }
    QeIAllocPool* getPool() const { return pool; }
    lua_State* getState() const { return state; }
    uint32_t getClock() const { return clock; }
    uint32_t coroutineCount() const { return coroutines.size(); }
    const QeScriptCoroutine& coroutineAt(uint32_t index) const { return coroutines[index]; }
    // The environment of a state made by createState.
    static QeScriptEnvironment* fromState(lua_State* state);

    // Used by the coro library.
    int32_t currentCoroutine; // index into coroutines, -1 when none
    QeArray<QeScriptCoroutine> coroutines;

private:
    QeScriptEnvironment(const char* name, QeIAllocPool& pool);
    QEerrno openLibraries();
    // Loads and runs text; with a namespace, in that namespace's fresh table (see loadNamespaceChunk).
    QEerrno runChunkIn(const char* text, size_t length, const char* chunkName, const char* namespaceName);
    void traceError(const char* what);

    const char* name;
    QeIAllocPool* pool;
    lua_State* state;
    uint32_t clock; // ms
};

QeScriptEnvironment* qeScriptCreateEnvironment(QeScriptEnvironmentList& list, const char* name, QeIAllocPool* pool);

// The allocator handed to Lua (user data: the environment).
void* qeScriptAlloc(void* environment, void* block, size_t oldSize, size_t newSize);
// Pushes message and raises a Lua error; does not return.
[[noreturn]] void qeScriptRaiseError(lua_State* state, const char* message);
// Pushes a "Vector4" user datum over xyzw (four floats that must outlive it); registerVector4 first.
void qeScriptPushVector4(lua_State* state, float* xyzw);

// The "__index" and "__newindex" functions of script metatables, with the metatable as upvalue 1:
// own fields first, then "g$<key>" (object) and "s$<key>" (object, value) accessors, the key cut
// to 30 characters for getters and 29 for setters; "Property not found: <key>" names the whole key.
int qeScriptPropertyGetter(lua_State* state);
int qeScriptPropertySetter(lua_State* state);
// Sets "__index" and "__newindex" of the metatable on top of the stack to the two above.
void qeScriptSetPropertyAccessors(lua_State* state);

struct QeScriptVector4 {
    static const QeObjectTypeInfo typeInfo; // "Vector4"
};

} // namespace qevo
