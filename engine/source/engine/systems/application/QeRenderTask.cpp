// The render task's life cycle and tick, all on the main thread.
#include "engine/systems/application/QeRenderTask.h"

#include "engine/systems/debug/QeModalMessageBox.h"
#include "base/core/QeConfig.h"
#include "base/core/text/QeString.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/window/QeWindow.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeModuleSystem.h"

#include <chrono>

namespace qevo {

static const QeTaskQueuePools s_renderPools = {"RENDER", "IXO_RENDER_TASK", "IXO_RENDER_MESSAGE_QUEUE",
                                               "IXO_RENDER_MESSAGE_HANDLERMAP", "render_task"};

QeRenderTask::QeRenderTask()
{
    qeTaskClear(&state);
}

QeRenderTask::~QeRenderTask() {}

QEerrno QeRenderTask::initialise(const QeTaskInitParams& params)
{
    QEerrno err = qeTaskStart(&state, params, s_renderPools);
    if (err != QE_OK)
        return err;
    QeModalMessageBox::instance().setWindow(state.window);
    // Read as a plain integer: "1M" gives 1 here, unlike the update task's size.
    int32_t bytes = 0x10000;
    if (state.config != nullptr)
        state.config->getInt("DebugDraw.renderTaskBufferSize", &bytes, 0x10000);
    QeDebugDraw::instance().createThreadContext(uint32_t(bytes), QeFixedString32("render_task"));
    capture.configure(state.config);
    drawUnseenFrames = true;
    if (state.config != nullptr)
        state.config->getBool("Window.drawUnseenFrames", &drawUnseenFrames, true);
    return QE_OK;
}

// Nobody sees a headless frame unless it is read back; a screenshot that found the last frame
// unseen has asked for this one.
bool QeRenderTask::frameIsUnseen()
{
    QeGfxDX11* device = state.window->getDevice();
    const bool asked = device->takeSeenFrameRequest();
    return !drawUnseenFrames && state.window->isHeadless() && !capture.waitsForAFrame() && !asked;
}

QEerrno QeRenderTask::tick()
{
    const auto start = std::chrono::steady_clock::now();
    if (state.queue != nullptr)
        state.queue->dispatch();
    // After the dispatch: a capture request it delivered makes this frame a drawn one.
    if (state.window != nullptr && state.window->getDevice() != nullptr)
        state.window->getDevice()->setFrameUnseen(frameIsUnseen());
    if (state.schedule != nullptr && state.moduleSystem != nullptr)
        state.moduleSystem->update(state.schedule, state.timing.toFrameTiming());
    capture.afterFrame(state.window != nullptr ? state.window->getDevice() : nullptr);
    const QEerrno err = state.window != nullptr ? state.window->present() : QE_OK;
    lastTickSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return err;
}

QEerrno QeRenderTask::waitForUpdate(QeSyncObject& object, uint32_t milliseconds)
{
    return object.wait(milliseconds);
}

QEerrno QeRenderTask::shutdown()
{
    qeTaskStop(&state, s_renderPools);
    return QE_OK;
}

} // namespace qevo
