// The camera event component ("CameraEvent"): ties a camera object to its event component and its
// camera interface for the system that registered the factory; it keeps that system's callback
// but never calls it. Update thread.
#pragma once
#include "engine/systems/camera/QeCallbackComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"

namespace qevo {

class QeEventComponent;
class QeICamera;
class QeCameraEventComponent;

// The registering system's hook; stored in every component the factory makes.
typedef QEerrno (*QeCameraEventCallback)(void* context, QeCameraEventComponent* component);

class QeCameraEventComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "CameraEvent", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // The base's initialise, then the sibling event component (87 without one) and the sibling
    // camera's interface (null without a camera).
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno onActivate() override;   // 2 without an event component
    QEerrno onDeactivate() override; // 2 without an event component

    void setCallback(QeCameraEventCallback function, void* context)
    {
        callback = function;
        callbackContext = context;
    }

    QeCameraEventCallback callback = nullptr;
    void* callbackContext = nullptr;
    QeICamera* camera = nullptr;
    QeEventComponent* events = nullptr;
};

// The "CameraEvent" factory: hands its callback to every component it makes.
class QeCameraEventComponentFactory
    : public QeCallbackComponentFactory<QeCameraEventComponent, QeCameraEventCallback,
                                        &QeCameraEventComponent::setCallback> {
public:
    QeCameraEventComponentFactory() : QeCallbackComponentFactory("CameraEvent") {}
};

extern QeCameraEventComponentFactory g_cameraEventFactory;

// Stores the callback in the "CameraEvent" factory and adds it to `factories` with `pool`; the
// code of the add.
QEerrno qeRegisterCameraEventComponentFactory(QeComponentFactoryList& factories, QeIAllocPool& pool,
                                              QeCameraEventCallback callback, void* callbackContext);

} // namespace qevo
