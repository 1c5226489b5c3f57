// The fuel pickup: the tank fraction it gives, the divisor rule and its release.
#include "gameplay/pickups/FuelPickupRules.h"

#include "runtime/source/databases/DatabaseTestValues.h"

#include <gtest/gtest.h>

using namespace game;

TEST(FuelPickupRules, GivesAFractionOfATank)
{
    struct Case {
        float refuel, capacity, expect;
    };
    const Case cases[] = {{25.0f, 100.0f, 0.25f}, {25.0f, 0.0f, 0.0f}, {10.0f, 40.0f, 0.25f}};
    for (const Case& c : cases) {
        FuelPickupState pickup;
        const FuelPickupValues values = {c.refuel, c.capacity, 2.0f, 1.0f, 8.0f};
        EXPECT_FLOAT_EQ(fuelPickupCollect(pickup, 4, values), c.expect) << c.capacity;
        EXPECT_EQ(pickup.state, 3);
        EXPECT_TRUE(pickup.collected);
        EXPECT_EQ(pickup.respawnTimer, 8.0f);
    }
    FuelPickupState pickup;
    pickup.amount = 1.0f;
    fuelPickupCollect(pickup, 0, {1.0f, 1.0f, 0.0f, 1.0f, 0.0f});
    EXPECT_EQ(pickup.amount, 1.0f); // a spawn time of 0 divides to 0
}

TEST(FuelPickupRules, TheShrinkStartsFromTheSizeThePickupHad)
{
    struct Case {
        float grownFor, spawnTime, despawnTime, shrinkStart;
    };
    const Case cases[] = {
        {1.0f, 2.0f, 3.0f, 1.5f}, // half grown: half the despawn time is left to shrink
        {2.0f, 2.0f, 3.0f, 0.0f}, // fully grown: the whole shrink
        {0.0f, 2.0f, 3.0f, 3.0f}, // not grown at all: nothing left to shrink
        {5.0f, 2.0f, 0.5f, 0.0f}, // past the spawn time counts as grown
        {1.0f, 2.0f, 0.0f, 0.0f}, // no despawn time
    };
    for (const Case& c : cases) {
        FuelPickupState pickup;
        pickup.amount = c.grownFor;
        fuelPickupCollect(pickup, 0, {25.0f, 100.0f, c.spawnTime, c.despawnTime, 1.0f});
        EXPECT_FLOAT_EQ(pickup.amount, c.shrinkStart) << c.grownFor << " of " << c.spawnTime << ", despawn " << c.despawnTime;
        EXPECT_GE(pickup.amount, 0.0f);
        EXPECT_LE(pickup.amount, c.despawnTime);
    }
}

TEST(FuelPickupRules, ReleaseAnswersTheCollectingKartInState3)
{
    FuelPickupState pickup;
    EXPECT_FALSE(fuelPickupRelease(pickup, 12));
    fuelPickupCollect(pickup, 5, {25.0f, 100.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_FALSE(fuelPickupRelease(pickup, 4));
    EXPECT_FALSE(pickup.collected);
    EXPECT_TRUE(fuelPickupRelease(pickup, 5));
    pickup.state = 1;
    EXPECT_FALSE(fuelPickupRelease(pickup, 5));
}

TEST(FuelPickupRules, ReadsTheProjectsTuning)
{
    dbtest::ContentValues values;
    values.loadProject();
    const FuelPickupValues v = FuelPickupValues::read();
    EXPECT_GT(v.refuelAmount, 0.0f);
    EXPECT_GT(v.tankCapacity, 0.0f);
    EXPECT_GT(v.spawnTime, 0.0f);
    EXPECT_GT(v.respawnTime, 0.0f);
}
