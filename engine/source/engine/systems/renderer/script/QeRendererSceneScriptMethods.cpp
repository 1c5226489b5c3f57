// The declarations a pipeline script makes: each reads its table's fields (a missing field takes
// its default, a field of another type converts the way Lua converts it, a text that is no
// number reads 0), then finds or creates the scene manager's records. Outside reload mode a
// name that is taken creates and sets nothing; in reload mode targets, sets and viewports of
// an existing name are set up again and the other kinds are left as the load made them.
#include "engine/systems/renderer/script/QeRendererSceneScriptMethods.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeString.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnPostProcess.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "engine/systems/renderer/script/QeRendererSceneScript.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdio>
#include <cstring>

namespace qevo {

namespace {

// Turns the tables that a pipeline script passes from Lua into records of the scene manager. A
// declaring function gets its Binding from checkArguments, which carries the scene manager, the
// parameter system and the reload flag, then pulls fields out through the read helpers and finds
// or creates records by name. Because names are resolved at once, script order matters: a target
// set picks up only targets that already exist, and a scene only sets and targets that already
// exist. The read helpers leave the Lua stack as they found it, while the push helpers leave
// values that their caller must pop.
typedef QeRendererSceneScript::Binding Binding;

// Argument 1 must be the global of `type`, argument 2 a table.
Binding& checkArguments(lua_State* L, const QeObjectTypeInfo& type)
{
    // The userdata holds a pointer to the Binding, not the Binding itself, hence the double
    // indirection. A wrong argument raises a Lua error, which leaves the calling function, so
    // callers need no failure path.
    Binding* binding = *static_cast<Binding**>(luaL_checkudata(L, 1, type.getShortName()));
    luaL_checktype(L, 2, LUA_TTABLE);
    return *binding;
}

// Pushes t[key]; true when it is not nil (the value stays pushed either way).
bool pushField(lua_State* L, int t, const char* key)
{
    // A field set to false is not nil, so it counts as present and does not take the default.
    lua_getfield(L, t, key);
    return !lua_isnil(L, -1);
}

double readNumber(lua_State* L, int t, const char* key, double absent)
{
    // Presence decides on the default, not convertibility: "12" reads 12, while a table or a
    // boolean reads 0 even when the default is something else.
    const double value = pushField(L, t, key) ? lua_tonumber(L, -1) : absent;
    lua_pop(L, 1);
    return value;
}

float readFloat(lua_State* L, int t, const char* key, float absent)
{
    return static_cast<float>(readNumber(L, t, key, absent));
}

// Whole numbers from script text saturate at the 32-bit range (NaN reads 0) rather than taking
// a conversion the language leaves undefined.
int64_t toWhole(double value, double low, double high)
{
    // Only NaN differs from itself. It has to be caught here because both comparisons of the clamp
    // are false for NaN and would let it through to the cast.
    if (!(value == value))
        return 0;
    // The clamp runs in double, before the cast, so the cast sees only values that fit. The cast
    // then drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    value = value < low ? low : (value > high ? high : value);
    return static_cast<int64_t>(value);
}

int32_t readInt(lua_State* L, int t, const char* key, int32_t absent)
{
    return static_cast<int32_t>(toWhole(readNumber(L, t, key, absent), -2147483648.0, 2147483647.0));
}

// Sizes and counts: negative values read 0.
uint32_t readCount(lua_State* L, int t, const char* key, uint32_t absent)
{
    // Examples: -5 gives 0, and 5000000000 gives 4294967295 instead of wrapping to a small size.
    return static_cast<uint32_t>(toWhole(readNumber(L, t, key, absent), 0.0, 4294967295.0));
}

// Packed words (colours): negative values wrap as 32-bit patterns, so -1 is 0xFFFFFFFF.
uint32_t readWord(lua_State* L, int t, const char* key, uint32_t absent)
{
    // The range joins the signed and unsigned 32-bit ranges, so a script may write the same word
    // either way: -1 and 4294967295 both end as 0xFFFFFFFF. The step through int64_t is what makes
    // the negative half wrap in a defined way.
    return static_cast<uint32_t>(toWhole(readNumber(L, t, key, absent), -2147483648.0, 4294967295.0));
}

bool readBool(lua_State* L, int t, const char* key, bool absent)
{
    // Lua's truth rule applies: only nil and false are false, so a field written as 0 or as an
    // empty text reads true.
    const bool value = pushField(L, t, key) ? lua_toboolean(L, -1) != 0 : absent;
    lua_pop(L, 1);
    return value;
}

// 1 true, 0 false, -1 absent.
int readOptionalBool(lua_State* L, int t, const char* key)
{
    // The third value lets readClearFlags tell a switch set to false, which overrides the finer
    // switches, from one left out, which defers to them.
    const int value = pushField(L, t, key) ? (lua_toboolean(L, -1) ? 1 : 0) : -1;
    lua_pop(L, 1);
    return value;
}

// Texts are cut to 31 characters; a number converts to its text, other types read empty.
// Returns whether the field was present.
bool readText(lua_State* L, int t, const char* key, QeFixedString32& out)
{
    // The result reports presence, not usable text: a field holding a table returns true with an
    // empty text.
    const bool present = pushField(L, t, key);
    const char* text = present ? lua_tostring(L, -1) : nullptr;
    // The text must be copied before the pop, since Lua owns the characters and may collect them
    // once nothing on the stack refers to them. A number is converted in its stack slot, so the
    // script's table keeps its number.
    out.init(text != nullptr ? text : "");
    lua_pop(L, 1);
    return present;
}

// Reads element i (1-based) of the array at t as a text.
void readElementText(lua_State* L, int t, int i, QeFixedString32& out)
{
    lua_rawgeti(L, t, i);
    const char* text = lua_tostring(L, -1);
    out.init(text != nullptr ? text : "");
    lua_pop(L, 1);
}

// Kinds the load makes once: outside reload mode, the record named by the table's "name"; null
// in reload mode or when the name is taken.
template <class R>
R* createOnce(lua_State* L, Binding& b, R* (QeRnSceneManager::*create)(const char*))
{
    // Reload is tested before the name is read, so in reload mode the callers get null and return
    // without touching the existing record.
    if (b.reload != 0)
        return nullptr;
    QeFixedString32 name;
    readText(L, 2, "name", name);
    return (b.sceneManager->*create)(name.c_str());
}

int absoluteIndex(lua_State* L, int index)
{
    // Fixes a relative index so that it survives later pushes: with five values on the stack, -1
    // becomes 5. It is meant for ordinary stack slots, not for Lua's pseudo-indices.
    return index > 0 ? index : lua_gettop(L) + index + 1;
}

} // namespace

// Reads and checks the whole table before it registers or creates anything, so a bad format row
// raises its error with no record made. On reload an existing target is set up again in place,
// which keeps pointers to it valid; a name new to the reload is created.
int qeRnScriptDeclareRenderTarget(lua_State* L)
{
    Binding& b = checkArguments(L, QeRendererSceneScript::ScriptRenderTarget::typeInfo);
    QeFixedString32 name, symbol, scope;
    readText(L, 2, "name", name);
    const int32_t row = readInt(L, 2, "format", 0);
    // The sign is tested first because a negative row would turn into a huge unsigned index. A
    // missing format field selects row 0.
    const QeRnScriptFormatRow* format = row >= 0 ? qeRnScriptFormatRow(static_cast<uint32_t>(row)) : nullptr;
    if (format == nullptr)
        return luaL_error(L, "RenderTarget: %s: format %d names no format row", name.c_str(), static_cast<int>(row));
    const uint32_t width = readCount(L, 2, "width", 0);
    const uint32_t height = readCount(L, 2, "height", 0);
    uint32_t mipCount = readCount(L, 2, "mipCount", 1);
    if (mipCount == 0)
        mipCount = 1;
    // An explicit mipCount of 0, or a negative one, which readCount turns into 0, has been raised
    // to 1 by now, so the setup never gets an empty mip chain.
    const uint32_t msaaLevel = readCount(L, 2, "msaaLevel", 0);
    readText(L, 2, "shaderSymbol", symbol);
    const bool hasScope = readText(L, 2, "scope", scope);

    // Symbols are registered during the first load only; a reload hands the symbol to setup
    // without registering it again.
    if (b.reload == 0 && symbol.c_str()[0] != '\0' && b.parameters != nullptr)
        b.parameters->registerShaderSymbol(symbol.c_str());
    // Three outcomes: no scope field gives 0, a known scope gives its own index, and a named scope
    // that cannot be found, or one named while there is no parameter system, gives -1.
    int32_t scopeIndex = 0;
    if (hasScope) {
        const QeRnScopeEntry* entry = b.parameters != nullptr ? b.parameters->findScope(scope.c_str()) : nullptr;
        scopeIndex = entry != nullptr ? static_cast<int32_t>(entry->scopeIndex) : -1;
    }
    QeRnRenderTarget* target = b.reload != 0 ? b.sceneManager->findRenderTarget(name.c_str()) : nullptr;
    if (target == nullptr)
        target = b.sceneManager->createRenderTarget(name.c_str());
    // The target is null here when creation was refused, as for a taken name outside reload mode;
    // the script then carries on without an error.
    if (target != nullptr)
        target->setup(format->kind, width, height, 1, format->code, msaaLevel, mipCount, symbol.c_str(), scopeIndex);
    return 0;
}

// Gathers the names and clear values first, then resolves the names against existing targets. The
// targets must therefore be declared before the set that uses them.
int qeRnScriptDeclareRenderTargetSet(lua_State* L)
{
    Binding& b = checkArguments(L, QeRendererSceneScript::ScriptRenderTargetSet::typeInfo);
    QeFixedString32 name, colour[4], depth;
    bool restoreColour[4];
    readText(L, 2, "name", name);
    for (uint32_t i = 0; i < 4; ++i) {
        char key[32];
        // Builds the field names colour0 to colour3 and restoreColour0 to restoreColour3, so the
        // digit in the script is also the slot passed to setColourTarget.
        snprintf(key, sizeof(key), "colour%u", i);
        readText(L, 2, key, colour[i]);
        snprintf(key, sizeof(key), "restoreColour%u", i);
        restoreColour[i] = readBool(L, 2, key, false);
    }
    readText(L, 2, "depth", depth);
    const bool restoreDepth = readBool(L, 2, "restoreDepth", false);
    const uint32_t clearColour = readWord(L, 2, "clearColour", 0);
    const float clearDepth = readFloat(L, 2, "clearDepth", 1.0f);
    const uint32_t clearStencil = readWord(L, 2, "clearStencil", 0);

    QeRnRenderTargetSet* set = b.reload != 0 ? b.sceneManager->findRenderTargetSet(name.c_str()) : nullptr;
    if (set == nullptr)
        set = b.sceneManager->createRenderTargetSet(name.c_str());
    if (set == nullptr)
        return 0;
    // A slot whose name finds no target is skipped, not cleared. On reload such a slot gets no
    // call here, so removing a colour from the script does not by itself detach the earlier
    // target.
    for (uint32_t i = 0; i < 4; ++i)
        if (QeRnRenderTarget* target = b.sceneManager->findRenderTarget(colour[i].c_str()))
            set->setColourTarget(target, i, restoreColour[i]);
    if (QeRnRenderTarget* target = b.sceneManager->findRenderTarget(depth.c_str()))
        set->setDepthTarget(target, restoreDepth);
    // Unlike the attachments, the clear values are overwritten on each successful pass, so a field
    // dropped from the script goes back to its default on reload.
    set->clearColour = clearColour;
    set->clearDepth = clearDepth;
    set->clearStencil = clearStencil;
    return 0;
}

int qeRnScriptDeclareSamplerContext(lua_State* L)
{
    Binding& b = checkArguments(L, QeRendererSceneScript::ScriptGlobalSamplerContext::typeInfo);
    QeFixedString32 name;
    readText(L, 2, "name", name);
    // Behaves the same in both modes: an unnamed context is ignored and an existing one is left
    // alone, so repeating the declaration has no effect.
    if (name.c_str()[0] != '\0' && b.sceneManager->findSamplerContext(name.c_str()) == 0)
        b.sceneManager->createSamplerContext(name.c_str());
    return 0;
}

// Creates the camera by name, then applies the projection tables it finds. With both present, both
// setters run and the perspective one runs last; with neither, the camera stays as createCamera
// left it.
int qeRnScriptDeclareCamera(lua_State* L)
{
    Binding& b = checkArguments(L, QeRendererSceneScript::ScriptCamera::typeInfo);
    QeRnSceneCamera* camera = createOnce(L, b, &QeRnSceneManager::createCamera);
    if (camera == nullptr)
        return 0;
    lua_getfield(L, 2, "orthographic");
    if (lua_istable(L, -1)) {
        // The absolute index is taken because the reads below push values of their own. The pop
        // after the block also runs when the field was missing, since lua_getfield pushes nil in
        // that case.
        const int t = lua_gettop(L);
        camera->setOrthographic(readFloat(L, t, "left", 0.0f), readFloat(L, t, "top", 0.0f), readFloat(L, t, "right", 0.0f),
                                readFloat(L, t, "bottom", 0.0f), readFloat(L, t, "near", 0.0f), readFloat(L, t, "far", 0.0f));
    }
    lua_pop(L, 1);
    lua_getfield(L, 2, "perspective");
    if (lua_istable(L, -1)) {
        const int t = lua_gettop(L);
        camera->setPerspective(readFloat(L, t, "fov", 0.0f), readFloat(L, t, "near", 0.0f), readFloat(L, t, "far", 0.0f),
                               readFloat(L, t, "pixelAspect", 1.0f));
    }
    lua_pop(L, 1);
    return 0;
}

int qeRnScriptDeclareViewport(lua_State* L)
{
    Binding& b = checkArguments(L, QeRendererSceneScript::ScriptViewport::typeInfo);
    QeFixedString32 name;
    readText(L, 2, "name", name);
    const float left = readFloat(L, 2, "left", 0.0f), top = readFloat(L, 2, "top", 0.0f);
    const float right = readFloat(L, 2, "right", 0.0f), bottom = readFloat(L, 2, "bottom", 0.0f);
    const float width = readFloat(L, 2, "width", 0.0f), height = readFloat(L, 2, "height", 0.0f);
    QeRnViewport* viewport = b.reload != 0 ? b.sceneManager->findViewport(name.c_str()) : nullptr;
    if (viewport == nullptr)
        viewport = b.sceneManager->createViewport(name.c_str());
    if (viewport == nullptr)
        return 0;
    // Width and height count only as a pair. With left 0, top 0, width 640 and no height, the
    // edges are used instead, so right and bottom must then be given; if both sizes are non-zero,
    // right and bottom are ignored.
    if (width != 0.0f && height != 0.0f)
        viewport->set(left, top, width, height);
    else
        viewport->setFromEdges(left, top, right, bottom);
    return 0;
}

// Walks the mapping table twice, first to count its pairs and then to copy them into one block of
// records. Lua leaves the order of a walk over named keys unspecified, so the records come in no
// order a script can rely on.
int qeRnScriptDeclarePostProcess(lua_State* L)
{
    Binding& b = checkArguments(L, QeRendererSceneScript::ScriptPostProcess::typeInfo);
    if (b.reload != 0)
        return 0;
    QeFixedString32 name, description;
    readText(L, 2, "name", name);
    readText(L, 2, "description", description);
    uint32_t count = 0;
    QeRnPostProcessMapping* records = nullptr;
    lua_getfield(L, 2, "mapping");
    const int mapping = lua_gettop(L);
    if (lua_istable(L, mapping)) {
        lua_pushnil(L);
        // Counting stops at 65535 pairs. Popping only the value leaves the key on the stack, where
        // lua_next needs it to find the following pair.
        while (lua_next(L, mapping) != 0 && count < 0xFFFFu) {
            ++count;
            lua_pop(L, 1);
        }
        lua_settop(L, mapping); // an early stop leaves a key behind
        // Lua's own memory: collected with everything else if the copy below raises.
        records = static_cast<QeRnPostProcessMapping*>(lua_newuserdata(L, count * sizeof(QeRnPostProcessMapping) + 1));
        // From here the userdata sits at mapping + 1 and the walk works above it. The fill tests
        // its bound before calling lua_next, so it can never write past the block that the count
        // sized.
        uint32_t filled = 0;
        lua_pushnil(L);
        while (filled < count && lua_next(L, mapping) != 0) {
            // Copies: lua_tostring on the key itself would change it under lua_next.
            lua_pushvalue(L, -2);
            // The stack now holds the key, the value and the copy of the key, so -1 is the copy
            // and -2 the value. Converting the value in place is harmless, because only the key
            // steers the walk.
            const char* key = lua_tostring(L, -1);
            const char* value = lua_tostring(L, -2);
            QeRnPostProcessMapping& r = records[filled++];
            memset(&r, 0, sizeof(r));
            // Copying one byte less than the field into zeroed memory guarantees a terminator;
            // longer texts are cut.
            strncpy(r.key, key != nullptr ? key : "", sizeof(r.key) - 1);
            strncpy(r.value, value != nullptr ? value : "", sizeof(r.value) - 1);
            lua_pop(L, 2);
        }
        // Drops a key left by the bound while keeping the userdata on the stack, so the collector
        // cannot free the records before setup has read them.
        lua_settop(L, mapping + 1);
        count = filled;
    }
    QeRnPostProcess* post = b.sceneManager->createPostProcess(name.c_str());
    if (post != nullptr)
        post->setup(description.c_str(), records, count);
    // Releases the mapping table and the records only after setup. Without a mapping table, setup
    // gets a null pointer and a count of 0.
    lua_settop(L, 2);
    return 0;
}

int qeRnScriptDeclareScope(lua_State* L)
{
    Binding& b = checkArguments(L, QeRendererSceneScript::ScriptParameterSystem::typeInfo);
    // Scopes are added during the first load only. Render targets and scenes look scopes up by
    // name, so a scope has to be declared before them.
    if (b.reload == 0 && b.parameters != nullptr) {
        QeFixedString32 name;
        readText(L, 2, "name", name);
        b.parameters->addScope(name.c_str());
    }
    lua_settop(L, 0);
    return 0;
}

int qeRnScriptAcceptAnything(lua_State*)
{
    // Takes whatever it is given without checking arguments, so a script that uses these calls
    // keeps running and nothing is recorded.
    return 0;
}

namespace {

uint32_t sortTypeOf(const char* text)
{
    // The position in this table is the value stored in the scene, so reordering it changes the
    // meaning of the scripts: "FrontToBack" gives 2. An unknown or missing text gives 0, the same
    // as "MaterialStandard".
    static const char* const kSortTypes[] = {"MaterialStandard", "BackToFront", "FrontToBack", "UIBackToFront2d",
                                             "UIBackToFront3d"};
    for (uint32_t i = 0; i < sizeof(kSortTypes) / sizeof(kSortTypes[0]); ++i)
        if (strcmp(text, kSortTypes[i]) == 0)
            return i;
    return 0;
}

// Clear flags: enableClear sets all six; else enableClearColour the four colour flags (else one
// each, true when absent) and enableClearDepthStencil both others (else one each).
void readClearFlags(lua_State* L, int t, QeRnScene::Setup& s)
{
    const int all = readOptionalBool(L, t, "enableClear");
    if (all >= 0) {
        // The byte fill works because the flag is exactly 0 or 1. The early return makes the
        // general switch final: enableClear = false wins even over enableClearColour0 = true.
        memset(s.clearColour, all, sizeof(s.clearColour));
        s.clearDepth = s.clearStencil = static_cast<uint8_t>(all);
        return;
    }
    const int colour = readOptionalBool(L, t, "enableClearColour");
    for (uint32_t i = 0; i < 4; ++i) {
        char key[32];
        snprintf(key, sizeof(key), "enableClearColour%u", i);
        s.clearColour[i] = colour >= 0 ? static_cast<uint8_t>(colour) : (readBool(L, t, key, true) ? 1 : 0);
    }
    const int depthStencil = readOptionalBool(L, t, "enableClearDepthStencil");
    s.clearDepth = depthStencil >= 0 ? static_cast<uint8_t>(depthStencil) : (readBool(L, t, "enableClearDepth", true) ? 1 : 0);
    s.clearStencil =
        depthStencil >= 0 ? static_cast<uint8_t>(depthStencil) : (readBool(L, t, "enableClearStencil", true) ? 1 : 0);
}

template <class R>
R* findOrCreate(QeRnSceneManager& m, const QeFixedString32& name, R* (QeRnSceneManager::*find)(const char*) const,
                R* (QeRnSceneManager::*create)(const char*))
{
    // An empty name means that the script named nothing, so no nameless record is made. A real
    // name that is unknown creates a bare record. A camera should thus be declared before a scene
    // names it: a later declaration finds the name taken and sets no projection.
    if (name.c_str()[0] == '\0')
        return nullptr;
    R* found = (m.*find)(name.c_str());
    return found != nullptr ? found : (m.*create)(name.c_str());
}

QeRnViewport* fullscreenViewport(QeRnSceneManager& m)
{
    QeRnViewport* v = m.findViewport("fullscreen");
    return v != nullptr ? v : m.createViewport("fullscreen");
}

// The technique names: the array "techniques", else the one text "technique". Their count.
uint32_t readTechniqueNames(lua_State* L, int t, QeFixedString32 (&techniques)[QeRnScene::MAX_TECHNIQUES])
{
    uint32_t techniqueCount = 0;
    lua_getfield(L, t, "techniques");
    // A table in "techniques" wins even when it is empty, and "technique" is then not read.
    // Entries beyond MAX_TECHNIQUES are dropped. The argument t must be absolute, because the
    // pushed field is still on the stack when "technique" is read.
    if (lua_istable(L, -1)) {
        const int n = static_cast<int>(lua_objlen(L, -1));
        for (int i = 1; i <= n && techniqueCount < QeRnScene::MAX_TECHNIQUES; ++i)
            readElementText(L, lua_gettop(L), i, techniques[techniqueCount++]);
    } else if (readText(L, t, "technique", techniques[0])) {
        techniqueCount = 1;
    }
    lua_pop(L, 1);
    return techniqueCount;
}

// The scene-type bits of the array "flags"; unknown types add none.
uint32_t readSceneTypeMask(lua_State* L, int t, QeRnSceneManager& m)
{
    uint32_t mask = 0;
    lua_getfield(L, t, "flags");
    if (lua_istable(L, -1)) {
        const int n = static_cast<int>(lua_objlen(L, -1));
        for (int i = 1; i <= n; ++i) {
            QeFixedString32 flag;
            readElementText(L, lua_gettop(L), i, flag);
            // The types add up by OR, so their order and repeats do not matter.
            mask |= qeRnIdBitOrZero(m.getSceneTypes().find(flag.c_str()));
        }
    }
    lua_pop(L, 1);
    return mask;
}

// Pushes the field "scopes" and, when it is a table, an array of its texts (kept in
// *scopeNames, their count in *scopeCount). The names stay valid while the table stays on the
// stack; the caller pops back below the returned index.
int pushScopeNames(lua_State* L, int t, const char*** scopeNames, uint32_t* scopeCount)
{
    *scopeNames = nullptr;
    *scopeCount = 0;
    lua_getfield(L, t, "scopes");
    const int scopes = lua_gettop(L);
    if (lua_istable(L, scopes)) {
        // Sized for the full array plus one, so an empty array still gets a block. Entries that
        // are not strings are skipped and the rest packed together, so the count can be lower than
        // n.
        const uint32_t n = static_cast<uint32_t>(lua_objlen(L, scopes));
        *scopeNames = static_cast<const char**>(lua_newuserdata(L, (n + 1) * sizeof(const char*)));
        for (uint32_t i = 1; i <= n; ++i) {
            lua_rawgeti(L, scopes, static_cast<int>(i));
            // Numbers are refused on purpose: converting one would make a string held only by the
            // stack slot, and the pointer could dangle after the pop. A real string stays alive
            // through the scopes table.
            const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
            lua_pop(L, 1);
            if (text != nullptr)
                (*scopeNames)[(*scopeCount)++] = text;
        }
    }
    // The field is on the stack even when it was nil, so the caller can always cut the stack to
    // one below this index.
    return scopes;
}

// One scene table at index t: read, resolve names, create, append to the list.
void declareScene(lua_State* L, int t, Binding& b, QeRnSceneList& list)
{
    QeRnSceneManager& m = *b.sceneManager;
    QeFixedString32 name, condition, camera, poi, viewport, callback, targetSet, resolve, sampler, sortType;
    readText(L, t, "name", name);
    readText(L, t, "condition", condition);
    readText(L, t, "camera", camera);
    readText(L, t, "poi", poi);
    readText(L, t, "viewport", viewport);
    readText(L, t, "callback", callback);
    readText(L, t, "renderTargetSet", targetSet);
    readText(L, t, "resolveTarget", resolve);
    readText(L, t, "globalSamplerContext", sampler);
    readText(L, t, "sortType", sortType);

    QeRnScene::Setup s;
    s.drawCallBufferSize = readCount(L, t, "scbSize", 0);
    s.userData = readWord(L, t, "userData", 0);
    s.sortType = sortTypeOf(sortType.c_str());
    readClearFlags(L, t, s);
    s.begin = readBool(L, t, "enableBegin", true) ? 1 : 0;
    s.end = readBool(L, t, "enableEnd", true) ? 1 : 0;
    QeFixedString32 techniques[QeRnScene::MAX_TECHNIQUES];
    const uint32_t techniqueCount = readTechniqueNames(L, t, techniques);
    // Adds to whatever mask Setup starts with instead of replacing it.
    s.sceneTypeMask |= readSceneTypeMask(L, t, m);
    const char** scopeNames = nullptr;
    uint32_t scopeCount = 0;
    const int scopes = pushScopeNames(L, t, &scopeNames, &scopeCount);

    // Conditions, callbacks, cameras and techniques are created on demand, whereas target sets and
    // resolve targets are only looked up. This happens before createScene, so the records made
    // here remain even if the scene itself is refused.
    s.condition = findOrCreate(m, condition, &QeRnSceneManager::findCondition, &QeRnSceneManager::createCondition);
    s.callback = findOrCreate(m, callback, &QeRnSceneManager::findCallback, &QeRnSceneManager::createCallback);
    s.camera = findOrCreate(m, camera, &QeRnSceneManager::findCamera, &QeRnSceneManager::createCamera);
    s.poiCamera = findOrCreate(m, poi, &QeRnSceneManager::findCamera, &QeRnSceneManager::createCamera);
    s.viewport = viewport.c_str()[0] != '\0' ? m.findViewport(viewport.c_str()) : nullptr;
    if (s.viewport == nullptr)
        s.viewport = fullscreenViewport(m);
    s.targetSet = m.findRenderTargetSet(targetSet.c_str());
    s.resolveTarget = m.findRenderTarget(resolve.c_str());
    for (uint32_t i = 0; i < techniqueCount; ++i) {
        QeRnSceneTechnique* technique =
            findOrCreate(m, techniques[i], &QeRnSceneManager::findTechnique, &QeRnSceneManager::createTechnique);
        // Skipping null results keeps the technique array dense: an empty name between two others
        // leaves no gap.
        if (technique != nullptr)
            s.techniques[s.techniqueCount++] = technique;
    }
    s.samplerContext = m.findSamplerContext(sampler.c_str());
    s.scopeList = b.parameters != nullptr ? b.parameters->getScopeList(scopeNames, scopeCount) : nullptr;
    // The stack may be cut only now, since getScopeList has just read names that belong to the
    // scopes table.
    lua_settop(L, scopes - 1);

    QeRnScene* scene = m.createScene(name.c_str());
    if (scene == nullptr)
        return;
    // Appending after the last entry keeps the scenes in script order.
    list.insertAfter(scene, list.last());
    const uint32_t id = m.findOrAddSceneId(scene->name.c_str());
    // Ids start at 1 and 0 means that none was given, hence the subtraction: id 1 is bit 0 of word
    // 0, id 32 is bit 31 of word 0, and id 33 is bit 0 of word 1.
    if (id != 0)
        s.sceneIdMask[(id - 1) / 32] = 1u << ((id - 1) % 32);
    scene->setup(s);
}

} // namespace

// Creates one scene list and fills it from the array part of the table, whose entries are scenes
// or groups of scenes. In reload mode, or if the list's name is taken, no entry is looked at. An
// entry of the wrong type raises an error, but scenes declared before it stay in the list.
int qeRnScriptListScenes(lua_State* L)
{
    Binding& b = checkArguments(L, QeRendererSceneScript::ScriptScene::typeInfo);
    QeRnSceneList* list = createOnce(L, b, &QeRnSceneManager::createSceneList);
    if (list == nullptr)
        return 0;
    const int count = static_cast<int>(lua_objlen(L, 2));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, 2, i);
        const int entry = absoluteIndex(L, -1);
        if (!lua_istable(L, entry))
            return luaL_argerror(L, 2, "scene entries are tables");
        // Scene fields are stored under names, so a scene's array length is 0 and a non-zero
        // length marks a group. Only the elements of a group are read, not named fields on the
        // group itself.
        const int n = static_cast<int>(lua_objlen(L, entry));
        if (n == 0)
            declareScene(L, entry, b, *list);
        for (int j = 1; j <= n; ++j) {
            lua_rawgeti(L, entry, j);
            const int element = absoluteIndex(L, -1);
            if (!lua_istable(L, element))
                return luaL_argerror(L, 2, "scene group elements are tables");
            // An element with an array part of its own ends the group: in {A, B, {C}, D} only A
            // and B are declared. The element is popped before the break, so the pop after the
            // loop still removes the entry.
            const bool endsGroup = lua_objlen(L, element) != 0;
            if (!endsGroup)
                declareScene(L, element, b, *list);
            lua_pop(L, 1);
            if (endsGroup)
                break;
        }
        lua_pop(L, 1);
    }
    return 0;
}

} // namespace qevo
