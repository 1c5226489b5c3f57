// Script classes bound through the binder: one method per member signature, argument errors
// raised before the member runs, rebinding, and value classes whose values go back to their
// pool through "__gc". Error paths long-jump through the adapters, so these run clean under ASan
// and UBSan only when the adapters hold nothing that needs unwinding.
#include "engine/systems/script/QeScriptClassBinder.h"

#include "support/QeTestPool.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qevo;
using qetest::QeTestPool;

namespace {

// The bound class: each member records what it was given.
struct Probe {
    // Members append to this text and never clear it, so a test that checks several calls empties
    // it before each one.
    std::string calls;
    float nextNumber = 0.0f;
    QEerrno nextError = QE_OK;
};

// The id comes from the context's counter, so the first value made in a state is 1. That is how
// "intValue:3,1;" shows which value reached the member.
struct Value {
    int32_t id;
};

void recordText(void* object, const char* text)
{
    static_cast<Probe*>(object)->calls += std::string("text:") + text + ";";
}
// The returned number is what the script receives, so nextNumber lets a test choose the result in
// advance.
float recordIntValueToNumber(void* object, int32_t number, void* value)
{
    Probe* probe = static_cast<Probe*>(object);
    probe->calls += "intValue:" + std::to_string(number) + "," + std::to_string(static_cast<Value*>(value)->id) + ";";
    return probe->nextNumber;
}
void recordValueText(void* object, void* value, const char* text)
{
    static_cast<Probe*>(object)->calls +=
        "valueText:" + std::to_string(static_cast<Value*>(value)->id) + "," + text + ";";
}
// The code returned here is set through nextError. A failing code lets a test see that the binder
// passes none of it on to the script.
QEerrno recordIntTextTextInt(void* object, int32_t first, const char* second, const char* third, int32_t fourth)
{
    Probe* probe = static_cast<Probe*>(object);
    probe->calls += "intTextTextInt:" + std::to_string(first) + "," + second + "," + third + "," +
                    std::to_string(fourth) + ";";
    return probe->nextError;
}
QEerrno recordIntText(void* object, int32_t number, const char* text)
{
    Probe* probe = static_cast<Probe*>(object);
    probe->calls += "intText:" + std::to_string(number) + "," + text + ";";
    return probe->nextError;
}
void recordValue(void* object, void* value)
{
    static_cast<Probe*>(object)->calls += "value:" + std::to_string(static_cast<Value*>(value)->id) + ";";
}
void recordOtherText(void* object, const char* text)
{
    static_cast<Probe*>(object)->calls += std::string("other:") + text + ";";
}

// The value class's context: its pool, and a switch that makes the Lua allocator fail from the
// moment a value has been made until it is released.
struct ValueContext {
    QeTestPool pool;
    int32_t nextId = 1;
    bool failLuaAfterCreate = false;
};
// A global, because the allocator is registered with a null user pointer and so has no context of
// its own to look in.
bool g_failLua = false;

// When the pool refuses, the result is null, no id is used up and the allocator switch stays as it
// was. Only a value that was really made can arm the failure.
void* createValue(void* context)
{
    ValueContext* c = static_cast<ValueContext*>(context);
    Value* value = static_cast<Value*>(c->pool.allocate(sizeof(Value), alignof(Value)));
    if (value != nullptr) {
        value->id = c->nextId++;
        g_failLua = c->failLuaAfterCreate;
    }
    return value;
}
void releaseValue(void* context, void* value)
{
    // Cleared before the value goes back, so Lua can allocate again straight away, for example for
    // the error message that follows a failed creation.
    g_failLua = false;
    static_cast<ValueContext*>(context)->pool.deallocate(value);
}

// Follows Lua's allocator contract: size 0 frees the block and returns null, and that works even
// while failures are switched on. A refusal leaves the old block untouched, and a null block makes
// realloc act as malloc.
void* failingAlloc(void*, void* block, size_t, size_t newSize)
{
    if (newSize == 0) {
        free(block);
        return nullptr;
    }
    if (g_failLua)
        return nullptr;
    return realloc(block, newSize);
}

// lua_cpcall passes a single pointer to the function it runs, so the two objects travel in one
// struct. It only needs to live until that call returns.
struct BindArgs {
    Probe* probe;
    ValueContext* values;
};

// Runs under lua_cpcall, so a Lua error while binding becomes a status code instead of a panic.
// The methods name the class "Value" as text, before that class itself is bound further down.
int bindProbe(lua_State* L)
{
    BindArgs* args = static_cast<BindArgs*>(lua_touserdata(L, 1));
    QeScriptClassBinder(L, "Probe")
        .addMethod("text", &recordText)
        .addMethod("intValue", &recordIntValueToNumber, "Value")
        .addMethod("valueText", &recordValueText, "Value")
        .addMethod("intTextTextInt", &recordIntTextTextInt)
        .addMethod("intText", &recordIntText)
        .addMethod("value", &recordValue, "Value")
        .close();
    // The context given here is handed back as the first argument of createValue and releaseValue,
    // which is how both reach the same pool.
    QeScriptClassBinder(L, "Value").addValueClass(args->values, &createValue, &releaseValue).close();
    qeScriptPushObject(L, "Probe", args->probe);
    lua_setglobal(L, "probe");
    return 0;
}

int rebindProbe(lua_State* L)
{
    QeScriptClassBinder(L, "Probe").addMethod("text", &recordOtherText).close();
    return 0;
}

// The probe and the value context belong to the same object as the Lua state, so they outlive it:
// the destructor's body closes the state while the pool is still there to take values back.
struct State {
    Probe probe;
    ValueContext values;
    lua_State* L = nullptr;

