// The world-object module.
#include "engine/systems/world/QeWorldObjectModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "architecture/high_level/debug/QePropertiesModule.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/modules/QeApplicationServices.h"
#include "engine/systems/attachments/QeAttachmentSystemModule.h"
#include "engine/systems/modules/QeModuleCreator.h"
#include "engine/systems/world/QeGameObjectBuilderModule.h"
#include "engine/systems/world/QeGameObjectDefinitions.h"
#include "engine/systems/world/QeWorldObjectList.h"

namespace qevo {

// Owns the list of world objects and ties its lifetime to the module's. resolveDependencies
// collects the modules, initialise builds the list from a pool, the builder's definitions and the
// property registry, and shutdown empties and deletes it. Other code reaches the objects through
// getList, which gives null before initialise and after shutdown.
const QeObjectTypeInfo QeWorldObjectModule::typeInfo("WorldObjects", "QeWorldObjectModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeWorldObjectModule> s_creator("QeWorldObjectModule");
}

const QeObjectTypeInfo* QeWorldObjectModule::getTypeInfo() const
{
    return &typeInfo;
}

QeWorldObjectModule::~QeWorldObjectModule()
{
    shutdown();
}

QEerrno QeWorldObjectModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    builder = static_cast<QeGameObjectBuilderModule*>(
        qeFindModuleOfType(&system, "GameObjectBuilder", QeGameObjectBuilderModule::typeInfo));
    properties =
        static_cast<QePropertiesModule*>(qeFindModuleOfType(&system, "Properties", QePropertiesModule::typeInfo));
    attachments = static_cast<QeAttachmentSystemModule*>(
        qeFindModuleOfType(&system, "AttachmentSystem", QeAttachmentSystemModule::typeInfo));
    // The attachment system is left out of the test because it is optional; its pointer may stay
    // null.
    return application != nullptr && builder != nullptr && properties != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeWorldObjectModule::initialise()
{
    // A pool given through setPool takes precedence over the application's.
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_WORLD_OBJECTS");
    QeGameObjectDefinitions* definitions = builder != nullptr ? builder->getDefinitions() : nullptr;
    QePropertyRegistry* registry = properties != nullptr ? properties->getRegistry() : nullptr;
    // The builder and properties modules must already be able to hand out their definitions and
    // registry when this runs.
    if (pool == nullptr || definitions == nullptr || registry == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (list != nullptr)
        return QE_EALREADY;
    list = qeNewFromPool<QeWorldObjectList>(pool, *pool, *definitions, *registry);
    if (list == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The registration's code becomes the result, and a null attachment system is passed on as it
    // is.
    return definitions->factories.registerWorldObjectFactory(*pool, attachments);
}

QEerrno QeWorldObjectModule::shutdown()
{
    // Makes repeated calls harmless, such as the destructor's after an explicit shutdown.
    if (list == nullptr)
        return QE_OK;
    // The code is kept for the caller; the list is deleted even when emptying it reports an error.
    QEerrno err = list->removeAll();
    qeDeleteFromPool(pool, list);
    list = nullptr;
    return err;
}

QeWorldObjectRecord* QeWorldObjectModule::findObjectById(const uint8_t id[16]) const
{
    return list != nullptr ? list->findById(id) : nullptr;
}

} // namespace qevo
