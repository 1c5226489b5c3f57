// A chase rig: one placement of a camera behind a kart from one parameter set, smoothed over
// time and written, whole or blended by a weight, into the pose and field of view of the camera
// logic that owns it. Poses are rows x, y, z, position; for a kart x is right, y up, z forward.
// Update thread; a rig allocates nothing.
#pragma once
#include "base/core/maths/QeVector.h"

namespace game {

class CameraLogicBase;

// One parameter set, a record of the collection (prefix, "chaseparams2"). Distances in world
// units, angles in degrees; dampings are the fraction of the gap closed per 1/60 s.
struct ChaseParams {
    float targetOffset[3] = {0.0f, 0.0f, 0.0f}; // target point from the kart, in its frame
    float lookAtOffset[3] = {0.0f, 0.0f, 0.0f}; // look-at point from the target point
    float fov = 0.0f;
    float yawOffset = 0.0f;
    float pitchOffset = 0.0f; // negative looks down on the kart from above
    float rollOffset = 0.0f;
    float boomLength = 0.0f;  // from the look-at point back to the camera
    bool enableRoll = false;  // false: the frame ignores the kart's roll
    float positionDamping = 0.0f;
    float rotationDamping = 0.0f;

    // The record whose metadata name is `name`; a missing record or field reads as 0 or false.
    // False when the record is missing.
    static bool read(const char* prefix, const char* name, ChaseParams* out);
};

class ChaseRig {
public:
    ChaseRig();

    // Takes the set (borrowed, may be null) and snaps the smoothed orientation and boom to the
    // placement of `kartPose`. With no set the boom is 1 and the orientation identity.
    void start(const ChaseParams* set, const qevo::QeMatrix4& kartPose);
    // Computes the placement for `kartPose`, smooths it (at once while the owner snaps or when
    // there is no owner) and writes it into the owner by `weight`: 1 or more replaces the owner's
    // pose and field of view, less blends towards them, 0 writes nothing.
    void evaluate(CameraLogicBase* owner, bool snapping, float dt, float weight, const qevo::QeMatrix4& kartPose);

    const ChaseParams* getParams() const { return params; }
    const qevo::QeQuaternion& getOrientation() const { return orientation; }
    float getBoom() const { return boom; }

private:
    const ChaseParams* params = nullptr; // borrowed
    qevo::QeQuaternion orientation;      // smoothed
    float boom = 1.0f;                   // smoothed
};

} // namespace game
