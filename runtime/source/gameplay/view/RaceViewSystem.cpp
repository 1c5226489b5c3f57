// The race drawn: its bundle, its spawned objects and what it posts every frame.
#include "gameplay/view/RaceViewSystem.h"

#include "architecture/low_level/assets/QeBundleLoader.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "kart/component/Kart.h"
#include "main/RaceSwitches.h"
#include "renderer/device/window/QeWindow.h"
#include "tasks/modules/QeApplicationServices.h"

#include <cstdio>

namespace game {

using namespace qevo;

const QeObjectTypeInfo RaceViewSystem::typeInfo("RaceViewSystem", "RaceViewSystem", &GameRenderSubsystem::typeInfo);

RaceViewSystem::RaceViewSystem()
{
    // Lets update() go on during a pause, so the window check and the wait for the bundle do not
    // stall.
    runWhilePaused = 1;
}

// Safe to follow an earlier shutdown(): that call cleared `enabled` and `load`, so the second
// finds nothing to report or unload.
RaceViewSystem::~RaceViewSystem()
{
    shutdown();
}

const QeObjectTypeInfo* RaceViewSystem::getType() const
{
    return &typeInfo;
}

QEerrno RaceViewSystem::initialise()
{
    if (owner == nullptr)
        return qeSetErrno(QE_EINVAL);
    application = owner->getApplication();
    const QeConfig* config = application != nullptr ? application->getConfig() : nullptr;
    enabled = false;
    // The default name is written first because the application or its config may be absent.
    // `enabled` can then only stay false, so an enabled system has a non-null application, which
    // windowMissing() and bundleReady() rely on.
    snprintf(bundleName, sizeof(bundleName), "renderer_setup");
    if (config != nullptr) {
        config->getBool("RaceView.enabled", &enabled, false);
        config->getString("RaceView.bundle", bundleName, sizeof(bundleName), "renderer_setup");
        config->getSize("RaceView.captureFrame", &captureFrame, 0);
    }
    active = enabled ? 1 : 0;
    return QE_OK;
}

// A run configured as headless is never missing its window. Otherwise a null window or one that
// fell back to headless counts as missing.
bool RaceViewSystem::windowMissing() const
{
    bool headlessRun = false;
    if (const QeConfig* config = application->getConfig())
        config->getBool("Window.headless", &headlessRun, false);
    const QeWindow* window = application->getWindow();
    return !headlessRun && (window == nullptr || window->isHeadless());
}

// Asks for the bundle on the first call that finds a loader and polls that same request on later
// calls. False means either "not yet", to be tried again next frame, or a failure, which sets
// `failed` and stops update() from then on.
bool RaceViewSystem::bundleReady()
{
    if (!load) {
        QeApplicationStorage* storage = application->getStorage();
        QeBundleLoader* loader = storage != nullptr ? storage->getBundleLoader() : nullptr;
        if (loader == nullptr)
            return false; // storage is not up yet
        load = loader->requestLoad(bundleName);
        if (!load) {
            failed = true;
            qeTraceChannel("RENDER", "RaceView: cannot ask for the bundle \"%s\"\n", bundleName);
            return false;
        }
    }
    const QEerrno status = load->status();
    // Still loading is the one status other than QE_OK that does not count as a failure.
    if (status == QE_EINPROGRESS)
        return false;
    if (status != QE_OK) {
        failed = true;
        qeTraceChannel("RENDER", "RaceView: the bundle \"%s\" did not load (%d)\n", bundleName, int(status));
        return false;
    }
    return true;
}

// Slots without a player or race data are passed over. With two racing players and one kart the
// answer is false; with no racing player it is false too, so an empty race never counts as a grid.
bool RaceViewSystem::gridSpawned(const RaceManagerSystem& race)
{
    bool anyKart = false;
    for (uint32_t slot = 0; slot < RaceManagerSystem::kSlots; ++slot) {
        const Player* player = race.getPlayer(slot);
        if (player == nullptr || player->raceData == nullptr)
            continue;
        if (player->getKart() == nullptr)
            return false; // the grid is still being spawned
        anyKart = true;
    }
    return anyKart;
}

void RaceViewSystem::requestCaptureWhenDue(bool gridSpawned)
{
    // The game's frame count starts again at the grid; before the grid it counts the loading.
    if (captureFrame == 0 || captureRequested || !gridSpawned || owner->getFrameCount() != captureFrame)
        return;
    captureRequested = true;
    qeTraceChannel("RENDER", "RaceView: race frame %u asked for%s\n", unsigned(captureFrame),
                   built ? "" : " before the race view was ready");
    qePostCaptureFrame();
}

QEerrno RaceViewSystem::update(float)
{
    if (!enabled || failed)
        return QE_OK;
    if (windowMissing()) {
        // Makes the exit request a one-time act, and also keeps shutdown() from replacing this
        // exit status with the missing-picture one.
        failed = true;
        fprintf(stderr, "%s\n", kNoDisplayMessage);
        setRaceExitStatus(eRaceExitNoDisplay);
        qePostExitNow();
        return QE_OK;
    }
    RaceManagerSystem* race = owner->getRaceManager();
    const bool grid = race != nullptr && gridSpawned(*race);
    // The order of the tests matters: the bundle is not asked for until the grid is complete, and
    // once `built` is set the request is no longer polled.
    if (!built && grid && bundleReady())
        built = true;
    if (!startTraced && grid && race->raceTime > 0.0f) {
        // The frame to name for a picture some seconds into the race.
        startTraced = true;
        qeTraceChannel("RENDER", "RaceView: the race clock started at race frame %u\n", unsigned(owner->getFrameCount()));
    }
    // Runs after `built` is brought up to date, so the trace tells the state of this very frame.
    requestCaptureWhenDue(grid);
    return QE_OK;
}

QEerrno RaceViewSystem::shutdown()
{
    // A picture was wanted but its frame never came, as when frame 5000 is named and the race
    // stops at 3000; the exit status tells the caller.
    if (captureFrame != 0 && enabled && !captureRequested && !failed) {
        qeTraceChannel("RENDER", "RaceView: the race ended before its frame %u\n", unsigned(captureFrame));
        setRaceExitStatus(eRaceExitNoPicture);
    }
    built = false;
    // Only a bundle that was asked for is unloaded. The request reference is dropped even when
    // storage or its loader is already gone.
    if (load) {
        QeApplicationStorage* storage = application != nullptr ? application->getStorage() : nullptr;
        QeBundleLoader* loader = storage != nullptr ? storage->getBundleLoader() : nullptr;
        if (loader != nullptr)
            loader->requestUnload(bundleName);
        load.reset();
    }
    enabled = false;
    return QE_OK;
}

} // namespace game
