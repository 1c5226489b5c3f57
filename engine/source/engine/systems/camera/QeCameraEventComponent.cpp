// The camera event component.
#include "engine/systems/camera/QeCameraEventComponent.h"

#include "engine/systems/event_system/QeEventComponent.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/camera/QeCameraComponent.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"

namespace qevo {

const QeObjectTypeInfo QeCameraEventComponent::typeInfo("CameraEvent", "QeCameraEventComponent",
                                                        &QeGameComponent::typeInfo);

QeCameraEventComponentFactory g_cameraEventFactory;

const QeObjectTypeInfo* QeCameraEventComponent::getTypeInfo() const { return &typeInfo; }

// The base runs first, and its error is returned before either sibling is looked up. Without a
// parent both lookups give null, the same outcome as a parent that has neither component.
QEerrno QeCameraEventComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    events = parent != nullptr ? static_cast<QeEventComponent*>(parent->findComponent(&QeEventComponent::typeInfo))
                               : nullptr;
    QeGameComponent* cameraComponent =
        parent != nullptr ? parent->findComponent(&QeCameraComponent::typeInfo) : nullptr;
    // The camera interface is a member object of the camera component, not one of its bases, so it
    // must be fetched through queryInterface; casting the component pointer would give a wrong
    // address.
    camera = cameraComponent != nullptr
                 ? static_cast<QeICamera*>(cameraComponent->queryInterface(&QeICamera::typeInfo))
                 : nullptr;
    // Only the event component is required. A missing camera leaves the pointer null and still
    // returns QE_OK, so code that uses it must test it first.
    return events != nullptr ? QE_OK : qeSetErrno(QE_ENOATTR);
}

// Activation starts nothing and leaves the stored callback alone; it only reports whether
// initialise found the event component.
QEerrno QeCameraEventComponent::onActivate() { return events != nullptr ? QE_OK : qeSetErrno(QE_ENOENT); }
QEerrno QeCameraEventComponent::onDeactivate() { return events != nullptr ? QE_OK : qeSetErrno(QE_ENOENT); }

QEerrno qeRegisterCameraEventComponentFactory(QeComponentFactoryList& factories, QeIAllocPool& pool,
                                              QeCameraEventCallback callback, void* callbackContext)
{
    return g_cameraEventFactory.registerWith(factories, pool, callback, callbackContext);
}

} // namespace qevo
