// The trophy's touch test, take and re-arm.
#include "gameplay/race/TrophyTouchRules.h"

#include "gameplay/race/RaceSystems.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace game;

// Checks the trophy rules as plain functions on a TrophyState, with no race or bus. The touch test
// is a table of separate decisions, each on a fresh trophy; taking and re-arming then run one
// after the other on a single trophy, so later expectations build on the earlier calls.
TEST(TrophyTouchRules, WhoMayTakeTheTrophy)
{
    struct Case {
        const char* what;
        bool hasKart;
        TrophyKartFacts kart;
        bool systemCheck;
        int32_t state;
        float minDistance;
        bool expect;
    };
    const TrophyKartFacts free = {false, false, 0, 0.0f};
    // The third fact is the position from 0, so 11 is the 12th kart, which needs a gap within the
    // distance: 9 passes 10, and 11 does not. A NaN gap is refused, and a distance of 0 refuses
    // even a gap of 0. State 4 refuses only when the system's check is on.
    const Case cases[] = {
        {"no kart", false, free, true, 1, 10.0f, false},
        {"blocked kart", true, {true, false, 0, 0.0f}, false, 1, 10.0f, false},
        {"free kart, state 1", true, free, true, 1, 10.0f, true},
        {"states 2, 3 and 6 too", true, free, true, 6, 10.0f, true},
        {"carried (state 4)", true, free, true, 4, 10.0f, false},
        {"state 4 without the system's check", true, free, false, 4, 10.0f, true},
        {"already held by the kart", true, {false, true, 0, 0.0f}, true, 1, 10.0f, false},
        {"12th within the distance", true, {false, false, 11, 9.0f}, true, 1, 10.0f, true},
        {"12th beyond the distance", true, {false, false, 11, 11.0f}, true, 1, 10.0f, false},
        {"12th with no distance set", true, {false, false, 11, 0.0f}, true, 1, 0.0f, false},
        {"12th with a NaN gap", true, {false, false, 11, NAN}, true, 1, 10.0f, false},
        {"11th is never held back", true, {false, false, 10, 500.0f}, true, 1, 0.0f, true},
    };
    for (const Case& c : cases) {
        TrophyState trophy;
        trophy.state = c.state;
        EXPECT_EQ(trophyTouchAllowed(c.hasKart ? &c.kart : nullptr, c.systemCheck, trophy, c.minDistance), c.expect)
            << c.what;
    }
}

TEST(TrophyTouchRules, TakingAndRearming)
{
    RaceSystemVFXSpawner effects;
    TrophyState trophy;
    trophy.timer = 3.0f;
    trophyTake(trophy, 7, 0.5f, &effects);
    EXPECT_EQ(trophy.state, 4);
    EXPECT_EQ(trophy.holder, 7u);
    EXPECT_EQ(trophy.timer, 0.0f);
    EXPECT_EQ(trophy.carryScale, 0.5f);
    EXPECT_EQ(effects.getSpawnCount(3), 1u);

    trophy.timer = 2.0f;
    trophyRearm(trophy, true, &effects);
    EXPECT_EQ(trophy.state, 1);
    // 12 means no holder, as karts are numbered 0 to 11.
    EXPECT_EQ(trophy.holder, 12u);
    EXPECT_EQ(trophy.timer, 0.0f);
    EXPECT_EQ(effects.getSpawnCount(0), 1u);
    EXPECT_NE(trophy.effectHandle, 0u);
    EXPECT_EQ(trophy.soundStarts, 2u) << "again at the listener-relative position";
    // Null effects are accepted. With false the sound starts once, taking the count from 2 to 3;
    // with true it started twice.
    trophyRearm(trophy, false, nullptr);
    EXPECT_EQ(trophy.soundStarts, 3u);
}
