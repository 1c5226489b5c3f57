// Type record, creator and layout name of QeRendererModule.
#include "engine/systems/services/QeRendererModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/modules/QeModuleCreator.h"

namespace qevo {

const QeObjectTypeInfo QeRendererModule::typeInfo("RendererModule", "QeRendererModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeRendererModule> s_creator("QeRendererModule");
} // namespace

const QeObjectTypeInfo* QeRendererModule::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeRendererModule::setLayoutName(const char* name)
{
    // A longer name is cut; the renderer matches layouts by their first 31 characters.
    qeStringCopy(layoutName, name, sizeof(layoutName));
    layoutChanged = true;
    return QE_OK;
}

} // namespace qevo
