// Trophy touch test, take and re-arm.
#include "gameplay/race/TrophyTouchRules.h"

#include "gameplay/race/RaceSystems.h"

namespace game {

bool trophyTouchAllowed(const TrophyKartFacts* kart, bool systemCheck, const TrophyState& trophy, float minDistanceToScore)
{
    if (kart == nullptr || kart->blocked)
        return false;
    if (systemCheck) {
        if (kart->holdsTrophy)
            return false;
        const int32_t s = trophy.state;
        // These are kSpawning, kOnTrack, kDropping and kDying of TrophyComponent::State, the same
        // four in which poll() lets karts ask.
        if (s != 1 && s != 2 && s != 3 && s != 6)
            return false;
    }
    // With a minimum distance of 30, a gap of 25 passes and a gap of 31 is refused. Other
    // positions skip this test.
    if (kart->positionIndex == 11) {
        // NaN distances fail both comparisons the same way as an out-of-range gap.
        if (!(minDistanceToScore > 0.0f) || !(kart->gapToKartAhead <= minDistanceToScore))
            return false;
    }
    return true;
}

// The position is left as it is: TrophyComponent::beginFlightToCollector() reads it as the start
// of the flight.
void trophyTake(TrophyState& trophy, uint32_t kartIndex, float carryScale, RaceSystemVFXSpawner* effects)
{
    trophy.carryScale = carryScale;
    trophy.state = 4;
    trophy.timer = 0.0f;
    trophy.holder = kartIndex;
    if (effects != nullptr)
        effects->spawnEffect(3, trophy.position);
}

void trophyRearm(TrophyState& trophy, bool positionedSound, RaceSystemVFXSpawner* effects)
{
    trophy.state = 1;
    trophy.holder = 12;
    trophy.timer = 0.0f;
    if (effects != nullptr)
        trophy.effectHandle = effects->spawnEffect(0, trophy.position);
    // A running count rather than a flag, so restarts add up until they are picked up.
    trophy.soundStarts += positionedSound ? 2 : 1;
}

} // namespace game
