// The script library "__world": the world control module published in the "application" script
// state under its type's class, with start and stop, group unloads with a completion function,
// and object spawning. Bound inside a protected call under the script system's lock; the
// adapters hold nothing with a destructor across a call that can raise (Lua long-jumps).
#pragma once
#include "base/core/QeErrno.h"

namespace qevo {

class QeScriptSystemModule;
class QeWorldControlModule;

// 0 when there is no environment; 12 when the state raised while binding.
QEerrno qeWorldScriptBind(QeScriptSystemModule& scripts, QeWorldControlModule* module);
// Scripts that outlive the module find nil behind "__world".
void qeWorldScriptUnbind(QeScriptSystemModule& scripts);
// With `call`, runs the registry's function `ref` with no arguments and no results (errors are
// traced); the reference is dropped either way.
void qeWorldScriptRunCallback(QeScriptSystemModule& scripts, int ref, bool call);

} // namespace qevo
