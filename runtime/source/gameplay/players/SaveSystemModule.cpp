// Type records of the save-system modules.
#include "gameplay/players/SaveSystemModule.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

const qevo::QeObjectTypeInfo SaveSystemModule::typeInfo("SaveSystemModule", "SaveSystemModule", &QeModule::typeInfo);
const qevo::QeObjectTypeInfo SaveSystemRendererModule::typeInfo("SaveSystemRendererModule", "SaveSystemRendererModule",
                                                                &QeModule::typeInfo);

const qevo::QeObjectTypeInfo* SaveSystemModule::getTypeInfo() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo* SaveSystemRendererModule::getTypeInfo() const
{
    return &typeInfo;
}

} // namespace game
