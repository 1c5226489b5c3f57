// The UI system's render side: measuring the loaded trees, walking them into the render
// plug-in's items, and the named UI cameras the walk and picking project through.
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/elements/QeUIWalk.h"
#include "architecture/high_level/ui/layout/QeUILayoutAsset.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/text/QeString.h"

#include <cmath>

namespace qevo {

// Measures the loaded UI trees, walks them into the render plug-in's items and keeps a table of
// cameras looked up by name. beginRefresh lowers renderReady and empties the items; refreshLayout
// remeasures the trees whose measure is stale, tells their elements parent first, and raises
// renderReady again. Until then renderStep returns without walking. The walk refills the items
// under renderLock, the lock beginRefresh also takes to empty them.
static void notifyMeasured(QeUIElementBase& element)
{
    element.onMeasured();
    for (uint32_t i = 0; i < element.getChildCount(); ++i)
        notifyMeasured(*element.getChild(i));
}

void QeUISystem::refreshLayout()
{
    ++layoutRefreshes;
    for (QeUILayoutAsset* asset : loadedLayouts) {
        // An unchanged tree keeps its measure, and its stackers have heard of it.
        if (asset->root == nullptr || asset->root->hasCurrentMeasure())
            continue;
        QeUIBox box = qeUIEmptyBox();
        asset->root->computeHierarchyBounds(kQeUIIdentity, box, true);
        // Runs after the whole tree is measured, so an element told of it can already read its
        // children's new bounds.
        notifyMeasured(*asset->root);
    }
    renderReady = true;
}

void QeUISystem::beginRefresh()
{
    renderLock.lock();
    renderReady = false;
    if (renderPlugin != nullptr)
        renderPlugin->resetFill();
    renderLock.unlock();
}

void QeUISystem::beginRenderFrame()
{
    // Done before the plug-in's frame begins, and also when there is no plug-in, so retired trees
    // do not pile up without one.
    destroyRetiredTrees();
    if (renderPlugin != nullptr)
        renderPlugin->beginFrame();
}

void QeUISystem::renderStep()
{
    if (!renderReady || renderPlugin == nullptr)
        return;
    renderLock.lock();
    // Emptied before the console test, so an open debug console leaves no items from an earlier
    // walk.
    renderPlugin->resetFill();
    if (owner != nullptr && owner->isDebugConsoleOpen()) {
        renderLock.unlock();
        return;
    }
    QeUIWalkContext walk;
    walk.plugin = renderPlugin;
    walk.overrides = overrides;
    walk.system = this;
    walk.debugLines = debugLines;
    walk.lightEditorOn = lightEditorOn;
    for (QeUILayoutAsset* asset : loadedLayouts) {
        QeUIElementBase* root = asset->root;
        if (root == nullptr)
            continue;
        root->prepare();
        // Tested after prepare(), so a flag raised there is still served in this step, before the
        // walk reads the bounds.
        if ((root->getFlags() & QeUIElementBase::boundsDirty) != 0) {
            QeUIBox box = qeUIEmptyBox();
            root->computeHierarchyBounds(kQeUIIdentity, box, false);
        }
        root->update(kQeUIIdentity, kQeUIIdentity, 0, 0, walk);
    }
    renderPlugin->refreshGlyphBounds();
    renderLock.unlock();
}

// Finds or adds the entry for the name's hash and rebuilds its view-projection. A known name is
// updated in place, so its camera keeps its address; a new name gets null once kMaxCameras entries
// are in use.
QeUICamera* QeUISystem::setCamera(const char* name, float fieldOfView, float aspect, float nearDistance,
                                  float farDistance, const QeVector4& position, const QeVector4& orientation)
{
    const uint32_t hash = qeUIHashName(name);
    NamedCamera* named = nullptr;
    for (uint32_t i = 0; i < cameraCount; ++i) {
        if (cameras[i].nameHash == hash)
            named = &cameras[i];
    }
    if (named == nullptr) {
        if (cameraCount == kMaxCameras)
            return nullptr;
        named = &cameras[cameraCount++];
        named->nameHash = hash;
    }
    const QeQuaternion q{orientation.x, orientation.y, orientation.z, orientation.w};
    QeMatrix4 place;
    place.row[0] = qeQuaternionRotate(q, QeVector4{1, 0, 0, 0});
    place.row[1] = qeQuaternionRotate(q, QeVector4{0, 1, 0, 0});
    place.row[2] = qeQuaternionRotate(q, QeVector4{0, 0, 1, 0});
    // The inverse needs an affine matrix, so the axis rows must end in 0 and only the position row
    // in 1.
    for (uint32_t i = 0; i < 3; ++i)
        place.row[i].w = 0.0f;
    place.row[3] = QeVector4{position.x, position.y, position.z, 1.0f};
    QeMatrix4 view;
    if (!qeMatrixInverse(&view, place))
        return &named->camera;
    // The field of view is the full vertical angle in radians: a right angle gives yScale 1, and
    // an aspect of 2 then gives xScale 0.5.
    const float yScale = 1.0f / std::tan(fieldOfView * 0.5f);
    const float xScale = aspect != 0.0f ? yScale / aspect : yScale;
    const float depth = nearDistance - farDistance;
    // Row-vector projection looking down -z, with depth 0 at the near plane and 1 at the far one.
    // With near 1 and far 101 both depth terms are -1.01: z = -1 gives 0, and z = -101 gives 101
    // over w = 101, which is 1.
    QeMatrix4 projection{{{xScale, 0, 0, 0},
                          {0, yScale, 0, 0},
                          {0, 0, depth != 0.0f ? farDistance / depth : 0.0f, -1.0f},
                          {0, 0, depth != 0.0f ? nearDistance * farDistance / depth : 0.0f, 0.0f}}};
    QeMatrix4 viewProjection;
    qeMatrixMultiply(&viewProjection, view, projection);
    named->camera.setViewProjection(viewProjection);
    return &named->camera;
}

// Keeps the name, not a camera, so that camera may be set later; null goes back to the default
// name.
void QeUISystem::setPointerCamera(const char* name)
{
    qeFixedStringCopy(pointerCamera, sizeof pointerCamera, name != nullptr ? name : kDefaultPointerCamera);
}

const QeUICamera* QeUISystem::findCamera(const char* name) const
{
    const uint32_t hash = qeUIHashName(name);
    for (uint32_t i = 0; i < cameraCount; ++i) {
        if (cameras[i].nameHash == hash)
            return &cameras[i].camera;
    }
    return nullptr;
}

} // namespace qevo
