// The homing projectile kill node against the weapon system's lists.
#include "gameplay/trackside/HomingProjectileKillNode.h"

#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace game;

TEST(HomingProjectileKillNode, DestroysTheHomingProjectilesOfItsObject)
{
    EXPECT_TRUE(HomingProjectileKillNode::typeInfo.isA(&VisualScriptingSystemNode::typeInfo));
    gametest::GameSystemTestHeaps heaps;
    heaps.setUp({"POWERUP", "SYSTEM_MODULES"});
    RaceSystemWeapons weapons;
    const uint8_t spawner[16] = {7, 7, 7};
    const uint8_t other[16] = {9};
    EXPECT_EQ(weapons.addWeapon(RaceSystemWeapons::kHomingList, spawner), qevo::QE_EFAULT) << "before initialise";
    weapons.setMemoryContexts(&heaps.table);
    ASSERT_EQ(weapons.initialise(), qevo::QE_OK);
    ASSERT_EQ(weapons.addWeapon(RaceSystemWeapons::kHomingList, spawner), qevo::QE_OK);
    ASSERT_EQ(weapons.addWeapon(RaceSystemWeapons::kHomingList, other), qevo::QE_OK);
    ASSERT_EQ(weapons.addWeapon(RaceSystemWeapons::kHomingList, spawner), qevo::QE_OK);
    ASSERT_EQ(weapons.addWeapon(0, spawner), qevo::QE_OK); // a ricochet from the same object stays
    EXPECT_EQ(weapons.addWeapon(RaceSystemWeapons::kListCount, spawner), qevo::QE_EINVAL);

    HomingProjectileKillNode node;
    memcpy(node.objectId, spawner, sizeof(node.objectId));
    EXPECT_EQ(node.trigger(weapons), 2u);
    EXPECT_EQ(weapons.getWeaponCount(RaceSystemWeapons::kHomingList), 1u);
    EXPECT_EQ(weapons.getWeaponCount(0), 1u);
    EXPECT_EQ(node.trigger(weapons), 0u);
    EXPECT_EQ(weapons.shutdown(), qevo::QE_OK);
}
