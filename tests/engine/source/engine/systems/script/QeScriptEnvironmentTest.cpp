/*
 * Runs Lua chunks in a script environment and checks the codes, the trace text and the stack they
 * leave. Env supplies the heap, the environment list and the state, and catches trace output in
 * g_trace, which tests clear before a step whose messages they check. Results are mostly read back
 * by storing an expression's text in a Lua global. The tests cover loading and calling,
 * namespaces, lookups that fail, coroutines driven by resumeCoroutines, Vector4 objects with their
 * accessors, and memory limits. Closing the states must bring the heap back to zero used bytes.
 */
#include "engine/systems/script/QeScriptEnvironment.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeMemoryHeap.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

std::string g_trace;

// Writes "channel|message", with an empty channel for null. Tests compare against this form, such
// as "SCRIPT|application: " at the start of an error.
void captureTrace(const char* channel, const char* message)
{
    g_trace += std::string(channel != nullptr ? channel : "") + "|" + message;
}

// An environment on its own heap pool, so every byte Lua takes is accounted for.
struct Env {
    // 8 MiB, declared before the heap that uses it, and the heap before the list. Members are
    // built in this order and destroyed in the opposite one, so each outlives what depends on it.
    std::vector<uint8_t> range = std::vector<uint8_t>(8u << 20);
    QeMemoryHeap heap{range.data(), uint32_t(range.size()), QeHeapDesc(QeAllocDesc("lua"), 32)};
    QeScriptEnvironmentList list{heap};
    QeScriptEnvironment* env = nullptr;
    lua_State* L = nullptr;
    QeTraceHook previous = nullptr;

    Env()
    {
        env = qeScriptCreateEnvironment(list, "application", nullptr);
        EXPECT_NE(env, nullptr);
        EXPECT_EQ(env->createState(), QE_OK);
        L = env->getState();
        // Installed after the state is made, so setup messages are not caught. The previous hook
        // is kept and put back in the destructor, so it does not leak into other tests.
        previous = qeSetTraceHook(&captureTrace);
        g_trace.clear();
    }
    ~Env()
    {
        qeSetTraceHook(previous);
        // The states must be closed before the heap is measured, since Lua holds its memory until
        // then.
        QeScriptEnvironment::closeStates(list);
        EXPECT_EQ(heap.getUsedBytes(), 0u) << "the states gave everything back";
    }
    QEerrno run(const char* text) { return env->runChunk(text, strlen(text), "test"); }
    std::string global(const char* expression) // tostring of an expression, through a chunk
    {
        std::string chunk = std::string("__probe = tostring(") + expression + ")";
        // A chunk that fails gives "<error>" instead of a stale __probe from an earlier call.
        if (run(chunk.c_str()) != QE_OK)
            return "<error>";
        lua_getglobal(L, "__probe");
        std::string value = lua_tostring(L, -1);
        lua_pop(L, 1);
        return value;
    }
};

} // namespace

TEST(QeScriptEnvironment, StateHasTheEngineGlobals)
{
    Env e;
    EXPECT_EQ(e.env->getName(), std::string("application"));
    EXPECT_EQ(QeScriptEnvironment::fromState(e.L), e.env);
    EXPECT_EQ(e.global("type(__state)"), "userdata");
    EXPECT_EQ(e.global("__TB == debug.traceback"), "true");
    EXPECT_EQ(e.global("type(__NSMT.__index)"), "function");
    EXPECT_EQ(e.global("type(coro.yieldUntil)"), "function");
    EXPECT_EQ(e.global("type(table.insert)"), "function");
    // Without the string library, strings have no metatable, so method calls on them and indexing
    // into them fail. A later test depends on this.
    EXPECT_EQ(e.global("type(string)"), "nil") << "only base, table and debug are opened";
    // Counts the results of trace: a good call returns none. Text for %d and the unknown
    // conversion %y are both raised as script errors.
    EXPECT_EQ(e.global("select('#', trace('%d laps of %s', 3, 'track'))"), "0");
    EXPECT_EQ(e.run("trace('%d laps', 'many')"), QE_ENOEXEC);
    EXPECT_EQ(e.run("trace('%y', 1)"), QE_ENOEXEC);
    EXPECT_EQ(lua_gettop(e.L), 0);
}

