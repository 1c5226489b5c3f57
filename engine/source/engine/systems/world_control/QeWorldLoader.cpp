// World start and stop: one step of the running request per update. A request ends in a
// terminal state (start 6 done, 7 failed, 8 timed out; stop 2, 3, 4), after which update frees
// it and moves the loader on; callbacks are called inside the step, while the loader still
// shows the request's state, so a callback that asks for another start or stop is refused (16).
#include "engine/systems/world_control/QeWorldLoader.h"

#include "architecture/low_level/assets/QeBundleSet.h"
#include "architecture/low_level/storage/manager/QeBundlePathList.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/world/builder/QeGameObjectAssetFactories.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "engine/systems/world_control/QeWorldControlModule.h"
#include "engine/systems/world_control/QeWorldLoaderRequests.h"

namespace qevo {

// Carries one world at a time through start and stop by advancing a pool-allocated request object.
// start and stop only create that request and set the loader's state; the work happens in update,
// whose steps report later errors through the request's callbacks. A start over a held world first
// drives the same stopStep an explicit stop uses, then loads its own group. worldLoaded and
// groupRequested outlive the requests and tell the next stop whether a group must be released,
// while the handle lists hold what the current step waits on.
QeWorldLoader::QeWorldLoader(QeIAllocPool& pool_, QeBundleLoader* loader_, QeBundleSet& manual_,
                             QeBundleSet& streaming_, QeWorldObjectModule* world_, QeWorldControlModule& control_,
                             QeInputSystemModule* input_, QeModule* events_)
    : pool(&pool_), loader(loader_), manual(&manual_), streaming(&streaming_), world(world_), control(&control_),
      input(input_), events(events_), state(QE_WORLD_IDLE), worldName{}, worldLoaded(false), groupRequested(false),
      startRequest(nullptr), restoreRequest(nullptr), stopRequest(nullptr), fileReadJob(nullptr),
      worldHandles(pool_), releaseHandles(pool_), streamReleaseHandles(pool_), restoreStreamHandles(pool_),
      restoreManualHandles(pool_)
{
}

QeWorldLoader::~QeWorldLoader()
{
    qeDeleteFromPoolAndNull(pool, startRequest);
    freeStop();
    freeRestore();
}

QEerrno QeWorldLoader::start(const char* name, QeWorldCallback onWorldLoaded, QeWorldCallback onStreamingSettled)
{
    QEerrno err = QE_OK;
    // The started state passes: the old world is taken down by the new request's first steps. A
    // running request is refused before startRequest is assigned, so its pointer is never
    // overwritten.
    if (state == QE_WORLD_STARTING || state == QE_WORLD_RESTORING || state == QE_WORLD_STOPPING) {
        err = QE_EBUSY;
    } else {
        startRequest = qeNewFromPool<StartRequest>(pool);
        if (startRequest == nullptr)
            err = QE_ENOMEM;
    }
    if (err != QE_OK) {
        onWorldLoaded.call(err);
        onStreamingSettled.call(err);
        return qeSetErrno(err);
    }
    qeStringCopy(startRequest->worldName, name != nullptr ? name : "", kNameSize);
    startRequest->onWorldLoaded = onWorldLoaded;
    startRequest->onStreamingSettled = onStreamingSettled;
    state = QE_WORLD_STARTING;
    return QE_OK;
}

QEerrno QeWorldLoader::stop(QeWorldCallback onStopped)
{
    // Started also covers a start that failed or timed out, so this call can release whatever
    // bundles that start left held.
    if (state != QE_WORLD_STARTED) {
        const QEerrno err = state == QE_WORLD_IDLE ? QE_EALREADY : QE_EBUSY;
        onStopped.call(err);
        return qeSetErrno(err);
    }
    if (newStop(onStopped) == nullptr)
        return qeSetErrno(QE_ENOMEM);
    state = QE_WORLD_STOPPING;
    return QE_OK;
}

QeWorldLoader::StopRequest* QeWorldLoader::newStop(QeWorldCallback onStopped)
{
    stopRequest = qeNewFromPool<StopRequest>(pool);
    if (stopRequest != nullptr) {
        // Must run while worldName still names the world being taken down; a start overwrites it
        // only in its state 2, after the old world's stop has ended.
        qeStringCopy(stopRequest->worldName, worldName, kNameSize);
        stopRequest->onStopped = onStopped;
    }
    return stopRequest;
}

void QeWorldLoader::freeStop()
{
    qeDeleteFromPoolAndNull(pool, stopRequest);
}

QEerrno QeWorldLoader::update(float elapsedSeconds)
{
    QEerrno result = QE_OK;
    switch (state) {
    case QE_WORLD_STARTING:
        result = startLikeStep(*startRequest, elapsedSeconds, &QeWorldLoader::runStartState, "starting");
        // kStartDone is the lowest terminal value, so 6, 7 and 8 all pass. A failed start also
        // ends as started, not idle, because its group may still be held and stop refuses an idle
        // loader.
        if (startRequest->state >= kStartDone) {
            qeDeleteFromPoolAndNull(pool, startRequest);
            freeStop(); // a previous world's stop cut short by a time-out
            state = QE_WORLD_STARTED;
        }
        break;
    case QE_WORLD_RESTORING:
        result = startLikeStep(*restoreRequest, elapsedSeconds, &QeWorldLoader::runRestoreState, "restoring");
        if (restoreRequest->state >= kStartDone) {
            freeRestore();
            freeStop();
            state = QE_WORLD_STARTED;
        }
        break;
    case QE_WORLD_STOPPING:
        result = stopStep(*stopRequest, elapsedSeconds);
        // Success, failure and time-out all lead to idle, since stopStep has already run
        // clearWorld in each case.
        if (stopRequest->state >= kStopDone) {
            freeStop();
            state = QE_WORLD_IDLE;
        }
        break;
    default:
        break;
    }
    return result;
}

// Loaded bundles, then every instance asset read (its spawn requests posted), then two quiet
// updates for the requests to be handled: only then does the world hold its objects.
bool QeWorldLoader::manualSettled(uint32_t& settleCount)
{
    // Any new activity restarts the count. Quiet, busy, quiet, quiet gives 1, 0, 1 and then true
    // on the fourth call.
    if (manual->getPendingLoadCount() != 0 || QeGameObjectInstancesFactory::readsInFlight() != 0) {
        settleCount = 0;
        return false;
    }
    if (settleCount == 1)
        return true;
    ++settleCount;
    return false;
}

bool QeWorldLoader::stopPrevious(uint32_t& requestState, float elapsedSeconds, QEerrno* result)
{
    *result = QE_OK;
    if (requestState == 0) {
        // With nothing held the stop is skipped, but the load still waits for the next update, as
        // each call handles one state.
        if (!worldLoaded && !groupRequested) {
            requestState = 2;
            return false;
        }
        static const QeWorldCallback nothing = {nullptr, nullptr};
        if (newStop(nothing) == nullptr)
            *result = QE_ENOMEM;
        else
            requestState = 1;
        return false;
    }
    // The inner stop keeps its own 5 s clock. If it fails, its code is replaced: a stop that times
    // out ends the start with QE_EDOOFUS, not QE_ETIMEDOUT.
    const QEerrno err = stopStep(*stopRequest, elapsedSeconds);
    const uint32_t stopState = stopRequest->state;
    if (stopState == kStopDone) {
        freeStop();
        requestState = 2;
    } else if (stopState == kStopFailed || stopState == kStopTimedOut || err != QE_OK) {
        freeStop();
        *result = QE_EDOOFUS;
    }
    return false;
}

QEerrno QeWorldLoader::startLikeStep(StartLike& request, float elapsedSeconds, StartLikeState run, const char* what)
{
    // The clock covers the whole request, including the time spent stopping the previous world.
    request.elapsed += elapsedSeconds;
    QEerrno result = QE_OK;
    if (request.elapsed > kStartTimeout) {
        result = QE_ETIMEDOUT;
        request.state = kStartTimedOut;
    } else {
        result = (this->*run)(request, elapsedSeconds);
    }
    if (result != QE_OK) {
        if (request.state != kStartTimedOut)
            request.state = kStartFailed;
        qeTrace("WorldLoader: %s failed (%d)\n", what, int(result));
        // In state 5 onWorldLoaded has already heard 0, so a time-out there calls it a second time
        // with the error.
        request.onWorldLoaded.call(result);
        request.onStreamingSettled.call(result);
    }
    return result;
}

// With nothing held and no waiting, a start takes six updates: 0 to 2, the load request, its
// status, one quiet count, onWorldLoaded on the fifth and onStreamingSettled on the sixth.
QEerrno QeWorldLoader::runStartState(StartLike& startLike, float elapsedSeconds)
{
    StartRequest& request = static_cast<StartRequest&>(startLike);
    QEerrno result = QE_OK;
    switch (request.state) {
    case 0:
    case 1:
        stopPrevious(request.state, elapsedSeconds, &result);
        break;
    case 2:
        qeStringCopy(worldName, request.worldName, kNameSize);
        result = control->loadAssetGroup(worldName, &worldHandles);
        if (result == QE_EINPROGRESS)
            result = QE_OK;
        if (result == QE_OK)
            groupRequested = true;
        // Set even when the request failed; startLikeStep then replaces it with kStartFailed.
        request.state = 3;
        break;
    case 3: {
        // An empty list counts as loaded. On failure groupRequested stays true, so the next stop
        // still releases the group.
        const QEerrno status = qeBundlesLoadStatus(worldHandles);
        if (status == QE_OK) {
            worldHandles.clear();
            worldLoaded = true;
        } else if (status != QE_EINPROGRESS) {
            result = status;
            worldHandles.clear();
        }
        if (worldLoaded)
            request.state = 4;
        break;
    }
    case 4:
        if (manualSettled(request.settleCount)) {
            request.state = 5;
            // The callback runs before streaming is switched on, and the streaming set is first
            // checked on the following update.
            request.onWorldLoaded.call(QE_OK);
            control->setStreamingActive(true);
        }
        break;
    case 5:
        if (streaming->getPendingLoadCount() == 0) {
            request.state = kStartDone;
            request.onStreamingSettled.call(QE_OK);
        }
        break;
    default:
        break;
    }
    return result;
}

// The releases' status as qeBundlesLoadStatus gives it, except that a bundle the loader does not
// hold (its load failed: a world whose start failed) has nothing to release, which is done.
static QEerrno releasesStatus(const QeBundleHandleList& handles)
{
    // One handle in progress outweighs any failure found before it, so a failure is reported only
    // once no handle in that list is pending.
    QEerrno failed = QE_OK;
    for (const QeBundleRequestRef& handle : handles) {
        const QEerrno status = handle->status();
        if (status == QE_EINPROGRESS)
            return status;
        if (status != QE_OK && status != QE_ENOENT)
            failed = status;
    }
    return failed;
}

QEerrno QeWorldLoader::stopStep(StopRequest& request, float elapsedSeconds)
{
    request.elapsed += elapsedSeconds;
    QEerrno result = QE_OK;
    if (request.elapsed > kStopTimeout) {
        result = QE_ETIMEDOUT;
        request.state = kStopTimedOut;
    } else if (request.state == 0) {
        request.state = 1;
        // The paths are gathered first so that the loop does not walk the set while releasing from
        // it.
        QeBundlePathList paths(*pool);
        streaming->collectPaths(paths);
        for (uint32_t i = 0; i < paths.size(); ++i) {
            const char* path = paths[i];
            streaming->releaseBundles(&path, 1, &streamReleaseHandles);
        }
        control->setStreamingActive(false);
        // Either flag is enough: a start whose bundles failed has only groupRequested set.
        if (worldLoaded || groupRequested)
            control->unloadAssetGroup(request.worldName, &releaseHandles);
        groupRequested = false;
        request.settleCount = 0;
    } else if (request.state == 1) {
        // Empty unless the group was released in the first step.
        QEerrno status = releasesStatus(releaseHandles);
        // A streaming code other than 0 takes precedence over the group's.
        const QEerrno streamed = releasesStatus(streamReleaseHandles);
        if (streamed != QE_OK)
            status = streamed;
        if (status == QE_OK) {
            // Three updates without pending unloads are needed: the count goes 0, 1, 2 and the
            // third clears the world. A pending unload sets it back to 0.
            if (request.settleCount == 2) {
                // Cleared before the callback, which therefore sees isWorldLoaded false.
                clearWorld();
                request.state = kStopDone;
                request.onStopped.call(QE_OK);
            } else if (manual->getPendingUnloadCount() != 0) {
                request.settleCount = 0;
            } else {
                ++request.settleCount;
            }
        } else if (status != QE_EINPROGRESS) {
            result = status;
        }
    }
    if (result != QE_OK) {
        if (request.state != kStopTimedOut)
            request.state = kStopFailed;
        // The releases went out in the first step: forgetting the world here keeps a later
        // start from releasing its group a second time.
        clearWorld();
        qeTrace("WorldLoader: stopping \"%s\" failed (%d)\n", request.worldName, int(result));
        request.onStopped.call(result);
    }
    return result;
}

// The objects go before forgetSpawned because spawn overrides must last as long as the objects
// made from them. worldName is left as it was, so getWorldName still returns the old name.
void QeWorldLoader::clearWorld()
{
    worldLoaded = false;
    groupRequested = false;
    if (world != nullptr && world->getList() != nullptr)
        world->getList()->removeAll();
    control->forgetSpawned();
    releaseHandles.clear();
    streamReleaseHandles.clear();
}

} // namespace qevo
