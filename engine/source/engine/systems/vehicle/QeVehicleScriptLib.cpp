// The "vehicle" script library: a table with no functions.
#include "engine/systems/vehicle/QeVehicleScriptLib.h"

extern "C" {
#include <lua.h>
}

namespace qevo {

void qeRegisterVehicleScriptLib(lua_State* L)
{
    lua_getglobal(L, "vehicle");
    const bool present = lua_istable(L, -1);
    lua_pop(L, 1);
    if (present)
        return;
    lua_newtable(L);
    lua_setglobal(L, "vehicle");
}

} // namespace qevo
