// Type record of QeRendererModule.
#include "engine/systems/services/QeRendererModule.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QeRendererModule::typeInfo("RendererModule", "QeRendererModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QeRendererModule::getTypeInfo() const
{
    return &typeInfo;
}

} // namespace qevo
