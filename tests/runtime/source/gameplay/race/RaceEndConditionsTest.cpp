// The end conditions inside a running race: laps, score limit, all / one / last finished,
// out of time (offline and on the host), the force-finish switch, and a finish in the player
// pass that counts for the race pass of the same frame.
#include "gameplay/race/RaceEndConditions.h"

#include "game_values/GameValue.h"
#include "runtime/source/gameplay/race/RaceManagerFixture.h"

#include <gtest/gtest.h>

using namespace game;
using racetest::RaceManagerFixture;

namespace {

// Most tests here follow the fixture's order: addPlayers, initialiseRace, run, then frames. The
// first one runs no race and asks the player conditions directly.
class RaceEnd : public RaceManagerFixture {
protected:
    RaceManagerSystem& m() { return manager; }
};

} // namespace

// A player condition answers with a number, not a bool: 0 while the player goes on, 3 once laps or
// score are reached, 2 when the kart is out.
TEST_F(RaceEnd, PlayerConditionsAnswerByLapsScoreAndKart)
{
    addPlayers({Player::eTypeProfile});
    // data(0) dereferences the player's raceData, and no race is initialised in this test, so the
    // data has to be bound by hand first.
    s.players.bindRaceData();
    RaceSettings settings;
    PlayerEndConditionLapsComplete laps;
    PlayerEndConditionScoreLimit score;
    PlayerEndConditionDeactivated gone;
    struct Case {
        int32_t laps, lap;
        int32_t expect;
    };
    // The lap number must pass the lap count: with 3 laps, lap 3 is still being driven and answers
    // 0, while lap 4 answers 3. A lap count of 0 turns the condition off, so even lap 9 answers 0.
    for (const Case& c : {Case{3, 3, 0}, Case{3, 4, 3}, Case{0, 9, 0}}) {
        settings.laps = c.laps;
        data(0).lap = c.lap;
        EXPECT_EQ(laps.test(player(0), settings), c.expect) << c.laps << " " << c.lap;
    }
    settings.scoreLimit = 0;
    EXPECT_EQ(score.test(player(0), settings), 3) << "a limit of 0 finishes a score of 0 at once";
    settings.scoreLimit = 10;
    EXPECT_EQ(score.test(player(0), settings), 0);
    // Reaching the limit is enough, it need not be passed: 10 points against a limit of 10 answer
    // 3.
    data(0).addScore(10, 0.0f, nullptr);
    EXPECT_EQ(score.test(player(0), settings), 3);
    // In a team race the team's score counts.
    score.teams = &s.team;
    s.team.teamMode = 1;
    data(0).teamIndex = 1;
    // The player's own 10 points still meet the limit, yet the answer drops back to 0 because team
    // 1 has not reached it.
    EXPECT_EQ(score.test(player(0), settings), 0);
    s.team.getTeam(1)->score = 12;
    EXPECT_EQ(score.test(player(0), settings), 3);
    EXPECT_EQ(gone.test(player(0), settings), 0);
    karts[0]->deactivated = 1;
    EXPECT_EQ(gone.test(player(0), settings), 2);
    // A missing kart gives the same answer as a deactivated one, so the condition has to check the
    // pointer before it reads the kart.
    player(0).setKart(nullptr);
    EXPECT_EQ(gone.test(player(0), settings), 2);
}

TEST_F(RaceEnd, OfflineWithTwoPlayersOneFinishEndsTheRace)
{
    addPlayers({Player::eTypeProfile, Player::eTypeAI});
    initialiseRace(eModeRace, 3);
    run();
    frame();
    EXPECT_EQ(s.flow.getState(), RaceFlowSystem::eRaceRunning);
    // The lap goes into the kart's track progress and reaches the race data during the frame. With
    // 3 laps, 4 is the first value that finishes. It is the computer kart that finishes here, and
    // slot 0 does not hold the race open.
    karts[1]->trackProgress.lapCount = 4;
    frame();
    EXPECT_EQ(data(1).finished, 1);
    EXPECT_EQ(s.flow.getState(), RaceFlowSystem::eRaceFinished) << "the finish counts the same frame";
}

TEST_F(RaceEnd, ScoreLimitZeroFinishesEveryPlayerAtOnce)
{
    addPlayers({Player::eTypeProfile, Player::eTypeAI, Player::eTypeAI});
    initialiseRace(eModeGates, 0);
    // Mode and laps go into the pending settings before the race is initialised, but this limit is
    // written straight into the active ones, so it must come after initialiseRace.
    manager.getSetupManager().active.scoreLimit = 0;
    run();
    frame();
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(data(i).finished, 1) << i;
    EXPECT_EQ(s.flow.getState(), RaceFlowSystem::eRaceFinished);
}

