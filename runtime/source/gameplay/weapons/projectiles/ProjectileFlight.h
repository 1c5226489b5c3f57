// The flight the three projectiles share: they hug the ground and its slopes like a puck, fall
// under gravity when they leave it and turn smoothly into the attitude of the ground under them.
// One step reads the position and the travel velocity the class keeps and hands back a new
// orientation and vertical speed. Axes of an orientation: side (x), up (y), forward (z), right
// handed; world up is +y. Update thread, owning machine only.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/weapons/projectiles/ProjectileGroundProbes.h"

#include <cstdint>

namespace game {

class ProjectileWorld;

// The "weapon_debug.ricochetprojectile.*" values the flight reads; absent values are 0.
struct ProjectileFlightTuning {
    float contactFrontDistance = 0.0f; // m ahead of the position where the front probe starts
    float contactFrontDepth = 0.0f;    // m the front probe reaches
    float contactRearDistance = 0.0f;  // m to either side of the side probes
    float contactRearDepth = 0.0f;     // m the side probes reach; 0.8 of it is the landing probe
    float gravityPower = 0.0f;         // m/s^2 while airborne
    float rotationSpeed = 0.0f;        // s: time constant of the turn
};

struct ProjectileFlightState {
    qevo::QeVector4 position = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeQuaternion orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeQuaternion stepOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 velocity = {0.0f, 0.0f, 0.0f, 0.0f}; // travel velocity, without verticalSpeed
    qevo::QeVector4 previousPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    float verticalSpeed = 0.0f; // m/s along world up, added to the body's velocity
    uint8_t inContact = 0;
    ProjectileProbeSet probes;
    ProjectileSegment frontSegment, sideSegmentA, sideSegmentB;
};

// A touch of the projectile's terrain sphere reported by the world: the normal points from the
// surface towards the projectile.
struct ProjectileContact {
    qevo::QeVector4 point = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 normal = {0.0f, 1.0f, 0.0f, 0.0f};
    float depth = 0.0f;     // m of penetration
    uint8_t driveable = 0;  // the other surface is driveable ground
};

// What the terrain sphere met along one step of the homing and energy projectiles.
enum ProjectileStepContact : uint32_t {
    kStepFree = 0,
    kStepGround = 1, // driveable ground: the projectile was put back on top of it
    kStepWall = 2,   // *wall filled; the class decides between bursting and sliding off
};

constexpr float kProjectileLandingProbeFactor = 0.8f;
constexpr float kProjectileFallFloor = -100.0f; // m/s
constexpr float kProjectileWallMargin = 0.95f;
constexpr float kProjectileSmallestTurnAxis = 0.0001f;

// One step of ground contact, gravity and turning. False, with nothing changed, when the
// velocity or orientation is not finite: the class ends the projectile rather than spread NaN.
bool updateProjectileFlight(ProjectileFlightState& state, const ProjectileFlightTuning& tuning,
                            const ProjectileWorld& world, float dt);
// A ray along the step from `from` to the sphere's leading point at the end. A surface that is not
// driveable, or steeper than ground, is a wall. Driveable ground stops the sphere on top of it: a
// fast dive would otherwise pass through the track between two flight steps.
ProjectileStepContact findProjectileStepContact(ProjectileFlightState& state, const ProjectileWorld& world,
                                                const qevo::QeVector4& from, float radius, ProjectileContact* wall);
// Moves the flight one step along velocity, with its vertical speed added. False, with nothing
// changed, when the velocity is not finite: the class ends the projectile.
bool moveProjectileFlight(ProjectileFlightState& state, qevo::QeVector4 velocity, float dt);

// How a projectile's heading meets a wall.
enum ProjectileWallTouch : uint32_t {
    kWallTouchLeaving = 0, // already moving away from it
    kWallTouchHeadOn = 1,  // the reflection lies within the head-on angle of the normal
    kWallTouchGlancing = 2,
};
// Reflects the heading off a wall of unit normal n. A glancing touch turns the projectile along the
// reflection at its speed and pushes it out of the wall; the other touches change nothing.
ProjectileWallTouch deflectProjectileOffWall(ProjectileFlightState& state, const qevo::QeVector4& n, float depth,
                                             float headOnDegrees);
// Puts the projectile back outside a wall it sank `depth` into, with a margin.
void pushProjectileOutOfWall(ProjectileFlightState& state, const qevo::QeVector4& n, float depth);

// q + 1/2 (omega dt, 0) q, not normalised; omega in world axes, rad/s.
qevo::QeQuaternion integrateOrientation(const qevo::QeQuaternion& q, const qevo::QeVector4& omega, float dt);

// Unit axes of an orientation.
void projectileAxes(const qevo::QeQuaternion& q, qevo::QeVector4* side, qevo::QeVector4* up, qevo::QeVector4* forward);
qevo::QeQuaternion normalisedQuaternion(const qevo::QeQuaternion& q);
qevo::QeVector4 normalisedVector(const qevo::QeVector4& v); // zero stays zero
// n / d, or 0 when d is 0 or the quotient is not finite.
float projectileDivide(float n, float d);
bool isFiniteVector(const qevo::QeVector4& v);

} // namespace game
