// The renderer's light-probe debug view: the conditions under which it draws; the drawing
// itself is QeRnLightProbeDebug's.
#include "renderer/scene/frame/QeRenderer.h"

#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/scene/resources/QeRnGIResource.h"
#include "renderer/scene/resources/QeRnLightProbeDebug.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

namespace qevo {

// Looks up the shared GI resource and hands it, with the calling thread's debug-draw context and
// the radius, to qeRnDrawLightProbes. A condition that fails ends the call quietly: nothing is
// drawn and nothing is traced.
void QeRenderer::drawLightProbeDebug(float radius)
{
    if (!frameOptions.lightProbeDisplay || resources == nullptr)
        return;
    QeRnResource* found = resources->findSharedResource("GI_Data");
    // The lookup goes by name alone; this type test is what makes the static_cast below valid.
    if (found == nullptr || !found->getTypeInfo()->isA(&QeRnGIResource::typeInfo))
        return;
    QeDebugDraw& debugDraw = QeDebugDraw::instance();
    if (!debugDraw.isInitialised() || !debugDraw.isGroupEnabled(QE_RN_LIGHT_PROBE_GROUP))
        return;
    QeDebugDrawContext* context = debugDraw.getThreadContext();
    if (context != nullptr)
        qeRnDrawLightProbes(*context, *static_cast<const QeRnGIResource*>(found), radius);
}

} // namespace qevo