TEST(QeScriptEnvironment, ErrorsGiveCodesAndATraceWithTheTraceback)
{
    Env e;
    struct Case {
        const char* chunk;
        QEerrno expect;
        const char* traced;
    };
    // A chunk that does not compile gives QE_EFAULT, one that raises while running gives
    // QE_ENOEXEC. The traceback is expected for the error raised inside a nested function.
    const Case cases[] = {
        {"x = 1", QE_OK, ""},
        {"x = = 1", QE_EFAULT, "cannot load"},
        {"local function inner() error('boom') end inner()", QE_ENOEXEC, "stack traceback"},
        {"nosuch.field = 1", QE_ENOEXEC, "attempt to index global 'nosuch'"},
    };
    for (const Case& c : cases) {
        g_trace.clear();
        EXPECT_EQ(e.run(c.chunk), c.expect) << c.chunk;
        // An empty traced text is found in any string, so the successful case does not check the
        // trace.
        EXPECT_NE(g_trace.find(c.traced), std::string::npos) << c.chunk << " traced: " << g_trace;
        if (c.expect != QE_OK) {
            // rfind with position 0 matches only at the start, so the channel and environment name
            // must come first in the trace.
            EXPECT_EQ(g_trace.rfind("SCRIPT|application: ", 0), 0u) << g_trace;
        }
        EXPECT_EQ(lua_gettop(e.L), 0) << c.chunk;
    }
    EXPECT_NE(g_trace.size(), 0u);
}

TEST(QeScriptEnvironment, NamespacesAreKeptApart)
{
    Env e;
    // Both chunks define the same names. Each get must return the x of its own namespace, which
    // shows that functions keep their environment after loading.
    const char ns1[] = "x = 1\nfunction get() return x end\nseen = type(print)";
    const char ns2[] = "x = 2\nfunction get() return x end";
    ASSERT_EQ(e.env->loadNamespaceChunk(ns1, strlen(ns1), "ns"), QE_OK);
    ASSERT_EQ(e.env->loadNamespaceChunk(ns2, strlen(ns2), "other"), QE_OK);
    EXPECT_EQ(e.global("ns.x"), "1");
    EXPECT_EQ(e.global("other.x"), "2");
    EXPECT_EQ(e.global("x"), "nil");
    EXPECT_EQ(e.global("ns.seen"), "function") << "globals are read through the namespace";
    EXPECT_EQ(e.global("ns.get()"), "1");
    EXPECT_EQ(e.global("other.get()"), "2");
    // The length covers all of "y = ", an assignment with no value, so this fails at compile time.
    // The next chunk compiles and raises, which gives the other code.
    EXPECT_EQ(e.env->loadNamespaceChunk("y = ", 4, "bad"), QE_EFAULT);
    EXPECT_EQ(e.env->loadNamespaceChunk("error('no')", 11, "failing"), QE_ENOEXEC);
    EXPECT_EQ(lua_gettop(e.L), 0);
    EXPECT_EQ(e.env->unloadNamespace("ns"), QE_OK);
    EXPECT_EQ(e.global("ns"), "nil");
    EXPECT_EQ(e.global("other.x"), "2");
}

TEST(QeScriptEnvironment, CallsAndTableFields)
{
    Env e;
    ASSERT_EQ(e.run("game = { speed = 3 }\nfunction game.add(a, b) result = a + b end\n"
                    "function game.fail() error('inside') end"),
              QE_OK);
    // Arguments are pushed first and the call removes them whatever happens. The empty stack
    // checked below covers the failing calls as well.
    lua_pushnumber(e.L, 2);
    lua_pushnumber(e.L, 5);
    EXPECT_EQ(e.env->callTableFunction("game", "add", 2, 0), QE_OK);
    EXPECT_EQ(e.global("result"), "7");
    EXPECT_EQ(e.env->callTableFunction("game", "fail", 0, 0), QE_ENOEXEC);
    lua_pushnumber(e.L, 1);
    EXPECT_EQ(e.env->callTableFunction("nosuch", "add", 1, 0), QE_EFAULT);
    lua_pushnumber(e.L, 1);
    // A field that is not a function counts as nothing to call: QE_OK, and the argument is
    // dropped. A missing table is an error instead.
    EXPECT_EQ(e.env->callTableFunction("game", "speed", 1, 0), QE_OK) << "not a function";
    EXPECT_EQ(lua_gettop(e.L), 0);

    EXPECT_EQ(e.env->getTableField("game", "speed"), QE_OK);
    EXPECT_EQ(lua_tonumber(e.L, -1), 3);
    lua_pop(e.L, 1);
    EXPECT_EQ(e.env->getTableField("game", "absent"), QE_ENOENT);
    EXPECT_EQ(e.env->getTableField("nosuch", "speed"), QE_ENOENT);
    // Each failed lookup still leaves one value on the stack, so two misses give 2. The caller has
    // to pop after a failure just as after a success.
    EXPECT_EQ(lua_gettop(e.L), 2);
    lua_settop(e.L, 0);

    // Paths are lists of names ended by a null pointer. The field to set is passed separately and
    // is not part of the path.
    const char* path[] = {"game", nullptr};
    lua_pushnumber(e.L, 9);
    EXPECT_EQ(e.env->setPathField(path, "speed"), QE_OK);
    EXPECT_EQ(e.global("game.speed"), "9");
    e.env->pushNewTable();
    EXPECT_EQ(e.env->setTableField("game", "sub"), QE_OK);
    lua_pushnumber(e.L, 4);
    const char* deep[] = {"game", "sub", nullptr};
    EXPECT_EQ(e.env->setPathField(deep, "n"), QE_OK);
    EXPECT_EQ(e.global("game.sub.n"), "4");
    const char* missing[] = {"game", "nope", "n", nullptr};
    EXPECT_EQ(e.env->pushPath(missing), QE_EFAULT);
    lua_pushnumber(e.L, 4);
    EXPECT_EQ(e.env->setPathField(missing, "n"), QE_OK); // no table there: the value is dropped
    EXPECT_EQ(lua_gettop(e.L), 0);
    EXPECT_EQ(e.env->pushPath(deep), QE_OK);
    EXPECT_TRUE(lua_istable(e.L, -1));
    lua_pop(e.L, 1);
}

