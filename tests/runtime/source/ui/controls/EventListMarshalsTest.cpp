// The career, playlist and custom-championship event lists as their screens read them: rows and
// rows past the events, medals and locks, the location picture turning after 5 s of real time
// (at most once a request), the any-playlist id, an event's name in the looked-up championship,
// and the track list's cursors writing the chosen track.
#include "ui/controls/EventListMarshals.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "databases/CustomChampionship.h"
#include "databases/DatabaseStore.h"
#include "databases/RaceEventSettings.h"
#include "gameplay/event_structure/EventDefinitionOptions.h"
#include "gameplay/network/PlaylistManager.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"
#include "ui/ManagerData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using qevo::qeUIHashName;

namespace {

// A hand-made event whose race mode and track are plain fields for a test to set; its other
// answers are fixed. It returns no event mode record, so the "Elimination" text and picture
// expected below have to come from the mode number.
struct ListEvent final : game::RaceEventSettings {
    int32_t getRaceMode() const override { return mode; }
    const char* getTrackName() const override { return track; }
    const game::EventModeRecord* getEventMode() const override { return nullptr; }
    int32_t getGridOrder() const override { return 0; }
    int32_t getDamageOption() const override { return 0; }
    game::PowerupOptionsName getPowerupOptions() const override { return {}; }
    bool hasModifier(uint32_t) const override { return false; }
    int32_t getLapCount() const override { return 3; }
    int32_t getPointsToWin() const override { return 0; }
    int32_t getKartClass() const override { return 0; }
    int32_t mode = game::kRaceModeRace;
    const char* track = "oval";
};

// Record order matters to the tests: oval is track 0, figure8 track 1 and hills track 2, and the
// track indices used below count on that. Each override_id differs from its record name, so an
// expected picture such as LocationFlagSmall.fig_loc shows which of the two went into it.
constexpr const char* kContent =
    "collection tracks Track\n"
    "  record oval\n    name string lng_track_oval\n    override_id string oval_loc\n  end\n"
    "  record figure8\n    name string lng_track_figure8\n    override_id string fig_loc\n  end\n"
    "  record hills\n    name string lng_track_hills\n    override_id string hill_loc\n  end\n"
    "end\n"
    "collection championships ChampionshipTemplate\n"
    "  record starter_cup\n    Name string \"Starter Cup\"\n    collection EventReference\n"
    "      record ref0\n        Event string oval_race\n      end\n"
    "      record ref1\n        Event string figure8_race\n      end\n    end\n  end\n"
    "end\n";

// Career championship 2 of three events (oval race, figure8 elimination, an unknown track), won
// with silver; a store of three tracks; the string table knows only the oval's name.
class EventLists : public uitest::FrontEndRig {
protected:
    EventLists() : FrontEndRig(false) {}
    void SetUp() override
    {
        FrontEndRig::SetUp();
        values.load({kContent});
        store = std::make_unique<game::DatabaseStore>(storePool, game::LocalisedTextLookup{nullptr, nullptr});
        // Event 0 keeps the struct's defaults, a race on oval. The track of event 2 has no record
        // in kContent, which gives the lists a track they cannot resolve.
        events[1].track = "figure8";
        events[1].mode = game::kRaceModeElimination;
        events[2].track = "nowhere";
        data.championshipLookup = 2;
        services.data = &data;
        services.store = store.get();
        // The callbacks set here that use their first argument cast it back to this fixture. A
        // test that points context at another object must therefore also replace the callbacks its
        // list will call.
        services.context = this;
        // The facts are copied out afresh on each call, so a test that edits career between two
        // requests sees the new values at once. An index other than 2 is refused, and the list
        // then counts 0 rows.
        services.career = [](void* self, int32_t index, ui::CareerListFacts* out) {
            const EventLists& test = *static_cast<const EventLists*>(self);
            if (index != 2)
                return false;
            *out = test.career;
            return true;
        };
        // The championship index is ignored because the career callback already accepts one
        // championship only. The event index is unsigned, so the single comparison with 3 keeps
        // the array access in range.
        services.careerEvent = [](void* self, int32_t, uint32_t event) -> const game::RaceEventSettings* {
            EventLists& test = *static_cast<EventLists*>(self);
            return event < 3 ? &test.events[event] : nullptr;
        };
        // Null means the key has no text; the career list then shows the key itself in angle
        // brackets.
        services.localise = [](void*, const char* key) -> const char* {
            return std::strcmp(key, "lng_track_oval") == 0 ? "The Oval" : nullptr;
        };
        services.lapSeconds = [](void* self) { return static_cast<EventLists*>(self)->lap; };
        career.eventCount = 3;
        career.bestPosition = 2;
        career.locked = false;
        ASSERT_EQ(registry.init(registryPool), qevo::QE_OK);
        // The binding reads and writes this member by address. A test picks a playlist by
        // assigning bound, and the track cursor's choice can be read back from it.
        ASSERT_EQ(registry.add("value", &bound, sizeof(bound)), qevo::QE_OK);
        binding = registry.getBinding("value", nullptr);
        ASSERT_NE(binding, nullptr);
    }
    void TearDown() override
    {
        registry.shutdown();
        FrontEndRig::TearDown();
    }
    // The string starts with text of its own, so an expected "" proves that the marshal cleared it
    // and did not merely leave it alone.
    template <class Marshal>
    std::string text(Marshal& marshal, const char* field)
    {
        qevo::QeUIString out;
        out.assign("untouched");
        marshal.getText(out, *binding, qeUIHashName(field));
        return out.c_str();
    }
    template <class Marshal>
    uint32_t picture(Marshal& marshal, const char* field)
    {
        uint32_t out = 0;
        marshal.getObject(&out, *binding, qeUIHashName(field));
        return out;
    }
    // Starts as visible, so a false result means the marshal hid the field, while a true one only
    // says that it was not hidden.
    template <class Marshal>
    bool visible(Marshal& marshal, const char* field)
    {
        bool out = true;
        marshal.adjustVisible(*binding, qeUIHashName(field), &out);
        return out;
    }
    dbtest::ContentValues values;
    qetest::QeTestPool storePool;
    qetest::QeTestPool registryPool; // outlives the registry
    std::unique_ptr<game::DatabaseStore> store;
    ui::ManagerData data;
    ui::EventListServices services;
    ui::CareerListFacts career;
    ListEvent events[3];
    // Seconds reported at each lapSeconds call. At 0 the picture's clock never advances, so tests
    // that leave it alone see no turn.
    double lap = 0.0;
    uint32_t bound = 0;
    qevo::QeUIBoundDataRegistry registry;
    qevo::QeUIDataBinding* binding = nullptr;
};

} // namespace

