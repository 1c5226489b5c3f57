// A projectile's network state. The owning machine sends its place, heading and velocity when
// its send handle is due (at once after a launch or a bounce, else at a steady rate); the other
// machines keep the newest state received and put their copy there, carried along its velocity
// to the present. Update thread.
#pragma once
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"

namespace game {

class RaceSystemWeapons;

// When a projectile's state is due: a send is asked for early (urgent) or once the steady
// interval has passed since the last one. An inactive handle is never due.
class ProjectileSendRate {
public:
    static constexpr float kSendInterval = 0.1f; // s between routine sends

    void activate();   // joins, urgent
    void deactivate(); // leaves
    void setUrgent() { urgent = active; }
    void setNormal(); // after a send
    void advance(float dt);
    bool isActive() const { return active; }
    bool isDue() const { return active && (urgent || sinceSend >= kSendInterval); }

private:
    bool active = false;
    bool urgent = false;
    float sinceSend = 0.0f;
};

// The state a projectile sends: position, orientation, the velocity it moves with (vertical
// speed included), flag 0 and mode 0.
network::NetMotionState projectileNetState(const ProjectileFlightState& flight, float raceTime);
// The same for a weapon that keeps its own axes (side, up, forward rows) and velocity.
network::NetMotionState axesNetState(const qevo::QeVector4& position, const qevo::QeVector4 rows[3],
                                     const qevo::QeVector4& velocity, float raceTime);
// The owner's side, once a step: advances the rate and, when a send is due, sends the flight's
// state as `serial` through the weapons system.
void sendProjectileStateWhenDue(RaceSystemWeapons* system, uint32_t serial, const ProjectileFlightState& flight,
                                ProjectileSendRate& rate, float dt);

// The states received for another machine's projectile.
class ProjectileNetFollower {
public:
    static constexpr float kMaxPrediction = 0.5f; // s a state is carried forward at most

    void reset() { held = false; }
    // Keeps the state when it is the newest so far; a late or non-finite one is dropped.
    void addState(const network::NetMotionState& state);
    bool hasState() const { return held; }
    const network::NetMotionState& newest() const { return latest; }
    // Puts the flight at the newest state carried to `raceTime` (never backwards, at most
    // kMaxPrediction): position, unit orientation, velocity, no vertical speed. False, with
    // nothing changed, before any state arrived.
    bool follow(ProjectileFlightState& flight, float raceTime) const;
    // The same for a weapon with axes: its place, unit side/up/forward rows and velocity, with no
    // fall of its own between states.
    bool follow(qevo::QeVector4* position, qevo::QeVector4 rows[3], qevo::QeVector4* velocity, float raceTime) const;

private:
    float secondsAhead(float raceTime) const;

    network::NetMotionState latest = {};
    bool held = false;
};

} // namespace game
