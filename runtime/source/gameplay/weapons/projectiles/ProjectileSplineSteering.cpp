/*
 * Steers a projectile along the track's spline and falls back to thrust steering when no usable
 * place is found. Each update locates the projectile, may move it onto the followed kart's branch,
 * and may move it off a side route that is ending. It then aims at a point further along the route
 * and turns the velocity towards it. The place and the main-route flag carry over between steps:
 * the place's volume is the hint for the next search, and the flag narrows that search. The race's
 * track adapter answers the geometric queries from the track space of layer 0.
 */
#include "gameplay/weapons/projectiles/ProjectileSplineSteering.h"

#include "base/core/maths/QeTransform.h"
#include "game_values/GameValue.h"
#include "gameplay/track_space/TrackSpaceSystem.h"
#include "gameplay/weapons/projectiles/ProjectileDebugDraw.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr float kPi = 3.1415927f;
// Turns an angle in radians into a fraction of a half turn.
constexpr float kInversePi = 0.31830987f;

// The result has w = 1, so it is a point even when p came in as a direction.
QeVector4 pointAlong(const QeVector4& p, const QeVector4& d, float s)
{
    return QeVector4{p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, 1.0f};
}

QeVector4 asDirection(const QeVector4& v)
{
    return QeVector4{v.x, v.y, v.z, 0.0f};
}

