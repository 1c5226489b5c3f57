// The race manager: the race-mode set-ups, activation and deactivation order, finishes through
// the player-finished message (and its decoder), the estimated results at the end, restart and the bounded lists.
#include "gameplay/race/RaceManagerSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/streams/QeBitStream.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/race/RaceEventPoints.h"
#include "gameplay/race/RaceManagerMessages.h"
#include "runtime/source/gameplay/race/RaceManagerFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace game;
using racetest::RaceManagerFixture;

namespace {

// Checks the race manager from set-up to clean-up with players and karts whose fields the tests
// write by hand, so no driving is simulated. A typical case adds players, calls initialiseRace,
// starts the race with run, changes lap counters, distances or scores, and lets frame make the
// manager look at them. Finishes reach the standings either through the lap counter or through
// finishPlayer, and the end of the race adds estimated records for those still driving. The mode
// tables compare whole lists, so order counts as much as content. The later cases need no fixture:
// they write a player-finished message to a bit stream, decode it again, and repeat a seeded
// modifier draw.
class RaceManager : public RaceManagerFixture {
protected:
    // Class names are collected in activation order, so comparing this list with an expected one
    // also fails when two systems swap places.
    std::vector<std::string> activeNames() const
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < manager.getActiveCount(); ++i)
            names.push_back(manager.getActive(i)->getType()->getClassName());
        return names;
    }
    std::vector<std::string> raceConditions() const
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < manager.getRaceConditionCount(); ++i)
            names.push_back(manager.getRaceCondition(i)->getType()->getClassName());
        return names;
    }
    std::vector<std::string> playerConditions() const
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < manager.getPlayerConditionCount(); ++i)
            names.push_back(manager.getPlayerCondition(i)->getType()->getClassName());
        return names;
    }
    // Drives player `slot` to its finish: the lap counter one past the race's laps.
    void finishByLaps(uint32_t slot)
    {
        // Takes effect at the next frame, when the end condition reads the counter. The lap number
        // comes from the active settings, so initialiseRace has to run first; with 3 laps the
        // counter becomes 4.
        karts[slot]->trackProgress.lapCount = uint32_t(manager.getActiveSettings().laps + 1);
    }
    // Hides the fixture's manager behind a const view of the same object. Calls that change the
    // manager therefore have to spell out RaceManagerFixture::manager.
    const RaceManagerSystem& manager = RaceManagerFixture::manager;
};

// Systems that the grid-start modes activate before their own, in this exact order. The time trial
// shares only part of them and writes its list out in full.
const std::vector<std::string> kCommon = {"RaceStartGridSequence", "RaceSystemSlipstream", "RaceSystemDamage",
                                          "RaceSystemPickup",      "RaceSystemPowerup",    "RaceSystemRacingline",
                                          "RaceSystemWeapons"};
const std::vector<std::string> kAfter = {"PlayModifierSystem", "RaceSystemVFXSpawner", "SpawnerSystem",
                                         "NemesisSystem", "PostEventCameraSystem"};

// Puts a mode's own systems between the shared head and tail. Race passes one name and expects 7 +
// 1 + 5 = 13 systems.
std::vector<std::string> listOf(std::vector<std::string> middle)
{
    std::vector<std::string> out = kCommon;
    out.insert(out.end(), middle.begin(), middle.end());
    out.insert(out.end(), kAfter.begin(), kAfter.end());
    return out;
}

} // namespace

