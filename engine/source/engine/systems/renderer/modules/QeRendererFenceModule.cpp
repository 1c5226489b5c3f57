// The fence step and the fence event's reset.
#include "engine/systems/renderer/modules/QeRendererFenceModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/renderer/modules/QeRendererFlushModule.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

const QeObjectTypeInfo QeRendererFenceModule::typeInfo("RendererFence", "QeRendererFenceModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeRendererFenceModule> s_creator("QeRendererFenceModule");
} // namespace

const QeObjectTypeInfo* QeRendererFenceModule::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeRendererFenceModule::resolveDependencies(QeModuleSystem& system)
{
    flush = static_cast<QeRendererFlushModule*>(
        qeFindModuleOfType(&system, "RendererFlush", QeRendererFlushModule::typeInfo));
    return flush != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeRendererFenceModule::schedulerEntry(const QeFrameTiming&)
{
    return step();
}

QEerrno QeRendererFenceModule::step()
{
    if (flush != nullptr && flush->getJob() != nullptr && flush->isActive()) {
        // The fence comes straight after the flush step: a job no worker has started yet is
        // quicker run here than waited for.
        flush->runJobNotTaken();
        flush->getJob()->getDoneEvent().wait(QE_WAIT_INFINITE);
    }
    fence.set();
    return QE_OK;
}

QEerrno QeRendererFenceModule::synchronise()
{
    fence.reset();
    return QE_OK;
}

} // namespace qevo
