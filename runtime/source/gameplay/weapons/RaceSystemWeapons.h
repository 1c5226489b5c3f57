// The weapon race system. So far its pools and its weapon lists by kind, each weapon known by its
// object's id (list 1 holds the homing projectiles); the weapon components themselves, their
// movement and hits come with the weapons.
#pragma once
#include "base/core/containers/QeArray.h"
#include "gameplay/race/RaceGameSubsystem.h"

namespace game {

class RaceSystemWeapons : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemWeapo", parent RaceGameSubsystem
    static const GameSubsystemPools pools;        // "POWERUP", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint32_t kListCount = 11;
    static constexpr uint32_t kHomingList = 1;

    ~RaceSystemWeapons() override;
    qevo::QEerrno initialise() override; // the pools (14, recorded), then the lists (12)
    qevo::QEerrno shutdown() override;

    // Files a live weapon under its list: 0; 22 for a list beyond the last, 12 when full, 14
    // before initialise.
    qevo::QEerrno addWeapon(uint32_t list, const uint8_t objectId[16]);
    // Destroys every weapon of the list whose object has that id; how many went.
    uint32_t destroyWeaponsOfObject(uint32_t list, const uint8_t objectId[16]);
    uint32_t getWeaponCount(uint32_t list) const;

private:
    struct WeaponRecord {
        uint32_t list;
        uint8_t objectId[16];
    };
    qevo::QeIAllocPool* taken[2] = {};
    qevo::QeArray<WeaponRecord>* weapons = nullptr; // from "SYSTEM_MODULES"
};

} // namespace game
