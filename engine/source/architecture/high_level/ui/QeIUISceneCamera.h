// How the UI asks the camera of the menus' 3D scenes for a shot: where to stand, what to look at,
// how wide to see and how to blend there. Requests are only stored; the camera acts on them at its
// next update. The listener hears each shot whose transition has finished.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeIUISceneCameraListener {
public:
    virtual ~QeIUISceneCameraListener();
    virtual void onShotFinished(int32_t shotId) = 0;
};

// The blends a shot may use, by the names the UI camera nodes give them ("blendType").
enum QeUISceneCameraEase : int32_t {
    QE_UI_CAMERA_EASE_LINEAR = 0,      // "linear"
    QE_UI_CAMERA_EASE_IN_OUT = 1,      // "ease_in_out"
    QE_UI_CAMERA_EASE_IN = 2,          // "ease_in": full rate at first, flattening towards the end
    QE_UI_CAMERA_EASE_OUT = 3,         // "ease_out": flat at first, full rate at the end
};

class QeIUISceneCamera {
public:
    virtual ~QeIUISceneCamera();
    virtual void setFieldOfView(float radians) = 0;
    virtual void setPosition(const QeVector4& position) = 0;
    // The orientation looking from eye at target with world up; the eye itself is not kept.
    virtual void lookAt(const QeVector4& eye, const QeVector4& target) = 0;
    virtual void setListener(QeIUISceneCameraListener* listener) = 0;
    virtual void setTransitionTime(float seconds) = 0;
    virtual void setEaseKind(int32_t kind) = 0;
    virtual void setSwayAmount(float amount) = 0;
    virtual void setOffsetScale(float scale) = 0;
    virtual void setShotId(int32_t id) = 0;
    // The player's nudge (x and y), replacing the sway while it is not exactly (0, 0).
    virtual void setInputOffset(const QeVector4& offset) = 0;
    // Zoom input in -1..1: the view widens or narrows towards 0.05 rad per unit.
    virtual void setZoomInput(float value) = 0;
};

} // namespace qevo
