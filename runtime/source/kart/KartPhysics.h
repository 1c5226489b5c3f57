// The kart's physics body as the kart reads it; so far its linear velocity, for karts this
// machine does not simulate.
#pragma once
#include "base/core/maths/QeVector.h"

namespace game {

struct KartPhysics {
    qevo::QeVector4 linearVelocity = {}; // world units per second, world space
};

} // namespace game