    State()
    {
        // The switch is global and could still be set from an earlier test, in which case creating
        // the state would fail.
        g_failLua = false;
        L = lua_newstate(&failingAlloc, nullptr);
        luaL_openlibs(L);
        BindArgs args{&probe, &values};
        EXPECT_EQ(lua_cpcall(L, &bindProbe, &args), 0);
        EXPECT_EQ(lua_gettop(L), 0) << "the binders leave the stack as they found it";
    }
    ~State()
    {
        // Closing the state runs "__gc" for every userdata still alive, so the count is only
        // meaningful after this call.
        lua_close(L);
        EXPECT_EQ(values.pool.getLiveCount(), 0) << "closing the state gives every value back";
    }
    // The chunk's error message, or "" when it ran.
    std::string run(const char* chunk)
    {
        // On success anything the chunk returns would stay on the stack, so the chunks here store
        // results in globals instead.
        if (luaL_dostring(L, chunk) == 0)
            return "";
        // Copied before the pop, because the characters belong to Lua and may be collected once
        // the string is off the stack.
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        return message;
    }
    // Goes through tostring and a global, so any value can be compared as text: nil gives "nil", a
    // true comparison gives "true".
    std::string expression(const char* text)
    {
        std::string chunk = std::string("__probe = tostring(") + text + ")";
        std::string err = run(chunk.c_str());
        if (!err.empty())
            return "<error> " + err;
        lua_getglobal(L, "__probe");
        std::string value = lua_tostring(L, -1);
        lua_pop(L, 1);
        return value;
    }
};

} // namespace

