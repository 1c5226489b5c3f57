// The UI render hand-over.
#include "engine/systems/renderer/modules/QeUIRendererFenceModule.h"

#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/services/QeUIModule.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

// Passes the UI system's render step on to the scheduler, once per schedulerEntry() call, and
// counts the calls that went through. resolveDependencies() finds the UI module that the entry
// then reads.
const QeObjectTypeInfo QeUIRendererFenceModule::typeInfo("UIRendererFence", "QeUIRendererFenceModule",
                                                         &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeUIRendererFenceModule> s_creator("QeUIRendererFenceModule");
} // namespace

const QeObjectTypeInfo* QeUIRendererFenceModule::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeUIRendererFenceModule::resolveDependencies(QeModuleSystem& system)
{
    ui = static_cast<QeUIModule*>(qeFindModuleOfType(&system, "UIModule", QeUIModule::typeInfo));
    return ui != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

// The UI system is fetched anew each time, not kept, so one that is absent or not ready just skips
// the frame. A skipped frame returns QE_OK and leaves the count unchanged.
QEerrno QeUIRendererFenceModule::schedulerEntry(const QeFrameTiming&)
{
    QeUISystem* system = ui != nullptr ? ui->getUISystem() : nullptr;
    if (system == nullptr || !system->isRenderReady())
        return QE_OK;
    system->renderStep();
    ++handOvers;
    return QE_OK;
}

} // namespace qevo
