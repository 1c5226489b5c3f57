// The statistics manager: recording under the recording flags, the race's end gathered and
// folded into the career tables, the tables' saved form and what the statistics screen lists.
#include "gameplay/players/StatsManagerModule.h"

#include "base/core/streams/QeMemoryStream.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileBlocks.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/players/StatsListContent.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace game;

namespace {

// A manager over a test pool with local player 0 (a profile) added.
struct StatsWorld {
    // Sets up the common case the tests vary: one profile player in local slot 0 and race facts
    // for that player. A test changes a single fact before calling gatherRaceStatisticsFrom. The
    // checks here are EXPECT because gtest's ASSERT macros cannot be used in a constructor.
    StatsWorld()
    {
        EXPECT_EQ(stats.initialiseWithPool(pool), qevo::QE_OK);
        // The local index must be set before the player is added, since it picks the lane of the
        // manager the player's tables go into.
        player.setLocalIndex(0);
        player.slotIndex = 0;
        stats.onPlayerAdded(&player);
        facts.haveEvent = true;
        facts.trackRow = 2;
        facts.locals[0].present = true;
        // Finishing positions in the facts count from 0, so 1 is second place: the race table
        // shows it as 2 and the team table counts it in column 2.
        facts.locals[0].finishingPosition = 1;
        // A fraction on purpose: the race's end stores the lap rounded down, so the tracks table
        // shows 42.
        facts.locals[0].timeValue = 42.7f;
        facts.locals[0].teamRow = 3;
    }
    // Members are destroyed in reverse order, so the player would go before the manager. Shutting
    // down in the destructor's body lets the manager release the player's tables while both still
    // exist.
    ~StatsWorld() { stats.shutdown(); }
    // Reads column 0 of local player 0. The arguments of getCell are table kind, row, column and
    // local index.
    float race(uint32_t row) const { return stats.getCell(kStatsRacePersonal, row, 0, 0); }
    float career(uint32_t row) const { return stats.getCell(kStatsCareerPersonal, row, 0, 0); }

    qetest::QeTestPool pool;
    StatsManagerModule stats;
    Player player{Player::eTypeProfile};
    StatsRaceFacts facts;
};

} // namespace

TEST(StatsManager, AnEmptyCellTakesTheFirstValueUnderEveryAccumulation)
{
    StatsWorld w;
    w.stats.onRaceStart();
    w.stats.addToCell(kStatsRacePersonal, kStatsRowDistance, 0, 12.5f, 0, false);
    // A plain maximum would leave the empty cell at 0, because 0 is larger than -3. The expected
    // -3 shows that a cell holding 0 counts as empty and takes the value whatever its sign.
    w.stats.keepLargest(kStatsRacePersonal, kStatsRowBestKingOfScreen, 0, -3.0f, 0, false);
    EXPECT_EQ(w.race(kStatsRowDistance), 12.5f);
    EXPECT_EQ(w.race(kStatsRowBestKingOfScreen), -3.0f) << "0 means nothing recorded, not a larger value";
    w.stats.addToCell(kStatsRacePersonal, kStatsRowDistance, 0, 1.5f, 0, false);
    // Now the cell holds a real value, so the usual comparison applies: -5 is smaller than -3 and
    // is dropped, while the distance adds up to 12.5 + 1.5 = 14.
    w.stats.keepLargest(kStatsRacePersonal, kStatsRowBestKingOfScreen, 0, -5.0f, 0, false);
    EXPECT_EQ(w.race(kStatsRowDistance), 14.0f);
    EXPECT_EQ(w.race(kStatsRowBestKingOfScreen), -3.0f);
    // The fastest lap keeps the smallest: an empty career cell takes the first lap as it is.
    w.stats.gatherRaceStatisticsFrom(w.facts, false);
    // In the tracks table column 1 is the fastest lap and column 0 the number of races. The lap of
    // 42.7 arrives as 42.
    EXPECT_EQ(w.stats.getCell(kStatsTracks, 2, 1, 0), 42.0f);
    // A slower second lap: 50 must not replace 42, though the race itself is still counted in
    // column 0.
    w.facts.locals[0].timeValue = 50.0f;
    w.stats.onRaceStart();
    w.stats.gatherRaceStatisticsFrom(w.facts, false);
    EXPECT_EQ(w.stats.getCell(kStatsTracks, 2, 1, 0), 42.0f);
    EXPECT_EQ(w.stats.getCell(kStatsTracks, 2, 0, 0), 2.0f) << "two races on the track";
}

