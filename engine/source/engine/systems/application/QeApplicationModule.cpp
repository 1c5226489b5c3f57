// The "Application" module: shared services and the storage set-up's life cycle.
#include "engine/systems/application/QeApplicationModule.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "tasks/modules/QeModuleCreator.h"
#include "tasks/modules/QeModuleSystem.h"

namespace qevo {

namespace {
QeModuleCreatorOf<QeApplicationModule> s_creator("QeApplicationModule");
}

QeApplicationModule::QeApplicationModule() {}

QeApplicationModule::~QeApplicationModule()
{
    // The module system shuts every module down before destroying it; a storage object left
    // here means shutdown failed to find its pool, and it cannot be freed safely.
}

QEerrno QeApplicationModule::initialise()
{
    QeIAllocPool* pool = getPool("APPLICATION", "IXO_APPLICATION");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    QeApplicationStorage* storage = qeNewFromPool<QeApplicationStorage>(pool, pool);
    if (storage == nullptr)
        return qeSetErrno(QE_ENOMEM);
    setStorage(storage);
    const QEerrno err = storage->setUp(*this);
    setStorageManager(storage->getStorageManager());
    return err;
}

QEerrno QeApplicationModule::update(const QeFrameTiming&)
{
    QeApplicationStorage* storage = getStorage();
    return storage != nullptr ? storage->update() : QE_OK;
}

QEerrno QeApplicationModule::shutdown()
{
    QeIAllocPool* pool = getPool("APPLICATION", "IXO_APPLICATION");
    if (pool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeApplicationStorage* storage = getStorage();
    if (storage == nullptr)
        return qeSetErrno(QE_EFAULT);
    setStorageManager(nullptr);
    QEerrno err = storage->tearDown();
    qeDeleteFromPool(pool, storage);
    setStorage(nullptr);
    return err;
}

QeApplicationModule* qeFindApplicationModule(QeModuleSystem* system)
{
    return static_cast<QeApplicationModule*>(qeFindModuleOfType(system, "Application", QeApplicationServices::typeInfo));
}

} // namespace qevo
