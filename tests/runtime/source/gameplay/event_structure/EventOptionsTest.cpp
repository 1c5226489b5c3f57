// The option lists, the race set-up of applyToRace, the playlist championship and the
// dev_single players.
#include "gameplay/event_structure/EventStructureModes.h"

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "databases/RaceEventSettings.h"
#include "game_event_structure/ProfileComponents.h"
#include "runtime/source/gameplay/event_structure/EventStructureFixture.h"

#include <cstring>
#include <vector>

using namespace game;
using eventtest::EventStructureFixture;

namespace {

// Looks the list up by its block name in the UI data registry instead of through the facade, so a
// matching list also shows that the block is registered. A missing block comes back as the single
// entry "<no block>", which an expected empty list cannot be confused with.
std::vector<std::string> listed(const char* block)
{
    std::vector<std::string> out;
    const qevo::QeSelection* selection = qevo::qeUIBoundDataRegistry().find(block);
    if (selection == nullptr)
        return {"<no block>"};
    for (uint32_t i = 0; i < selection->getList().count(); ++i)
        out.push_back(selection->getList().textAt(i));
    return out;
}

// Input devices described only by their kind names; the position in kinds is the device index that
// the expectations below refer to.
struct Devices : EventInputDevices {
    std::vector<const char*> kinds;
    uint32_t count() const override { return uint32_t(kinds.size()); }
    // The address of the slot serves as the device's identity, so two devices of the same kind
    // would still compare as different. The pointers hold only while kinds is not resized or
    // reassigned, so fill the vector before the facade sees the object.
    const void* device(uint32_t index) const override { return &kinds[index]; }
    const char* kindName(uint32_t index) const override { return kinds[index]; }
};

} // namespace

// The lead is whoever mainLocalPlayer points to. Unlocks of kind 3 carry a race mode number, so 0,
// 1 and 8 give exactly the three names expected in the main list.
TEST_F(EventStructureFixture, RaceModeListsFollowTheLeadPlayersUnlocks)
{
    Player* lead = players.addPlayer(Player::eTypeProfile, nullptr);
    players.mainLocalPlayer = lead;
    for (int32_t mode : {0, 1, 8})
        ASSERT_EQ(lead->addUnlockable(3, mode), qevo::QE_OK);
    lead->addUnlockable(2, 5); // another kind unlocks no mode
    // The lists are rebuilt by this call, so the unlocks have to be in place before it.
    facade.onGameValuesChanged();
    EXPECT_EQ(listed("race_mode_collection"), (std::vector<std::string>{"Race", "Elimination", "Time Trial"}));
    // Mode 8 is unlocked as well, but the free-play list leaves the time trial out: three unlocked
    // modes give three entries above and two here.
    EXPECT_EQ(listed("freeplay_race_mode_collection"),
              (std::vector<std::string>{"lng_racemode_race", "lng_racemode_elimination"}));
    EXPECT_EQ(listed("kart_class_collection"), (std::vector<std::string>{"lng_raceoption_1000cc", "lng_raceoption_2000cc",
                                                                         "lng_raceoption_3000cc"}));
    // Nothing in the test selects a class, so index 2 is where the list starts: the last of its
    // three entries.
    EXPECT_EQ(qevo::qeUIBoundDataRegistry().find("kart_class_collection")->getIndex(), 2u);
}

// With mainLocalPlayer unset there are no unlocks to filter by, so the lists come out whole. They
// differ by one entry, nine against eight, and index 7 is therefore the last free-play mode.
TEST_F(EventStructureFixture, WithoutALeadPlayerEveryModeIsListed)
{
    facade.onGameValuesChanged();
    EXPECT_EQ(listed("race_mode_collection").size(), 9u);
    EXPECT_EQ(listed("freeplay_race_mode_collection").size(), 8u);
    EXPECT_EQ(listed("freeplay_race_mode_collection")[7], "lng_racemode_corners");
}

// Rebuilding a list can leave its selection past the end. Here nine entries shrink to three, whose
// valid indices are 0 to 2, so the old index 7 has to come down to 2.
TEST_F(EventStructureFixture, AShorterModeListClampsTheSelection)
{
    facade.onGameValuesChanged();
    // Index 7 is in range at this point because no lead player exists yet and all nine modes are
    // listed.
    facade.getRaceModes().selection.setIndex(7);
    Player* lead = players.addPlayer(Player::eTypeProfile, nullptr);
    players.mainLocalPlayer = lead;
    for (int32_t mode : {0, 3, 5})
        lead->addUnlockable(3, mode);
    facade.onGameValuesChanged();
    EXPECT_EQ(facade.getRaceModes().selection.getIndex(), 2u);
}

