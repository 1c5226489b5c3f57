// The render-pipeline script context: the "renderer" Lua environment, which lives as long as the
// object (globals a script sets survive from one run to the next), the script interface the
// pipeline scripts call (ten bound globals, the format constants, back buffer, platform and
// shadow globals), and the run of "renderer_scripts/<name>" read whole through the storage
// manager. Render thread only; the Lua state is used by this context alone.
#pragma once
#include "base/core/QeErrno.h"

#include <cstddef>
#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeObjectTypeInfo;
class QeRendererSceneScriptBindings;
class QeRnParameterSystem;
class QeRnSceneManager;
class QeScriptEnvironment;
class QeStorageManager;
struct QeRnShadowSetup;
template <class T>
class QeArray;

// One row of the format constants table: the value a script passes as a render target's format.
struct QeRnScriptFormatRow {
    uint32_t kind;        // the render-target kind
    const char* table;    // the Lua global table holding the constant
    const char* constant; // its name in that table
    uint32_t code;        // the graphics format code
};
static constexpr uint32_t QE_RN_SCRIPT_FORMAT_ROWS = 35;
const QeRnScriptFormatRow* qeRnScriptFormatRow(uint32_t row); // null past the table
int32_t qeRnScriptFormatRowOf(uint32_t code);                 // first row with the code, -1 when none

class QeRendererSceneScript {
public:
    static const QeObjectTypeInfo typeInfo; // "RnSnScript"

    // What every bound global's userdata points at: the objects its declarations reach and the
    // reload flag (set after a back-buffer resize: cameras, post-processes, scopes and scene
    // lists keep what the load made, targets, sets and viewports are set up again in place).
    struct Binding {
        QeRnSceneManager* sceneManager = nullptr;
        QeRnParameterSystem* parameters = nullptr;
        uint8_t reload = 0;
    };
    struct ScriptRenderTarget : Binding {
        static const QeObjectTypeInfo typeInfo; // "RnSnScRT"
    };
    struct ScriptRenderTargetLayoutRegion : Binding {
        static const QeObjectTypeInfo typeInfo; // "RnSnScRTLR"
    };
    struct ScriptRenderTargetLayoutGroup : Binding {
        static const QeObjectTypeInfo typeInfo; // "RnSnScRTLG"
    };
    struct ScriptRenderTargetSet : Binding {
        static const QeObjectTypeInfo typeInfo; // "RnSnScRTS"
    };
    struct ScriptGlobalSamplerContext : Binding {
        static const QeObjectTypeInfo typeInfo; // "RnSnScGSC"
    };
    struct ScriptCamera : Binding {
        static const QeObjectTypeInfo typeInfo; // "RnSnScCamera"
    };
    struct ScriptViewport : Binding {
        static const QeObjectTypeInfo typeInfo; // "RnSnScView"
    };
    struct ScriptPostProcess : Binding {
        static const QeObjectTypeInfo typeInfo; // "RnSnScPost"
    };
    struct ScriptScene : Binding {
        static const QeObjectTypeInfo typeInfo; // "RnSnScScene"
    };
    struct ScriptParameterSystem : Binding {
        static const QeObjectTypeInfo typeInfo; // "RnSnScParameterSystem"
    };

    QeRendererSceneScript() = default;
    ~QeRendererSceneScript(); // closes the Lua state
    QeRendererSceneScript(const QeRendererSceneScript&) = delete;
    QeRendererSceneScript& operator=(const QeRendererSceneScript&) = delete;

    // Creates the "renderer" environment on `allocator` and opens its Lua state; file buffers
    // come from `allocator` too. `storage` may be null when only run is used. 12 when the
    // environment or its state cannot be made; 37 when constructed already.
    QEerrno construct(QeIAllocPool& allocator, QeStorageManager* storage);
    QeScriptEnvironment* getEnvironment() const { return environment; }

    // Runs "renderer_scripts/" + name as a chunk named by name: 0; 14 when it does not compile;
    // 8 when it raises (what it declared before stays); 63 when the path does not fit in 260
    // characters; the storage manager's code when the file cannot be read.
    QEerrno load(const char* name);
    // Runs text as the chunk chunkName: 0, 14 or 8 as load.
    QEerrno run(const char* text, size_t length, const char* chunkName);

    // Metatables and methods of the ten kinds, their globals over `bindings` (which must outlive
    // the state), the format constants the device supports, backbuffer and platform. 12 when
    // the state runs out of memory part way (what was made stays).
    static QEerrno registerLuaApi(QeScriptEnvironment& environment, QeRendererSceneScriptBindings& bindings);
    // systemShadowMapTable, systemShadowPreFilterInterRtTable and systemShadowSetupTable; nothing
    // without a set-up.
    static QEerrno publishShadowSetup(QeScriptEnvironment& environment, const QeRnShadowSetup* setup);
    static QEerrno pushBackBufferSize(QeScriptEnvironment& environment, uint32_t width, uint32_t height);

private:
    QeIAllocPool* allocator = nullptr;
    QeStorageManager* storage = nullptr;
    QeArray<QeScriptEnvironment*>* environments = nullptr; // from allocator
    QeScriptEnvironment* environment = nullptr;            // "renderer"
};

// The ten binding records of one renderer module, one per Lua global, and the registration's
// own record {scene manager, reload flag} through which the device is reached.
class QeRendererSceneScriptBindings {
public:
    void setSceneManager(QeRnSceneManager* manager);
    void setParameterSystem(QeRnParameterSystem* system);
    void setReloadMode(bool on); // in every record at once
    bool isReloadMode() const { return registration.reload != 0; }
    QeRnSceneManager* getSceneManager() const { return registration.sceneManager; }
    // Record i of the ten in the order of the globals (renderTarget first, scope last); the
    // registration's own record at 10.
    QeRendererSceneScript::Binding* getRecord(uint32_t index);

    QeRendererSceneScript::ScriptRenderTarget renderTarget;
    QeRendererSceneScript::ScriptRenderTargetLayoutRegion renderTargetLayoutRegion;
    QeRendererSceneScript::ScriptRenderTargetLayoutGroup renderTargetLayoutGroup;
    QeRendererSceneScript::ScriptRenderTargetSet renderTargetSet;
    QeRendererSceneScript::ScriptGlobalSamplerContext globalSamplerContext;
    QeRendererSceneScript::ScriptCamera camera;
    QeRendererSceneScript::ScriptViewport viewport;
    QeRendererSceneScript::ScriptPostProcess postProcess;
    QeRendererSceneScript::ScriptScene scene;
    QeRendererSceneScript::ScriptParameterSystem scope;
    QeRendererSceneScript::Binding registration;
};

} // namespace qevo
