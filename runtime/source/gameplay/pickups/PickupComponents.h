// The pickups that the pickup race system owns on the track: the pickup base (state, respawn
// timer, the spawn point it belongs to), the floating power-up pickup and the fuel pickup of the
// refuel mode. The fuel rules themselves are FuelPickupRules'. Update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
} // namespace qevo

namespace game {

class RaceSystemFuel;
class RaceSystemPickup;
class RaceSystemVFXSpawner;
struct FuelPickupValues;

// Where the spawner placed its pickups: positions (x, y, z) by spawn index. Not owned.
struct PickupSpawnList {
    const float (*positions)[3];
    uint32_t count;
};

class PickupComponentBase : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PickupBase", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    enum State : int32_t { kStateIdle = 0, kStateAvailable = 1, kStateCollected = 3 };
    // Available again: state 1, respawn timer 0.
    virtual void reset();
    // The spawn point's position when the spawn list has the pickup's index, else the pickup's
    // own transform's; false (out untouched) when it has neither.
    bool getEffectPosition(float out[3]) const;

    int32_t state = kStateIdle;
    float respawnTimer = 0.0f; // seconds left
    float respawnTime = 0.0f;  // seconds, the stored full respawn time
    int32_t spawnIndex = -1;   // in the spawn list; -1 none
    const PickupSpawnList* spawnList = nullptr; // the spawner's; null without one
    RaceSystemPickup* system = nullptr;         // the registering system; not owned
};

class FloatingPowerupPickup : public PickupComponentBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "FloatPowerupPic", parent "PickupBase"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Collected and waiting: state 3, the respawn timer restarted from the stored time.
    void reset() override;
};

class FuelPickup : public PickupComponentBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "FuelPickup", parent "PickupBase"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // Kart `kartIndex` collects the pickup: the kart's tank gets "fuel.refuel_amount" /
    // "fuel.fuel_tank_capacity" of a tank through `fuel`'s refuelKart (0 for a capacity of 0), the pickup
    // enters state 3 collected, its respawn timer takes "fuel.respawn_time" and effect kind 16
    // is spawned at its place. `fuel` and `effects` may be null. Answers the fraction given.
    float collect(uint32_t kartIndex, const FuelPickupValues& values, RaceSystemFuel* fuel, RaceSystemVFXSpawner* effects);
    // The race system's release for a kart: clears the collected flag; true only in state 3 for
    // the kart that collected it.
    bool release(uint32_t kartIndex);
    // Clears the second marker, then the base's reset; the reappear sound plays.
    void reset() override;
    ~FuelPickup() override;

    // The pickup's sound game object (made at its first sound, released with the pickup) and
    // game sounds 222 (reappear) and 223 (taken); a sound without an entry in the game's
    // sound-cue table stays invalid and silent.
    qevo::QeSoundGameObjectRef sound;
    qevo::QeSoundEventDescriptionHandle reappearSound, takenSound;

    bool collected = false;
    uint32_t collector = 12; // the collecting kart's index; 12 none
    float amount = 0.0f;     // the spawn progress
    bool marker = false;     // the second marker reset clears
    uint32_t effectHandle = 0;

private:
    void playSound(qevo::QeSoundEventDescriptionHandle& event);
};

// Links the "FloatPowerupPickup" and "FuelPickup" factories into `list` over `pool`, owned by
// `system`; the first error.
qevo::QEerrno registerPickupComponents(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool, RaceSystemPickup* system);

} // namespace game