// loadTracks already sends one values-changed, so the explicit call below is the second. Were the
// lists appended to instead of refilled, the track list would hold four names, not two.
TEST_F(EventStructureFixture, ASecondValuesChangeRefillsTheLists)
{
    loadTracks();
    // Chosen between the two builds to show that a refill keeps a selection that is still in
    // range.
    facade.getTracks().selection.setIndex(1);
    facade.onGameValuesChanged();
    EXPECT_EQ(listed("all_tracks_collection"), (std::vector<std::string>{"oval", "figure8"}));
    EXPECT_EQ(listed("trophy_time"), listed("all_tracks_collection"));
    EXPECT_EQ(listed("kinnect_collection"), (std::vector<std::string>{"No", "Yes"}));
    EXPECT_EQ(qevo::qeUIBoundDataRegistry().find("players_collection")->getList().count(), 4u);
    EXPECT_EQ(facade.getTracks().selection.getIndex(), 1u);
}

// Free play takes its event from players.singleEvent, so the values set directly on the event here
// must all travel through applyToRace into the race manager.
TEST_F(EventStructureFixture, ApplyToRaceCopiesEveryField)
{
    CustomChampionshipEvent event("figure8", 6);
    event.gridOrder = 1;
    event.damageOption = 2;
    std::strcpy(event.powerupOptions, "Mayhem");
    event.lapCount = 7;
    event.pointsToWin = 450;
    event.modifiers[1] = 1;
    event.modifiers[6] = 1;
    players.singleEvent = &event;
    // The team mode is held by the facade, not by the event, and reaches the race from there.
    facade.currentTeamMode = 3;
    ASSERT_EQ(facade.selectMode("freeplay"), qevo::QE_OK);
    facade.applyToRace();
    struct Field {
        const char* name;
        std::string actual, expect;
    };
    // Both sides are turned into text so that one loop can compare them and name the field that
    // failed. The seven modifiers are compared as one string, with 1 at positions 1 and 6; the
    // literal needs its explicit length of 7 because it starts with a zero byte and would
    // otherwise be read as empty.
    const Field fields[] = {
        {"world", race.getWorldName(), "figure8"},
        {"world copy", race.worldNameCopy, "figure8"},
        {"mode", std::to_string(race.raceMode), "6"},
        {"team", std::to_string(race.teamMode), "3"},
        {"grid", std::to_string(race.gridOrder), "1"},
        {"damage", std::to_string(race.damageOption), "2"},
        {"powerups", race.powerupOptions, "Mayhem"},
        {"laps", std::to_string(race.lapCount), "7"},
        {"points", std::to_string(race.pointsToWin), "450"},
        {"modifiers", std::string(race.modifiers, race.modifiers + 7) == std::string("\0\1\0\0\0\0\1", 7) ? "ok" : "bad",
         "ok"},
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.actual, f.expect) << f.name;
}

