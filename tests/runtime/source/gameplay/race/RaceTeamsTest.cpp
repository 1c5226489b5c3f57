// Team races: the players put into the teams once per event, the team scores, a restart and the
// "setteams" command.
#include "runtime/source/gameplay/race/RaceManagerFixture.h"
#include "tasks/console/QeDebugConsole.h"

#include "base/core/QeTrace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using game::Player;
using game::RaceSystemTeam;

// Checks RaceSystemTeam inside the race manager fixture. startTeamRace adds players, writes the
// team mode into the pending setup and initialises the race; the tests then compare the team
// records with the players' race data. Points go in through totalRacing and come out as team
// scores, and a restart arrives as a bus message. The console test takes another path, from a
// command line to the pending team mode, with the printed text gathered in g_printed.
std::vector<std::string> g_printed;

// The trace hook is a plain function with no object behind it, so the text goes into a global.
// Other channels are dropped, which makes the size of the list the number of console lines; the
// null test must come first because strcmp may not be given null.
void capturePrinted(const char* channel, const char* message)
{
    if (channel != nullptr && std::strcmp(channel, "CONSOLE") == 0)
        g_printed.emplace_back(message);
}

class RaceTeams : public racetest::RaceManagerFixture {
protected:
    void startTeamRace(int32_t teamMode, uint32_t playerCount = 12)
    {
        for (uint32_t i = 0; i < playerCount; ++i)
            addPlayers({i == 0 ? Player::eTypeProfile : Player::eTypeAI});
        // The mode and the manager must be set before initialiseRace, because the teams are
        // already formed when it returns.
        manager.getSetupManager().pending.teamMode = teamMode;
        s.team.setRaceManager(&manager);
        initialiseRace(game::eModeRace);
    }
    uint32_t membersOf(uint32_t team) { return s.team.getTeam(team)->memberCount; }
    // Fits races of twelve only, as the total is fixed: 2 teams of 6 or 6 teams of 2. Teams from
    // index `teams` on must be empty.
    void expectTeams(uint32_t teams, uint32_t perTeam)
    {
        ASSERT_TRUE(s.team.isAssigned());
        uint32_t total = 0;
        for (uint32_t t = 0; t < RaceSystemTeam::kTeamCount; ++t) {
            EXPECT_EQ(membersOf(t), t < teams ? perTeam : 0u) << "team " << t;
            // Membership is kept on both sides, so each listed member must also name this team in
            // its race data.
            for (uint32_t m = 0; m < membersOf(t); ++m)
                EXPECT_EQ(s.team.getTeam(t)->members[m]->raceData->teamIndex, int32_t(t));
            total += membersOf(t);
        }
        EXPECT_EQ(total, 12u);
    }
};

