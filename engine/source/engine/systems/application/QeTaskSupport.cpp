// Task start and stop; task queues in the heap contexts' named pools.
#include "engine/systems/application/QeTaskSupport.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "tasks/messaging/QeMessageQueue.h"

namespace qevo {

static QEerrno createQueue(QeModuleSystem* system, const QeTaskQueuePools& pools, QeMessageQueue** out)
{
    *out = nullptr;
    // A missing module leaves queuePool null, so past the first check app can be used without
    // another test.
    QeApplicationModule* app = qeFindApplicationModule(system);
    QeIAllocPool* queuePool = app != nullptr ? app->getPool(pools.context, pools.queuePool) : nullptr;
    if (queuePool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeIAllocPool* messagePool = app->getPool(pools.context, pools.messagePool);
    QeIAllocPool* handlerPool = app->getPool(pools.context, pools.handlerPool);
    if (messagePool == nullptr || handlerPool == nullptr) // a queue without them could not post
        return qeSetErrno(QE_ENOMEM);
    QeMessageQueue* queue = qeNewFromPool<QeMessageQueue>(queuePool, messagePool, handlerPool, pools.queueName);
    if (queue == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Without the fence handler the task's dispatches simply run until the queue is empty.
    QEerrno err = queue->registerHandlerFor("fence", &qeOnFence, nullptr);
    // The error is recorded, yet the queue is still handed out and the result is QE_OK.
    if (err != QE_OK)
        qeSetErrno(err);
    *out = queue;
    return QE_OK;
}

// Into its pool when the module and the pool are found; otherwise it is left alone.
static void destroyQueue(QeModuleSystem* system, const QeTaskQueuePools& pools, QeMessageQueue* queue)
{
    if (queue == nullptr)
        return;
    QeApplicationModule* app = qeFindApplicationModule(system);
    QeIAllocPool* queuePool = app != nullptr ? app->getPool(pools.context, pools.queuePool) : nullptr;
    if (queuePool != nullptr)
        qeDeleteFromPool(queuePool, queue);
}

// Must run before the first qeTaskStop, which reads the initialised flag to decide whether there
// is anything to undo.
void qeTaskClear(QeTaskState* state)
{
    state->moduleSystem = nullptr;
    state->schedule = nullptr;
    state->queue = nullptr;
    state->config = nullptr;
    state->window = nullptr;
    state->timing.clear();
    state->initialised = false;
}

QEerrno qeTaskStart(QeTaskState* state, const QeTaskInitParams& params, const QeTaskQueuePools& pools)
{
    state->moduleSystem = params.moduleSystem;
    state->config = params.config;
    state->schedule = params.schedule;
    state->window = params.window;
    // Set before the queue is created, so a start that fails there can still be undone by
    // qeTaskStop; the queue pointer is then null and destroyQueue skips it.
    state->initialised = true;
    return createQueue(state->moduleSystem, pools, &state->queue);
}

void qeTaskStop(QeTaskState* state, const QeTaskQueuePools& pools)
{
    // The flag is cleared below, so a second stop does nothing.
    if (!state->initialised)
        return;
    QeDebugDraw& draw = QeDebugDraw::instance();
    // The context is looked up for the calling thread, so the stop has to run on the thread that
    // initialised the task.
    draw.destroyThreadContext(draw.getThreadContext());
    // The queue goes before the module system pointer is cleared, because its pool is found again
    // through that system.
    destroyQueue(state->moduleSystem, pools, state->queue);
    state->queue = nullptr;
    state->moduleSystem = nullptr;
    state->config = nullptr;
    state->window = nullptr;
    state->initialised = false;
}

} // namespace qevo