TEST_F(EventLists, TheCareerListShowsItsEventsMedalAndLock)
{
    ui::UIMarshalCareerEventList list;
    list.setServices(services);
    EXPECT_EQ(list.getItemCount(*binding), 3u);
    ASSERT_TRUE(list.setIndex(*binding, 1));
    EXPECT_EQ(text(list, "dev_name"), "figure8");
    EXPECT_EQ(text(list, "name"), "<lng_track_figure8>") << "a name key without text";
    EXPECT_EQ(text(list, "race_mode"), "Elimination");
    // The shown number counts from 1: row index 1 reads "2".
    EXPECT_EQ(text(list, "event_index"), "2");
    EXPECT_EQ(picture(list, "location_flag_small"), qeUIHashName("LocationFlagSmall.fig_loc"));
    EXPECT_EQ(picture(list, "race_mode"), qeUIHashName("race_modes.Elimination"));
    EXPECT_EQ(picture(list, "rosette"), qeUIHashName("Rosette.Silver"));
    EXPECT_TRUE(visible(list, "rosette"));
    ASSERT_TRUE(list.setIndex(*binding, 0));
    EXPECT_EQ(text(list, "name"), "The Oval");
    ASSERT_TRUE(list.setIndex(*binding, 2));
    EXPECT_EQ(picture(list, "location_flag_small"), qeUIHashName("LocationFlagSmall.")) << "a track the store lacks";

    // The refused index still moves the cursor off the events. Had it stayed on row 2, the name
    // below would be that row's "nowhere" and not empty.
    EXPECT_FALSE(list.setIndex(*binding, 3));
    EXPECT_EQ(text(list, "dev_name"), "") << "a row past the events";
    EXPECT_FALSE(visible(list, "race_mode"));
    EXPECT_FALSE(visible(list, "location_flag_small"));

    // Changed without setting the list's services or index again, so the list has to ask for the
    // facts at each request. The rosette still answers with a picture name, Rosette.None, although
    // it is hidden.
    career.bestPosition = 4;
    career.locked = true;
    EXPECT_EQ(picture(list, "rosette"), qeUIHashName("Rosette.None"));
    EXPECT_FALSE(visible(list, "rosette")) << "no medal below the podium";
    EXPECT_FALSE(visible(list, "location_image")) << "a locked championship hides its picture";
    data.championshipLookup = 5;
    EXPECT_EQ(list.getItemCount(*binding), 0u) << "no record at the lookup";
}

