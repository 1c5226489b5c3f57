/*
 * Registers the module and looks up the application services when dependencies are resolved,
 * failing with QE_EINVAL if there are none. Its other operations are those inherited from
 * QeModule.
 */
#include "engine/systems/services/QeFileLoadMonitorModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

const QeObjectTypeInfo QeFileLoadMonitorModule::typeInfo("FileLoadMonitor", "QeFileLoadMonitorModule",
                                                         &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeFileLoadMonitorModule> s_creator("QeFileLoadMonitorModule");
} // namespace

const QeObjectTypeInfo* QeFileLoadMonitorModule::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeFileLoadMonitorModule::resolveDependencies(QeModuleSystem& system)
{
    // The result is stored before it is tested, so a failed lookup leaves the pointer null.
    application = qeFindApplicationServices(&system);
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

} // namespace qevo
