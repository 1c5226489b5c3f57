/*
 * Reads the safety car's tuning from the game values, plays out its fixed hide and show timeline,
 * and turns a place on the track into a velocity to drive at. The follower keeps its volume, lap
 * distance and sideways offset between calls: attach sets them from a position, setOverrideTarget
 * eases the offset, and update refreshes the place and aims at a point further along the spline. A
 * jump path runs beside this with its own clock and velocity, begun by startPath and stepped by
 * advancePath.
 */
#include "gameplay/weapons/safetycar/SafetyCarSupport.h"

#include "animation/PathSpline.h"
#include "game_values/GameValue.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"
#include "gameplay/weapons/projectiles/ProjectileSplineSteering.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

// A missing game value reads as 0 without any report, so a misspelt name shows up only as a zero
// in the tuning.
float readValue(const char* name)
{
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

const uint32_t s_disappearEvents[SafetyCarAnimation::kEventsPerAnimation] = {
    SafetyCarAnimation::kHideTyres, SafetyCarAnimation::kHideBody, SafetyCarAnimation::kHideSteeringWheel,
    SafetyCarAnimation::kHideDriver, SafetyCarAnimation::kHideHelmet};
const uint32_t s_reappearEvents[SafetyCarAnimation::kEventsPerAnimation] = {
    SafetyCarAnimation::kShowTyres, SafetyCarAnimation::kShowBody, SafetyCarAnimation::kShowSteeringWheel,
    SafetyCarAnimation::kShowDriver, SafetyCarAnimation::kShowHelmet};

float wrapIntoLap(float distance, float length)
{
    if (!(length > 0.0f))
        return 0.0f;
    // fmod keeps the sign of its first argument, so a negative remainder needs one lap added: on a
    // 1000 m lap, 1010 gives 10 and -30 gives 970.
    float d = std::fmod(distance, length);
    if (d < 0.0f)
        d += length;
    return d;
}

} // namespace

void loadSafetyCarTuning(SafetyCarTuning* t)
{
    t->teleportTimer = readValue("weapon.safetycar.teleportTimer");
    t->leadDist = readValue("weapon.safetycar.leaddist");
    t->teleportRearDistance = readValue("weapon.safetycar.teleportRearDistance");
    t->acceleration = readValue("weapon.safetycar.acceleration");
    t->velocityBlend = readValue("weapon.safetycar.velocityBlend");
    t->offsetBlend = readValue("weapon.safetycar.offsetBlend");
    t->minimumEdgeDist = readValue("weapon.safetycar.minimumEdgeDist");
    t->minimumCatchupTime = readValue("weapon.safetycar.minimumCatchupTime");
    t->groundDistance = readValue("weapon.safetycar.groundDistance");
    t->effectRange = readValue("weapon.safetycar.effectRange");
    t->collisionForce = readValue("weapon.safetycar.collisionForce");
    t->soundObjectSize = readValue("audio.sound_game_object_size.powerup_saftey_car");
    t->speedRamp.load(getGameValue("weapon.safetycar.speedramp"));
    const GameValue* debugText = getGameValue("weapon.safetycar.debugTextOn");
    t->debugTextOn = debugText != nullptr && debugText->asBool() ? 1 : 0;
}

constexpr float SafetyCarAnimation::kEventTimes[];

void SafetyCarAnimation::sendRequest(uint32_t request)
{
    if (request == kLeftGround || request == kTouchedDown) {
        groundRequest = request; // the suspension's layer: a running teleport animation goes on
        return;
    }
    lastRequest = request;
    // Sending the same request again restarts its timeline, so events already handed out come
    // round again; a request other than the two teleport ones stops the timeline.
    time = 0.0f;
    next = 0;
    events = request == kDisappear ? s_disappearEvents : request == kReappear ? s_reappearEvents : nullptr;
    playing = events != nullptr ? 1 : 0;
}

// Each event comes out once per request, because next survives between calls. One long step can
// pass several event times, so out needs room for kEventsPerAnimation entries.
uint32_t SafetyCarAnimation::advance(float dt, uint32_t* out)
{
    if (playing == 0)
        return 0;
    time += dt;
    uint32_t count = 0;
    while (next < kEventsPerAnimation && kEventTimes[next] <= time)
        out[count++] = events[next++];
    if (next == kEventsPerAnimation)
        playing = 0;
    return count;
}

void SafetyCarFollower::reset()
{
    *this = SafetyCarFollower{};
}

void SafetyCarFollower::attach(const ProjectileTrack* track, const QeVector4& position)
{
    // Cleared first, so each early return leaves the follower invalid; distance and offset then
    // keep their old values.
    valid = 0;
    volume = nullptr;
    if (track == nullptr || !(track->getLength() > 0.0f))
        return;
    ProjectileTrackPlace place;
    if (!track->locate(position, &place))
        return;
    volume = place.volume;
    distance = place.distance;
    valid = 1;
    // Must follow the volume assignment, since sidewaysOffsetOf passes that volume to its own
    // locate call.
    offset = sidewaysOffsetOf(track, position);
}

