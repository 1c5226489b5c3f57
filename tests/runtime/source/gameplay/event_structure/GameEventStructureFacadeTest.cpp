// The facade's forwarding and the modes' badge, trophy, title, current-event and
// end-of-championship rules.
#include "gameplay/event_structure/GameEventStructureFacade.h"

#include "databases/RaceEventSettings.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/event_structure/EventStructureModes.h"
#include "runtime/source/gameplay/event_structure/EventStructureFixture.h"

#include <cstring>

using namespace game;
using eventtest::EventStructureFixture;

// Every call has to cope with no mode being selected: queries give empty or default answers, and
// applyToRace leaves the race untouched.
TEST_F(EventStructureFixture, WithoutAModeEverythingIsEmpty)
{
    EXPECT_TRUE(facade.getCurrentEventId().equals(""));
    char powerups[16];
    facade.getPowerupSetName(powerups);
    EXPECT_STREQ(powerups, "No Powerups");
    EXPECT_FALSE(facade.hasNextEvent());
    EXPECT_FALSE(facade.setRestartChampionship());
    EXPECT_EQ(facade.getCurrentEvent(), nullptr);
    EXPECT_EQ(text(&GameEventStructureFacade::getBadgeAName), "");
    facade.applyToRace();
    EXPECT_EQ(race.lapCount, 0);
    // An unknown name is refused with an error code and does not leave a half-selected mode
    // behind.
    EXPECT_EQ(facade.selectMode("nonsense"), qevo::QE_ENOENT);
    EXPECT_EQ(facade.getCurrentMode(), nullptr);
}

// The mode makes its own event from the selected track, here index 1, "figure8". Race mode 8 is
// the time trial's number in the mode lists.
TEST_F(EventStructureFixture, TimeTrialRacesTheSelectedTrackWithoutPowerups)
{
    loadTracks();
    facade.getTracks().selection.setIndex(1);
    ASSERT_EQ(facade.selectMode("time_trial"), qevo::QE_OK);
    EXPECT_TRUE(facade.getCurrentEventId().equals("time_trial"));
    const RaceEventSettings* event = facade.getCurrentEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_STREQ(event->getTrackName(), "figure8");
    EXPECT_EQ(event->getRaceMode(), 8);
    EXPECT_EQ(event->getGridOrder(), 2);
    EXPECT_EQ(event->getDamageOption(), 0);
    EXPECT_STREQ(event->getPowerupOptions().text, "Standard");
    EXPECT_EQ(event->getKartClass(), 3);
    for (uint32_t m = 0; m < 7; ++m)
        EXPECT_FALSE(event->hasModifier(m));
    // The event names "Standard", yet a time trial has no power-ups.
    char powerups[16];
    facade.getPowerupSetName(powerups);
    EXPECT_STREQ(powerups, "No Powerups");
    // Asked again for the same track, the event handed out stays the same object.
    EXPECT_EQ(facade.getCurrentEvent(), event);
}

// The counterpart of the time trial: free play hands on the power-up text of the event in
// players.singleEvent.
TEST_F(EventStructureFixture, FreeplayReportsTheSingleEventsPowerups)
{
    CustomChampionshipEvent single("oval", 0);
    std::strcpy(single.powerupOptions, "Mayhem");
    players.singleEvent = &single;
    ASSERT_EQ(facade.selectMode("freeplay"), qevo::QE_OK);
    char powerups[16];
    facade.getPowerupSetName(powerups);
    EXPECT_STREQ(powerups, "Mayhem");
}

