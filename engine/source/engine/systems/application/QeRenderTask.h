// The render task: runs the module system's main-thread schedule once per frame on the main
// thread ("Render Task"), one frame behind the update task, presents the frame and owns the
// queue "render_task". Every operation runs on the main thread.
#pragma once
#include "base/core/QeErrno.h"
#include "engine/systems/application/QeTaskInitParams.h"

namespace qevo {

class QeMessageQueue;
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
    // Dispatches the queue, runs the schedule, presents: the window's present code.
    virtual QEerrno tick();
    // Waits on `object` (the application's update-done event): its code.
    virtual QEerrno waitForUpdate(QeSyncObject& object, uint32_t milliseconds);
    virtual QEerrno shutdown();

    QeTaskTiming& getTiming() { return timing; }
    QeMessageQueue* getQueue() const { return queue; }
    bool isInitialised() const { return initialised; }

private:
    QeModuleSchedule* schedule;
    QeModuleSystem* moduleSystem;
    QeMessageQueue* queue; // "render_task", in ("RENDER", "IXO_RENDER_TASK")
    QeWindow* window;
    QeTaskTiming timing;
    QeConfig* config;
    bool initialised;
};

} // namespace qevo