// All modes run one after another on the same manager, so anything a mode leaves behind would show
// up in the lists or flags of the next row.
TEST_F(RaceManager, EachModeSetsUpItsStartSystemsConditionsOrdersAndFlags)
{
    struct Case {
        int32_t mode;
        std::vector<std::string> systems;
        std::vector<std::string> raceEnd;
        std::vector<std::string> playerEnd;
        // Expected first, second, third and results order of the standings, in that sequence. The
        // time trial's -1 stands in the third place.
        int32_t orders[4];
        bool fill;
        bool rankByScore;
        int32_t startKind;
    };
    const std::string all = "RaceEndConditionAllPlayersFinished";
    const std::string one = "RaceEndConditionOnePlayerFinished";
    const std::string laps = "PlayerEndConditionLapsComplete";
    const std::string score = "PlayerEndConditionScoreLimit";
    const Case cases[] = {
        {eModeRace, listOf({"RaceSystemRaceModifier"}), {all}, {laps}, {0, 7, 3, 2}, true, false, 0},
        {eModeElimination, listOf({"RaceSystemRaceModifier", "RaceSystemElimination"}),
         {all, "RaceEndConditionLastManStanding"}, {}, {6, 7, 4, 2}, true, false, 0},
        {eModeRefuel, listOf({"RaceSystemFuel", "RaceSystemRaceModifier"}), {all}, {laps}, {5, 7, 4, 2}, true, false, 0},
        {eModeCatchTheTrophy, listOf({"RaceSystemRaceModifier", "RaceSystemCatchTheTrophy"}), {one}, {score},
         {1, 7, 0, 1}, true, true, 0},
        {eModePolePosition, listOf({"RaceSystemRaceModifier", "RaceSystemPolePosition"}), {one}, {score},
         {1, 7, 0, 1}, true, true, 0},
        {eModeGates, listOf({"RaceSystemPointsGate", "RaceSystemRaceModifier"}), {one}, {score}, {1, 7, 4, 1}, true,
         false, 0},
        {eModeTotalRacing, listOf({"RaceSystemRaceModifier", "RaceSystemTotalRacing"}), {one}, {score}, {1, 7, 0, 1},
         true, true, 0},
        {eModeOwnTheCorners, listOf({"RaceSystemRaceModifier", "RaceSystemOwnTheCorners"}), {all}, {laps},
         {1, 7, 0, 1}, true, true, 0},
        {eModeTimeTrial,
         {"RaceStartRollingSequence", "RaceSystemPickup", "RaceSystemPowerup", "RaceSystemRacingline",
          "RaceSystemWeapons", "RaceSystemGhost", "RaceSystemTimetrial", "PlayModifierSystem", "RaceSystemVFXSpawner",
          "SpawnerSystem", "NemesisSystem", "PostEventCameraSystem"},
         {"RaceEndConditionForceFinish", one}, {laps}, {3, 4, -1, 2}, false, false, 1},
    };
    // Gives the rolling start a kind that differs from the grid's 0. Only the time trial row lists
    // that sequence, so its expected 1 shows that the manager takes the kind from the start it was
    // set up with.
    s.rolling.startKind = 1;
    for (const Case& c : cases) {
        initialiseRace(c.mode);
        EXPECT_EQ(activeNames(), c.systems) << c.mode;
        EXPECT_EQ(raceConditions(), c.raceEnd) << c.mode;
        EXPECT_EQ(playerConditions(), c.playerEnd) << c.mode;
        RaceStandings& st = RaceManagerFixture::manager.getStandings();
        EXPECT_EQ(st.getFirstOrder(), c.orders[0]) << c.mode;
        EXPECT_EQ(st.getSecondOrder(), c.orders[1]) << c.mode;
        EXPECT_EQ(st.getThirdOrder(), c.orders[2]) << c.mode;
        EXPECT_EQ(st.getResultsOrder(), c.orders[3]) << c.mode;
        EXPECT_EQ(manager.getActiveSettings().fillEmptySlots != 0, c.fill) << c.mode;
        EXPECT_EQ(manager.fillPlayerSlots, c.fill) << c.mode;
        EXPECT_EQ(manager.rankByScore, c.rankByScore) << c.mode;
        EXPECT_EQ(manager.startKind, c.startKind) << c.mode;
        // Being listed is not enough: each system must also have been switched on.
        for (uint32_t i = 0; i < manager.getActiveCount(); ++i)
            EXPECT_EQ(manager.getActive(i)->active, 1) << c.mode << " " << i;
        GameMessageHeader header{};
        // Ends the mode as the game's flow does, by message. The checks after it cover the lists
        // as well as the systems' own flags, since a system dropped from the list but left active
        // would go unnoticed in the counts.
        bus.bus.send(&header, "RACE_FLOW_UNINITIALISE", sizeof(header));
        EXPECT_EQ(manager.getActiveCount(), 0u);
        EXPECT_EQ(manager.getRaceConditionCount(), 0u);
        EXPECT_FALSE(manager.rankByScore);
        EXPECT_EQ(s.slipstream.active, 0);
        EXPECT_EQ(s.timeTrial.active, 0);
    }
}