float readValue(const char* name)
{
    // A value that is not registered reads as 0.
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

// A distance brought into [0, length).
float wrapDistance(float distance, float length)
{
    // Written as a negated test so that a NaN length also returns the distance unchanged.
    if (!(length > 0.0f))
        return distance;
    // One lap at most is taken off or added, so the input must lie within a lap of the range. On a
    // 1000 m lap, 1020 becomes 20 and -20 becomes 980.
    if (distance / length >= 1.0f)
        return distance - length;
    if (distance / length < 0.0f)
        return distance + length;
    return distance;
}

class RaceProjectileTrack : public ProjectileTrack {
public:
    bool locate(const QeVector4& position, ProjectileTrackPlace* place) const override
    {
        return locateOnRoute(position, place, false);
    }
    bool locateOnRoute(const QeVector4& position, ProjectileTrackPlace* place, bool mainOnly) const override
    {
        const TrackSpace* space = getSpace();
        // The place keeps its volume as an untyped const pointer, while the search takes a mutable
        // hint, hence the cast.
        TrackVolume* hint = const_cast<TrackVolume*>(static_cast<const TrackVolume*>(place->volume));
        TrackVolume* volume = space != nullptr ? space->findVolumeAt(position, hint, mainOnly) : nullptr;
        // Written on failure too: a miss clears the hint, and the next search starts without one.
        place->volume = volume;
        return volume != nullptr && describe(volume, position, place);
    }
    // The place's fields for a position measured along the volume and its route.
    bool describe(const TrackVolume* volume, const QeVector4& position, ProjectileTrackPlace* place) const
    {
        const TrackSpace* space = getSpace();
        if (space == nullptr)
            return false;
        // The volume measures distances from a transform, so the position is wrapped in an
        // unrotated one.
        QeMatrix4 at;
        qeMatrixIdentity(&at);
        at.row[3] = position.toPoint();
        const TrackVolumeList* list = volume->list;
        place->route = list;
        place->distance = volume->getTrackDistance(at);
        // A volume without a list counts as main route, which also keeps the list from being
        // dereferenced for the route length below.
        place->routeKind = list != nullptr ? list->kind : int32_t(kProjectileRouteMain);
        place->routeIndex = list != nullptr ? list->index : 0;
        place->routeVip = list != nullptr && list->hasFlag(kSplineVip) ? 1 : 0;
        const bool onMain = place->routeKind == kProjectileRouteMain;
        // On the main route both distances are the same. On a side route, distance stays in
        // main-track terms while routeDistance and routeLength follow the side route's own spline.
        place->routeDistance = onMain ? place->distance : volume->getSplineDistance(at);
        place->routeLength = onMain || list == nullptr ? space->getMainLength()
                                                       : space->getSplineLength(list->kind, list->index);
        QeVector4 point;
        // Reads the route and its distance from the place, so those fields must be filled before
        // this call. If no frame is found there, the axes of the volume's start frame stand in.
        if (!routeFrameAt(*place, place->routeDistance, &point, &place->forward, &place->up)) {
            place->forward = normalisedVector(asDirection(volume->startFrame.row[2]));
            place->up = normalisedVector(asDirection(volume->startFrame.row[1]));
        }
        return true;
    }
    bool successorPlace(const ProjectileTrackPlace& place, const QeVector4& position,
                        ProjectileTrackPlace* next) const override
    {
        const TrackVolume* volume = static_cast<const TrackVolume*>(place.volume);
        if (volume == nullptr)
            return false;
        // A branch leaving here takes precedence over the next volume along, and only the first
        // branch is considered.
        TrackVolume* after = volume->outgoingBranches.size() > 0 ? volume->outgoingBranches[0] : volume->next;
        if (after == nullptr)
            return false;
        // Set here because describe fills the other fields but not the volume, which the next
        // search needs as its hint.
        next->volume = after;
        return describe(after, position, next);
    }
    bool routeFrameAt(const ProjectileTrackPlace& place, float distance, QeVector4* point, QeVector4* forward,
                      QeVector4* up) const override
    {
        const TrackVolumeList* list = static_cast<const TrackVolumeList*>(place.route);
        // Main-route distances go to the track space; only side routes are interpolated from their
        // own volumes.
        if (list == nullptr || list->kind == kTrackMain)
            return frameAt(distance, point, forward, up);
        QeMatrix4 frame;
        if (!frameOnList(*list, distance, &frame))
            return false;
        *point = frame.row[3].toPoint();
        *forward = normalisedVector(asDirection(frame.row[2]));
        *up = normalisedVector(asDirection(frame.row[1]));
        return true;
    }
    bool frameAt(float distance, QeVector4* point, QeVector4* forward, QeVector4* up) const override
    {
        const TrackSpace* space = getSpace();
        QeMatrix4 frame;
        if (space == nullptr || !space->getTransformAtDistance(&frame, distance, nullptr))
            return false;
        *point = frame.row[3].toPoint();
        *forward = normalisedVector(asDirection(frame.row[2]));
        *up = normalisedVector(asDirection(frame.row[1]));
        return true;
    }
    float getLength() const override
    {
        const TrackSpace* space = getSpace();
        return space != nullptr ? space->getMainLength() : 0.0f;
    }

private:
    // A side route's frame between the start and end frames of the volume spanning the
    // distance; a distance past either end takes the end volume's frame there.
    static bool frameOnList(const TrackVolumeList& list, float distance, QeMatrix4* out)
    {
        const uint32_t count = list.getVolumeCount();
        // A NaN distance would fail each comparison below and silently select the last volume.
        if (count == 0 || !std::isfinite(distance))
            return false;
        // Starts as the last volume, so a distance past the end still has a frame. The loop takes
        // the first volume whose end lies beyond the distance, which relies on the list being in
        // order of distance.
        const TrackVolume* spanning = list.getVolume(count - 1);
        for (uint32_t i = 0; i < count; ++i) {
            const TrackVolume* v = list.getVolume(i);
            if (distance < v->startDistance + v->length) {
                spanning = v;
                break;
            }
        }
        // Fraction of the way through the volume, held to 0 to 1 so that distances off either end
        // do not extrapolate. In a volume starting at 20 m and 10 m long, 25 m gives 0.5.
        const float t = qeMaxFloat(0.0f, qeMinFloat(projectileDivide(distance - spanning->startDistance,
                                                                     spanning->length), 1.0f));
        qeMatrixLerp(out, spanning->getStartTransform(), spanning->getEndTransform(), t);
        return true;
    }
    static const TrackSpace* getSpace()
    {
        const TrackSpaceSystem* system = TrackSpaceSystem::getInstance();
        return system != nullptr ? system->getTrackSpace(0) : nullptr;
    }
};

} // namespace

ProjectileTrack::~ProjectileTrack() = default;