// With a lead the front end signed in, that player is the first one, its profile parts and its
// storage slot kept, and only the others are made.
TEST_F(EventStructureFixture, DevSingleGivesPlayerZeroThePadsDevice)
{
    // playersIndex is the position in the players list, so 1 asks for two players. deviceOfPlayer
    // holds, for each player in order, the index into kinds of the device that player must
    // receive.
    struct Case {
        std::vector<const char*> kinds;
        uint32_t playersIndex;
        std::vector<uint32_t> deviceOfPlayer;
        bool signedInLead;
    };
    // Player 0 gets the first device whose kind starts with "xinput", and the others take the
    // remaining devices in order. In the second row that is device 1, the wheel, leaving 0 and 2
    // for players 1 and 2. With no such kind, as with "dinput", the device order is kept.
    const Case cases[] = {
        {{"keyboard", "xinput_pad"}, 1, {1, 0}, false},
        {{"keyboard", "xinput_wheel", "xinput_pad"}, 2, {1, 0, 2}, false},
        {{"keyboard", "dinput"}, 1, {0, 1}, false},
        {{"keyboard", "xinput_pad"}, 1, {1, 0}, true},
        {{"keyboard"}, 0, {0}, true},
    };
    loadTracks();
    for (const Case& c : cases) {
        Devices devices;
        devices.kinds = c.kinds;
        facade.getServices().inputDevices = &devices;
        auto* dev = static_cast<DevSingleMode*>(facade.findMode("dev_single"));
        dev->players.selection.setIndex(c.playersIndex);
        dev->raceMode = 4;
        // The list is replaced so that index and lap count cannot be mistaken for each other:
        // index 1 now holds the text "9", and the race must get 9 laps.
        dev->laps.list.clear();
        dev->laps.list.append("3");
        dev->laps.list.append("9");
        dev->laps.selection.setIndex(1);
        // Players left from the previous row would be counted again, and the lead checks need a
        // known starting point.
        players.releaseAllPlayers();
        Player* lead = nullptr;
        const CareerProfileComponent* career = nullptr;
        if (c.signedInLead) {
            constexpr int32_t kStorageSlot = 2;
            lead = players.addPlayer(Player::eTypeProfile, nullptr);
            ASSERT_NE(lead, nullptr);
            // The slot is deliberately not 0, so that finding 2 again after applyToRace shows the
            // signed-in player was kept and not made anew.
            players.setPad(*lead, nullptr, 0, kStorageSlot);
            players.setLeadPlayer();
            career = lead->getCareer();
        }
        ASSERT_EQ(facade.selectMode("dev_single"), qevo::QE_OK);
        facade.applyToRace();
        // Must stop the test on a mismatch, because the loop below indexes the players by the
        // expected count.
        ASSERT_EQ(players.getNumPlayers(), c.deviceOfPlayer.size());
        for (uint32_t i = 0; i < c.deviceOfPlayer.size(); ++i)
            EXPECT_EQ(players.getPlayer(i)->inputDevice, devices.device(c.deviceOfPlayer[i])) << i;
        if (lead != nullptr) {
            EXPECT_EQ(players.getPlayer(0), lead);
            EXPECT_EQ(players.getLeadPlayer(), lead);
            EXPECT_EQ(lead->getCareer(), career) << "the same profile parts";
            EXPECT_EQ(lead->getLocalUserIndex(), 2) << "the profile's storage slot";
        }
        EXPECT_EQ(race.lapCount, 9);
        EXPECT_EQ(race.raceMode, 4);
        // The mode is passed on to the UI manager as well as to the race, and the two must agree.
        EXPECT_EQ(uiManager.raceMode, 4);
    }
}

