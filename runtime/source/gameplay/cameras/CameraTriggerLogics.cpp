// The spline flight and the fixed camera of the camera triggers.
#include "gameplay/cameras/CameraTriggerLogics.h"

#include "animation/PathSpline.h"
#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/cameras/CameraChaseComponent.h"

#include <cmath>

namespace game {

using qevo::QeMatrix4;
using qevo::QeVector4;

// Moves a camera for a limited time, either along a path spline or from a fixed spot. Activation
// runs the base activation, aims once so that the first frame already has a pose, and loads the
// remaining time. Each update then aims where needed and ends in the shared countdown, whose
// result says whether the logic goes on.
const qevo::QeObjectTypeInfo CameraLogicAnimated::typeInfo("CamLogicAnim", "CameraLogicAnimated", &CameraLogicBase::typeInfo);
const qevo::QeObjectTypeInfo CameraLogicStatic::typeInfo("CamLogicStatic", "CameraLogicStatic", &CameraLogicBase::typeInfo);

namespace {

// Both logics count their duration down the same way; false once it has run out (or was 0) or
// the caller ends the logic (`ended`). Either way `wasRunning` keeps that it ran, so the trigger
// reports the end.
bool countDown(CameraLogicBase& logic, float* remaining, float dt, bool ended = false)
{
    *remaining = std::fmax(*remaining - dt, 0.0f);
    // Running out is tested after the clamp: with 0.01 s left and a dt of 0.016 s, the remainder
    // becomes 0 and this call already returns false.
    const bool result = logic.running != 0 && *remaining > 0.0f && !ended;
    // Must be copied before `running` is overwritten. On the ending call this leaves wasRunning 1
    // and running 0; a further call would clear wasRunning too, so that pair lasts for one call
    // only.
    logic.wasRunning = logic.running;
    logic.running = result ? 1 : 0;
    logic.time += dt;
    return result;
}

} // namespace

const qevo::QeObjectTypeInfo* CameraLogicAnimated::getType() const
{
    return &typeInfo;
}

QeVector4 CameraLogicAnimated::pointAt(float s) const
{
    QeVector4 point{0.0f, 0.0f, 0.0f, 0.0f};
    if (spline != nullptr)
        spline->evaluate(s, &point);
    return placement.relativePosition != 0 ? relativeToTarget(point) : point;
}

QeVector4 CameraLogicAnimated::currentLookAt() const
{
    if (placement.fixedTarget != 0)
        return placement.relativeTarget != 0 ? resolvedLookAt : lookAt;
    return relativeToTarget(lookAt);
}

void CameraLogicAnimated::activate(CameraChaseComponent* owner)
{
    CameraLogicBase::activate(owner);
    QeVector4 at = lookAt;
    // A look-at point fixed in the world skips this and is aimed at as given. Otherwise the
    // resolved point is stored, because currentLookAt reads it back on later frames when the
    // target is fixed but relative.
    if ((placement.fixedTarget == 0 || placement.relativeTarget != 0) && hasTarget()) {
        at = relativeToTarget(lookAt);
        resolvedLookAt = at;
    }
    aim(pointAt(0.0f), at);
    remaining = duration;
}

bool CameraLogicAnimated::update(float dt)
{
    // Turns time spent into a spline parameter: with a duration of 2 s and 1.5 s left, s is 1 -
    // 0.75 = 0.25. Aiming comes before the countdown, so the first update still shows s = 0. The
    // test avoids dividing by a zero duration.
    const float s = duration > 0.0f ? 1.0f - remaining / duration : 0.0f;
    aim(pointAt(s), currentLookAt());
    return countDown(*this, &remaining, dt);
}

const qevo::QeObjectTypeInfo* CameraLogicStatic::getType() const
{
    return &typeInfo;
}

void CameraLogicStatic::activate(CameraChaseComponent* owner)
{
    CameraLogicBase::activate(owner);
    // A relative position is resolved only here; later updates reuse the position held in the
    // pose, so the camera does not travel with the target.
    const QeVector4 from = placement.relativePosition != 0 ? relativeToTarget(position) : position;
    const bool follows = placement.fixedTarget == 0 || placement.relativeTarget != 0;
    aim(from, follows ? relativeToTarget(lookAt) : lookAt);
    remaining = duration;
}

bool CameraLogicStatic::update(float dt)
{
    QeMatrix4 target;
    bool tooFar = false;
    // Without a camera or a target matrix neither aiming nor the distance test takes place, and
    // only the duration can end the logic.
    if (camera != nullptr && camera->getTargetMatrix(&target)) {
        if (placement.fixedTarget == 0)
            aim(pose.row[3], relativeToTarget(lookAt));
        const QeVector4 gap = qevo::qeVec4Subtract(target.row[3], pose.row[3]);
        // A straight-line distance in all three axes, strictly greater: with a maximum of 100, a
        // gap of exactly 100 keeps the camera.
        tooFar = qevo::qeVec3Length(gap) > maximumDistance;
    }
    return countDown(*this, &remaining, dt, tooFar);
}

} // namespace game
