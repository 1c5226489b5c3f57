// The standings' game values from a race's standings: the drivers in event-total order (a tie
// kept in finishing order) with their place, this race's points and the total, a player without
// a name shown by its slot, the rows past the drivers empty, the heading naming the event, and
// every block withdrawn with the object.
#include "ui/StandingsBlocks.h"

#include "game_event_structure/Player.h"
#include "gameplay/race/RaceEventPoints.h"
#include "gameplay/race/RaceSetupManager.h"
#include "gameplay/race/RaceStandings.h"
#include "runtime/source/ui/screens/BoundTextBlock.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fixed points by slot: this race's and the total of the races so far.
struct SlotPoints final : game::RaceEventPoints {
    const int32_t* race = nullptr;
    const int32_t* total = nullptr;
    bool awardsPoints() const override { return true; }
    int32_t participantKey(const game::Player& player) const override { return int32_t(player.slotIndex); }
    void recordResult(int32_t, int32_t) override {}
    int32_t pointsFor(int32_t participant) const override { return race[participant]; }
    int32_t totalFor(int32_t participant) const override { return total[participant]; }
};

} // namespace

TEST(StandingsBlocks, TheRowsFollowTheEventTotalsOfTheRaceJustRun)
{
    qetest::QeTestPool pool;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    const bool ownInit = !registry.isInitialised();
    if (ownInit) {
        ASSERT_EQ(registry.init(pool), qevo::QE_OK);
    }
    game::Player players[3];
    game::RaceStandings standings;
    // In finishing order: slot 0 (10 points, 12 in all), slot 1 (8, 20), slot 2 (6, 12).
    const int32_t racePoints[3] = {10, 8, 6};
    const int32_t totals[3] = {12, 20, 12};
    for (uint32_t i = 0; i < 3; ++i) {
        players[i].slotIndex = i;
        game::RaceFinishRecord record;
        record.player = &players[i];
        record.finishTime = 40.0f + float(i);
        const game::RaceFinishRecord* out = nullptr;
        ASSERT_EQ(standings.addFinishRecord(record, &out), qevo::QE_OK);
    }
    SlotPoints points;
    points.race = racePoints;
    points.total = totals;
    standings.computeFinalOrder(game::eModeRace, nullptr, nullptr, &points);
    {
        ui::StandingsBlocks blocks;
        ASSERT_EQ(blocks.publish(), qevo::QE_OK);
        blocks.take(standings, 2, 3);
        ASSERT_EQ(blocks.getRowCount(), 3u);
        struct Row {
            const char *pos, *driver, *race, *total;
        };
        const Row expected[] = {{"1", "Kart 2", "8", "20"}, {"2", "Kart 1", "10", "12"}, {"3", "Kart 3", "6", "12"}};
        for (uint32_t row = 0; row < 3; ++row) {
            const std::string n = std::to_string(row);
            EXPECT_EQ(uitest::boundText(("standing_pos_" + n).c_str()), expected[row].pos) << row;
            EXPECT_EQ(uitest::boundText(("standing_driver_" + n).c_str()), expected[row].driver) << row;
            EXPECT_EQ(uitest::boundText(("standing_race_" + n).c_str()), expected[row].race) << row;
            EXPECT_EQ(uitest::boundText(("standing_total_" + n).c_str()), expected[row].total) << row;
        }
        EXPECT_EQ(uitest::boundText("standing_driver_3"), "") << "past the drivers";
        EXPECT_EQ(uitest::boundText("standing_total_11"), "");
        EXPECT_EQ(uitest::boundText("standings_event"), "Event 2 of 3");
        const qevo::QeSelection* list = registry.find("championship_standings");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->getList().count(), 3u);
        EXPECT_STREQ(list->getList().textAt(0), "Kart 2");
    }
    EXPECT_EQ(uitest::boundText("standing_pos_0"), "<none>") << "withdrawn with the object";
    EXPECT_EQ(registry.find("championship_standings"), nullptr);
    registry.collectUnused();
    if (ownInit)
        registry.shutdown();
}
