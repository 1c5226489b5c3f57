// The camera of the menus' 3D scenes, viewport 0's camera while the menus show. The UI requests
// shots (eye, look-at target, field of view, and how to blend into them); the camera keeps them on a
// stack, blends from the oldest to the newest with eased transitions, drifts on a small figure of
// eight (or follows the player's nudge) through a damped spring around a fixed look-at point, and
// zooms with the player's input. The camera system updates it and copies its view.
#pragma once
#include "architecture/high_level/ui/QeIUISceneCamera.h"
#include "engine/systems/camera/QeCameraView.h"
#include "engine/systems/camera/QeICamera.h"

#include <cstdint>

namespace game {

struct UISceneCameraShot {
    qevo::QeVector4 position;
    qevo::QeQuaternion orientation;
    qevo::QeVector4 target;
    float distance;    // |target - position|
    float fieldOfView; // radians
    float duration;    // s
    float remaining;   // s
    int32_t easeKind;
    float swayAmount;
    float offsetScale;
    int32_t shotId;
};

// The eased progress of a raw progress t in [0, 1] for an ease kind (any unknown kind is linear).
float uiCameraEase(int32_t kind, float t);

class UISceneCamera : public qevo::QeICamera, public qevo::QeIUISceneCamera {
public:
    static constexpr uint32_t kMaxShots = 64;
    static constexpr float kStartFieldOfView = 0.7853982f; // radians
    static constexpr float kZoomPerUnit = 0.05f;           // radians of zoom per unit of input
    static constexpr float kZoomRate = 0.1f;               // radians per second
    static constexpr float kMinEyeHeight = 0.05f;

    UISceneCamera();
    ~UISceneCamera() override;

    // The pending request becomes a shot when it changed, the shots blend, then the view is
    // written. Nothing is written before the first shot.
    qevo::QEerrno update(double elapsedSeconds) override;
    qevo::QeCameraView* cameraView() override { return &view; }
    uint32_t* objectId(uint32_t out[4]) override;

    void setFieldOfView(float radians) override { requestedFieldOfView = radians; }
    void setPosition(const qevo::QeVector4& position) override { requestedPosition = position; }
    void lookAt(const qevo::QeVector4& eye, const qevo::QeVector4& target) override;
    void setListener(qevo::QeIUISceneCameraListener* newListener) override { listener = newListener; }
    void setTransitionTime(float seconds) override { transitionTime = seconds; }
    void setEaseKind(int32_t kind) override { easeKind = kind; }
    void setSwayAmount(float amount) override { swayAmount = amount; }
    void setOffsetScale(float scale) override { offsetScale = scale; }
    void setShotId(int32_t id) override { shotId = id; }
    void setInputOffset(const qevo::QeVector4& offset) override { inputOffset = offset; }
    void setZoomInput(float value) override { zoomTarget = value * kZoomPerUnit; }

    float getFieldOfViewDegrees() const { return fieldOfViewDegrees; }
    uint32_t getShotCount() const { return shotCount; }
    const UISceneCameraShot& getShot(uint32_t index) const { return shots[index < kMaxShots ? index : 0]; }
    float getSwayPhase() const { return swayPhase; }
    // This update's offset before the shot's scale and rotation (the sway or the input).
    float getOffsetX() const { return offsetX; }
    float getOffsetY() const { return offsetY; }
    const qevo::QeVector4& getLookAtPoint() const { return lookAtPoint; }
    uint32_t getDroppedShots() const { return droppedShots; }

private:
    // What the blend of the stack gives this update.
    struct Blend {
        qevo::QeVector4 position;
        qevo::QeQuaternion orientation;
        float fieldOfView, distance, swayAmount, offsetScale;
    };

    bool requestDiffers() const;
    void pushRequestedShot();
    void removeShot(uint32_t index);
    Blend blendShots(float dt);
    void refreshProjection();
    void placeEye(const Blend& blend);
    void stepZoom(float dt);
    void notify(int32_t id);

    qevo::QeCameraView view;
    float fieldOfViewDegrees = 45.0f;
    qevo::QeIUISceneCameraListener* listener = nullptr;
    qevo::QeVector4 currentPosition{1.0f, 1.0f, 1.0f, 0.0f};
    qevo::QeQuaternion currentOrientation{1.0f, 1.0f, 1.0f, 1.0f};
    float currentFieldOfView = kStartFieldOfView;
    float requestedFieldOfView = kStartFieldOfView;
    qevo::QeVector4 requestedPosition{1.0f, 1.0f, 1.0f, 0.0f};
    qevo::QeQuaternion requestedOrientation{1.0f, 1.0f, 1.0f, 1.0f};
    float transitionTime = 1.0f;
    qevo::QeVector4 requestedTarget{1.0f, 1.0f, 1.0f, 0.0f};
    int32_t easeKind = qevo::QE_UI_CAMERA_EASE_IN_OUT;
    float swayAmount = 1.0f;
    float offsetScale = 1.0f;
    int32_t shotId = 0;
    qevo::QeVector4 springVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeVector4 inputOffset{0.0f, 0.0f, 0.0f, 0.0f};
    float zoomTarget = 0.0f;
    float zoomOffset = 0.0f;
    float swayPhase = 0.0f;
    float offsetX = 0.0f, offsetY = 0.0f;
    qevo::QeVector4 lookAtPoint{0.0f, 0.0f, 0.0f, 0.0f};
    UISceneCameraShot shots[kMaxShots];
    uint32_t shotCount = 0;
    uint32_t droppedShots = 0;
};

} // namespace game
