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
#include "engine/systems/world/components/QeComponentFactory.h"

#include <cstdint>

namespace qevo {

class QeExistComponent;
struct QeBehaviourAttributes;

// Base of the behaviours that follow a target (chase, in-car, tracking): the "cameraTarget" link
// to the object named by the attribute "target", requested on activation through the object's
// presence component.
class QeTargetCameraComponent : public QeCameraBehaviourComponent {
public:
    // The base's initialise, "target", then the behaviour's own attributes (each missing one
    // leaves its field and makes the result 87), then the presence component (2 without one).
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) final;
    QEerrno onActivate() override;   // requests the target link; 2 without a presence component
    QEerrno onDeactivate() override; // drops it again; 2 without a presence component
    void* queryInterface(const QeObjectTypeInfo* type) override; // the target link
    // Drops the exposure registration (none for tracking), then the base's release.
    QEerrno release(QeComponentFactoryList& factories) override;

    QeCameraTargetLink targetLink;
    QeExistComponent* existence = nullptr; // found at initialise
    uint8_t targetId[16] = {};             // attribute "target"

protected:
    virtual void readAttributes(QeBehaviourAttributes& read) = 0;
    virtual void afterAttributes() {}
    // Registers the tweakable values with the exposure manager (nothing while exposure is off).
    virtual void exposeValues(const char*) {}
    // Registers this component under `className`, labelled `label`: the instance's id (one that
    // names nothing while exposure is off).
    uint32_t registerExposure(const char* className, const char* label);

private:
    QEerrno setLink(bool add);
};

class QeChaseCameraComponent : public QeTargetCameraComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "ChaseCamera", parent "BehaviourComp"
    const QeObjectTypeInfo* getTypeInfo() const override;
    QEerrno update(double elapsedSeconds, QeCameraView* view) override;

    bool havePrevious = false;
    QeVector4 previousPosition{0, 0, 0, 0}; // output position of the last update
    QeVector4 desiredPosition{0, 0, 0, 0};  // before smoothing, last update
    QeVector4 offset{0, 0, 0, 0};           // world space, added to the chase position
    float distance = 0.0f;                  // behind the target; also the smoothing's jump limit
    float smoothing = 0.0f;                 // per second

protected:
    void readAttributes(QeBehaviourAttributes& read) override; // "offset", "distance", "smoothing"
    void afterAttributes() override { havePrevious = false; }
    void exposeValues(const char* label) override; // "Distance"
};

class QeInCarCameraComponent : public QeTargetCameraComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "InCarCamera", parent "BehaviourComp"
    const QeObjectTypeInfo* getTypeInfo() const override;
    QEerrno update(double elapsedSeconds, QeCameraView* view) override;

    QeVector4 direction{0, 0, 1, 0}; // in the target's frame, kept normalised
    QeVector4 offset{0, 1, -1, 0};   // camera position in the target's frame
    // Editable copies (the tool link writes them); taken over at the next update.
    float editDirection[3] = {0, 0, 1};
    float editOffset[3] = {0, 1, -1};

protected:
    void readAttributes(QeBehaviourAttributes& read) override; // "direction", "offset"
    void afterAttributes() override;                           // the editable copies
    void exposeValues(const char* label) override;             // the six editable copies
};

class QeTrackingCameraComponent : public QeTargetCameraComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "TrackingCamera", parent "BehaviourComp"
    const QeObjectTypeInfo* getTypeInfo() const override;
    QEerrno update(double elapsedSeconds, QeCameraView* view) override;

    QeVector4 offset{0, 0, 0, 0}; // world space, added to the target position
    float zoom = 0.0f;            // 0 or less: no zoom; at most 2 beyond the minimum distance
    float maximumMagnification = 40.0f;
    float baseMagnification = 8.0f;
    float maximumDistance = 256.0f;
    float minimumDistance = 25.0f;
    float slope = 32.0f / 231.0f; // (maximum - base magnification) / (maximum - minimum distance)

protected:
    void readAttributes(QeBehaviourAttributes& read) override; // "offset", "zoom", "minimumDistance"
    void afterAttributes() override;                           // the slope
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
