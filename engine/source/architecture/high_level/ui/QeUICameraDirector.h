// The UI's 3D camera director: camera nodes ask it to blend to the camera element they are bound
// to, target nodes to aim at an element. It hands the shot to the front end's camera controller
// (QeIUISceneCamera, attached by the front end), hears back when the shot's blend has finished,
// and then completes every pending activation at once. Elements are held by id and looked up
// when needed, so an unloaded layout leaves nothing dangling. Update thread only.
#pragma once
#include "architecture/high_level/ui/QeIUISceneCamera.h"
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeUICameraElement;
class QeUINodeBase;
class QeUIOwner;

// How a camera node asks to blend.
struct QeUICameraBlend {
    float blendTime = 1.0f;
    int32_t blendType = QE_UI_CAMERA_EASE_IN_OUT;
    float wobbleFactor = 1.0f;
    float tweakFactor = 1.0f;
};

class QeUICameraDirector final : public QeIUISceneCameraListener {
public:
    static constexpr uint32_t kInitialPending = 10;

    explicit QeUICameraDirector(QeUIOwner& owner);
    ~QeUICameraDirector() override;
    QeUICameraDirector(const QeUICameraDirector&) = delete;
    QeUICameraDirector& operator=(const QeUICameraDirector&) = delete;

    // Blends to the camera element of `elementId` for `node`; ignored for the node that asked last
    // while its request is pending, and for ids without a camera element.
    void activateCamera(uint32_t elementId, QeUINodeBase* node, const QeUICameraBlend* blend);
    // Aims at the element of `elementId` (the previous target is switched off).
    void setTarget(uint32_t elementId);
    // The blend of `node`'s shot finished: every pending activation completes ("complete" to its
    // node, its camera switched off). Nothing when `node` has none pending.
    void onBlendComplete(QeUINodeBase* node);
    // Attaches (and becomes the listener of) a controller, or detaches with null.
    void setController(QeIUISceneCamera* camera);
    QeIUISceneCamera* getController() const { return controller; }
    // The scene's tweak axes and zoom for this frame, passed on to the controller.
    void setInput(float x, float y, float zoom);
    // The controller's word: above 2 scenes take no input.
    void setState(uint32_t value) { state = value; }
    uint32_t getState() const { return state; }

    uint32_t getPendingCount() const { return pending.size(); }
    const QeVector4& getCameraPosition() const { return cameraPosition; }
    const QeVector4& getTargetPosition() const { return targetPosition; }
    float getFieldOfView() const { return fieldOfView; }
    float getAspect() const { return aspect; }

    void onShotFinished(int32_t shotId) override;

private:
    struct Pending {
        QeUINodeBase* node;
        uint32_t elementId;
    };
    QeUICameraElement* findCameraElement(uint32_t elementId) const;

    QeUIOwner* owner;
    QeVector4 cameraPosition{0, 0, 0, 1};
    QeUINodeBase* activeNode = nullptr;
    uint32_t activeElementId = 0;
    QeVector4 targetPosition{0, 0, 0, 1};
    float fieldOfView = 0.78539816f; // pi / 4
    float aspect = 1.0f;
    uint32_t targetElementId = 0;
    QeIUISceneCamera* controller = nullptr;
    QeArray<Pending> pending;
    uint32_t state = 0;
};

} // namespace qevo