// Requests 1.5 s apart: the picture turns on the fourth (6 s), not on the third (4.5 s), and the
// count starts again; a 12 s gap still turns it only once.
TEST_F(EventLists, TheLocationPictureTurnsOnceEveryFiveSeconds)
{
    ui::UIMarshalCareerEventList list;
    list.setServices(services);
    lap = 1.5;
    // The clock reads 1.5, 3.0, 4.5 and 6.0 s over these four requests. On the turn it goes back
    // to 0 and does not keep the 1.0 s beyond the limit.
    EXPECT_EQ(picture(list, "location_image"), qeUIHashName("LocationImage.oval_loc"));
    picture(list, "location_image");
    EXPECT_EQ(picture(list, "location_image"), qeUIHashName("LocationImage.oval_loc"));
    EXPECT_EQ(picture(list, "location_image"), qeUIHashName("LocationImage.fig_loc"));
    EXPECT_EQ(list.getRotation().accumulated, 0.0f);
    lap = 12.0;
    EXPECT_EQ(picture(list, "location_image"), qeUIHashName("LocationImage.")) << "the third event's track is unknown";
    EXPECT_EQ(list.getRotation().index, 2u);
    // This request, whose result is not checked, turns from event 2 round to event 0; the next one
    // turns to event 1, figure8.
    picture(list, "location_image");
    EXPECT_EQ(picture(list, "location_image"), qeUIHashName("LocationImage.fig_loc")) << "the turn wraps";
}

TEST_F(EventLists, APlaylistListsItsTracksAndTheAnyPlaylistTurnsOverEveryTrack)
{
    network::Playlist playlist;
    playlist.id = 7;
    std::snprintf(playlist.tracks[0], sizeof(playlist.tracks[0]), "figure8");
    std::snprintf(playlist.tracks[1], sizeof(playlist.tracks[1]), "hills");
    playlist.trackCount = 2;
    network::PlaylistManager manager;
    ASSERT_TRUE(manager.addPlaylist(&playlist));
    EXPECT_FALSE(manager.addPlaylist(&playlist)) << "an id is listed once";
    services.playlist = [](void* self, uint32_t id) {
        return static_cast<const network::PlaylistManager*>(self)->findPlaylist(id);
    };
    services.context = &manager;
    // Replaced because the fixture's version would cast the manager to the fixture. A step of
    // exactly 5 s is enough for a turn, so each picture request from here on moves on by one.
    services.lapSeconds = [](void*) { return 5.0; };
    ui::UIMarshalPlaylistEventList list;
    list.setServices(services);

    bound = 7;
    EXPECT_EQ(list.getItemCount(*binding), 2u);
    ASSERT_TRUE(list.setIndex(*binding, 1));
    EXPECT_EQ(text(list, "name"), "hills");
    EXPECT_EQ(picture(list, "location_flag_small"), qeUIHashName("LocationFlagSmall.hill_loc"));
    // The picture is the row plus the number of turns, wrapped to the playlist's two tracks: row 1
    // and one turn give (1 + 1) % 2 = 0, which is figure8.
    EXPECT_EQ(picture(list, "location_image"), qeUIHashName("LocationImage.fig_loc")) << "row 1 turned once";

    bound = network::Playlist::kAnyId;
    EXPECT_EQ(list.getItemCount(*binding), 0u);
    EXPECT_EQ(text(list, "name"), "");
    // The turn count carries over from the playlist above and now runs over the store's three
    // tracks, without the row: turn 2 is hills, and turn 3 wraps to oval.
    EXPECT_EQ(picture(list, "location_image"), qeUIHashName("LocationImage.hill_loc")) << "turn 2 of every track";
    EXPECT_EQ(picture(list, "location_image"), qeUIHashName("LocationImage.oval_loc"));
    bound = 8;
    EXPECT_EQ(list.getItemCount(*binding), 0u) << "an id not offered";
}