// Looking into something that cannot be indexed, or whose metamethod raises, is a script error:
// a code and a trace line, never an unprotected Lua error.
TEST(QeScriptEnvironment, LookupsIntoNonTablesGiveCodes)
{
    Env e;
    // The error raised by opaque is a table and not text, so there is no message to show and the
    // trace says "(no message)".
    ASSERT_EQ(e.run("num = 5\nflag = true\ntext = 'x'\n"
                    "guarded = setmetatable({}, { __index = function() error('no reads') end,\n"
                    "                             __newindex = function() error('no writes') end })\n"
                    "opaque = setmetatable({}, { __index = function() error({}) end })"),
              QE_OK);
    struct Case {
        const char* table;
        const char* field;
        QEerrno expect;
        const char* traced; // "" when nothing is traced
    };
    const Case calls[] = {
        {"num", "update", QE_EFAULT, "attempt to index a number value"},
        {"flag", "update", QE_EFAULT, "attempt to index a boolean value"},
        {"__state", "update", QE_EFAULT, "attempt to index a userdata value"},
        {"guarded", "update", QE_EFAULT, "no reads"},
        {"opaque", "update", QE_EFAULT, "(no message)"},
        {"text", "update", QE_EFAULT, "attempt to index a string value"},
    };
    for (const Case& c : calls) {
        g_trace.clear();
        lua_pushnumber(e.L, 1);
        EXPECT_EQ(e.env->callTableFunction(c.table, c.field, 1, 0), c.expect) << c.table;
        EXPECT_NE(g_trace.find(c.traced), std::string::npos) << c.table << " traced: " << g_trace;
        EXPECT_EQ(lua_gettop(e.L), 0) << c.table;
    }
    // For num the expected text is empty, which matches anything, so only the code and the stack
    // are checked there.
    const Case paths[] = {
        {"__state", "x", QE_EFAULT, "attempt to index a userdata value"},
        {"guarded", "x", QE_EFAULT, "no reads"},
        {"num", "x", QE_EFAULT, ""},
    };
    for (const Case& c : paths) {
        g_trace.clear();
        const char* path[] = {c.table, c.field, "deeper", nullptr};
        EXPECT_EQ(e.env->pushPath(path), c.expect) << c.table;
        EXPECT_NE(g_trace.find(c.traced), std::string::npos) << c.table << " traced: " << g_trace;
        EXPECT_EQ(lua_gettop(e.L), 0) << c.table;
    }

    g_trace.clear();
    // The error raised inside "__index" is traced, but the caller sees the same result as for an
    // absent field: QE_ENOENT with nil on the stack.
    EXPECT_EQ(e.env->getTableField("guarded", "x"), QE_ENOENT);
    EXPECT_TRUE(lua_isnil(e.L, -1));
    EXPECT_NE(g_trace.find("no reads"), std::string::npos) << g_trace;
    lua_settop(e.L, 0);
    g_trace.clear();
    lua_pushnumber(e.L, 1);
    EXPECT_EQ(e.env->setTableField("guarded", "x"), QE_OK); // the value is dropped, as for no table
    EXPECT_NE(g_trace.find("no writes"), std::string::npos) << g_trace;
    EXPECT_EQ(lua_gettop(e.L), 0);
}

