// The homing projectile kill node against the weapon system's pools.
#include "gameplay/trackside/HomingProjectileKillNode.h"

#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "runtime/source/gameplay/weapons/WeaponTestRig.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace game;

// Triggers the kill node against live weapon pools. The node carries an object id, and trigger
// ends the active homing projectiles launched under that id and returns how many it ended. Four
// launches vary the launcher and the weapon, so two match on both.
TEST(HomingProjectileKillNode, KillsTheHomingProjectilesOfItsObject)
{
    EXPECT_TRUE(HomingProjectileKillNode::typeInfo.isA(&VisualScriptingSystemNode::typeInfo));
    // Bytes not listed are zero, so the two ids differ in their first three bytes.
    const uint8_t spawner[16] = {7, 7, 7};
    const uint8_t other[16] = {9};
    HomingProjectileKillNode node;
    memcpy(node.objectId, spawner, sizeof(node.objectId));
    {
        // A system that was never initialised gives a count of zero, not a failure.
        RaceSystemWeapons uninitialised;
        EXPECT_EQ(node.trigger(uninitialised), 0u) << "before initialise";
    }
    weapontest::WeaponsRig rig({kWeaponRicochetProjectile, kWeaponHomingProjectile}, 3);
    auto launchFrom = [&](uint32_t pool, const uint8_t* launcher) {
        PowerupUseRequest request;
        memcpy(request.launcherId, launcher, sizeof(request.launcherId));
        return rig.system.launchWeapon(pool, request);
    };
    WeaponPowerupComponent* first = launchFrom(kWeaponHomingProjectile, spawner);
    WeaponPowerupComponent* foreign = launchFrom(kWeaponHomingProjectile, other);
    WeaponPowerupComponent* second = launchFrom(kWeaponHomingProjectile, spawner);
    WeaponPowerupComponent* ricochet = launchFrom(kWeaponRicochetProjectile, spawner); // not a homing projectile
    EXPECT_EQ(node.trigger(rig.system), 2u);
    EXPECT_FALSE(first->isActive() || second->isActive());
    EXPECT_TRUE(foreign->isActive() && ricochet->isActive());
    // The killed projectiles are no longer active, so a second trigger finds nothing and does not
    // count them again.
    EXPECT_EQ(node.trigger(rig.system), 0u);
}
