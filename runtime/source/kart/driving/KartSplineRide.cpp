// The spline ride: a kart launched by a spline jump follows the path from start to end in a fixed
// time (or at its own speed), steering only sideways inside a corridor of maxLateralDistance.
// The body is driven by velocity, so the physics step moves it and contacts still apply.
#include "kart/component/Kart.h"

#include "animation/PathSpline.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "kart/component/KartComponentTypes.h"
#include "kart/values/KartGlobalValues.h"

#include <cmath>
#include <cstring>

namespace game {

using namespace qevo;

namespace {

// Moves a kart along a spline by velocity instead of placing it. followSpline arms the ride, and
// the first updateSplineRide with a positive dt records the kart's offset from the path start and
// fixes its speed. Each later frame advances the path point, shifts the offset sideways by the
// steering and sets the velocity that reaches point plus offset within dt.
// KartSplinejumpTriggerComponent finds its trigger zone, spline and ride time among its siblings
// and build values.
constexpr float kTangentLookAhead = 0.05f;

// A zero-length vector comes back unchanged, which avoids a division by zero when two path points
// coincide.
QeVector4 unitOf(const QeVector4& v)
{
    const float length = qeVec3Length(v);
    return length > 0.0f ? qeVec4Scale(v, 1.0f / length) : v;
}

// The physics body's matrix wins over kartTransform when a body exists, so the ride measures from
// where the last physics step really left the kart.
QeMatrix4 bodyOrKart(const Kart& kart)
{
    QeMatrix4 m = kart.kartTransform;
    if (kart.physics.body != nullptr)
        kart.physics.getBodyMatrix(&m);
    return m;
}

// The first sibling whose type has that short name.
QeGameComponent* findSiblingNamed(const QeGameComponent& self, const char* shortName)
{
    const QeGameComponentHierarchy* parent = self.parent;
    if (parent == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < parent->count; ++i) {
        QeGameComponent* child = parent->children[i];
        if (child != nullptr && child != &self && std::strcmp(child->getTypeInfo()->getShortName(), shortName) == 0)
            return child;
    }
    return nullptr;
}

} // namespace

// Only arms the ride; speed and offset wait for the first update, when the body's position is
// read. A null spline cancels the ride and, unlike clearSplineRide, also drops splineJump.
void Kart::followSpline(const PathSpline* spline, float time)
{
    splineFollower = spline;
    rideTime = time;
    rideT = 0.0f;
    rideStarted = 0;
    splineJump = spline != nullptr ? 1 : 0;
    splineRequested = spline != nullptr ? 1 : 0;
}

// Leaves splineJump set, and rideT, rideSpeed and rideOffset stale. That is harmless to the next
// ride: followSpline resets rideT and rideStarted, and the first update then recomputes the other
// two.
void Kart::clearSplineRide()
{
    splineFollower = nullptr;
    splineRequested = 0;
    rideTime = 0.0f;
    rideStarted = 0;
}

void Kart::updateSplineRide(float dt)
{
    // Written as a negated comparison so that a NaN dt is rejected along with negative ones.
    if (!(dt >= 0.0f))
        return;
    const PathSpline* spline = splineFollower;
    if (spline == nullptr || dt == 0.0f)
        return;
    if (spline->getPointCount() < 2) { // nothing to ride along
        clearSplineRide();
        return;
    }
    const QeMatrix4 body = bodyOrKart(*this);
    const QeVector4 position = body.row[3];
    if (rideStarted == 0) {
        rideStarted = 1;
        QeVector4 start = position;
        spline->evaluate(0.0f, &start);
        // Keeps the full offset, height included, so the kart does not snap onto the path when the
        // ride begins.
        rideOffset = qeVec4Subtract(position, start);
        rideOffset.w = 0.0f;
        if (rideTime > 0.0f) {
            // A 60-unit path with a rideTime of 2 gives 30 units per second, so a dt of 0.02
            // advances 0.6 units.
            rideSpeed = spline->approximateLength() / rideTime;
        } else {
            const QeVector4 v = physics.linearVelocity;
            const float forward = qeVec3Dot(v, body.row[2]);
            const float lateral = qeVec3Dot(v, body.row[0]);
            // Vertical speed is left out: 3 forward and 4 sideways give 5, however fast the kart
            // rises or falls.
            rideSpeed = std::sqrt(forward * forward + lateral * lateral);
        }
    }
    QeVector4 point = position;
    rideT = spline->advanceByDistance(rideT, rideSpeed * dt, &point);
    if (rideT >= 1.0f) {
        // The ride flag stays until the frame update sees the kart grounded without a follower.
        clearSplineRide();
        return;
    }
    QeVector4 ahead = point;
    // The look-ahead stops at the path's end: at rideT 0.97 it samples 1, not 1.02.
    spline->evaluate(rideT + kTangentLookAhead < 1.0f ? rideT + kTangentLookAhead : 1.0f, &ahead);
    const QeVector4 tangent = unitOf(qeVec4Subtract(ahead, point));
    // The tangent turned a quarter in the horizontal plane, so steering never changes height. A
    // tangent of (0, 0, 1) gives (-1, 0, 0).
    rideLateralAxis = QeVector4{-tangent.z, 0.0f, tangent.x, 0.0f};

    const KartGlobalValues& values = kartGlobalValues();
    const float maxDistance = values.get(KG_SPLINEJUMP_MAX_LATERAL_DISTANCE);
    const float steer = locomotion.steer;
    const QeVector4 step = qeVec4Scale(rideLateralAxis, steer * values.get(KG_SPLINEJUMP_LATERAL_SPEED) * dt);
    // The offset is kept in world space, so its sideways part is measured again against this
    // frame's axis as the path bends.
    float q = qeVec3Dot(rideOffset, rideLateralAxis);
    // Steering back toward the spline always has the full lateral speed.
    if ((steer > 0.0f && q < 0.0f) || (steer < 0.0f && q > 0.0f))
        q = 0.0f;
    // With q 3 and maxDistance 4 the fade graph is read at 0.75. A corridor of no width reads it
    // at 1 and avoids the division.
    float ratio = maxDistance > 0.0f ? std::fabs(q) / maxDistance : 1.0f;
    ratio = ratio < 0.0f ? 0.0f : (ratio > 1.0f ? 1.0f : ratio);
    rideOffset = qeVec4Add(rideOffset, qeVec4Scale(step, values.graph(KG_SPLINEJUMP_LATERAL_SPEED_DISTANCE_FADEOFF, ratio)));
    const float side = qeVec3Dot(rideOffset, rideLateralAxis);
    if (std::fabs(side) >= maxDistance) {
        const float limit = side < 0.0f ? -maxDistance : maxDistance;
        rideOffset = qeVec4Add(rideOffset, qeVec4Scale(rideLateralAxis, limit - side));
    }
    rideOffset.w = 0.0f;
    // Aiming from the body's real position corrects any push from a contact on the next frame. A
    // target 0.6 units away with dt 0.02 needs 30 units per second; this division is why a dt of 0
    // returns early.
    QeVector4 velocity = qeVec4Scale(qeVec4Subtract(qeVec4Add(point, rideOffset), position), 1.0f / dt);
    velocity.w = 0.0f;
    if (physics.body != nullptr)
        physics.setLinearVelocity(velocity);
    physics.linearVelocity = velocity;
}

// Fails with QE_ENOATTR unless both siblings and a float-sized jumpDuration are found; rideTime is
// written only once all three checks pass.
QEerrno KartSplinejumpTriggerComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    triggerZone = findSiblingNamed(*this, "StaticPhysics");
    spline = findSiblingNamed(*this, "SplineAnimation");
    const QeTypedValue* value = context.scopeChain.find("jumpDuration");
    if (triggerZone == nullptr || spline == nullptr || value == nullptr || value->data() == nullptr ||
        value->type()->size() != sizeof(float))
        return QE_ENOATTR;
    std::memcpy(&rideTime, value->data(), sizeof(float));
    return QE_OK;
}

} // namespace game
