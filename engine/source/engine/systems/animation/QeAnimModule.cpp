/*
 * Prepares the keyframe storage when the animation module starts. Resolving only looks up the
 * application services; initialise then takes the pool from them, unless one was set beforehand,
 * and hands it to the keyframe code before the name table is created.
 */
#include "engine/systems/animation/QeAnimModule.h"

#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/animation/QeKeyframeSemantic.h"
#include "engine/systems/modules/QeApplicationServices.h"

namespace qevo {

const QeObjectTypeInfo QeAnimModule::typeInfo("AnimModule", "QeAnimModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QeAnimModule::getTypeInfo() const { return &typeInfo; }

QEerrno QeAnimModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeAnimModule::initialise()
{
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_ANIMATION");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    qeKeyframeSetPool(pool);
    uint32_t capacity = QE_KEYFRAME_DEFAULT_STRINGS;
    // The capacity already holds the default, so the table is created even without a
    // configuration.
    if (application != nullptr && application->getConfig() != nullptr)
        application->getConfig()->getSize("Animation.initialStringsCapacity", &capacity, QE_KEYFRAME_DEFAULT_STRINGS);
    return qeKeyframeSemanticTableCreate(capacity);
}

} // namespace qevo
