// The module's type record and creator; every operation keeps the QeModule default for now.
#include "engine/systems/services/QeUIModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/modules/QeModuleCreator.h"

namespace qevo {

const QeObjectTypeInfo QeUIModule::typeInfo("UIModule", "QeUIModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QeUIModule::getTypeInfo() const
{
    return &typeInfo;
}

static QeModuleCreatorOf<QeUIModule> s_creator("QeUIModule");

} // namespace qevo
