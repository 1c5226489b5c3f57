// The results screen's count of race points into championship totals, where "proceed" leads and
// which team pills show.
#include "gameplay/event_structure/ResultsCounting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace game;

// Walks one counter through its whole life: delay, ticks, finish, idle. The signal returned by
// each update shows the phase, with nullptr while waiting and again once the count is over.
TEST(ResultsCounting, ALongFrameNeverOvershootsTheTotal)
{
    ScoreResultRow rows[3];
    rows[0].points = 10.0f, rows[0].champPoints = 25.0f;
    rows[1].points = 1.0f, rows[1].champPoints = 7.0f;
    rows[2].points = 0.0f, rows[2].champPoints = 3.0f;
    ResultsCounter counter;
    // At this rate a 0.15 s frame is worth slightly more than row 1 holds but far less than row 0
    // holds, so one step shows both the clamped and the unclamped move.
    counter.countRate = 7.0f;
    counter.startDelay();
    EXPECT_EQ(counter.update(1.0f, rows, 3, kCountPointsIntoChampionship, false), nullptr);
    EXPECT_EQ(counter.update(0.5f, rows, 3, kCountPointsIntoChampionship, false), nullptr) << "the delay ends";
    EXPECT_EQ(rows[0].points, 10.0f) << "nothing moves in the frame the delay ends";
    // 0.15 s at 7 points a second is 1.05: the one-point row ends on its total, not above it.
    EXPECT_STREQ(counter.update(0.15f, rows, 3, kCountPointsIntoChampionship, false), "point_tick");
    EXPECT_EQ(rows[1].points, 0.0f);
    EXPECT_EQ(rows[1].champPoints, 8.0f);
    EXPECT_FLOAT_EQ(rows[0].champPoints, 26.05f);
    // Row 0 still holds 8.95 points here, while 10 s at 7 a second allows 70. Only the 8.95 may
    // move, giving 25 + 10 = 35.
    EXPECT_STREQ(counter.update(10.0f, rows, 3, kCountPointsIntoChampionship, false), "point_tick");
    EXPECT_EQ(rows[0].champPoints, 35.0f) << "a long frame moves what is left";
    EXPECT_EQ(rows[2].champPoints, 3.0f) << "a row without points stays";
    // The finish comes one update after the last points moved, from an update that finds nothing
    // left to move.
    EXPECT_STREQ(counter.update(0.1f, rows, 3, kCountPointsIntoChampionship, false), "point_finish");
    EXPECT_FALSE(counter.isCounting());
    EXPECT_EQ(counter.update(0.1f, rows, 3, kCountPointsIntoChampionship, false), nullptr);
    EXPECT_EQ(counter.stage, 0) << "not the first event: the standings follow";

    // The team base: championship points move into the base.
    ScoreResultRow team;
    // 2.5 + 4.0 makes 6.5, and the base drops to 6 when the championship points reach zero. The
    // step of 100 empties the row in one call.
    team.champPoints = 2.5f, team.champBase = 4.0f;
    EXPECT_TRUE(countResultPoints(&team, 1, 100.0f, kCountChampionshipIntoBase));
    EXPECT_EQ(team.champPoints, 0.0f);
    EXPECT_EQ(team.champBase, 6.0f) << "its floor once emptied";
    EXPECT_FALSE(countResultPoints(&team, 1, 1.0f, kCountNothing));
}

TEST(ResultsCounting, TheFirstEventsCountSkipsTheStandings)
{
    ScoreResultRow row;
    row.points = 1.0f;
    ResultsCounter counter;
    // Even a delay of zero uses up one update, so the 0 s update below moves nothing and the point
    // goes over in the one after it.
    counter.countDelay = 0.0f;
    counter.startDelay();
    counter.update(0.0f, &row, 1, kCountPointsIntoChampionship, true);
    EXPECT_STREQ(counter.update(1.0f, &row, 1, kCountPointsIntoChampionship, true), "point_tick");
    EXPECT_STREQ(counter.update(1.0f, &row, 1, kCountPointsIntoChampionship, true), "point_finish");
    // The stage advances with the finish signal because the last argument was true; the test above
    // passes false and stays at 0.
    EXPECT_EQ(counter.stage, 1);
    EXPECT_STREQ(resultsProceedSignal(counter.stage, false, true, false, false), "to_next_screen")
        << "after the first race of a championship no standings";
}

TEST(ResultsCounting, WhereProceedLeads)
{
    struct Case {
        int32_t stage;
        bool teams, championship, scoreMode;
        const char* signal;
    };
    // Rows that differ in a single flag pin down what that flag decides. With teams and no
    // championship, score mode alone turns "setup_stage_2" into "to_next_screen" at stage 0; in a
    // team championship it alone rules out "setup_stage_3" at stage 1.
    const Case cases[] = {
        {0, false, false, false, "to_next_screen"}, {0, false, true, true, "setup_stage_2"},
        {0, true, true, true, "setup_stage_2"},     {0, true, false, false, "setup_stage_2"},
        {0, true, false, true, "to_next_screen"},   {1, false, true, false, "to_next_screen"},
        {1, true, false, false, "to_next_screen"},  {1, true, true, true, "to_next_screen"},
        {1, true, true, false, "setup_stage_3"},    {2, true, true, false, "to_next_screen"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(resultsProceedSignal(c.stage, c.teams, c.championship, c.scoreMode, false), c.signal)
            << "stage " << c.stage << " teams " << c.teams << " championship " << c.championship << " score "
            << c.scoreMode;
    // The same stage and flags lead to "to_next_screen" in the first row above, so the last
    // argument alone silences the signal.
    EXPECT_EQ(resultsProceedSignal(0, false, false, false, true), nullptr) << "a client ignores proceed";

    EXPECT_EQ(resultsCountOf(0, false, false), kCountPointsIntoChampionship);
    // With teams, the third argument decides when the base count runs: at stage 0 if it is true,
    // otherwise at stage 1, with nothing counted at stage 0.
    EXPECT_EQ(resultsCountOf(0, true, true), kCountChampionshipIntoBase);
    EXPECT_EQ(resultsCountOf(1, true, false), kCountChampionshipIntoBase);
    EXPECT_EQ(resultsCountOf(0, true, false), kCountNothing);
    EXPECT_EQ(resultsCountOf(2, false, false), kCountNothing);
}

TEST(ResultsCounting, ThePillsOfTheTeamsRanked)
{
    // One character per place, so a failure prints the whole pattern of pills at once.
    std::string shown;
    for (uint32_t place = 1; place <= 6; ++place)
        shown += resultsPillShown(2, 3, place) ? '1' : '0';
    EXPECT_EQ(shown, "111000") << "three teams leave pill_4 and beyond";
    EXPECT_FALSE(resultsPillShown(2, 4, 1)) << "the rankings must hold the mode's team count";
    EXPECT_FALSE(resultsPillShown(0, 0, 1));
    EXPECT_TRUE(resultsPillShown(4, 6, 6));
    EXPECT_FALSE(resultsPillShown(5, 6, 1));
    // Places count from 1, so place 0 has no pill.
    EXPECT_FALSE(resultsPillShown(1, 2, 0));
}