TEST(QeScriptClassBinder, EachSignatureReachesItsMemberWithItsArguments)
{
    State s;
    // 0.5 is exact in binary, so the float turns into the text "0.5" without rounding noise.
    s.probe.nextNumber = 0.5f;
    s.probe.nextError = QE_ENOENT; // dropped: the script gets no result
    ASSERT_EQ(s.run("v = Value.new()"), "");
    struct Case {
        const char* chunk;
        const char* calls;
        const char* result; // "<count of results>:<first result>"
    };
    // Each member with a Value argument reports id 1, that of v. The number -7.9 arrives as -7,
    // cut towards zero rather than rounded down to -8.
    const Case cases[] = {
        {"probe:text('lap')", "text:lap;", "0:nil"},
        {"probe:intValue(3, v)", "intValue:3,1;", "1:0.5"},
        {"probe:intValue(-7.9, v)", "intValue:-7,1;", "1:0.5"},
        {"probe:valueText(v, 'jump')", "valueText:1,jump;", "0:nil"},
        {"probe:intTextTextInt(2, 'pad', 'default', 17)", "intTextTextInt:2,pad,default,17;", "0:nil"},
        {"probe:intText(1, 'keyboard')", "intText:1,keyboard;", "0:nil"},
        {"probe:value(v)", "value:1;", "0:nil"},
        {"Probe.text(probe, 12)", "text:12;", "0:nil"}, // numbers pass as text
    };
    for (const Case& c : cases) {
        s.probe.calls.clear();
        // Wraps the call in a function that counts its results. A method returning nothing gives
        // select('#') = 0 and a first result of nil, so "0:nil", while intValue gives "1:0.5". A
        // plain nil result would read "1:nil" and fail.
        std::string chunk = std::string("__result = (function(...) return select('#', ...) .. ':' .. tostring((...)) end)(") +
                            c.chunk + ")";
        EXPECT_EQ(s.run(chunk.c_str()), "") << c.chunk;
        EXPECT_EQ(s.probe.calls, c.calls) << c.chunk;
        EXPECT_EQ(s.expression("__result"), c.result) << c.chunk;
    }
    EXPECT_EQ(lua_gettop(s.L), 0);
}

TEST(QeScriptClassBinder, WrongArgumentsRaiseBeforeTheMemberRuns)
{
    State s;
    // w is released by hand but its userdata stays reachable, which gives the table below an
    // object of the right class with no value behind it.
    ASSERT_EQ(s.run("v = Value.new(); w = Value.new(); w:__gc()"), "");
    struct Case {
        const char* chunk;
        const char* message; // part of the raised error
    };
    // Argument numbers leave out the object when the method is called with a colon, so the table
    // in probe:intTextTextInt({}, ...) is #1. Called with a dot, as in Probe.text(v, 'lap'), the
    // object itself is #1. 4294967296 is 2 to the power 32 and 0/0 is not a number, so neither
    // fits an int32_t.
    const Case cases[] = {
        {"probe:intTextTextInt({}, 'pad', 'default', 0)", "bad argument #1 to 'intTextTextInt' (number expected, got table)"},
        {"probe:intTextTextInt(1, 'pad', 'default')", "bad argument #4 to 'intTextTextInt' (number expected, got no value)"},
        {"probe:intTextTextInt(1, {}, 'default', 0)", "bad argument #2 to 'intTextTextInt' (string expected, got table)"},
        {"probe:intText(4294967296, 'pad')", "bad argument #1 to 'intText' (number out of the 32-bit range)"},
        {"probe:intText(0/0, 'pad')", "number out of the 32-bit range"},
        {"probe:intValue(1, probe)", "bad argument #2 to 'intValue' (Value expected, got userdata)"},
        {"probe:intValue(1, {})", "(Value expected, got table)"},
        {"probe:value(w)", "bad argument #1 to 'value' (value already released)"},
        {"probe:valueText(v)", "bad argument #2 to 'valueText' (string expected, got no value)"},
        {"Probe.text(v, 'lap')", "bad argument #1 to 'text' (Probe expected, got userdata)"},
        {"Probe.text({}, 'lap')", "(Probe expected, got table)"},
        {"probe:text()", "bad argument #1 to 'text' (string expected, got no value)"},
    };
    for (const Case& c : cases) {
        s.probe.calls.clear();
        const std::string err = s.run(c.chunk);
        EXPECT_NE(err.find(c.message), std::string::npos) << c.chunk << " raised: " << err;
        // An empty record shows that all arguments were checked first, even when only the fourth
        // one is missing.
        EXPECT_EQ(s.probe.calls, "") << c.chunk;
        EXPECT_EQ(lua_gettop(s.L), 0) << c.chunk;
    }
}

