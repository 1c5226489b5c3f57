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
constexpr float kInversePi = 0.31830987f;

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
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

// A distance brought into [0, length).
float wrapDistance(float distance, float length)
{
    if (!(length > 0.0f))
        return distance;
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
        const TrackSpace* space = getSpace();
        TrackVolume* volume = space != nullptr ? space->findVolumeAt(position, const_cast<TrackVolume*>(
                                                                                   static_cast<const TrackVolume*>(place->volume)),
                                                                     false)
                                               : nullptr;
        place->volume = volume;
        if (volume == nullptr)
            return false;
        QeMatrix4 at;
        qeMatrixIdentity(&at);
        at.row[3] = position.toPoint();
        place->route = volume->list;
        place->distance = volume->getTrackDistance(at);
        QeVector4 point;
        if (!frameAt(place->distance, &point, &place->forward, &place->up)) {
            place->forward = normalisedVector(asDirection(volume->startFrame.row[2]));
            place->up = normalisedVector(asDirection(volume->startFrame.row[1]));
        }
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
    static const TrackSpace* getSpace()
    {
        const TrackSpaceSystem* system = TrackSpaceSystem::getInstance();
        return system != nullptr ? system->getTrackSpace(0) : nullptr;
    }
};

} // namespace

ProjectileTrack::~ProjectileTrack() = default;

const ProjectileTrack* raceProjectileTrack()
{
    static const RaceProjectileTrack track;
    return track.getLength() > 0.0f ? &track : nullptr;
}

void loadProjectileCorneringTuning(ProjectileCorneringTuning* tuning)
{
    tuning->maximumLookahead = readValue("weapon_debug.homingprojectile.Cornering.maximumLookahead");
    tuning->subdivideTriggerAngle = readValue("weapon_debug.homingprojectile.Cornering.subdivideTriggerAngle");
    const GameValue* sections = getGameValue("weapon_debug.homingprojectile.Cornering.subdivideSections");
    const int32_t count = sections != nullptr ? sections->asInt() : 0;
    tuning->subdivideSections = count > 0 ? uint32_t(count) : 0;
    tuning->maximumSpeedModifier = readValue("weapon_debug.homingprojectile.Cornering.maximumSpeedModifier");
}

void SplineSteering::reset()
{
    place = ProjectileTrackPlace();
    mainTrackOnly = 0;
    reversed = 0;
    followBackwards = 0;
    onSpline = 0;
    groundFound = 0;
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
    reversed = qeVec3Dot(place.forward, forward) < 0.0f ? 1 : 0;
}

void SplineSteering::update(const ProjectileSteeringTuning& tuning, const ProjectileCorneringTuning& cornering,
                            const ProjectileTrack* track, const ProjectileWorld* world, ThrustSteering& thrust,
                            float dt, const QeVector4& position, const QeQuaternion& orientation,
                            const QeVector4& velocity, bool inContact)
{
    const float length = track != nullptr ? track->getLength() : 0.0f;
    const bool placed = length > 0.0f && track->locate(position, &place);
    onSpline = placed && (reversed == 0 || followBackwards != 0) ? 1 : 0;
    if (onSpline == 0) {
        thrust.speed = speed;
        thrust.steer(tuning, dt, position, orientation, velocity, true);
        target = thrust.output.aim;
        output = thrust.output.velocity;
        direction = normalisedVector(output);
    } else {
        const bool backwards = reversed != 0;
        const float corner = cornerSpeedModifier(cornering, *track, qeVec3Length(velocity));
        const float ahead = wrapDistance(place.distance + (backwards ? -tuning.lookahead : tuning.lookahead), length);
        QeVector4 aheadForward, aheadUp;
        if (!track->frameAt(ahead, &lookAheadPoint, &aheadForward, &aheadUp)) {
            lookAheadPoint = position;
            aheadUp = place.up;
        }
        const QeVector4 dir = backwards ? qeVec4Scale(place.forward, -1.0f) : place.forward;
        QeVector4 d = dir;
        groundFound = 0;
        if (inContact) {
            const QeVector4 probeEnd = pointAlong(lookAheadPoint, aheadUp, -tuning.contactSplineDepth);
            ProjectileRayHit hit;
            if (world != nullptr && world->castRay(lookAheadPoint, probeEnd, &hit) && hit.driveable != 0) {
                groundFound = 1;
                target = pointAlong(hit.point, hit.normal, tuning.stickyTargetHeight);
                d = normalisedVector(qeVec4Add(dir, qeVec4Scale(hit.normal, qeVec3Dot(dir, hit.normal))));
            } else {
                target = pointAlong(position, velocity, dt);
            }
        } else {
            // Level with the projectile across the track.
            const QeVector4 across = normalisedVector(qeVec3Cross(dir, qeVec3Cross(aheadUp, aheadForward)));
            target = lookAheadPoint;
            target = pointAlong(target, across, -qeVec3Dot(asDirection(qeVec4Subtract(target, position)), across));
        }
        // The track is followed along its main spline, so the main route's values steer.
        const SteeringVelocityValues& values = tuning.spline;
        output = steerVelocity(position, velocity, target, d, values.timeToAct, values.limitMax, values.limitMin,
                               values.smoothingBlend);
        direction = d;
        cornerModifier = corner;
    }
    if (!isFiniteVector(output))
        output = QeVector4{velocity.x, velocity.y, velocity.z, 0.0f};
}

// How much to slow down for the bend ahead: the largest turn of the track within the speed's
// look-ahead, 0 to 180 degrees, maps 1 down to the maximum modifier.
float SplineSteering::cornerSpeedModifier(const ProjectileCorneringTuning& cornering, const ProjectileTrack& track,
                                          float trackSpeed) const
{
    if (!isCornerGroupEnabled() || place.volume == nullptr)
        return 1.0f;
    const float length = track.getLength();
    const float span = projectileDivide(trackSpeed, referenceSpeed) * cornering.maximumLookahead;
    const float c = place.distance;
    if (c + span >= length)
        return 1.0f;
    const QeVector4 u = normalisedVector(output);
    const float a0 = std::acos(qeMaxFloat(-1.0f, qeMinFloat(qeVec3Dot(place.forward, u), 1.0f)));
    if (a0 <= cornering.subdivideTriggerAngle * kPi / 180.0f || cornering.subdivideSections == 0)
        return 1.0f;
    const float step = span / float(cornering.subdivideSections);
    float m = 0.0f;
    for (uint32_t i = 0; i < cornering.subdivideSections; ++i) {
        QeVector4 point, forward, up;
        if (!track.frameAt(c + float(i) * step, &point, &forward, &up))
            continue;
        m = qeMaxFloat(m, std::acos(qeMaxFloat(-1.0f, qeMinFloat(qeVec3Dot(forward, u), 1.0f))) * kInversePi);
    }
    return 1.0f - (1.0f - cornering.maximumSpeedModifier) * m;
}

} // namespace game
