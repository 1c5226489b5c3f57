// The game-object builder module.
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

// Creates the game-object definitions in a pool and destroys them again. resolveDependencies has
// to run before initialise unless setPool supplied the pool, since the pool is otherwise taken
// from the application services.
const QeObjectTypeInfo QeGameObjectBuilderModule::typeInfo("GameObjModule", "QeGameObjectBuilderModule",
                                                           &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeGameObjectBuilderModule> s_creator("QeGameObjectBuilderModule");
}

const QeObjectTypeInfo* QeGameObjectBuilderModule::getTypeInfo() const
{
    return &typeInfo;
}

QeGameObjectBuilderModule::~QeGameObjectBuilderModule()
{
    // Covers a module destroyed without a shutdown; after one, the null pointer makes this call do
    // nothing.
    shutdown();
}

QEerrno QeGameObjectBuilderModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeGameObjectBuilderModule::initialise()
{
    // A pool given through setPool takes precedence over the application's.
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_GAME_OBJECT_DEFS");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    // A second call leaves the existing definitions and their templates alone.
    if (definitions != nullptr)
        return QE_EALREADY;
    // Storage is optional: without it the definitions get a null asset system.
    QeApplicationStorage* storage = application != nullptr ? application->getStorage() : nullptr;
    definitions = qeNewFromPool<QeGameObjectDefinitions>(pool, *pool,
                                                          storage != nullptr ? storage->getAssetSystem() : nullptr);
    return definitions != nullptr ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno QeGameObjectBuilderModule::shutdown()
{
    if (definitions != nullptr) {
        definitions->destroyAllTemplates();
        qeDeleteFromPool(pool, definitions);
        // The pool is kept, so initialise can make new definitions after a shutdown.
        definitions = nullptr;
    }
    return QE_OK;
}

} // namespace qevo
