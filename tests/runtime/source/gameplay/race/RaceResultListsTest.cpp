// The result lists the results screen reads: entries in finishing order with their flags and
// points, the championship standings by total (ties keep the finishing order), and each team's
// members pointing at their own entries.
#include "gameplay/race/RaceResultLists.h"

#include "game_event_structure/Player.h"
#include "gameplay/race/RaceSetupManager.h"
#include "gameplay/race/RaceStandings.h"
#include "gameplay/race/RaceSystems.h"

#include <gtest/gtest.h>

using namespace game;

TEST(RaceResultLists, TheStandingsAndTeamsComeFromTheFinalOrder)
{
    Player players[4];
    PlayerRaceData data[4];
    RaceStandings standings;
    RaceSystemTeam teams;
    teams.teamMode = 1;
    // The totals deliberately disagree with the finishing order, and players 0 and 2 tie on 10, so
    // sorting by the wrong key shows up.
    const int32_t totals[4] = {10, 30, 10, 20};
    const RaceFinishRecord* out = nullptr;
    // Player i finishes in place i, with time 50 + i and 4 - i race points.
    for (uint32_t i = 0; i < 4; ++i) {
        players[i].slotIndex = i;
        data[i] = PlayerRaceData(&players[i]);
        // Players 0 and 2 form team 0, players 1 and 3 team 1.
        data[i].teamIndex = int32_t(i % 2);
        players[i].raceData = &data[i];
        RaceFinishRecord record;
        record.player = &players[i];
        record.finishTime = 50.0f + float(i);
        record.eventPoints = int32_t(4 - i);
        record.eventTotal = totals[i];
        record.didNotFinish = i == 3 ? 1 : 0;
        ASSERT_EQ(standings.addFinishRecord(record, &out), qevo::QE_OK);
    }
    standings.computeFinalOrder(eModeRace, &teams, nullptr);

    RaceResultLists lists;
    collectRaceResultLists(standings, &lists);
    ASSERT_EQ(lists.finishingCount, 4u);
    EXPECT_EQ(lists.finishing[1].playerId, 1);
    EXPECT_FLOAT_EQ(lists.finishing[1].raceTime, 51.0f);
    EXPECT_EQ(lists.finishing[1].racePoints, 3u);
    EXPECT_FALSE(lists.finishing[0].isDisqualified());
    EXPECT_TRUE(lists.finishing[3].isDisqualified()) << "an estimated result";

    ASSERT_EQ(lists.standingsCount, 4u);
    // Totals 30, 20, 10, 10. Player 0 precedes player 2 because it finished ahead.
    const int32_t byTotal[4] = {1, 3, 0, 2};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(lists.standings[i]->playerId, byTotal[i]) << i;

    ASSERT_EQ(lists.teamResultCount, 2u);
    const RaceTeamRecord& first = lists.teamResults[0];
    EXPECT_EQ(first.teamId, 0) << "team 0: 4 + 2 race points against 3 + 1";
    EXPECT_EQ(first.racePoints, 6u);
    // Players 0 and 2 bring 10 each.
    EXPECT_EQ(first.championshipTotal, 20u);
    // Members are addresses inside lists.finishing, so they hold only while lists stays where it
    // is. Unused places are null.
    EXPECT_EQ(first.members[0], &lists.finishing[0]);
    EXPECT_EQ(first.members[1], &lists.finishing[2]);
    EXPECT_EQ(first.members[2], nullptr);
    ASSERT_EQ(lists.teamStandingCount, 2u);
    // 30 + 20 against 10 + 10, so the team standings reverse the order of the race's team results.
    EXPECT_EQ(lists.teamStandings[0]->teamId, 1) << "team 1's total of 50 leads";
}
