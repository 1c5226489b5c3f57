// The "Application" services: the type record, pool lookup and the typed module search.
#include "engine/systems/modules/QeApplicationServices.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemoryContext.h"
#include "engine/systems/modules/QeModuleSystem.h"

namespace qevo {

// The class name stays the concrete module's: a live "Application" module reports it.
const QeObjectTypeInfo QeApplicationServices::typeInfo("Application", "QeApplicationModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QeApplicationServices::getTypeInfo() const
{
    return &typeInfo;
}

QeIAllocPool* QeApplicationServices::getPool(const char* context, const char* poolName) const
{
    if (memoryContexts == nullptr)
        return nullptr;
    return memoryContexts->getPool(context, poolName);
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

QeApplicationServices* qeFindApplicationServices(QeModuleSystem* system)
{
    return static_cast<QeApplicationServices*>(qeFindModuleOfType(system, "Application", QeApplicationServices::typeInfo));
}

} // namespace qevo
