// The "Application" module: shared services and the storage set-up's life cycle.
#include "engine/systems/application/QeApplicationModule.h"

#include "base/core/memory/QeMemoryContext.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/modules/QeModuleCreator.h"
#include "engine/systems/modules/QeModuleSystem.h"
#include "engine/systems/services/QeApplicationStorage.h"

namespace qevo {

const QeObjectTypeInfo QeApplicationModule::typeInfo("Application", "QeApplicationModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeApplicationModule> s_creator("QeApplicationModule");
}

const QeObjectTypeInfo* QeApplicationModule::getTypeInfo() const
{
    return &typeInfo;
}

QeApplicationModule::QeApplicationModule()
    : memoryContexts(nullptr), config(nullptr), commandLine(nullptr), storage(nullptr), workerMap(nullptr),
      window(nullptr)
{
}

QeApplicationModule::~QeApplicationModule()
{
    // The module system shuts every module down before destroying it; a storage object left
    // here means shutdown failed to find its pool, and it cannot be freed safely.
}

QeIAllocPool* QeApplicationModule::getPool(const char* context, const char* poolName) const
{
    if (memoryContexts == nullptr)
        return nullptr;
    return memoryContexts->getPool(context, poolName);
}

QEerrno QeApplicationModule::initialise()
{
    QeIAllocPool* pool = getPool("APPLICATION", "IXO_APPLICATION");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    storage = qeNewFromPool<QeApplicationStorage>(pool, pool);
    if (storage == nullptr)
        return qeSetErrno(QE_ENOMEM);
    return storage->setUp(*this);
}

QEerrno QeApplicationModule::update(const QeFrameTiming&)
{
    return storage != nullptr ? storage->update() : QE_OK;
}

QEerrno QeApplicationModule::shutdown()
{
    QeIAllocPool* pool = getPool("APPLICATION", "IXO_APPLICATION");
    if (pool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (storage == nullptr)
        return qeSetErrno(QE_EFAULT);
    QEerrno err = storage->tearDown();
    qeDeleteFromPoolAndNull(pool, storage);
    return err;
}

QeModule* qeFindModuleOfType(QeModuleSystem* system, const char* name, const QeObjectTypeInfo& type)
{
    if (system == nullptr)
        return nullptr;
    QeModule* module = system->findModule(name);
    if (module == nullptr || !module->getTypeInfo()->isA(&type))
        return nullptr;
    return module;
}

QeApplicationModule* qeFindApplicationModule(QeModuleSystem* system)
{
    return static_cast<QeApplicationModule*>(qeFindModuleOfType(system, "Application", QeApplicationModule::typeInfo));
}

} // namespace qevo