TEST(QeScriptEnvironment, CoroutineSleepsOnTheEngineClock)
{
    Env e;
    ASSERT_EQ(e.run("steps = 0\n"
                    "coro.create(function() steps = 1; coro.yieldAndSleep(0.25); steps = 2; "
                    "coro.yieldAndSleep(0.0004); steps = 3 end)"),
              QE_OK);
    EXPECT_EQ(e.global("steps"), "1") << "runs at once until its first yield";
    ASSERT_EQ(e.env->coroutineCount(), 1u);
    EXPECT_EQ(e.env->coroutineAt(0).state, uint32_t(QE_CORO_SLEEPING));
    // The clock starts at 0 and counts milliseconds, so a sleep of 0.25 seconds ends at 250.
    EXPECT_EQ(e.env->coroutineAt(0).wakeTime, 250u);
    struct Step {
        uint32_t ms;
        const char* steps;
    };
    // 100 and 149 make 249, one short of the wake time. One more reaches 250 and steps becomes 2.
    // The next sleep of 0.0004 seconds is under a millisecond, so a resume that adds 0 already
    // wakes it.
    const Step steps[] = {{100, "1"}, {149, "1"}, {1, "2"}, {0, "3"}};
    for (const Step& s : steps) {
        EXPECT_EQ(e.env->resumeCoroutines(s.ms), QE_OK);
        EXPECT_EQ(e.global("steps"), s.steps) << "at " << e.env->getClock() << " ms";
    }
    EXPECT_EQ(e.env->coroutineCount(), 0u) << "dropped once finished";
}

TEST(QeScriptEnvironment, CoroutineSchedulingCases)
{
    Env e;
    ASSERT_EQ(e.run("order = ''\n"
                    "coro.create(function() coro.yield(); order = order .. 'a' end)\n"
                    "coro.create(function() while true do order = order .. 'b'; coro.yield() end end)\n"
                    "gate = false\n"
                    "coro.create(function() coro.yieldUntil(function() return gate end); order = order .. 'g' end)"),
              QE_OK);
    // The first coroutine yields before writing, the second writes b, and the third waits for
    // gate.
    EXPECT_EQ(e.global("order"), "b") << "each ran to its first yield";
    EXPECT_EQ(e.env->resumeCoroutines(16), QE_OK);
    // The first adds a and finishes, the second adds b, which gives "bab". Removing an entry
    // during the pass must not make the loop skip the one after it.
    EXPECT_EQ(e.global("order"), "bab") << "the second still runs after the first is removed";
    EXPECT_EQ(e.env->coroutineCount(), 2u);
    EXPECT_EQ(e.env->resumeCoroutines(16), QE_OK);
    EXPECT_EQ(e.global("order"), "babb");
    e.run("gate = true");
    EXPECT_EQ(e.env->resumeCoroutines(16), QE_OK);
    // With the gate open the second adds its b and the third adds g and ends, so only the endless
    // second one is left.
    EXPECT_EQ(e.global("order"), "babbbg");
    EXPECT_EQ(e.env->coroutineCount(), 1u);
    EXPECT_EQ(e.global("ALIVE"), "true");
}

