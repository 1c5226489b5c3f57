// The viewport manager: layouts, the per-frame camera hand-over and the view-projection.
#include "engine/systems/camera/QeViewportManagerModule.h"

#include "engine/systems/event_system/QeEventModule.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/camera/QeViewportEventNodes.h"
#include "engine/systems/physics/QePhysicsDebugRenderer.h"
#include "engine/systems/physics/QePhysicsSystemModule.h"
#include "engine/systems/physics/QePhysicsViewRecord.h"
#include "engine/systems/renderer/modules/QeRendererFrameSyncModule.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "renderer/scene/interfaces/QeRenderCamera.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

#include <cmath>
#include <cstring>

namespace qevo {

// Keeps a list of split-screen viewports built from a fixed layout table and, on update, posts the
// camera of each to one shared render camera and works out its view-projection.
// resolveDependencies has to run before initialise, which makes the list and the render camera
// from the pool and selects layout 0. Layout changes arrive through setLayout, directly or from
// the event node's callback, and rebuild the list that update walks and that the UI reads through
// getUIViewport. shutdown returns both objects to the pool.
const QeObjectTypeInfo QeViewportManagerModule::typeInfo("ViewportManager", "QeViewportManagerModule",
                                                         &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QeViewportManagerModule> s_creator("QeViewportManagerModule");

struct LayoutViewport {
    const char* name;
    QeViewportRect rectangle;
};

struct Layout {
    const char* rendererName;
    uint32_t count;
    LayoutViewport viewports[4];
};

// Indexed directly by layout number, so the order must match LayoutId. Entries beyond count are
// zero and must not be read; "splith" fills two of the four slots. Each rectangle is x, y, width,
// height: in "splith" camera0 starts at y 0.5 and camera1 at y 0.
const Layout kLayouts[QeViewportManagerModule::kLayoutCount] = {
    {"fullscreen", 1, {{"camera0", {0.0f, 0.0f, 1.0f, 1.0f}}}},
    {"splith", 2, {{"camera0", {0.0f, 0.5f, 1.0f, 0.5f}}, {"camera1", {0.0f, 0.0f, 1.0f, 0.5f}}}},
    {"splitv", 2, {{"camera0", {0.0f, 0.0f, 0.5f, 1.0f}}, {"camera1", {0.5f, 0.0f, 0.5f, 1.0f}}}},
    {"split4",
     4,
     {{"camera0", {0.0f, 0.5f, 0.5f, 0.5f}},
      {"camera1", {0.5f, 0.5f, 0.5f, 0.5f}},
      {"camera2", {0.0f, 0.0f, 0.5f, 0.5f}},
      {"camera3", {0.5f, 0.0f, 0.5f, 0.5f}}}},
};

// Right-handed perspective with depth 0 to 1.
void perspective(QeMatrix4* out, float fov, float aspect, float nearClip, float farClip)
{
    // The cotangent of half the field of view, which is in radians: for 1.5707964 this is
    // tan(0.7853982), so s is 1.
    const float s = std::tan(1.5707964f - fov * 0.5f);
    // Negative when farClip exceeds nearClip. With near 1 and far 101, k is -0.01 and both depth
    // terms below are -1.01: a point at z -1 gets depth 0, and one at z -101 gets 101 / 101 = 1.
    const float k = 1.0f / (nearClip - farClip);
    out->row[0] = QeVector4{s / aspect, 0.0f, 0.0f, 0.0f};
    out->row[1] = QeVector4{0.0f, s, 0.0f, 0.0f};
    out->row[2] = QeVector4{0.0f, 0.0f, farClip * k, -1.0f};
    out->row[3] = QeVector4{0.0f, 0.0f, nearClip * farClip * k, 0.0f};
}

} // namespace

QeViewportManagerModule::QeViewportManagerModule()
    : application(nullptr), renderer(nullptr), physics(nullptr), frameSync(nullptr), events(nullptr), pool(nullptr),
      renderCamera(nullptr), currentLayout(kNoLayout), viewports(nullptr)
{
}

QeViewportManagerModule::~QeViewportManagerModule()
{
    shutdown();
}

const QeObjectTypeInfo* QeViewportManagerModule::getTypeInfo() const { return &typeInfo; }

QEerrno QeViewportManagerModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    if (application == nullptr)
        return qeSetErrno(QE_EINVAL);
    renderer = static_cast<QeRendererModule*>(qeFindModuleOfType(&system, "RendererModule", QeRendererModule::typeInfo));
    if (renderer == nullptr)
        return qeSetErrno(QE_EINVAL);
    // The lookups from here on are not checked. A null result only switches off the part that uses
    // it: the physics and frame-sync steps of update, and the event node and UI source in
    // initialise.
    physics = static_cast<QePhysicsSystemModule*>(
        qeFindModuleOfType(&system, "PhysicsSystem", QePhysicsSystemModule::typeInfo));
    frameSync = static_cast<QeRendererFrameSyncModule*>(
        qeFindModuleOfType(&system, "RendererFrameSyncModule", QeRendererFrameSyncModule::typeInfo));
    events = static_cast<QeEventModule*>(qeFindModuleOfType(&system, "EventSystem", QeEventModule::typeInfo));
    ui = static_cast<QeUIModule*>(qeFindModuleOfType(&system, "UIModule", QeUIModule::typeInfo));
    return QE_OK;
}