TEST_F(RaceEnd, OutOfTimeWaitsForTheFirstFinishThenTheDeadline)
{
    addPlayers({Player::eTypeProfile, Player::eTypeRemote, Player::eTypeAI});
    // Replaces the offline role 2 that the fixture sets, and does so before the race is
    // initialised.
    manager.setNetworkRoleOverride(1);
    initialiseRace(eModeRace, 3);
    RaceEndConditionOutOfTime& t = m().getOutOfTime();
    ASSERT_FLOAT_EQ(t.timeLimit, 60.0f);
    run();
    // A hundred seconds is well past the 60-second limit, so a limit counted from the start of the
    // race would have fired by now.
    for (int i = 0; i < 100; ++i)
        frame(1.0f);
    EXPECT_FALSE(t.triggered) << "never before the first finish";
    EXPECT_EQ(s.flow.getState(), RaceFlowSystem::eRaceRunning);
    // The finish sets the trigger and the deadline inside this call, with no frame in between.
    m().finishPlayer(player(2));
    ASSERT_TRUE(t.triggered);
    EXPECT_FLOAT_EQ(t.deadline, m().raceTime + 60.0f);
    // After 59 one-second frames the race is one second short of the deadline. The next frame
    // lands on it and the one after is past it, so the test does not depend on how an equal time
    // is treated.
    for (int i = 0; i < 59; ++i)
        frame(1.0f);
    EXPECT_EQ(s.flow.getState(), RaceFlowSystem::eRaceRunning);
    EXPECT_EQ(bus.count("RACE_EVENT_PLAYER_DQ"), 0u);
    frame(1.0f);
    frame(1.0f);
    EXPECT_EQ(bus.count("RACE_EVENT_PLAYER_DQ"), 1u);
    EXPECT_EQ(s.flow.getState(), RaceFlowSystem::eRaceFinished);
}

TEST_F(RaceEnd, OnTheHostOutOfTimeFiresWhenEveryHumanIsIdleOrDone)
{
    addPlayers({Player::eTypeProfile, Player::eTypeRemote, Player::eTypeAI, Player::eTypeAI});
    manager.setNetworkRoleOverride(0);
    initialiseRace(eModeRace, 3);
    run();
    frame();
    m().finishPlayer(player(2)); // a computer kart finishes first
    frame();
    EXPECT_EQ(s.flow.getState(), RaceFlowSystem::eRaceRunning);
    m().finishPlayer(player(0));
    frame();
    EXPECT_EQ(s.flow.getState(), RaceFlowSystem::eRaceRunning) << "the remote human still races";
    // Slot 1 has not finished, but an idle human no longer holds the race. The computer kart in
    // slot 3 is still driving and does not count either.
    data(1).idleKick = 1;
    frame();
    EXPECT_EQ(s.flow.getState(), RaceFlowSystem::eRaceFinished);
}

TEST_F(RaceEnd, OneFinishedAndLastManStanding)
{
    addPlayers({Player::eTypeProfile, Player::eTypeAI, Player::eTypeAI});
    initialiseRace(eModeElimination);
    run();
    m().finishPlayer(player(1));
    RaceEndConditionLastManStanding last;
    RaceEndConditionOnePlayerFinished one;
    EXPECT_TRUE(one.test(m()));
    // Of three players one has finished, so two are still racing. The second finish leaves one,
    // and the condition holds. Both conditions read the manager directly, so no frame is needed.
    EXPECT_FALSE(last.test(m()));
    m().finishPlayer(player(2));
    EXPECT_TRUE(last.test(m()));
}

TEST_F(RaceEnd, ForceFinishEndsARunningRaceOnceAndIsCleared)
{
    addPlayers({Player::eTypeProfile, Player::eTypeAI});
    content.load({"race_debug.forceFinish bool true\n"});
    initialiseRace(eModeRace, 3);
    run();
    frame();
    EXPECT_EQ(s.flow.getState(), RaceFlowSystem::eRaceFinished);
    EXPECT_FALSE(getGameValue("race_debug.forceFinish")->asBool()) << "cleared by the test";
    // Starting again puts the finished flow back into the running state. Had the switch stayed
    // set, the next frame would end this race too.
    s.flow.startRace();
    frame();
    EXPECT_EQ(s.flow.getState(), RaceFlowSystem::eRaceRunning) << "once per setting";
}
