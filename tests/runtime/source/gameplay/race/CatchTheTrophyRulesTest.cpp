// The Catch The Trophy rules: which hits drop trophies, what a drop takes and leaves, the weight
// factor, the spawn window past the line and the flashing before a trophy's end.
#include "gameplay/race/CatchTheTrophyRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace game;

TEST(CatchTheTrophyRules, OnlyBalloonsAndRainCloudsLeaveTheTrophiesOn)
{
    // Kinds 11 and 16 are the numbers the hat tests also use for the balloon and the rain cloud.
    for (uint32_t kind = 0; kind < 18; ++kind)
        EXPECT_EQ(trophyHitDropsTrophies(kind), kind != 11 && kind != 16) << kind;
}

TEST(CatchTheTrophyRules, ADropTakesItsShareCappedAndNeverMoreThanTheKartHas)
{
    struct Case {
        int32_t score;
        float percent;
        int32_t value, maxDropped, startPoints;
        uint32_t count;
        int32_t total, lost;
    };
    // The total is count times value, and the loss is that total held to the score. Half a trophy
    // counts as a whole one: 25 points in tens give 3, 15 give 2. The start points are 10 in every
    // row, so this table does not show their effect.
    const Case cases[] = {
        {0, 50.0f, 10, 5, 10, 0, 0, 0},      // no points: nothing
        {-20, 50.0f, 10, 5, 10, 0, 0, 0},
        {100, 25.0f, 10, 5, 10, 3, 30, 30},  // 25 points in trophies of 10: three
        {100, 100.0f, 10, 3, 10, 3, 30, 30}, // capped at 3 x 10
        {15, 100.0f, 10, 5, 10, 2, 20, 15},  // two trophies of 10, but the kart had 15
        {100, 25.0f, 0, 5, 10, 0, 0, 0},     // a value of 0 drops nothing and ends
        {100, 25.0f, -5, 5, 10, 0, 0, 0},
        {100, std::nanf(""), 10, 5, 10, 0, 0, 0},
        {7, 10.0f, 10, 5, 10, 0, 0, 0},      // 0.7 truncates to nothing
    };
    for (const Case& c : cases) {
        const TrophyDrop drop = planTrophyDrop(c.score, c.percent, c.value, c.maxDropped, c.startPoints);
        EXPECT_EQ(drop.count, c.count) << c.score << " " << c.value;
        EXPECT_EQ(drop.total, c.total) << c.score << " " << c.value;
        EXPECT_EQ(drop.lost, c.lost) << c.score << " " << c.value;
        // A negative score counts as 0 here, so a kart below zero may lose nothing.
        EXPECT_LE(drop.lost, std::max(c.score, 0));
        for (uint32_t i = 0; i < drop.count; ++i)
            EXPECT_EQ(drop.values[i], c.value);
    }
}

TEST(CatchTheTrophyRules, TheWeightFactorOnlyFalls)
{
    float factor = 1.0f;
    const float curve[] = {1.2f, 0.9f, 0.95f, 0.7f, 0.8f};
    const float expected[] = {1.0f, 0.9f, 0.9f, 0.7f, 0.7f};
    for (int i = 0; i < 5; ++i) {
        // Each result is the next call's input, which is what holds the factor down: after 0.9 the
        // curve's 0.95 changes nothing, and 0.7 then lowers it.
        factor = trophyWeightFactor(factor, curve[i], 1.0f);
        EXPECT_FLOAT_EQ(factor, expected[i]) << i;
    }
    EXPECT_FLOAT_EQ(trophyWeightFactor(1.0f, 0.5f, 1.5f), 0.75f) << "scaled by the modifier";
}

TEST(CatchTheTrophyRules, AWindowPastTheLineUsesTheSpawnPointsAfterIt)
{
    const float distances[] = {20.0f, 150.0f, 480.0f, 900.0f, 980.0f};
    uint32_t out[8];
    // The window runs from 100 to 200, so only 150 fits. A last spawn of -1 starts the walk at
    // index 0.
    uint32_t n = trophySpawnWindow(distances, 5, -1, 100.0f, 100.0f, 1000.0f, out, 8);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(out[0], 1u);
    // The window from 890 reaches 1040, which is 40 into the next lap. The indices come in walking
    // order from the last spawn, not sorted by distance.
    n = trophySpawnWindow(distances, 5, 2, 890.0f, 150.0f, 1000.0f, out, 8);
    ASSERT_EQ(n, 3u) << "900 and 980, then 20 past the line";
    EXPECT_EQ(out[0], 3u);
    EXPECT_EQ(out[1], 4u);
    EXPECT_EQ(out[2], 0u);
    n = trophySpawnWindow(distances, 5, 3, 890.0f, 100.0f, 1000.0f, out, 8);
    ASSERT_EQ(n, 1u) << "the walk starts after the last spawn: 900 is skipped";
    EXPECT_EQ(out[0], 4u);
    // A track length of 0 leaves nothing to wrap around, so the answer is no spawn points at all.
    EXPECT_EQ(trophySpawnWindow(distances, 5, -1, 0.0f, 100.0f, 0.0f, out, 8), 0u) << "no track";
}

TEST(CatchTheTrophyRules, ATrophyBlinksOnlyInItsLastFlashTime)
{
    const float life = 10.0f, flash = 2.0f;
    for (float t = 0.0f; t < 8.0f; t += 0.05f)
        EXPECT_TRUE(trophyFlashShown(life, flash, t, 10.0f, 1.0f)) << t;
    EXPECT_FLOAT_EQ(trophyFlashFraction(life, flash, 7.9f), -1.0f);
    // The flash starts at 10 - 2 = 8, so at 9 one of its two seconds has gone. Before it starts
    // the fraction is -1.
    EXPECT_FLOAT_EQ(trophyFlashFraction(life, flash, 9.0f), 0.5f);
    // n = trunc(t x 10): shown for n mod 4 of 0 or 1.
    std::vector<bool> shown;
    // The added 0.001 keeps t x 10 clear of whole numbers, where rounding could truncate 81 to 80.
    // The times give n of 80, 81, 82, 83 and 84.
    for (float t : {8.0f, 8.1f, 8.2f, 8.3f, 8.45f})
        shown.push_back(trophyFlashShown(life, flash, t + 0.001f, 10.0f, 1.0f));
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false, false, true}));
    // At 9.9 n is 99, and 99 mod 4 is 3, which would be hidden during a flash; the missing flash
    // time alone keeps it shown.
    EXPECT_TRUE(trophyFlashShown(life, 0.0f, 9.9f, 10.0f, 1.0f)) << "no flash time: never blinks";
}