TEST(StatsManager, AfterTheFinishOnlyForcedWritesCountButTheEndIsGathered)
{
    StatsWorld w;
    w.stats.onRaceStart();
    w.stats.addToCell(kStatsRacePersonal, kStatsRowDistance, 0, 100.0f, 0, false);
    // Finishing ends recording for this player, so the next two unforced writes are dropped
    // without touching the tables.
    w.stats.onPlayerFinished(0);
    w.stats.addToCell(kStatsRacePersonal, kStatsRowDistance, 0, 50.0f, 0, false);
    w.stats.countPowerupFired(0, 11, false);
    EXPECT_EQ(w.race(kStatsRowDistance), 100.0f);
    EXPECT_EQ(w.stats.getCell(kStatsRacePowerups, 7, 0, 0), 0.0f);
    // The last argument forces the write past the recording state, so the distance goes from 100
    // to 150; the 50 offered without it was lost.
    w.stats.addToCell(kStatsRacePersonal, kStatsRowDistance, 0, 50.0f, 0, true);
    EXPECT_EQ(w.race(kStatsRowDistance), 150.0f);
    // The gathering does not depend on the player still recording: the finished race is folded,
    // and the career distance takes the forced 50 as well.
    w.stats.gatherRaceStatisticsFrom(w.facts, false);
    EXPECT_EQ(w.career(kStatsRowDistance), 150.0f);
    EXPECT_EQ(w.race(kStatsRowFinishPosition), 2.0f);
    EXPECT_EQ(w.stats.getCell(kStatsTeams, 3, 0, 0), 1.0f);
    EXPECT_EQ(w.stats.getCell(kStatsTeams, 3, 2, 0), 1.0f) << "second place";
    EXPECT_EQ(w.career(kStatsRowFinishPosition), 0.0f) << "race-result rows are not carried";
}