// The race set-up's lists define the dev_single race: the track, the race mode by the mode
// list's name, the laps and the kart class reach the race manager and the event.
TEST_F(EventStructureFixture, TheRaceSetUpsListsAreTheDevSingleRace)
{
    // Loading comes first because the track chosen below is picked by its position in the loaded
    // list, where "figure8" is index 1.
    loadTracks();
    DevSingleMode* dev = facade.getDevSingle();
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(listed("laps_collection"),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(dev->selectedLaps(), 3) << "a first build starts on three laps";
    facade.getTracks().selection.setIndex(1);
    // The position is looked up by name because it need not equal the mode number: with only modes
    // 0, 3 and 5 unlocked, mode 5 would sit at index 2. The race must end up with mode number 1
    // for "Elimination".
    facade.getRaceModes().selection.setIndex(uint32_t(facade.getRaceModes().list.indexOf("Elimination")));
    facade.getKartClasses().selection.setIndex(1);
    // Index 4 is the text "5", which is the lap count expected of the race.
    dev->laps.selection.setIndex(4);
    // Turns the current selections into the definition, so every selection has to be made before
    // this call. Without an argument it defines a single race, as the race count of 1 below shows.
    dev->defineFromRaceSetUp();
    ASSERT_EQ(facade.selectMode("dev_single"), qevo::QE_OK);
    facade.applyToRace();
    EXPECT_STREQ(race.getWorldName(), "figure8");
    EXPECT_EQ(race.raceMode, 1);
    EXPECT_EQ(race.lapCount, 5);
    ASSERT_NE(facade.getCurrentEvent(), nullptr);
    EXPECT_EQ(facade.getCurrentEvent()->getKartClass(), 1);
    EXPECT_EQ(dev->getRaceCount(), 1u);
    EXPECT_TRUE(facade.hasNextEvent());
}

// A definition made elsewhere (the title's shortcut) keeps its laps, mode and points, a count
// the lap list lacks added to it; an unknown track keeps the list's selection.
TEST_F(EventStructureFixture, ADefinitionKeepsItsOwnLapsModeAndPoints)
{
    loadTracks();
    DevSingleMode* dev = facade.getDevSingle();
    // The arguments are the track, race mode, laps, points to win and kart class, each read back
    // below. Twelve laps are outside the list's 1 to 9, so "12" is added at its end.
    ASSERT_TRUE(dev->define("figure8", 3, 12, 450, 0));
    ASSERT_EQ(facade.selectMode("dev_single"), qevo::QE_OK);
    facade.applyToRace();
    EXPECT_STREQ(race.getWorldName(), "figure8");
    EXPECT_EQ(race.raceMode, 3);
    EXPECT_EQ(race.lapCount, 12);
    EXPECT_EQ(race.pointsToWin, 450);
    EXPECT_EQ(facade.getCurrentEvent()->getKartClass(), 0);
    EXPECT_EQ(listed("laps_collection").back(), "12");
    // The refusal is reported by the return value, and the track selection stays on index 1,
    // "figure8", from the definition before.
    EXPECT_FALSE(dev->define("nowhere", 0, 2, 0, 2));
    EXPECT_EQ(facade.getTracks().selection.getIndex(), 1u);
    // Lap counts of 0 and 100 are refused, although a count the list lacks, such as the 12 above,
    // is accepted.
    EXPECT_FALSE(dev->selectLaps(0));
    EXPECT_FALSE(dev->selectLaps(100));
}

// A championship of three: the tracks from the selected one round, each event of the set-up's
// rules; each completed event moves the race to the next, the players of the first event race
// them all, and the last one leaves no next event.
TEST_F(EventStructureFixture, AChampionshipDefinitionRacesItsEventsInTurn)
{
    loadTracks();
    DevSingleMode* dev = facade.getDevSingle();
    // The start is index 1 of two tracks, so three events wrap round the list: 1, then 0, then 1
    // again.
    facade.getTracks().selection.setIndex(1);
    // Index 0 is the text "1", so each of the three events must be run over one lap.
    dev->laps.selection.setIndex(0);
    dev->defineFromRaceSetUp(3);
    ASSERT_EQ(dev->getRaceCount(), 3u);
    ASSERT_EQ(facade.selectMode("dev_single"), qevo::QE_OK);
    std::vector<std::string> raced;
    uint32_t firstPlayers = 0;
    for (int event = 0; event < 3; ++event) {
        ASSERT_TRUE(facade.hasNextEvent()) << event;
        facade.applyToRace();
        raced.push_back(race.getWorldName());
        EXPECT_EQ(race.lapCount, 1) << event;
        // The player count after the first event is the reference for the later ones; a set-up
        // that made players for each event would make it grow.
        if (event == 0)
            firstPlayers = players.getNumPlayers();
        EXPECT_EQ(players.getNumPlayers(), firstPlayers) << "event " << event << " adds no players";
        // The order matters: the event is first finished, then completed, and completing it moves
        // on to the next. The argument 1 stands for an event raced to its end; 0 would end the
        // championship early.
        facade.onEventFinished(1);
        facade.onEventCompleted(1);
    }
    EXPECT_EQ(raced, (std::vector<std::string>{"figure8", "oval", "figure8"}));
    EXPECT_GE(firstPlayers, 1u);
    EXPECT_FALSE(facade.hasNextEvent());
}

// A championship of the tracks picked, raced in the order picked; an index past the track list is
// passed over.
TEST_F(EventStructureFixture, APickedChampionshipRacesItsTracksInTheOrderPicked)
{
    loadTracks();
    DevSingleMode* dev = facade.getDevSingle();
    dev->laps.selection.setIndex(0);
    struct Case {
        std::vector<uint32_t> picked;
        std::vector<std::string> raced;
    };
    // The second row picks one track twice running, and both picks count. In the third, index 99
    // is dropped, so three picks leave a race count of 2.
    const Case cases[] = {
        {{0, 1, 0}, {"oval", "figure8", "oval"}},
        {{1, 1, 0}, {"figure8", "figure8", "oval"}},
        {{1, 99, 0}, {"figure8", "oval"}},
    };
    for (const Case& c : cases) {
        dev->defineFromPickedTracks(c.picked.data(), uint32_t(c.picked.size()));
        ASSERT_EQ(dev->getRaceCount(), uint32_t(c.raced.size()));
        // The rows share one mode object, so each definition has to replace the finished
        // championship before it.
        ASSERT_EQ(facade.selectMode("dev_single"), qevo::QE_OK);
        std::vector<std::string> raced;
        // The size check bounds the loop should the championship never end; the hasNextEvent check
        // after it then reports the failure.
        while (raced.size() < c.raced.size() && facade.hasNextEvent()) {
            facade.applyToRace();
            raced.push_back(race.getWorldName());
            facade.onEventFinished(1);
            facade.onEventCompleted(1);
        }
        EXPECT_EQ(raced, c.raced);
        EXPECT_FALSE(facade.hasNextEvent());
    }
}

namespace {

// Sets up a lobby session in progress that plays the given playlist. The object is not handed to
// the facade; declaring it in a test is enough to put the modes online. Declare the playlist
// before it, since its address is passed on to the playlist manager.
struct OnlineSession {
    explicit OnlineSession(network::Playlist& playlist)
    {
        network.setLobbySession(&session);
        network.getSessionManager().setSessionInProgress(true);
        network.getPlaylistManager().setCurrentPlaylist(&playlist);
    }
    network::NetworkSystemModule network;
    network::LobbySession session;
};

// Each count doubles as the write position, so list and count stay in step. The track "canyon" has
// no record in the fixture's store, and no grid orders are listed, which lets the tests see the
// fallbacks for both.
network::Playlist threeTracks()
{
    network::Playlist p;
    for (const char* t : {"oval", "figure8", "canyon"})
        std::strcpy(p.tracks[p.trackCount++], t);
    p.raceModes[p.raceModeCount++] = 5;
    p.raceModes[p.raceModeCount++] = 0;
    p.kartClasses[p.kartClassCount++] = 1;
    std::strcpy(p.powerupSets[p.powerupSetCount++], "Weapons");
    p.modifiers[p.modifierCount++] = 2;
    p.modifiers[p.modifierCount++] = 4;
    return p;
}

} // namespace

TEST_F(EventStructureFixture, APlaylistChampionshipGrowsToTenEventsInTrackOrder)
{
    // The extra line is read along with the tracks and supplies the points limit of 300 that is
    // checked for mode 5.
    loadTracks("gates.default_points_limit.default_points_to_win int 300\n");
    network::Playlist playlist = threeTracks();
    OnlineSession online(playlist);
    auto* mode = static_cast<OnlinePublicMode*>(facade.findMode("online_public"));
    CustomChampionship& championship = mode->getCustomChampionship();
    // Four events are present before the fill, the last of them on the playlist's final track, so
    // the fill has to continue with its first.
    for (const char* t : {"oval", "figure8", "canyon", "canyon"})
        ASSERT_EQ(championship.addEvent(t, 0, 2, 0, "Standard", nullptr, 3, 0, 0), qevo::QE_OK);
    mode->fillPlaylistChampionship();
    ASSERT_EQ(championship.getEventCount(), 10u);
    // After the list's last track comes its first, then on in list order.
    const char* expect[] = {"oval", "figure8", "canyon", "oval", "figure8", "canyon"};
    // Events 0 to 3 are the ones added above, so the six filled in start at index 4 and end at 9.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(championship.getEvent(4 + i)->getTrackName(), expect[i]) << i;
    for (uint32_t i = 4; i < 10; ++i) {
        const RaceEventSettings* e = championship.getEvent(i);
        // The race mode is drawn from the playlist's two choices, so either is right, while the
        // kart class and power-up set have a single choice and are fixed.
        EXPECT_TRUE(e->getRaceMode() == 5 || e->getRaceMode() == 0);
        EXPECT_EQ(e->getKartClass(), 1);
        EXPECT_STREQ(e->getPowerupOptions().text, "Weapons");
        EXPECT_EQ(e->getGridOrder(), 2); // an empty choice list keeps the preset
        // Modifier 0 is not among the playlist's modifiers 2 and 4, so no draw can set it.
        EXPECT_FALSE(e->hasModifier(0));
        // The store gives "oval" five laps and "figure8" four; "canyon", unknown to it, falls back
        // to three.
        const int32_t laps = std::strcmp(e->getTrackName(), "oval") == 0 ? 5 : std::strcmp(e->getTrackName(), "figure8") == 0 ? 4 : 3;
        EXPECT_EQ(e->getLapCount(), laps) << e->getTrackName();
        if (e->getRaceMode() == 5) {
            EXPECT_EQ(e->getPointsToWin(), 300);
        }
    }
    // A full championship takes no more.
    mode->fillPlaylistChampionship();
    EXPECT_EQ(championship.getEventCount(), 10u);
}

// An online session whose playlist has a track count of zero: the fill has nothing to step through
// and must return with the championship still empty.
TEST_F(EventStructureFixture, APlaylistWithoutTracksAddsNoEvent)
{
    network::Playlist playlist;
    OnlineSession online(playlist);
    auto* mode = static_cast<OnlinePublicMode*>(facade.findMode("online_public"));
    mode->fillPlaylistChampionship();
    EXPECT_EQ(mode->getCustomChampionship().getEventCount(), 0u);
}

// Each run builds a new facade from the same seed, so both generators start from the same state
// and must draw the same modes and modifiers.
TEST_F(EventStructureFixture, APlaylistRepeatsForTheSameSeed)
{
    network::Playlist playlist = threeTracks();
    OnlineSession online(playlist);
    std::vector<std::string> runs[2];
    for (std::vector<std::string>& run : runs) {
        GameEventStructureFacade other;
        // The seed is set before the facade is initialised, the same order as in the fixture's
        // SetUp.
        other.getServices().haveSeed = true;
        other.getServices().seed = 99;
        ASSERT_EQ(other.initialiseWithPool(pool), qevo::QE_OK);
        auto* mode = static_cast<OnlinePublicMode*>(other.findMode("online_public"));
        mode->fillPlaylistChampionship();
        for (uint32_t i = 0; i < mode->getCustomChampionship().getEventCount(); ++i) {
            const RaceEventSettings* e = mode->getCustomChampionship().getEvent(i);
            // One digit per modifier goes after the mode number: mode 5 with only modifier 2 set
            // reads "50010000".
            std::string mods;
            for (uint32_t m = 0; m < 7; ++m)
                mods += e->hasModifier(m) ? '1' : '0';
            run.push_back(std::to_string(e->getRaceMode()) + mods);
        }
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// No session object is declared here, so there is no playlist to draw from, and the mode prepares
// an event on the first loaded track with kart class 3.
TEST_F(EventStructureFixture, OfflineThePlaylistModeRacesTheFirstTrack)
{
    loadTracks();
    ASSERT_EQ(facade.selectMode("online_public"), qevo::QE_OK);
    facade.prepareEvents();
    const RaceEventSettings* event = facade.getCurrentEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_STREQ(event->getTrackName(), "oval");
    EXPECT_EQ(facade.currentKartClass, 3);
    // Completed with 1 the championship starts over; otherwise it is emptied.
    facade.onEventCompleted(1);
    EXPECT_NE(facade.getCurrentEvent(), nullptr);
    facade.onEventCompleted(0);
    EXPECT_EQ(facade.getCurrentEvent(), nullptr);
}

// The dev_single race's computer-driver setting: "normal" (the first, selected at the start) is
// a fixed-difficulty race, "easy" and "banded" leave the difficulty scaling on; another mode's
// race clears the flag the last one left.
TEST_F(EventStructureFixture, TheDevSingleAISettingDecidesTheFixedDifficulty)
{
    loadTracks();
    EXPECT_EQ(listed("ai_setting_collection"), (std::vector<std::string>{"normal", "easy", "banded"}));
    DevSingleMode* dev = facade.getDevSingle();
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->aiSetting.selection.getIndex(), 0u);
    // The last row returns to setting 0 to show that the flag can come back after being cleared.
    struct Case {
        uint32_t setting;
        bool fixed;
    } const cases[] = {{0, true}, {1, false}, {2, false}, {0, true}};
    // The mode is selected once for all rows; the setting is read again by each applyToRace.
    ASSERT_EQ(facade.selectMode("dev_single"), qevo::QE_OK);
    for (const Case& c : cases) {
        dev->aiSetting.selection.setIndex(c.setting);
        facade.applyToRace();
        EXPECT_EQ(race.fixedDifficulty, c.fixed) << listed("ai_setting_collection")[c.setting];
    }
    // Selecting by name reports success. An unknown name or a null pointer returns false and
    // leaves the selection alone.
    EXPECT_TRUE(dev->selectAISetting("banded"));
    EXPECT_FALSE(dev->selectAISetting("hard"));
    EXPECT_FALSE(dev->selectAISetting(nullptr));
    facade.applyToRace();
    EXPECT_FALSE(race.fixedDifficulty) << "an unknown name keeps \"banded\"";
    CustomChampionshipEvent event("oval", 0);
    players.singleEvent = &event;
    ASSERT_EQ(facade.selectMode("freeplay"), qevo::QE_OK);
    facade.applyToRace();
    EXPECT_FALSE(race.fixedDifficulty) << "a free-play race is scaled";
}
