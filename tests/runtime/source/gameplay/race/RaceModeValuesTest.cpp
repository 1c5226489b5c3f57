// The race-mode tuning handles: bound from the project's tuning set, and 0 where a value is
// missing.
#include "gameplay/race/RaceModeValues.h"

#include "game_values/GameValue.h"
#include "runtime/source/databases/DatabaseTestValues.h"

#include <gtest/gtest.h>

using namespace game;

// Both tests load values into a local ContentValues, bind the handles, then read through them, so
// loading has to come before binding.
TEST(RaceModeValues, AMissingValueReadsZero)
{
    dbtest::ContentValues values;
    values.load({"gates.inactiveOffset float 2.5\n"});
    bindGatesValues();
    // A key absent from the loaded set still gets a non-null handle. ASSERT stops the test here
    // rather than dereferencing null on the next line.
    ASSERT_NE(gatesValues().pointsForStar, nullptr);
    EXPECT_EQ(gatesValues().pointsForStar->asInt(), 0);
    EXPECT_FLOAT_EQ(gatesValues().inactiveOffset->asFloat(), 2.5f);
}

TEST(RaceModeValues, TheProjectsTuningHasEveryKey)
{
    dbtest::ContentValues values;
    values.loadProject();
    bindGatesValues();
    bindCatchTheTrophyValues();
    const GatesValueHandles& g = gatesValues();
    const GameValue* gates[] = {g.inactiveOffset, g.pointAllocation, g.colours[0], g.colours[1], g.colours[2],
                                g.activationTime, g.initialStageIncreaseTime, g.stageIncreaseTime,
                                g.minimumTimeBetweenGates, g.pointsForStar, g.starsUseMultiplier,
                                g.twelfthPlaceScoringDistance};
    // Checks the payload, not the number, because a missing key also reads as 0.
    for (const GameValue* value : gates)
        EXPECT_NE(value->getPayload(), nullptr);
    for (uint32_t i = 0; i < CatchTheTrophyValueHandles::kCount; ++i)
        EXPECT_NE(catchTheTrophyValues().values[i]->getPayload(), nullptr) << kCatchTheTrophyKeys[i];
    // Modes 3 to 6 have a points-to-win key; 2 and 7, just outside that range, must give nullptr.
    for (int32_t mode = 3; mode <= 6; ++mode)
        EXPECT_GT(getGameValue(pointsToWinKey(mode))->asInt(), 0) << mode;
    EXPECT_EQ(pointsToWinKey(2), nullptr);
    EXPECT_EQ(pointsToWinKey(7), nullptr);
}
