// The names of the eighteen power-up kinds and the base kind each triple kind stands for.
// Constant tables; any thread.
#pragma once
#include <cstdint>

namespace game {

// The kind's name ("RicochetProjectile" ... "BottleRocket"); null beyond 17.
const char* powerupTypeName(uint32_t kind);

class PowerupWeightingManager {
public:
    // The single kind of a triple kind (7 to 0, 8 to 1, 9 to 5, 10 to 4); any other kind is its
    // own base.
    static uint32_t getBaseEquivilent(uint32_t kind);
};

} // namespace game
