// Power-up kind names and base kinds.
#include "gameplay/powerups/PowerupWeightingManager.h"

namespace game {

namespace {

const char* const s_kindNames[] = {
    "RicochetProjectile", "HomingProjectile", "EnergyProjectile", "SafetyCar", "BubbleTrap", "Kers",
    "WetWeather", "TripleRicochetProjectile", "TripleHomingProjectile", "TripleKers", "TripleBubbleTrap",
    "Balloon", "Bounce", "DRS", "Static", "Teleport", "RainCloud", "BottleRocket",
};
constexpr uint32_t kKindCount = sizeof(s_kindNames) / sizeof(s_kindNames[0]);

enum : uint32_t {
    kRicochet = 0, kHoming = 1, kBubbleTrap = 4, kKers = 5,
    kTripleRicochet = 7, kTripleHoming = 8, kTripleKers = 9, kTripleBubbleTrap = 10,
};

} // namespace

const char* powerupTypeName(uint32_t kind)
{
    return kind < kKindCount ? s_kindNames[kind] : nullptr;
}

uint32_t PowerupWeightingManager::getBaseEquivilent(uint32_t kind)
{
    switch (kind) {
    case kTripleRicochet:
        return kRicochet;
    case kTripleHoming:
        return kHoming;
    case kTripleKers:
        return kKers;
    case kTripleBubbleTrap:
        return kBubbleTrap;
    default:
        return kind;
    }
}

} // namespace game
