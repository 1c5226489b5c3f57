// The power-up system's award side.
#include "gameplay/powerups/PowerupSystem.h"

#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartModule.h"

namespace game {

PowerupSystem::PowerupSystem()
{
    for (uint32_t& n : uses)
        n = 1;
}

void PowerupSystem::setUses(uint32_t kind, uint32_t count)
{
    if (kind < kPowerupKindCount)
        uses[kind] = count > 0 ? count : 1;
}

bool PowerupSystem::give(Kart& kart, uint32_t kind, bool skipRoulette)
{
    KartPowerupHolder& holder = kart.powerupHolder;
    if (kind >= kPowerupKindCount || !holder.isEmpty() || holder.isDisplayLocked())
        return false;
    KartModule* module = kart.owner != nullptr ? kart.owner->getKartModule() : nullptr;
    const uint32_t index = module != nullptr ? module->indexOfKart(&kart) : KartModule::kNoKart;
    if (index >= kKarts)
        return false;
    // The slot's object is free: only this kart's holder ever held it, and that holder is empty.
    PowerupType& slot = slots[index];
    slot = PowerupType(kind, uses[kind]);
    holder.held = &slot;
    holder.start(skipRoulette);
    return true;
}

bool PowerupSystem::forcePowerupOfType(Kart& kart, uint32_t kind, uint32_t flag)
{
    return give(kart, kind, flag != 0);
}

bool PowerupSystem::awardPowerup(Kart& kart, uint32_t kind)
{
    return give(kart, kind, false);
}

void PowerupSystem::applyAutoForce(Kart& kart)
{
    if (autoForce && kart.isHuman() && kart.powerupHolder.isEmpty())
        give(kart, autoForceKind, true);
}

} // namespace game
