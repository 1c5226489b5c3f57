// Loading, reloading and unloading the render pipeline: the default names, the back-buffer
// target, the script run that declares the scene manager's objects and their graphics objects.
// A back-buffer resize while loaded runs "scene_setup.lua" again in reload mode and resizes the
// targets; one that arrives before the load is kept and applied after it. Render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "engine/systems/renderer/script/QeRendererSceneScript.h"

#include <cstdint>

namespace qevo {

class QeRenderer;
class QeRnParameterSystem;
class QeRnPostProcessSystem;
class QeRnSceneManager;
struct QeRnShadowSetup;

struct QeRendererScenePipelineDesc {
    QeRendererSceneScript* script = nullptr;       // constructed
    QeRnSceneManager* sceneManager = nullptr;
    QeRnParameterSystem* parameters = nullptr;     // may be null: no scopes, symbols or scope lists
    QeRenderer* renderer = nullptr;                // null: the renderer's default names without plugins
    const QeRnShadowSetup* shadows = nullptr;      // null: no shadow globals
    QeRnPostProcessSystem* postProcess = nullptr;  // null: no post-process programs
    const char* scriptName = "scene_setup.lua";
};

class QeRendererScenePipeline {
public:
    explicit QeRendererScenePipeline(const QeRendererScenePipelineDesc& desc);

    // The load steps; the result is the script run's (0, 14, 8 or the file's code): the load
    // goes on either way and the pipeline counts as loaded.
    QEerrno load();
    // Releases the graphics objects, empties the name tables and frees every record.
    void unload();
    // The back buffer is now width x height. Before the load: kept for after it. Result as load.
    QEerrno resize(uint32_t width, uint32_t height);

    bool isLoaded() const { return loaded; }
    QeRendererSceneScriptBindings& getBindings() { return bindings; }

private:
    QEerrno reload(uint32_t width, uint32_t height);
    // Points the scene callback "post_process" at the post-process system and builds its programs.
    void createPostProcesses();

    QeRendererScenePipelineDesc desc;
    QeRendererSceneScriptBindings bindings;
    bool loaded = false;
    bool resizePending = false;
    uint32_t pendingWidth = 0, pendingHeight = 0;
};

} // namespace qevo
