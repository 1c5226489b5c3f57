// The update task's life cycle and tick, all on the update thread.
#include "engine/systems/application/QeUpdateTask.h"

#include "base/core/QeConfig.h"
#include "base/core/text/QeString.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeModuleSystem.h"

namespace qevo {

// Start and stop share this one record, so the queue is returned to the same pool it was taken
// from.
static const QeTaskQueuePools s_updatePools = {"UPDATE", "IXO_UPDATE_TASK", "IXO_UPDATE_MESSAGE_QUEUE",
                                               "IXO_UPDATE_MESSAGE_HANDLERMAP", "update_task"};

QeUpdateTask::QeUpdateTask()
{
    // Makes a shutdown without an initialise harmless, since the flag it tests is false.
    qeTaskClear(&state);
}

QeUpdateTask::~QeUpdateTask() {}

QEerrno QeUpdateTask::initialise(const QeTaskInitParams& params)
{
    QEerrno err = qeTaskStart(&state, params, s_updatePools);
    // A failed start returns before the debug-draw context is made.
    if (err != QE_OK)
        return err;
    uint32_t bytes = 0x60000;
    if (state.config != nullptr)
        state.config->getSize("DebugDraw.updateTaskBufferSize", &bytes, 0x60000);
    QeDebugDraw::instance().createThreadContext(bytes, QeFixedString32("update_task"));
    return QE_OK;
}

void QeUpdateTask::tick()
{
    // Messages are handled before the schedule, so the modules see their effects in the same
    // frame.
    if (state.queue != nullptr)
        state.queue->dispatch();
    QeDebugDrawContext* context = QeDebugDraw::instance().getThreadContext();
    if (context != nullptr)
        context->markFrameStart();
    // Runs between the context's frame start and end when there is a context; without one the
    // modules are updated all the same.
    if (state.schedule != nullptr && state.moduleSystem != nullptr)
        state.moduleSystem->update(state.schedule, state.timing.toFrameTiming());
    if (context != nullptr)
        context->endFrame();
}

QEerrno QeUpdateTask::shutdown()
{
    qeTaskStop(&state, s_updatePools);
    return QE_OK;
}

} // namespace qevo
