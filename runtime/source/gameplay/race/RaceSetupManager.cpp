// The settings step of every race initialise and the team-modifier draw.
#include "gameplay/race/RaceSetupManager.h"

namespace game {

void RaceSetupManager::onInitialiseEvent()
{
    switch (pending.mode) {
    case eModeRace:
    case eModeRefuel:
    case eModeOwnTheCorners:
        pending.scoreLimit = 0;
        break;
    case eModeElimination:
    case eModeCatchTheTrophy:
    case eModePolePosition:
    case eModeGates:
    case eModeTotalRacing:
        pending.laps = 0;
        break;
    case eModeTimeTrial:
        pending.scoreLimit = 0;
        pending.laps = 0;
        break;
    default:
        break;
    }
    active = pending;
    if (active.mode >= eModeCatchTheTrophy && active.mode <= eModeOwnTheCorners)
        active.modeFlag = 1;
    for (uint32_t kind = 0; kind < kPowerupKinds; ++kind)
        enabledPowerups[kind] = active.mode != eModeTimeTrial ? 1 : 0;
    if (active.noWetWeather != 0)
        enabledPowerups[6] = 0;
}

uint32_t RaceSetupManager::drawTeamModifiers(const uint32_t slotFlags[kSlots], uint32_t out[kSlots])
{
    uint32_t collected[kSlots];
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        out[slot] = 0;
        const uint32_t flag = slotFlags[slot];
        if (flag > 1 && (flag & (flag - 1)) == 0)
            collected[count++] = flag;
    }
    if (count == 0)
        return 0;
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        out[slot] = collected[random.rangeInt(0, int32_t(count))];
    return kSlots;
}

} // namespace game
