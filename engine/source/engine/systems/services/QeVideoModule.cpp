// Video module: type record and console handlers.
#include "engine/systems/services/QeVideoModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "tasks/console/QeDebugConsole.h"

namespace qevo {

const QeObjectTypeInfo QeVideoModule::typeInfo("VideoModule", "QeVideoModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QeVideoModule::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeVideoModule::onPlayVideo(const QeConsoleArgList&, void*)
{
    return qeSetErrno(QE_EFAULT);
}

QEerrno QeVideoModule::onStopVideo(const QeConsoleArgList&, void*)
{
    QeDebugConsole::printf("Stopping playback");
    return qeSetErrno(QE_EFAULT);
}

} // namespace qevo