TEST(QeScriptEnvironment, CoroutineErrors)
{
    Env e;
    // print is a C function, and only functions written in Lua are accepted.
    EXPECT_EQ(e.run("coro.create(print)"), QE_ENOEXEC);
    EXPECT_NE(g_trace.find("createCoroutine expects Lua function as 1st arg"), std::string::npos);
    g_trace.clear();
    EXPECT_EQ(e.run("coro.yieldAndSleep(1)"), QE_ENOEXEC);
    EXPECT_NE(g_trace.find("Trying to yield when not in a coroutine"), std::string::npos);
    g_trace.clear();
    EXPECT_EQ(e.run("coro.create(function() error('at start') end)"), QE_ENOEXEC);
    EXPECT_NE(g_trace.find("Error starting coroutine (Runtime error)"), std::string::npos) << g_trace;
    EXPECT_NE(g_trace.find("at start"), std::string::npos) << g_trace;
    // An error before the first yield is raised to the script that created the coroutine, but its
    // entry stays in the list, marked as failed. The resume below passes over it and returns
    // QE_OK.
    ASSERT_EQ(e.env->coroutineCount(), 1u);
    EXPECT_EQ(e.env->coroutineAt(0).state, uint32_t(QE_CORO_FAILED)) << "never resumed again";
    EXPECT_EQ(e.env->resumeCoroutines(16), QE_OK);

    ASSERT_EQ(e.run("n = 0\ncoro.create(function() coro.yield(); error('later') end)\n"
                    "coro.create(function() while true do n = n + 1; coro.yield() end end)"),
              QE_OK);
    g_trace.clear();
    EXPECT_EQ(e.global("n"), "1");
    // The pass stops at the first coroutine that raises, so the one behind it does not run and n
    // stays 1. The next call carries on and n becomes 2.
    EXPECT_EQ(e.env->resumeCoroutines(16), QE_ENOEXEC);
    EXPECT_NE(g_trace.find("later"), std::string::npos);
    EXPECT_NE(g_trace.find("stack traceback"), std::string::npos) << g_trace;
    EXPECT_EQ(e.global("n"), "1") << "the rest wait for the next call";
    EXPECT_EQ(e.env->resumeCoroutines(16), QE_OK);
    EXPECT_EQ(e.global("n"), "2");
    EXPECT_EQ(lua_gettop(e.L), 0);
}

namespace {

// Counts the coroutines held by the registry, where a reference keeps a thread from being
// collected.
int registryThreads(lua_State* L)
{
    int threads = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
        threads += lua_type(L, -1) == LUA_TTHREAD ? 1 : 0;
        // Only the value is popped, because lua_next needs the key to go on. It takes the last key
        // away itself, so the stack ends as it began.
        lua_pop(L, 1);
    }
    return threads;
}

} // namespace

// More arguments than a new thread's stack takes: an error, and the thread is not kept anchored.
TEST(QeScriptEnvironment, CoroutineWithTooManyArgumentsIsReleased)
{
    Env e;
    // With the extra 0 in the call below this makes 8000 arguments for the new thread.
    ASSERT_EQ(e.run("many = {}\nfor i = 1, 7999 do many[i] = i end"), QE_OK);
    const int before = registryThreads(e.L);
    g_trace.clear();
    EXPECT_EQ(e.run("coro.create(function() end, 0, unpack(many))"), QE_ENOEXEC);
    EXPECT_NE(g_trace.find("too many arguments to start coroutine"), std::string::npos) << g_trace;
    EXPECT_EQ(registryThreads(e.L), before);
    EXPECT_EQ(e.env->coroutineCount(), 0u);
    EXPECT_EQ(lua_gettop(e.L), 0);
}

TEST(QeScriptEnvironment, Vector4GettersAndSetters)
{
    Env e;
    ASSERT_EQ(e.env->registerVector4(), QE_OK);
    ASSERT_EQ(e.env->registerVector4(), QE_OK); // once per state
    float xyzw[4] = {1, 2, 3, 4};
    // The object refers to this array and does not copy it: the setters below change xyzw
    // directly. The array must therefore live as long as scripts can reach v.
    qeScriptPushVector4(e.L, xyzw);
    lua_setglobal(e.L, "v");
    EXPECT_EQ(e.global("v:getX() .. ',' .. v:getY() .. ',' .. v:getZ() .. ',' .. v:getW()"), "1,2,3,4");
    EXPECT_EQ(e.run("v:setX(5); v:setY(-1.5); v:setZ(0); v:setW(1e3)"), QE_OK);
    EXPECT_EQ(xyzw[0], 5.0f);
    EXPECT_EQ(xyzw[1], -1.5f);
    EXPECT_EQ(xyzw[2], 0.0f);
    EXPECT_EQ(xyzw[3], 1000.0f);
    EXPECT_EQ(e.global("Vector4 == getmetatable(v)"), "true");
    EXPECT_EQ(e.run("v.getX({})"), QE_ENOEXEC) << "argument 1 must be a Vector4";
    EXPECT_EQ(e.run("v:setX('fast')"), QE_ENOEXEC);
    // Property accessors through "g$" and "s$" functions of the metatable.
    EXPECT_EQ(e.run("Vector4['g$length'] = function(o) return 42 end\n"
                    "Vector4['s$x'] = function(o, value) o:setX(value * 2) end"),
              QE_OK);
    // Reading an unknown property quietly gives nil, while writing one, as with v.colour below, is
    // an error.
    EXPECT_EQ(e.global("v.length"), "42");
    EXPECT_EQ(e.global("v.missing"), "nil");
    EXPECT_EQ(e.run("v.x = 4"), QE_OK);
    // The accessor doubles the value before calling setX, so 4 arrives as 8. That shows the write
    // went through "s$x".
    EXPECT_EQ(xyzw[0], 8.0f);
    g_trace.clear();
    EXPECT_EQ(e.run("v.colour = 1"), QE_ENOEXEC);
    EXPECT_NE(g_trace.find("Property not found: colour"), std::string::npos);
}

