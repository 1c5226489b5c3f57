// The nine weapon types, in pool order: the same index names a type's pool, its clean-up list and
// tuning, its debug-camera switch and the weapon kind of the network's spawn messages.
#pragma once
#include <cstdint>

namespace game {

enum WeaponType : uint32_t {
    kWeaponRicochetProjectile = 0,
    kWeaponHomingProjectile = 1,
    kWeaponEnergyProjectile = 2,
    kWeaponBubbleTrap = 3,
    kWeaponBalloon = 4,
    kWeaponSafetyCar = 5,
    kWeaponBounce = 6,
    kWeaponRainCloud = 7,
    kWeaponBottleRocket = 8,
    kWeaponTypeCount = 9,
};

// The smoke screen's weapon kind: beyond the pools, so it has none, and kept apart from them.
constexpr uint32_t kWeaponSmokeScreenKind = 9;

// The template of the type's world objects ("RicochetProjectile", ..., "OilSlick" for the
// bubble trap, "Shockwave" for the bounce); null beyond the last type.
const char* weaponTemplateName(uint32_t type);
// The type's word in the clean-up and allocation tuning keys ("BubbleTrap", "Bounce", ...).
const char* weaponTuningKeyWord(uint32_t type);

} // namespace game