// A quit has three outcomes here. While recording, the race table is folded into the career but no
// track race is counted; after the finish, nothing is folded; in race mode 8 the race is gathered
// as if completed, apart from the team placing.
TEST(StatsManager, AQuitRaceGathersNothingExceptInATimeTrial)
{
    struct Case {
        const char* what;
        int32_t raceMode;
        bool finishBeforeQuit;
        // The three expected values are the career distance, the race count of track row 2, and
        // the second-place count of team row 3; the two rows come from the facts StatsWorld sets.
        float careerDistance;
        float tracksRaces;
        float teamPlacings;
    };
    const Case cases[] = {
        {"quit while recording: the partial race is folded", 0, false, 33.0f, 0.0f, 0.0f},
        {"quit after the finish: nothing", 0, true, 0.0f, 0.0f, 0.0f},
        {"time trial quit: gathered, no team placing", 8, true, 33.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // A new world for each case, because career cells accumulate and would carry one case's 33
        // into the next.
        StatsWorld w;
        w.facts.raceMode = c.raceMode;
        w.stats.onRaceStart();
        w.stats.addToCell(kStatsRacePersonal, kStatsRowDistance, 0, 33.0f, 0, false);
        if (c.finishBeforeQuit)
            w.stats.onPlayerFinished(0);
        w.stats.gatherRaceStatisticsFrom(w.facts, true);
        EXPECT_EQ(w.career(kStatsRowDistance), c.careerDistance) << c.what;
        EXPECT_EQ(w.stats.getCell(kStatsTracks, 2, 0, 0), c.tracksRaces) << c.what;
        EXPECT_EQ(w.stats.getCell(kStatsTeams, 3, 2, 0), c.teamPlacings) << c.what;
        // In the first case onPlayerFinished is never called, so it is the gathering itself that
        // must end the recording.
        EXPECT_FALSE(w.stats.isRecording(0)) << c.what;
    }
}

// Without an event even the plain fold is skipped: the distance of 9 was recorded and the race was
// not quit, yet the career stays empty.
TEST(StatsManager, ARaceWithoutAnEventGathersNothing)
{
    StatsWorld w;
    w.facts.haveEvent = false;
    w.stats.onRaceStart();
    w.stats.addToCell(kStatsRacePersonal, kStatsRowDistance, 0, 9.0f, 0, false);
    w.stats.gatherRaceStatisticsFrom(w.facts, false);
    EXPECT_EQ(w.career(kStatsRowDistance), 0.0f);
}

// Every personal row at once, against std::floor and each row's rule: the race's end rounds the
// time and distance rows (negative, -0, halves, the largest whole floats, NaN), adds the figures,
// and the fold carries rows 1-15 (4 the largest) and no others; power-up row 0 stays behind.
TEST(StatsManager, TheRaceEndRoundsAndFoldsEveryRowByItsRule)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One value per personal row, indexed by row number. 8388607.5 is the largest float that still
    // has a fraction, since from 2^23 upwards neighbouring floats are at least 1 apart; 1e9 is
    // already whole and must pass through rounding unchanged.
    const float raceValues[kStatsPersonalRows] = {7.5f,  3.7f,  -2.5f, 12.99f, -4.0f, 2.0f,  1.0f,  -0.0f,
                                                  0.5f,  6.0f,  8388607.5f, 3.0f, 1.0f, 2.0f, 1e9f, nan,
                                                  30.0f, 2.0f,  4.0f,  1.0f,  2.0f,  3.0f,  1.0f};
    // The zeros stand for empty career cells, and row 4 starts negative so that a keep-largest
    // rule is tried below zero too.
    const float careerValues[kStatsPersonalRows] = {1.0f, 10.0f, 0.0f, 5.0f, -6.0f, 1.0f, 0.0f, 2.0f,
                                                    3.0f, 4.0f,  5.0f, 6.0f, 7.0f,  8.0f, 9.0f, 10.0f,
                                                    11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 17.0f};
    // The rows expected to be rounded down at the race's end. A row missing from this list must
    // keep its fraction.
    const uint32_t rounded[] = {kStatsRowTimeDriving,     kStatsRowTimeFirst,     kStatsRowDistance,
                                kStatsRowTimeBoosting,    kStatsRowTimeSlipstreaming, kStatsRowTimeNoCollision,
                                kStatsRowTimeInAir,       kStatsRowTimeOffRoad};
    StatsWorld w;
    w.facts.championshipId = 3;
    w.facts.eventIndex = 2;
    w.facts.raceMode = 1;
    w.facts.raceClock = 95.5f;
    w.facts.locals[0].kingOfScreenLevel = 5;
    w.facts.locals[0].badgeUnlocks = 4;
    w.facts.locals[0].avatarIndex = 6;
    // What the facts add to each race row; a row left at 0 gets nothing. Two figures differ from
    // their facts: position 1 becomes 2, and the race clock of 95.5 becomes 95.
    float figures[kStatsPersonalRows] = {};
    figures[kStatsRowChampionshipId] = 3.0f;
    figures[kStatsRowEventId] = 2.0f;
    figures[kStatsRowRaceMode] = 1.0f;
    figures[kStatsRowFinishPosition] = 2.0f;
    figures[kStatsRowBestKingOfScreen] = 5.0f;
    figures[kStatsRowBadgeCount] = 4.0f;
    figures[kStatsRowEventLength] = 95.0f;
    figures[kStatsRowAvatarIndex] = 6.0f;
    w.stats.onRaceStart();
    for (uint32_t row = 0; row < kStatsPersonalRows; ++row) {
        // setCell overwrites instead of accumulating, so each cell starts from exactly the listed
        // value, -0 and NaN included.
        w.stats.setCell(kStatsRacePersonal, row, 0, raceValues[row], 0, true);
        w.stats.setCell(kStatsCareerPersonal, row, 0, careerValues[row], 0, true);
    }
    for (uint32_t row = 0; row < 16; ++row)
        for (uint32_t column = 0; column < 2; ++column) {
            // Each cell gets its own value ending in .5, so a mixed-up row or column shows, and so
            // does any rounding. Row 3, column 1 holds 7.5 and must bring the career cell from 100
            // to 107.5.
            w.stats.setCell(kStatsRacePowerups, row, column, float(row * 2 + column) + 0.5f, 0, true);
            w.stats.setCell(kStatsCareerPowerups, row, column, 100.0f, 0, true);
        }
    w.stats.gatherRaceStatisticsFrom(w.facts, false);

    // Comparing bits tells -0 from 0, which == does not. NaN never equals itself, so two NaNs are
    // accepted as the same whatever their bits.
    const auto sameBits = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); };
    // Works out the expected result separately from the manager, in the order the race's end must
    // follow: round the row, add the figure, then fold into the career.
    for (uint32_t row = 0; row < kStatsPersonalRows; ++row) {
        float race = raceValues[row];
        for (uint32_t r : rounded)
            if (r == row)
                race = std::floor(race);
        // An empty race cell takes the figure as it is; otherwise the figure is added to what was
        // recorded. The figure comes after the rounding, so only the recorded part is rounded down
        // here.
        if (figures[row] != 0.0f)
            race = race == 0.0f ? figures[row] : race + figures[row];
        float career = careerValues[row];
        // The rule is looked up by the race table's kind. A row that neither adds nor keeps the
        // largest leaves the career value as it was.
        const StatsAccumulation how = statsRowAccumulation(kStatsRacePersonal, row);
        if (how == kStatsAdd)
            career += race;
        else if (how == kStatsKeepLargest)
            career = career == 0.0f || race > career ? race : career;
        if (row == kStatsRowBadgeCount) // the career's badge total is the profile's own count
            career = float(w.player.getUnlockables()->sumOf(0));
        EXPECT_PRED2(sameBits, w.race(row), race) << "race row " << row;
        EXPECT_PRED2(sameBits, w.career(row), career) << "career row " << row;
    }
    EXPECT_TRUE(std::signbit(w.race(kStatsRowTimeBoosting))) << "floor keeps -0";
    for (uint32_t row = 0; row < 16; ++row)
        for (uint32_t column = 0; column < 2; ++column)
            EXPECT_EQ(w.stats.getCell(kStatsCareerPowerups, row, column, 0),
                      row == 0 ? 100.0f : 100.0f + float(row * 2 + column) + 0.5f)
                << "power-up row " << row << " column " << column;
}

