// Script classes of engine types: one metatable per class, stored in the registry under the
// class's short type name and published as a global of that name, with the generic member
// access as "__index" and "__newindex". Methods are native closures, one adapter per member
// signature, whose only upvalue records the member; value classes add "new" and "__gc".
// Binding raises Lua errors (out of memory), so callers run it inside a protected call
// (lua_cpcall); a raise long-jumps past the caller's frames, which is why the binder has no
// destructor and the adapters hold nothing that needs one. One thread at a time per state.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

struct lua_State;

namespace qevo {

// Member signatures a script method can call. object is the bound object (argument 1); a value
// is what a userdata of a value class holds (see addValueClass). Integers are whole numbers in
// the 32-bit range; texts are valid for the call only.
typedef void (*QeScriptMethod)(void* object);
typedef void (*QeScriptIntMethod)(void* object, int32_t number);
typedef void (*QeScriptTextMethod)(void* object, const char* text);
typedef float (*QeScriptIntValueToNumberMethod)(void* object, int32_t number, void* value);
typedef void (*QeScriptValueTextMethod)(void* object, void* value, const char* text);
typedef QEerrno (*QeScriptIntTextTextIntMethod)(void* object, int32_t first, const char* second, const char* third,
                                                int32_t fourth);
typedef QEerrno (*QeScriptIntTextMethod)(void* object, int32_t number, const char* text);
typedef void (*QeScriptValueMethod)(void* object, void* value);
typedef float (*QeScriptValueToNumberMethod)(void* object, void* value);
typedef bool (*QeScriptValueToBoolMethod)(void* object, void* value);

// A value class's creation (null when it cannot make one) and release (never given null).
typedef void* (*QeScriptValueCreate)(void* context);
typedef void (*QeScriptValueRelease)(void* context, void* value);

class QeScriptClassBinder {
public:
    // Opens the class table of className (at most 15 characters, kept as given: it must outlive
    // the state) and leaves it on top of the stack. A table bound before is reused as it is, its
    // "__index" and "__newindex" kept; methods added again replace those of the same name.
    QeScriptClassBinder(lua_State* state, const char* className);
    // The stack back to where it was at construction (the class table removed). Never raises.
    void close();

    // class.name(object, ...): each adapter checks every argument with the script library's
    // standard argument errors before the member runs (a first argument that is no object of
    // the class, a number outside 32 bits, a value that is no userdata of valueClass or was
    // released already). Results: the float as a number; error codes are dropped.
    QeScriptClassBinder& addMethod(const char* name, QeScriptMethod method);
    QeScriptClassBinder& addMethod(const char* name, QeScriptIntMethod method);
    QeScriptClassBinder& addMethod(const char* name, QeScriptTextMethod method);
    QeScriptClassBinder& addMethod(const char* name, QeScriptIntValueToNumberMethod method, const char* valueClass);
    QeScriptClassBinder& addMethod(const char* name, QeScriptValueTextMethod method, const char* valueClass);
    QeScriptClassBinder& addMethod(const char* name, QeScriptIntTextTextIntMethod method);
    QeScriptClassBinder& addMethod(const char* name, QeScriptIntTextMethod method);
    QeScriptClassBinder& addMethod(const char* name, QeScriptValueMethod method, const char* valueClass);
    QeScriptClassBinder& addMethod(const char* name, QeScriptValueToNumberMethod method, const char* valueClass);
    QeScriptClassBinder& addMethod(const char* name, QeScriptValueToBoolMethod method, const char* valueClass);
    // As addMethod, but the script gets the member's error code as an integer.
    QeScriptClassBinder& addCodeMethod(const char* name, QeScriptIntTextTextIntMethod method);
    QeScriptClassBinder& addCodeMethod(const char* name, QeScriptIntTextMethod method);

    // Makes the class a script-creatable value type: class.new() calls create(context) and
    // returns a userdata holding the value with the class's metatable, or raises "Failed to
    // create (object) <class>" when create gives null, "Failed to create (ptr) <class>" when the
    // userdata cannot be made (the value is released first). "__gc" releases the value once.
    // Objects pushed by qeScriptPushObject must not belong to a value class.
    QeScriptClassBinder& addValueClass(void* context, QeScriptValueCreate create, QeScriptValueRelease release);

private:
    lua_State* state;
    const char* className;
    int top;
};

// Pushes a one-pointer object of className (already bound) holding object. Raises a Lua error
// when it cannot be made.
void qeScriptPushObject(lua_State* state, const char* className, void* object);

} // namespace qevo
