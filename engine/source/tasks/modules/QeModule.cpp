// The module base's type record.
#include "tasks/modules/QeModule.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QeModule::typeInfo("Module", "QeModule", &QeObjectTypeInfo::nullClass);

const QeObjectTypeInfo* QeModule::getTypeInfo() const
{
    return &typeInfo;
}

} // namespace qevo
