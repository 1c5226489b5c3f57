// The frame loop and the clean-up chain. The update thread runs frame n while the main thread
// renders frame n-1; the two hand each frame over with the frame-start and update-done events,
// and the loop writes the update task's timing only while the update thread waits.
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeApplicationWindowEvents.h"

#include "engine/systems/debug/QeDebugTTY.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/exposure/QeExposureManager.h"
#include "engine/systems/debug/memory_tracker/MemAllocTracker.h"
#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeMemoryContext.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/threads/QeThread.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/window/QeWindow.h"
#include "engine/systems/application/QeConsoleStorageLister.h"
#include "engine/systems/debug/QeRemoteConsole.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/jobs/QeWorkerMap.h"
#include "tasks/messaging/QeBroadcaster.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeModuleSystem.h"
#include "tasks/time/QeTimeManager.h"

namespace qevo {

// Puts a fence into the update, render and application queues at the start of a frame's work.
// qeOnFence stops a dispatch at it, so a message posted behind the fence waits for the next
// frame's dispatch instead of stretching this one. A queue that is not found is skipped.
void QeApplication2::postFences()
{
    QeRef update = QeInterThreadDirectory::lookup("update_task");
    QeRef render = QeInterThreadDirectory::lookup("render_task");
    QeRef application = QeInterThreadDirectory::lookup("application_object");
    const QeFenceMessage fence;
    if (QeMessageQueue* queue = update.getQueue())
        queue->post(fence);
    if (QeMessageQueue* queue = render.getQueue())
        queue->post(fence);
    if (QeMessageQueue* queue = application.getQueue())
        queue->post(fence);
    application.release();
    render.release();
    update.release();
}

// Runs once, before the first frame, to give the records a start. With a reading of 0.016 both
// times begin at 0.016; if paused, game time begins at 0 and real time at 0.016. Messages waiting
// since start-up are handled here, after `paused` was read, so a pause among them shows in the
// first frame's records.
void QeApplication2::loopFirstReading()
{
    qeTraceChannel("ENGINE", "Running...\n");
    double d = 0.0;
    if (timeManager != nullptr) {
        timeManager->tick();
        d = timeManager->getFrameTime();
    }
    bool p = paused;
    loopTiming.paused = p;
    loopTiming.wasPaused = p;
    loopTiming.gameDelta = p ? 0.0 : d;
    loopTiming.realDelta = d;
    loopTiming.gameTime = loopTiming.gameDelta;
    loopTiming.realTime = d;
    previousFrameTime = d;
    previousPaused = p;
    if (broadcaster != nullptr)
        broadcaster->deliverPending();
    if (applicationQueue != nullptr)
        applicationQueue->dispatch();
    loopStarted = true;
}

// Modules are updated first and still see the timing of the frame before, as `loopTiming` is
// advanced only afterwards. Then the update and render work runs side by side, and window messages
// and handlers follow once both are over.
void QeApplication2::runOneFrame()
{
    if (moduleSystem != nullptr) {
        moduleSystem->synchronise();
        moduleSystem->update(moduleSystem->getMainLoopSchedule(), loopTiming);
    }
    postFences();

    // Kept for the render task, which draws what the update built one frame earlier. If the last
    // reading was 0.016 and this one is 0.020, the update advances by 0.020 and the render by
    // 0.016.
    double d0 = previousFrameTime;
    double d = 0.0;
    if (timeManager != nullptr) {
        timeManager->tick();
        d = timeManager->getFrameTime();
    }
    // "Not greater than the floor" also catches NaN.
    if (!(d > FRAME_TIME_FLOOR))
        d = FRAME_TIME_FLOOR;
    bool p = paused;
    bool renderPaused = previousPaused;

    loopTiming.wasPaused = previousPaused;
    loopTiming.paused = p;
    // A pause stops game time only: `realDelta` and `realTime` go on growing.
    loopTiming.gameDelta = p ? 0.0 : d;
    loopTiming.realDelta = d;
    loopTiming.gameTime += loopTiming.gameDelta;
    loopTiming.realTime += d;
    previousFrameTime = d;

    // Without an update thread neither task is ticked here.
    if (updateThread != nullptr) {
        // Has to come before the event is set: until then the update thread is waiting, afterwards
        // it may read this timing at any moment.
        if (updateTask != nullptr)
            updateTask->getTiming().advance(p, d);
        frameStartEvent.set();
        if (moduleSystem != nullptr)
            moduleSystem->kickManualThreads(loopTiming);
        if (renderTask != nullptr) {
            renderTask->getTiming().advance(renderPaused, d0);
            renderTask->tick();
        }
        if (moduleSystem != nullptr)
            moduleSystem->waitManualThreads();
        // The frame cannot end before the update thread sets `updateDoneEvent`. With a render task
        // the wait is left to it, otherwise the main thread waits directly.
        if (renderTask != nullptr)
            renderTask->waitForUpdate(updateDoneEvent, QE_WAIT_INFINITE);
        else
            updateDoneEvent.wait(QE_WAIT_INFINITE);
    }

    if (window != nullptr)
        window->pumpMessages();
    // Taken before the dispatch: a "pause" handled below reaches the records next frame.
    previousPaused = paused;
    if (broadcaster != nullptr)
        broadcaster->deliverPending();
    if (applicationQueue != nullptr)
        applicationQueue->dispatch();
    QeDebugTTY::instance().update();
    QeExposureManager::instance().update();
    ++frameCount;
}

// Returns the number of frames run; 0 for `maxFrames` means no limit. The exit test comes before
// each frame, so a call made once exit is both requested and allowed returns 0. Later calls carry
// on from the same timing, since `loopStarted` stays set.
uint32_t QeApplication2::runFrames(uint32_t maxFrames)
{
    if (!loopStarted)
        loopFirstReading();
    uint32_t frames = 0;
    while (!(exitRequested && exitAllowed) && (maxFrames == 0 || frames < maxFrames)) {
        runOneFrame();
        ++frames;
    }
    return frames;
}

QEerrno QeApplication2::runLoop()
{
    runFrames(0);
    return QE_OK;
}

// Sets up, ticks and shuts down the update task all on this one thread. The first set of
// `updateDoneEvent` reports that the set-up is over, each later one that a tick is over.
uint32_t QeApplication2::updateThreadMain(QeEvent* signal, void* data)
{
    QeApplication2* self = static_cast<QeApplication2*>(data);
    self->initialiseUpdateTask();
    for (;;) {
        self->updateDoneEvent.set();
        QeSyncObject* objects[2] = {&self->frameStartEvent, signal};
        uint32_t index = 0;
        // Waits for either object: index 0 is a new frame, index 1 the stop signal from cleanUp. A
        // failed wait ends the loop as well.
        QEerrno err = qeWaitForMultiple(objects, 2, QE_WAIT_INFINITE, false, &index);
        if (err != QE_OK || index == 1)
            break;
        self->updateTask->tick();
    }
    self->updateTask->shutdown();
    // Releases a main thread that may still be waiting for the update.
    self->updateDoneEvent.set();
    return 0;
}

// Stops the tasks first, then detaches the console from objects about to be freed, then runs the
// numbered steps.
QEerrno QeApplication2::cleanUp()
{
    qeTraceChannel("ENGINE", "Clean up...\n");
    if (renderTask != nullptr)
        renderTask->shutdown();
    if (updateThread != nullptr) {
        // The thread shuts the update task down itself after the signal, so here it is only
        // signalled and joined. Clearing the flag keeps a second call from signalling again.
        if (updateThreadRunsTask) {
            updateThread->signal();
            updateThread->wait(QE_WAIT_INFINITE);
            updateThreadRunsTask = false;
        }
    } else if (updateTask != nullptr) {
        updateTask->shutdown();
    }
    QeRemoteConsole::instance().detach();
    // The console must let go of the lister before it is deleted.
    QeDebugConsole::setDirectoryLister(nullptr);
    if (consoleLister != nullptr)
        qeDeleteFromPoolAndNull(applicationPool, consoleLister); // before the storage goes
    // The link itself is freed in step 10, so the console drops its pointer here.
    QEerrno err = QeDebugConsole::setToolLink(nullptr);
    if (err != QE_OK)
        return qeSetErrno(err);

    // The first failure is the result, but the later steps still run: stopping there would
    // leave the update thread running and the store and heap contexts allocated.
    QEerrno first = QE_OK;
    // Steps count from 1. If steps 8 and 11 both fail, the result is the code of step 8,
    // `failedCleanUpStep` is 8 and only that one is traced.
    for (uint32_t i = 0; i < CLEANUP_STEP_COUNT; ++i) {
        err = runCleanUpStep(i + 1);
        if (err != QE_OK && first == QE_OK) {
            first = err;
            failedCleanUpStep = i + 1;
            qeTraceChannel("ENGINE", "Clean-up step %u ended with %d\n", failedCleanUpStep, int(err));
        }
    }
    commandLine.clear();
    if (first != QE_OK)
        return qeSetErrno(first);
    qeTraceChannel("ENGINE", "Clean up ok.\n");
    return QE_OK;
}

// The order matters: steps that free into the application or renderer pools come before step 9
// drops the memory contexts, and those after it free through `ownAllocator` alone.
// CLEANUP_STEP_COUNT must match the cases: a larger count ends in QE_EINVAL, a smaller one skips
// the last steps.
QEerrno QeApplication2::runCleanUpStep(uint32_t step)
{
    switch (step) {
    case 1: return destroyDebugDraw();
    case 2: return destroyTimeManager();
    case 3: return destroyQueues();
    case 4: return destroyModuleSystem();
    case 5: return destroyWindow();
    case 6: return destroyWorkerMap();
    case 7: return destroyExposure();
    case 8: return stopNetwork();
    case 9: return destroyMemoryContexts();
    case 10: return destroyToolLink();
    case 11: return destroyConfig();
    case 12: return destroyUpdateThread();
    default: return qeSetErrno(QE_EINVAL);
    }
}

QEerrno QeApplication2::destroyDebugDraw()
{
    QeDebugDraw& draw = QeDebugDraw::instance();
    if (draw.isInitialised())
        draw.shutdown();
    return QE_OK;
}

QEerrno QeApplication2::destroyTimeManager()
{
    qeDeleteFromPoolAndNull(findPool("APPLICATION", "IXO_APPLICATION"), timeManager);
    return QE_OK;
}

QEerrno QeApplication2::destroyQueues()
{
    QeIAllocPool* pool = findPool("APPLICATION", "IXO_APPLICATION");
    qeDeleteFromPoolAndNull(pool, applicationQueue);
    qeDeleteFromPoolAndNull(pool, broadcaster);
    return QE_OK;
}

QEerrno QeApplication2::destroyModuleSystem()
{
    detachWindowEvents(); // they go to the application module, which goes now
    qeDeleteFromPoolAndNull(&ownAllocator, moduleSystem);
    return QE_OK;
}

// Called by steps 4 and 5; the second call returns at once because the pointer was nulled. The
// listener is removed before it is deleted, so the window cannot call a freed object.
void QeApplication2::detachWindowEvents()
{
    if (windowEvents == nullptr)
        return;
    if (window != nullptr)
        window->removeMessageListener(windowEvents);
    qeDeleteFromPoolAndNull(rendererPool, windowEvents);
}

QEerrno QeApplication2::destroyWindow()
{
    detachWindowEvents();
    inputBackend.stop();
    if (window != nullptr)
        window->close();
    qeDeleteFromPoolAndNull(rendererPool, window);
    windowPort.stop();
    return QE_OK;
}

QEerrno QeApplication2::destroyWorkerMap()
{
    qeDeleteFromPoolAndNull(applicationPool, workerMap);
    return QE_OK;
}

QEerrno QeApplication2::destroyExposure()
{
    QeDebugTTY& tty = QeDebugTTY::instance();
    if (tty.isInitialised())
        tty.shutdown();
    QeExposureManager& exposure = QeExposureManager::instance();
    if (exposure.isInitialised())
        exposure.shutdown();
    return QE_OK;
}

QEerrno QeApplication2::stopNetwork()
{
    QEerrno err = socketLayer.stop();
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

// Missing contexts give QE_EFAULT, yet the tracker is still closed. It goes after the contexts, so
// its end marker follows their release.
QEerrno QeApplication2::destroyMemoryContexts()
{
    QeInterThreadDirectory::shutdown();
    QEerrno code = QE_OK;
    if (memoryContexts == nullptr)
        code = QE_EFAULT;
    qeDeleteFromPoolAndNull(&ownAllocator, memoryContexts);
    if (memoryTracker != nullptr) {
        memoryTracker->insertMarker("marker:application:end");
        qeDeleteFromPoolAndNull(&ownAllocator, memoryTracker);
    }
    return code;
}

QEerrno QeApplication2::destroyToolLink()
{
    if (toolLink != nullptr)
        toolLink->closeSockets();
    qeDeleteFromPoolAndNull(&ownAllocator, toolLink);
    return QE_OK;
}

QEerrno QeApplication2::destroyConfig()
{
    if (config == nullptr)
        return QE_EFAULT;
    // The code is taken before the object is freed, and the object goes even if the release
    // failed.
    QEerrno err = config->release();
    qeDeleteFromPoolAndNull(&ownAllocator, config);
    return err;
}

// By now cleanUp has joined the thread, so only its object is left to free.
QEerrno QeApplication2::destroyUpdateThread()
{
    qeDeleteFromPoolAndNull(&ownAllocator, updateThread);
    return QE_OK;
}

} // namespace qevo
