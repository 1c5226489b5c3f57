// The loading step kinds.
#include "gameplay/presentation/LoadingSteps.h"

#include "base/core/QeRunFailure.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/BannerDatabaseEntries.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/DriverInfoDatabaseEntry.h"
#include "databases/TrackDatabaseEntry.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "engine/systems/services/QeUIModule.h"
#include "engine/systems/world_control/QeWorldControlModule.h"
#include "engine/systems/world_control/QeWorldLoader.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "gameplay/GameCoreSystems.h"
#include "gameplay/GameModule.h"
#include "gameplay/GameRenderModule.h"
#include "gameplay/environment/EnvironmentRenderInterface.h"
#include "gameplay/environment/EnvironmentSubSystem.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/module/KartSystems.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cstdio>
#include <cstring>

namespace game {

using namespace qevo;

namespace {

// The row each step writes when it is done: what it did and how long its requests took. An
// unload that gives something back writes its row too, so a run's trace tells what is held.
void traceStepDone(const char* what, const char* name, const QeStopwatch* timed)
{
    // A step that did not measure its time passes null; an empty name then leaves no trailing
    // space. The name must not be null in either form. A measured 0.25 s is printed as 250.0 ms.
    if (timed != nullptr)
        qeTraceChannel("GAME", "Loading set: %s \"%s\" (%.1f ms)\n", what, name, timed->elapsedSeconds() * 1000.0);
    else
        qeTraceChannel("GAME", "Loading set: %s%s%s\n", what, name[0] != '\0' ? " " : "", name);
}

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
        // Without a loader both callbacks are told before this returns, so a step waiting for
        // either one learns of the failure.
        started.call(QE_ENOENT);
        loaded.call(QE_ENOENT);
        return qeSetErrno(QE_ENOENT);
    }
    // Without a loader the callback is not called. QE_EALREADY tells the caller to finish by
    // itself, as WorldLoadStep::unload does.
    QEerrno stopWorld(QeWorldCallback stopped) override
    {
        QeWorldLoader* loader = control->getLoader();
        return loader != nullptr ? loader->stop(stopped) : QE_EALREADY;
    }

    // Not owned. loadStepWorldControl sets it before handing the object out, and the methods use
    // it without a null test.
    QeWorldControlModule* control = nullptr;
};

// One shared object that is pointed at the module again on each lookup. The steps look it up when
// they need it and do not keep the pointer.
GameLoadStepWorldControl s_gameWorld;
LoadStepWorldControl* s_worldOverride = nullptr;

// The game's players: present up to the player count, each with its driver's portrait name (the
// driver record has one portrait name, which serves as the second name too) and the light text of
// its selected banner picture.
class GameLoadStepPlayers final : public LoadStepPlayers {
public:
    // A slot past the player count, or without a player, comes back as constructed, not marked
    // present. For a present player the missing names become "", so callers need no null test on
    // the texts.
    Slot slotAt(uint32_t slot) override
    {
        Slot out;
        Player* player = players != nullptr && slot < players->getNumPlayers() ? players->getPlayer(slot) : nullptr;
        if (player == nullptr)
            return out;
        out.present = true;
        out.kind = uint32_t(player->getKind());
        out.hasProfile = player->getKind() == Player::eTypeProfile;
        const char* portrait = driverPortraitName(*player, store);
        out.portraitAlt = portrait != nullptr ? portrait : "";
        const char* light = playerBannerLightName(*player, store);
        out.bannerLight = light != nullptr ? light : "";
        return out;
    }
    // The first local player with a profile is the primary one.
    const char* primaryPortrait() override
    {
        const uint32_t count = players != nullptr ? players->getNumPlayers() : 0;
        for (uint32_t slot = 0; slot < count; ++slot) {
            const Player* player = players->getPlayer(slot);
            if (player != nullptr && player->getKind() == Player::eTypeProfile)
                return driverPortraitName(*player, store);
        }
        return nullptr;
    }

    // loadStepPlayers sets both pointers again on each call. The store may be null, and then the
    // name helpers find no names.
    PlayerSystem* players = nullptr;
    const DatabaseStore* store = nullptr;
};

GameLoadStepPlayers s_gamePlayers;
LoadStepPlayers* s_playersOverride = nullptr;

// The track the race manager holds; "" before one is chosen.
const char* currentTrackName(GameModule* owner)
{
    const RaceManagerSystem* race = owner != nullptr ? owner->getRaceManager() : nullptr;
    return race != nullptr ? race->getWorldName() : "";
}

} // namespace