bool ProjectileTrack::locateOnRoute(const QeVector4& position, ProjectileTrackPlace* place, bool mainOnly) const
{
    (void)mainOnly;
    if (!locate(position, place))
        return false;
    // Whatever locate found is labelled as main route, so a track that overrides only the pure
    // virtual methods still gives the steering consistent route fields.
    place->routeKind = kProjectileRouteMain;
    place->routeDistance = place->distance;
    place->routeLength = getLength();
    return true;
}

bool ProjectileTrack::successorPlace(const ProjectileTrackPlace& place, const QeVector4& position,
                                     ProjectileTrackPlace* next) const
{
    (void)place, (void)position, (void)next;
    return false;
}

bool ProjectileTrack::routeFrameAt(const ProjectileTrackPlace& place, float distance, QeVector4* point,
                                   QeVector4* forward, QeVector4* up) const
{
    (void)place;
    return frameAt(distance, point, forward, up);
}

const ProjectileTrack* raceProjectileTrack()
{
    // The adapter holds no state and asks for the track space on each call, so one shared instance
    // serves all projectiles. The length is tested every time, so a null result can become valid
    // once a track exists.
    static const RaceProjectileTrack track;
    return track.getLength() > 0.0f ? &track : nullptr;
}

void loadProjectileCorneringTuning(ProjectileCorneringTuning* tuning)
{
    tuning->maximumLookahead = readValue("weapon_debug.homingprojectile.Cornering.maximumLookahead");
    tuning->subdivideTriggerAngle = readValue("weapon_debug.homingprojectile.Cornering.subdivideTriggerAngle");
    const GameValue* sections = getGameValue("weapon_debug.homingprojectile.Cornering.subdivideSections");
    const int32_t count = sections != nullptr ? sections->asInt() : 0;
    // A negative count would turn into a huge unsigned loop bound. Zero makes cornerSpeedModifier
    // return 1, so a missing value switches the slow-down off.
    tuning->subdivideSections = count > 0 ? uint32_t(count) : 0;
    tuning->maximumSpeedModifier = readValue("weapon_debug.homingprojectile.Cornering.maximumSpeedModifier");
}

// Clears followBackwards and the followed kart as well, so an owner that wants either must set it
// again afterwards. The speed, the reference speed and the last target are left alone.
void SplineSteering::reset()
{
    place = ProjectileTrackPlace();
    onMainRoute = 0;
    reversed = 0;
    followBackwards = 0;
    onSpline = 0;
    groundFound = 0;
    followsKart = 0;
    cornerModifier = 1.0f;
    output = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    direction = output;
}

void SplineSteering::attachToTrack(const ProjectileTrack* track, const QeVector4& position, const QeQuaternion& rotation)
{
    if (track == nullptr || !track->locate(position, &place))
        return;
    QeVector4 side, up, forward;
    projectileAxes(rotation, &side, &up, &forward);
    // A negative dot product means more than 90 degrees between the launch direction and the
    // track's forward axis.
    reversed = qeVec3Dot(place.forward, forward) < 0.0f ? 1 : 0;
}