// The extra condition depends on both mode and role: Race gets it in role 0 but not in role 2, and
// Gates, which ends by score, does not get it even in role 0.
TEST_F(RaceManager, OnlineLapModesAddOutOfTimeWithSixtySecondsWhenTheValueIsMissing)
{
    struct Case {
        int32_t mode;
        int32_t role;
        const char* values;
        bool outOfTime;
        float limit;
    };
    const Case cases[] = {
        {eModeRace, 2, "", false, 0.0f},
        {eModeRace, 0, "", true, 60.0f},
        {eModeElimination, 1, "", true, 60.0f},
        {eModeRefuel, 0, "network.kicking.auto_finish_time float 25\n", true, 25.0f},
        {eModeOwnTheCorners, 1, "network.kicking.auto_finish_time float 12.5\n", true, 12.5f},
        {eModeGates, 0, "", false, 0.0f},
    };
    for (const Case& c : cases) {
        dbtest::ContentValues values;
        // Loaded before initialiseRace because the limit is checked straight after the set-up,
        // without a frame in between.
        values.load({std::string(c.values)});
        // The override stays on the manager between rows, so each row sets its own role.
        RaceManagerFixture::manager.setNetworkRoleOverride(c.role);
        initialiseRace(c.mode);
        bool found = false;
        for (const std::string& name : raceConditions())
            found = found || name == "RaceEndConditionOutOfTime";
        EXPECT_EQ(found, c.outOfTime) << c.mode << " role " << c.role;
        // The limit is compared only where the condition is listed; the 0 in the other rows is a
        // filler.
        if (c.outOfTime) {
            EXPECT_FLOAT_EQ(RaceManagerFixture::manager.getOutOfTime().timeLimit, c.limit) << c.mode;
        }
        GameMessageHeader header{};
        bus.bus.send(&header, "RACE_FLOW_UNINITIALISE", sizeof(header));
    }
}

TEST_F(RaceManager, AFullActiveListRefusesWithTwelveAndTheSetUpGoesOn)
{
    RaceManagerSystem& m = RaceManagerFixture::manager;
    // Separate objects, so the list is filled by sheer number and the refusal cannot come from
    // adding the same system twice.
    std::vector<std::unique_ptr<RaceSystemSlipstream>> extra;
    for (uint32_t i = 0; i < RaceManagerSystem::kMaxActiveSystems; ++i) {
        extra.push_back(std::make_unique<RaceSystemSlipstream>());
        EXPECT_EQ(m.addActiveSubsystem(extra.back().get()), qevo::QE_OK);
    }
    RaceSystemSlipstream seventeenth;
    EXPECT_EQ(m.addActiveSubsystem(&seventeenth), qevo::QE_ENOMEM);
    // The mode's start sequence needs a place in the same list. When there is none, the call
    // reports it and the mode subsystem stays null.
    EXPECT_EQ(m.setModeSubsystem(&s.grid), qevo::QE_ENOMEM);
    EXPECT_EQ(m.getModeSubsystem(), nullptr);
    EXPECT_EQ(m.getActiveCount(), RaceManagerSystem::kMaxActiveSystems);
    // The set-up still lists its end conditions.
    RaceManagerSystem::setupRaceMode(m);
    EXPECT_EQ(m.getRaceConditionCount(), 1u);
    // The set-up already listed one race condition, so four more make five and the next one is
    // refused. Repeating index 0 is accepted, as the list does not filter duplicates.
    for (uint32_t i = 0; i < 4; ++i)
        m.activateRaceEndCondition(0);
    EXPECT_EQ(m.activateRaceEndCondition(1), qevo::QE_ENOMEM) << "five at most";
    // An index that names no condition gives a different error from a full list, so the two
    // failures can be told apart.
    EXPECT_EQ(m.activatePlayerEndCondition(5), qevo::QE_EDOM);
}