// Null means no portrait: there is no store, no driver is chosen, the index has no record or the
// record has no name. The choice is signed, so negative values are ruled out before it is
// converted to an unsigned index.
const char* driverPortraitName(const Player& player, const DatabaseStore* store)
{
    if (store == nullptr || player.driverChoice < 0 || player.driverChoice == Player::kNoDriver)
        return nullptr;
    const auto* driver = static_cast<const DriverInfoDatabaseEntry*>(
        store->getAt(&DriverInfoDatabaseEntry::typeInfo, uint32_t(player.driverChoice)));
    return driver != nullptr && driver->name != nullptr ? driver->name->asText() : nullptr;
}

const char* playerBannerLightName(const Player& player, const DatabaseStore* store)
{
    UnlockablesProfileComponent* unlockables = player.getUnlockables();
    return store != nullptr && unlockables != nullptr ? getSelectedBannerPictureAlt(*unlockables, *store) : nullptr;
}

// An override wins over the game's players. Without databases the players are still reported, only
// without portrait and banner names; without a player system the result is null and callers have
// to test for it.
LoadStepPlayers* loadStepPlayers(GameModule* owner)
{
    if (s_playersOverride != nullptr)
        return s_playersOverride;
    PlayerSystem* players = owner != nullptr ? owner->getPlayerSystem() : nullptr;
    if (players == nullptr)
        return nullptr;
    s_gamePlayers.players = players;
    DatabasesSystem* databases = owner->getDatabases();
    s_gamePlayers.store = databases != nullptr ? databases->getStore() : nullptr;
    return &s_gamePlayers;
}

void setLoadStepPlayers(LoadStepPlayers* players)
{
    s_playersOverride = players;
}

// Joins prefix and name and turns each dot into an underscore: "ui_" and "a.b" give "ui_a_b". The
// size must be at least 1, because the failure path writes the first character.
bool playerGroupName(char* out, uint32_t size, const char* prefix, const char* name)
{
    const int written = snprintf(out, size, "%s%s", prefix, name);
    // snprintf returns the full length without the terminator, so a result equal to the size is
    // already cut: 8 characters do not fit into 8 bytes. A cut name could match a different group,
    // so it is refused and the output emptied.
    if (written < 0 || uint32_t(written) >= size) {
        out[0] = '\0';
        return false;
    }
    for (char* c = out; *c != '\0'; ++c) {
        if (*c == '.')
            *c = '_';
    }
    return true;
}

// Null means that no world control can be used now. The steps treat that as QE_ENOENT when they
// ask for a load, but as finished when they poll, so a step already under way does not wait
// forever.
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
    // The text for an unlisted code lives in one buffer per thread. The next unlisted code on that
    // thread overwrites it, so it has to be printed or copied before another call.
    static thread_local char text[24];
    snprintf(text, sizeof(text), "error %d", int(code));
    return text;
}

// The result tells whether the run was failed. The steps do not use it: they mark themselves
// failed even when an exit is pending and the run is left alone.
bool failAssetGroup(const char* group, QEerrno code)
{
    // Loads cut short by an exit already asked for are not a damaged install.
    if (QeApplication2::exitPending())
        return false;
    qeFailRun("the asset group \"%s\" did not load: %s (%d; its bundle's line above names the file)", group,
              describeLoadError(code), int(code));
    return true;
}

// The unload flag decides what the end of the set means: with it the group is given back, without
// it the group stays loaded and tick remembers its name in keptName.
AssetGroupLoadStep::AssetGroupLoadStep(QeIAllocPool& pool, const char* group, bool unload)
    : unloadWithSet(unload), handles(pool)
{
    setGroupName(group);
}

void AssetGroupLoadStep::setGroupName(const char* group)
{
    qeStringCopy(groupName, group, sizeof(groupName));
}

// An optional group that fails still ends as loaded, so the set goes on without it. A required one
// goes to failAssetGroup and leaves the step failed and unloaded.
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