// The owner sets speed and referenceSpeed before the call, since the thrust fallback and the
// corner look-ahead read them.
void SplineSteering::update(const ProjectileSteeringTuning& tuning, const ProjectileCorneringTuning& cornering,
                            const ProjectileTrack* track, const ProjectileWorld* world, ThrustSteering& thrust,
                            float dt, const QeVector4& position, const QeQuaternion& orientation,
                            const QeVector4& velocity, bool inContact)
{
    const float length = track != nullptr ? track->getLength() : 0.0f;
    // The order matters: the branch check needs the current place, and the end-of-route check must
    // judge the route chosen by it.
    bool placed = length > 0.0f && locateOnTrack(*track, position);
    if (placed) {
        followKartsBranch(*track, position);
        placed = leaveEndingSideRoute(*track);
    }
    // A projectile launched against the track uses the spline only with leave to follow it
    // backwards.
    onSpline = placed && (reversed == 0 || followBackwards != 0) ? 1 : 0;
    if (onSpline == 0) {
        // Thrust steering flies at this step's speed limit, and its results are copied so that
        // callers read the same fields in both modes.
        thrust.speed = speed;
        thrust.steer(tuning, dt, position, orientation, velocity, true);
        target = thrust.output.aim;
        output = thrust.output.velocity;
        direction = normalisedVector(output);
    } else {
        const bool backwards = reversed != 0;
        // Taken before output is overwritten below, because the bend is measured against the
        // previous step's steered velocity.
        const float corner = cornerSpeedModifier(cornering, *track, qeVec3Length(velocity));
        const float routeLength = place.routeLength > 0.0f ? place.routeLength : length;
        const float along = place.routeDistance + (backwards ? -tuning.lookahead : tuning.lookahead);
        // Only the main route closes into a lap: a side route's look-ahead stops at its ends,
        // or a projectile just short of the end margin would aim back at the route's start.
        const float ahead = place.routeKind == kProjectileRouteMain
                                ? wrapDistance(along, routeLength)
                                : qeMaxFloat(0.0f, qeMinFloat(along, routeLength));
        QeVector4 aheadForward, aheadUp;
        if (!track->routeFrameAt(place, ahead, &lookAheadPoint, &aheadForward, &aheadUp)) {
            lookAheadPoint = position;
            aheadUp = place.up;
        }
        const QeVector4 dir = backwards ? qeVec4Scale(place.forward, -1.0f) : place.forward;
        QeVector4 d = dir;
        groundFound = 0;
        if (inContact) {
            // The ray starts at the look-ahead point and goes down along the track's up axis, so
            // it also finds the surface on banked or inverted track.
            const QeVector4 probeEnd = pointAlong(lookAheadPoint, aheadUp, -tuning.contactSplineDepth);
            ProjectileRayHit hit;
            // A hit on something that is not driveable counts as no ground.
            if (world != nullptr && world->castRay(lookAheadPoint, probeEnd, &hit) && hit.driveable != 0) {
                groundFound = 1;
                target = pointAlong(hit.point, hit.normal, tuning.stickyTargetHeight);
                d = normalisedVector(qeVec4Add(dir, qeVec4Scale(hit.normal, qeVec3Dot(dir, hit.normal))));
            } else {
                // Without ground to stick to, the target is where the current velocity leads
                // within this step.
                target = pointAlong(position, velocity, dt);
            }
        } else {
            // Level with the projectile across the track.
            const QeVector4 across = normalisedVector(qeVec3Cross(dir, qeVec3Cross(aheadUp, aheadForward)));
            target = lookAheadPoint;
            target = pointAlong(target, across, -qeVec3Dot(asDirection(qeVec4Subtract(target, position)), across));
        }
        // Side routes have their own steering values; the flag was settled by the location steps
        // above.
        const SteeringVelocityValues& values = onMainRoute != 0 ? tuning.spline : tuning.shortcutSpline;
        output = steerVelocity(position, velocity, target, d, values.timeToAct, values.limitMax, values.limitMin,
                               values.smoothingBlend);
        direction = d;
        cornerModifier = corner;
    }
    // Guards both modes: a NaN or infinite result is replaced by the unchanged velocity, so it
    // reaches neither the flight nor the next step's corner check.
    if (!isFiniteVector(output))
        output = QeVector4{velocity.x, velocity.y, velocity.z, 0.0f};
}

bool SplineSteering::locateOnTrack(const ProjectileTrack& track, const QeVector4& position)
{
    // While on the main route, side volumes are left out of the search, so a pit lane or shortcut
    // alongside cannot capture the projectile.
    if (!track.locateOnRoute(position, &place, onMainRoute != 0)) {
        if (onMainRoute == 0)
            return false;
        // The main route was lost, so the search is repeated over all routes, and the flag returns
        // only if a main volume is found.
        onMainRoute = 0;
        if (!track.locateOnRoute(position, &place, false))
            return false;
    }
    if (place.routeKind == kProjectileRouteMain)
        onMainRoute = 1;
    return true;
}