// A local player the race's facts leave out still carries its race into its career, as it was
// recorded (no rounding, no figures), beside a player the race's end finishes.
TEST(StatsManager, APlayerOutsideTheFactsFoldsItsRaceAsRecorded)
{
    StatsWorld w;
    Player second{Player::eTypeProfile};
    // Local index 1 has no entry marked present in the facts, which is what puts this player
    // outside them.
    second.setLocalIndex(1);
    second.slotIndex = 1;
    w.stats.onPlayerAdded(&second);
    w.stats.onRaceStart();
    for (uint32_t local : {0u, 1u}) {
        w.stats.addToCell(kStatsRacePersonal, kStatsRowDistance, 0, 10.75f, local, false);
        w.stats.addToCell(kStatsRacePowerups, 3, 1, 2.0f, local, false);
    }
    w.stats.gatherRaceStatisticsFrom(w.facts, false);
    // Both players recorded 10.75. Player 0 went through the race's end and carries 10; player 1
    // was only folded and carries 10.75, with no finish position written.
    EXPECT_EQ(w.stats.getCell(kStatsCareerPersonal, kStatsRowDistance, 0, 0), 10.0f) << "rounded at the race's end";
    EXPECT_EQ(w.stats.getCell(kStatsRacePersonal, kStatsRowFinishPosition, 0, 0), 2.0f);
    EXPECT_EQ(w.stats.getCell(kStatsCareerPersonal, kStatsRowDistance, 0, 1), 10.75f);
    EXPECT_EQ(w.stats.getCell(kStatsRacePersonal, kStatsRowFinishPosition, 0, 1), 0.0f);
    EXPECT_EQ(w.stats.getCell(kStatsCareerPowerups, 3, 1, 0), 2.0f);
    EXPECT_EQ(w.stats.getCell(kStatsCareerPowerups, 3, 1, 1), 2.0f);
    // The second player is destroyed before the world, so the manager is shut down while both
    // players exist. The destructor of StatsWorld calls shutdown again, which therefore has to be
    // harmless when repeated.
    w.stats.shutdown();
}

// Power-up kinds are mapped to table rows and several kinds can share one: 0 and 7 both count in
// row 1. Shots fired go to column 0 and hits taken to column 1, and each count also raises the
// same column of the total row.
TEST(StatsManager, PowerupsCountByKindAndTotal)
{
    StatsWorld w;
    w.stats.onRaceStart();
    w.stats.countPowerupFired(0, 0, false);  // row 1
    w.stats.countPowerupFired(0, 7, false);  // row 1 again
    w.stats.incrementCounter(0, 5, false);   // row 13, hit by
    // A kind without a row must leave the total alone as well, so the total of column 1 stays at 1
    // after two calls.
    w.stats.incrementCounter(0, 18, false);  // no such kind
    EXPECT_EQ(w.stats.getCell(kStatsRacePowerups, 1, 0, 0), 2.0f);
    EXPECT_EQ(w.stats.getCell(kStatsRacePowerups, 13, 1, 0), 1.0f);
    EXPECT_EQ(w.stats.getCell(kStatsRacePowerups, kStatsPowerupTotalRow, 0, 0), 2.0f);
    EXPECT_EQ(w.stats.getCell(kStatsRacePowerups, kStatsPowerupTotalRow, 1, 0), 1.0f);
    w.stats.gatherRaceStatisticsFrom(w.facts, false);
    EXPECT_EQ(w.stats.getCell(kStatsCareerPowerups, 1, 0, 0), 2.0f);
}

