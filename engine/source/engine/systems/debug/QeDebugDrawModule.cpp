// Debug-draw module, hooks and line lists.
#include "engine/systems/debug/QeDebugDrawModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"
#include "tasks/modules/QeModuleSystem.h"

namespace qevo {

// Connects debug drawing to the renderer and offers helpers for collecting points. The module
// itself only finds its services and a pool; the free functions drive the shared QeDebugDraw
// through a frame, in the order begin, render, submit. The list types work on point arrays
// supplied by the caller.
const QeObjectTypeInfo QeDebugDrawModule::typeInfo("DebugDraw", "QeDebugDrawModule", &QeModule::typeInfo);
const QeObjectTypeInfo QeDebugViewStreamingModule::typeInfo("DebugViewStream", "QeDebugViewStreamingModule",
                                                            &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeDebugDrawModule> s_creator("QeDebugDrawModule");
}

const QeObjectTypeInfo* QeDebugDrawModule::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeDebugDrawModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    coreRenderer = system.findModule("CoreRenderer");
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeDebugDrawModule::initialise()
{
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("APPLICATION", "IXO_APPLICATION");
    return pool != nullptr ? QE_OK : qeSetErrno(QE_EFAULT);
}

void qeDebugDrawBeginFrame()
{
    QeDebugDraw& draw = QeDebugDraw::instance();
    draw.endFrame();
    if (QeDebugDrawContext* context = draw.getThreadContext())
        context->markFrameStart();
}

void qeDebugDrawRenderFrame()
{
    QeDebugDraw& draw = QeDebugDraw::instance();
    // The context's frame must be closed before render plays it back. A thread without a context
    // skips this and still renders the others.
    if (QeDebugDrawContext* context = draw.getThreadContext())
        context->endFrame();
    draw.render();
}

void qeDebugDrawSubmit(QeGfxContext* context, uint32_t cameraIndex, const QeMatrix4* matrix, bool inScene)
{
    // The flag is turned round: drawing in the scene passes 0, anything else 1.
    QeDebugDraw::instance().submit(context, cameraIndex, matrix, inScene ? 0 : 1);
}

void QeDebugLineList::addLine(const QeVector4& start, const QeVector4& end)
{
    // A line needs two slots, so a half line is never stored: with capacity 5 and count 4, 6 > 5
    // and the line is dropped.
    if (count + 2 > capacity)
        return;
    points[count++] = start;
    points[count++] = end;
}

void QeDebugPointList::translate(const QeVector4& offset)
{
    // The offset is read again for each point, so it must not refer to an entry of this list.
    for (uint32_t i = 0; i < count; ++i) {
        points[i].x += offset.x;
        points[i].y += offset.y;
        points[i].z += offset.z;
        points[i].w = 0.0f;
    }
}

} // namespace qevo
