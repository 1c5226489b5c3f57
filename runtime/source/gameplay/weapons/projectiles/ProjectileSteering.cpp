/*
 * Turns a projectile's motion and a goal into an aim point and a new velocity. Both steer methods
 * choose the aim, the velocity wanted on reaching it and the limits, then leave the arithmetic to
 * steerVelocity and keep the result in their output member for the caller to read. The tuning they
 * take is filled by loadProjectileSteeringTuning, so that has to run first; until then the tuning
 * values are 0. Ground contact or a target kart selects the guided branch, and without one the
 * projectile carries on along its present heading.
 */
#include "gameplay/weapons/projectiles/ProjectileSteering.h"

#include "base/core/maths/QeTransform.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"
#include "gameplay/weapons/projectiles/ProjectileGroundProbes.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"

namespace game {

using namespace qevo;

namespace {

// Compared with a squared length, so a steer shorter than 2^-23 counts as none. This keeps the two
// divisions by the length in steerVelocity away from zero.
constexpr float kSmallestSquaredSteer = 1.4210855e-14f; // 2^-46

// A key that is absent from the game values reads as 0, the same rule as for the record fields
// below.
float readValue(const char* name)
{
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

// A record of the "SteeringVelocity" collection under `prefix`, found by its name; a missing
// record or field reads 0.
void readSteeringRecord(const char* prefix, const char* record, SteeringVelocityValues* out)
{
    GameValueCollection collection(prefix, "SteeringVelocity");
    bool found = false;
    const GameValueCollection values = collection.findRecord(record, &found);
    // The two arrays are matched by index, so a new field must go into the same place in both, and
    // the loop count must grow with them.
    float* fields[4] = {&out->timeToAct, &out->smoothingBlend, &out->limitMin, &out->limitMax};
    const char* names[4] = {"timetoact", "smoothingblend", "limitmin", "limitmax"};
    for (uint32_t i = 0; i < 4; ++i) {
        // The record is searched only when it was found. Each of the four fields is written either
        // way, so a reload leaves no old value behind.
        const GameValue* value = found ? values.findValue(names[i]) : nullptr;
        *fields[i] = value != nullptr ? value->asFloat() : 0.0f;
    }
}

// The direction is used at its own length, so s is a distance for a unit vector and a time in
// seconds for a velocity. The w of 1 marks the result as a point.
QeVector4 pointAlong(const QeVector4& p, const QeVector4& d, float s)
{
    return QeVector4{p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, 1.0f};
}

// Clears w so that a point's 1 cannot leak into sums and scalings that work on all four
// components.
QeVector4 asDirection(const QeVector4& v)
{
    return QeVector4{v.x, v.y, v.z, 0.0f};
}

} // namespace

void loadProjectileSteeringTuning(ProjectileSteeringTuning* tuning)
{
    // Thrust values come from the ricochet projectile's keys, while target and both spline records
    // come from the homing projectile's.
    readSteeringRecord("weapon_debug.ricochetprojectile", "ThrustSteering", &tuning->thrust);
    readSteeringRecord("weapon_debug.homingprojectile", "TargetSteering", &tuning->target);
    readSteeringRecord("weapon_debug.homingprojectile", "SplineSteering", &tuning->spline);
    readSteeringRecord("weapon_debug.homingprojectile", "ShortcutSplineSteering", &tuning->shortcutSpline);
    tuning->stickyTargetHeight = readValue("weapon_debug.ricochetprojectile.stickytargetheight");
    tuning->contactFrontDistance = readValue("weapon_debug.ricochetprojectile.contactfrontdistance");
    tuning->closingSpeed = readValue("weapon_debug.homingprojectile.closingspeed");
    tuning->targetOffset = readValue("weapon_debug.homingprojectile.targetoffset");
    tuning->lookahead = readValue("weapon_debug.homingprojectile.lookahead");
    tuning->contactSplineDepth = readValue("weapon_debug.homingprojectile.contactsplinedepth");
}

QeVector4 steerVelocity(const QeVector4& position, const QeVector4& velocity, const QeVector4& aim,
                        const QeVector4& aimVelocity, float timeToAct, float limitMax, float limitMin, float blend)
{
    const QeVector4 toAim = asDirection(qeVec4Subtract(aim, position));
    // The velocity that covers the gap in timeToAct, plus the difference in velocity to the aim.
    // With the aim 10 m ahead, timeToAct 0.5 and equal velocities, this gives 20 m/s towards the
    // aim.
    QeVector4 desired = qeVec4Add(qeVec4Scale(toAim, projectileDivide(1.0f, timeToAct)),
                                  asDirection(qeVec4Subtract(aimVelocity, velocity)));
    desired.w = 0.0f;
    const float s = qeVec3Dot(desired, desired);
    if (s < kSmallestSquaredSteer) {
        desired = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    } else {
        const float length = qeVec3Length(desired);
        // Both bounds test the same squared length, so a minimum above the maximum wins.
        if (s > limitMax * limitMax)
            desired = qeVec4Scale(desired, limitMax / length);
        if (s < limitMin * limitMin)
            desired = qeVec4Scale(desired, limitMin / length);
    }
    // The limits were applied before this blend, so they bound the steered part and not the
    // result. A velocity of 40 and a steer clamped to 30 the same way give 35 at a blend of 0.5.
    QeVector4 result = qeVec4Add(qeVec4Scale(asDirection(velocity), 1.0f - blend), qeVec4Scale(desired, blend));
    result.w = 0.0f;
    return result;
}

// Needs speed and probeSet set beforehand. A null probe set is treated like a front probe that hit
// nothing, which leads to the free branch at the end.
void ThrustSteering::steer(const ProjectileSteeringTuning& tuning, float dt, const QeVector4& position,
                           const QeQuaternion& orientation, const QeVector4& velocity, bool useForward)
{
    (void)dt;
    QeVector4 side, up, forward;
    projectileAxes(orientation, &side, &up, &forward);
    const ProjectileProbe* front = probeSet != nullptr ? &probeSet->probes[kProbeFront] : nullptr;
    if (front != nullptr && front->hit != 0) {
        const QeVector4 above = pointAlong(front->point, up, tuning.stickyTargetHeight);
        // The hit point gives just the direction of the aim. Its distance is contactFrontDistance,
        // so the pull does not change with how far ahead the probe met the ground.
        output.aim = pointAlong(position, normalisedVector(asDirection(qeVec4Subtract(above, position))),
                                tuning.contactFrontDistance);
        // Along the ground in the forward-up plane (side x up is forward in these axes).
        QeVector4 n = qeVec4Subtract(front->normal, qeVec4Scale(side, qeVec3Dot(front->normal, side)));
        n = normalisedVector(asDirection(n));
        // Taking the sideways part out of the normal makes the path follow the slope ahead without
        // turning left or right. With side (1, 0, 0) and a normal of (0, 0.8, -0.6), the result is
        // (0, 0.6, 0.8), a climb.
        const QeVector4 along = normalisedVector(qeVec3Cross(side, n));
        const SteeringVelocityValues& values = tuning.thrust;
        // The upper bound is the projectile's own speed and not the record's limitMax, so the
        // steered part is held to the current speed even when the aim lies far off.
        output.velocity = steerVelocity(position, velocity, output.aim, qeVec4Scale(along, speed), values.timeToAct,
                                        speed, values.limitMin, values.smoothingBlend);
        return;
    }
    const QeVector4 heading = useForward ? forward : normalisedVector(asDirection(velocity));
    output.aim = pointAlong(position, heading, tuning.contactFrontDistance);
    // Passing velocity as the aim's velocity cancels the difference term, which leaves
    // contactFrontDistance / 0.1. A distance of 5 m gives 50 m/s, within the free limits, and the
    // blend of 1 replaces the old velocity entirely.
    output.velocity =
        steerVelocity(position, velocity, output.aim, velocity, kFreeTimeToAct, kFreeLimitMax, kFreeLimitMin, 1.0f);
}

void TargetSteering::steer(const ProjectileSteeringTuning& tuning, const ProjectileWorld& world, float dt,
                           const QeVector4& position, const QeQuaternion& orientation, const QeVector4& velocity)
{
    const SteeringVelocityValues& values = tuning.target;
    if (targetKart == nullptr) {
        // Without a target the aim is where this frame's motion leads. The steer is then velocity
        // x dt / timeToAct before the limits: 50 m/s with dt 0.02 and timeToAct 0.1 gives 10 m/s.
        // closeness keeps its last value on this path.
        output.aim = pointAlong(position, velocity, dt);
        output.velocity = steerVelocity(position, velocity, output.aim, velocity, values.timeToAct, values.limitMax,
                                        values.limitMin, values.smoothingBlend);
        return;
    }
    QeMatrix4 kart;
    QeVector4 kartVelocity;
    world.getKartMotion(*targetKart, &kart, &kartVelocity);
    const QeVector4 kartPosition = kart.row[3].toPoint();
    const float d = qeVec3Length(qeVec4Subtract(kartPosition, position));
    // Grows with distance, despite the name: 0 at the kart, 0.5 at 25 m and 1 from 50 m on. The
    // lead below therefore shrinks to nothing as the projectile arrives.
    closeness = qeMaxFloat(0.0f, qeMinFloat(d / kClosenessRange, 1.0f));
    QeVector4 side, up, forward;
    projectileAxes(orientation, &side, &up, &forward);
    const float alignment = qeVec3Dot(forward, normalisedVector(asDirection(kart.row[2])));
    // alignment is 1 when both face the same way and -1 when they face each other, which puts the
    // aim behind the kart. With targetOffset 0.4 at 25 m and a kart doing 30 m/s, the aim lies 6 m
    // ahead of it when aligned and 6 m behind it when opposed.
    output.aim = pointAlong(kartPosition, kartVelocity, tuning.targetOffset * closeness * alignment);
    output.velocity = steerVelocity(position, velocity, output.aim, qeVec4Scale(kartVelocity, tuning.closingSpeed),
                                    values.timeToAct, values.limitMax, values.limitMin, values.smoothingBlend);
}

} // namespace game