// The manager keeps its local players' race, career and track tables side by side in one block
// of its own; the player's tables follow the values there and take them back when they leave.
namespace {

// Returns the saved form of a player's tables as bytes, so that two states can be compared whole.
// The buffer gets its full size first because the stream writes straight into the vector's
// storage.
std::vector<uint8_t> savedStats(const Player& player)
{
    std::vector<uint8_t> bytes(player.getStats()->getSaveSize(), 0);
    qevo::QeMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(player.getStats()->write(stream), qevo::QE_OK);
    return bytes;
}

// Distinct values in every cell of the player's six tables.
void fillStats(Player& player, float base)
{
    // The loop starts after the global table, which is not one of the player's own. A value spells
    // out its place: table kind 2, row 3, column 0 with base 0.25 gives 2030.25. Bases of 0.25 and
    // 0.5 are exact in a float and tell two players apart.
    for (uint32_t kind = kStatsRacePersonal; kind < kStatsKindCount; ++kind) {
        StatsTable& table = *player.getStats()->getTable(kind);
        for (uint32_t row = 0; row < table.getRowCount(); ++row)
            for (uint32_t column = 0; column < table.getColumnCount(); ++column)
                table.setCell(row, column, base + float(kind * 1000 + row * 10 + column));
    }
}

} // namespace

TEST(StatsLanes, AddedTablesSaveTheSameBytesAndTakeTheirValuesBackWhenTheyLeave)
{
    qetest::QeTestPool pool;
    Player first(Player::eTypeProfile), second(Player::eTypeProfile);
    first.setLocalIndex(0);
    second.setLocalIndex(2);
    // The tables are filled before the players are added, so adding has to bring the existing
    // values into the lanes.
    fillStats(first, 0.25f);
    fillStats(second, 0.5f);
    const std::vector<uint8_t> before = savedStats(first);
    {
        StatsManagerModule stats;
        ASSERT_EQ(stats.initialiseWithPool(pool), qevo::QE_OK);
        stats.onPlayerAdded(&first);
        stats.onPlayerAdded(&second);
        EXPECT_EQ(savedStats(first), before) << "the saved form is the same wherever the cells are";
        EXPECT_EQ(first.getStats()->getTable(kStatsCareerPersonal)->getCell(3, 0), 0.25f + 2030.0f);
        EXPECT_EQ(stats.getCell(kStatsTracks, 5, 1, 2), 0.5f + 3051.0f);
        // Written through the manager and read back below through the player's table: both must
        // reach the same cell, not two copies.
        stats.setCell(kStatsCareerPersonal, 3, 0, 7.0f, 0, true);
        stats.setCell(kStatsTracks, 15, 1, 9.0f, 2, true);
        EXPECT_EQ(first.getStats()->getTable(kStatsCareerPersonal)->getCell(3, 0), 7.0f);
        EXPECT_EQ(second.getStats()->getTable(kStatsCareerPersonal)->getCell(3, 0), 0.5f + 2030.0f) << "own lane only";

        // A saved profile read while the player is added lands in the manager's lanes.
        Player loaded(Player::eTypeProfile);
        loaded.setLocalIndex(1);
        // Added before the read, so the load has to write into cells the manager holds.
        stats.onPlayerAdded(&loaded);
        // The stream works on a copy, which leaves the reference bytes untouched for the last
        // comparison.
        std::vector<uint8_t> bytes = before;
        qevo::QeMemoryStream in(bytes.data(), uint32_t(bytes.size()));
        ASSERT_EQ(loaded.getStats()->read(in), qevo::QE_OK);
        // Table kind 6, row 15, column 1 of the first player's values, now found in lane 1.
        EXPECT_EQ(stats.getCell(kStatsCareerPowerups, 15, 1, 1), 0.25f + 6151.0f);

        // Removal has two effects, checked in turn: the lane reads as 0 afterwards, and the
        // player's table still holds the 9 written through the manager.
        stats.onPlayerRemoved(&second);
        EXPECT_EQ(stats.getCell(kStatsTracks, 15, 1, 2), 0.0f);
        EXPECT_EQ(second.getStats()->getTable(kStatsTracks)->getCell(15, 1), 9.0f) << "the values went with the tables";
    } // the manager goes first: its players keep their values
    // No shutdown was called and the first player was never removed, so the manager's destructor
    // has to hand the values back.
    EXPECT_EQ(first.getStats()->getTable(kStatsCareerPersonal)->getCell(3, 0), 7.0f);
    EXPECT_EQ(first.getStats()->getTable(kStatsRacePowerups)->getCell(15, 0), 0.25f + 5150.0f);
    // Undoes the 7 written through the manager, by restoring 0.25 + 2030, so that the saved bytes
    // can match the first snapshot again.
    first.getStats()->getTable(kStatsCareerPersonal)->setCell(3, 0, 2030.25f);
    EXPECT_EQ(savedStats(first), before);
}