QEerrno QeViewportManagerModule::initialise()
{
    // A pool given through setPool wins; the application is asked only when none was set.
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("APPLICATION", "IXO_APPLICATION");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    // The null tests here and below let a repeated initialise keep the objects it already has. If
    // only one of the two can be made, it stays in its member until shutdown frees it.
    if (renderCamera == nullptr)
        renderCamera = qeNewFromPool<QeRenderCamera>(pool);
    if (viewports == nullptr)
        viewports = qeNewFromPool<QeArray<QeViewport>>(pool, *pool);
    if (renderCamera == nullptr || viewports == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Needs the list to exist. While currentLayout is still kNoLayout (5), it differs from 0, so
    // setLayout does not return early and fills the list.
    setLayout(0);
    // The context passed here must be a QeViewportManagerModule pointer, because onSplitscreen
    // casts the void pointer straight back to that type.
    if (events != nullptr && events->getNodeRegistry() != nullptr)
        qeRegisterSplitscreenEventNodeFactory(*events->getNodeRegistry(), *pool, &onSplitscreen, this);
    if (ui != nullptr)
        ui->setViewportSource(this);
    return QE_OK;
}

bool QeViewportManagerModule::getUIViewport(uint32_t index, QeUIViewportCamera* out) const
{
    // Covers the time before initialise and after shutdown as well as a bad index; out is left
    // untouched in these cases.
    if (viewports == nullptr || index >= viewports->size())
        return false;
    const QeViewport& port = (*viewports)[index];
    const QeCameraView& view = port.view;
    out->name = port.name;
    out->position = view.position;
    out->orientation = QeVector4{view.orientation.x, view.orientation.y, view.orientation.z, view.orientation.w};
    out->nearClip = view.nearClip;
    out->farClip = view.farClip;
    out->width = view.width;
    out->height = view.height;
    out->distanceA = view.distanceA;
    out->distanceB = view.distanceB;
    return true;
}

void QeViewportManagerModule::setLayout(uint32_t layout)
{
    // Rebuilding for the same number would throw away the views already written into the entries.
    if (layout == currentLayout)
        return;
    currentLayout = layout;
    if (viewports == nullptr)
        return;
    // Pointers obtained from viewport() before a layout change must not be used after this; fetch
    // them again.
    viewports->clear();
    if (layout >= kLayoutCount)
        return;
    const Layout& chosen = kLayouts[layout];
    if (renderer != nullptr)
        renderer->setLayoutName(chosen.rendererName);
    for (uint32_t i = 0; i < chosen.count; ++i) {
        QeViewport entry;
        // Clearing first gives the bytes behind the terminator a defined value: "camera0" needs 8
        // of the 16.
        memset(entry.name, 0, sizeof(entry.name));
        qeStringCopy(entry.name, chosen.viewports[i].name, sizeof(entry.name));
        entry.rectangle = chosen.viewports[i].rectangle;
        // A viewport that does not fit is left out; the game sees the shorter list.
        viewports->pushBack(entry);
    }
}

uint32_t QeViewportManagerModule::viewportCount() const
{
    return viewports != nullptr ? viewports->size() : 0;
}

QeViewport* QeViewportManagerModule::viewport(uint32_t index)
{
    // viewportCount is 0 without a list, so this one comparison also keeps the null list from
    // being dereferenced.
    return index < viewportCount() ? &(*viewports)[index] : nullptr;
}

QEerrno QeViewportManagerModule::update(const QeFrameTiming&)
{
    if (renderCamera == nullptr)
        return QE_OK;
    // Fetched once and then set for each viewport in list order, so with "split4" the values of
    // camera3 are the last ones given to these objects.
    QePhysicsViewRecord* physicsView = physics != nullptr ? physics->getViewRecord() : nullptr;
    QePhysicsDebugRenderer* debugRenderer = physics != nullptr ? physics->getDebugRenderer() : nullptr;
    for (uint32_t i = 0; i < viewportCount(); ++i) {
        const QeViewport& entry = (*viewports)[i];
        const QeCameraView& view = entry.view;
        renderCamera->postVector2(entry.name);
        // Twice the angle whose tangent is half the width over the distance difference. A width of
        // 2 and a difference of 1 give 2 * atan(1) = 1.5707964.
        const float fov = 2.0f * std::atan(view.width * 0.5f / (view.distanceA - view.distanceB));
        // The render camera takes degrees (0.31830987 is 1 / pi, so 1.5707964 becomes 90), while
        // perspective below takes the same angle in radians.
        renderCamera->postVec3(fov * 180.0f * 0.31830987f, view.nearClip, view.farClip);
        QeMatrix4 world;
        QeTransform::fromPositionRotation(view.position, view.orientation).toMatrix(&world);
        renderCamera->postMatrix3(world);
        if (debugRenderer != nullptr) {
            debugRenderer->setViewPosition(view.position);
            debugRenderer->setViewMatrix(world);
        }
        // Everything below serves the view-projection. Without the frame-sync module the physics
        // view record is not written either, though the debug renderer has been.
        if (frameSync == nullptr)
            continue;
        QeMatrix4 projection, inverse, viewProjection;
        perspective(&projection, fov, view.width / view.height, view.nearClip, view.farClip);
        // A degenerate orientation has no inverse: keep the last good view-projection rather
        // than hand on infinities.
        if (!qeMatrixInverse(&inverse, world))
            continue;
        // The inverse of the camera's world matrix is the view matrix. It goes before the
        // projection because perspective is laid out for row vectors, with the translation in the
        // last row.
        qeMatrixMultiply(&viewProjection, inverse, projection);
        frameSync->setViewProjection(viewProjection);
        // Reached only after a successful inverse, so the record's position and matrix come from
        // the same view.
        if (physicsView != nullptr) {
            physicsView->setPosition(view.position);
            physicsView->setViewProjection(viewProjection);
        }
    }
    return QE_OK;
}

QEerrno QeViewportManagerModule::shutdown()
{
    // Once: the destructor shuts down again, when the UI module may be gone.
    if (ui != nullptr)
        ui->setViewportSource(nullptr);
    ui = nullptr;
    if (viewports != nullptr)
        viewports->clear();
    // Both objects were made from this pool and must go back to it. The nulled pointers make
    // update return early and viewportCount give 0 afterwards.
    qeDeleteFromPoolAndNull(pool, viewports);
    qeDeleteFromPoolAndNull(pool, renderCamera);
    return QE_OK;
}

QEerrno QeViewportManagerModule::onSplitscreen(void* context, uint32_t layout)
{
    // Layout 4 is let through and leaves an empty list, since setLayout clears before its range
    // check. 5 and above are ignored, and the result is still QE_OK.
    if (layout <= kLayoutCount)
        static_cast<QeViewportManagerModule*>(context)->setLayout(layout);
    return QE_OK;
}

} // namespace qevo