// The medal comes from the best-placed local player, with AI players counted in the places. The
// finishing order is AI, first, AI, second, so the local players are 2nd and 4th, and position 2
// gives medal code 2 for the profile of first.
TEST_F(EventStructureFixture, CareerMedalFollowsTheBestLocalPosition)
{
    CustomChampionship championship(pool);
    ASSERT_EQ(championship.addEvent("oval", 0, 2, 0, "Standard", nullptr, 3, 0, 0), qevo::QE_OK);
    championship.start();
    players.currentChampionship = &championship;
    players.currentChampionshipIndex = 0;
    Player* ai = players.addPlayer(Player::eTypeAI, nullptr);
    Player* first = players.addPlayer(Player::eTypeProfile, nullptr);
    Player* ai2 = players.addPlayer(Player::eTypeAI, nullptr);
    Player* second = players.addPlayer(Player::eTypeProfile, nullptr);
    // The local index is set by hand to mark these two as local players; the AI players are left
    // without one.
    first->setLocalIndex(0);
    second->setLocalIndex(1);
    players.mainLocalPlayer = first;
    const Player* results[] = {ai, first, ai2, second};
    // Copies four player pointers, not the players themselves. resultCount has to match, as it
    // tells how many entries are filled.
    std::memcpy(race.results, results, sizeof(results));
    race.resultCount = 4;

    ASSERT_EQ(facade.selectMode("career"), qevo::QE_OK);
    // The championship has one event, so finishing it leaves nothing to race and the result is
    // processed at once. The restart below makes that event available again.
    facade.onEventFinished(1);
    EXPECT_EQ(unlocks.getLastMedal(), 2);
    EXPECT_EQ(unlocks.getLastMedalProfile(), first);
    EXPECT_FALSE(facade.hasNextEvent());
    EXPECT_TRUE(facade.getCurrentMode()->isProcessed());
    EXPECT_TRUE(facade.setRestartChampionship());
    EXPECT_TRUE(facade.hasNextEvent());
}

// The index into the table is the position: 1, 2 and 3 give codes 3, 2 and 1. Position 0 and
// everything from 4 on give 0.
TEST_F(EventStructureFixture, MedalCodesByPosition)
{
    const int32_t expect[] = {0, 3, 2, 1, 0, 0};
    for (int32_t position = 0; position <= 5; ++position)
        EXPECT_EQ(EventStructureMode::medalForPosition(position), expect[position]) << position;
    EXPECT_EQ(EventStructureMode::medalForPosition(99), 0);
}

// A local winner would earn code 3 in the career. In free play the medal reads -1, which differs
// from code 0, the one for finishing outside the first three.
TEST_F(EventStructureFixture, AFreeplayChampionshipReportsNoMedal)
{
    CustomChampionship championship(pool);
    ASSERT_EQ(championship.addEvent("oval", 0, 2, 0, "Standard", nullptr, 3, 0, 0), qevo::QE_OK);
    players.currentChampionship = &championship;
    // Kind 1 makes free play run a championship, so the mode looks at currentChampionship and not
    // at singleEvent.
    uiManager.championshipKind = 1;
    Player* only = players.addPlayer(Player::eTypeProfile, nullptr);
    only->setLocalIndex(0);
    race.results[0] = only;
    race.resultCount = 1;
    ASSERT_EQ(facade.selectMode("freeplay"), qevo::QE_OK);
    facade.onEventFinished(1);
    EXPECT_EQ(unlocks.getLastMedal(), -1);
    EXPECT_FALSE(facade.hasNextEvent());
}

// Three events, so finishing the first must not end the championship. Completing it is the step
// that moves the current index from 0 to 1.
TEST_F(EventStructureFixture, AChampionshipInProgressGoesOn)
{
    CustomChampionship championship(pool);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(championship.addEvent("oval", 0, 2, 0, "Standard", nullptr, 3, 0, 0), qevo::QE_OK);
    championship.start();
    players.currentChampionship = &championship;
    ASSERT_EQ(facade.selectMode("career"), qevo::QE_OK);
    facade.onEventFinished(1);
    EXPECT_TRUE(facade.hasNextEvent());
    facade.onEventCompleted(1);
    EXPECT_EQ(championship.getCurrentIndex(), 1u);
    // Quitting ends the championship whatever is left.
    facade.onEventFinished(0);
    EXPECT_FALSE(facade.hasNextEvent());
    // With no next event the per-player values and the teams are reset.
    race.perPlayerValue[3] = 9;
    teams.getTeam(2)->score = 40;
    facade.onEventCompleted(1);
    EXPECT_EQ(race.perPlayerValue[3], -1);
    EXPECT_EQ(teams.getTeam(2)->score, 0);
}

