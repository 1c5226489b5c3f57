/*
 * Carries a projectile's motion between machines. On the owner, sendProjectileStateWhenDue runs
 * the send clock and packs the flight into a NetMotionState; on the others, ProjectileNetFollower
 * keeps one received state and extrapolates it to the race time asked for. Both ends rely on the
 * same convention: the sent velocity already contains the vertical speed, so the follower sets its
 * own to zero. Weapons that keep axes instead of a quaternion go through a temporary
 * ProjectileFlightState and share the same code.
 */
#include "gameplay/weapons/projectiles/ProjectileNetState.h"

#include "base/core/maths/QeTransform.h"
#include "gameplay/weapons/RaceSystemWeapons.h"

#include <cmath>

using qevo::QeQuaternion;
using qevo::QeVector4;

namespace game {

void ProjectileSendRate::activate()
{
    active = true;
    // Makes isDue true at once, so the first state does not wait for a full interval.
    urgent = true;
    sinceSend = 0.0f;
}

void ProjectileSendRate::deactivate()
{
    active = false;
    urgent = false;
    sinceSend = 0.0f;
}

void ProjectileSendRate::setNormal()
{
    urgent = false;
    // Time beyond the interval is dropped, not carried over. With steps of 0.03 s a send falls due
    // at 0.12 s and the count restarts from 0.
    sinceSend = 0.0f;
}

void ProjectileSendRate::advance(float dt)
{
    // A zero, negative or NaN dt leaves the clock as it was.
    if (active && dt > 0.0f)
        sinceSend += dt;
}

void sendProjectileStateWhenDue(RaceSystemWeapons* system, uint32_t serial, const ProjectileFlightState& flight,
                                ProjectileSendRate& rate, float dt)
{
    rate.advance(dt);
    // Without a system the rate is not reset, so a pending urgent send stays due until a step that
    // has one.
    if (system == nullptr || !rate.isDue())
        return;
    system->sendWeaponState(serial, projectileNetState(flight, system->getRaceTime()));
    // Clears urgent as well; otherwise every following step would send.
    rate.setNormal();
}

network::NetMotionState projectileNetState(const ProjectileFlightState& flight, float raceTime)
{
    network::NetMotionState state = {};
    state.time = raceTime;
    state.position[0] = flight.position.x;
    state.position[1] = flight.position.y;
    state.position[2] = flight.position.z;
    // Normalised on a copy, so the flight's own orientation is left untouched.
    const QeQuaternion q = normalisedQuaternion(flight.orientation);
    state.rotation[0] = q.x;
    state.rotation[1] = q.y;
    state.rotation[2] = q.z;
    state.rotation[3] = q.w;
    state.velocity[0] = flight.velocity.x;
    // A travel y of 1 with a vertical speed of -3 is sent as -2.
    state.velocity[1] = flight.velocity.y + flight.verticalSpeed;
    state.velocity[2] = flight.velocity.z;
    state.flag = 0;
    state.state = 0;
    return state;
}

network::NetMotionState axesNetState(const QeVector4& position, const QeVector4 rows[3], const QeVector4& velocity,
                                     float raceTime)
{
    ProjectileFlightState flight;
    // verticalSpeed keeps its default 0 here, so the velocity passed in is sent unchanged.
    flight.position = position;
    flight.orientation = normalisedQuaternion(
        qevo::qeQuaternionFromAxes(normalisedVector(rows[0]), normalisedVector(rows[1]), normalisedVector(rows[2])));
    flight.velocity = velocity;
    return projectileNetState(flight, raceTime);
}

static bool isFiniteState(const network::NetMotionState& s)
{
    bool finite = std::isfinite(s.time);
    for (float v : s.position)
        finite = finite && std::isfinite(v);
    for (float v : s.rotation)
        finite = finite && std::isfinite(v);
    for (float v : s.velocity)
        finite = finite && std::isfinite(v);
    return finite;
}

void ProjectileNetFollower::addState(const network::NetMotionState& state)
{
    // A NaN time would pass the age comparison, and a stored infinite time would shut out every
    // later finite state, hence the finite test first. A state of equal time replaces the held
    // one. Age counts only while held, so after reset an older time is accepted again.
    if (!isFiniteState(state) || (held && state.time < latest.time))
        return;
    latest = state;
    held = true;
}

float ProjectileNetFollower::secondsAhead(float raceTime) const
{
    const float ahead = raceTime - latest.time;
    // For a state of time 12.0, race time 12.2 gives 0.2, 13.0 is cut to 0.5 and 11.9 gives 0. A
    // NaN race time also gives 0.
    return ahead > 0.0f ? (ahead < kMaxPrediction ? ahead : kMaxPrediction) : 0.0f;
}

bool ProjectileNetFollower::follow(QeVector4* position, QeVector4 rows[3], QeVector4* velocity, float raceTime) const
{
    if (!held)
        return false;
    ProjectileFlightState flight;
    // Cannot fail here, since held was tested above.
    follow(flight, raceTime);
    *position = flight.position;
    projectileAxes(flight.orientation, &rows[0], &rows[1], &rows[2]);
    *velocity = flight.velocity;
    return true;
}

bool ProjectileNetFollower::follow(ProjectileFlightState& flight, float raceTime) const
{
    if (!held)
        return false;
    const float ahead = secondsAhead(raceTime);
    const QeVector4 velocity = {latest.velocity[0], latest.velocity[1], latest.velocity[2], 0.0f};
    // Saved before the position is overwritten, so the pair spans the move made by this call.
    flight.previousPosition = flight.position;
    // Worked out from the received position, not the flight's, so repeated calls do not add up.
    // From x 10 at 20 m/s, 0.2 s ahead gives 14. The rotation is not extrapolated.
    flight.position = QeVector4{latest.position[0] + velocity.x * ahead, latest.position[1] + velocity.y * ahead,
                                latest.position[2] + velocity.z * ahead, 1.0f};
    const QeQuaternion q = {latest.rotation[0], latest.rotation[1], latest.rotation[2], latest.rotation[3]};
    flight.orientation = normalisedQuaternion(q);
    flight.velocity = velocity;
    flight.verticalSpeed = 0.0f;
    return true;
}

} // namespace game