bool SafetyCarFollower::frameAtDistance(const ProjectileTrack* track, float at, QeMatrix4* out) const
{
    if (track == nullptr || !(track->getLength() > 0.0f))
        return false;
    QeVector4 point, forward, up;
    if (!track->frameAt(wrapIntoLap(at, track->getLength()), &point, &forward, &up))
        return false;
    forward = normalisedVector(forward);
    // Up is rebuilt from side and forward, so the rows stay perpendicular even where the track's
    // up leans along its heading.
    const QeVector4 side = normalisedVector(qeVec3Cross(up, forward));
    out->row[0] = side;
    out->row[1] = normalisedVector(qeVec3Cross(forward, side));
    out->row[2] = forward;
    out->row[3] = point.toPoint();
    return true;
}

// Signed distance from the spline, positive toward the side row. A failed lookup gives 0, the same
// as a point on the spline, so setOverrideTarget then eases toward the centre.
float SafetyCarFollower::sidewaysOffsetOf(const ProjectileTrack* track, const QeVector4& point) const
{
    if (track == nullptr)
        return 0.0f;
    ProjectileTrackPlace place;
    place.volume = volume;
    if (!track->locate(point, &place))
        return 0.0f;
    QeMatrix4 frame;
    if (!frameAtDistance(track, place.distance, &frame))
        return 0.0f;
    return qeVec3Dot(qeVec4Subtract(point, frame.row[3]), frame.row[0]);
}

void SafetyCarFollower::setOverrideTarget(const ProjectileTrack* track, const QeVector4& target, float edgeDistance,
                                          float blend)
{
    // An edge distance of kHalfWidth or more leaves a limit of 0, which holds the target on the
    // spline.
    const float limit = qeMaxFloat(kHalfWidth - edgeDistance, 0.0f);
    float wanted = sidewaysOffsetOf(track, target);
    wanted = qeMinFloat(qeMaxFloat(wanted, -limit), limit);
    const float f = qeMinFloat(qeMaxFloat(blend, 0.0f), 1.0f);
    // The blend is a fraction per call, not per second: with a limit of 6, a target at 9 becomes
    // 6, and a blend of 0.25 moves an offset of 2 to 3.
    offset += (wanted - offset) * f;
}

void SafetyCarFollower::update(const ProjectileTrack* track, const QeVector4& position, float speed)
{
    // Zeroed before the checks, so a failed update asks for no movement instead of repeating the
    // last velocity.
    desiredVelocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    if (track == nullptr || !(track->getLength() > 0.0f)) {
        valid = 0;
        return;
    }
    ProjectileTrackPlace place;
    place.volume = volume;
    // When the position can't be located, the last volume and distance stay in use and valid is
    // unchanged.
    if (track->locate(position, &place)) {
        volume = place.volume;
        distance = place.distance;
        valid = 1;
    }
    QeMatrix4 here, ahead;
    if (!frameAtDistance(track, distance, &here) || !frameAtDistance(track, distance + kLookAhead, &ahead))
        return;
    const QeVector4 fromSpline = qeVec4Subtract(position, here.row[3]);
    const float side = qeVec3Dot(fromSpline, here.row[0]);
    sidewaysDistanceSqr = side * side;
    sideNormal = qeVec4Scale(here.row[0], side >= 0.0f ? 1.0f : -1.0f);
    // The eased offset counts only while overrideActive is set; otherwise the car aims at the
    // spline itself.
    const float followed = overrideActive != 0 ? offset : 0.0f;
    targetPoint = qeVec4AddPoint(ahead.row[3], qeVec4Scale(ahead.row[0], followed));
    // Level with the car along the up axis: the ground keeps its height, not the spline's.
    const QeVector4 toTarget = qeVec4Subtract(targetPoint, position);
    const QeVector4 flat = qeVec4Subtract(toTarget, qeVec4Scale(ahead.row[1], qeVec3Dot(toTarget, ahead.row[1])));
    // With the target straight above or below, nothing is left after flattening, so the track's
    // heading stands in.
    const QeVector4 direction = normalisedVector(qeVec3Length(flat) > 0.0f ? flat : ahead.row[2]);
    desiredVelocity = qeVec4Scale(direction, speed);
}

void SafetyCarFollower::startPath(const PathSpline* followed, float time)
{
    // A null path or a time of zero or less cancels a running path, and also keeps advancePath
    // from dividing by zero.
    path = followed != nullptr && time > 0.0f ? followed : nullptr;
    pathTime = path != nullptr ? time : 0.0f;
    pathElapsed = 0.0f;
    jumpPath = path != nullptr ? 1 : 0;
    jumpVelocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
}

// The car keeps its own place across the path and flies the path's heading at its pace, so a
// car that entered the trigger off the path's line still follows the arc's shape.
void SafetyCarFollower::advancePath(float dt)
{
    if (path == nullptr)
        return;
    pathElapsed += dt;
    if (!(pathElapsed < pathTime)) {
        // Ending the path leaves jumpVelocity at its last value.
        path = nullptr;
        jumpPath = 0;
        return;
    }
    const float along = pathElapsed / pathTime;
    QeVector4 from = {0.0f, 0.0f, 0.0f, 0.0f}, to = from;
    // The heading comes from two samples around the current place; clamping to 0 and 1 makes the
    // pair one-sided at the path's ends.
    path->evaluate(qeMaxFloat(along - kPathStep, 0.0f), &from);
    path->evaluate(qeMinFloat(along + kPathStep, 1.0f), &to);
    // Constant over the whole flight: a 60 m path flown in 2 s gives 30 m/s.
    const float pace = path->approximateLength() / pathTime;
    jumpVelocity = qeVec4Scale(normalisedVector(qeVec4Subtract(to, from)), pace);
    jumpVelocity.w = 0.0f;
}

} // namespace game