// ClientSession answers false to isHost, which puts the mode on the client's side. Kind 1 would
// lead to championship badges on a host, but the client must show the grey badge and single-race
// title.
TEST_F(EventStructureFixture, AnOnlineClientWithoutAChosenStateSeesTheSingleRace)
{
    network::NetworkSystemModule network;
    eventtest::ClientSession session;
    network.setLobbySession(&session);
    uiManager.championshipKind = 1; // the host's own choice does not count for a client
    ASSERT_EQ(facade.selectMode("online_private"), qevo::QE_OK);
    facade.startEvent(); // the client's start clears the lobby's choice
    EXPECT_EQ(text(&GameEventStructureFacade::getBadgeAName), "Championship_Badges.Grey_a");
    EXPECT_EQ(text(&GameEventStructureFacade::getBadgeBName), "Championship_Badges.Grey_b");
    EXPECT_EQ(text(&GameEventStructureFacade::getTrophyName), "Championship_Trophies.Generic_Gold");
    EXPECT_EQ(text(&GameEventStructureFacade::getTitle), "lng_champselect_single_title");
}

// The championship index counts from 0 and the badge number from 1, so index 5 gives badge 6. With
// no playlist in play, online_public falls back to badge 1.
TEST_F(EventStructureFixture, BadgesTrophiesAndTitlesOfEveryMode)
{
    CustomChampionship championship(pool);
    players.currentChampionship = &championship;
    players.currentChampionshipIndex = 5; // a championship with a trophy of its own
    struct Case {
        const char* mode;
        const char *badgeA, *badgeB, *trophy, *title;
    };
    const Case cases[] = {
        {"career", "Championship_Badges.6_a", "Championship_Badges.6_b", "Championship_Trophies.Trophy2_Gold", ""},
        {"freeplay", "Championship_Badges.Grey_a", "Championship_Badges.Grey_b", "Championship_Trophies.Generic_Gold",
         "lng_champselect_single_title"},
        {"halo", "", "", "", ""},
        {"online_private", "Championship_Badges.Grey_a", "Championship_Badges.Grey_b",
         "Championship_Trophies.Generic_Gold", "lng_champselect_single_title"},
        {"online_public", "Playlist_Badges.1_a", "Playlist_Badges.1_b", "Championship_Trophies.Generic_Gold", ""},
        {"party", "", "", "", ""},
        {"time_trial", "Championship_Badges.Time_Trial_a", "Championship_Badges.Time_Trial_b",
         "Championship_Trophies.Generic_Gold", "lng_racemode_timetrial"},
        {"dev_single", "Championship_Badges.1_a", "Championship_Badges.1_b", "Championship_Trophies.Generic_Gold",
         "lng_champselect_single_title"},
    };
    // text() gives each getter a fresh, empty buffer, so an expected "" also covers a getter that
    // writes nothing, and no text can leak from one mode to the next.
    for (const Case& c : cases) {
        ASSERT_EQ(facade.selectMode(c.mode), qevo::QE_OK) << c.mode;
        EXPECT_EQ(text(&GameEventStructureFacade::getBadgeAName), c.badgeA) << c.mode;
        EXPECT_EQ(text(&GameEventStructureFacade::getBadgeBName), c.badgeB) << c.mode;
        EXPECT_EQ(text(&GameEventStructureFacade::getTrophyName), c.trophy) << c.mode;
        EXPECT_EQ(text(&GameEventStructureFacade::getTitle), c.title) << c.mode;
        EXPECT_EQ(text(&GameEventStructureFacade::getSubtitle), "") << c.mode;
    }
    // Free play in championship kind follows the career's rules; another kind writes nothing.
    ASSERT_EQ(facade.selectMode("freeplay"), qevo::QE_OK);
    // The texts are worked out on each call, so changing the kind takes effect without selecting
    // the mode again.
    uiManager.championshipKind = 1;
    EXPECT_EQ(text(&GameEventStructureFacade::getBadgeAName), "Championship_Badges.6_a");
    EXPECT_EQ(text(&GameEventStructureFacade::getTrophyName), "Championship_Trophies.Trophy2_Gold");
    uiManager.championshipKind = 5;
    EXPECT_EQ(text(&GameEventStructureFacade::getBadgeAName), "");
}