// Runs the normal path to the end: three karts finish through the lap counter, the flow stops by
// itself, and finishRace then completes the order with an estimate for the fourth.
TEST_F(RaceManager, AFourKartRaceFinishesByLapsOrdersByTimeAndEstimatesTheStalledKart)
{
    addPlayers({Player::eTypeProfile, Player::eTypeAI, Player::eTypeAI, Player::eTypeAI});
    initialiseRace(eModeRace, 3);
    run();
    // Kart 0 stalls a third of the way through the race; the others finish in the order 2, 3, 1.
    karts[0]->positionTracker.raceDistance = 1000.0f + 1000.0f;
    // These distances do not finish anyone; the lap counter does that below.
    for (uint32_t slot = 1; slot < 4; ++slot)
        karts[slot]->positionTracker.raceDistance = 3500.0f;
    const uint32_t order[3] = {2, 3, 1};
    for (uint32_t k = 0; k < 3; ++k) {
        // Lets race time pass between finishes, so the three times differ and the order by time is
        // unambiguous.
        for (int f = 0; f < 10; ++f)
            frame();
        // The boundary case: with three laps, a counter of 3 means the third lap is being driven,
        // and only 4 ends it.
        karts[order[k]]->trackProgress.lapCount = 3;
        frame();
        EXPECT_EQ(data(order[k]).finished, 0) << "lap 3 is still racing";
        finishByLaps(order[k]);
        frame();
        EXPECT_EQ(data(order[k]).finished, 1) << "finished when the lap counter reaches 4";
    }
    // Offline, all but one finished ends the race.
    EXPECT_EQ(s.flow.getState(), RaceFlowSystem::eRaceFinished);
    // Read before finishRace, because the estimate is built on the race time at this moment.
    const float raceTime = RaceManagerFixture::manager.raceTime;
    const RaceStandings& st = RaceManagerFixture::manager.getStandings();
    ASSERT_EQ(st.getRecordCount(), 3u);
    // The slowest real finish. It is taken while there are only three records, so index 2 is the
    // last finisher and not yet the estimate's neighbour in a longer list.
    const float tMax = st.getFinalOrder().items[2]->finishTime;
    s.flow.finishRace();
    ASSERT_EQ(st.getRecordCount(), 4u) << "the stalled kart got an estimate";
    const RaceRecordList& final = st.getFinalOrder();
    ASSERT_EQ(final.count, 4u);
    const uint32_t expect[4] = {2, 3, 1, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(final.items[i]->player, &player(expect[i])) << i;
        EXPECT_EQ(data(expect[i]).finalPosition, int32_t(i));
    }
    const RaceFinishRecord& estimate = *final.items[3];
    EXPECT_EQ(estimate.didNotFinish, 1);
    // Gives 1000 / 3000, a third of the race. The two thirds still to drive are charged at the
    // slowest finisher's time, so the estimate is raceTime + 2/3 of tMax.
    const float done = (2000.0f - 1000.0f) / (3.0f * 1000.0f);
    EXPECT_NEAR(estimate.finishTime, raceTime + (1.0f - done) * tMax, 1e-3f);
    // The estimated time is filled in but marked as not valid, which is how a reader of the record
    // tells it from a driven one.
    EXPECT_EQ(estimate.finishTimeValid, 0);
    // The estimated finish is announced like the real ones: three plus one.
    EXPECT_EQ(bus.count("RACE_EVENT_PLAYER_FINISHED"), 4u);
    EXPECT_EQ(bus.count("ONKARTFINISH"), 4u);
}

// Covers both extremes, everyone finished and no one finished. The total is four records each
// time; only the share of estimates changes.
TEST_F(RaceManager, EstimatesOnlyForThoseStillRacing)
{
    struct Case {
        uint32_t finishers;
        uint32_t estimates;
    };
    for (const Case& c : {Case{4, 0}, Case{0, 4}}) {
        SCOPED_TRACE(c.finishers);
        bus.heard.clear();
        // The players and karts outlast a pass, so they are added in the first one only.
        if (karts.empty())
            addPlayers({Player::eTypeProfile, Player::eTypeAI, Player::eTypeAI, Player::eTypeAI});
        initialiseRace(eModeRace, 3);
        run();
        for (uint32_t i = 0; i < c.finishers; ++i)
            RaceManagerFixture::manager.finishPlayer(player(i));
        frame();
        const float raceTime = RaceManagerFixture::manager.raceTime;
        // Called directly, without going through the flow; the records for players who have not
        // finished are made here.
        RaceManagerFixture::manager.onRaceFlowFinished();
        const RaceStandings& st = RaceManagerFixture::manager.getStandings();
        EXPECT_EQ(st.getRecordCount(), 4u);
        uint32_t estimates = 0;
        for (uint32_t i = 0; i < st.getRecordCount(); ++i) {
            const RaceFinishRecord& r = st.getRecord(i);
            // A valid time marks a driven finish, so the loop counts only estimates.
            if (r.finishTimeValid != 0)
                continue;
            ++estimates;
            // With tMax at 0 the remaining share of the race is multiplied by zero, so distance no
            // longer matters and each estimate equals the race time.
            EXPECT_FLOAT_EQ(r.finishTime, raceTime) << "no finisher: tMax is 0";
        }
        EXPECT_EQ(estimates, c.estimates);
        GameMessageHeader header{};
        bus.bus.send(&header, "RACE_FLOW_UNINITIALISE", sizeof(header));
    }
}