// buildName runs before the state test, so a derived step brings its name, and whatever else it
// sets there, up to date even when no load follows.
void AssetGroupLoadStep::load(GameModule* module)
{
    buildName(module);
    if (state != LOADING_STEP_UNLOADED)
        return;
    failed = 0;
    owner = module;
    if (groupName[0] == '\0') {
        state = LOADING_STEP_LOADED; // no group named yet: nothing to load
        traceStepDone("a named group has no name yet, nothing to load", "", nullptr);
        return;
    }
    // Only a step that does not unload with its set has a kept name. The same name again needs no
    // request; a different one goes through a normal load and takes its place on success.
    if (keptName[0] != '\0' && strcmp(keptName, groupName) == 0) {
        state = LOADING_STEP_LOADED;
        traceStepDone("asset group kept loaded:", groupName, nullptr);
        return;
    }
    handles.clear();
    stopwatch.restart();
    stopwatch.setPaused(false);
    state = LOADING_STEP_LOADING;
    LoadStepWorldControl* control = loadStepWorldControl(module);
    // A missing world control counts as a refused request, so onFailed decides between going
    // without and failing. QE_OK only means that the request was taken; tick waits for the
    // bundles.
    const QEerrno err = control != nullptr ? control->loadAssetGroup(groupName, &handles) : QE_ENOENT;
    if (err != QE_OK) {
        qeTraceChannel("GAME", "Loading set: asset group \"%s\" cannot load (%d)\n", groupName, int(err));
        onFailed(err);
    }
}

void AssetGroupLoadStep::unload(GameModule* module)
{
    // Only the state goes back, so that the next load passes its state test and can find the kept
    // name.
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
    LoadStepWorldControl* control = groupName[0] != '\0' ? loadStepWorldControl(module) : nullptr;
    // A refused unload is not reported as a failure. There is nothing to poll then, so the step
    // becomes idle at once instead of going through tick.
    if (control == nullptr || control->unloadAssetGroup(groupName, &handles) != QE_OK) {
        handles.clear();
        state = LOADING_STEP_UNLOADED;
        return;
    }
    state = LOADING_STEP_UNLOADING;
}

// Polls the request made by load or unload until it is no longer in progress, then settles the
// state. The stopwatch is stopped first so that the trace shows the time of the request alone.
void AssetGroupLoadStep::tick(float)
{
    if (state != LOADING_STEP_LOADING && state != LOADING_STEP_UNLOADING)
        return;
    LoadStepWorldControl* control = loadStepWorldControl(owner);
    const QEerrno status = control != nullptr ? control->bundlesLoadStatus(handles) : QE_OK;
    if (status == QE_EINPROGRESS)
        return;
    stopwatch.setPaused(true);
    // An unload ends here whatever the status says; only a load tells errors from success.
    if (state == LOADING_STEP_UNLOADING) {
        handles.clear();
        state = LOADING_STEP_UNLOADED;
        traceStepDone("asset group unloaded", groupName, &stopwatch);
    } else if (status == QE_OK) {
        // The request references are not needed once the load is done, since unload gives the
        // group back by its name.
        handles.clear();
        state = LOADING_STEP_LOADED;
        if (!unloadWithSet)
            qeStringCopy(keptName, groupName, sizeof(keptName));
        traceStepDone("asset group loaded", groupName, &stopwatch);
    } else {
        // The list stays until the next request replaces it.
        qeTraceChannel("GAME", "Loading set: asset group \"%s\" failed (%d)\n", groupName, int(status));
        onFailed(status);
    }
}

// Each variant has its own list, so the requests of the one leaving and the one arriving do not
// mix. eNone would get the standard list, so callers rule it out first.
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
    // Set before the result is looked at, so that an accepted request is polled by tick. A refused
    // one is put back to unloaded below.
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
    // Clearing this abandons the second half of a switch. The current variant is left alone, so it
    // still names what is held and a later switchTo starts from there.
    leaving = eNone;
    state = LOADING_STEP_UNLOADED;
}

// The event structure chooses the variant; without one the standard assets are taken.
void KartAssetVariantStep::load(GameModule* module)
{
    owner = module;
    const GameEventStructureFacade* events = module != nullptr ? module->getEventStructure() : nullptr;
    const bool mirrored = events != nullptr && events->isCurrentEventMirrored();
    switchTo(mirrored ? eMirrored : eStandard);
}

