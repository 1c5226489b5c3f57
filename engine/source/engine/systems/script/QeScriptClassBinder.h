// Script classes of engine types: one metatable per class, stored in the registry under the
// class's short type name and published as a global of that name, with the generic member
// access as "__index" and "__newindex". Binding and publishing raise Lua errors (out of memory),
// so callers run them inside a protected call (lua_cpcall). One thread at a time per state.
#pragma once
#include "base/core/QeErrno.h"

struct lua_State;

namespace qevo {

// A script method taking one text argument; object is the bound object.
typedef void (*QeScriptTextMethod)(void* object, const char* text);

class QeScriptClassBinder {
public:
    // Opens (creates when absent) the class table of className (at most 15 characters, kept as
    // given: it must outlive the state) and leaves it on the stack while the binder lives.
    QeScriptClassBinder(lua_State* state, const char* className);
    ~QeScriptClassBinder(); // the stack back to where it was
    QeScriptClassBinder(const QeScriptClassBinder&) = delete;
    QeScriptClassBinder& operator=(const QeScriptClassBinder&) = delete;

    // class.name(object, text): the method is called with the object and the text; a first
    // argument that is no object of the class, or a second that is no text, raises the standard
    // argument error.
    QeScriptClassBinder& addMethod(const char* name, QeScriptTextMethod method);

private:
    lua_State* state;
    const char* className;
    int top;
};

// Pushes a one-pointer object of className (already bound) holding object. Raises a Lua error
// when it cannot be made.
void qeScriptPushObject(lua_State* state, const char* className, void* object);

} // namespace qevo