// A player whose profile goes while it is added leaves its lane empty: the next player in that
// slot starts from its own values and the race's end folds nothing of the old one.
TEST(StatsLanes, APlayerDestroyedWhileAddedLeavesAnEmptyLane)
{
    StatsWorld w;
    {
        // Held by a pointer in an inner scope so that the player is destroyed without
        // onPlayerRemoved being called.
        auto gone = std::make_unique<Player>(Player::eTypeProfile);
        gone->setLocalIndex(1);
        w.stats.onPlayerAdded(gone.get());
        w.stats.onRaceStart();
        // The 500 is the trace to look for: if the lane were not cleared, the next player's career
        // would end at 504 instead of 4.
        w.stats.addToCell(kStatsRacePersonal, kStatsRowDistance, 0, 500.0f, 1, false);
        EXPECT_TRUE(w.stats.isAdded(1));
    }
    EXPECT_FALSE(w.stats.isAdded(1));
    // An empty lane yields a null table, so callers of getTable have to check for it; getCell
    // returns 0 there instead.
    EXPECT_EQ(w.stats.getTable(kStatsRacePersonal, 1), nullptr);
    Player next(Player::eTypeProfile);
    next.setLocalIndex(1);
    next.getStats()->getTable(kStatsCareerPersonal)->setCell(kStatsRowDistance, 0, 4.0f);
    w.stats.onPlayerAdded(&next);
    w.stats.onRaceStart();
    // Only presence is set. The finishing position keeps its default of 0, which is recorded as
    // first place, and the track's race count becomes 1.
    w.facts.locals[1].present = true;
    w.stats.gatherRaceStatisticsFrom(w.facts, false);
    EXPECT_EQ(w.stats.getCell(kStatsCareerPersonal, kStatsRowDistance, 0, 1), 4.0f);
    EXPECT_EQ(w.stats.getCell(kStatsTracks, 2, 0, 1), 1.0f);
    EXPECT_EQ(w.stats.getCell(kStatsRacePersonal, kStatsRowFinishPosition, 0, 1), 1.0f);
}

// A player's tables are held once: added at another local index, or by another manager, they move
// and the lane they left is empty.
TEST(StatsLanes, APlayersTablesMoveToTheirNewPlace)
{
    StatsWorld w;
    w.stats.setCell(kStatsCareerPersonal, kStatsRowDistance, 0, 12.0f, 0, true);
    w.player.setLocalIndex(3);
    // There is no onPlayerRemoved before this call, so adding the player again has to free lane 0
    // by itself and take the 12 along to lane 3.
    w.stats.onPlayerAdded(&w.player);
    EXPECT_FALSE(w.stats.isAdded(0));
    EXPECT_EQ(w.stats.getCell(kStatsCareerPersonal, kStatsRowDistance, 0, 0), 0.0f);
    EXPECT_EQ(w.stats.getCell(kStatsCareerPersonal, kStatsRowDistance, 0, 3), 12.0f);

    qetest::QeTestPool pool;
    StatsManagerModule other;
    ASSERT_EQ(other.initialiseWithPool(pool), qevo::QE_OK);
    // The player is still added to the first manager. Adding it here must also detach it there, or
    // two managers would hold the same tables.
    other.onPlayerAdded(&w.player);
    EXPECT_FALSE(w.stats.isAdded(3)) << "the first manager let the player go";
    EXPECT_EQ(other.getCell(kStatsCareerPersonal, kStatsRowDistance, 0, 3), 12.0f);
    w.stats.onRaceStart();
    // The first manager now ends a race with no player left in it. The career value, held by the
    // other manager, must not be touched.
    w.stats.gatherRaceStatisticsFrom(w.facts, false);
    EXPECT_EQ(other.getCell(kStatsCareerPersonal, kStatsRowDistance, 0, 3), 12.0f);
    other.shutdown();
    EXPECT_EQ(w.player.getStats()->getTable(kStatsCareerPersonal)->getCell(kStatsRowDistance, 0), 12.0f);
}

