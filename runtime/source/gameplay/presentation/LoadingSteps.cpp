// The loading step kinds.
#include "gameplay/presentation/LoadingSteps.h"

#include "base/core/QeRunFailure.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/world_control/QeWorldControlModule.h"
#include "engine/systems/world_control/QeWorldLoader.h"
#include "gameplay/GameCoreSystems.h"
#include "gameplay/GameModule.h"
#include "gameplay/GameRenderModule.h"
#include "gameplay/race/RaceSystems.h"

#include <cstdio>

namespace game {

using namespace qevo;

// The world control module once it is set up (it has its asset-group table); else null.
static QeWorldControlModule* worldControlOf(GameModule* owner)
{
    QeWorldControlModule* control = owner != nullptr ? owner->getWorldControl() : nullptr;
    return control != nullptr && control->getAssetGroups() != nullptr ? control : nullptr;
}

const char* describeLoadError(QEerrno code)
{
    switch (code) {
    case QE_ENOENT: return "no such file";
    case QE_EIO: return "the file is damaged or cannot be read";
    case QE_ENOMEM: return "out of memory";
    case QE_EINVAL: return "malformed content";
    case QE_EFAULT: return "damaged content";
    case QE_EPERM: return "an empty section file, or a section no module takes";
    default: break;
    }
    static thread_local char text[24];
    snprintf(text, sizeof(text), "error %d", int(code));
    return text;
}

bool failAssetGroup(const char* group, QEerrno code)
{
    // Loads cut short by an exit already asked for are not a damaged install.
    if (QeApplication2::exitPending())
        return false;
    qeFailRun("the asset group \"%s\" did not load: %s (%d; its bundle's line above names the file)", group,
              describeLoadError(code), int(code));
    return true;
}

AssetGroupLoadingStep::AssetGroupLoadingStep(QeIAllocPool& pool, const char* group, bool unload)
    : unloadWithSet(unload), handles(pool)
{
    setGroupName(group);
}

void AssetGroupLoadingStep::setGroupName(const char* group)
{
    qeStringCopy(groupName, group, sizeof(groupName));
}

void AssetGroupLoadingStep::onFailed(QEerrno code)
{
    handles.clear();
    if (optional) {
        qeTraceChannel("GAME", "Loading set: the optional asset group \"%s\" goes without (%d)\n", groupName, int(code));
        state = LOADING_STEP_LOADED;
        return;
    }
    failAssetGroup(groupName, code);
    failed = 1;
    state = LOADING_STEP_UNLOADED;
}

void AssetGroupLoadingStep::load(GameModule* module)
{
    failed = 0;
    owner = module;
    handles.clear();
    QeWorldControlModule* control = worldControlOf(module);
    const QEerrno err = control != nullptr ? control->loadAssetGroup(groupName, &handles) : QE_ENOENT;
    if (err != QE_OK) {
        qeTraceChannel("GAME", "Loading set: asset group \"%s\" cannot load (%d)\n", groupName, int(err));
        onFailed(err);
        return;
    }
    state = LOADING_STEP_LOADING;
}

void AssetGroupLoadingStep::unload(GameModule* module)
{
    QeWorldControlModule* control = worldControlOf(module);
    handles.clear();
    if (!unloadWithSet || control == nullptr || control->unloadAssetGroup(groupName, &handles) != QE_OK) {
        handles.clear();
        state = LOADING_STEP_UNLOADED;
        return;
    }
    owner = module;
    state = LOADING_STEP_UNLOADING;
}

void AssetGroupLoadingStep::tick(float)
{
    if (state != LOADING_STEP_LOADING && state != LOADING_STEP_UNLOADING)
        return;
    const QEerrno status = qeBundlesLoadStatus(handles);
    if (status == QE_EINPROGRESS)
        return;
    handles.clear();
    if (state == LOADING_STEP_UNLOADING) {
        state = LOADING_STEP_UNLOADED;
    } else if (status == QE_OK) {
        state = LOADING_STEP_LOADED;
    } else {
        qeTraceChannel("GAME", "Loading set: asset group \"%s\" failed (%d)\n", groupName, int(status));
        onFailed(status);
    }
}

void KartAssetsChoiceStep::load(GameModule* module)
{
    const GameEventStructureFacade* events = module != nullptr ? module->getEventStructure() : nullptr;
    const bool mirrored = events != nullptr && events->isCurrentEventMirrored();
    setGroupName(mirrored ? "kart_assets_mirrored" : "kart_assets_standard");
    AssetGroupLoadingStep::load(module);
}

void GameValuesReadyStep::load(GameModule* module)
{
    failed = 0;
    if (module != nullptr) {
        module->notifyGameValuesChanged();
        if (GameRenderModule* render = module->getGameRenderModule())
            render->notifyGameValuesChanged();
    }
    state = LOADING_STEP_LOADED;
}

void GameValuesReadyStep::unload(GameModule*)
{
    state = LOADING_STEP_UNLOADED;
}

void RaceWorldStep::load(GameModule* module)
{
    failed = 0;
    owner = module;
    QeWorldControlModule* control = worldControlOf(module);
    QeWorldLoader* loader = control != nullptr ? control->getLoader() : nullptr;
    const RaceManagerSystem* race = module != nullptr ? module->getRaceManager() : nullptr;
    if (loader == nullptr || race == nullptr) {
        failed = 1;
        state = LOADING_STEP_UNLOADED;
        return;
    }
    state = LOADING_STEP_LOADING;
    qeStringCopy(worldName, race->getWorldName(), sizeof(worldName));
    // Errors reach onLoaded at once, which fails the step.
    loader->start(race->getWorldName(), QeWorldCallback{&RaceWorldStep::onLoaded, this}, QeWorldCallback{nullptr, nullptr});
}

void RaceWorldStep::onLoaded(void* self, QEerrno result)
{
    RaceWorldStep* step = static_cast<RaceWorldStep*>(self);
    if (step->state != LOADING_STEP_LOADING)
        return;
    if (result == QE_OK) {
        step->state = LOADING_STEP_LOADED;
        return;
    }
    // The flow decides: a race whose world fails goes back to the front end; the front end's own
    // world failing ends the run.
    qeTraceChannel("GAME", "Loading set: the world \"%s\" failed to load: %s (%d)\n", step->worldName,
                   describeLoadError(result), int(result));
    step->failed = 1;
    step->state = LOADING_STEP_UNLOADED;
}

void RaceWorldStep::unload(GameModule* module)
{
    owner = module;
    QeWorldControlModule* control = worldControlOf(module);
    QeWorldLoader* loader = control != nullptr ? control->getLoader() : nullptr;
    state = LOADING_STEP_UNLOADING;
    // An idle loader (37) has nothing to stop; a refused request leaves nothing to wait for.
    const QEerrno err = loader != nullptr ? loader->stop(QeWorldCallback{&RaceWorldStep::onStopped, this}) : QE_EALREADY;
    if (err == QE_EALREADY || err == QE_ENOMEM)
        state = LOADING_STEP_UNLOADED;
}

void RaceWorldStep::onStopped(void* self, QEerrno)
{
    static_cast<RaceWorldStep*>(self)->state = LOADING_STEP_UNLOADED;
}

void ImmediateLoadingStep::load(GameModule*)
{
    failed = 0;
    state = LOADING_STEP_LOADED;
}

void ImmediateLoadingStep::unload(GameModule*)
{
    state = LOADING_STEP_UNLOADED;
}

} // namespace game
