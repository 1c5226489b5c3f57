// Fuel pickup rules.
#include "gameplay/pickups/FuelPickupRules.h"

#include "game_values/GameValue.h"
#include "game_values/GameValueDivide.h"

namespace game {

// A value missing from the table reads 0, which the divisions below then turn into a fraction of
// 0.
static float readFloat(const char* name)
{
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

FuelPickupValues FuelPickupValues::read()
{
    return {readFloat("fuel.refuel_amount"), readFloat("fuel.fuel_tank_capacity"), readFloat("fuel.spawn_time"),
            readFloat("fuel.despawn_time"), readFloat("fuel.respawn_time")};
}

float fuelPickupCollect(FuelPickupState& pickup, uint32_t kartIndex, const FuelPickupValues& values)
{
    const float fraction = divideByTuning(values.refuelAmount, values.tankCapacity);
    // The shrink timer starts where the pickup's size is now: (1 - grown) of the despawn time.
    float grown = divideByTuning(pickup.amount, values.spawnTime);
    // With spawn time 2 and despawn time 1, amount 0.5 is 0.25 grown and sets the timer to 0.75; a
    // fully grown pickup sets it to 0. The clamp keeps an amount beyond the spawn time from making
    // the timer negative.
    grown = grown < 0.0f ? 0.0f : (grown > 1.0f ? 1.0f : grown);
    pickup.amount = (1.0f - grown) * values.despawnTime;
    pickup.state = 3;
    pickup.collected = true;
    pickup.collector = kartIndex;
    pickup.respawnTimer = values.respawnTime;
    return fraction;
}

bool fuelPickupRelease(FuelPickupState& pickup, uint32_t kartIndex)
{
    // Cleared for whichever kart calls and in whatever state; the state and the collector's index
    // stay as they are.
    pickup.collected = false;
    return pickup.state == 3 && kartIndex == pickup.collector;
}

} // namespace game
