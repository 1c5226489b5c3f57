// The aimed launch of the projectiles: a user kart in aim mode 1 sends its ricochet, homing and
// energy projectiles along the forward axis of its aim frame rather than its body's. Update
// thread.
#pragma once
#include "base/core/maths/QeVector.h"

namespace game {

class Kart;
struct ProjectileFlightState;

constexpr uint8_t kKartAimAlongFrame = 1;

// The unit forward axis of the kart's aim frame in aim mode 1; false in any other mode or when
// that axis has no length (or is not finite), and *forward is left alone.
bool kartAimDirection(const Kart& kart, qevo::QeVector4* forward);
// Turns a launch onto the aimed direction: the orientation rebuilt about it with its up axis
// kept as near as it goes, velocity = direction x speed, the ground contact cleared (the landing
// probe finds the ground again). False, nothing changed, when the kart does not aim.
bool aimProjectileLaunch(const Kart& kart, float speed, ProjectileFlightState& flight);

} // namespace game
