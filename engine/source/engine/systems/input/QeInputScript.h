// The input module's script classes: the module as "__input" (class "InputModule"), the value
// class "ActionID" and the methods of "Input" components. Bound inside a protected call under
// the script system's lock; the members the adapters call never raise and hold nothing with a
// destructor, since a Lua error long-jumps past them.
#pragma once
#include "base/core/QeErrno.h"

struct lua_State;

namespace qevo {

class QeInputComponent;
class QeInputSystemModule;
class QeObjectTypeInfo;
class QeScriptSystemModule;
struct QeInputScriptContext;

// What makes "ActionID" values for scripts; only its type record exists as an object.
class QeActionIdFactory {
public:
    static const QeObjectTypeInfo typeInfo; // "ActionIDFactory", no parent
};

// Builds the three classes in the "application" environment and publishes the module as
// "__input". 0 when there is no environment; 12 when the state raised while binding.
QEerrno qeInputScriptBind(QeScriptSystemModule& scripts, QeInputSystemModule* module, QeInputScriptContext* context);
// Scripts that outlive the module find nil behind "__input".
void qeInputScriptUnbind(QeScriptSystemModule& scripts);
// Pushes an input component as an "Input" object (the class bound already). Raises on no memory.
void qeInputScriptPushComponent(lua_State* state, QeInputComponent* component);

} // namespace qevo
