// The engine's camera behaviours: chase (behind the target on the horizontal plane, smoothed),
// in-car (fixed in the target's frame), tracking (stays put, turns to the target and zooms with
// its distance) and shake (an oscillating offset along the turned up axis). Each shapes the
// camera's output view once a frame; their factory records exist but nothing adds them to the
// builder's list. Update thread.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/camera/QeCameraBehaviourComponent.h"
#include "engine/systems/camera/QeCameraTarget.h"
#include "engine/systems/world/QeComponentFactory.h"

#include <cstdint>

namespace qevo {

class QeExistComponent;

// Shared set-up of the behaviours that follow a target: the object's presence component (found
// at initialise) and the "cameraTarget" event link requested on activation.
struct QeCameraTargetSetup {
    // The presence component among the parent's children; 2 when there is none.
    QEerrno findExistence(QeGameComponent& owner);
    // Adds (or removes) the link from the object to `targetId`; 2 without a presence component.
    QEerrno setLink(bool add, const uint8_t targetId[16]);

    QeExistComponent* existence = nullptr;
};

class QeChaseCameraComponent : public QeCameraBehaviourComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "ChaseCamera", parent "BehaviourComp"
    // The base's initialise, then the attributes (each missing one leaves its field and makes the
    // result 87), then the presence component (2 without one).
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno onActivate() override;   // requests the target link; 2 without a presence component
    QEerrno onDeactivate() override; // drops it again
    const QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const QeObjectTypeInfo* type) override; // the target link
    QEerrno update(double elapsedSeconds, QeCameraView* view) override;

    QeCameraTargetLink targetLink;
    QeCameraTargetSetup setup;
    bool havePrevious = false;
    QeVector4 previousPosition{0, 0, 0, 0}; // output position of the last update
    QeVector4 desiredPosition{0, 0, 0, 0};  // before smoothing, last update
    uint8_t targetId[16] = {};              // attribute "target"
    QeVector4 offset{0, 0, 0, 0};           // world space, added to the chase position
    float distance = 0.0f;                  // behind the target; also the smoothing's jump limit
    float smoothing = 0.0f;                 // per second
};

class QeInCarCameraComponent : public QeCameraBehaviourComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "InCarCamera", parent "BehaviourComp"
    // The base's initialise, then the attributes (each missing one leaves its field and makes the
    // result 87), then the presence component (2 without one).
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno onActivate() override;   // requests the target link; 2 without a presence component
    QEerrno onDeactivate() override; // drops it again
    const QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const QeObjectTypeInfo* type) override;
    QEerrno update(double elapsedSeconds, QeCameraView* view) override;

    QeCameraTargetLink targetLink;
    QeCameraTargetSetup setup;
    uint8_t targetId[16] = {};
    QeVector4 direction{0, 0, 1, 0}; // in the target's frame, kept normalised
    QeVector4 offset{0, 1, -1, 0};   // camera position in the target's frame
    // Editable copies (the tool link writes them); taken over at the next update.
    float editDirection[3] = {0, 0, 1};
    float editOffset[3] = {0, 1, -1};
};

class QeTrackingCameraComponent : public QeCameraBehaviourComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "TrackingCamera", parent "BehaviourComp"
    // The base's initialise, then the attributes (each missing one leaves its field and makes the
    // result 87), then the presence component (2 without one).
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno onActivate() override;   // requests the target link; 2 without a presence component
    QEerrno onDeactivate() override; // drops it again
    const QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const QeObjectTypeInfo* type) override;
    QEerrno update(double elapsedSeconds, QeCameraView* view) override;

    QeCameraTargetLink targetLink;
    QeVector4 offset{0, 0, 0, 0}; // world space, added to the target position
    float zoom = 0.0f;            // 0 or less: no zoom; at most 2 beyond the minimum distance
    float maximumMagnification = 40.0f;
    float baseMagnification = 8.0f;
    float maximumDistance = 256.0f;
    float minimumDistance = 25.0f;
    float slope = 32.0f / 231.0f; // (maximum - base magnification) / (maximum - minimum distance)
    uint8_t targetId[16] = {};
    QeCameraTargetSetup setup;
};

class QeShakeCameraComponent : public QeCameraBehaviourComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "ShakeCamera", parent "BehaviourComp"
    QeShakeCameraComponent() { random.seed(0x12345678u); }
    const QeObjectTypeInfo* getTypeInfo() const override;
    // The base's initialise, then "angle", "speed" and "limit" (87 when one is missing).
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno update(double elapsedSeconds, QeCameraView* view) override;

    float shakeOffset = 0.0f;
    float angle = 0.0f;  // added to the view's rotation scalar; drifts towards targetAngle
    float speed = 0.0f;  // of the offset, per second; flips at the limit
    float limit = 0.0f;
    float targetAngle = 0.0f;
    float timer = 0.0f;  // seconds since the target angle was drawn
    QeRandom random;     // draws a new target angle every 5 seconds
};

extern QeComponentFactoryOf<QeChaseCameraComponent> g_chaseCameraFactory;
extern QeComponentFactoryOf<QeInCarCameraComponent> g_inCarCameraFactory;
extern QeComponentFactoryOf<QeTrackingCameraComponent> g_trackingCameraFactory;
extern QeComponentFactoryOf<QeShakeCameraComponent> g_shakeCameraFactory;

} // namespace qevo