// A time trial's set-up clears its laps; the laps its event was set up with end it once its one
// racer has driven them, and without any it runs until the player leaves it.
TEST_F(RaceManager, ATimeTrialEndsWhenItsRacerHasDrivenTheLapsItWasSetUpWith)
{
    struct Case {
        int32_t lapsSetUp;
        std::vector<std::string> raceEnd;
        std::vector<std::string> playerEnd;
        bool finishes;
    };
    // The racer's finish stays with the fixture's player, so the one that finishes comes last.
    const Case cases[] = {
        {0, {"RaceEndConditionForceFinish"}, {}, false},
        {2, {"RaceEndConditionForceFinish", "RaceEndConditionOnePlayerFinished"}, {"PlayerEndConditionLapsComplete"}, true},
    };
    addPlayers({Player::eTypeProfile});
    for (const Case& c : cases) {
        initialiseRace(eModeTimeTrial, c.lapsSetUp);
        EXPECT_EQ(raceConditions(), c.raceEnd) << c.lapsSetUp;
        EXPECT_EQ(playerConditions(), c.playerEnd) << c.lapsSetUp;
        EXPECT_EQ(manager.getActiveSettings().laps, c.lapsSetUp);
        EXPECT_FALSE(manager.fillPlayerSlots) << "the menus' grid: the one racer";
        run();
        frame();
        // For two laps this sets 2 and then 3: still driving, then finished. For none it sets 0
        // and then 1, and neither ends the race because no lap condition was listed.
        karts[0]->trackProgress.lapCount = uint32_t(c.lapsSetUp);
        frame();
        EXPECT_EQ(data(0).finished, 0) << c.lapsSetUp << ": the last lap is still driven";
        karts[0]->trackProgress.lapCount = uint32_t(c.lapsSetUp + 1);
        frame();
        EXPECT_EQ(data(0).finished, c.finishes ? 1 : 0) << c.lapsSetUp;
        // A single finisher ends the race here through the one-player condition. Without laps just
        // the force-finish condition is listed, and nothing triggers it.
        EXPECT_EQ(s.flow.getState() == RaceFlowSystem::eRaceFinished, c.finishes) << c.lapsSetUp;
        GameMessageHeader header{};
        bus.bus.send(&header, "RACE_FLOW_UNINITIALISE", sizeof(header));
    }
}

TEST_F(RaceManager, ARepeatedFinishChangesNothing)
{
    addPlayers({Player::eTypeProfile, Player::eTypeAI});
    initialiseRace(eModeRace, 3);
    run();
    frame();
    RaceManagerFixture::manager.finishPlayer(player(1));
    const float first = data(1).finishTime;
    // Moves the race clock on, so a second finish that overwrote the first would show a later
    // time.
    frame();
    RaceManagerFixture::manager.finishPlayer(player(1));
    EXPECT_EQ(RaceManagerFixture::manager.getStandings().getRecordCount(), 1u);
    EXPECT_FLOAT_EQ(data(1).finishTime, first);
    // The repeat must not be announced either, as listeners would otherwise count the player
    // twice.
    EXPECT_EQ(bus.count("RACE_EVENT_PLAYER_FINISHED"), 1u);
}

