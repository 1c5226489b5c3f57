// The module's type record and creator; every operation is the QeModule default.
#include "engine/systems/services/QeSoundModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

const QeObjectTypeInfo QeSoundModule::typeInfo("SoundModule", "QeSoundModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QeSoundModule::getTypeInfo() const
{
    return &typeInfo;
}

static QeModuleCreatorOf<QeSoundModule> s_creator("QeSoundModule");

} // namespace qevo
