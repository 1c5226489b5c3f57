// The pipeline script context: the "renderer" environment, the file run, and the script
// interface's registration (metatables, bound globals, constants and the other globals).
#include "engine/systems/renderer/script/QeRendererSceneScript.h"

#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/script/QeScriptClassBinder.h"
#include "engine/systems/script/QeScriptEnvironment.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnShadowSetup.h"
#include "engine/systems/renderer/script/QeRendererSceneScriptMethods.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstring>

namespace qevo {

// Gives pipeline scripts their Lua side: a "renderer" environment, ten bound globals whose methods
// declare objects, format constants, and tables for the back buffer, platform and shadows.
// construct comes first and opens the state; registerLuaApi and publishShadowSetup fill it, and
// load reads a script into a buffer and hands it to run. The steps that fill the state go through
// protectedStep, which turns a raised Lua error into an error code. The globals point at records
// in QeRendererSceneScriptBindings, so a new scene manager, parameter system or reload flag set
// there reaches later script calls without another registration.
const QeObjectTypeInfo QeRendererSceneScript::typeInfo("RnSnScript", "QeRendererSceneScript");
// The short names double as Lua metatable names in registerApi, so they must differ: two kinds
// with one name would share a metatable, and the later "declare" would replace the earlier.
const QeObjectTypeInfo QeRendererSceneScript::ScriptRenderTarget::typeInfo("RnSnScRT", "QeRendererSceneScript::ScriptRenderTarget");
const QeObjectTypeInfo QeRendererSceneScript::ScriptRenderTargetLayoutRegion::typeInfo(
    "RnSnScRTLR", "QeRendererSceneScript::ScriptRenderTargetLayoutRegion");
const QeObjectTypeInfo QeRendererSceneScript::ScriptRenderTargetLayoutGroup::typeInfo(
    "RnSnScRTLG", "QeRendererSceneScript::ScriptRenderTargetLayoutGroup");
const QeObjectTypeInfo QeRendererSceneScript::ScriptRenderTargetSet::typeInfo("RnSnScRTS",
                                                                              "QeRendererSceneScript::ScriptRenderTargetSet");
const QeObjectTypeInfo QeRendererSceneScript::ScriptGlobalSamplerContext::typeInfo(
    "RnSnScGSC", "QeRendererSceneScript::ScriptGlobalSamplerContext");
const QeObjectTypeInfo QeRendererSceneScript::ScriptCamera::typeInfo("RnSnScCamera", "QeRendererSceneScript::ScriptCamera");
const QeObjectTypeInfo QeRendererSceneScript::ScriptViewport::typeInfo("RnSnScView", "QeRendererSceneScript::ScriptViewport");
const QeObjectTypeInfo QeRendererSceneScript::ScriptPostProcess::typeInfo("RnSnScPost", "QeRendererSceneScript::ScriptPostProcess");
const QeObjectTypeInfo QeRendererSceneScript::ScriptScene::typeInfo("RnSnScScene", "QeRendererSceneScript::ScriptScene");
const QeObjectTypeInfo QeRendererSceneScript::ScriptParameterSystem::typeInfo(
    "RnSnScParameterSystem", "QeRendererSceneScript::ScriptParameterSystem");

namespace {

// Scripts receive the row's index, not its code, so inserting or reordering rows changes the
// values of the constants. Codes may repeat: 0x2000 stands in rows 0 and 23, and a search by code
// finds row 0.
const QeRnScriptFormatRow kFormatRows[QE_RN_SCRIPT_FORMAT_ROWS] = {
    {1, "RenderTarget2D", "R8G8B8A8", 0x2000},
    {1, "RenderTarget2D", "R8G8B8A8_SRGB", 0x2003},
    {1, "RenderTarget2D", "R10G10B10A2", 0x2004},
    {1, "RenderTarget2D", "R16G16B16A16_FLOAT", 0x2001},
    {1, "RenderTarget2D", "R32G32B32A32_FLOAT", 0x2002},
    {1, "RenderTarget2D", "R32G32B32A32_FLOAT", 0x20002000},
    {1, "RenderTarget2D", "X360_R32_FLOAT", 0x20002001},
    {1, "RenderTarget2D", "X360_G32R32_FLOAT", 0x20002002},
    {1, "RenderTarget2D", "X360_G16R16_FLOAT", 0x20002000},
    {1, "RenderTarget2D", "PS3_X32_FLOAT", 0x30002000},
    {1, "RenderTarget2D", "DX11_R16_FLOAT", 0x40002000},
    {1, "RenderTarget2D", "DX11_R16_UNORM", 0x40002001},
    {1, "RenderTarget2D", "DX11_R16G16_FLOAT", 0x40002002},
    {1, "RenderTarget2D", "DX11_R16G16_UNORM", 0x40002003},
    {1, "RenderTarget2D", "DX11_R32_FLOAT", 0x40002004},
    {1, "RenderTarget2D", "DX11_R32G32_FLOAT", 0x40002005},
    {1, "RenderTarget2D", "CAFE_R32_FLOAT", 0x50002001},
    {1, "RenderTarget2D", "CAFE_G32R32_FLOAT", 0x50002002},
    {1, "RenderTarget2D", "CAFE_G16R16_FLOAT", 0x50002000},
    {3, "RenderTargetDepth", "D24", 0x3000},
    {3, "RenderTargetDepth", "EX_D16", 0x1003001},
    {3, "RenderTargetDepth", "EX_D16_COMPARE", 0x1003002},
    {3, "RenderTargetDepth", "EX_D24_COMPARE", 0x1003003},
    {4, "RenderTargetCube", "R8G8B8A8", 0x2000},
    {4, "RenderTargetCube", "R16G16B16A16_FLOAT", 0x2001},
    {4, "RenderTargetCube", "R32G32B32A32_FLOAT", 0x2002},
    {5, "DepthStencilTarget", "D16", 0x5000},
    {5, "DepthStencilTarget", "D24S8", 0x5001},
    {6, "MSAARenderTarget", "R8G8B8A8", 0x4000},
    {6, "MSAARenderTarget", "R8G8B8A8_SRGB", 0x2003},
    {6, "MSAARenderTarget", "R10G10B10A2", 0x2004},
    {6, "MSAARenderTarget", "R16G16B16A16_FLOAT", 0x4001},
    {6, "MSAARenderTarget", "R32G32B32A32_FLOAT", 0x4002},
    {7, "MSAADepthStencilTarget", "D16", 0x6000},
    {7, "MSAADepthStencilTarget", "D24S8", 0x6001},
};

// The ten script globals in registration order (the order of the bindings' records).
struct Kind {
    const char* global;
    // Its short name is the name of the metatable that carries the method.
    const QeObjectTypeInfo* type;
    // The one method this table adds to the metatable, under the name scripts call.
    const char* method;
    lua_CFunction function;
};

const Kind* kinds()
{
    typedef QeRendererSceneScript S;
    // Entry i is bound to getRecord(i), so both lists must change together: camera is index 5 in
    // each. A mismatch would hand a method the wrong kind of record.
    static const Kind table[] = {
        {"renderTarget", &S::ScriptRenderTarget::typeInfo, "declare", qeRnScriptDeclareRenderTarget},
        {"renderTargetLayoutRegion", &S::ScriptRenderTargetLayoutRegion::typeInfo, "declare", qeRnScriptAcceptAnything},
        {"renderTargetLayoutGroup", &S::ScriptRenderTargetLayoutGroup::typeInfo, "list", qeRnScriptAcceptAnything},
        {"renderTargetSet", &S::ScriptRenderTargetSet::typeInfo, "declare", qeRnScriptDeclareRenderTargetSet},
        {"globalSamplerContext", &S::ScriptGlobalSamplerContext::typeInfo, "declare", qeRnScriptDeclareSamplerContext},
        {"camera", &S::ScriptCamera::typeInfo, "declare", qeRnScriptDeclareCamera},
        {"viewport", &S::ScriptViewport::typeInfo, "declare", qeRnScriptDeclareViewport},
        {"postProcess", &S::ScriptPostProcess::typeInfo, "declare", qeRnScriptDeclarePostProcess},
        {"scene", &S::ScriptScene::typeInfo, "list", qeRnScriptListScenes},
        {"scope", &S::ScriptParameterSystem::typeInfo, "declare", qeRnScriptDeclareScope},
    };
    return table;
}
// Must match the number of entries in the table above. It is also the index of the registration
// record, which is why the loops in the bindings run up to and including it.
constexpr uint32_t KIND_COUNT = 10;

// Protected: (metatable name, record) as light userdata -> the global's userdata.
int makeGlobalObject(lua_State* L)
{
    // Runs in a protected call of its own, so an error raised while the userdata is made comes
    // back to registerApi as a failed result.
    qeScriptPushObject(L, static_cast<const char*>(lua_touserdata(L, 1)), lua_touserdata(L, 2));
    return 1;
}

// Puts the question to the device with a fixed 256 by 256 description of the row's kind, so the
// answer does not depend on the size a script asks for later.
bool supported(const QeGfxDX11& device, const QeRnScriptFormatRow& row)
{
    switch (row.kind) {
    // Kinds 1 and 4, the 2D and cube tables, are tested with the same 2D description.
    case 1:
    case 4: return device.isSupported(QeGfxRenderTarget2DDesc{0, 256, 256, 1, row.code, 0});
    case 3: return device.isSupported(QeGfxRenderTargetDepthDesc{0, 256, 256, row.code});
    case 5: return device.isSupported(QeGfxDepthStencilTargetDesc{0, 256, 256, row.code});
    case 6: return device.isSupported(QeGfxMSAARenderTargetDesc{0, 256, 256, row.code, 4, 0});
    case 7: return device.isSupported(QeGfxMSAADepthStencilTargetDesc{0, 256, 256, row.code, 4, 0});
    // A kind without a description here counts as unsupported, and its constant is not published.
    default: return false;
    }
}

// Pushes the global table `name`, made when missing.
void pushGlobalTable(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    // A global that holds something other than a table is replaced as well.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setglobal pops one value, so a copy is pushed first and the table itself stays on
        // top for the caller.
        lua_pushvalue(L, -1);
        lua_setglobal(L, name);
    }
}

// Expects the table on top of the stack; once the value is pushed the table is at -2. The stack
// ends as it began, so calls can follow one another. setBoolean and setText work the same way.
void setInteger(lua_State* L, const char* key, int64_t value)
{
    lua_pushnumber(L, static_cast<lua_Number>(value));
    lua_setfield(L, -2, key);
}
void setBoolean(lua_State* L, const char* key, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    lua_setfield(L, -2, key);
}
void setText(lua_State* L, const char* key, const char* value)
{
    // Lua makes its own copy of the text, so value need not outlive the call.
    lua_pushstring(L, value);
    lua_setfield(L, -2, key);
}

// A new table {name, symbolName, width, height} on top: the fields every shadow target has.
void pushTargetTable(lua_State* L, const QeFixedString32& name, const QeFixedString32& symbol, uint32_t width,
                     uint32_t height)
{
    lua_newtable(L);
    setText(L, "name", name.c_str());
    setText(L, "symbolName", symbol.c_str());
    setInteger(L, "width", width);
    setInteger(L, "height", height);
}

// Carries the bindings through the single pointer that lua_cpcall passes on.
struct RegisterArgs {
    QeRendererSceneScriptBindings* bindings;
};

// Runs under lua_cpcall. The first pass over the kinds makes the metatables and the second makes
// the objects that use them, so the passes cannot be swapped.
int registerApi(lua_State* L)
{
    QeRendererSceneScriptBindings& bindings = static_cast<RegisterArgs*>(lua_touserdata(L, 1))->bindings[0];
    lua_settop(L, 0);
    const Kind* k = kinds();
    for (uint32_t i = 0; i < KIND_COUNT; ++i) {
        const char* metatable = k[i].type->getShortName();
        // Returns 0 and pushes the existing metatable when the name is already registered in this
        // state. A repeated registration therefore leaves the accessors alone and only sets the
        // method again.
        if (luaL_newmetatable(L, metatable) != 0)
            qeScriptSetPropertyAccessors(L);
        lua_pushcfunction(L, k[i].function);
        lua_setfield(L, -2, k[i].method);
        lua_pop(L, 1);
    }
    for (uint32_t i = 0; i < KIND_COUNT; ++i) {
        const char* metatable = k[i].type->getShortName();
        lua_pushcfunction(L, makeGlobalObject);
        lua_pushlightuserdata(L, const_cast<char*>(metatable));
        lua_pushlightuserdata(L, bindings.getRecord(i));
        // The inner message is dropped for one that names the metatable; luaL_error then leaves
        // registerApi for protectedStep. Globals set in earlier rounds stay.
        if (lua_pcall(L, 2, 1, 0) != 0)
            return luaL_error(L, "Failed to create (ptr) %s", metatable);
        lua_setglobal(L, k[i].global);
    }

    // Without a scene manager there is no device: no format constants are published and backbuffer
    // reports 0 by 0, but the other globals are still made.
    QeGfxDX11* device = bindings.getSceneManager() != nullptr ? &bindings.getSceneManager()->getDevice() : nullptr;
    bool set[QE_RN_SCRIPT_FORMAT_ROWS] = {};
    for (uint32_t row = 0; row < QE_RN_SCRIPT_FORMAT_ROWS && device != nullptr; ++row) {
        const QeRnScriptFormatRow& r = kFormatRows[row];
        // A skipped row is not marked in set, so a later row with the same name can still supply
        // the constant. If row 4 is unsupported, row 5 is tried for
        // RenderTarget2D.R32G32B32A32_FLOAT.
        if (!supported(*device, r))
            continue;
        // A name given by an earlier row keeps that row (RenderTarget2D.R32G32B32A32_FLOAT is row 4).
        bool taken = false;
        for (uint32_t earlier = 0; earlier < row && !taken; ++earlier)
            taken = set[earlier] && strcmp(kFormatRows[earlier].table, r.table) == 0 &&
                    strcmp(kFormatRows[earlier].constant, r.constant) == 0;
        if (taken)
            continue;
        pushGlobalTable(L, r.table);
        // The value is the row index: DX11_R32_FLOAT becomes 14. qeRnScriptFormatRow turns such a
        // value back into its row.
        setInteger(L, r.constant, row);
        // Balances pushGlobalTable, so the stack does not grow with each published row.
        lua_pop(L, 1);
        set[row] = true;
    }

    QeGfxBackBuffer* back = device != nullptr ? device->getBackBuffer() : nullptr;
    // Registration puts a fresh table in place, while pushBackBuffer later updates whichever table
    // is there.
    lua_newtable(L);
    setInteger(L, "width", back != nullptr ? back->getWidth() : 0);
    setInteger(L, "height", back != nullptr ? back->getHeight() : 0);
    lua_setglobal(L, "backbuffer");
    lua_newtable(L);
    setBoolean(L, "win", true);
    setBoolean(L, "ps3", false);
    setBoolean(L, "x360", false);
    setBoolean(L, "wiiu", false);
    lua_setglobal(L, "platform");
    return 0;
}

// Runs under lua_cpcall. The stack is emptied first so that the map table sits at index 1 and the
// intermediate table at index 2 until the end, where the set-up table refers to both.
int publishShadows(lua_State* L)
{
    const QeRnShadowSetup& s = *static_cast<const QeRnShadowSetup*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    bool anyMap = false;
    lua_newtable(L); // 1: maps by slot
    for (uint32_t slot = 0; slot < QeRnShadowSetup::MAX_MAPS; ++slot) {
        const QeRnShadowMapSetup& m = s.maps[slot];
        // Unused slots leave holes, since the key is the slot plus one: slots 0 and 2 in use give
        // keys 1 and 3, and an ipairs loop in a script would stop after key 1.
        if (m.inUse == 0)
            continue;
        anyMap = true;
        pushTargetTable(L, m.name, m.symbolName, m.width, m.height);
        const int32_t row = qeRnScriptFormatRowOf(m.format);
        setInteger(L, "rtFormat", row >= 0 ? row : 0x3000);
        // A format code without a row is published as a depth format, whatever the map's own flag
        // says.
        setBoolean(L, "isDepthFormatRT", row >= 0 ? m.isDepthFormat != 0 : true);
        setText(L, "shaderTechniqueName", m.techniqueName.c_str());
        setBoolean(L, "isPreFiltered", m.preFilter.isPreFiltered != 0);
        // The preFil fields exist only on pre-filtered maps; on others a script reads nil, so it
        // should test isPreFiltered first.
        if (m.preFilter.isPreFiltered != 0) {
            setInteger(L, "preFilWidth", m.preFilter.width);
            setInteger(L, "preFilHeight", m.preFilter.height);
            setInteger(L, "preFilRtFormat", qeRnScriptFormatRowOf(m.preFilter.format));
            setText(L, "preFilRtSymbolName", m.preFilter.symbolName.c_str());
        }
        // Pops the finished entry into the table at index 1, leaving the stack ready for the next
        // slot.
        lua_rawseti(L, 1, static_cast<int>(slot + 1));
    }
    // lua_setglobal pops its value, so a copy is used and the original stays at index 1 for the
    // set-up table.
    lua_pushvalue(L, 1);
    lua_setglobal(L, "systemShadowMapTable");

    lua_newtable(L); // 2: pre-filter intermediates by slot
    for (uint32_t slot = 0; slot < QeRnShadowSetup::MAX_INTERMEDIATES; ++slot) {
        const QeRnShadowIntermediateTarget& t = s.intermediates[slot];
        // An empty name marks an unused slot here. As with the maps, skipped slots leave holes in
        // the numbering.
        if (t.name.c_str()[0] == '\0')
            continue;
        pushTargetTable(L, t.name, t.symbolName, t.width, t.height);
        const int32_t row = qeRnScriptFormatRowOf(t.format);
        setInteger(L, "rtFormat", row >= 0 ? row : 0x2001);
        setBoolean(L, "isExclusive", t.isExclusive != 0);
        lua_rawseti(L, 2, static_cast<int>(slot + 1));
    }
    lua_pushvalue(L, 2);
    lua_setglobal(L, "systemShadowPreFilterInterRtTable");

    lua_newtable(L);
    setInteger(L, "numberOfCasades", s.cascadeCount);
    setBoolean(L, "usesPackedShadowMap", s.usesPackedShadowMap != 0);
    setBoolean(L, "usesShadowMask", s.usesShadowMask != 0);
    setText(L, "shadowMaskName", s.shadowMaskName.c_str());
    setText(L, "shadowMaskSymbolName", s.shadowMaskSymbolName.c_str());
    setText(L, "rtDepthTargetPostfix", "_depth");
    setText(L, "rtColorTargetPostfix", "_col");
    setText(L, "preFilterRTPostfix", "_preFil");
    // These are references to the same two tables as the globals, so a change through one path
    // shows in the other. With no map in use both fields are absent, though the two globals still
    // exist.
    if (anyMap) {
        lua_pushvalue(L, 1);
        lua_setfield(L, -2, "shadowMapTable");
        lua_pushvalue(L, 2);
        lua_setfield(L, -2, "shadowPreFilterInterRtTable");
    }
    lua_setglobal(L, "systemShadowSetupTable");
    return 0;
}

struct BackBufferArgs {
    uint32_t width, height;
};

int pushBackBuffer(lua_State* L)
{
    const BackBufferArgs& a = *static_cast<const BackBufferArgs*>(lua_touserdata(L, 1));
    // Writes into the existing table, so other fields and any reference a script kept to it remain
    // valid. The table left on the stack is dropped when the function returns no results.
    pushGlobalTable(L, "backbuffer");
    setInteger(L, "width", a.width);
    setInteger(L, "height", a.height);
    return 0;
}

// Runs one of the steps above in protected mode: out of memory becomes 12, traced.
QEerrno protectedStep(QeScriptEnvironment& environment, lua_CFunction step, void* args, const char* what)
{
    lua_State* L = environment.getState();
    if (L == nullptr)
        return qeSetErrno(QE_EINVAL);
    // lua_cpcall gives the step args as light userdata at index 1. Whatever the step raises ends
    // here and is reported as QE_ENOMEM, including the failed object creation in registerApi; the
    // trace tells the cases apart.
    if (lua_cpcall(L, step, args) != 0) {
        const char* message = lua_tostring(L, -1);
        qeTrace("RendererSceneScript: %s: %s\n", what, message != nullptr ? message : "?");
        // The message belongs to Lua and may be collected once popped, so it is traced first.
        lua_pop(L, 1);
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

} // namespace

const QeRnScriptFormatRow* qeRnScriptFormatRow(uint32_t row)
{
    return row < QE_RN_SCRIPT_FORMAT_ROWS ? &kFormatRows[row] : nullptr;
}

int32_t qeRnScriptFormatRowOf(uint32_t code)
{
    // The first match wins: 0x20002000 is in rows 5 and 8 and gives 5.
    for (uint32_t row = 0; row < QE_RN_SCRIPT_FORMAT_ROWS; ++row)
        if (kFormatRows[row].code == code)
            return static_cast<int32_t>(row);
    return -1;
}

QeRendererSceneScript::~QeRendererSceneScript()
{
    // Null when construct never ran or could not make the array. The states are closed while the
    // array that lists them still exists.
    if (environments != nullptr) {
        QeScriptEnvironment::closeStates(*environments);
        qeDeleteFromPool(allocator, environments);
    }
}

QEerrno QeRendererSceneScript::construct(QeIAllocPool& pool, QeStorageManager* storageManager)
{
    if (environments != nullptr)
        return qeSetErrno(QE_EALREADY);
    allocator = &pool;
    storage = storageManager;
    // From here on a failure leaves the array in place, and the destructor releases what was made.
    environments = qeNewFromPool<QeArray<QeScriptEnvironment*>>(&pool, pool);
    if (environments == nullptr)
        return qeSetErrno(QE_ENOMEM);
    environment = qeScriptCreateEnvironment(*environments, "renderer", &pool);
    if (environment == nullptr)
        return qeSetErrno(QE_ENOMEM);
    return environment->createState();
}

QEerrno QeRendererSceneScript::run(const char* text, size_t length, const char* chunkName)
{
    // Refuses to run before construct has succeeded in opening the state.
    if (environment == nullptr || environment->getState() == nullptr)
        return qeSetErrno(QE_EINVAL);
    return environment->runChunk(text, length, chunkName);
}

QEerrno QeRendererSceneScript::load(const char* name)
{
    char path[260];
    // The prefix takes 17 characters, so "scene_setup.lua" gives a path of 32.
    if (qeStringFormat(path, sizeof(path), "renderer_scripts/%s", name) < 0)
        return qeSetErrno(QE_ENAMETOOLONG);
    if (storage == nullptr)
        return qeSetErrno(QE_EINVAL);
    uint64_t size = 0, stored = 0, rounded = 0;
    QeStorageRequestRef sizing = storage->requestFileSize(path, &size, &stored, &rounded);
    // Blocks the calling thread until the request ends. An empty request reference counts as out
    // of memory, here and for the read below.
    QEerrno err = sizing ? sizing->wait(QE_WAIT_INFINITE) : QE_ENOMEM;
    if (err != QE_OK)
        return qeSetErrno(err);
    // Starts as null so that the clean-up can tell whether the read delivered a buffer.
    QeStorageBuffer buffer = {nullptr, 0};
    QeStorageRequestRef reading = storage->requestRead(path, allocator, &buffer, 0, 0, 0, 0, 16);
    err = reading ? reading->wait(QE_WAIT_INFINITE) : QE_ENOMEM;
    // The request's result is passed as the text length, so the buffer needs no terminator. The
    // chunk is named by name, without the folder.
    if (err == QE_OK)
        err = run(static_cast<const char*>(buffer.data), static_cast<size_t>(reading->getResult()), name);
    // Reached after a failed read or a failed script too, so the buffer is returned to the
    // allocator on each of these paths.
    if (buffer.data != nullptr)
        allocator->deallocate(buffer.data);
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QEerrno QeRendererSceneScript::registerLuaApi(QeScriptEnvironment& environment, QeRendererSceneScriptBindings& bindings)
{
    // args may live on this stack frame because the protected call ends before the function
    // returns. The records behind bindings are different: the globals keep pointing at them.
    RegisterArgs args = {&bindings};
    return protectedStep(environment, registerApi, &args, "registering the script interface");
}

QEerrno QeRendererSceneScript::publishShadowSetup(QeScriptEnvironment& environment, const QeRnShadowSetup* setup)
{
    // Shadow globals from an earlier call stay as they are.
    if (setup == nullptr)
        return QE_OK;
    // The cast only satisfies lua_cpcall's parameter type; publishShadows reads the set-up as
    // const.
    return protectedStep(environment, publishShadows, const_cast<QeRnShadowSetup*>(setup), "publishing the shadow set-up");
}

QEerrno QeRendererSceneScript::pushBackBufferSize(QeScriptEnvironment& environment, uint32_t width, uint32_t height)
{
    BackBufferArgs args = {width, height};
    return protectedStep(environment, pushBackBuffer, &args, "setting the back-buffer size");
}

QeRendererSceneScript::Binding* QeRendererSceneScriptBindings::getRecord(uint32_t index)
{
    // Same order as the table in kinds(), with registration added as index 10. Index 11 and above
    // give null.
    QeRendererSceneScript::Binding* records[] = {&renderTarget, &renderTargetLayoutRegion, &renderTargetLayoutGroup,
                                                 &renderTargetSet, &globalSamplerContext, &camera, &viewport,
                                                 &postProcess, &scene, &scope, &registration};
    return index < sizeof(records) / sizeof(records[0]) ? records[index] : nullptr;
}

// The loop includes index 10, the registration record, through which registerApi finds the device.
// Call this before registerLuaApi, or no format constants are published.
void QeRendererSceneScriptBindings::setSceneManager(QeRnSceneManager* manager)
{
    // Every record but the scopes' reaches the scene manager.
    for (uint32_t i = 0; i <= KIND_COUNT; ++i)
        if (getRecord(i) != &scope)
            getRecord(i)->sceneManager = manager;
}

// Three records receive the system; in the others parameters keeps its null default.
void QeRendererSceneScriptBindings::setParameterSystem(QeRnParameterSystem* system)
{
    renderTarget.parameters = system;
    scene.parameters = system;
    scope.parameters = system;
}

// Covers all eleven records, so isReloadMode can read the registration record alone and still
// speak for the rest.
void QeRendererSceneScriptBindings::setReloadMode(bool on)
{
    for (uint32_t i = 0; i <= KIND_COUNT; ++i)
        getRecord(i)->reload = on ? 1 : 0;
}

} // namespace qevo
