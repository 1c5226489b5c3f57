#include "gameplay/weapons/types/BalloonSplatManager.h"

#include "gameplay/weapons/WeaponPowerupComponent.h"

namespace game {

void BalloonSplatManager::dropFinished()
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < balloonCount; ++i)
        if (balloons[i]->isActive())
            balloons[kept++] = balloons[i];
    balloonCount = kept;
}

bool BalloonSplatManager::track(WeaponPowerupComponent& balloon)
{
    dropFinished();
    if (balloonCount == kMaxBalloons)
        return false;
    balloons[balloonCount++] = &balloon;
    return true;
}

void BalloonSplatManager::forget(const WeaponPowerupComponent& balloon)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < balloonCount; ++i)
        if (balloons[i] != &balloon)
            balloons[kept++] = balloons[i];
    balloonCount = kept;
}

uint32_t BalloonSplatManager::popBalloonsNear(const qevo::QeVector4& point)
{
    WeaponPowerupComponent* near[kMaxBalloons];
    uint32_t nearCount = 0;
    const float reach = popRadius * popRadius;
    for (uint32_t i = 0; i < balloonCount; ++i) {
        const qevo::QeVector4 apart = qevo::qeVec4Subtract(balloons[i]->getPosition(), point);
        if (balloons[i]->isActive() && qevo::qeVec3Dot(apart, apart) <= reach)
            near[nearCount++] = balloons[i];
    }
    for (uint32_t i = nearCount; i-- > 0;)
        near[i]->kill();
    dropFinished();
    return nearCount;
}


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
