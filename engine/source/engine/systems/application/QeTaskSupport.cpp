// Task queues in the heap contexts' named pools.
#include "engine/systems/application/QeTaskSupport.h"

#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/messaging/QeMessageQueue.h"

#include <new>

namespace qevo {

QEerrno qeTaskCreateQueue(QeModuleSystem* system, const QeTaskQueuePools& pools, QeMessageQueue** out)
{
    *out = nullptr;
    QeApplicationModule* app = qeFindApplicationModule(system);
    QeIAllocPool* queuePool = app != nullptr ? app->getPool(pools.context, pools.queuePool) : nullptr;
    if (queuePool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeIAllocPool* messagePool = app->getPool(pools.context, pools.messagePool);
    QeIAllocPool* handlerPool = app->getPool(pools.context, pools.handlerPool);
    if (messagePool == nullptr || handlerPool == nullptr) // a queue without them could not post
        return qeSetErrno(QE_ENOMEM);
    void* memory = queuePool->allocate(sizeof(QeMessageQueue), alignof(QeMessageQueue));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeMessageQueue* queue = new (memory) QeMessageQueue(messagePool, handlerPool, pools.queueName);
    // Without the fence handler the task's dispatches simply run until the queue is empty.
    QEerrno err = queue->registerHandlerFor("fence", &qeOnFence, nullptr);
    if (err != QE_OK)
        qeSetErrno(err);
    *out = queue;
    return QE_OK;
}

void qeTaskDestroyQueue(QeModuleSystem* system, const QeTaskQueuePools& pools, QeMessageQueue* queue)
{
    if (queue == nullptr)
        return;
    QeApplicationModule* app = qeFindApplicationModule(system);
    QeIAllocPool* queuePool = app != nullptr ? app->getPool(pools.context, pools.queuePool) : nullptr;
    if (queuePool == nullptr)
        return;
    queue->~QeMessageQueue();
    queuePool->deallocate(queue);
}

} // namespace qevo