TEST(RaceTeamModes, TeamCountsAndTeamSizes)
{
    // A mode is not a team count: mode 1 is 2 teams of 6 and mode 4 is 6 teams of 2, with a
    // product of 12 for modes 1 to 4. Values outside that range, here 0, 5 and -1, give no teams
    // and a size of 1.
    const struct {
        int32_t mode;
        uint32_t teams, perTeam;
    } cases[] = {{0, 0, 1}, {1, 2, 6}, {2, 3, 4}, {3, 4, 3}, {4, 6, 2}, {5, 0, 1}, {-1, 0, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(RaceSystemTeam::mapTeamModeRace(c.mode), c.teams) << c.mode;
        EXPECT_EQ(RaceSystemTeam::playersPerTeam(c.mode), c.perTeam) << c.mode;
    }
}

TEST_F(RaceTeams, TwelvePlayersInTwoTeamsGiveSixEach)
{
    startTeamRace(1);
    expectTeams(2, 6);
}

TEST_F(RaceTeams, TwelvePlayersInSixTeamsGiveTwoEach)
{
    startTeamRace(4);
    expectTeams(6, 2);
}

TEST_F(RaceTeams, PointsReachTheTeamAndARestartZeroesThemKeepingTheMembers)
{
    startTeamRace(1, 4);
    run();
    s.totalRacing.setRaceManager(&manager);
    // The amounts tell the groupings apart: 10 + 3 = 13 when players 0 and 2 share a team, but 10
    // + 5 = 15 if players 0 and 1 did.
    s.totalRacing.addScore(player(0), 10);
    s.totalRacing.addScore(player(1), 5);
    s.totalRacing.addScore(player(2), 3);
    const int32_t team0 = data(0).teamIndex;
    EXPECT_EQ(s.team.getTeam(uint32_t(team0))->score, 13) << "players 0 and 2 share a team";
    EXPECT_EQ(s.team.getTeam(uint32_t(data(1).teamIndex))->score, 5);
    EXPECT_EQ(s.team.leadingTeam(), team0);

    game::GameMessageHeader header{};
    bus.bus.send(&header, "RACE_FLOW_RESTART", sizeof(header));
    EXPECT_EQ(s.team.getTeam(0)->score, 0);
    EXPECT_EQ(s.team.getTeam(1)->score, 0);
    EXPECT_EQ(membersOf(0) + membersOf(1), 4u) << "the members stay";

    // A new race of the event keeps the teams; only resetTeams forms new ones.
    s.team.deactivate();
    s.team.activate();
    EXPECT_EQ(membersOf(0), 2u);
    EXPECT_EQ(player(0).raceTeam, s.team.getTeam(uint32_t(team0))) << "a member points at its team";
    // Both sides are cleared: the team's member list, and the player's index (-1) and team pointer
    // (null).
    s.team.resetTeams();
    EXPECT_FALSE(s.team.isAssigned());
    EXPECT_EQ(membersOf(0), 0u);
    EXPECT_EQ(data(0).teamIndex, -1);
    EXPECT_EQ(player(0).raceTeam, nullptr);
}

TEST_F(RaceTeams, ASeventhMemberIsRefusedYetScoresForTheTeam)
{
    // Mode 0 forms no teams, so team 0 starts empty and can be filled by hand up to its limit of
    // six.
    startTeamRace(0, 7);
    for (uint32_t i = 0; i < 6; ++i)
        ASSERT_EQ(s.team.addMember(0, player(i)), qevo::QE_OK);
    EXPECT_EQ(s.team.addMember(0, player(6)), qevo::QE_ENOMEM);
    EXPECT_EQ(membersOf(0), 6u);
    EXPECT_EQ(data(6).teamIndex, 0);
    EXPECT_EQ(player(6).raceTeam, nullptr) << "a refused member is in no team record";
}

TEST_F(RaceTeams, SetTeamsTakesZeroTwoThreeFourOrSix)
{
    if (!qevo::QeDebugConsole::isInitialised()) {
        ASSERT_EQ(qevo::QeDebugConsole::initialise(), qevo::QE_OK);
    }
    s.team.setRaceManager(&manager);
    ASSERT_EQ(s.team.initialise(), qevo::QE_OK);
    // The cases run in order on one pending mode. A bad count such as 5 or 1 fails and also sets
    // the mode to 0, while a missing count fails and leaves it: the bare command still reads the 2
    // that "setteams 3" set.
    const struct {
        const char* line;
        qevo::QEerrno result;
        int32_t mode;
    } cases[] = {{"setteams 6", qevo::QE_OK, 4}, {"setteams 2", qevo::QE_OK, 1}, {"setteams 5", qevo::QE_EFAULT, 0},
                 {"setteams 3", qevo::QE_OK, 2}, {"setteams", qevo::QE_EFAULT, 2}, {"setteams 1", qevo::QE_EFAULT, 0},
                 {"setteams 0", qevo::QE_OK, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(qevo::QeDebugConsole::execute(c.line), c.result) << c.line;
        EXPECT_EQ(manager.getSetupManager().pending.teamMode, c.mode) << c.line;
    }

    // Five teams: the failure is printed, the race has no teams and the command gives 14.
    manager.getSetupManager().pending.teamMode = 3;
    g_printed.clear();
    const qevo::QeTraceHook previous = qevo::qeSetTraceHook(&capturePrinted);
    const qevo::QEerrno result = qevo::QeDebugConsole::execute("setteams 5");
    // The former hook goes back before the checks, since a failing ASSERT returns at once and
    // would leave the capture in place.
    qevo::qeSetTraceHook(previous);
    EXPECT_EQ(int(result), 14);
    EXPECT_EQ(manager.getSetupManager().pending.teamMode, 0);
    ASSERT_EQ(g_printed.size(), 1u);
    EXPECT_NE(g_printed[0].find("Failed to set team number: 5 - teams should be 0, 2, 3, 4 or 6 - Defaulting to 0 teams."),
              std::string::npos)
        << g_printed[0];
}

} // namespace
