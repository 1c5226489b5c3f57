// Base of the camera logics: one way of placing a camera (chase the kart, orbit it on the grid,
// fly along a spline). A camera object (CameraChaseComponent) holds up to four logics in slots,
// updates them every frame and blends their poses and fields of view; a logic only computes its
// own pose and says whether it still wants to be shown. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {
class QeObjectTypeInfo;
}

namespace game {

class CameraChaseComponent;

class CameraLogicBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CamLogicBase", no parent

    CameraLogicBase();
    virtual ~CameraLogicBase();
    CameraLogicBase(const CameraLogicBase&) = delete;
    CameraLogicBase& operator=(const CameraLogicBase&) = delete;

    virtual const qevo::QeObjectTypeInfo* getType() const;
    // Put into a slot of `owner`: starts from the camera's current pose, time 0.
    virtual void activate(CameraChaseComponent* owner);
    // Dropped by its camera.
    virtual void deactivate();
    // Advances by dt seconds and computes the pose; true while the logic wants to stay shown
    // (false makes the camera blend it out). The base only counts time and answers `running`.
    virtual bool update(float dt);
    // The followed kart was placed anew (a respawn).
    virtual void onTargetReset() {}
    // True while the logic places its camera without smoothing (its rigs snap).
    virtual bool isSnapping() const { return false; }

    qevo::QeMatrix4 pose;                   // rows x, y, z, position (w 1); looks along -z
    float fov = 0.0f;                       // degrees
    float time = 0.0f;                      // seconds since activate
    uint8_t physicsTest = 0;                // a trigger's "PhysicsTest"; carried, not read
    uint8_t wasRunning = 0;                 // running before its last change
    uint8_t insideNow = 0, insideBefore = 0; // the owning trigger's bookkeeping
    CameraChaseComponent* camera = nullptr; // the camera it works for; null while in no slot
    uint8_t running = 0;

protected:
    // The pose looking from `from` at `at` (y up, or z up when the view is within about 25.8
    // degrees of vertical), as the trigger logics aim.
    void aim(const qevo::QeVector4& from, const qevo::QeVector4& at);
    // `v` given relative to the camera's target object, in world space; `v` itself when the
    // camera or its target is missing.
    qevo::QeVector4 relativeToTarget(const qevo::QeVector4& v) const;
    bool hasTarget() const;
};

// A type known by name only: no logic of this kind exists.
extern const qevo::QeObjectTypeInfo cameraLogicPositionAdvanceType; // "CamLogicPosAdv", parent "CamLogicBase"

} // namespace game
