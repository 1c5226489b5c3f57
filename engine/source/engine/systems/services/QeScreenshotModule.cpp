// Type record of QeScreenshotModule.
#include "engine/systems/services/QeScreenshotModule.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QeScreenshotModule::typeInfo("ScreenshotModule", "QeScreenshotModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QeScreenshotModule::getTypeInfo() const
{
    return &typeInfo;
}

} // namespace qevo
