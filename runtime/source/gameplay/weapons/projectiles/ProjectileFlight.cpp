/*
 * Moves a projectile by kinematics of its own: ground probes and a separate vertical speed decide
 * its orientation, while the caller supplies the velocity. updateProjectileFlight settles ground
 * contact, picks a grounded or airborne target frame and turns part of the way to it;
 * moveProjectileFlight advances the position. findProjectileStepContact needs the position already
 * moved and the point it came from, and its wall normal and depth are in the form
 * deflectProjectileOffWall takes. These functions share ProjectileFlightState, where verticalSpeed
 * holds the fall apart from velocity.
 */
#include "gameplay/weapons/projectiles/ProjectileFlight.h"

#include "base/core/maths/QeTransform.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

const QeVector4 kWorldUp = {0.0f, 1.0f, 0.0f, 0.0f};
constexpr float kProjectileDegreesToRadians = 3.14159265f / 180.0f;
constexpr float kProjectileWallPushOut = 1.1f; // of the depth sunk into a wall

struct Frame {
    QeVector4 side, up, forward;
};

QeVector4 along(const QeVector4& p, const QeVector4& d, float s)
{
    return QeVector4{p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, 1.0f};
}

bool isFiniteQuaternion(const QeQuaternion& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Snaps to the ground frame under the landing probe; true when it landed.
bool tryLanding(ProjectileFlightState& state, const ProjectileFlightTuning& tuning, const ProjectileWorld& world)
{
    const QeVector4 end = along(state.position, kWorldUp, -kProjectileLandingProbeFactor * tuning.contactRearDepth);
    ProjectileRayHit hit;
    if (!world.castRay(state.position, end, &hit) || hit.driveable == 0)
        return false;
    state.inContact = 1;
    const QeVector4 up = normalisedVector(hit.normal);
    // Two cross products lay the velocity into the ground plane: with up (0, 1, 0) and velocity
    // (0, -5, 10), side is (1, 0, 0) and forward (0, 0, 1).
    const QeVector4 side = normalisedVector(qeVec3Cross(up, normalisedVector(state.velocity)));
    const QeVector4 forward = normalisedVector(qeVec3Cross(side, up));
    state.orientation = normalisedQuaternion(qeQuaternionFromAxes(side, up, forward));
    state.verticalSpeed = 0.0f;
    return true;
}

// Casts the front and side probes; whether the projectile keeps ground contact.
void probeGround(ProjectileFlightState& state, const ProjectileFlightTuning& tuning, const ProjectileWorld& world,
                 const Frame& axes)
{
    ProjectileProbeSet& probes = state.probes;
    // The component along up is doubled, not removed: the probe leans into the slope ahead.
    const QeVector4 travel =
        normalisedVector(qeVec4Add(state.velocity, qeVec4Scale(axes.up, qeVec3Dot(state.velocity, axes.up))));
    // A wall ahead shortens the reach to its distance times kProjectileWallMargin, and the front
    // probe is then cast from there.
    float reach = tuning.contactFrontDistance;
    ProjectileSegment ahead;
    ahead.start = state.position.toPoint();
    ahead.end = along(state.position, travel, reach);
    if (probes.castForward(world, ahead))
        reach = kProjectileWallMargin * qeVec3Length(qeVec4Subtract(probes.wallPoint, state.position));

    const QeVector4 front = along(state.position, travel, reach);
    state.frontSegment = projectileProbeAlong(front, axes.up, tuning.contactFrontDepth);
    castProjectileProbe(world, state.frontSegment, axes.up, &probes.probes[kProbeFront]);
    if (probes.probes[kProbeFront].hit == 0) {
        // The ground ahead rises: look upwards for it.
        state.frontSegment = projectileProbeAlong(front, axes.up, -tuning.contactFrontDepth);
        castProjectileProbe(world, state.frontSegment, axes.up, &probes.probes[kProbeFront]);
    }
    ProjectileSegment sides[2];
    projectileProbePair(state.position, axes.up, axes.side, tuning.contactRearDistance, tuning.contactRearDepth, sides);
    state.sideSegmentA = sides[0];
    state.sideSegmentB = sides[1];
    castProjectileProbe(world, sides[0], axes.up, &probes.probes[kProbeSideA]);
    castProjectileProbe(world, sides[1], axes.up, &probes.probes[kProbeSideB]);
    probes.updateGroundPlane();
    // The front probe alone never keeps contact.
    state.inContact = probes.probes[kProbeSideA].hit != 0 || probes.probes[kProbeSideB].hit != 0 ? 1 : 0;
}

// Forward runs from the middle of the side hits to the front hit, side from hit B to hit A. Hits
// at (0, 0, 2), (1, 0, 0) and (-1, 0, 0) give up (0, 1, 0); swapping A and B would turn it upside
// down.
Frame groundFrame(const ProjectileProbeSet& probes)
{
    const QeVector4& p0 = probes.accepted[kProbeFront].point;
    const QeVector4& p1 = probes.accepted[kProbeSideA].point;
    const QeVector4& p2 = probes.accepted[kProbeSideB].point;
    const QeVector4 rearMiddle = qeVec4Scale(qeVec4Add(p1, p2), 0.5f);
    Frame frame;
    frame.forward = normalisedVector(qeVec4Subtract(p0, rearMiddle));
    frame.side = normalisedVector(qeVec4Subtract(p1, p2));
    frame.up = normalisedVector(qeVec3Cross(frame.forward, frame.side));
    return frame;
}

// Points the nose along the whole motion, fall included, and reuses the old side axis so that no
// roll is added. With velocity (0, 0, 10) and vertical speed -10 it points 45 degrees down. This
// step's gravity only affects the next heading.
Frame airborneFrame(ProjectileFlightState& state, const ProjectileFlightTuning& tuning, const Frame& axes, float dt)
{
    Frame frame;
    frame.forward = normalisedVector(qeVec4Add(state.velocity, qeVec4Scale(kWorldUp, state.verticalSpeed)));
    frame.up = normalisedVector(qeVec3Cross(frame.forward, axes.side));
    frame.side = normalisedVector(qeVec3Cross(frame.up, frame.forward));
    state.verticalSpeed -= tuning.gravityPower * dt;
    if (state.verticalSpeed < kProjectileFallFloor)
        state.verticalSpeed = kProjectileFallFloor;
    return frame;
}

// The turn towards `target`, a fraction dt / rotationSpeed of what remains.
void turnTowards(ProjectileFlightState& state, const ProjectileFlightTuning& tuning, const Frame& axes,
                 const Frame& target, float dt)
{
    QeQuaternion goal = normalisedQuaternion(qeQuaternionFromAxes(target.side, target.up, target.forward));
    const QeQuaternion& from = state.stepOrientation;
    // A quaternion and its negative are the same rotation; the sign nearer to the start makes the
    // turn take the short way round.
    if (goal.x * from.x + goal.y * from.y + goal.z * from.z + goal.w * from.w < 0.0f)
        goal = QeQuaternion{-goal.x, -goal.y, -goal.z, -goal.w};
    // The conjugate is the inverse only for a unit quaternion, which is why updateProjectileFlight
    // normalises stepOrientation first.
    const QeQuaternion inverse = {-from.x, -from.y, -from.z, from.w};
    const QeQuaternion turn = normalisedQuaternion(qeQuaternionMultiply(inverse, goal));
    const float w = turn.w < -1.0f ? -1.0f : (turn.w > 1.0f ? 1.0f : turn.w);
    const float angle = 2.0f * std::acos(std::fabs(w));
    const QeVector4 axis = {turn.x, turn.y, turn.z, 0.0f};
    QeVector4 omega = {0.0f, 0.0f, 0.0f, 0.0f};
    if (qeVec3Length(axis) > kProjectileSmallestTurnAxis) {
        // rotationSpeed divides, so a larger value turns more slowly. With 90 degrees (1.571 rad)
        // left, rotationSpeed 0.1 and dt 0.02, the rate is 15.7 rad/s and the step turns 18
        // degrees, a fifth of the rest. Zero means no turn.
        const QeVector4 local = qeVec4Scale(normalisedVector(axis), projectileDivide(angle, tuning.rotationSpeed));
        // The axis is in the projectile's frame, but integrateOrientation expects the spin in
        // world axes.
        omega = qeVec4Add(qeVec4Add(qeVec4Scale(axes.side, local.x), qeVec4Scale(axes.up, local.y)),
                          qeVec4Scale(axes.forward, local.z));
    }
    state.orientation = normalisedQuaternion(integrateOrientation(state.orientation, omega, dt));
}

} // namespace

