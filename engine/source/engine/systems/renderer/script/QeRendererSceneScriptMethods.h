// The Lua methods of the pipeline script's ten globals (argument 1 the bound userdata, argument 2
// the one table). Each checks its arguments with Lua's standard argument errors first.
#pragma once

struct lua_State;

namespace qevo {

int qeRnScriptDeclareRenderTarget(lua_State* state);
int qeRnScriptDeclareRenderTargetSet(lua_State* state);
int qeRnScriptDeclareSamplerContext(lua_State* state);
int qeRnScriptDeclareCamera(lua_State* state);
int qeRnScriptDeclareViewport(lua_State* state);
int qeRnScriptDeclarePostProcess(lua_State* state);
int qeRnScriptDeclareScope(lua_State* state);
int qeRnScriptListScenes(lua_State* state);
int qeRnScriptAcceptAnything(lua_State* state); // layout regions and groups

} // namespace qevo
