// What the event structures add for their ways of playing: the halo and party default event, the
// online playlist's order and badge texts, and the career's race-finished grade.
#include "gameplay/event_structure/EventStructureModes.h"

#include "databases/RaceEventSettings.h"
#include "game_event_structure/ProfileComponents.h"
#include "runtime/source/gameplay/event_structure/EventStructureFixture.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace game;
using eventtest::EventStructureFixture;

// No mode is selected here. The bytes are checked one by one because a string comparison would
// stop at the first zero and miss leftovers behind it.
TEST_F(EventStructureFixture, WithoutAStructureTheIdIsAllZero)
{
    const EventModeName& id = facade.getCurrentEventId();
    for (char byte : id.bytes)
        EXPECT_EQ(byte, 0);
    char powerups[16];
    facade.getPowerupSetName(powerups);
    EXPECT_STREQ(powerups, "No Powerups");
}

// Both modes build their event from the first loaded track. Its three laps are the event's own
// default, since the store gives "oval" five.
TEST_F(EventStructureFixture, HaloAndPartyHoldOneDefaultEventAfterAValuesChange)
{
    loadTracks();
    loadTracks(); // a second change replaces the event rather than adding one
    for (const char* name : {"halo", "party"}) {
        EventStructureMode* mode = facade.findMode(name);
        ASSERT_NE(mode, nullptr);
        ASSERT_EQ(mode->getCustomChampionship().getEventCount(), 1u) << name;
        const RaceEventSettings& event = *mode->getCustomChampionship().getEvent(0);
        EXPECT_STREQ(event.getTrackName(), "oval");
        EXPECT_EQ(event.getGridOrder(), 2);
        EXPECT_EQ(event.getDamageOption(), 0);
        EXPECT_STREQ(event.getPowerupOptions().text, "Standard");
        EXPECT_EQ(event.getLapCount(), 3);
        EXPECT_EQ(event.getPointsToWin(), 50000);
        EXPECT_EQ(event.getKartClass(), 3);
        for (uint32_t m = 0; m < 7; ++m)
            EXPECT_FALSE(event.hasModifier(m));
    }
}

TEST_F(EventStructureFixture, APlaylistShuffleIsAPermutationFixedByTheSeed)
{
    network::Playlist playlist;
    playlist.trackCount = 32;
    // The numbers are padded to two digits so that sorting the names as text restores the
    // playlist's order, which the last check relies on.
    for (uint32_t i = 0; i < 32; ++i)
        std::snprintf(playlist.tracks[i], sizeof(playlist.tracks[i]), "track%02u", i);
    auto orderOf = [&](uint32_t seed) {
        OnlinePublicMode& mode = *static_cast<OnlinePublicMode*>(facade.findMode("online_public"));
        // The generator is seeded again before each shuffle, since its state would otherwise carry
        // over and equal seeds would give different orders.
        mode.random.seed(seed);
        mode.shuffleTrackOrder(playlist);
        std::vector<std::string> order;
        for (uint32_t i = 0; i < mode.getTrackOrderCount(); ++i)
            order.push_back(mode.getTrackOrder(i));
        return order;
    };
    const std::vector<std::string> first = orderOf(7);
    ASSERT_EQ(first.size(), 32u);
    // A set drops repeats, so 32 distinct names among 32 entries mean that no track is lost or
    // doubled.
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), 32u) << "each track once";
    EXPECT_EQ(orderOf(7), first);
    EXPECT_NE(orderOf(8), first);
    std::vector<std::string> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NE(sorted, first) << "shuffled";
}

TEST_F(EventStructureFixture, PlaylistBadgeTexts)
{
    struct Case {
        uint32_t id;
        char side;
        const char* text;
    };
    // The badge number follows id % 5 + 1 on the unsigned id: 13 gives 4, 0 gives 1, and
    // 0xFFFFFFFE, which is 4294967294, gives 5. kAnyId is caught beforehand and has a text of its
    // own.
    const Case cases[] = {
        {13, 'a', "Playlist_Badges.4_a"},
        {13, 'b', "Playlist_Badges.4_b"},
        {0, 'a', "Playlist_Badges.1_a"},
        {network::Playlist::kAnyId, 'a', "Playlist_Badges.PlaylistAny_a"},
        {0xFFFFFFFEu, 'b', "Playlist_Badges.5_b"},
    };
    for (const Case& c : cases) {
        qevo::QeFixedString<64> out;
        OnlinePublicMode::playlistBadgeName(c.id, c.side, out);
        EXPECT_STREQ(out.c_str(), c.text) << c.id;
    }
}

TEST_F(EventStructureFixture, TheCareerGradesTheFinishingPosition)
{
    loadTracks();
    Player* lead = players.addPlayer(Player::eTypeProfile, nullptr);
    players.mainLocalPlayer = lead;
    ASSERT_EQ(unlocks.initialiseWithPool(pool), qevo::QE_OK);
    // The graded trophy is recorded under the current championship, which is why index 2 is read
    // back at the end.
    lead->getCareer()->setCurrentChampionship(2);
    struct Case {
        int32_t position, grade;
    };
    // Positions 0 and 1 both grade as 3, then the grade falls by one per place and stays at 0 from
    // fourth on.
    const Case cases[] = {{0, 3}, {1, 3}, {2, 2}, {3, 1}, {4, 0}, {12, 0}};
    EventStructureMode& career = *facade.findMode("career");
    for (const Case& c : cases)
        EXPECT_EQ(career.onRaceFinished(c.position), c.grade) << c.position;
    // The last position graded was 12, with grade 0, yet the best trophy is still 3: a poorer
    // result does not overwrite a better one.
    EXPECT_EQ(lead->getExperience()->getBestTrophy(2), 3u) << "first place counted as gold";
    EXPECT_EQ(facade.findMode("freeplay")->onRaceFinished(1), -1) << "only the career grades";
    unlocks.shutdown();
}
