/*
 * Keeps two independent records for a race: the list of launched balloons and a splat countdown
 * for each player slot. The list has no gaps and keeps launch order; track adds to it, forget and
 * dropFinished close it up, and popBalloonsNear kills from it. A timer of exactly 0 means that a
 * slot has no splat, and onKartHit, update and clearSlot all rely on that to set and clear the
 * player's flag once per splat.
 */
#include "gameplay/weapons/types/BalloonSplatManager.h"

#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "gameplay/weapons/WeaponTypes.h"
#include "gameplay/weapons/types/TrapTuning.h"
#include "kart/component/Kart.h"

namespace game {

namespace {

constexpr uint32_t kSplatSeedMix = 0x9E3779B9u;

PlayerRaceData* raceDataOf(const Player* player)
{
    return player != nullptr ? player->raceData : nullptr;
}

} // namespace

void BalloonSplatManager::dropFinished()
{
    uint32_t kept = 0;
    // Closes the list up in place; kept never runs ahead of i, so no entry is overwritten before
    // it is read.
    for (uint32_t i = 0; i < balloonCount; ++i)
        if (balloons[i]->isActive())
            balloons[kept++] = balloons[i];
    balloonCount = kept;
}

bool BalloonSplatManager::track(WeaponPowerupComponent& balloon)
{
    // Other weapons that keep a balloon-like kind (the smoke screen) are never popped with them.
    if (balloon.kind != kWeaponBalloon)
        return false;
    // Dropping finished balloons first frees their places before the test for a full list.
    dropFinished();
    for (uint32_t i = 0; i < balloonCount; ++i)
        if (balloons[i] == &balloon)
            return true;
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
    // The balloons are gathered first and killed afterwards, because a balloon's onKill calls
    // forget, which shifts the list under a running loop. The array is as long as the list and
    // cannot overflow.
    WeaponPowerupComponent* near[kMaxBalloons];
    uint32_t nearCount = 0;
    const float reach = popRadius * popRadius;
    for (uint32_t i = 0; i < balloonCount; ++i) {
        const qevo::QeVector4 apart = qevo::qeVec4Subtract(balloons[i]->getPosition(), point);
        if (balloons[i]->isActive() && balloons[i]->kind == kWeaponBalloon && qevo::qeVec3Dot(apart, apart) <= reach)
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

void BalloonSplatManager::onKartHit(Kart& victim)
{
    ++figures.hits;
    Player* player = victim.getPlayer();
    // A kart without a player gets the out-of-range slot: the hit and the sound count, but no
    // timer or flag changes.
    const uint32_t slot = player != nullptr ? player->assignedKartIndex : kPlayers;
    if (slot < kPlayers) {
        // Must be tested before the timer is written below; a renewed hit finds it running and
        // leaves the flag alone.
        if (splatTimers[slot] == 0.0f) {
            splatted[slot] = player;
            if (PlayerRaceData* data = raceDataOf(player))
                data->splatted = 1;
            ++figures.flagsSet;
        }
        if (player->getKind() == Player::eTypeProfile && player->getLocalIndex() >= 0)
            spawnScreenSplat(victim);
        const float lifetime = tuning != nullptr ? tuning->particleLifetime : 0.0f;
        const float variance = tuning != nullptr ? tuning->particleLifetimeVariance : 0.0f;
        // The variance is added whole and not drawn: 4 s with a variance of 0.25 gives 5 s every
        // time.
        splatTimers[slot] = lifetime + variance * lifetime;
    }
    ++figures.sounds;
}

// The clump's size and place come from a generator seeded per splat from the race seed, so a
// race's splats repeat with its seed.
void BalloonSplatManager::spawnScreenSplat(const Kart& victim)
{
    (void)victim;
    // figures.drawn rises at the end of this method, so each splat of a race gets its own seed.
    random.seed(raceSeed * kSplatSeedMix + figures.drawn + 1);
    const float v = tuning != nullptr ? tuning->clumpRadiusVariance : 0.0f;
    const float clump = tuning != nullptr ? tuning->clumpRadius : 0.0f;
    // The range is lopsided: a radius of 0.5 with a variance of 0.4 gives 0.4 to 0.7.
    const float radius = clump * random.rangeFloat(1.0f - 0.5f * v, 1.0f + v);
    const SplatExtents& box = extents[layout < kSplatLayoutCount ? layout : kSplatLayoutSingle];
    // A penetration of 0 keeps the whole clump inside the box, and 1 lets its centre reach the
    // edge. With radius 0.3 and penetration 0.5 the inset is 0.15, so x runs from -0.85 to 0.85 in
    // the single layout.
    const float inset = (1.0f - (tuning != nullptr ? tuning->edgePenetration : 0.0f)) * radius;
    const float x = random.rangeFloat(box.left + inset, box.right - inset);
    const float y = random.rangeFloat(box.bottom + inset, box.top - inset);
    lastSplat = qevo::QeVector4{x, y, 0.0f, 1.0f};
    ++figures.drawn;
}

void BalloonSplatManager::clearSlot(uint32_t slot)
{
    if (splatted[slot] != nullptr) {
        if (PlayerRaceData* data = raceDataOf(splatted[slot]))
            data->splatted = 0;
        ++figures.flagsCleared;
    }
    splatted[slot] = nullptr;
    splatTimers[slot] = 0.0f;
}

void BalloonSplatManager::update(float timeStep)
{
    for (uint32_t slot = 0; slot < kPlayers; ++slot) {
        // Idle slots are passed over, so clearSlot runs once for each splat that ends.
        if (splatTimers[slot] == 0.0f)
            continue;
        splatTimers[slot] -= timeStep;
        if (splatTimers[slot] <= 0.0f)
            clearSlot(slot);
    }
}

void BalloonSplatManager::resetAll()
{
    for (uint32_t slot = 0; slot < kPlayers; ++slot)
        clearSlot(slot);
}

} // namespace game
