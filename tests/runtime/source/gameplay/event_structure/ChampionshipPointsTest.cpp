// Championship points: a three-race championship's places go into its record and its standings
// are the sums of the races' points; time trials, finished championships and players outside
// the slots give none.
#include "gameplay/event_structure/ChampionshipPoints.h"

#include "EventStructureFixture.h"
#include "game_event_structure/Player.h"
#include "gameplay/race/RaceResultLists.h"
#include "gameplay/race/RaceSetupManager.h"
#include "gameplay/race/RaceStandings.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace game;
using eventtest::EventStructureFixture;

namespace {

// Scores races without running any. The fixture gives the facade's ChampionshipPoints a small
// table and fills four slots with computer drivers; startChampionship selects the party mode and
// fills its championship. race() then writes finish records and calls computeFinalOrder with that
// points object, which puts the race's points and the running total into the records and orders
// them by total. onEventCompleted has to follow a race before the next one counts as a new event.
constexpr uint32_t kDrivers = 4;
const int32_t kPointsForPlace[] = {10, 6, 3, 1};

struct ChampionshipPointsTest : EventStructureFixture {
    void SetUp() override
    {
        // The base set-up runs first, as the drivers go into its players and the table into its
        // facade.
        EventStructureFixture::SetUp();
        for (uint32_t i = 0; i < kDrivers; ++i)
            drivers[i] = players.addPlayer(Player::eTypeAI, nullptr);
        // A fixed table of 10, 6, 3 and 1 keeps the expected sums below independent of the
        // project's tuning.
        facade.getChampionshipPoints().setPointsTable(kPointsForPlace, 4);
    }
    // A party championship of `events` races on the oval.
    CustomChampionship& startChampionship(uint32_t events)
    {
        // The championship returned belongs to the selected mode. Its events are cleared before
        // new ones are added, so the count is exactly what was asked for, and 0 gives a party
        // championship with nothing to race.
        EXPECT_EQ(facade.selectMode("party"), qevo::QE_OK);
        CustomChampionship& championship = *facade.getCurrentMode()->getCurrentChampionship();
        championship.clearEvents();
        for (uint32_t i = 0; i < events; ++i)
            EXPECT_EQ(championship.addEvent("oval", 0, 2, 0, "Standard", nullptr, 3, 1, 0), qevo::QE_OK);
        championship.start();
        return championship;
    }
    // One race: drivers finish in `order` (slot numbers, the winner first), then the final order.
    void race(const uint32_t (&order)[kDrivers])
    {
        // Drops the last race's records, so there is one per driver. The totals survive this
        // because they are kept by the points object: slot 0 has 10 + 1 = 11 after the second
        // race.
        standings.reset();
        for (uint32_t place = 0; place < kDrivers; ++place) {
            RaceFinishRecord record;
            record.player = drivers[order[place]];
            // Times rise by a second for each place, 60 to 63, so the order of adding and the
            // order by time agree.
            record.finishTime = 60.0f + float(place);
            record.finishTimeValid = 1;
            const RaceFinishRecord* stored = nullptr;
            ASSERT_EQ(standings.addFinishRecord(record, &stored), qevo::QE_OK);
        }
        // Comes after all four records are in, since places depend on the whole field. The last
        // argument is what lets the race score.
        standings.computeFinalOrder(eModeRace, nullptr, nullptr, &facade.getChampionshipPoints());
    }
    const RaceFinishRecord& recordOf(uint32_t slot) const
    {
        // Looks the driver up by pointer, as a record's index need not be the driver's slot. When
        // none matches, the test is marked as failed and record 0 is returned, because a reference
        // has to refer to something.
        for (uint32_t i = 0; i < standings.getRecordCount(); ++i)
            if (standings.getRecord(i).player == drivers[slot])
                return standings.getRecord(i);
        ADD_FAILURE() << "no record of slot " << slot;
        return standings.getRecord(0);
    }

    Player* drivers[kDrivers] = {};
    RaceStandings standings;
};

} // namespace