namespace {

// Points of 10 x (slot + 1) for a place, totals 100 more; places kept by slot.
struct SlotPoints : RaceEventPoints {
    bool awardsPoints() const override { return true; }
    // The slot serves as the key, so the ranks array can be indexed with it directly; this holds
    // for slots 0 to 11.
    int32_t participantKey(const Player& player) const override { return int32_t(player.slotIndex); }
    void recordResult(int32_t participant, int32_t rank) override { ranks[participant] = rank; }
    // Slot 2 gets 30 points and a total of 130, so no two slots share a value and a mix-up between
    // players would show.
    int32_t pointsFor(int32_t participant) const override { return 10 * (participant + 1); }
    int32_t totalFor(int32_t participant) const override { return 100 + pointsFor(participant); }
    // -1 means no place was recorded; 0 cannot serve for that because it is the winner's rank.
    int32_t ranks[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

} // namespace

TEST_F(RaceManager, TheEndOfTheRaceGivesTheFinishersTheirPlacesAndPoints)
{
    SlotPoints points;
    // The manager is given the address of a local object, so it is taken back with nullptr at the
    // end of the test.
    RaceManagerFixture::manager.setEventPoints(&points);
    addPlayers({Player::eTypeProfile, Player::eTypeAI, Player::eTypeAI});
    initialiseRace(eModeRace, 3);
    run();
    frame();
    // Slot 2 finishes before slot 0 so that rank and slot differ. Slot 1 is never finished by
    // hand, yet the final order holds three: the end of the race adds it.
    RaceManagerFixture::manager.finishPlayer(player(2));
    frame();
    RaceManagerFixture::manager.finishPlayer(player(0));
    frame();
    RaceManagerFixture::manager.onRaceFlowFinished();
    const RaceStandings& st = RaceManagerFixture::manager.getStandings();
    const RaceRecordList& final = st.getFinalOrder();
    ASSERT_EQ(final.count, 3u);
    for (uint32_t rank = 0; rank < final.count; ++rank) {
        const RaceFinishRecord& r = *final.items[rank];
        const int32_t slot = int32_t(r.player->slotIndex);
        EXPECT_EQ(points.ranks[slot], int32_t(rank)) << slot;
        EXPECT_EQ(r.eventPoints, 10 * (slot + 1)) << slot;
        // The same sum as 100 + 10 x (slot + 1); slot 0 gives 110.
        EXPECT_EQ(r.eventTotal, 110 + 10 * slot) << slot;
    }
    EXPECT_EQ(st.getEventOrder().count, 3u);
    RaceManagerFixture::manager.setEventPoints(nullptr);
}

TEST_F(RaceManager, RaceModeSendsTheScoreCappedAtZero)
{
    addPlayers({Player::eTypeProfile, Player::eTypeAI});
    initialiseRace(eModeRace, 3);
    run();
    // The score has to be positive to show the cap: min(25, 0) is 0.
    data(0).addScore(25, 0.0f, nullptr);
    RaceManagerFixture::manager.finishPlayer(player(0));
    ASSERT_EQ(RaceManagerFixture::manager.getStandings().getRecordCount(), 1u);
    EXPECT_EQ(RaceManagerFixture::manager.getStandings().getRecord(0).score, 0) << "min(score, 0)";
}

TEST_F(RaceManager, RestartKeepsTheSystemsAndResetsThePerRaceState)
{
    addPlayers({Player::eTypeProfile, Player::eTypeAI});
    initialiseRace(eModeRace, 3);
    const uint32_t count = manager.getActiveCount();
    run();
    frame();
    RaceManagerFixture::manager.finishPlayer(player(1));
    // Makes sure there is a finish to reset; otherwise the checks after the restart would prove
    // nothing.
    ASSERT_EQ(data(1).finished, 1);
    GameMessageHeader header{};
    bus.bus.send(&header, "RACE_FLOW_RESTART", sizeof(header));
    // Unlike uninitialise, a restart leaves the systems listed and switched on, and clears only
    // what belongs to one run: finishes, records and race time.
    EXPECT_EQ(manager.getActiveCount(), count);
    EXPECT_EQ(s.slipstream.active, 1);
    EXPECT_EQ(data(1).finished, 0);
    EXPECT_EQ(RaceManagerFixture::manager.getStandings().getRecordCount(), 0u);
    EXPECT_EQ(manager.raceTime, 0.0f);
    // Still one condition: a restart that listed the mode's conditions again on top of the old
    // ones would give two.
    EXPECT_EQ(manager.getRaceConditionCount(), 1u);
}

// ---------------------------------------------------------------- the player-finished message

namespace {

// Returns the whole 128-byte buffer; the length that counts is the bit count handed back through
// the pointer, which the decoder takes as its limit.
std::vector<uint8_t> written(const network::NetGameMessage& message, uint32_t* bits)
{
    std::vector<uint8_t> buffer(128);
    qevo::QeBitStream out;
    out.attach(buffer.data(), uint32_t(buffer.size()), false);
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and does not
    // compile in a function that returns one.
    EXPECT_EQ(network::netWriteMessage(out, message), qevo::QE_OK);
    *bits = out.getWritePosition();
    return buffer;
}

network::NetPlayerFinishedMessage sample()
{
    network::NetPlayerFinishedMessage m;
    network::netInitMessage(&m, *network::netMessageLayout(uint32_t(network::RaceMessage::PlayerFinished)));
    m.kartIndex = 3;
    m.result.racePosition = 2;
    // The field is unsigned but carries a signed score. The value wraps on the way in and is cast
    // back to int32_t when read, giving -5 again.
    m.result.score = uint32_t(-5);
    // This and the next two numbers are exact in binary floating point, so the round trip can be
    // compared without a tolerance.
    m.result.bestLapTime = 31.5f;
    m.result.finishTime = 101.25f;
    m.result.raceDistance = 3012.0f;
    m.result.reserved = 0;
    m.result.didNotFinish = 1;
    m.result.finishTimeValid = 1;
    return m;
}

} // namespace

TEST(RacePlayerFinishedMessage, RoundTrips)
{
    const network::NetPlayerFinishedMessage m = sample();
    uint32_t bits = 0;
    const std::vector<uint8_t> bytes = written(m.header, &bits);
    network::NetPlayerFinishedMessage back;
    // Starts from zeros, so the non-zero values checked below can only have come from the decoder.
    std::memset(&back, 0, sizeof(back));
    ASSERT_EQ(decodeNetPlayerFinished(bytes.data(), bits, &back), qevo::QE_OK);
    // The id comes from the message layout used in sample, not from a field the test sets.
    EXPECT_EQ(back.header.id, 71u);
    EXPECT_EQ(back.kartIndex, 3u);
    EXPECT_EQ(int32_t(back.result.score), -5);
    EXPECT_EQ(back.result.finishTime, 101.25f);
    EXPECT_EQ(back.result.didNotFinish, 1);
    EXPECT_EQ(back.result.finishTimeValid, 1u);
}

TEST(RacePlayerFinishedMessage, MalformedRecordsAreRefusedAndLeaveTheRecord)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float times[3];
        uint32_t cutBits; // bits taken off the end
        qevo::QEerrno expect;
    };
    // The first row is the control: it shows that the sample decodes, so each refusal below it is
    // due to its one change.
    const Case cases[] = {
        {"whole", {1.0f, 2.0f, 3.0f}, 0, qevo::QE_OK},
        {"nan best lap", {nan, 2.0f, 3.0f}, 0, qevo::QE_EIO},
        {"infinite finish time", {1.0f, inf, 3.0f}, 0, qevo::QE_EIO},
        {"negative infinite distance", {1.0f, 2.0f, -inf}, 0, qevo::QE_EIO},
        {"short by a bit", {1.0f, 2.0f, 3.0f}, 1, qevo::QE_EIO},
        {"short by a word", {1.0f, 2.0f, 3.0f}, 32, qevo::QE_EIO},
    };
    for (const Case& c : cases) {
        network::NetPlayerFinishedMessage m = sample();
        m.result.bestLapTime = c.times[0];
        m.result.finishTime = c.times[1];
        m.result.raceDistance = c.times[2];
        uint32_t bits = 0;
        const std::vector<uint8_t> bytes = written(m.header, &bits);
        network::NetPlayerFinishedMessage out;
        // A pattern in every byte, so that a refused message which wrote even part of its record
        // is noticed.
        std::memset(&out, 0x5A, sizeof(out));
        // Only the stated length shrinks; the bytes stay complete. The decoder must respect the
        // bit count even when more data lies behind it.
        EXPECT_EQ(decodeNetPlayerFinished(bytes.data(), bits - c.cutBits, &out), c.expect) << c.name;
        if (c.expect != qevo::QE_OK) {
            const uint8_t* raw = reinterpret_cast<const uint8_t*>(&out);
            for (size_t i = 0; i < sizeof(out); ++i)
                ASSERT_EQ(raw[i], 0x5A) << c.name;
        }
    }
    EXPECT_EQ(decodeNetPlayerFinished(nullptr, 8, nullptr), qevo::QE_EIO);
    // Another message is not a finish.
    network::NetForceFinishMessage other;
    network::netInitMessage(&other, *network::netMessageLayout(uint32_t(network::RaceFlowMessage::ForceFinish)));
    uint32_t bits = 0;
    const std::vector<uint8_t> bytes = written(other.header, &bits);
    network::NetPlayerFinishedMessage out;
    // A well-formed message of another kind gets its own error, distinct from the one for damaged
    // data.
    EXPECT_EQ(decodeNetPlayerFinished(bytes.data(), bits, &out), qevo::QE_EFTYPE);
}

