// The spline tracker: joining, sampling ahead, the per-frame update and its ground probe.
#include "ai/AISplineTracker.h"

#include "ai/splines/AISpline.h"
#include "ai/splines/AIVectorMath.h"
#include "animation/PathSpline.h"
#include "game_values/GameValueDivide.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cmath>

namespace game {

using qevo::QeMatrix4;
using qevo::QeVector4;

// Steers an owner along an AI spline by working out a point ahead of it and a velocity toward that
// point. joinSpline has to come first: it picks the spline of the owner's volume, chooses the
// point to join at and marks the tracker valid. After that update heads for the join point until
// joined is set, then projects the owner on the spline, looks ahead, changes spline where needed
// and probes the ground under the aim. The volume, the spline, the offset axis and the follow
// memory carry over from one update to the next.
const char* const AISplineTracker::kValueKeys[kValueCount] = {
    "weapon.utilities.ai_spline_tracker.joinLookahead",
    "weapon.utilities.ai_spline_tracker.velocityLookahead",
    "weapon.utilities.ai_spline_tracker.feelerDepth",
    "weapon.utilities.ai_spline_tracker.targetAboveGroundDist",
    "weapon.utilities.ai_spline_tracker.onSplineThreshold",
    "weapon.bottlerocket.samplePointOffset",
    "weapon.bottlerocket.jumpSplineOvershoot",
};

namespace {

const QeVector4 kZero = {0.0f, 0.0f, 0.0f, 0.0f};

QeMatrix4 identity()
{
    QeMatrix4 m;
    qevo::qeMatrixIdentity(&m);
    return m;
}

QeVector4 direction(const QeVector4& v)
{
    return QeVector4{v.x, v.y, v.z, 0.0f};
}

// Clears w, so that sums and differences of positions can be used as directions without a stray w
// of 1.
QeVector4 positionOf(const QeMatrix4& m)
{
    return direction(m.row[3]);
}

// v without its part along `axis` (any length; a zero axis removes nothing).
QeVector4 withoutComponent(const QeVector4& v, const QeVector4& axis)
{
    const float axisSqr = qevo::qeVec3Dot(axis, axis);
    if (axisSqr == 0.0f)
        return direction(v);
    return qevo::qeVec4Subtract(v, qevo::qeVec4Scale(axis, qevo::qeVec3Dot(v, axis) / axisSqr));
}

// (n . p - d) / (n . n): negative inside a volume's side.
float planeRatio(const QeVector4& plane, const QeVector4& point)
{
    const float normalSqr = plane.x * plane.x + plane.y * plane.y + plane.z * plane.z;
    return divideByTuning(plane.x * point.x + plane.y * point.y + plane.z * point.z - plane.w, normalSqr);
}

QeVector4 planeNormal(const QeVector4& plane)
{
    return qeUnitOrZero(QeVector4{plane.x, plane.y, plane.z, 0.0f});
}

// A point kept `margin` inside the first of the volume's two side planes it is nearer than that
// to; the second is tried only when the first needs nothing.
QeVector4 keepInsideSides(const TrackVolume& volume, const QeVector4& point, float margin)
{
    const QeVector4& first = volume.getPlane(kPlanePositiveSide);
    const QeVector4& second = volume.getPlane(kPlaneNegativeSide);
    const float firstRatio = planeRatio(first, point);
    // With a unit normal and a margin of 3, a point 1 inside the plane has ratio -1, which is
    // above -3. It moves by -3 + 1 = -2 along the normal and ends 3 inside. A point already 5
    // inside is left alone.
    if (firstRatio > -margin)
        return qevo::qeVec4Add(point, qevo::qeVec4Scale(planeNormal(first), -margin - firstRatio));
    const float secondRatio = planeRatio(second, point);
    if (secondRatio > -margin)
        return qevo::qeVec4Add(point, qevo::qeVec4Scale(planeNormal(second), -margin - secondRatio));
    return point;
}

} // namespace

AISplineTracker::AISplineTracker(const AISplineTrackerWorld* trackerWorld) : world(trackerWorld)
{
    desiredVelocity = targetPoint = sideNormal = jumpVelocity = kZero;
    samplePoint = sampleNormal = sampleUp = offsetAxis = currentOffset = kZero;
    groundPoint = probeTarget = kZero;
    followMemory = {kNoOffset, kNoOffset, kNoOffset, kNoOffset};
    followTarget = trackerTransform = identity();
    loadValues();
}

void AISplineTracker::loadValues()
{
    if (!valuesBound) {
        for (uint32_t i = 0; i < kValueCount; ++i)
            refs[i].bind(kValueKeys[i]);
        // The first reference stands for the whole set: as long as it is not bound, the next
        // loadValues binds them all again.
        valuesBound = refs[0].isBound();
    }
    refreshValues();
}

void AISplineTracker::refreshValues()
{
    // The sample point offset is a list of three numbers read through listAt, so its scalar slot
    // stays 0. A refresh also overwrites a look-ahead given by setJoinLookahead, so that call has
    // to come after it.
    for (uint32_t i = 0; i < kValueCount; ++i)
        cached[i] = i == kSamplePointOffset ? 0.0f : refs[i].scalar();
}

bool AISplineTracker::projectOn(const AISpline& on, const QeVector4& position, const TrackVolume* cell,
                                SplineSample* out) const
{
    SplineQuery query;
    query.position = direction(position);
    query.acceptRadius = kAcceptRadius;
    query.segmentHint = 0;
    query.searchWindow = ~0u;
    query.cell = cell;
    out->reset();
    // The volume's cell is tried first. If it yields nothing, the sample is reset so that no part
    // of the failed try is left in it, and trackPosition searches with the window wide open.
    if (cell != nullptr && on.projectByCell(query, out))
        return true;
    out->reset();
    on.trackPosition(query, out);
    return on.getSegmentCount() > 0;
}

// Without a spline the sample is reset and the result is false. Several callers ignore the result
// and work on with the reset sample, so the reset must stay.
bool AISplineTracker::project(const QeVector4& position, const TrackVolume* cell, SplineSample* out) const
{
    if (spline == nullptr) {
        out->reset();
        return false;
    }
    return projectOn(*spline, position, cell, out);
}

void AISplineTracker::useEntry(const AITrackerSplineEntry& entry)
{
    spline = entry.spline;
    splineKind = entry.kind;
    splineIndex = entry.index;
}

void AISplineTracker::setSample(const SplineSample& sample)
{
    samplePoint = sample.point;
    sampleDistance = sample.distance;
    sampleNormal = sample.normal;
    sampleUp = qevo::qeVec3Cross(sample.normal, sample.tangent);
}

// Returns the owner's distance plus the join look-ahead, carried over the end of the spline. On a
// racing line of length 1000, an owner at 990 with a look-ahead of 20 gets 1010 - 1000 = 10. On a
// route of length 300, an owner at 290 overshoots by 10; the tracker moves to the racing line, and
// if the owner projects there at 500 the result is 510. The spline may therefore differ after the
// call, and the distance belongs to the new one.
float AISplineTracker::distanceAheadWithWrap(const QeVector4& position)
{
    SplineSample sample;
    project(position, volume, &sample);
    float distance = cached[kJoinLookahead] + sample.distance;
    const float length = spline->getLength();
    if (distance <= length)
        return distance;
    distance -= length;
    AITrackerSplineEntry main;
    if (world == nullptr || !world->mainSpline(&main) || main.spline == nullptr)
        return distance;
    // On the racing line itself the overshoot is the distance past the start: projecting again
    // and adding would count the position twice.
    if (main.spline == spline)
        return distance;
    useEntry(main);
    project(position, volume, &sample);
    distance += sample.distance;
    if (distance > spline->getLength())
        distance -= spline->getLength();
    return distance;
}

void AISplineTracker::joinSpline(const QeMatrix4& transform)
{
    trackerTransform = transform;
    const QeVector4 position = positionOf(transform);
    TrackVolume* found = world != nullptr ? world->findVolumeAt(position, volume) : nullptr;
    AITrackerSplineEntry entry;
    if (found != nullptr) {
        volume = found;
        if (world->splineOfVolume(found, &entry))
            useEntry(entry);
        else
            spline = nullptr;
    }
    // The length is tested as well because the wrapping below adds and subtracts it and needs it
    // positive. With valid false, update returns early and the velocity set here stays in force.
    if (found == nullptr || spline == nullptr || spline->getLength() <= 0.0f) {
        spline = nullptr;
        valid = false;
        desiredVelocity = qevo::qeVec4Scale(direction(transform.row[2]), kNoSplineSpeed);
        return;
    }
    valid = true;
    joined = false;
    following = false;
    deepProbe = false;
    // Kept apart from the sampling below because this call may replace the spline, and the
    // distance has to be looked up on the one held afterwards.
    const float distance = distanceAheadWithWrap(position);
    SplineSample sample;
    if (!spline->sampleAtDistance(distance, &sample))
        return;
    setSample(sample);
    // The sign of this axis does not matter, as offsetToward turns it to face the target before
    // measuring along it.
    offsetAxis = qevo::qeVec3Cross(sample.normal, sample.direction);
    pullJoinPointInSight(transform);
}

void AISplineTracker::pullJoinPointInSight(const QeMatrix4& transform)
{
    // The three listed offsets run along the owner's own axes, rows 0, 1 and 2, so the eye point
    // turns with the owner. They are read from the reference because the cache holds no list.
    const QeVector4 eye = qevo::qeVec4Add(
        positionOf(transform),
        qevo::qeVec4Add(qevo::qeVec4Scale(direction(transform.row[0]), refs[kSamplePointOffset].listAt(0)),
                        qevo::qeVec4Add(qevo::qeVec4Scale(direction(transform.row[1]), refs[kSamplePointOffset].listAt(1)),
                                        qevo::qeVec4Scale(direction(transform.row[2]), refs[kSamplePointOffset].listAt(2)))));
    // The join point is never pulled back past the owner's own place on the spline: a point
    // behind it would send the owner the wrong way round the track.
    SplineSample own;
    project(positionOf(transform), volume, &own);
    float pulled = 0.0f;
    // The way forward from the owner to the join point, counted across the start where needed.
    // With length 1000, an owner at 990 and a join point at 10, it is 10 + 1000 - 990 = 20.
    const float room = sampleDistance >= own.distance ? sampleDistance - own.distance
                                                      : sampleDistance + spline->getLength() - own.distance;
    for (uint32_t ray = 0; ray < kJoinRays; ++ray) {
        AITrackerRayHit hit;
        // A ray without a hit means the join point is in sight and can stay. The world needs no
        // null test here, since joinSpline comes this far only with a volume the world has found.
        if (!world->rayCastStatic(eye, samplePoint, &hit))
            return;
        if (pulled + cached[kJoinLookahead] >= room)
            return;
        pulled += cached[kJoinLookahead];
        sampleDistance -= cached[kJoinLookahead];
        if (sampleDistance < 0.0f)
            sampleDistance += spline->getLength();
        SplineSample sample;
        if (spline->sampleAtDistance(sampleDistance, &sample)) {
            samplePoint = sample.point;
            sampleNormal = sample.normal;
        }
    }
}

bool AISplineTracker::sampleAhead(const QeMatrix4& transform)
{
    const QeVector4 position = positionOf(transform);
    if (TrackVolume* found = world != nullptr ? world->findVolumeAt(position, nullptr) : nullptr) {
        volume = found;
        AITrackerSplineEntry entry;
        if (world->splineOfVolume(found, &entry))
            spline = entry.spline;
    }
    if (spline == nullptr)
        return false;
    SplineSample sample;
    if (!spline->sampleAtDistance(distanceAheadWithWrap(position), &sample))
        return false;
    setSample(sample);
    return true;
}

void AISplineTracker::resetToMainSpline()
{
    // Goes by kind and index rather than by pointer. switchedToMain is raised only when the entry
    // is really taken over; without a racing line the present spline stays.
    if (splineKind == kTrackMain && splineIndex == 0)
        return;
    AITrackerSplineEntry main;
    if (world == nullptr || !world->mainSpline(&main))
        return;
    useEntry(main);
    switchedToMain = true;
}

QeVector4 AISplineTracker::groundDirection() const
{
    const QeVector4 position = positionOf(trackerTransform);
    SplineSample sample;
    project(position, volume, &sample);
    const QeVector4 tangent = sample.tangent;
    const QeVector4 ahead = qevo::qeVec4Add(position, tangent);
    const QeVector4 down = qevo::qeVec3Cross(tangent, sample.normal);
    const QeVector4 reach = qevo::qeVec4Scale(down, kGroundRayReach);
    AITrackerRayHit hit;
    // The cross product above is the reverse of the one setSample uses for the up vector, so
    // subtracting it casts toward the upper side first. The second cast, to the lower side, runs
    // only when the first finds nothing.
    const bool found = world != nullptr &&
                       (world->rayCast(ahead, qevo::qeVec4Subtract(ahead, reach), kGroundFilter, owner, &hit) ||
                        world->rayCast(ahead, qevo::qeVec4Add(ahead, reach), kGroundFilter, owner, &hit));
    if (!found)
        return qeUnitOrZero(tangent);
    // The aim is lifted off the ground along the hit normal, so the owner is steered to its
    // running height and not into the surface.
    const QeVector4 aim = qevo::qeVec4Add(direction(hit.point), qevo::qeVec4Scale(hit.normal, cached[kTargetAboveGroundDist]));
    return qeUnitOrZero(qevo::qeVec4Subtract(aim, position));
}

void AISplineTracker::startPathFollow(const PathSpline* followed, float time)
{
    path = followed;
    pathTime = time;
    if (path == nullptr || spline == nullptr)
        return;
    QeVector4 end = kZero;
    // The path's end is projected on the spline, so the end of the jump can be told by distance
    // alone: an end at 400 with an overshoot of 15 gives 415. The tracker keeps only the pointer,
    // so the path must live until the follow is over.
    path->evaluate(1.0f, &end);
    SplineQuery query;
    query.position = direction(end);
    query.acceptRadius = kAcceptRadius;
    SplineSample sample;
    sample.reset();
    spline->trackPosition(query, &sample);
    pathEndDistance = cached[kJumpSplineOvershoot] + sample.distance;
}

QeVector4 AISplineTracker::splineLateralOffset(const QeMatrix4& transform, const TrackVolume* around) const
{
    static constexpr float kEdgeMargin = 3.0f;
    QeVector4 position = positionOf(transform);
    QeVector4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    if (around != nullptr) {
        up = direction(around->getStartTransform().row[1]);
        // Done before the projection, so a position beyond a side plane yields the offset of a
        // point 3 inside that plane and not its own larger one.
        position = keepInsideSides(*around, position, kEdgeMargin);
    }
    SplineSample sample;
    if (!project(position, around, &sample))
        return kZero;
    const QeVector4 flat = qeUnitOrZero(QeVector4{sample.tangent.x, 0.0f, sample.tangent.z, 0.0f});
    QeVector4 side = qevo::qeVec3Cross(up, flat);
    const QeVector4 away = qevo::qeVec4Subtract(position, sample.point);
    if (qevo::qeVec3Dot(away, side) < 0.0f)
        side = qevo::qeVec4Scale(side, -1.0f);
    const float sideLength = qevo::qeVec3Length(side);
    return qevo::qeVec4Scale(side, divideByTuning(qevo::qeVec3Dot(away, side), sideLength));
}

void AISplineTracker::setFollowTarget(const QeMatrix4& target, float edgeDistance, float blend)
{
    followTarget = target;
    followBlend = qeClampFloat(blend, 0.0f, 1.0f);
    followEdgeDistance = edgeDistance;
    // The memory is emptied only when following begins. Calls repeated while following keep it, so
    // the offset goes on blending from its last value instead of jumping to the new target.
    if (!following)
        followMemory = {kNoOffset, kNoOffset, kNoOffset, kNoOffset};
    following = true;
}

QeMatrix4 AISplineTracker::frameAtDistance(float distance) const
{
    QeMatrix4 frame = identity();
    SplineSample sample;
    sample.reset();
    if (spline == nullptr || !spline->sampleAtDistance(distance, &sample))
        return frame;
    // Set before the volume is looked up, so without a volume the frame still has the right place
    // and only its rotation is identity. If the spline cannot be sampled, the whole matrix is
    // identity.
    frame.row[3] = sample.point.toPoint();
    const TrackVolume* at = world != nullptr ? world->findVolumeAt(direction(sample.point), volume) : nullptr;
    if (at == nullptr)
        return frame;
    QeVector4 forward = sample.tangent;
    const QeVector4 along = qevo::qeVec4Subtract(at->getEndTransform().row[3], at->getStartTransform().row[3]);
    // A spline may run against the volume's start-to-end direction. Turning the tangent makes the
    // frame face the way the volume runs in either case.
    if (qevo::qeVec3Dot(forward, along) < 0.0f)
        forward = qevo::qeVec4Scale(forward, -1.0f);
    const QeVector4 up = direction(at->getStartTransform().row[1]);
    frame.row[0] = qevo::qeVec3Cross(forward, up);
    frame.row[1] = up;
    frame.row[2] = direction(forward);
    return frame;
}

// Searches the spline by position alone, without the volume's cell. A result of 0 can mean the
// start of the spline or that there is no spline.
float AISplineTracker::distanceAlongSpline(const QeMatrix4& transform) const
{
    if (spline == nullptr)
        return 0.0f;
    SplineQuery query;
    query.position = positionOf(transform);
    query.acceptRadius = kAcceptRadius;
    SplineSample sample;
    sample.reset();
    spline->trackPosition(query, &sample);
    return sample.distance;
}

// Turns the normal toward the owner and measures only the part of the gap that lies along it, so a
// gap along the spline does not count. With a unit normal, an owner 3 to the side gives a squared
// distance of 9.
void AISplineTracker::sideCorrection(const SplineSample& sample)
{
    const QeVector4 position = positionOf(trackerTransform);
    QeVector4 normal = sample.normal;
    if (qevo::qeVec3Dot(normal, qevo::qeVec4Subtract(position, sample.point)) < 0.0f)
        normal = qevo::qeVec4Scale(normal, -1.0f);
    sideNormal = normal;
    const QeVector4 correction =
        qevo::qeVec4Scale(normal, qevo::qeVec3Dot(qevo::qeVec4Subtract(sample.point, position), normal));
    sidewaysDistanceSqr = qevo::qeVec3Dot(correction, correction);
}

// The part of `target` - `onSpline` along the offset axis, turning the axis to face it.
QeVector4 AISplineTracker::offsetToward(const QeVector4& target, const QeVector4& onSpline)
{
    const QeVector4 away = qevo::qeVec4Subtract(target, onSpline);
    if (qevo::qeVec3Dot(away, offsetAxis) < 0.0f)
        offsetAxis = qevo::qeVec4Scale(offsetAxis, -1.0f);
    const float axisLength = qevo::qeVec3Length(offsetAxis);
    return qevo::qeVec4Scale(offsetAxis, divideByTuning(qevo::qeVec3Dot(away, offsetAxis), axisLength));
}

void AISplineTracker::updateJump()
{
    if (path == nullptr) {
        jumpVelocity = kZero;
        return;
    }
    const QeVector4 position = positionOf(trackerTransform);
    SplineSample sample;
    project(position, volume, &sample);
    // A path of length 60 with a time of 2 gives a speed of 30. The jump velocity uses this rate
    // and not the speed passed to update.
    const float rate = divideByTuning(path->approximateLength(), pathTime);
    const bool landed = sample.distance >= pathEndDistance;
    SplineSample ahead;
    ahead.reset();
    // Aims at a point on the spline ahead of the owner, not at the path itself. Where that
    // distance cannot be sampled, the owner's forward axis gives the direction.
    if (spline != nullptr && spline->sampleAtDistance(sample.distance + cached[kVelocityLookahead], &ahead))
        jumpVelocity = qevo::qeVec4Scale(qeUnitOrZero(qevo::qeVec4Subtract(ahead.point, position)), rate);
    else
        jumpVelocity = qevo::qeVec4Scale(direction(trackerTransform.row[2]), rate);
    // Dropped after the velocity is set, so the landing update still delivers a jump velocity and
    // the next one zeroes it. As update tests the path afterwards, the ground probe is back in use
    // on the landing update already.
    if (landed)
        path = nullptr;
}

void AISplineTracker::updateJoining()
{
    const QeVector4 position = positionOf(trackerTransform);
    if (following) {
        currentOffset = offsetToward(positionOf(followTarget), samplePoint);
        // Stored while still joining, so the first blend on the spline starts from the offset
        // already in use.
        followMemory = currentOffset;
    } else {
        currentOffset = kZero;
    }
    // The part along the owner's up axis is taken out, so joining steers within the owner's own
    // plane and does not climb or dive toward the point.
    const QeVector4 toJoin = withoutComponent(
        qevo::qeVec4Subtract(qevo::qeVec4Add(samplePoint, currentOffset), position), direction(trackerTransform.row[1]));
    SplineSample sample;
    project(position, volume, &sample);
    const QeVector4 miss = qevo::qeVec4Subtract(samplePoint, sample.point);
    const float threshold = cached[kOnSplineThreshold];
    // The gap runs from the owner's projection to the join point, so an owner level with the point
    // counts as joined even when it is well to the side. Squares are compared to save a root: a
    // threshold of 2 accepts a squared gap below 4.
    if (qevo::qeVec3Dot(miss, miss) < threshold * threshold)
        joined = true; // the next update runs on the spline
    desiredVelocity = qevo::qeVec4Scale(qeUnitOrZero(toJoin), speed);
    sideCorrection(sample);
}

void AISplineTracker::keepFollowTargetInside(const TrackVolume* around)
{
    if (around != nullptr) {
        const QeVector4 kept = keepInsideSides(*around, positionOf(followTarget), followEdgeDistance);
        // The corrected position is written back, so the target stays inside the sides until
        // setFollowTarget gives a new one.
        followTarget.row[3] = kept.toPoint();
    }
    SplineSample sample;
    project(positionOf(followTarget), volume, &sample);
    const QeVector4 offset = offsetToward(positionOf(followTarget), sample.point);
    // The empty memory holds 1.0e38, far above any real offset, so the limit tells the two apart
    // without an exact comparison. The first offset is then taken whole. Later ones are blended:
    // from 2 toward 6 with a blend of 0.25 gives 3.
    if (followMemory.x > 8.0e37f) {
        currentOffset = offset;
    } else {
        currentOffset = qevo::qeVec4Add(followMemory,
                                        qevo::qeVec4Scale(qevo::qeVec4Subtract(offset, followMemory), followBlend));
    }
    followMemory = currentOffset;
}

// Steps 7.1-7.3: off a finished route onto the racing line, onto a shortcut entered here, and
// round a closed line once. Returns the look-ahead distance on the spline now followed.
float AISplineTracker::changeSplineAhead(float lookAhead)
{
    const QeVector4 position = positionOf(trackerTransform);
    const float lookahead = cached[kVelocityLookahead];
    SplineSample sample;
    AITrackerSplineEntry entry;
    // The racing line is excluded by its kind; reaching its end is handled by the wrap at the
    // bottom. The world is used without a null test because update has already made one.
    if (lookAhead >= spline->getLength() && spline->getKind() != AISpline::kMain && world->mainSpline(&entry) &&
        entry.spline != nullptr) {
        useEntry(entry);
        // Searched without the held volume as a hint, so the result does not lean on the route
        // just left.
        TrackVolume* found = world->findVolumeAt(position, nullptr);
        if (found != nullptr)
            volume = found;
        project(position, found, &sample);
        lookAhead = sample.distance + lookahead;
    }
    if (shortcutsAllowed) {
        TrackVolume* here = world->findVolumeAt(position, volume);
        // Tested after the return to the racing line, so a shortcut entered here wins when both
        // apply. The look-ahead is measured anew because distances on two splines have nothing in
        // common.
        if (here != nullptr && world->shortcutAt(here, &entry) && entry.spline != nullptr) {
            useEntry(entry);
            project(position, volume, &sample);
            lookAhead = sample.distance + lookahead;
        }
    }
    // A distance of 1015 on a length of 1000 becomes 15. One subtraction is enough only while the
    // look-ahead distance stays below two lengths.
    if (lookAhead > spline->getLength())
        lookAhead -= spline->getLength();
    return lookAhead;
}

void AISplineTracker::update(const QeMatrix4& transform, float frameSpeed)
{
    // All outputs keep their last values here. After a failed join that is the forward velocity
    // joinSpline has set.
    if (suspended || !valid || world == nullptr || spline == nullptr)
        return;
    // Free steering still follows its owner: the ground direction is taken from where it is now.
    trackerTransform = transform;
    // Returns before the volume, the jump and the spline state are brought up to date, so those
    // stay as the last steered update left them.
    if (freeSteering) {
        desiredVelocity = qevo::qeVec4Scale(groundDirection(), frameSpeed);
        return;
    }
    speed = frameSpeed;
    const QeVector4 position = positionOf(transform);
    TrackVolume* around = world->findVolumeAt(position, volume);
    // When the owner is in no volume, the last one is kept as hint and cell for later searches,
    // while the null in around makes the side limits of the follow target drop out.
    if (around != nullptr)
        volume = around;
    updateJump();
    if (!joined) {
        updateJoining();
        return;
    }
    SplineSample sample;
    project(position, volume, &sample);
    sideCorrection(sample);
    const float lookAhead = changeSplineAhead(sample.distance + cached[kVelocityLookahead]);
    SplineSample ahead;
    // Without a sample the velocity of the previous update remains, so the owner holds its course.
    if (!spline->sampleAtDistance(lookAhead, &ahead))
        return;
    // Has to be set before keepFollowTargetInside, which measures the target's offset along this
    // axis at the point ahead.
    offsetAxis = ahead.normal;
    if (following)
        keepFollowTargetInside(around);
    else
        currentOffset = kZero;
    targetPoint = qevo::qeVec4Add(ahead.point, currentOffset);
    // Not yet the final velocity: probeGroundTarget reads it to learn which way to probe, so it
    // must be set before that call. The last line replaces it with a unit direction times the
    // speed.
    desiredVelocity = qevo::qeVec4Subtract(targetPoint, position);
    // During a jump the owner aims straight at the target point, because a ground probe would pull
    // it down out of the air.
    const QeVector4 aim = path == nullptr ? probeGroundTarget() : targetPoint;
    desiredVelocity = qevo::qeVec4Scale(qeUnitOrZero(qevo::qeVec4Subtract(aim, position)), speed);
}

QeVector4 AISplineTracker::probeGroundTarget()
{
    const QeVector4 position = positionOf(trackerTransform);
    const QeVector4 up = direction(trackerTransform.row[1]);
    const float lookahead = refs[kVelocityLookahead].scalar();
    const float feelerDepth = refs[kFeelerDepth].scalar();
    // Flattened to the owner's plane, so the probe point lies the full look-ahead away from the
    // owner however high or low the target is.
    const QeVector4 flat = withoutComponent(desiredVelocity, up);
    const QeVector4 probe = qevo::qeVec4Add(position, qevo::qeVec4Scale(qeUnitOrZero(flat), lookahead));
    const QeVector4 above = qevo::qeVec4Add(probe, qevo::qeVec4Scale(up, 3.0f * feelerDepth));
    // The downward reach is 3, or 6 with deepProbe set and a feeler depth other than 0. The upward
    // reach is three feeler depths, so 6 for a depth of 2.
    const float depth = deepProbe && feelerDepth != 0.0f ? 6.0f : 3.0f;
    const QeVector4 below = qevo::qeVec4Subtract(probe, qevo::qeVec4Scale(up, depth));
    AITrackerRayHit hit;
    // The ground below is tried first; the upward ray is for ground that rises above the probe
    // point.
    const bool found = world != nullptr && (world->rayCast(probe, below, kProbeFilter, owner, &hit) ||
                                            world->rayCast(probe, above, kProbeFilter, owner, &hit));
    if (found) {
        groundPoint = direction(hit.point);
        probeTarget = qevo::qeVec4Add(groundPoint, qevo::qeVec4Scale(hit.normal, 0.8f * cached[kTargetAboveGroundDist]));
    } else {
        // With no ground in reach the aim is one step along the forward axis, so update flies the
        // owner straight on. groundPoint keeps the last hit.
        probeTarget = qevo::qeVec4Add(position, direction(trackerTransform.row[2]));
    }
    return probeTarget;
}

} // namespace game