// Setters are looked up by "s$" and the key's first 29 characters, getters by its first 30.
TEST(QeScriptEnvironment, AccessorKeysAreCut)
{
    Env e;
    ASSERT_EQ(e.env->registerVector4(), QE_OK);
    float xyzw[4] = {0, 0, 0, 0};
    qeScriptPushVector4(e.L, xyzw);
    lua_setglobal(e.L, "v");
    // Longer than both limits, so the full name cannot match and only the cut forms, 31 characters
    // for the setter and 32 for the getter, are found.
    const std::string key(40, 'k'); // 40 characters
    const std::string set29 = "s$" + key.substr(0, 29);
    const std::string get30 = "g$" + key.substr(0, 30);
    ASSERT_EQ(e.run(("Vector4['" + set29 + "'] = function(o, value) o:setX(value) end\n"
                     "Vector4['" + get30 + "'] = function(o) return 'got' end")
                        .c_str()),
              QE_OK);
    EXPECT_EQ(e.run(("v['" + key + "'] = 7").c_str()), QE_OK);
    EXPECT_EQ(xyzw[0], 7.0f);
    EXPECT_EQ(e.global(("v['" + key + "']").c_str()), "got");

    // Replaces the setter by one stored under 30 characters. The lookup still cuts at 29, so it
    // finds nothing, and the error names the whole key. The component keeps its 7.
    ASSERT_EQ(e.run(("Vector4['" + set29 + "'] = nil\nVector4['s$" + key.substr(0, 30) + "'] = function() end").c_str()),
              QE_OK);
    g_trace.clear();
    EXPECT_EQ(e.run(("v['" + key + "'] = 8").c_str()), QE_ENOEXEC) << "30 characters are one too many";
    EXPECT_NE(g_trace.find("Property not found: " + key + "\n"), std::string::npos) << g_trace;
    EXPECT_EQ(xyzw[0], 7.0f);
}

TEST(QeScriptEnvironment, AllocatorFollowsThePool)
{
    // 64 KiB, small enough for both the 1 MiB request and the growing table below to exceed it.
    std::vector<uint8_t> range(1 << 16);
    QeMemoryHeap heap(range.data(), uint32_t(range.size()), QeHeapDesc(QeAllocDesc("small"), 32));
    QeScriptEnvironmentList list(heap);
    QeScriptEnvironment* env = qeScriptCreateEnvironment(list, "tiny", nullptr);
    ASSERT_NE(env, nullptr);
    void* a = qeScriptAlloc(env, nullptr, 0, 100);
    ASSERT_NE(a, nullptr);
    memset(a, 7, 100);
    void* b = qeScriptAlloc(env, a, 100, 40); // shrinks in place
    EXPECT_EQ(b, a);
    void* c = qeScriptAlloc(env, b, 40, 400);
    ASSERT_NE(c, nullptr);
    // Index 39 is the last of the 40 bytes the block held before it grew, so the contents were
    // carried over completely.
    EXPECT_EQ(static_cast<uint8_t*>(c)[39], 7);
    EXPECT_EQ(qeScriptAlloc(env, c, 400, 1u << 20), nullptr) << "refused; the old block stays";
    EXPECT_EQ(static_cast<uint8_t*>(c)[0], 7);
    // A new size of 0 frees the block and returns null, as Lua's allocator contract asks. The null
    // is not a failure here.
    EXPECT_EQ(qeScriptAlloc(env, c, 400, 0), nullptr);
    // A state that outgrows its pool fails its chunk with an error, never a crash.
    ASSERT_EQ(env->createState(), QE_OK);
    const char grow[] = "t = {} for i = 1, 100000 do t[i] = i end";
    // 100000 elements need far more than the pool holds. The refused allocation becomes an
    // ordinary Lua error, which runChunk reports like any other error at run time.
    EXPECT_EQ(env->runChunk(grow, strlen(grow), "grow"), QE_ENOEXEC);
    QeScriptEnvironment::closeStates(list);
    // Closing the states also empties the list, so env must not be used from here on.
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(heap.getUsedBytes(), 0u);
}
