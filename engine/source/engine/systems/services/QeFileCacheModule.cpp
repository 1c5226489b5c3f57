/*
 * Borrows the configuration and a pool from the application services and hands them out through
 * getters. resolveDependencies() must find the services before initialise() can fetch either, and
 * shutdown() forgets both.
 */
#include "engine/systems/services/QeFileCacheModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

const QeObjectTypeInfo QeFileCacheModule::typeInfo("FileCacheModule", "QeFileCacheModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeFileCacheModule> s_creator("QeFileCacheModule");
} // namespace

const QeObjectTypeInfo* QeFileCacheModule::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeFileCacheModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeFileCacheModule::initialise()
{
    // Without the services both pointers stay null and the result is still QE_OK, so callers of
    // the getters must allow for null.
    if (application != nullptr) {
        config = application->getConfig();
        pool = application->getPool("APPLICATION", "IXO_FILE_CACHE");
    }
    return QE_OK;
}

QEerrno QeFileCacheModule::shutdown()
{
    pool = nullptr;
    config = nullptr;
    return QE_OK;
}

} // namespace qevo
