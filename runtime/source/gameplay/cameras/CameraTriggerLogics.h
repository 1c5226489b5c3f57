// The logics a camera trigger puts on a camera: a flight along a path spline and a fixed camera.
// Both aim at a look-at point (fixed in the world, fixed where the target stood at activation, or
// following the target), may place the camera relative to the target, and end themselves after
// "Duration" seconds; the fixed camera also when its target moves beyond `maximumDistance`.
// The trigger sets `running` when it pushes one. Update thread.
#pragma once
#include "gameplay/cameras/CameraLogicBase.h"

namespace game {

class PathSpline;

// The placement flags both logics read from their trigger.
struct CameraTriggerPlacement {
    uint8_t relativePosition = 0; // the position is given relative to the target
    uint8_t relativeTarget = 0;   // with fixedTarget: the look-at point is fixed relative to the target at activation
    uint8_t fixedTarget = 0;      // the look-at point does not follow the target
};

class CameraLogicAnimated : public CameraLogicBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CamLogicAnim", parent "CamLogicBase"
    const qevo::QeObjectTypeInfo* getType() const override;
    void activate(CameraChaseComponent* owner) override;
    // Flies along the spline by the part of the duration spent; false once it has run out.
    bool update(float dt) override;

    qevo::QeVector4 lookAt{0.0f, 0.0f, 0.0f, 0.0f};         // "LookAtPosition"
    qevo::QeVector4 resolvedLookAt{0.0f, 0.0f, 0.0f, 0.0f}; // fixed at activation; zero until then
    const PathSpline* spline = nullptr;                     // not owned; null: the origin
    float duration = 0.0f;                                  // s
    float remaining = 0.0f;                                 // s
    CameraTriggerPlacement placement;

private:
    qevo::QeVector4 pointAt(float s) const;
    qevo::QeVector4 currentLookAt() const;
};

class CameraLogicStatic : public CameraLogicBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CamLogicStatic", parent "CamLogicBase"
    const qevo::QeObjectTypeInfo* getType() const override;
    void activate(CameraChaseComponent* owner) override;
    // Stays put (re-aiming at a following look-at point); false once the duration has run out
    // or the target has moved beyond maximumDistance.
    bool update(float dt) override;

    qevo::QeVector4 position{0.0f, 0.0f, 0.0f, 0.0f}; // "CameraPosition"
    qevo::QeVector4 lookAt{0.0f, 0.0f, 0.0f, 0.0f};   // "LookAtPosition"
    float duration = 0.0f;                            // s
    float remaining = 0.0f;                           // s
    float maximumDistance = 0.0f;
    CameraTriggerPlacement placement;
};

} // namespace game