float projectileDivide(float n, float d)
{
    if (d == 0.0f)
        return 0.0f;
    const float q = n / d;
    return std::isfinite(q) ? q : 0.0f;
}

bool isFiniteVector(const QeVector4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

QeVector4 normalisedVector(const QeVector4& v)
{
    const float length = qeVec3Length(v);
    return length > 0.0f ? qeVec4Scale(v, 1.0f / length) : QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
}

QeQuaternion normalisedQuaternion(const QeQuaternion& q)
{
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negation so that a NaN length also ends in the identity.
    if (!(length > 0.0f))
        return QeQuaternion{0.0f, 0.0f, 0.0f, 1.0f};
    const float s = 1.0f / length;
    return QeQuaternion{q.x * s, q.y * s, q.z * s, q.w * s};
}

void projectileAxes(const QeQuaternion& q, QeVector4* side, QeVector4* up, QeVector4* forward)
{
    *side = qeQuaternionRotate(q, QeVector4{1.0f, 0.0f, 0.0f, 0.0f});
    *up = qeQuaternionRotate(q, QeVector4{0.0f, 1.0f, 0.0f, 0.0f});
    *forward = qeQuaternionRotate(q, QeVector4{0.0f, 0.0f, 1.0f, 0.0f});
}

// One first-order step, q + 0.5 * omega * dt * q. The result is not of unit length, so the caller
// has to normalise it, as turnTowards does.
QeQuaternion integrateOrientation(const QeQuaternion& q, const QeVector4& omega, float dt)
{
    const QeQuaternion spin = {omega.x * dt, omega.y * dt, omega.z * dt, 0.0f};
    const QeQuaternion delta = qeQuaternionMultiply(spin, q);
    return QeQuaternion{q.x + 0.5f * delta.x, q.y + 0.5f * delta.y, q.z + 0.5f * delta.z, q.w + 0.5f * delta.w};
}

bool moveProjectileFlight(ProjectileFlightState& state, QeVector4 velocity, float dt)
{
    velocity.w = 0.0f;
    if (!isFiniteVector(velocity))
        return false;
    state.velocity = velocity;
    state.previousPosition = state.position;
    // The fall joins the step only and is not stored in velocity: velocity (10, 0, 0), vertical
    // speed -5 and dt 0.1 move the projectile by (1, -0.5, 0).
    const QeVector4 step = {velocity.x, velocity.y + state.verticalSpeed, velocity.z, 0.0f};
    state.position = along(state.position, step, dt);
    return true;
}

void pushProjectileOutOfWall(ProjectileFlightState& state, const QeVector4& n, float depth)
{
    state.position = along(state.position, n, depth * kProjectileWallPushOut);
}

// n must be a unit normal facing the projectile. Only a glancing touch changes the state; for the
// other two results the caller finds it as it was.
ProjectileWallTouch deflectProjectileOffWall(ProjectileFlightState& state, const QeVector4& n, float depth,
                                             float headOnDegrees)
{
    const QeVector4 heading = normalisedVector(state.velocity);
    if (qeVec3Dot(heading, n) > 0.0f)
        return kWallTouchLeaving;
    const QeVector4 reflected = qeVec4Subtract(heading, qeVec4Scale(n, 2.0f * qeVec3Dot(n, heading)));
    // At 80 degrees the limit is cos 80 = 0.174: a heading 5 degrees off the wall reflects with
    // 0.087 along the normal and slides, one 30 degrees off reaches 0.5 and counts as head-on.
    if (qeVec3Dot(reflected, n) > std::cos(headOnDegrees * kProjectileDegreesToRadians))
        return kWallTouchHeadOn;
    QeVector4 side, up, forward;
    projectileAxes(state.orientation, &side, &up, &forward);
    const QeVector4 newSide = normalisedVector(qeVec3Cross(up, reflected));
    state.orientation = normalisedQuaternion(
        qeQuaternionFromAxes(newSide, normalisedVector(qeVec3Cross(reflected, newSide)), reflected));
    state.velocity = qeVec4Scale(reflected, qeVec3Length(state.velocity));
    pushProjectileOutOfWall(state, n, depth);
    return kWallTouchGlancing;
}

bool updateProjectileFlight(ProjectileFlightState& state, const ProjectileFlightTuning& tuning,
                            const ProjectileWorld& world, float dt)
{
    if (!isFiniteVector(state.velocity) || !std::isfinite(state.verticalSpeed) || !isFiniteQuaternion(state.orientation))
        return false;
    // These axes are taken before the landing test and serve the whole step, even when tryLanding
    // snaps the orientation.
    state.stepOrientation = normalisedQuaternion(state.orientation);
    Frame axes;
    projectileAxes(state.stepOrientation, &axes.side, &axes.up, &axes.forward);
    state.position.w = 1.0f;

    if (state.inContact == 0)
        tryLanding(state, tuning, world);
    Frame target;
    bool grounded = false;
    if (state.inContact != 0) {
        probeGround(state, tuning, world, axes);
        // One side hit keeps contact, but the ground frame needs all three accepted points;
        // without them the step uses the airborne frame and gravity builds up.
        if (state.inContact != 0 && state.probes.allAcceptedHit()) {
            target = groundFrame(state.probes);
            state.verticalSpeed = 0.0f;
            grounded = true;
        }
    }
    if (!grounded)
        target = airborneFrame(state, tuning, axes, dt);
    turnTowards(state, tuning, axes, target, dt);
    return true;
}

ProjectileStepContact findProjectileStepContact(ProjectileFlightState& state, const ProjectileWorld& world,
                                                const QeVector4& from, float radius, ProjectileContact* wall)
{
    const QeVector4 moved = qeVec4Subtract(state.position, from);
    const QeVector4 direction = normalisedVector(QeVector4{moved.x, moved.y, moved.z, 0.0f});
    if (qeVec3Length(direction) == 0.0f)
        return kStepFree;
    // Extended by the radius so that the projectile's leading edge is tested, not its centre;
    // casting from the old position keeps a fast step from skipping a thin wall.
    const QeVector4 reach = {state.position.x + direction.x * radius, state.position.y + direction.y * radius,
                             state.position.z + direction.z * radius, 1.0f};
    ProjectileRayHit hit;
    if (!world.castRayStatic(from, reach, &hit))
        return kStepFree;
    // Turned against the travel, so the push goes back to the side the projectile came from
    // whichever way the surface faces.
    const QeVector4 normal = qeVec3Dot(hit.normal, direction) > 0.0f ? qeVec4Scale(hit.normal, -1.0f) : hit.normal;
    const QeVector4 worldUp = {0.0f, 1.0f, 0.0f, 0.0f};
    if (hit.driveable != 0 && !isProjectileWall(hit.normal, worldUp)) {
        state.position = QeVector4{hit.point.x + normal.x * radius, hit.point.y + normal.y * radius,
                                   hit.point.z + normal.z * radius, 1.0f};
        // Only the part into the ground goes: velocity (0, -3, 10) on flat ground becomes (0, 0,
        // 10).
        const float into = qeVec3Dot(state.velocity, normal);
        if (into < 0.0f)
            state.velocity = qeVec4Subtract(state.velocity, qeVec4Scale(normal, into));
        if (state.verticalSpeed < 0.0f)
            state.verticalSpeed = 0.0f;
        return kStepGround;
    }
    wall->point = hit.point;
    wall->normal = normal;
    const QeVector4 clearance = qeVec4Subtract(state.position, hit.point);
    // With radius 0.5, a centre 0.2 in front of the wall gives depth 0.3, and 0.2 behind it gives
    // 0.7. Pushing out by 1.1 times 0.3 leaves the centre 0.53 from the wall, just clear.
    const float depth = radius - qeVec3Dot(QeVector4{clearance.x, clearance.y, clearance.z, 0.0f}, normal);
    wall->depth = depth > 0.0f ? depth : 0.0f;
    wall->driveable = 0;
    return kStepWall;
}

} // namespace game