// The badge is named after the track's override_id, not its record name: the record "oval" holds
// "oval_badge". dev_single uses the selected track, which is the first one here.
TEST_F(EventStructureFixture, TheLocationBadgeNamesTheTracksOverride)
{
    loadTracks();
    ASSERT_EQ(facade.selectMode("dev_single"), qevo::QE_OK);
    EXPECT_EQ(text(&GameEventStructureFacade::getLocationBadge), "LocationBadges.oval_badge");
    // A track the store does not know leaves the text as it was.
    CustomChampionshipEvent unknown("nowhere", 0);
    players.singleEvent = &unknown;
    ASSERT_EQ(facade.selectMode("freeplay"), qevo::QE_OK);
    qevo::QeFixedString<64> out;
    // The buffer is filled beforehand because an empty one could not tell a getter that leaves the
    // text alone from one that clears it.
    qevo::qeFormatToBuffer(out, "kept");
    facade.getLocationBadge(out);
    EXPECT_STREQ(out.c_str(), "kept");
}

// The plain LobbySession is used here as the host's session, in contrast to ClientSession.
// Starting the event must clear both the blackboard's entry and the players' event value.
TEST_F(EventStructureFixture, TheHostLeavesTheEventOnStart)
{
    network::NetworkSystemModule network;
    network::LobbySession hostSession;
    network.setLobbySession(&hostSession);
    network.getBlackboards().event.setBool("inEvent", true);
    players.eventValue = 77;
    ASSERT_EQ(facade.selectMode("online_private"), qevo::QE_OK);
    facade.startEvent();
    // The default passed is true, so a false answer shows that false was really stored; a missing
    // entry would have returned true.
    EXPECT_FALSE(network.getBlackboards().event.getBool("inEvent", true));
    EXPECT_EQ(players.eventValue, 0u);
}

// Built without the fixture because the message bus has to be running before the facade is
// initialised, and is shut down only after it.
TEST(EventStructureOnline, OnlyTheEventBlackboardSetsTheChangedFlag)
{
    qetest::QeTestPool busPool;
    MessageSystem bus;
    ASSERT_EQ(bus.initialiseWithPool(busPool), qevo::QE_OK);
    qetest::QeTestPool pool;
    GameEventStructureFacade facade;
    facade.getServices().haveSeed = true;
    ASSERT_EQ(facade.initialiseWithPool(pool), qevo::QE_OK);
    auto* privateMode = static_cast<OnlinePrivateMode*>(facade.findMode("online_private"));
    auto* publicMode = static_cast<OnlinePublicMode*>(facade.findMode("online_public"));
    // The message is sent by the address of its header with the size of the whole struct, so the
    // header must stay the first member and the blackboard's name must follow it.
    struct Changed {
        GameMessageHeader header;
        char name[16];
    };
    // Same message type, different blackboard name: the watch has to compare the name and not
    // react to the type alone.
    Changed other = {{}, "lobbyBB"};
    bus.send(&other.header, "NETWORKBLACKBOARDCHANGED", sizeof(other));
    EXPECT_FALSE(privateMode->watch.changed);
    Changed event = {{}, "NetEventBB"};
    bus.send(&event.header, "NETWORKBLACKBOARDCHANGED", sizeof(event));
    EXPECT_TRUE(privateMode->watch.changed);
    EXPECT_TRUE(publicMode->watch.changed);
    const char pendingName[16] = "NetEventBB";
    // Called on the watch directly, not through the bus, and it sets a second flag apart from
    // changed.
    privateMode->watch.onBlackboardPending(pendingName);
    EXPECT_TRUE(privateMode->watch.pending);
    facade.prepareEvents(); // no mode: nothing
    ASSERT_EQ(facade.selectMode("online_private"), qevo::QE_OK);
    // Now that the mode is selected, preparing the events deals with the pending notice and clears
    // the flag; the call before, without a mode, could not.
    facade.prepareEvents();
    EXPECT_FALSE(privateMode->watch.pending);
    facade.shutdown();
    bus.shutdown();
}
