// Live-edit server state.
#include "engine/systems/debug/QeLiveEditManager.h"

namespace qevo {

QEerrno QeLiveEditManager::initialise(QeIAllocPool* newPool, QePropertyRegistry* newRegistry, DnetCore* newLink,
                                      const QeLiveEditSettings& newSettings)
{
    if (registry != nullptr)
        return QE_EALREADY;
    if (newRegistry == nullptr)
        return qeSetErrno(QE_EINVAL);
    pool = newPool;
    registry = newRegistry;
    link = newLink;
    settings = newSettings;
    updateCount = 0;
    return QE_OK;
}

void QeLiveEditManager::update()
{
    if (registry != nullptr)
        ++updateCount;
}

QEerrno QeLiveEditManager::shutdown()
{
    pool = nullptr;
    registry = nullptr;
    link = nullptr;
    return QE_OK;
}

} // namespace qevo