TEST(QeScriptClassBinder, BindingAgainKeepsTheTableAndReplacesSameNamedMethods)
{
    State s;
    // The originals are kept in globals so that they can be compared by identity after the second
    // binding.
    ASSERT_EQ(s.run("firstIndex = Probe.__index; firstNewIndex = Probe.__newindex; firstValue = Probe.value"), "");
    ASSERT_EQ(lua_cpcall(s.L, &rebindProbe, nullptr), 0);
    EXPECT_EQ(lua_gettop(s.L), 0);
    EXPECT_EQ(s.expression("Probe.__index == firstIndex and Probe.__newindex == firstNewIndex"), "true");
    EXPECT_EQ(s.expression("getmetatable(probe) == Probe"), "true");
    EXPECT_EQ(s.expression("Probe.value == firstValue"), "true") << "methods not added again stay";
    EXPECT_EQ(s.run("probe:text('lap')"), "");
    // The object was pushed before the rebinding. It finds the new method because its metatable is
    // still the same table, with only the entry replaced.
    EXPECT_EQ(s.probe.calls, "other:lap;");
}

TEST(QeScriptClassBinder, ValueClassNewGivesAUserdataOfTheClass)
{
    State s;
    EXPECT_EQ(s.expression("type(Value.new)"), "function");
    // Both call styles have to work. With the colon the class table arrives as an extra argument.
    EXPECT_EQ(s.run("a = Value.new(); b = Value:new()"), "");
    EXPECT_EQ(s.expression("type(a) .. ' ' .. tostring(getmetatable(a) == Value)"), "userdata true");
    EXPECT_EQ(s.expression("a ~= b and getmetatable(b) == Value"), "true");
    EXPECT_EQ(s.values.pool.getLiveCount(), 2);
    EXPECT_EQ(lua_gettop(s.L), 0);
}

TEST(QeScriptClassBinder, ValueClassCreationFailures)
{
    State s;
    // With 0 the very next pool allocation fails, and -1 further down switches the failure off
    // again. The message says "(object)" here and "(ptr)" when the userdata is what cannot be
    // made.
    s.values.pool.failAfter(0);
    EXPECT_NE(s.run("Value.new()").find("Failed to create (object) Value"), std::string::npos);
    s.values.pool.failAfter(-1);

    // The value is made, then the userdata cannot be: the value goes back to its pool.
    s.values.failLuaAfterCreate = true;
    // createValue arms the allocator failure once the value exists, so the userdata allocation is
    // refused. releaseValue then disarms it. pcall catches the error, so the chunk itself ends
    // normally and leaves the text in message.
    EXPECT_EQ(s.run("ok, message = pcall(Value.new)"), "");
    s.values.failLuaAfterCreate = false;
    EXPECT_EQ(s.expression("message"), "Failed to create (ptr) Value");
    EXPECT_EQ(s.values.pool.getLiveCount(), 0);
    // A full collection would run any "__gc" left over from the failed creation and so reveal a
    // second release.
    lua_gc(s.L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(s.values.pool.getLiveCount(), 0) << "released once only";
    EXPECT_EQ(lua_gettop(s.L), 0);
}

TEST(QeScriptClassBinder, CollectingValuesGivesThemBack)
{
    State s;
    ASSERT_EQ(s.run("for i = 1, 50 do local v = Value.new() end\nkept = Value.new()"), "");
    // 50 values from the loop, which nothing refers to any more, and the one held by kept. After
    // the full collection only kept's value is left.
    EXPECT_EQ(s.values.pool.getLiveCount(), 51);
    lua_gc(s.L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(s.values.pool.getLiveCount(), 1);
    // A script reaching "__gc" itself releases once; the collector then finds nothing to give back.
    ASSERT_EQ(s.run("kept:__gc(); Value.__gc(kept)"), "");
    EXPECT_EQ(s.values.pool.getLiveCount(), 0);
    EXPECT_EQ(s.run("kept = nil"), "");
    lua_gc(s.L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(s.values.pool.getLiveCount(), 0);
    // "__gc" checks the class of its argument like any other method, so a Probe object cannot be
    // released into the value pool.
    EXPECT_NE(s.run("Value.__gc(probe)").find("(Value expected, got userdata)"), std::string::npos);
}
