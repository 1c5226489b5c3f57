#include "gameplay/weapons/types/BalloonSplatManager.h"

namespace game {

void BalloonSplatManager::splat(uint32_t player, float seconds)
{
    if (player < kPlayers)
        splatTimers[player] = seconds > 0.0f ? seconds : 0.0f;
}

void BalloonSplatManager::update(float timeStep)
{
    for (float& t : splatTimers)
        t = t > timeStep ? t - timeStep : 0.0f;
}

void BalloonSplatManager::resetAll()
{
    for (float& t : splatTimers)
        t = 0.0f;
}

} // namespace game
