// Type record of QePropertiesModule.
#include "base/core/QePropertiesModule.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QePropertiesModule::typeInfo("Properties", "QePropertiesModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QePropertiesModule::getTypeInfo() const
{
    return &typeInfo;
}

} // namespace qevo
