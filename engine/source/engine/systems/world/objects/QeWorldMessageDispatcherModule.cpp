// The world message dispatcher.
#include "engine/systems/world/objects/QeWorldMessageDispatcherModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

// Makes the world message queue from a pool, hands it out through getQueue and runs its handlers
// from update. resolveDependencies must come before initialise unless a pool was set by hand, and
// after shutdown initialise can run again.
const QeObjectTypeInfo QeWorldMessageDispatcherModule::typeInfo("WorldMsgDisp", "QeWorldMessageDispatcherModule",
                                                                &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeWorldMessageDispatcherModule> s_creator("QeWorldMessageDispatcherModule");
}

const QeObjectTypeInfo* QeWorldMessageDispatcherModule::getTypeInfo() const
{
    return &typeInfo;
}

QeWorldMessageDispatcherModule::~QeWorldMessageDispatcherModule()
{
    shutdown();
}

QEerrno QeWorldMessageDispatcherModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeWorldMessageDispatcherModule::initialise()
{
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_WORLD_MESSAGES");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    // A second call keeps the live queue, with whatever is waiting in it, and leaves errno alone.
    if (queue != nullptr)
        return QE_EALREADY;
    queue = qeNewFromPool<QeMulticastMessageQueue>(pool, pool, pool, "WorldMessages");
    return queue != nullptr ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno QeWorldMessageDispatcherModule::update(const QeFrameTiming&)
{
    if (queue != nullptr)
        queue->dispatch();
    return QE_OK;
}

QEerrno QeWorldMessageDispatcherModule::shutdown()
{
    if (queue != nullptr) {
        qeDeleteFromPool(pool, queue);
        // Cleared after the delete so that the destructor's own shutdown, or a late update, finds
        // null and does nothing.
        queue = nullptr;
    }
    return QE_OK;
}

} // namespace qevo
