// The render task: runs the module system's main-thread schedule once per frame on the main
// thread ("Render Task"), one frame behind the update task, presents the frame and owns the
// queue "render_task". Every operation runs on the main thread.
#pragma once
#include "base/core/QeErrno.h"
#include "engine/systems/application/QeFrameCapture.h"
#include "engine/systems/application/QeTaskSupport.h"

namespace qevo {

class QeSyncObject;

class QeRenderTask {
public:
    QeRenderTask();
    virtual ~QeRenderTask();
    QeRenderTask(const QeRenderTask&) = delete;
    QeRenderTask& operator=(const QeRenderTask&) = delete;

    // As the update task's, in ("RENDER", "IXO_RENDER_TASK"); also hands the window to the
    // modal message box.
    virtual QEerrno initialise(const QeTaskInitParams& params);
    // Dispatches the queue, runs the schedule, takes the frame capture when it is due (a failed
    // capture is traced), presents: the window's present code. With "Window.drawUnseenFrames"
    // false, a headless window's frame that no capture or screenshot waits for is submitted but
    // not drawn (see QeGfxDX11::setFrameUnseen).
    virtual QEerrno tick();
    // Waits on `object` (the application's update-done event): its code.
    virtual QEerrno waitForUpdate(QeSyncObject& object, uint32_t milliseconds);
    virtual QEerrno shutdown();

    QeTaskTiming& getTiming() { return state.timing; }
    QeMessageQueue* getQueue() const { return state.queue; }
    bool isInitialised() const { return state.initialised; }
    const QeFrameCapture& getFrameCapture() const { return capture; }
    void requestCapture() { capture.requestNextFrame(); }
    QEerrno requestCaptureTo(const char* path) { return capture.requestNextFrameTo(path); }
    // The last tick's wall time in seconds, from its start to the end of present (the wait for
    // the update task is outside the tick).
    double getLastTickSeconds() const { return lastTickSeconds; }

private:
    bool frameIsUnseen();

    QeTaskState state; // queue "render_task", in ("RENDER", "IXO_RENDER_TASK")
    QeFrameCapture capture;
    bool drawUnseenFrames = true;
    double lastTickSeconds = 0.0;
};

} // namespace qevo