TEST_F(ChampionshipPointsTest, ThreeRacesStandingsAreTheSumsOfTheRacesPoints)
{
    CustomChampionship& championship = startChampionship(3);
    struct Race {
        uint32_t order[kDrivers];
        int32_t points[kDrivers]; // by slot
        int32_t totals[kDrivers]; // by slot
        uint32_t standing[kDrivers]; // slots by total
    };
    // In the second race the order 3, 2, 1, 0 gives slots 0 to 3 the points 1, 3, 6, 10, and with
    // the first race's 10, 6, 3, 1 the totals are 11, 9, 9, 11. Slot 3 leads slot 0 and slot 2
    // leads slot 1, because they finished ahead in this race. The third race ends at 17, 10, 19,
    // 14.
    const Race races[] = {
        {{0, 1, 2, 3}, {10, 6, 3, 1}, {10, 6, 3, 1}, {0, 1, 2, 3}},
        {{3, 2, 1, 0}, {1, 3, 6, 10}, {11, 9, 9, 11}, {3, 0, 2, 1}}, // equal totals: this race's order
        {{2, 0, 3, 1}, {6, 1, 10, 3}, {17, 10, 19, 14}, {2, 0, 3, 1}},
    };
    for (uint32_t r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        ASSERT_TRUE(facade.getChampionshipPoints().awardsPoints());
        race(races[r].order);
        for (uint32_t slot = 0; slot < kDrivers; ++slot) {
            EXPECT_EQ(recordOf(slot).eventPoints, races[r].points[slot]) << slot;
            EXPECT_EQ(recordOf(slot).eventTotal, races[r].totals[slot]) << slot;
        }
        const RaceRecordList& byTotal = standings.getEventOrder();
        ASSERT_EQ(byTotal.count, kDrivers);
        for (uint32_t i = 0; i < kDrivers; ++i)
            EXPECT_EQ(byTotal.items[i]->player, drivers[races[r].standing[i]]) << i;
        // The results screen's standings show the same totals.
        RaceResultLists lists;
        collectRaceResultLists(standings, &lists);
        ASSERT_EQ(lists.standingsCount, kDrivers);
        // The first entry is the leader: after the third race it is slot 2, with 19.
        EXPECT_EQ(lists.standings[0]->championshipTotal, uint32_t(races[r].totals[races[r].standing[0]]));
        // Moves the championship on after the checks; the third call completes it, and
        // awardsPoints then turns false.
        facade.onEventCompleted(0);
    }
    EXPECT_TRUE(championship.isComplete());
    EXPECT_FALSE(facade.getChampionshipPoints().awardsPoints()) << "no event left to score";
}

TEST_F(ChampionshipPointsTest, ARaceOutsideAChampionshipScoresNothing)
{
    struct Case {
        const char* mode;
        uint32_t events;
    };
    for (const Case& c : {Case{"time_trial", 1}, Case{"party", 0}}) {
        SCOPED_TRACE(c.mode);
        startChampionship(c.events);
        // For the time trial, a party championship with an unraced event is left behind and
        // another mode selected, so that event must not score. The party case stays in its mode
        // with an empty championship.
        if (std::strcmp(c.mode, "party") != 0) {
            ASSERT_EQ(facade.selectMode(c.mode), qevo::QE_OK);
        }
        EXPECT_FALSE(facade.getChampionshipPoints().awardsPoints());
        race({0, 1, 2, 3});
        EXPECT_EQ(recordOf(0).eventPoints, 0);
        // Without points there is no order by total at all, instead of four drivers with 0.
        EXPECT_EQ(standings.getEventOrder().count, 0u);
    }
    facade.clearCurrentMode();
    EXPECT_FALSE(facade.getChampionshipPoints().awardsPoints());
}

TEST_F(ChampionshipPointsTest, PlacesPastTheTableAndPlayersOutsideTheSlotsScoreNothing)
{
    ChampionshipPoints& points = facade.getChampionshipPoints();
    // Places count from 0, so 3 is the last entry of the table set here. Places 4 and 12 lie past
    // it and -1 before it, and all three give 0.
    EXPECT_EQ(points.pointsForPlace(3), 1);
    EXPECT_EQ(points.pointsForPlace(4), 0);
    EXPECT_EQ(points.pointsForPlace(-1), 0);
    EXPECT_EQ(points.pointsForPlace(12), 0);
    // Never added to the players, so it has no slot to be known by.
    Player outside;
    EXPECT_EQ(points.participantKey(outside), RaceEventPoints::kNoParticipant);
    startChampionship(1);
    // A championship is running and place 0 is worth 10, so the zeros below show that results for
    // participants 12 and -1 are dropped, not stored.
    points.recordResult(12, 0);
    points.recordResult(-1, 0);
    EXPECT_EQ(points.pointsFor(12), 0);
    EXPECT_EQ(points.totalFor(-1), 0);
}
