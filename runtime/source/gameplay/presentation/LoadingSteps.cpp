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

namespace {

// The game's world control module behind the steps' questions.
class GameLoadStepWorldControl final : public LoadStepWorldControl {
public:
    QEerrno loadAssetGroup(const char* group, QeArray<QeBundleRequestRef>* bundles) override
    {
        return control->loadAssetGroup(group, bundles);
    }
    QEerrno unloadAssetGroup(const char* group, QeArray<QeBundleRequestRef>* bundles) override
    {
        return control->unloadAssetGroup(group, bundles);
    }
    QEerrno bundlesLoadStatus(const QeArray<QeBundleRequestRef>& bundles) override
    {
        return control->bundlesLoadStatus(bundles);
    }
    void blockExit() override { control->blockExit(); }
    QEerrno startWorld(const char* world, QeWorldCallback started, QeWorldCallback loaded) override
    {
        QeWorldLoader* loader = control->getLoader();
        if (loader != nullptr)
            return loader->start(world, started, loaded);
        started.call(QE_ENOENT);
        loaded.call(QE_ENOENT);
        return qeSetErrno(QE_ENOENT);
    }
    QEerrno stopWorld(QeWorldCallback stopped) override
    {
        QeWorldLoader* loader = control->getLoader();
        return loader != nullptr ? loader->stop(stopped) : QE_EALREADY;
    }

    QeWorldControlModule* control = nullptr;
};

GameLoadStepWorldControl s_gameWorld;
LoadStepWorldControl* s_worldOverride = nullptr;

} // namespace

LoadStepWorldControl* loadStepWorldControl(GameModule* owner)
{
    if (s_worldOverride != nullptr)
        return s_worldOverride;
    // Set up once it has its asset-group table.
    QeWorldControlModule* control = owner != nullptr ? owner->getWorldControl() : nullptr;
    if (control == nullptr || control->getAssetGroups() == nullptr)
        return nullptr;
    s_gameWorld.control = control;
    return &s_gameWorld;
}

