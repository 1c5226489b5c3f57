// The script library "vehicle" of the vehicle simulation. Until the simulation exists it is an
// empty table, so scripts that test for it find it and find nothing in it.
#pragma once

struct lua_State;

namespace qevo {

// Publishes the global "vehicle" (reused when present). Raises a Lua error when memory runs
// out, so callers run it inside a protected call.
void qeRegisterVehicleScriptLib(lua_State* state);

} // namespace qevo
