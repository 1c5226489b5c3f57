// What the update and render tasks share: the state each keeps, and the start and stop of a
// task, whose queue lives in named pools of the "Application" module's heap contexts.
#pragma once
#include "base/core/QeErrno.h"
#include "engine/systems/application/QeTaskInitParams.h"

namespace qevo {

class QeMessageQueue;

struct QeTaskQueuePools {
    const char* context;      // heap context, e.g. "UPDATE"
    const char* queuePool;    // holds the queue object
    const char* messagePool;  // holds posted messages
    const char* handlerPool;  // holds handler records
    const char* queueName;    // e.g. "update_task"
};

// A task's state; every field is touched on the task's own thread only, except timing, which
// the frame loop writes while the task waits.
struct QeTaskState {
    QeModuleSystem* moduleSystem;
    QeModuleSchedule* schedule; // may be null
    QeMessageQueue* queue;      // in the task's pools; null until started
    QeConfig* config;           // may be null
    QeWindow* window;           // the render task's; null for the update task
    QeTaskTiming timing;
    bool initialised;
};

// Holds nothing, timing zeroed.
void qeTaskClear(QeTaskState* state);
// Takes the parameters, marks the task initialised and creates its queue with the fence handler
// (a failure there is recorded only). 12 (recorded) when the "Application" module or one of the
// pools is missing or the queue pool refuses; the task then counts as initialised, queueless.
QEerrno qeTaskStart(QeTaskState* state, const QeTaskInitParams& params, const QeTaskQueuePools& pools);
// Destroys the calling thread's debug-draw context and the queue and drops the objects; a task
// never initialised is not touched.
void qeTaskStop(QeTaskState* state, const QeTaskQueuePools& pools);

} // namespace qevo