TEST_F(EventLists, TheCustomListNamesEachEventsTrackOrItsOwnName)
{
    qetest::QeTestPool eventPool;
    game::CustomChampionship custom(eventPool);
    ASSERT_EQ(custom.addEvent("figure8", game::kRaceModeRace, 0, 0, "Standard", nullptr, 0, 2, 0), qevo::QE_OK);
    ASSERT_EQ(custom.addEvent("nowhere", game::kRaceModeElimination, 0, 0, "Standard", nullptr, 0, 2, 0), qevo::QE_OK);
    services.context = &custom;
    services.customChampionship = [](void* self) -> const game::CustomChampionship* {
        return static_cast<game::CustomChampionship*>(self);
    };
    // An index into the store's tracks, so 2 is hills, a track neither custom event uses.
    services.selectedTrack = [](void*) { return 2; };
    ui::UIMarshalCustomCareerEventList list;
    list.setServices(services);
    EXPECT_EQ(list.getItemCount(*binding), 2u);
    ASSERT_TRUE(list.setIndex(*binding, 0));
    // The name arrives as the bare key, unlike the career list, which puts a key without text in
    // angle brackets.
    EXPECT_EQ(text(list, "name"), "lng_track_figure8");
    ASSERT_TRUE(list.setIndex(*binding, 1));
    EXPECT_EQ(text(list, "name"), "nowhere") << "a track the store lacks keeps the event's own name";
    EXPECT_EQ(text(list, "race_mode"), "Elimination");
    EXPECT_EQ(picture(list, "location_image"), qeUIHashName("LocationImage.hill_loc")) << "the selected track";
    EXPECT_FALSE(list.setIndex(*binding, 2));
    EXPECT_EQ(text(list, "name"), "");
}

TEST_F(EventLists, AnEventIsNamedInTheLookedUpChampionship)
{
    ui::MarshalEventName name;
    name.setServices(services);
    struct Case {
        int32_t lookup;
        int32_t event;
        const char* text;
        uint32_t count;
    };
    // The row count depends on the championship alone: a bad event index still gives 2, and a
    // lookup without a championship gives 24. The error texts carry the index that failed.
    const Case cases[] = {
        {0, 1, "figure8_race", 2},
        {0, 2, "Error - No event at this index[2]", 2},
        {0, -1, "Error - No event at this index[-1]", 2},
        {3, 0, "Error - No championship at this index[3]", 24},
    };
    int32_t event = 0;
    ASSERT_EQ(registry.add("event", &event, sizeof(event)), qevo::QE_OK);
    qevo::QeUIDataBinding* eventBinding = registry.getBinding("event", nullptr);
    ASSERT_NE(eventBinding, nullptr);
    for (const Case& c : cases) {
        data.championshipLookup = c.lookup;
        event = c.event;
        qevo::QeUIString out;
        name.getText(out, *eventBinding, qeUIHashName("any"));
        EXPECT_STREQ(out.c_str(), c.text) << c.lookup << " " << c.event;
        EXPECT_EQ(name.getItemCount(*eventBinding), c.count) << c.lookup;
    }
}

TEST_F(EventLists, EachQuadrantsTrackCursorWritesTheChosenTrack)
{
    // Rows map to tracks in reverse, row 0 to hills (2) and row 1 to oval (0), so a row number
    // written in place of a track number would show up.
    data.trackEntries.indices[0] = 2;
    data.trackEntries.indices[1] = 0;
    data.trackEntries.count = 2;
    // No entry holds 9, so a later 0 must have been written by the cursor.
    bound = 9;
    ui::MarshalTrack tracks;
    tracks.setServices(services);
    EXPECT_EQ(tracks.getItemCount(*binding), 2u);
    ASSERT_TRUE(tracks.setIndex(*binding, 0));
    EXPECT_EQ(text(tracks, "text"), "lng_track_hills");
    EXPECT_EQ(picture(tracks, "image"), qeUIHashName("LocationFlag.hill_loc"));
    // Moves to the cursor of quadrant 3. One step takes it from row 0 to row 1, whose entry is
    // track 0, and that index is what lands in bound.
    tracks.setContext(*binding, 3);
    ASSERT_TRUE(tracks.increment(*binding));
    EXPECT_EQ(bound, 0u) << "quadrant 3 chose the oval";
    EXPECT_FALSE(tracks.increment(*binding)) << "no wrap past the last";
    EXPECT_FALSE(tracks.setIndex(*binding, 2));
    EXPECT_FALSE(visible(tracks, "text"));
}
