// Type record of QeDnetFileStreamerModule.
#include "engine/systems/services/QeDnetFileStreamerModule.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QeDnetFileStreamerModule::typeInfo("DnetFileStream", "QeDnetFileStreamerModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QeDnetFileStreamerModule::getTypeInfo() const
{
    return &typeInfo;
}

} // namespace qevo
