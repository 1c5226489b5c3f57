/*
 * Maps a weapon type index to its object template name and to the word its tuning keys use.
 */
#include "gameplay/weapons/WeaponTypes.h"

namespace game {

namespace {

struct WeaponTypeNames {
    const char* templateName;
    const char* keyWord;
};

// Rows follow the order of WeaponType, since the type is the index; type 3 gives "OilSlick" as
// template but "BubbleTrap" as key word.
const WeaponTypeNames s_names[kWeaponTypeCount] = {
    {"RicochetProjectile", "RicochetProjectile"},
    {"HomingProjectile", "HomingProjectile"},
    {"EnergyProjectile", "EnergyProjectile"},
    {"OilSlick", "BubbleTrap"},
    {"Balloon", "Balloon"},
    {"SafetyCar", "SafetyCar"},
    {"Shockwave", "Bounce"},
    {"RainCloud", "RainCloud"},
    {"BottleRocket", "BottleRocket"},
};

} // namespace

const char* weaponTemplateName(uint32_t type)
{
    return type < kWeaponTypeCount ? s_names[type].templateName : nullptr;
}

const char* weaponTuningKeyWord(uint32_t type)
{
    return type < kWeaponTypeCount ? s_names[type].keyWord : nullptr;
}

} // namespace game