TEST(StatsTables, SavedSizesAndRefusedReads)
{
    struct Size {
        uint32_t kind;
        uint32_t bytes;
    };
    // A saved table is 8 bytes of header and 4 bytes per cell: 23 personal cells make 8 + 92 =
    // 100, and 32 track cells make 8 + 128 = 136.
    const Size sizes[] = {{kStatsCareerPersonal, 100}, {kStatsTeams, 248}, {kStatsCareerPowerups, 136}, {kStatsTracks, 136}};
    for (const Size& s : sizes)
        EXPECT_EQ(StatsTable(*statsDefinitionOf(s.kind)).getSaveSize(), s.bytes) << s.kind;

    struct Bad {
        const char* what;
        uint32_t version, cells;
    };
    // Each case has one wrong header field, the version or the cell count, since a good header for
    // this table is version 1 with 23 cells. One cell too many is refused just like one too few.
    const Bad bads[] = {{"version 2", 2, 23}, {"22 cells", 1, 22}, {"24 cells", 1, 24}};
    for (const Bad& b : bads) {
        // Large enough for the 24-cell case, so a refusal comes from the header and not from the
        // stream running out.
        std::vector<uint8_t> bytes(8 + 24 * 4, 0);
        bytes[0] = uint8_t(b.version);
        bytes[4] = uint8_t(b.cells);
        qevo::QeMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StatsTable table(*statsDefinitionOf(kStatsCareerPersonal));
        EXPECT_EQ(int(table.read(stream)), 88) << b.what;
    }
    // The profile part passes the code on rather than reporting a good read.
    Player player(Player::eTypeProfile);
    std::vector<uint8_t> bytes(player.getStats()->getSaveSize(), 0);
    // The first table gets a valid header and fills bytes 0 to 99, so reading gets past it and
    // fails at the tracks table, which starts at byte 100.
    bytes[0] = 1;
    bytes[4] = 23;
    bytes[100] = 3; // the tracks table's version
    qevo::QeMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(int(player.getStats()->read(stream)), 88);
}

// What the tables show: each row's column mask within the table, the column names and formats.
TEST(StatsTables, ShownRowsAndCellsFollowTheRowMasks)
{
    struct Case {
        // The expected numbers of rows with a visible column and of visible cells. Row 0, named
        // INVALID, is left out: power-ups show 13 rows with two cells and 2 rows with one, 28 in
        // all.
        uint32_t kind, rows, cells;
    };
    const Case cases[] = {
        {kStatsGlobal, 6, 6},          {kStatsCareerPersonal, 15, 15}, // the race-result rows hidden
        {kStatsTracks, 15, 30},        {kStatsTeams, 14, 56},
        {kStatsCareerPowerups, 15, 28}, // Kers and Teleport are never hit by
    };
    for (const Case& c : cases) {
        const StatsTable table(*statsDefinitionOf(c.kind));
        EXPECT_EQ(table.getDisplayedRowCount(), c.rows) << c.kind;
        EXPECT_EQ(table.getDisplayedCellCount(), c.cells) << c.kind;
        EXPECT_STREQ(table.getRowName(0), "INVALID") << c.kind;
        // An index just past the last row must give an empty mask and not read beyond the
        // definitions.
        EXPECT_EQ(table.getColumnMask(table.getRowCount()), 0u) << "past the rows: " << c.kind;
    }
    const StatsTable tracks(*statsDefinitionOf(kStatsTracks));
    EXPECT_STREQ(tracks.getRowName(1), "lng_track_bel");
    EXPECT_STREQ(tracks.getColumnName(1), "lng_stats_track_fastestlap");
    EXPECT_EQ(tracks.getColumnFormat(1), uint32_t(kStatsFormatTime));
    EXPECT_STREQ(tracks.getColumnName(2), "");
    const StatsTable personal(*statsDefinitionOf(kStatsCareerPersonal));
    EXPECT_EQ(personal.getRowDefinition(kStatsRowDistance).format, uint32_t(kStatsFormatDistance));
    EXPECT_STREQ(personal.getRowName(kStatsRowOnlineMode), "OnlineMode");
    EXPECT_STREQ(personal.getColumnName(0), "") << "a one-column table names no column";
}

namespace {

// The unpacked form of one list entry. The content stores each entry as a single 32-bit
// descriptor; comparing the separate fields makes a wrong entry easier to trace.
struct ListRow {
    bool header;
    uint32_t kind, row, column;
    bool operator==(const ListRow& o) const
    {
        return header == o.header && kind == o.kind && row == o.row && column == o.column;
    }
};

std::vector<ListRow> listRows(const StatsListContent& content)
{
    std::vector<ListRow> rows;
    for (uint32_t i = 0; i < content.rowCount; ++i) {
        const uint32_t d = content.rows[i];
        rows.push_back({StatsRowDescriptor::isHeader(d), StatsRowDescriptor::kind(d), StatsRowDescriptor::row(d),
                        StatsRowDescriptor::column(d)});
    }
    return rows;
}

} // namespace

