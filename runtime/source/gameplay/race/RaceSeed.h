// Seeding a race's generators from the race seed (-seed on the command line).
#pragma once
#include "base/core/maths/QeRandom.h"

#include <cstdint>

namespace game {

// The generator's seeding keeps bits 1-31 of its seed only, so an odd seed also moves the
// stream on by one draw: seeds 2 and 3 then give two races, not one.
inline void seedRaceGenerator(qevo::QeRandom& random, uint32_t seed)
{
    random.seed(seed);
    if ((seed & 1u) != 0)
        random.next();
}

} // namespace game
