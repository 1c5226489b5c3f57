// What starts a weapon for a use that no kart made (a track's weapon spawner): the race's weapon
// system, seen only through this so track objects need not know it.
#pragma once
#include <cstdint>

namespace game {

struct PowerupUseRequest;
class WeaponPowerupComponent;

class WeaponLauncher {
public:
    // Starts a weapon of `pool` for the use; null when none is free.
    virtual WeaponPowerupComponent* launchWeapon(uint32_t pool, PowerupUseRequest& request) = 0;

protected:
    ~WeaponLauncher() = default;
};

} // namespace game
