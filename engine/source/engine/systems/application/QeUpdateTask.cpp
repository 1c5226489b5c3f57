// The update task's life cycle and tick, all on the update thread.
#include "engine/systems/application/QeUpdateTask.h"

#include "base/core/QeConfig.h"
#include "base/core/QeString.h"
#include "base/core/renderer_core/QeDebugDraw.h"
#include "engine/systems/application/QeTaskSupport.h"
#include "engine/systems/messaging/QeMessageQueue.h"
#include "engine/systems/modules/QeModuleSystem.h"

namespace qevo {

static const QeTaskQueuePools s_updatePools = {"UPDATE", "IXO_UPDATE_TASK", "IXO_UPDATE_MESSAGE_QUEUE",
                                               "IXO_UPDATE_MESSAGE_HANDLERMAP", "update_task"};

QeUpdateTask::QeUpdateTask()
    : moduleSystem(nullptr), schedule(nullptr), queue(nullptr), config(nullptr), window(nullptr), initialised(false)
{
    timing.clear();
}

QeUpdateTask::~QeUpdateTask() {}

QEerrno QeUpdateTask::initialise(const QeTaskInitParams& params)
{
    moduleSystem = params.moduleSystem;
    config = params.config;
    schedule = params.schedule;
    window = params.window;
    initialised = true;
    QEerrno err = qeTaskCreateQueue(moduleSystem, s_updatePools, &queue);
    if (err != QE_OK)
        return err;
    uint32_t bytes = 0x60000;
    if (config != nullptr)
        config->getSize("DebugDraw.updateTaskBufferSize", &bytes, 0x60000);
    QeDebugDraw::instance().createThreadContext(bytes, QeFixedString32("update_task"));
    return QE_OK;
}

void QeUpdateTask::tick()
{
    if (queue != nullptr)
        queue->dispatch();
    QeDebugDrawContext* context = QeDebugDraw::instance().getThreadContext();
    if (context != nullptr)
        context->markFrameStart();
    if (schedule != nullptr && moduleSystem != nullptr)
        moduleSystem->update(schedule, timing.toFrameTiming());
    if (context != nullptr)
        context->endFrame();
}

QEerrno QeUpdateTask::shutdown()
{
    if (!initialised)
        return QE_OK;
    QeDebugDraw& draw = QeDebugDraw::instance();
    draw.destroyThreadContext(draw.getThreadContext());
    qeTaskDestroyQueue(moduleSystem, s_updatePools, queue);
    queue = nullptr;
    moduleSystem = nullptr;
    config = nullptr;
    window = nullptr;
    initialised = false;
    return QE_OK;
}

} // namespace qevo
