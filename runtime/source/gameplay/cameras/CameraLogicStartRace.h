// The grid start's camera: orbits the followed kart from a start angle, height and distance to
// end ones over "maxTime" seconds, aiming at a point above the kart, then ends so the camera
// blends back to the chase logic below it. Without a target it waits where it was put. Tuning:
// "start_modes.grid.camera" and the chase camera's slow field of view. Update thread.
#pragma once
#include "gameplay/cameras/CameraLogicBase.h"

namespace game {

struct GameValue;

class CameraLogicStartRace : public CameraLogicBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CameraLogicStar" (the first 15), parent "CamLogicBase"

    // The orbit's values; a missing one reads as 0 (degrees for the rotations, seconds for times).
    struct Orbit {
        float distance = 0.0f, height = 0.0f, targetHeight = 0.0f;
        float maxTime = 0.0f, blendTime = 0.0f, speed = 0.0f; // speed is read and never used
        float startRotation = 0.0f, endRotation = 0.0f;
        float finalHeight = 0.0f, finalDistance = 0.0f, distanceChangeStartTime = 0.0f, finalTargetHeight = 0.0f;
    };

    const qevo::QeObjectTypeInfo* getType() const override;
    // Looks the game values up (once) and resets.
    void loadValues();
    // Back to the orbit's start with the chase camera's slow field of view.
    void reset();
    // True while orbiting (and while waiting for a target); false once maxTime has been reached.
    bool update(float dt) override;

    Orbit orbit;
    float slowFov = 0.0f; // "fov" of "camera.chase3" "default_slow"
    float elapsed = 0.0f; // seconds, at most maxTime
};

} // namespace game
