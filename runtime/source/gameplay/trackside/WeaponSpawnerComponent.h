// A track object that launches a weapon when its event graph says "SpawnWeapon": a shockwave
// from the object, owned by no kart, tuned by a record of the game values. Only a running race
// spawns. Update thread.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"
#include "game_values/GameValueCollection.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeEventComponent;
class QeIAllocPool;
class QeWorldObjectNode;
} // namespace qevo

namespace game {

class PowerupUseRequestPool;
class WeaponLauncher;

class WeaponSpawnerComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "WeaponSpawner", parent "GameComp"
    static constexpr uint32_t kNoWeapon = 9;
    static constexpr uint32_t kShockwave = 6;
    static constexpr uint32_t kTextBytes = 64;

    explicit WeaponSpawnerComponent(WeaponLauncher* weapons = nullptr) : weapons(weapons) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // "WeaponType", "Template", "InstancePath", "InstanceName"; the tuning record when all three
    // texts are given; the event component (2 without one) and "SpawnWeapon".
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;

    // The weapon type of a name, 0 to 8 in the weapon pools' order; 9 for any other text.
    static uint32_t weaponTypeOf(const char* name);
    // Nothing before the race runs or after it, or without a type; a shockwave is launched.
    void spawnWeapon();
    static void onSignal(void* self, uint32_t eventId, qevo::QeWorldObjectNode& node);

    uint32_t getWeaponType() const { return weaponType; }
    void setWeaponType(uint32_t type) { weaponType = type < kNoWeapon ? type : kNoWeapon; }
    bool hasTuning() const { return tuningFound; }

    // What the spawner reaches; each has a test override (-1, null: the game's).
    int32_t racePhase() const; // 0 before the start, 1 racing, 3 finished
    PowerupUseRequestPool* requestPool() const;
    int32_t racePhaseOverride = -1;
    PowerupUseRequestPool* requestsOverride = nullptr;
    uint32_t spawned = 0; // uses made (launched or not)

private:
    WeaponLauncher* weapons;
    uint32_t weaponType = kNoWeapon;
    GameValueCollection tuning;
    bool tuningFound = false;
    qevo::QeEventComponent* events = nullptr;
    uint8_t objectId[16] = {};
};

// "WeaponSpawner", made from `pool` for `weapons`.
qevo::QEerrno registerWeaponSpawnerType(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                        WeaponLauncher* weapons);
// Spawners made from now on have no weapon system when `weapons` was theirs (it shuts down).
void forgetWeaponSpawnerSystem(const WeaponLauncher* weapons);

} // namespace game