// A shortcut after a shortcut, or a pit lane after a pit lane that is not a "vip" route, of the
// route index of the kart's own.
void SplineSteering::followKartsBranch(const ProjectileTrack& track, const QeVector4& position)
{
    if (followsKart == 0)
        return;
    // The kart's place starts empty each step, so it is searched for without a hint.
    ProjectileTrackPlace kartPlace;
    ProjectileTrackPlace next;
    if (!track.locateOnRoute(followedKart, &kartPlace, false) || !track.successorPlace(place, position, &next))
        return;
    const bool shortcuts = kartPlace.routeKind == kProjectileRouteShortcut && next.routeKind == kProjectileRouteShortcut;
    const bool pitLanes = kartPlace.routeKind == kProjectileRoutePit && next.routeKind == kProjectileRoutePit &&
                          next.routeVip == 0;
    // Kind and index must both match, or the projectile would enter a different shortcut or pit
    // lane from the kart's.
    if ((shortcuts || pitLanes) && next.routeIndex == kartPlace.routeIndex) {
        // The flag must drop together with the change of place; otherwise the next step would
        // search main volumes only and miss the branch.
        onMainRoute = 0;
        place = next;
    }
}

// The main route is found at the side route's point the projectile has reached; where no main
// volume lies there the step flies by thrust, and the next step looks for the main route again.
bool SplineSteering::leaveEndingSideRoute(const ProjectileTrack& track)
{
    // The main route never ends, so it passes straight through. On a 200 m side route with the 10
    // m margin, 190 stays and 191 leaves.
    if (onMainRoute != 0 || !(place.routeDistance + kRouteEndMargin > place.routeLength))
        return true;
    QeVector4 reached, forward, up;
    if (!track.routeFrameAt(place, place.routeDistance, &reached, &forward, &up))
        return false;
    onMainRoute = 1;
    // The old hint is a side-route volume, which is no starting point for a main-only search.
    place.volume = nullptr;
    return track.locateOnRoute(reached, &place, true);
}

// How much to slow down for the bend ahead: the largest turn of the track within the speed's
// look-ahead, 0 to 180 degrees, maps 1 down to the maximum modifier.
float SplineSteering::cornerSpeedModifier(const ProjectileCorneringTuning& cornering, const ProjectileTrack& track,
                                          float trackSpeed) const
{
    // Without a volume there is no route to sample, and 1 means full speed.
    if (!isCornerGroupEnabled() || place.volume == nullptr)
        return 1.0f;
    const float length = place.routeLength > 0.0f ? place.routeLength : track.getLength();
    // The look-ahead grows with speed: at 50 with a reference of 100 and a maximum of 40 m, it is
    // 20 m.
    const float span = projectileDivide(trackSpeed, referenceSpeed) * cornering.maximumLookahead;
    const float c = place.routeDistance;
    // The samples are not wrapped or clamped, so a span reaching the route's end gives no
    // slow-down.
    if (c + span >= length)
        return 1.0f;
    const QeVector4 u = normalisedVector(output);
    // The dot product is clamped because rounding can push it just past 1, where acos returns NaN.
    const float a0 = std::acos(qeMaxFloat(-1.0f, qeMinFloat(qeVec3Dot(place.forward, u), 1.0f)));
    // The track is sampled only once the heading differs from the track here by more than the
    // trigger angle.
    if (a0 <= cornering.subdivideTriggerAngle * kPi / 180.0f || cornering.subdivideSections == 0)
        return 1.0f;
    // A 20 m span in 4 sections samples at 0, 5, 10 and 15 m ahead; the far end itself is not
    // sampled.
    const float step = span / float(cornering.subdivideSections);
    float m = 0.0f;
    for (uint32_t i = 0; i < cornering.subdivideSections; ++i) {
        QeVector4 point, forward, up;
        // A sample without a frame is skipped and leaves the largest turn so far unchanged.
        if (!track.routeFrameAt(place, c + float(i) * step, &point, &forward, &up))
            continue;
        m = qeMaxFloat(m, std::acos(qeMaxFloat(-1.0f, qeMinFloat(qeVec3Dot(forward, u), 1.0f))) * kInversePi);
    }
    // Blends from 1 for no turn to the maximum modifier for a half turn. A 90 degree bend gives m
    // = 0.5, so a maximum modifier of 0.6 yields 1 - 0.4 * 0.5 = 0.8.
    return 1.0f - (1.0f - cornering.maximumSpeedModifier) * m;
}

} // namespace game