// Moves from the current variant to the given one while holding only one at a time. Going from
// mirrored to standard first requests the unload of the mirrored group; tick asks for the standard
// group once that has ended.
void KartAssetVariantStep::switchTo(Variant variant)
{
    // Already there, so no request is made. This is how a later set with the same variant reuses
    // the assets, because unload leaves the current variant in place.
    if (variant == current) {
        state = variant != eNone ? LOADING_STEP_LOADED : LOADING_STEP_UNLOADED;
        if (variant != eNone)
            traceStepDone("kart assets kept loaded:", variant == eMirrored ? kMirroredGroup : kStandardGroup, nullptr);
        return;
    }
    wanted = variant;
    if (variant == eNone) {
        const Variant loaded = current;
        leaving = eNone;
        if (loaded != eNone)
            request(loaded, false);
        // Set after the request, because a refused one has just made the state unloaded. tick then
        // does the ending in either case: it clears the current variant and both lists.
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

// The assets stay loaded and only the state is reset, so that the next load can compare its
// variant with the one held. Giving them back takes switchTo with eNone.
void KartAssetVariantStep::unload(GameModule*)
{
    state = LOADING_STEP_UNLOADED;
}

void KartAssetVariantStep::tick(float)
{
    if (state != LOADING_STEP_LOADING && state != LOADING_STEP_UNLOADING)
        return;
    LoadStepWorldControl* control = loadStepWorldControl(owner);
    // The first of three phases: emptying when nothing is wanted, then the unload half of a
    // switch, then the load of the wanted variant. Emptying does not look at errors; it only waits
    // until the request is no longer in progress.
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
        // A failed unload ends the switch. The old variant is still the current one and the wanted
        // one is not requested.
        if (status != QE_OK) {
            state = LOADING_STEP_UNLOADED;
            return;
        }
        // Cleared before the next request, so that a refused load does not leave the step claiming
        // a variant that has gone.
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
    // The variant counts as held only once its bundles have arrived. Setting it earlier would let
    // switchTo report a failed load as kept assets.
    current = wanted;
    state = LOADING_STEP_LOADED;
    releaseBundles(wanted);
    traceStepDone("kart assets loaded:", wanted == eMirrored ? kMirroredGroup : kStandardGroup, nullptr);
}

// Finishes within the call, so it needs no tick. There is no state test: each call notifies again,
// the game module first and then its render module if it has one.
void GameValuesRefreshStep::load(GameModule* module)
{
    failed = 0;
    if (module != nullptr) {
        module->notifyGameValuesChanged();
        if (GameRenderModule* render = module->getGameRenderModule())
            render->notifyGameValuesChanged();
    }
    state = LOADING_STEP_LOADED;
    traceStepDone("game values refreshed", "", nullptr);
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
    // This has to come before startWorld, because a start refused at once calls back before it
    // returns, and fail writes its trace only while the step is loading.
    state = LOADING_STEP_LOADING;
    failed = 0;
    const RaceManagerSystem* race = module != nullptr ? module->getRaceManager() : nullptr;
    // Copied, so that later traces name the world this step loaded even if the race manager has
    // moved on to another one.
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

// Can run twice for one load, from onStarted and again from onLoaded. The first call ends the
// loading state, so the second one traces nothing.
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

// Success needs no action here, because the step goes on loading until onLoaded reports.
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
    // A late success is ignored when the step has already left the loading state, so it cannot
    // turn a failed load into a loaded one.
    if (step->state != LOADING_STEP_LOADING)
        return;
    step->state = LOADING_STEP_LOADED;
    step->stopwatch.setPaused(true); // the load time stays readable
    traceStepDone("world loaded", step->worldName, &step->stopwatch);
}

// Ends in onStopped, which either the loader calls or this method calls itself. The step stays in
// the unloading state until then, so a load asked for meanwhile is ignored.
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
    // With nothing to stop no notification is due, so the step finishes itself here; otherwise it
    // would stay unloading.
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
    traceStepDone("world unloaded", step->worldName, &step->stopwatch);
    // Cleared after the trace above, which still prints it.
    step->worldName[0] = '\0';
}

// The state is set before the module and the system are looked for, so a missing one does not hold
// up the set or fail it.
void PresentationSetupStep::load(GameModule* module)
{
    if (state != LOADING_STEP_UNLOADED)
        return;
    failed = 0;
    state = LOADING_STEP_LOADED;
    traceStepDone(kind == eEnvironment ? "environment set up" : "skid marks set up", "", nullptr);
    if (module == nullptr)
        return;
    if (kind == eEnvironment) {
        if (EnvironmentSubSystem* environment = module->findSystem<EnvironmentSubSystem>())
            setUpEnvironment(*environment);
    } else if (kind == eSkidMarks) {
        if (KartSkidMarksSubSystem* skidMarks = module->findSystem<KartSkidMarksSubSystem>())
            skidMarks->active = 1;
    }
}

void PresentationSetupStep::unload(GameModule* module)
{
    if (state != LOADING_STEP_LOADED)
        return;
    state = LOADING_STEP_UNLOADED;
    traceStepDone(kind == eEnvironment ? "environment taken down" : "skid marks taken down", "", nullptr);
    EnvironmentSubSystem* environment = module != nullptr && kind == eEnvironment ? module->findSystem<EnvironmentSubSystem>() : nullptr;
    if (environment != nullptr)
        tearDownEnvironment(*environment);
}

// The materials need a render side, but the defaults are reset and the system switched on without
// one too.
void setUpEnvironment(EnvironmentSubSystem& environment)
{
    EnvironmentRenderInterface& render = environment.getRenderInterface();
    if (render.hasRenderSide())
        render.loadMaterials();
    environment.resetParameterDefaults();
    environment.active = 1;
}

void tearDownEnvironment(EnvironmentSubSystem& environment)
{
    EnvironmentRenderInterface& render = environment.getRenderInterface();
    if (render.hasRenderSide())
        render.dropMaterials();
    environment.active = 1;
}

// An id of 0 means no material. The type is tested before the cast because the id may belong to
// another kind of resource, and a material counts only if it holds at least one texture.
bool hasColourGradingTexture(QeRnResourceLookup* resources, uint64_t materialId)
{
    QeRnResource* found = resources != nullptr && materialId != 0 ? resources->findResource(materialId) : nullptr;
    if (found == nullptr || !found->getTypeInfo()->isA(&QeRnMaterialResource::typeInfo))
        return false;
    const auto* material = static_cast<const QeRnMaterialResource*>(found);
    return material->textureCount != 0 && material->textures != nullptr;
}

// Uses the material id that ColourGradingLoadStep::buildName left in the environment, so that step
// has to run first, and its group has to be loaded for the lookup to find the material.
void applyColourGrading(EnvironmentSubSystem& environment, QeRnResourceLookup* resources)
{
    EnvironmentRenderInterface& render = environment.getRenderInterface();
    const uint64_t materialId = environment.colourGradingMaterialId;
    const bool found = hasColourGradingTexture(resources, materialId);
    if (render.hasRenderSide())
        render.setAssetsReady();
    // Without the material nothing grades: a texture kept from an earlier one could belong to a
    // group that has gone.
    render.setColourGradingMaterial(found ? materialId : 0);
    // Read after the material is set, so that the binding belongs to this material and not to the
    // one before it.
    environment.colourGradingTexture = found ? render.getColourGradingBinding() : nullptr;
}

void ColourGradingApplyStep::load(GameModule* module)
{
    if (state != LOADING_STEP_UNLOADED)
        return;
    failed = 0;
    EnvironmentSubSystem* environment = module != nullptr ? module->findSystem<EnvironmentSubSystem>() : nullptr;
    if (environment != nullptr) {
        const GameRenderModule* render = module->getGameRenderModule();
        const QeRendererModule* renderer = render != nullptr ? render->getRendererModule() : nullptr;
        applyColourGrading(*environment, renderer != nullptr ? renderer->getResources() : nullptr);
    }
    // The layout is refreshed whether or not there is an environment to grade.
    if (QeModule* ui = module != nullptr ? module->getUIModule() : nullptr)
        static_cast<QeUIModule*>(ui)->refreshLayout();
    state = LOADING_STEP_LOADED;
    traceStepDone(environment != nullptr && environment->colourGradingTexture != nullptr ? "colour grading applied"
                                                                                         : "colour grading applied, neutral",
                  "", nullptr);
}

// Gives up the texture and the material together through clearColourGrading, so that neither is
// left pointing at a group that may be unloaded next.
void ColourGradingApplyStep::unload(GameModule* module)
{
    if (state != LOADING_STEP_LOADED)
        return;
    state = LOADING_STEP_UNLOADED;
    traceStepDone("colour grading ended", "", nullptr);
    if (EnvironmentSubSystem* environment = module != nullptr ? module->findSystem<EnvironmentSubSystem>() : nullptr)
        clearColourGrading(*environment);
}

void clearColourGrading(EnvironmentSubSystem& environment)
{
    environment.colourGradingTexture = nullptr;
    environment.getRenderInterface().setColourGradingMaterial(0);
}

// Names the track's colour grading group and works out the id of its material. A track "x1" gives
// the group "x1_colourgrading" and a path ending in "cd_x1.material", whose hash is the id.
// Without a track the earlier name and id stay.
void ColourGradingLoadStep::buildName(GameModule* module)
{
    const char* track = currentTrackName(module);
    if (track[0] == '\0')
        return;
    char text[160];
    snprintf(text, sizeof(text), "%s_colourgrading", track);
    setGroupName(text);
    snprintf(text, sizeof(text), "iaid://ixo_package/materials/environments/cd_%s.material", track);
    materialId = hashStringMd5(text);
    // The module needs no null test here: for a null module the track name is "", and that has
    // already returned.
    if (EnvironmentSubSystem* environment = module->findSystem<EnvironmentSubSystem>()) {
        environment->setFarClipSetting(track);
        environment->colourGradingMaterialId = materialId;
    }
}

// Goes from the track's name to its database record and from there to the UI group. If a link is
// missing the earlier name stays; a step that had none then has nothing to load.
void TrackUILoadStep::buildName(GameModule* module)
{
    DatabasesSystem* databases = module != nullptr ? module->getDatabases() : nullptr;
    const DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    const char* track = currentTrackName(module);
    const DatabaseEntry* entry = store != nullptr && track[0] != '\0' ? store->find(&TrackDatabaseEntry::typeInfo, track) : nullptr;
    const char* group = entry != nullptr ? static_cast<const TrackDatabaseEntry*>(entry)->getUiGroup() : "";
    if (group[0] == '\0')
        return;
    char name[kNameBytes];
    // A name too long for the buffer is not used at all, since its cut form would ask for another
    // group.
    if (snprintf(name, sizeof(name), "ui_track_%s", group) < int(sizeof(name)))
        setGroupName(name);
}

// Only the primary player's portrait counts here; BannerLightsLoadStep covers the portraits of the
// players in the race. Without a portrait, or with one too long for a group name, the earlier name
// stays.
void PlayerUILoadStep::buildName(GameModule* module)
{
    LoadStepPlayers* players = loadStepPlayers(module);
    const char* portrait = players != nullptr ? players->primaryPortrait() : nullptr;
    char name[kNameBytes];
    if (portrait != nullptr && portrait[0] != '\0' && playerGroupName(name, sizeof(name), "ui_", portrait))
        setGroupName(name);
}

// Frees the entries but asks for no asset group to be unloaded; that is done by unload and has to
// come before.
BannerLightsLoadStep::~BannerLightsLoadStep()
{
    for (uint32_t slot = 0; slot < 2 * kSlots; ++slot)
        qeDeleteFromPoolAndNull(&pool, groups[slot]);
}

// Indices below kSlots are portraits and those from kSlots on are banner lights. An empty or
// out-of-range slot gives "".
const char* BannerLightsLoadStep::getSlotGroup(uint32_t slot) const
{
    return slot < 2 * kSlots && groups[slot] != nullptr ? groups[slot]->name : "";
}

// A name already held is not asked for again; past the twelfth distinct name the rest are left out.
void BannerLightsLoadStep::add(uint32_t first, const char* name)
{
    char group[kNameBytes];
    // The start index chooses both the half of the array and the prefix: 0 for portraits, kSlots
    // for banner lights.
    if (name == nullptr || name[0] == '\0' || !playerGroupName(group, sizeof(group), first == 0 ? "ui_" : "ui_BannerLight_", name))
        return;
    // The end index stands for no free slot found yet. The search goes on after the first free
    // one, because the same name may be held further along.
    uint32_t freeSlot = 2 * kSlots;
    for (uint32_t slot = first; slot < first + kSlots; ++slot) {
        if (groups[slot] == nullptr) {
            freeSlot = freeSlot == 2 * kSlots ? slot : freeSlot;
            continue;
        }
        if (strcmp(groups[slot]->name, group) == 0)
            return;
    }
    if (freeSlot == 2 * kSlots)
        return;
    Group* added = qeNewFromPool<Group>(&pool, pool);
    if (added == nullptr) {
        failed = 1;
        return;
    }
    // The entry is stored before the request and stays even when that is refused, so the slot is
    // released with the others when the step unloads.
    groups[freeSlot] = added;
    qeStringCopy(added->name, group, sizeof(added->name));
    LoadStepWorldControl* control = loadStepWorldControl(owner);
    const QEerrno err = control != nullptr ? control->loadAssetGroup(group, &added->bundles) : QE_ENOENT;
    if (err != QE_OK) {
        qeTraceChannel("GAME", "Loading set: asset group \"%s\" cannot load (%d)\n", group, int(err));
        failed = 1;
    }
}

void BannerLightsLoadStep::release(uint32_t slot)
{
    qeDeleteFromPoolAndNull(&pool, groups[slot]);
}

// Asks for all groups without stopping at a refused one. The outcome is decided in tick, once none
// of the requests is in progress.
void BannerLightsLoadStep::load(GameModule* module)
{
    if (state != LOADING_STEP_UNLOADED)
        return;
    owner = module;
    state = LOADING_STEP_LOADING;
    failed = 0;
    if (LoadStepPlayers* players = loadStepPlayers(module)) {
        for (uint32_t slot = 0; slot < LoadStepPlayers::kSlots; ++slot) {
            const LoadStepPlayers::Slot player = players->slotAt(slot);
            if (!player.present)
                continue;
            // Portraits are asked for only for players with a profile, while a banner light is
            // asked for each present player that has one.
            if (player.hasProfile && (player.kind == Player::eTypeProfile || player.kind == Player::eTypeRemote))
                add(0, player.portraitAlt);
            add(kSlots, player.bannerLight);
        }
    }
    stopwatch.restart();
    stopwatch.setPaused(false);
    tick(0.0f); // nothing asked for: loaded at once
}

void BannerLightsLoadStep::unload(GameModule* module)
{
    if (state != LOADING_STEP_LOADED)
        return;
    owner = module;
    state = LOADING_STEP_UNLOADING;
    LoadStepWorldControl* control = loadStepWorldControl(module);
    for (Group* group : groups) {
        if (group == nullptr)
            continue;
        // The finished load requests are dropped first, so that tick polls the unload alone.
        group->bundles.clear();
        if (control == nullptr || control->unloadAssetGroup(group->name, &group->bundles) != QE_OK)
            group->bundles.clear();
    }
    stopwatch.restart();
    stopwatch.setPaused(false);
    // When nothing is in progress the step is already unloaded on return. This also holds when
    // tick itself called unload after a failure.
    tick(0.0f);
}

void BannerLightsLoadStep::tick(float)
{
    if (state != LOADING_STEP_LOADING && state != LOADING_STEP_UNLOADING)
        return;
    LoadStepWorldControl* control = loadStepWorldControl(owner);
    bool pending = false;
    for (Group* group : groups) {
        if (group == nullptr || control == nullptr)
            continue;
        // All groups are polled on each call, even when one is still in progress. Only the first
        // failure is traced, and none if add has already marked the step failed.
        const QEerrno status = control->bundlesLoadStatus(group->bundles);
        if (status == QE_EINPROGRESS)
            pending = true;
        else if (status != QE_OK && state == LOADING_STEP_LOADING && failed == 0) {
            qeTraceChannel("GAME", "Loading set: asset group \"%s\" failed (%d)\n", group->name, int(status));
            failed = 1;
        }
    }
    if (pending)
        return;
    stopwatch.setPaused(true);
    if (state == LOADING_STEP_LOADING) {
        // Set even after a failure, because the unload below ignores a step in any other state.
        // The failed flag outlives that unload, so the failure can still be read afterwards.
        state = LOADING_STEP_LOADED;
        if (failed == 0) {
            uint32_t portraits = 0, lights = 0;
            // Counts the groups held, not the players: two players with the same portrait count
            // once.
            for (uint32_t slot = 0; slot < 2 * kSlots; ++slot)
                (slot < kSlots ? portraits : lights) += groups[slot] != nullptr ? 1u : 0u;
            char counts[48];
            snprintf(counts, sizeof(counts), "%u portraits, %u banner lights", portraits, lights);
            traceStepDone("player groups loaded:", counts, nullptr);
        }
        // One failed group takes every group of the step back out; the step ends idle and failed.
        if (failed != 0)
            unload(owner);
        return;
    }
    // The entries are deleted only now, because their names and request lists are in use until the
    // unloads have settled.
    for (uint32_t slot = 0; slot < 2 * kSlots; ++slot)
        release(slot);
    state = LOADING_STEP_UNLOADED;
    traceStepDone("player groups unloaded", "", nullptr);
}

} // namespace game
