// The module's type record and creator; every operation keeps the QeModule default for now.
#include "engine/systems/services/QeCoreRendererModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/modules/QeModuleCreator.h"

namespace qevo {

const QeObjectTypeInfo QeCoreRendererModule::typeInfo("CoreRenderer", "QeCoreRendererModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QeCoreRendererModule::getTypeInfo() const
{
    return &typeInfo;
}

static QeModuleCreatorOf<QeCoreRendererModule> s_creator("QeCoreRendererModule");

} // namespace qevo
