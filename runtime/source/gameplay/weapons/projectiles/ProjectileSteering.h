// How the projectiles steer: each frame a behaviour picks an aim point and blends a new velocity
// towards it. Thrust steering flies on over the ground ahead, target steering closes in on a
// kart, spline steering (ProjectileSplineSteering.h) follows the track. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"

namespace game {

class Kart;
class ProjectileWorld;
struct ProjectileProbeSet;

// One "SteeringVelocity" record.
struct SteeringVelocityValues {
    float timeToAct = 0.0f;      // s in which the steering wants to reach its aim
    float smoothingBlend = 0.0f; // 0 keeps the current velocity, 1 takes the steered one
    float limitMin = 0.0f;       // bounds of the steered velocity's length
    float limitMax = 0.0f;
};

// The steering values every projectile shares; absent values are 0.
struct ProjectileSteeringTuning {
    SteeringVelocityValues thrust;         // "weapon_debug.ricochetprojectile.ThrustSteering"
    SteeringVelocityValues target;         // "weapon_debug.homingprojectile.TargetSteering"
    SteeringVelocityValues spline;         // "weapon_debug.homingprojectile.SplineSteering"
    SteeringVelocityValues shortcutSpline; // "weapon_debug.homingprojectile.ShortcutSplineSteering"
    float stickyTargetHeight = 0.0f;   // m above the ground ahead
    float contactFrontDistance = 0.0f; // m to the thrust aim
    float closingSpeed = 0.0f;         // factor on the target kart's velocity
    float targetOffset = 0.0f;         // s of the target kart's velocity the aim leads by
    float lookahead = 0.0f;            // m along the track
    float contactSplineDepth = 0.0f;   // m of the look-ahead ground probe
};

// Reads the four records and their keys from the game-value database.
void loadProjectileSteeringTuning(ProjectileSteeringTuning* tuning);

// Aim point and steered velocity of one behaviour.
struct SteeringOutput {
    qevo::QeVector4 aim = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 velocity = {0.0f, 0.0f, 0.0f, 0.0f};
};

// (aim - position) / timeToAct + (aimVelocity - velocity), its length clamped (a length below
// 2^-23 is zero, else at most limitMax, else at least limitMin), blended into velocity.
qevo::QeVector4 steerVelocity(const qevo::QeVector4& position, const qevo::QeVector4& velocity,
                              const qevo::QeVector4& aim, const qevo::QeVector4& aimVelocity, float timeToAct,
                              float limitMax, float limitMin, float blend);

// Flies on over the ground ahead at `speed`; without ground ahead straight on at 20 to 100 m/s.
struct ThrustSteering {
    static constexpr float kFreeTimeToAct = 0.1f;
    static constexpr float kFreeLimitMax = 100.0f;
    static constexpr float kFreeLimitMin = 20.0f;

    void steer(const ProjectileSteeringTuning& tuning, float dt, const qevo::QeVector4& position,
               const qevo::QeQuaternion& orientation, const qevo::QeVector4& velocity, bool useForward);

    float speed = 0.0f;
    const ProjectileProbeSet* probeSet = nullptr; // not owned
    SteeringOutput output;
};

// Closes in on `targetKart`, leading it more the further and the more alike they fly.
struct TargetSteering {
    static constexpr float kClosenessRange = 50.0f; // m at which closeness reaches 1

    void steer(const ProjectileSteeringTuning& tuning, const ProjectileWorld& world, float dt,
               const qevo::QeVector4& position, const qevo::QeQuaternion& orientation,
               const qevo::QeVector4& velocity);

    const Kart* targetKart = nullptr; // not owned
    float speed = 0.0f;
    SteeringOutput output;
    float closeness = 0.0f; // the target's distance / 50, clamped to [0, 1]
};

} // namespace game
