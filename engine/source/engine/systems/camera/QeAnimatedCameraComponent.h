// The animated camera ("AnimCamera"): a behaviour whose position, rotation, field of view and
// clip distances are written by an animation (the "AnimCamera.*" properties of its object) and
// replace the camera's output view once a frame. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/camera/QeCameraBehaviourComponent.h"
#include "engine/systems/world/components/QeComponentFactory.h"

namespace qevo {

class QeAnimatedCameraComponent : public QeCameraBehaviourComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "AnimCamera", parent "BehaviourComp"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // The base's initialise, then the values copied from the sibling camera's output view; 88
    // without a camera sibling.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // Copies from the camera again (88 without one).
    QEerrno onActivate() override;
    // "position", "rotation", "fov", "near_clip" and "far_clip", written straight into the fields.
    QEerrno exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument) override;
    QEerrno update(double elapsedSeconds, QeCameraView* view) override;

    QeVector4 position{0, 0, 0, 0};
    QeQuaternion rotation{0, 0, 0, 1};
    float fieldOfView = 0.0f; // radians
    float nearClip = 0.0f;
    float farClip = 0.0f;

private:
    QEerrno copyFromCamera();
};

extern QeComponentFactoryOf<QeAnimatedCameraComponent> g_animatedCameraFactory;

// Adds the "AnimCamera" factory to `factories` with `pool`; the code of the add.
QEerrno qeRegisterAnimatedCameraComponentFactory(QeComponentFactoryList& factories, QeIAllocPool& pool);

} // namespace qevo