TEST(StatsList, TheScreenListsTheCareerTablesByTheirRowsAndColumns)
{
    StatsWorld w;
    StatsListContent offline;
    // The last two arguments are whether the player is online and how many trios there are. 55 is
    // more than the list can hold, to test the cap of 40.
    offline.build(w.stats, &w.player, false, 55);
    ASSERT_EQ(offline.tableCount, 4u) << "career personal, tracks, teams, career power-ups";
    EXPECT_EQ(offline.tables[0], w.stats.getTable(kStatsCareerPersonal, 0));
    EXPECT_EQ(offline.tables[3], w.stats.getTable(kStatsCareerPowerups, 0));
    const std::vector<ListRow> rows = listRows(offline);
    // 1 + 15 personal, 1 + 15 x 3 tracks, 1 + 14 x 5 teams, 1 + 13 x 3 + 2 x 2 power-ups.
    ASSERT_EQ(rows.size(), 16u + 46u + 71u + 44u);
    // A category header carries row 0, which no table row uses because row 0 is never shown; that
    // keeps it apart from the header of a row.
    EXPECT_EQ(rows[0], (ListRow{true, kStatsCareerPersonal, 0, 0})) << "a category header";
    EXPECT_EQ(rows[1], (ListRow{false, kStatsCareerPersonal, 1, 0})) << "a one-column row";
    // A two-column row: its header and one row per column.
    EXPECT_EQ(rows[17], (ListRow{true, kStatsTracks, 1, 0}));
    // The personal table takes entries 0 to 15 and the tracks category header entry 16, so the
    // first track's group fills 17 to 19.
    EXPECT_EQ(rows[18], (ListRow{false, kStatsTracks, 1, 0}));
    EXPECT_EQ(rows[19], (ListRow{false, kStatsTracks, 1, 1}));
    // Kers (row 13) shows only its fired count.
    const size_t kers = 16 + 46 + 71 + 1 + 12 * 3;
    // This is entry 170: 133 entries for the three earlier tables, one category header, and 12
    // power-up rows of three entries each.
    EXPECT_EQ(rows[kers], (ListRow{true, kStatsCareerPowerups, 13, 0}));
    EXPECT_EQ(rows[kers + 1], (ListRow{false, kStatsCareerPowerups, 13, 0}));
    // The next row's header follows after two entries instead of three, so the hidden column
    // leaves no gap.
    EXPECT_EQ(rows[kers + 2], (ListRow{true, kStatsCareerPowerups, 14, 0}));
    EXPECT_EQ(offline.trioCount, StatsListContent::kMaxTrios) << "the trio list holds 40";

    StatsListContent online;
    online.build(w.stats, &w.player, true, 3);
    ASSERT_EQ(online.tableCount, 5u);
    EXPECT_EQ(online.tables[0], w.stats.getTable(kStatsGlobal, 0)) << "the global table comes first, online only";
    // The 7 extra entries are the global table's category header and its 6 one-column rows.
    EXPECT_EQ(online.rowCount, offline.rowCount + 7u);
    EXPECT_LE(online.rowCount, StatsListContent::kMaxRows);
    EXPECT_EQ(online.trioCount, 3u);
    // The trio list holds indices counted from 0, so the third entry is 2.
    EXPECT_EQ(online.trios[2], 2);

    // Without the player who owns the front end the list is empty.
    online.build(w.stats, nullptr, true, 3);
    EXPECT_EQ(online.rowCount, 0u);
    EXPECT_EQ(online.tableCount, 0u);
    EXPECT_EQ(online.trioCount, 0u);
}

TEST(StatsList, TheTabsStopAtTheirEnds)
{
    StatsWorld w;
    StatsListContent content;
    content.build(w.stats, &w.player, false, 5);
    // The argument is the number of badges, which matters to the badge tab alone; the other tabs
    // count their own lists.
    EXPECT_EQ(content.rowCountOfTab(20), 0u) << "no tab before activation";
    content.activate();
    // A step past either end returns false and leaves the tab unchanged, so the tabs do not wrap
    // around.
    EXPECT_FALSE(content.previous()) << "invalid_action at tab 1";
    EXPECT_EQ(content.tab, uint32_t(kStatsTabTables));
    EXPECT_EQ(content.rowCountOfTab(20), content.rowCount);
    EXPECT_TRUE(content.next());
    EXPECT_EQ(content.rowCountOfTab(20), 20u) << "one row per badge";
    EXPECT_TRUE(content.next());
    EXPECT_EQ(content.rowCountOfTab(20), 5u) << "one row per trio";
    EXPECT_FALSE(content.next()) << "invalid_action at tab 3";
    EXPECT_EQ(content.tab, uint32_t(kStatsTabTrios));
    EXPECT_TRUE(content.previous());
    EXPECT_EQ(content.tab, uint32_t(kStatsTabBadges));
}
