// What the career hub shows and decides: the medal tallies, the team switch by the number of
// local players, and whether a race ends on a podium.
#include "game_event_structure/CareerData.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/event_structure/PodiumChoice.h"
#include "game_event_structure/Player.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/players/PlayerGroups.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceManagerSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace game;

TEST(CareerHub, TalliesCountGoldThreeSilverTwoBronzeOne)
{
    ExperienceProfileComponent experience;
    int32_t championship = 0;
    for (int i = 0; i < 10; ++i)
        experience.addTrophy(championship++, 3);
    for (int i = 0; i < 5; ++i)
        experience.addTrophy(championship++, 2);
    experience.addTrophy(championship++, 1);
    EXPECT_EQ(CareerData::trophyTally(&experience), 41u) << "41 / 90";
    EXPECT_EQ(CareerData::trophyTally(nullptr), 0u);

    CareerProfileComponent career;
    const int32_t standings[] = {1, 2, 3, 4, 12, 0};
    const uint32_t tallies[] = {3, 2, 1, 0, 0, 0};
    for (uint32_t i = 0; i < 6; ++i) {
        career.getRecord(i)->bestPosition = standings[i];
        EXPECT_EQ(CareerData::championshipTally(&career, int32_t(i)), tallies[i]) << "standing " << standings[i];
    }
    EXPECT_EQ(CareerData::championshipTally(&career, 32), 0u) << "past the records";
    EXPECT_EQ(CareerData::championshipTally(&career, -1), 0u);
    EXPECT_EQ(CareerData::championshipTally(nullptr, 0), 0u);
}

TEST(CareerHub, TheTeamSwitchFollowsTheLocalPlayers)
{
    // One local player: the switch never leaves "TeamOff".
    uint32_t mode = PlayerGroups::shownTeamMode(PlayerGroups::toggledTeamMode(0, 1), 1);
    EXPECT_STREQ(PlayerGroups::teamModeSignal(mode), "TeamOff");
    EXPECT_EQ(PlayerGroups::shownTeamMode(3, 1), 0u) << "a mode left from more players is shown off";
    // Three: "TeamOff" and "Four" in turn.
    std::string seen;
    mode = 0;
    for (int press = 0; press < 3; ++press) {
        mode = PlayerGroups::shownTeamMode(PlayerGroups::toggledTeamMode(mode, 3), 3);
        seen += std::string(PlayerGroups::teamModeSignal(mode)) + " ";
    }
    EXPECT_EQ(seen, "Four TeamOff Four ");
    EXPECT_EQ(PlayerGroups::toggledTeamMode(0, 2), 4u) << "two players: teams of six";
    EXPECT_EQ(PlayerGroups::toggledTeamMode(0, 4), 2u) << "four players: teams of three";
    EXPECT_EQ(PlayerGroups::toggledTeamMode(0, 9), 0u);
    EXPECT_STREQ(PlayerGroups::teamModeSignal(4), "Six");
    EXPECT_EQ(PlayerGroups::teamModeSignal(5), nullptr);
}

TEST(CareerHub, APodiumFollowsOnlyAChampionshipRaceWithAHumanOnIt)
{
    struct Case {
        PodiumFacts facts;
        const char* signal;
    };
    auto facts = [](uint32_t events, uint32_t teamMode, bool human, bool humanTeam, bool force, bool onlinePublic) {
        PodiumFacts f;
        f.eventCount = events;
        f.teamMode = teamMode;
        f.humanInFirstThree = human;
        f.humanInFirstThreeTeams = humanTeam;
        f.force = force;
        f.onlinePublic = onlinePublic;
        return f;
    };
    const Case cases[] = {
        {facts(1, 0, true, false, false, false), "no_podium"}, // a single race, even for a winner
        {facts(1, 0, false, false, true, false), "podium_p1"}, // forced
        {facts(3, 0, true, false, false, true), "no_podium"},  // online public
        {facts(3, 0, true, false, false, false), "podium_p1"},
        {facts(3, 0, false, false, false, false), "no_podium"},
        {facts(3, 1, false, false, false, false), "podium_p2"},
        {facts(3, 2, false, false, false, false), "podium_p3"},
        {facts(3, 3, true, false, false, false), "no_podium"}, // no human in the first three teams
        {facts(3, 3, false, true, false, false), "podium_p4"},
        {facts(3, 4, false, true, false, false), "podium_p6"},
        {facts(3, 4, false, false, true, false), "podium_p6"},
        {facts(3, 7, true, true, true, false), "no_podium"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(choosePodium(c.facts), c.signal)
            << "events " << c.facts.eventCount << " mode " << c.facts.teamMode << " force " << c.facts.force;
}

// The race's facts come from its results: a human among the first three places, and a human in
// one of the first three teams as ordered by each team's best finisher.
TEST(CareerHub, ThePodiumFactsComeFromTheRacesResults)
{
    PlayerSystem players;
    players.getGroups().setRoleOverride(network::kNetworkRoleOffline);
    Player* human = players.addPlayer(Player::eTypeProfile, nullptr);
    ASSERT_NE(human, nullptr);
    std::vector<Player*> drivers;
    for (int i = 0; i < 11; ++i)
        drivers.push_back(players.addPlayer(Player::eTypeAI, nullptr));
    ASSERT_NE(drivers.back(), nullptr);
    players.getGroups().setTeamMode(3); // four teams of three
    players.getGroups().clearTeams();
    players.getGroups().addToTeam(3, *human);
    for (uint32_t i = 0; i < 11; ++i)
        players.getGroups().addToTeam(i < 2 ? 3 : (i - 2) / 3, *drivers[i]);
    RaceManagerSystem race;
    race.teamMode = 3;
    // Finishing order: drivers of teams 0, 1, 2 first, then the human's team.
    const uint32_t order[] = {2, 5, 8, 0, 1, 3, 4, 6, 7, 9, 10};
    for (uint32_t place = 0; place < 11; ++place)
        race.results[place] = drivers[order[place]];
    race.results[11] = human;
    PodiumFacts facts = podiumFactsOf(race, players, nullptr, false);
    EXPECT_FALSE(facts.humanInFirstThree);
    EXPECT_FALSE(facts.humanInFirstThreeTeams) << "the human's team finished fourth";
    EXPECT_EQ(facts.teamMode, 3u);
    EXPECT_EQ(facts.eventCount, 0u) << "no event structure";

    race.results[1] = human; // the human takes second place: its team is among the first three
    race.results[11] = drivers[5];
    facts = podiumFactsOf(race, players, nullptr, true);
    EXPECT_TRUE(facts.humanInFirstThree);
    EXPECT_TRUE(facts.humanInFirstThreeTeams);
    EXPECT_TRUE(facts.force);
}
