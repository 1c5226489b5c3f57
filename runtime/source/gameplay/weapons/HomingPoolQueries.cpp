// The registered weapon-pool provider.
#include "gameplay/weapons/HomingPoolQueries.h"

namespace game {

namespace {

// Keeps one pointer to the registered provider and passes the kart side's questions to it,
// answering zero while there is none.
constexpr uint32_t kPoolCount = 9;
const WeaponPoolQueries* s_provider = nullptr;

} // namespace

WeaponPoolQueries::~WeaponPoolQueries()
{
    if (s_provider == this)
        s_provider = nullptr;
}

void setWeaponPoolQueries(const WeaponPoolQueries* provider)
{
    s_provider = provider;
}

const WeaponPoolQueries* getWeaponPoolQueries()
{
    return s_provider;
}

uint32_t weaponsInUseOfPool(uint32_t pool, KartWeaponInUse* out, uint32_t max)
{
    if (s_provider == nullptr || pool >= kPoolCount || out == nullptr)
        return 0;
    const uint32_t count = s_provider->listWeaponsInUse(pool, out, max);
    // Cuts an answer above max, so a caller can read out up to the returned count without
    // overrunning it.
    return count < max ? count : max;
}

float weaponDamageOfKind(uint32_t kind)
{
    return s_provider != nullptr ? s_provider->getWeaponDamage(kind) : 0.0f;
}

} // namespace game
