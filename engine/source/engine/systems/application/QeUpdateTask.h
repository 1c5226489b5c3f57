// The update task: runs the module system's update-thread schedule once per frame on the
// update thread ("Update Task") and owns that thread's queue "update_task". Every operation
// runs on the update thread; the frame loop writes its timing only while the thread waits.
#pragma once
#include "base/core/QeErrno.h"
#include "engine/systems/application/QeTaskSupport.h"

namespace qevo {


class QeUpdateTask {
public:
    QeUpdateTask();
    virtual ~QeUpdateTask();
    QeUpdateTask(const QeUpdateTask&) = delete;
    QeUpdateTask& operator=(const QeUpdateTask&) = delete;

    // Creates the queue in ("UPDATE", "IXO_UPDATE_TASK") with its fence handler and this
    // thread's debug-draw context. 12 when the queue cannot be made; a missing fence handler
    // is recorded but does not fail.
    virtual QEerrno initialise(const QeTaskInitParams& params);
    // Dispatches the queue, then runs the schedule with the stored timing.
    virtual void tick();
    // Destroys the debug-draw context and the queue; a task never initialised is not touched. 0.
    virtual QEerrno shutdown();

    QeTaskTiming& getTiming() { return state.timing; } // the frame loop's hand-over record
    QeMessageQueue* getQueue() const { return state.queue; }
    bool isInitialised() const { return state.initialised; }

private:
    QeTaskState state; // queue "update_task", in ("UPDATE", "IXO_UPDATE_TASK")
};

} // namespace qevo
