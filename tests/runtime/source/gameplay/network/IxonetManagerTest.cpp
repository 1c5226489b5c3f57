// The back-end manager's connection record, its repeatable generator and request runs.
#include "gameplay/network/NetworkSystems.h"

#include "base/core/QeObjectTypeInfo.h"

#include <gtest/gtest.h>

using namespace game;

TEST(IxonetManager, TheConnectionStartsDisconnectedWithAFixedSeed)
{
    IxonetManager first, second;
    qevo::QeRandom reference;
    reference.seed(0x12345678);
    EXPECT_EQ(first.getConnection().state, 0u);
    for (int i = 0; i < 4; ++i) {
        const uint32_t expect = reference.next();
        EXPECT_EQ(first.getConnection().random.next(), expect);
        EXPECT_EQ(second.getConnection().random.next(), expect);
    }
    for (uint32_t state : {0u, 1u, 2u, 3u}) {
        first.getConnection().state = state;
        EXPECT_EQ(first.isLoggedIn(), state == 3) << state;
    }
    EXPECT_STREQ(IxonetManager::typeInfo.getShortName(), "GameIxonetManag");
    EXPECT_EQ(IxonetManager::typeInfo.getParent(), &GameSubsystem::typeInfo);
}

TEST(IxonetManager, ARequestRunKeepsItsStartTime)
{
    IxonetRequestRun run;
    run.counter = 5;
    run.start(12.5f);
    EXPECT_TRUE(run.running);
    EXPECT_EQ(run.counter, 0u);
    run.stop();
    EXPECT_FALSE(run.running);
    EXPECT_EQ(run.getTime(), 12.5f);
}
