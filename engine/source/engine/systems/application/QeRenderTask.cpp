// The render task's life cycle and tick, all on the main thread.
#include "engine/systems/application/QeRenderTask.h"

#include "architecture/high_level/debug/QeModalMessageBox.h"
#include "base/core/QeConfig.h"
#include "base/core/QeString.h"
#include "base/core/renderer_core/QeDebugDraw.h"
#include "base/core/renderer_core/QeWindow.h"
#include "engine/systems/application/QeTaskSupport.h"
#include "engine/systems/messaging/QeMessageQueue.h"
#include "engine/systems/modules/QeModuleSystem.h"

namespace qevo {

static const QeTaskQueuePools s_renderPools = {"RENDER", "IXO_RENDER_TASK", "IXO_RENDER_MESSAGE_QUEUE",
                                               "IXO_RENDER_MESSAGE_HANDLERMAP", "render_task"};

QeRenderTask::QeRenderTask()
    : schedule(nullptr), moduleSystem(nullptr), queue(nullptr), window(nullptr), config(nullptr), initialised(false)
{
    timing.clear();
}

QeRenderTask::~QeRenderTask() {}

QEerrno QeRenderTask::initialise(const QeTaskInitParams& params)
{
    moduleSystem = params.moduleSystem;
    config = params.config;
    schedule = params.schedule;
    window = params.window;
    initialised = true;
    QEerrno err = qeTaskCreateQueue(moduleSystem, s_renderPools, &queue);
    if (err != QE_OK)
        return err;
    QeModalMessageBox::instance().setWindow(window);
    // Read as a plain integer: "1M" gives 1 here, unlike the update task's size.
    int32_t bytes = 0x10000;
    if (config != nullptr)
        config->getInt("DebugDraw.renderTaskBufferSize", &bytes, 0x10000);
    QeDebugDraw::instance().createThreadContext(uint32_t(bytes), QeFixedString32("render_task"));
    return QE_OK;
}

QEerrno QeRenderTask::tick()
{
    if (queue != nullptr)
        queue->dispatch();
    if (schedule != nullptr && moduleSystem != nullptr)
        moduleSystem->update(schedule, timing.toFrameTiming());
    return window != nullptr ? window->present() : QE_OK;
}

QEerrno QeRenderTask::waitForUpdate(QeSyncObject& object, uint32_t milliseconds)
{
    return object.wait(milliseconds);
}

QEerrno QeRenderTask::shutdown()
{
    if (!initialised)
        return QE_OK;
    QeDebugDraw& draw = QeDebugDraw::instance();
    draw.destroyThreadContext(draw.getThreadContext());
    qeTaskDestroyQueue(moduleSystem, s_renderPools, queue);
    queue = nullptr;
    moduleSystem = nullptr;
    config = nullptr;
    window = nullptr;
    initialised = false;
    return QE_OK;
}

} // namespace qevo
