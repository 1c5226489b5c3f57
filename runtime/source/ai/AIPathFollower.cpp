// The path follower: reading the kart and the avoidance steps that feed the steering solver.
#include "ai/AIPathFollower.h"

#include "ai/AIAvoidance.h"
#include "ai/AISteeringSolver.h"
#include "ai/AIValues.h"
#include "ai/splines/AIVectorMath.h"
#include "kart/component/Kart.h"
#include "track_data/TrackObject.h"
#include "track_data/TrackVolume.h"

#include <cmath>

namespace game {

using qevo::QeVector4;
typedef AIAvoidanceValues Avoid;

namespace {

enum SelfField : uint32_t { kSelfRadius, kSelfForceDistance, kSelfTimeHorizon };
enum OffsetAngleField : uint32_t { kRepelAngle, kSensitiveAngle, kAttractAngle };
constexpr uint32_t kKartRadius = Avoid::kFirstOwnField;
constexpr uint32_t kKartRadiusExtension = Avoid::kFirstOwnField + 1;
constexpr uint32_t kObstacleRadiusExtension = Avoid::kFirstOwnField;
constexpr uint32_t kEdgeRadius = Avoid::kFirstOwnField;
constexpr uint32_t kEdgeEpsilon = Avoid::kFirstOwnField + 2;
constexpr float kObstacleHalfScale = 5.0f; // a track object's size × 10, halved

// A request of one of the steering groups, with its range of fields.
SteeringRequest groupRequest(const Avoid& values, Avoid::Group group, const QeVector4& target, float radius, bool flag)
{
    SteeringRequest request;
    request.set(target, radius, int32_t(values.get(group, Avoid::kPriority)), values.get(group, Avoid::kMaxResponse),
                values.get(group, Avoid::kSensitivity), values.get(group, Avoid::kFlexibility), flag);
    return request;
}

float squaredDistance(const QeVector4& a, const QeVector4& b)
{
    const QeVector4 d = qevo::qeVec4Subtract(a, b);
    return qevo::qeVec3Dot(d, d);
}

} // namespace

void AIPathFollower::reset()
{
    view = AIKartView{};
    airTime = landingTimer = 0.0f;
    landed = false;
    countdown = 0.0f;
    obstacleHit = false;
}

void AIPathFollower::detectLanding(float kartAirTime, float dt)
{
    if (kartAirTime == 0.0f && airTime >= kLandingAirTime) {
        landed = true;
        landingTimer = kLandingWindow;
    } else if (kartAirTime == 0.0f) {
        landingTimer = landingTimer > 0.0f ? landingTimer - dt : 0.0f;
    } else {
        landingTimer = 0.0f;
    }
    airTime = kartAirTime;
}

void AIPathFollower::readKartState(const Kart& kart, float dt)
{
    const qevo::QeMatrix4& m = kart.kartTransform;
    view.position = QeVector4{m.row[3].x, m.row[3].y, m.row[3].z, 0.0f};
    view.right = qeUnitOrZero(m.row[0]);
    view.up = qeUnitOrZero(m.row[1]);
    view.forward = qeUnitOrZero(m.row[2]);
    // The kart's frame is a rotation and a move: its inverse is the transposed rotation after the
    // move back.
    const QeVector4* axes[3] = {&view.right, &view.up, &view.forward};
    qevo::QeMatrix4& inverse = view.worldToKart;
    for (int axis = 0; axis < 3; ++axis) {
        (&inverse.row[0].x)[axis] = axes[axis]->x;
        (&inverse.row[1].x)[axis] = axes[axis]->y;
        (&inverse.row[2].x)[axis] = axes[axis]->z;
        (&inverse.row[3].x)[axis] = -qevo::qeVec3Dot(*axes[axis], view.position);
    }
    inverse.row[0].w = inverse.row[1].w = inverse.row[2].w = 0.0f;
    inverse.row[3].w = 1.0f;
    view.speed = kart.getSpeed();
    view.volume = kart.trackProgress.getCurrentVolume();
    view.wet = false;
    view.slipstream = false;
    detectLanding(kart.airTime, dt);
    QeVector4 velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    kart.physics.getLinearVelocity(&velocity);
    velocity.w = 0.0f;
    view.velocity = velocity;
    const QeVector4 local = qeUnitOrZero(qevo::qeMatrixTransformVector(view.worldToKart, velocity));
    view.driftAngle = std::fabs(local.x) < 1e-38f && std::fabs(local.z) < 1e-38f
                          ? 0.0f
                          : qeSignedAngleXZ(QeVector4{0.0f, 0.0f, 1.0f, 0.0f}, local);
    countdown = countdown > 0.0f ? countdown - dt : 0.0f;
}

void AIPathFollower::step(float dt)
{
    obstacleHit = false;
    if (!(dt > 0.0f) || solver == nullptr || avoidance == nullptr)
        return;
    SteeringFrame frame;
    frame.position = view.position;
    frame.ahead = qevo::qeVec4Add(view.position, view.forward);
    frame.up = view.up;
    frame.selfRadius = avoidance->get(Avoid::kSelf, kSelfRadius);
    frame.repelAngleDegrees = avoidance->get(Avoid::kOffsetAngles, kRepelAngle);
    frame.attractAngleDegrees = avoidance->get(Avoid::kOffsetAngles, kAttractAngle);
    solver->beginFrame(frame);
    if (view.volume == nullptr)
        return;
    obstacleHit = avoidObstacles();
    avoidKarts();
    avoidTrackEdges();
    solver->resolve(AISteeringSolver::kCombineSum);
}

// A kart's way is blocked by an obstacle of the next volumes: the box beside the kart's line
// becomes a disc, and a hit within the horizon on the track repels from the obstacle.
bool AIPathFollower::avoidObstacles()
{
    const Avoid& values = *avoidance;
    const float self = values.get(Avoid::kSelf, kSelfRadius);
    const float range = values.get(Avoid::kObstacles, Avoid::kRangeSqr);
    const float most = values.get(Avoid::kObstacles, Avoid::kMaxResponse);
    const float extension = values.get(Avoid::kObstacles, kObstacleRadiusExtension);
    const float horizon = values.get(Avoid::kSelf, kSelfTimeHorizon);
    const QeVector4 still = {0.0f, 0.0f, 0.0f, 0.0f};
    bool accepted = false;
    const TrackVolume* volume = view.volume;
    for (uint32_t v = 0; v < kObstacleVolumes && volume != nullptr; ++v, volume = volume->next) {
        for (const TrackObject* object : volume->trackObjects) {
            if (object == nullptr || object->type != kTrackObjectObstacle)
                continue;
            const QeVector4 centre = {object->frame.row[3].x, object->frame.row[3].y, object->frame.row[3].z, 0.0f};
            if (squaredDistance(centre, view.position) > range)
                continue;
            const QeVector4 half = qevo::qeVec4Scale(object->dimensions, kObstacleHalfScale);
            const AIDiscPlace place = aiPlaceDisc(aiBoxInKartFrame(object->frame, half, view.worldToKart));
            const float side = place.leftCase ? place.nearest.x - self : place.nearest.x + self;
            const float covered = self + (place.leftCase ? place.rightPart : place.leftPart);
            QeVector4 disc = view.position;
            disc = qevo::qeVec4Add(disc, qevo::qeVec4Scale(view.right, side));
            disc = qevo::qeVec4Add(disc, qevo::qeVec4Scale(view.up, place.nearest.y));
            disc = qevo::qeVec4Add(disc, qevo::qeVec4Scale(view.forward, place.nearest.z));
            disc.w = 0.0f;
            const float reach = std::fmax(std::fmax(2.0f * self, covered), self);
            const float radius = std::fmin(self + (reach - self) * place.ahead, most);
            float time = 0.0f;
            if (!aiPredictSphereHit(view.position, disc, view.velocity, still, radius + self + extension, horizon, &time))
                continue;
            const QeVector4 predicted = qevo::qeVec4Add(view.position, qevo::qeVec4Scale(view.velocity, time));
            if (!aiInsideSides(*view.volume, predicted))
                continue;
            if (solver->addRepel(groupRequest(values, Avoid::kObstacles, centre, radius, true)) == AISteeringSolver::kStored)
                accepted = true;
        }
    }
    return accepted;
}

// Every other kart within range whose sphere this kart's would meet within the horizon.
bool AIPathFollower::avoidKarts()
{
    if (field == nullptr)
        return false;
    const Avoid& values = *avoidance;
    const float self = values.get(Avoid::kSelf, kSelfRadius);
    const float range = values.get(Avoid::kKarts, Avoid::kRangeSqr);
    const float kartRadius = values.get(Avoid::kKarts, kKartRadius);
    const float reach = self + kartRadius + values.get(Avoid::kKarts, kKartRadiusExtension);
    const float horizon = values.get(Avoid::kSelf, kSelfTimeHorizon);
    bool accepted = false;
    for (uint32_t i = 0; i < kFieldSize; ++i) {
        const AIFieldKart& other = field[i];
        if (i == selfIndex || !other.present || squaredDistance(other.position, view.position) > range)
            continue;
        float time = 0.0f;
        if (!aiPredictSphereHit(view.position, other.position, view.velocity, other.velocity, reach, horizon, &time))
            continue;
        if (solver->addRepel(groupRequest(values, Avoid::kKarts, other.position, kartRadius, true)) == AISteeringSolver::kStored)
            accepted = true;
    }
    return accepted;
}

// The point of each side edge across from the kart (no nearer than epsilon beyond the kart).
bool AIPathFollower::avoidTrackEdges()
{
    const Avoid& values = *avoidance;
    const float radius = values.get(Avoid::kTrackExtents, kEdgeRadius);
    if (view.volume == nullptr || radius == 0.0f)
        return false;
    const float epsilon = values.get(Avoid::kTrackExtents, kEdgeEpsilon);
    bool accepted = false;
    for (int side = 0; side < 2; ++side) {
        const QeVector4& plane = view.volume->getSidePlane(side);
        const float depth = std::fmax(aiSideDepth(*view.volume, side, view.position), epsilon);
        QeVector4 target = qevo::qeVec4Add(view.position, qevo::qeVec4Scale(QeVector4{plane.x, plane.y, plane.z, 0.0f}, depth));
        target.w = 0.0f;
        if (solver->addRepel(groupRequest(values, Avoid::kTrackExtents, target, radius, false)) == AISteeringSolver::kStored)
            accepted = true;
    }
    return accepted;
}

} // namespace game