TEST(RacePlayerFinishedMessage, AKartIndexAboveTwelveIsRefused)
{
    network::NetPlayerFinishedMessage m = sample();
    // The values sit on both sides of the limit, which is inclusive: 12 passes and 13 is refused.
    for (uint32_t index : {0u, 11u, 12u, 13u, 255u}) {
        m.kartIndex = index;
        EXPECT_EQ(playerFinishedIsValid(m), index <= 12) << index;
    }
}

TEST_F(RaceManager, LiveOrderAndScoreRanksFollowTheRacingPlayers)
{
    addPlayers({Player::eTypeProfile, Player::eTypeAI, Player::eTypeAI});
    // Set before the race is initialised, and far above the scores of 5, so nobody finishes while
    // the orders are compared.
    RaceManagerFixture::manager.getSetupManager().pending.scoreLimit = 100;
    initialiseRace(eModeCatchTheTrophy, 0);
    ASSERT_TRUE(manager.rankByScore);
    run();
    karts[0]->positionTracker.raceDistance = 100.0f;
    karts[1]->positionTracker.raceDistance = 300.0f;
    karts[2]->positionTracker.raceDistance = 200.0f;
    karts[0]->positionTracker.position = 2;
    karts[1]->positionTracker.position = 0;
    karts[2]->positionTracker.position = 1;
    // Karts 0 and 2 tie on purpose. Kart 2 is ahead on the road, so the two tie rules give
    // opposite results: the live order puts slot 0 first, the score rank puts kart 2 first.
    data(0).addScore(5, 0.0f, nullptr);
    data(2).addScore(5, 0.0f, nullptr);
    frame();
    // Live order by score (the mode's results order), ties by the lower slot.
    const RaceRecordList& live = RaceManagerFixture::manager.getStandings().getLiveOrder();
    ASSERT_EQ(live.count, 3u);
    EXPECT_EQ(live.items[0]->player, &player(0));
    EXPECT_EQ(live.items[1]->player, &player(2));
    EXPECT_EQ(live.items[2]->player, &player(1));
    // Score ranks: equal scores by race position.
    EXPECT_EQ(data(2).scoreRank, 0);
    EXPECT_EQ(data(0).scoreRank, 1);
    EXPECT_EQ(data(1).scoreRank, 2);
}

