// tostring of a Lua expression, evaluated in a state's globals; "<error: message>" when it fails.
// Header-only: only programs that link Lua include it.
#pragma once
#include <lua.hpp>

#include <string>

namespace qetest {

inline std::string luaProbe(lua_State* L, const char* expression)
{
    const std::string chunk = std::string("return tostring(") + expression + ")";
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        std::string text = std::string("<error: ") + (message != nullptr ? message : "") + ">";
        lua_pop(L, 1);
        return text;
    }
    std::string value = lua_tostring(L, -1);
    lua_pop(L, 1);
    return value;
}

} // namespace qetest
