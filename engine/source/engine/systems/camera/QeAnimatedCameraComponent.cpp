// The animated camera behaviour.
#include "engine/systems/camera/QeAnimatedCameraComponent.h"

#include "engine/systems/debug/QeLiveEditLink.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeTransform.h"
#include "engine/systems/camera/QeCameraComponent.h"
#include "engine/systems/camera/QeCameraLookAt.h"
#include "engine/systems/camera/QeCameraView.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"

#include <cmath>
#include <cstring>

namespace qevo {

// Drives a camera's output view from five animated values: position, rotation, field of view and
// two clip distances. The values are seeded from the sibling camera's output view at initialise
// and again at activation, after which an animation or the live-edit tool may overwrite them. Each
// update moves position and rotation through the owning object's world matrix, then replaces the
// view's placement, extents and clip distances. The extents depend on the incoming view's shape
// and projection distances, so the camera must have filled the view first.
const QeObjectTypeInfo QeAnimatedCameraComponent::typeInfo("AnimCamera", "QeAnimatedCameraComponent",
                                                           &QeCameraBehaviourComponent::typeInfo);

QeComponentFactoryOf<QeAnimatedCameraComponent> g_animatedCameraFactory("AnimCamera");

const QeObjectTypeInfo* QeAnimatedCameraComponent::getTypeInfo() const { return &typeInfo; }

// Without a parent or a camera among its components, the fields keep their old values and the
// error is returned.
QEerrno QeAnimatedCameraComponent::copyFromCamera()
{
    QeGameComponent* camera = parent != nullptr ? parent->findComponent(&QeCameraComponent::typeInfo) : nullptr;
    if (camera == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    const QeCameraView& view = static_cast<QeCameraComponent*>(camera)->getOutputView();
    position = view.position;
    rotation = view.orientation;
    // Inverts width = 2 * tan(fov / 2) * (distanceA - distanceB). With a distance difference of 1
    // and a width of 2, this gives 2 * atan(1), about 1.571 radians.
    fieldOfView = 2.0f * std::atan(view.width * 0.5f / (view.distanceA - view.distanceB));
    nearClip = view.nearClip;
    farClip = view.farClip;
    return QE_OK;
}

QEerrno QeAnimatedCameraComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeCameraBehaviourComponent::initialise(context, resolver);
    return err != QE_OK ? err : copyFromCamera();
}

QEerrno QeAnimatedCameraComponent::onActivate() { return copyFromCamera(); }

QEerrno QeAnimatedCameraComponent::exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t)
{
    struct Field {
        const char* name;
        void* address;
        uint32_t size;
    };
    const Field fields[] = {{"position", &position, 16},
                            {"rotation", &rotation, 16},
                            {"fov", &fieldOfView, 4},
                            {"near_clip", &nearClip, 4},
                            {"far_clip", &farClip, 4}};
    QEerrno result = QE_OK;
    // A failed registration does not stop the loop, so the remaining fields are still offered. If
    // "rotation" and "far_clip" both fail, the code of "far_clip" is returned.
    for (const Field& f : fields) {
        const QEerrno err = link.registerProperty(path, f.name, f.address, f.size, "update-thread");
        if (err != QE_OK)
            result = err; // the first failure counted from the last field
    }
    return result;
}

QEerrno QeAnimatedCameraComponent::update(double, QeCameraView* view)
{
    // Under a world object the fields are read as local to it and are overwritten with the
    // world-space result. Under another kind of parent they are used as they stand.
    if (const QeWorldObjectComponent* object = qeSafeCast<const QeWorldObjectComponent>(parent)) {
        QeMatrix4 p;
        memcpy(&p, object->worldMatrix, sizeof(p));
        position = qeVec4Add(qeVec4Add(qeVec4Scale(p.row[0], position.x), qeVec4Scale(p.row[1], position.y)),
                             qeVec4Add(qeVec4Scale(p.row[2], position.z), p.row[3]));
        // The sum also adds up the fourth lanes of the matrix rows, so w is cleared before the
        // position reaches the view.
        position.w = 0.0f;
        rotation = qeQuaternionMultiply(qeQuaternionFromRotationRows(p), rotation);
    }
    const float aspect = view->width / view->height;
    // Exactly 90 is taken as a right angle whatever the unit the animation wrote.
    const float t = fieldOfView == 90.0f ? 1.0f : std::tan(fieldOfView * 0.5f);
    view->position = position;
    view->orientation = rotation;
    // Must be taken before the width is overwritten, because the new height is the new width times
    // the old ratio. Width and height must both be non-zero on entry.
    const float ratio = view->height / view->width;
    const float e = std::atan(t / aspect);
    // The tangent undoes the arctangent, leaving t / aspect. For t = 1, a 16 by 9 view and a
    // distance difference of 1, the width is 0.5625 * 2 = 1.125 and the height about 0.633.
    view->width = std::tan(e) * (view->distanceA - view->distanceB) * 2.0f;
    view->height = view->width * ratio;
    view->nearClip = nearClip;
    view->farClip = farClip;
    return QE_OK;
}

QEerrno qeRegisterAnimatedCameraComponentFactory(QeComponentFactoryList& factories, QeIAllocPool& pool)
{
    return factories.add(g_animatedCameraFactory, pool);
}

} // namespace qevo
