/*
 * Closes the animation jobs' window in the frame by calling completeJobs on the module found under
 * the name "Anim", which has to have started the jobs earlier in the schedule.
 */
#include "engine/systems/animation/module/QeAnimCompleteModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/animation/module/QeAnimModule.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

const QeObjectTypeInfo QeAnimCompleteModule::typeInfo("AnimCompleteModule", "QeAnimCompleteModule",
                                                      &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeAnimCompleteModule> s_creator("QeAnimCompleteModule");
}

const QeObjectTypeInfo* QeAnimCompleteModule::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeAnimCompleteModule::resolveDependencies(QeModuleSystem& system)
{
    anim = static_cast<QeAnimModule*>(qeFindModuleOfType(&system, "Anim", QeAnimModule::typeInfo));
    return anim != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeAnimCompleteModule::schedulerEntry(const QeFrameTiming&)
{
    // Without an animation module there are no jobs to wait for, so this counts as success.
    if (anim != nullptr)
        anim->completeJobs();
    return QE_OK;
}

} // namespace qevo
