// The object spawner table: a slot's spawner places its listed objects at its spawn points and
// takes them off again; bad slots, types, repeats and a full list are refused.
#include "gameplay/pickups/PickupSystems.h"

#include "gameplay/pickups/PickupComponents.h"

#include <gtest/gtest.h>

using namespace game;

TEST(SpawnerSystem, ASlotPlacesItsObjectsAtItsSpawnPointsAndTakesThemOff)
{
    SpawnerSystem spawner;
    const float positions[2][3] = {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}};
    const PickupSpawnList points = {positions, 2};
    FuelPickup pickups[3];
    ASSERT_EQ(spawner.setSpawnPoints(SpawnerSystem::kSlotRefuel, &points), qevo::QE_OK);
    for (FuelPickup& pickup : pickups)
        ASSERT_EQ(spawner.addObject(SpawnerSystem::kSlotRefuel, &pickup), qevo::QE_OK);

    ASSERT_EQ(spawner.createAt(SpawnerSystem::kSlotRefuel, SpawnerSystem::kObjectFuelPickup, 8), qevo::QE_OK);
    EXPECT_EQ(spawner.getPlacedCount(SpawnerSystem::kSlotRefuel), 2u) << "one object a spawn point";
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(pickups[i].state, PickupComponentBase::kStateAvailable);
        float at[3];
        ASSERT_TRUE(pickups[i].getEffectPosition(at));
        EXPECT_EQ(at[0], positions[i][0]);
    }
    EXPECT_EQ(pickups[2].state, PickupComponentBase::kStateIdle);
    EXPECT_EQ(spawner.createAt(SpawnerSystem::kSlotRefuel, SpawnerSystem::kObjectFuelPickup, 8), qevo::QE_EEXIST);

    spawner.destroyAt(SpawnerSystem::kSlotRefuel);
    EXPECT_FALSE(spawner.isCreated(SpawnerSystem::kSlotRefuel));
    EXPECT_EQ(pickups[0].state, PickupComponentBase::kStateIdle);
    EXPECT_EQ(pickups[0].spawnIndex, -1);
    spawner.destroyAt(SpawnerSystem::kSlotRefuel); // nothing left to do
    ASSERT_EQ(spawner.createAt(SpawnerSystem::kSlotRefuel, SpawnerSystem::kObjectFuelPickup, 1), qevo::QE_OK);
    EXPECT_EQ(spawner.getPlacedCount(SpawnerSystem::kSlotRefuel), 1u) << "at most the count asked for";
}

TEST(SpawnerSystem, RefusesBadSlotsTypesAndAFullList)
{
    SpawnerSystem spawner;
    struct Case {
        uint32_t slot, type;
        qevo::QEerrno expect;
    } const cases[] = {
        {SpawnerSystem::kSlots, 0, qevo::QE_EINVAL},
        {0, SpawnerSystem::kObjectTypeCount, qevo::QE_EINVAL},
        {SpawnerSystem::kSlots - 1, SpawnerSystem::kObjectTypeCount - 1, qevo::QE_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spawner.createAt(c.slot, c.type, 1), c.expect) << c.slot << " " << c.type;
    EXPECT_EQ(spawner.setSpawnPoints(SpawnerSystem::kSlots, nullptr), qevo::QE_EINVAL);
    FuelPickup pickup;
    EXPECT_EQ(spawner.addObject(SpawnerSystem::kSlots, &pickup), qevo::QE_EINVAL);
    EXPECT_EQ(spawner.addObject(0, nullptr), qevo::QE_EINVAL);
    for (uint32_t i = 0; i < SpawnerSystem::kObjectsPerSlot; ++i)
        ASSERT_EQ(spawner.addObject(0, &pickup), qevo::QE_OK);
    EXPECT_EQ(spawner.addObject(0, &pickup), qevo::QE_ENOMEM);
    EXPECT_EQ(spawner.createAt(0, 0, 4), qevo::QE_OK) << "no spawn points: nothing placed";
    EXPECT_EQ(spawner.getPlacedCount(0), 0u);
}
