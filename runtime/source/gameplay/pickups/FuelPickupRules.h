// The fuel pickup's collect and release rules, apart from the component that carries them: what
// a collecting kart is given, how the pickup's amount and timers change, and which release the
// refuel race system answers. Divisions by tuning values follow the divisor rule (0, never an
// infinity).
#pragma once
#include <cstdint>

namespace game {

struct FuelPickupValues {
    float refuelAmount;     // "fuel.refuel_amount"
    float tankCapacity;     // "fuel.fuel_tank_capacity"
    float spawnTime;        // "fuel.spawn_time"
    float despawnTime;      // "fuel.despawn_time"
    float respawnTime;      // "fuel.respawn_time"
    static FuelPickupValues read(); // missing values read 0
};

struct FuelPickupState {
    int32_t state = 1;
    bool collected = false;
    uint32_t collector = 12; // the collecting kart's index; 12 none
    float amount = 0.0f;     // a, the pickup's spawn progress
    float respawnTimer = 0.0f;
};

// Collects the pickup for kart `kartIndex` and answers the fraction of a tank it gives.
float fuelPickupCollect(FuelPickupState& pickup, uint32_t kartIndex, const FuelPickupValues& values);
// Clears the collected flag; true only in state 3 for the collecting kart.
bool fuelPickupRelease(FuelPickupState& pickup, uint32_t kartIndex);

} // namespace game