TEST_F(RaceManager, AFinishCountsALocalHumansOpponentMarks)
{
    addPlayers({Player::eTypeProfile, Player::eTypeAI});
    initialiseRace(eModeRace, 3);
    run();
    // A mark of 0 counts like any other. The expected 2 is the number of marked entries, not their
    // sum of 3, so untouched entries must hold a value that is not counted.
    karts[0]->opponentMarks[1] = 0;
    karts[0]->opponentMarks[5] = 3;
    // Gives the computer player a mark too, so its count of 0 comes from who it is and not from
    // having nothing to count.
    karts[1]->opponentMarks[0] = 1;
    RaceManagerFixture::manager.finishPlayer(player(0));
    RaceManagerFixture::manager.finishPlayer(player(1));
    EXPECT_EQ(player(0).statistics[11], 2u);
    EXPECT_EQ(player(1).statistics[11], 0u) << "computer players keep no statistics";
}

TEST(RaceSetupManager, TheTeamModifierDrawRepeatsWithItsSeed)
{
    // Only 0x2, 0x8 and 0x2000 qualify. The others fail as the lowest bit, as zero, or, like 0x6,
    // as two bits at once.
    const uint32_t flags[12] = {0x2, 0x1, 0x0, 0x8, 0x6, 0x2000, 0, 0, 0, 0, 0, 0};
    uint32_t a[12], b[12];
    RaceSetupManager first, second;
    first.seedRandom(42);
    second.seedRandom(42);
    // All twelve places are filled although only three flags qualify, so a modifier can be drawn
    // more than once.
    EXPECT_EQ(first.drawTeamModifiers(flags, a), 12u);
    second.drawTeamModifiers(flags, b);
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(a[i], b[i]) << i;
        EXPECT_TRUE(a[i] == 0x2 || a[i] == 0x8 || a[i] == 0x2000) << "single bits above 1 only: " << a[i];
    }
    // No entry qualifies here. The array still holds the earlier draw, so the zeros checked below
    // show that the call clears it as well as returning 0.
    const uint32_t none[12] = {0, 1, 0x6, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(first.drawTeamModifiers(none, a), 0u);
    for (uint32_t v : a)
        EXPECT_EQ(v, 0u);
}
