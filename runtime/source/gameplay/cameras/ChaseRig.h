// Chase rigs: one placement of a camera behind a kart from one parameter set, smoothed over time
// and written, whole or blended by a weight, into the pose and field of view of the camera logic
// that owns it. A blended rig fades itself in and out along its set's blend curves; a boost rig
// fades out over the boost's duration. Poses are rows x, y, z, position; for a kart x is right,
// y up, z forward. The sets and delta movements are borrowed and must outlive the rig's use of
// them. Update thread; a rig allocates nothing.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/cameras/CameraShake.h"
#include "gameplay/cameras/ChaseParams.h"

namespace qevo {
class QeObjectTypeInfo;
}

namespace game {

class CameraLogicBase;

// A type known by name only: no logic of this kind exists.
extern const qevo::QeObjectTypeInfo cameraTypeChase2; // "CamTypeChasePar" (the first 15 of "CamTypeChaseParam"), parent "CamLogicBase"

class ChaseRig {
public:
    ChaseRig();
    virtual ~ChaseRig() = default;
    ChaseRig(const ChaseRig&) = delete;
    ChaseRig& operator=(const ChaseRig&) = delete;

    // Takes the set (null: none) and snaps the smoothed orientation and boom to the placement
    // for `kartPose`; loads the set's shake and starts it. No delta movement afterwards. The
    // blend state is left to setOn.
    void start(const ChaseParams* set, const qevo::QeMatrix4& kartPose);
    // Writes the placement into `owner` (may be null) at weight `scale` (a blended rig first
    // multiplies by its own weight).
    virtual void update(CameraLogicBase* owner, float dt, float scale, const qevo::QeMatrix4& kartPose);
    // Computes the placement for `kartPose`, smooths it (at once while the owner snaps or when
    // there is no owner) and writes it into the owner by `weight`: 1 or more replaces the owner's
    // pose and field of view, less blends towards them, 0 writes nothing. The delta movement's
    // time advances by dt in every case.
    void evaluate(CameraLogicBase* owner, float dt, float weight, const qevo::QeMatrix4& kartPose);

    // Plays `movement` (borrowed; null: none) from `time` seconds into it.
    void setDelta(const DeltaMovement* movement, float time)
    {
        delta = movement;
        deltaTime = time;
    }
    const ChaseParams* getParams() const { return params; }
    const qevo::QeQuaternion& getOrientation() const { return orientation; }
    float getBoom() const { return boom; }
    CameraShake& getShake() { return shake; }

protected:
    const ChaseParams* params = nullptr; // borrowed; null: no set
    const DeltaMovement* delta = nullptr; // borrowed; null: none
    float deltaTime = 0.0f;               // seconds since the delta movement was given
    qevo::QeQuaternion orientation;       // smoothed
    float boom = 1.0f;                    // smoothed
    CameraShake shake;
};

class BlendedChaseRig : public ChaseRig {
public:
    // In [0, 1]: 0 without a set; blending in along the set's blend-in curve, out along its
    // blend-out curve when it uses one; a switch made mid-blend continues from the weight held.
    float weight() const;
    // Switching keeps the weight continuous: a switch mid-blend blends on from where it stood.
    void setOn(bool on);
    bool isOn() const { return on; }
    // Off, at rest: no blend under way, both times 0.
    void resetBlend();
    void update(CameraLogicBase* owner, float dt, float scale, const qevo::QeMatrix4& kartPose) override;

protected:
    bool transitioning = false;
    float startWeight = 0.0f; // the weight held at a switch mid-blend
    bool on = false;
    float timeOn = 0.0f;      // seconds since switched on; 0 while off
    float timeOff = 0.0f;     // seconds into the blend-out; 0 while on
};

class BoostChaseRig : public BlendedChaseRig {
public:
    // Writes at its weight times `scale`, switches itself off once fully in (unless keepOn), and
    // runs its blend-out over durationOverride seconds when one is given.
    void updateHeld(CameraLogicBase* owner, float dt, float scale, const qevo::QeMatrix4& kartPose, bool keepOn);
    // Off, at rest, without an override.
    void resetBlend();

    float durationOverride = 0.0f; // seconds of the blend-out; 0: the set's own
private:
    float rawOffTime = 0.0f; // seconds since switched off, before the override's stretch
};

} // namespace game
