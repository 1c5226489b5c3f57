// The kart's motion state as the motion model keeps it; so far the velocity the speed readers use.
#pragma once
#include "base/core/maths/QeVector.h"

namespace game {

struct KartLocomotion {
    qevo::QeVector4 localVelocity = {}; // world units per second in the kart's frame; z forward
};

} // namespace game
