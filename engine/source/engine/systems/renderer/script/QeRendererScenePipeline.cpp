// The pipeline's load, reload after a resize, and unload, in the renderer module's order.
#include "engine/systems/renderer/script/QeRendererScenePipeline.h"

#include "engine/systems/script/QeScriptEnvironment.h"
#include "renderer/scene/frame/QeRenderer.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/post/QeRnPostProcessSystem.h"

namespace qevo {

// Runs the script that declares the scene pipeline and keeps the graphics objects in step with it.
// load fills the manager's name tables and the bindings before the script runs, because the bound
// globals work through those bindings, and creates graphics objects only afterwards. reload
// repeats the script run in reload mode and then resizes the targets. A resize that comes too
// early waits in the pending fields until the end of load.
QeRendererScenePipeline::QeRendererScenePipeline(const QeRendererScenePipelineDesc& description) : desc(description) {}

QEerrno QeRendererScenePipeline::load()
{
    QeRnSceneManager& manager = *desc.sceneManager;
    if (desc.renderer != nullptr)
        desc.renderer->registerDefaultPassNames();
    else
        qeRnAddDefaultPassNames(manager.getPassTable());
    manager.registerBackBufferTarget();
    bindings.setSceneManager(&manager);
    if (desc.renderer != nullptr)
        desc.renderer->registerDefaultSceneIds();
    else
        qeRnAddDefaultSceneIds(manager.getSceneIds());
    bindings.setParameterSystem(desc.parameters);
    bindings.setReloadMode(false);

    QeScriptEnvironment* environment = desc.script->getEnvironment();
    QEerrno err = environment != nullptr ? QeRendererSceneScript::registerLuaApi(*environment, bindings) : QE_EINVAL;
    // Reached only after a successful registration, so environment is not null here.
    if (err == QE_OK)
        err = QeRendererSceneScript::publishShadowSetup(*environment, desc.shadows);
    const QEerrno ran = desc.script->load(desc.scriptName);
    manager.createGpuObjects();
    createPostProcesses();

    loaded = true;
    // The flag is cleared first, so a failed reload is not replayed by a later load. Its error
    // replaces both earlier results.
    if (resizePending) {
        resizePending = false;
        const QEerrno reloaded = reload(pendingWidth, pendingHeight);
        if (reloaded != QE_OK)
            return reloaded;
    }
    // The script's error wins: ran = 8 with err = 12 returns 8.
    return ran != QE_OK ? ran : err;
}

void QeRendererScenePipeline::unload()
{
    if (!loaded)
        return;
    QeRnSceneManager& manager = *desc.sceneManager;
    if (desc.postProcess != nullptr)
        desc.postProcess->releasePrograms();
    // Graphics objects go while their records still exist; clear comes last.
    manager.releaseGpuObjects();
    manager.getPassTable().clear();
    manager.clearSceneIds();
    manager.clear();
    loaded = false;
}

QEerrno QeRendererScenePipeline::resize(uint32_t width, uint32_t height)
{
    // Only the latest size is kept: 800x600 followed by 1280x720 replays just 1280x720.
    if (!loaded) {
        resizePending = true;
        pendingWidth = width;
        pendingHeight = height;
        return QE_OK;
    }
    return reload(width, height);
}

QEerrno QeRendererScenePipeline::reload(uint32_t width, uint32_t height)
{
    QeRnSceneManager& manager = *desc.sceneManager;
    // Target and script global both get the new size before the script runs, so sizes it derives
    // from backbuffer are current.
    manager.setBackBufferTarget(width, height);
    QeScriptEnvironment* environment = desc.script->getEnvironment();
    if (environment != nullptr)
        QeRendererSceneScript::pushBackBufferSize(*environment, width, height);
    bindings.setReloadMode(true); // until the next load
    // Intermediate images follow their sources' sizes: the programs are built again.
    if (desc.postProcess != nullptr)
        desc.postProcess->releasePrograms();
    const QEerrno ran = desc.script->load(desc.scriptName);
    manager.resizeRenderTargets();
    createPostProcesses();
    return ran;
}

void QeRendererScenePipeline::createPostProcesses()
{
    if (desc.postProcess == nullptr)
        return;
    QeRnSceneManager& manager = *desc.sceneManager;
    // Null when no such callback is declared; the programs are built regardless.
    if (QeRnSceneCallback* callback = manager.findCallback("post_process")) {
        callback->function = &qeRnPostProcessSceneCallback;
        callback->context = desc.renderer;
    }
    desc.postProcess->createPrograms();
}

} // namespace qevo
