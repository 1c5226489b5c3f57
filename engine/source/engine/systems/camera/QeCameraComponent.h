// The camera component ("Camera"): makes a world object a camera. Its base view follows the
// object's world matrix (through the transform listener); each update derives the extents from
// the field of view, copies the base view into the output view and lets the object's camera
// behaviours shape the output view. The component reports its activation to the system that
// registered its factory, which keeps the list of live cameras. Update thread only.
#pragma once
#include "engine/systems/camera/QeCallbackComponentFactory.h"
#include "engine/systems/camera/QeCameraView.h"
#include "engine/systems/camera/QeICamera.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/components/QeITransformListener.h"

#include <cstdint>

namespace qevo {

// Called with the camera's interface and true on activation, false on deactivation.
typedef QEerrno (*QeCameraActivationCallback)(void* context, QeICamera* camera, bool active);

class QeCameraComponent : public QeGameComponentHierarchy {
public:
    static const QeObjectTypeInfo typeInfo; // "Camera", parent "GameCompHier"

    QeCameraComponent();
    ~QeCameraComponent() override;

    const QeObjectTypeInfo* getTypeInfo() const override;
    // The camera interface for "ICamera", the transform listener for "ITransListener", else null.
    void* queryInterface(const QeObjectTypeInfo* type) override;
    // The children, then the field of view from "fov" (45 when absent: 87, recorded as the
    // thread's error, and the camera is still set up) and the base view's extents with far 4000.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // The children first; a failure is returned before the registering system is told.
    QEerrno onActivate() override;
    // Tells the registering system first, then the children; the children's code when non-zero,
    // else the callback's.
    QEerrno onDeactivate() override;
    // The children, then the chunk "camc": object id, then each view's position, orientation and
    // twelve projection values. Reading and writing are the visitor's.
    QEerrno serialiseState(QeLengthValueSerialiser& visitor) override;
    QEerrno writeState(QeLengthValueSerialiser& visitor) override;
    // The children, then the field of view as the property "fov" under the camera's own path.
    QEerrno exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument) override;

    // What the factory hands every camera it makes.
    void setActivationCallback(QeCameraActivationCallback callback, void* context);

    QEerrno update(double elapsedSeconds);
    void onTransformChanged(const float* worldMatrix);

    const QeCameraView& getBaseView() const { return baseView; }
    const QeCameraView& getOutputView() const { return outputView; }
    float getFieldOfView() const { return fieldOfView; }
    void setFieldOfView(float degrees) { fieldOfView = degrees; }

private:
    class CameraInterface : public QeICamera {
    public:
        explicit CameraInterface(QeCameraComponent& camera) : owner(camera) {}
        QEerrno update(double elapsedSeconds) override { return owner.update(elapsedSeconds); }
        QeCameraView* cameraView() override { return &owner.outputView; }
        uint32_t* objectId(uint32_t out[4]) override;
        QeCameraComponent& owner;
    };
    class TransformListener : public QeITransformListener {
    public:
        explicit TransformListener(QeCameraComponent& camera) : owner(camera) {}
        void onTransformChanged(const float* worldMatrix) override { owner.onTransformChanged(worldMatrix); }
        QeCameraComponent& owner;
    };

    void deriveExtents();
    QEerrno visitState(QeLengthValueSerialiser& visitor);

    CameraInterface cameraInterface;
    TransformListener transformListener;
    QeCameraActivationCallback activationCallback; // null: nobody is told
    void* activationContext;
    uint32_t objectWords[4]; // the owning object's id
    QeCameraView baseView;   // follows the world matrix
    QeCameraView outputView; // rebuilt by every update
    float fieldOfView;       // degrees
};

// The "Camera" factory: carries the activation callback into every camera it makes.
class QeCameraComponentFactory
    : public QeCallbackComponentFactory<QeCameraComponent, QeCameraActivationCallback,
                                        &QeCameraComponent::setActivationCallback> {
public:
    QeCameraComponentFactory() : QeCallbackComponentFactory("Camera") {}
};

extern QeCameraComponentFactory g_cameraComponentFactory;

// Stores the callback and its context in the "Camera" factory and adds it to `factories` with
// `pool`; the code of the add. Called once by the system that keeps the live cameras.
QEerrno qeRegisterCameraComponentFactory(QeComponentFactoryList& factories, QeIAllocPool& pool,
                                         QeCameraActivationCallback callback, void* callbackContext);

} // namespace qevo
