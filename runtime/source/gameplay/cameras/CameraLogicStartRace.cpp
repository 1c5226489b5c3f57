// The grid start's orbit.
#include "gameplay/cameras/CameraLogicStartRace.h"

#include "base/core/QeObjectTypeInfo.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "gameplay/cameras/CameraMaths.h"

#include <cmath>
#include <cstdio>

namespace game {

using qevo::QeMatrix4;
using qevo::QeVector4;

// Moves a camera along a timed arc round a kart. loadValues must run first: it copies the tuning
// from the game values and restarts the clock, since with the default maxTime of 0 update ends at
// once. Each update then turns the elapsed time into a fraction t that blends angle, height and
// aim height, and writes the view into the pose through cameraLookAtRows. When it returns false
// the pose still holds the last frame of the orbit.
const qevo::QeObjectTypeInfo CameraLogicStartRace::typeInfo("CameraLogicStartRace", "CameraLogicStartRace",
                                                            &CameraLogicBase::typeInfo);

namespace {

constexpr float kDegrees = 3.1415927f / 180.0f;
// The orbit aims with y up whatever its direction: it never looks straight down.
constexpr float kAlwaysYUp = 2.0f;

float readGridValue(const char* field)
{
    // The prefix takes 24 characters and the longest field, distanceChangeStartTime, 23, so every
    // name read here fits.
    char name[96];
    std::snprintf(name, sizeof(name), "start_modes.grid.camera.%s", field);
    return getGameFloat(name);
}

// Gives 0 when either the record or its "fov" value is missing.
float readSlowFov()
{
    GameValueCollection sets("camera.chase3", "chaseparams2");
    bool found = false;
    const GameValueCollection slow = sets.findRecord("default_slow", &found);
    const GameValue* fov = found ? slow.getValue("fov") : nullptr;
    return fov != nullptr ? fov->asFloat() : 0.0f;
}

QeVector4 along(const QeVector4& axis, float length)
{
    return qevo::qeVec4Scale(axis, length);
}

} // namespace

const qevo::QeObjectTypeInfo* CameraLogicStartRace::getType() const
{
    return &typeInfo;
}

void CameraLogicStartRace::loadValues()
{
    orbit.distance = readGridValue("distance");
    orbit.height = readGridValue("height");
    orbit.targetHeight = readGridValue("targetHeight");
    orbit.maxTime = readGridValue("maxTime");
    orbit.blendTime = readGridValue("blendTime");
    orbit.speed = readGridValue("speed");
    orbit.startRotation = readGridValue("startRotation");
    orbit.endRotation = readGridValue("endRotation");
    orbit.finalHeight = readGridValue("finalHeight");
    orbit.finalDistance = readGridValue("finalDistance");
    orbit.distanceChangeStartTime = readGridValue("distanceChangeStartTime");
    orbit.finalTargetHeight = readGridValue("finalTargetHeight");
    slowFov = readSlowFov();
    reset();
}

void CameraLogicStartRace::reset()
{
    elapsed = 0.0f;
    fov = slowFov;
}

bool CameraLogicStartRace::update(float dt)
{
    fov = slowFov;
    QeMatrix4 kart;
    // The clock stands still without a target, so the whole orbit is still to come once a kart is
    // there.
    if (camera == nullptr || !camera->getTargetMatrix(&kart))
        return true;
    // Found equal (a maxTime of 0 included): the previous frame finished the orbit.
    if (elapsed == orbit.maxTime)
        return false;
    // The clamp makes elapsed land exactly on maxTime, which the equality test above relies on:
    // with maxTime 5, 4.99 plus 0.016 becomes 5, that frame is drawn at t = 1, and the next update
    // returns false.
    elapsed = std::fmin(elapsed + dt, orbit.maxTime);
    const float t = orbit.maxTime > 0.0f ? elapsed / orbit.maxTime : 1.0f;
    // From 180 to 0 degrees, t = 0.25 gives 135.
    const float angle = (orbit.endRotation * t + orbit.startRotation * (1.0f - t)) * kDegrees;
    const float height = (1.0f - t) * orbit.height + t * orbit.finalHeight;
    float distance = orbit.distance;
    // The strict test also keeps the divisor above zero, as elapsed never exceeds maxTime. With a
    // start time of 3 and a maxTime of 4, 3.5 seconds gives u = 0.5.
    if (elapsed > orbit.distanceChangeStartTime) {
        const float u = (elapsed - orbit.distanceChangeStartTime) / (orbit.maxTime - orbit.distanceChangeStartTime);
        distance = (1.0f - u) * orbit.distance + u * orbit.finalDistance;
    }
    const QeVector4& position = kart.row[3];
    // Built on the kart's own axes, so the orbit turns and tilts with it: angle 0 is along its z
    // axis, 90 degrees along its x axis.
    const QeVector4 offset = qevo::qeVec4Add(
        qevo::qeVec4Add(along(kart.row[0], distance * std::sin(angle)), along(kart.row[1], height)),
        along(kart.row[2], distance * std::cos(angle)));
    const QeVector4 from = qevo::qeVec4AddPoint(position, offset);
    const float aimHeight = (1.0f - t) * orbit.targetHeight + t * orbit.finalTargetHeight;
    const QeVector4 at = qevo::qeVec4AddPoint(position, along(kart.row[1], aimHeight));
    cameraLookAtRows(from, at, kAlwaysYUp, &pose);
    return true;
}

} // namespace game
