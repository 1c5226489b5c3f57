// The frame hand-over between the update and render threads.
#include "engine/systems/renderer/modules/QeRendererFrameSyncModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "renderer/scene/frame/QeRenderer.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

// Passes the frame's view-projection to the debug drawing and then swaps the renderer's display
// lists. setViewProjection stores the matrix and update publishes it, so the value handed over is
// the last one stored before that update.
const QeObjectTypeInfo QeRendererFrameSyncModule::typeInfo("RenderFrameSync", "QeRendererFrameSyncModule",
                                                           &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeRendererFrameSyncModule> s_creator("QeRendererFrameSyncModule");
} // namespace

QeRendererFrameSyncModule::QeRendererFrameSyncModule()
{
    // An update that comes before any setViewProjection then hands over identity, not
    // uninitialised values.
    qeMatrixIdentity(&viewProjection);
}

const QeObjectTypeInfo* QeRendererFrameSyncModule::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeRendererFrameSyncModule::resolveDependencies(QeModuleSystem& system)
{
    renderer = static_cast<QeRendererModule*>(qeFindModuleOfType(&system, "RendererModule", QeRendererModule::typeInfo));
    return renderer != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeRendererFrameSyncModule::update(const QeFrameTiming&)
{
    QeDebugDraw::instance().setCameraMatrix(0, viewProjection);
    // The module can be present while its renderer is not; the swap is then skipped, but the
    // camera matrix has been passed on and the step still returns QE_OK.
    if (renderer != nullptr && renderer->getRenderer() != nullptr)
        renderer->getRenderer()->swapDisplayLists();
    return QE_OK;
}

} // namespace qevo