void setLoadStepWorldControl(LoadStepWorldControl* control)
{
    s_worldOverride = control;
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

AssetGroupLoadStep::AssetGroupLoadStep(QeIAllocPool& pool, const char* group, bool unload)
    : unloadWithSet(unload), handles(pool)
{
    setGroupName(group);
}

void AssetGroupLoadStep::setGroupName(const char* group)
{
    qeStringCopy(groupName, group, sizeof(groupName));
}

void AssetGroupLoadStep::onFailed(QEerrno code)
{
    if (optional) {
        handles.clear();
        qeTraceChannel("GAME", "Loading set: the optional asset group \"%s\" goes without (%d)\n", groupName, int(code));
        state = LOADING_STEP_LOADED;
        return;
    }
    failAssetGroup(groupName, code);
    failed = 1;
    state = LOADING_STEP_UNLOADED;
}

void AssetGroupLoadStep::load(GameModule* module)
{
    if (state != LOADING_STEP_UNLOADED)
        return;
    failed = 0;
    owner = module;
    handles.clear();
    stopwatch.restart();
    stopwatch.setPaused(false);
    state = LOADING_STEP_LOADING;
    LoadStepWorldControl* control = loadStepWorldControl(module);
    const QEerrno err = control != nullptr ? control->loadAssetGroup(groupName, &handles) : QE_ENOENT;
    if (err != QE_OK) {
        qeTraceChannel("GAME", "Loading set: asset group \"%s\" cannot load (%d)\n", groupName, int(err));
        onFailed(err);
    }
}

void AssetGroupLoadStep::unload(GameModule* module)
{
    if (!unloadWithSet) {
        state = LOADING_STEP_UNLOADED; // the group stays loaded
        return;
    }
    if (state != LOADING_STEP_LOADED)
        return;
    owner = module;
    handles.clear();
    stopwatch.restart();
    stopwatch.setPaused(false);
    LoadStepWorldControl* control = loadStepWorldControl(module);
    if (control == nullptr || control->unloadAssetGroup(groupName, &handles) != QE_OK) {
        handles.clear();
        state = LOADING_STEP_UNLOADED;
        return;
    }
    state = LOADING_STEP_UNLOADING;
}

void AssetGroupLoadStep::tick(float)
{
    if (state != LOADING_STEP_LOADING && state != LOADING_STEP_UNLOADING)
        return;
    LoadStepWorldControl* control = loadStepWorldControl(owner);
    const QEerrno status = control != nullptr ? control->bundlesLoadStatus(handles) : QE_OK;
    if (status == QE_EINPROGRESS)
        return;
    stopwatch.setPaused(true);
    if (state == LOADING_STEP_UNLOADING) {
        handles.clear();
        state = LOADING_STEP_UNLOADED;
    } else if (status == QE_OK) {
        handles.clear();
        state = LOADING_STEP_LOADED;
    } else {
        // The list stays until the next request replaces it.
        qeTraceChannel("GAME", "Loading set: asset group \"%s\" failed (%d)\n", groupName, int(status));
        onFailed(status);
    }
}

QeArray<QeBundleRequestRef>& KartAssetVariantStep::bundlesOf(Variant variant)
{
    return variant == eMirrored ? mirroredBundles : standardBundles;
}

void KartAssetVariantStep::releaseBundles(Variant variant)
{
    bundlesOf(variant).clear();
}

// One request for a variant's group; a refused one ends the step as a failed bundle list would.
void KartAssetVariantStep::request(Variant variant, bool loading)
{
    const char* group = variant == eMirrored ? kMirroredGroup : kStandardGroup;
    QeArray<QeBundleRequestRef>& bundles = bundlesOf(variant);
    bundles.clear();
    LoadStepWorldControl* control = loadStepWorldControl(owner);
    const QEerrno err = control == nullptr ? QE_ENOENT
                        : loading          ? control->loadAssetGroup(group, &bundles)
                                           : control->unloadAssetGroup(group, &bundles);
    state = loading ? LOADING_STEP_LOADING : LOADING_STEP_UNLOADING;
    if (loading)
        failed = 0;
    if (err == QE_OK)
        return;
    qeTraceChannel("GAME", "Loading set: asset group \"%s\" cannot %s (%d)\n", group, loading ? "load" : "unload", int(err));
    if (loading) {
        failAssetGroup(group, err);
        failed = 1;
    }
    leaving = eNone;
    state = LOADING_STEP_UNLOADED;
}

void KartAssetVariantStep::load(GameModule* module)
{
    owner = module;
    const GameEventStructureFacade* events = module != nullptr ? module->getEventStructure() : nullptr;
    const bool mirrored = events != nullptr && events->isCurrentEventMirrored();
    switchTo(mirrored ? eMirrored : eStandard);
}

void KartAssetVariantStep::switchTo(Variant variant)
{
    if (variant == current) {
        state = variant != eNone ? LOADING_STEP_LOADED : LOADING_STEP_UNLOADED;
        return;
    }
    wanted = variant;
    if (variant == eNone) {
        const Variant loaded = current;
        leaving = eNone;
        if (loaded != eNone)
            request(loaded, false);
        state = LOADING_STEP_UNLOADING;
        return;
    }
    const Variant other = variant == eStandard ? eMirrored : eStandard;
    if (current == other) {
        leaving = other;
        request(other, false);
        return;
    }
    leaving = eNone;
    request(variant, true);
}

void KartAssetVariantStep::unload(GameModule*)
{
    state = LOADING_STEP_UNLOADED;
}

void KartAssetVariantStep::tick(float)
{
    if (state != LOADING_STEP_LOADING && state != LOADING_STEP_UNLOADING)
        return;
    LoadStepWorldControl* control = loadStepWorldControl(owner);
    if (wanted == eNone) {
        const Variant pending = current;
        if (pending != eNone && control != nullptr && control->bundlesLoadStatus(bundlesOf(pending)) == QE_EINPROGRESS)
            return;
        current = eNone;
        state = LOADING_STEP_UNLOADED;
        releaseBundles(eStandard);
        releaseBundles(eMirrored);
        return;
    }
    if (leaving != eNone) {
        const QEerrno status = control != nullptr ? control->bundlesLoadStatus(bundlesOf(leaving)) : QE_OK;
        if (status == QE_EINPROGRESS)
            return;
        releaseBundles(leaving);
        leaving = eNone;
        if (status != QE_OK) {
            state = LOADING_STEP_UNLOADED;
            return;
        }
        current = eNone;
        request(wanted, true);
        return;
    }
    const QEerrno status = control != nullptr ? control->bundlesLoadStatus(bundlesOf(wanted)) : QE_OK;
    if (status == QE_EINPROGRESS)
        return;
    if (status != QE_OK) {
        const char* group = wanted == eMirrored ? kMirroredGroup : kStandardGroup;
        qeTraceChannel("GAME", "Loading set: asset group \"%s\" failed (%d)\n", group, int(status));
        if (state == LOADING_STEP_LOADING) {
            failAssetGroup(group, status);
            failed = 1;
        }
        state = LOADING_STEP_UNLOADED;
        return;
    }
    current = wanted;
    state = LOADING_STEP_LOADED;
    releaseBundles(wanted);
}

void GameValuesRefreshStep::load(GameModule* module)
{
    failed = 0;
    if (module != nullptr) {
        module->notifyGameValuesChanged();
        if (GameRenderModule* render = module->getGameRenderModule())
            render->notifyGameValuesChanged();
    }
    state = LOADING_STEP_LOADED;
}

void GameValuesRefreshStep::unload(GameModule*)
{
    state = LOADING_STEP_UNLOADED;
}

void WorldLoadStep::load(GameModule* module)
{
    if (state != LOADING_STEP_UNLOADED)
        return;
    owner = module;
    state = LOADING_STEP_LOADING;
    failed = 0;
    const RaceManagerSystem* race = module != nullptr ? module->getRaceManager() : nullptr;
    qeStringCopy(worldName, race != nullptr ? race->getWorldName() : "", sizeof(worldName));
    stopwatch.restart();
    stopwatch.setPaused(false);
    LoadStepWorldControl* control = loadStepWorldControl(module);
    if (control == nullptr) {
        fail("start", QE_ENOENT);
        return;
    }
    control->blockExit();
    // A start the loader refuses at once has told both notifications, so the step is idle and
    // failed by now.
    control->startWorld(worldName, QeWorldCallback{&WorldLoadStep::onStarted, this},
                        QeWorldCallback{&WorldLoadStep::onLoaded, this});
}

void WorldLoadStep::fail(const char* what, QEerrno result)
{
    // The flow decides: a race whose world fails goes back to the front end; the front end's own
    // world failing ends the run.
    if (state == LOADING_STEP_LOADING)
        qeTraceChannel("GAME", "Loading set: the world \"%s\" failed to %s: %s (%d)\n", worldName, what,
                       describeLoadError(result), int(result));
    failed = 1;
    state = LOADING_STEP_UNLOADED;
}

void WorldLoadStep::onStarted(void* self, QEerrno result)
{
    if (result != QE_OK)
        static_cast<WorldLoadStep*>(self)->fail("start", result);
}

void WorldLoadStep::onLoaded(void* self, QEerrno result)
{
    WorldLoadStep* step = static_cast<WorldLoadStep*>(self);
    if (result != QE_OK) {
        step->fail("load", result);
        return;
    }
    if (step->state != LOADING_STEP_LOADING)
        return;
    step->state = LOADING_STEP_LOADED;
    step->stopwatch.setPaused(true); // the load time stays readable
}

void WorldLoadStep::unload(GameModule* module)
{
    if (state != LOADING_STEP_LOADED)
        return;
    owner = module;
    state = LOADING_STEP_UNLOADING;
    stopwatch.restart();
    stopwatch.setPaused(false);
    LoadStepWorldControl* control = loadStepWorldControl(module);
    // An idle loader (37) has nothing to stop.
    const QEerrno err = control != nullptr ? control->stopWorld(QeWorldCallback{&WorldLoadStep::onStopped, this}) : QE_EALREADY;
    if (err == QE_EALREADY)
        onStopped(this, QE_OK);
}

void WorldLoadStep::onStopped(void* self, QEerrno result)
{
    WorldLoadStep* step = static_cast<WorldLoadStep*>(self);
    if (result != QE_OK)
        return; // stays unloading
    step->stopwatch.setPaused(true);
    step->state = LOADING_STEP_UNLOADED;
    step->worldName[0] = '\0';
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
