// Type record and creator of QeRendererFrameSyncModule.
#include "engine/systems/services/QeRendererFrameSyncModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/modules/QeModuleCreator.h"

namespace qevo {

const QeObjectTypeInfo QeRendererFrameSyncModule::typeInfo("RendererFrameSyncModule", "QeRendererFrameSyncModule",
                                                           &QeModule::typeInfo);

namespace {
// A namespace-scope object: its constructor runs during static initialisation, without a call from
// this code.
QeModuleCreatorOf<QeRendererFrameSyncModule> s_creator("QeRendererFrameSyncModule");
} // namespace

QeRendererFrameSyncModule::QeRendererFrameSyncModule()
{
    // A reader that comes before the first setViewProjection() gets a transform that leaves points
    // unchanged.
    qeMatrixIdentity(&viewProjection);
}

const QeObjectTypeInfo* QeRendererFrameSyncModule::getTypeInfo() const
{
    return &typeInfo;
}

} // namespace qevo
