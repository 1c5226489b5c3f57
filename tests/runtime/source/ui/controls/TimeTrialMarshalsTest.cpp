// The time-trial list's best laps: each class's best of the selected track, no time, and the
// classes and tracks outside the records.
#include "ui/controls/TimeTrialMarshals.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileBlocks.h"
#include "gameplay/players/PlayerSystems.h"

#include <gtest/gtest.h>

#include <string>

using game::Player;
using qevo::qeUIHashName;

namespace {

// Runs fastestLapText on a buffer that already holds "untouched", so a call that wrote nothing
// would show that word instead of passing for a time or an error text.
std::string lap(const ui::TimeTrialListServices& services, const char* field, int32_t track)
{
    char out[64] = "untouched";
    ui::fastestLapText(services, qeUIHashName(field), track, out, sizeof(out));
    return out;
}

} // namespace

TEST(TimeTrialFastestLaps, EachClassShowsItsBestOnTheTrack)
{
    game::PlayerSystem players;
    ui::TimeTrialListServices services;
    // The services are filled in one step at a time, because each missing link has its own
    // message: first no player system, then a system that has no player yet.
    EXPECT_EQ(lap(services, "50cc", 0), "[Internal error - No player System]");
    services.players = &players;
    EXPECT_EQ(lap(services, "50cc", 0), "[Internal error - No Player]");
    Player* player = players.addPlayer(Player::eTypeProfile, nullptr);
    ASSERT_NE(player, nullptr);
    player->setLocalIndex(0);
    ASSERT_NE(player->getTimeTrial(), nullptr);
    // The arguments are class, track and milliseconds. Class 1 is read back as "100cc" and class 2
    // as "150cc"; 83456 ms is 1 minute, 23 seconds and 456 thousandths, shown as 01:23.45.
    ASSERT_EQ(player->getTimeTrial()->reportTime(1, 4, 83456), qevo::QE_OK);
    ASSERT_EQ(player->getTimeTrial()->reportTime(2, 19, 59999), qevo::QE_OK);

    struct Case {
        const char* field;
        int32_t track;
        const char* text;
    };
    // Times are cut to hundredths, not rounded: 59999 ms stays 00:59.99, where rounding would give
    // 01:00.00. The dashes cover a class with no lap on the track, tracks without a record such as
    // 20 and -1, and a field that names no class.
    const Case cases[] = {
        {"100cc", 4, "01:23.45"}, {"150cc", 19, "00:59.99"}, {"50cc", 4, "--:--.--"},
        {"150cc", 20, "--:--.--"}, {"100cc", -1, "--:--.--"}, {"unknown", 4, "--:--.--"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lap(services, c.field, c.track), c.text) << c.field << " " << c.track;
}

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "databases/DatabaseStore.h"
#include "gameplay/players/TimeTrialResults.h"
#include "gameplay/race/RaceEventMessages.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/gameplay/TestMessageBus.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"
#include "ui/ManagerData.h"

#include <memory>

namespace {

// The record order gives oval collection index 0 and figure8 index 1. Each trophy list holds
// minutes, seconds and milliseconds, so 1,40,250 is 01:40.25 in the list's texts. The override_id
// differs from the name on purpose: the pictures are looked up by the first and the texts by the
// second.
constexpr const char* kTwoTracks =
    "collection tracks Track\n"
    "  record oval\n    name string oval\n    override_id string oval_loc\n"
    "    gold_trophy_time intlist 1,5,0\n    silver_trophy_time intlist 1,15,0\n    bronze_trophy_time intlist 1,30,0\n  end\n"
    "  record figure8\n    name string figure8\n    override_id string fig_loc\n"
    "    gold_trophy_time intlist 1,40,250\n    silver_trophy_time intlist 1,55,0\n    bronze_trophy_time intlist 2,10,0\n  end\n"
    "end\n";

// Two tracks offered in reverse collection order, and the bound track index "time_trial_track_index".
struct TimeTrialList : uitest::FrontEndRig {
    TimeTrialList() : FrontEndRig(false) {}
    void SetUp() override
    {
        FrontEndRig::SetUp();
        values.load({kTwoTracks});
        // The lookup has no function, so the texts expected below are keys such as "figure8_desc",
        // not translations.
        store = std::make_unique<game::DatabaseStore>(pool, game::LocalisedTextLookup{nullptr, nullptr});
        // Row 0 offers collection index 1 and row 1 offers index 0. With the two orders reversed,
        // code that mixed up a row with a track index would give the wrong track here.
        data.trackEntries.indices[0] = 1;
        data.trackEntries.indices[1] = 0;
        data.trackEntries.count = 2;
        ASSERT_EQ(registry.init(registryPool), qevo::QE_OK);
        // The registry is given the address of the member itself, so what the list writes through
        // the binding can be read straight from `track`, and a test needs no second lookup.
        ASSERT_EQ(registry.add("time_trial_track_index", &track, sizeof(track)), qevo::QE_OK);
        binding = registry.getBinding("time_trial_track_index", nullptr);
        ASSERT_NE(binding, nullptr);
        ui::TimeTrialListServices services;
        services.store = store.get();
        services.data = &data;
        list.setServices(services);
    }
    void TearDown() override
    {
        // The registry was set up on registryPool, so it is shut down while that pool still
        // exists.
        registry.shutdown();
        FrontEndRig::TearDown();
    }
    std::string text(const char* field)
    {
        qevo::QeUIString out;
        // This word survives when getText leaves its output alone, which is how a field the list
        // does not know is told from one with an empty text.
        out.assign("untouched");
        list.getText(out, *binding, qeUIHashName(field));
        return out.c_str();
    }
    uint32_t picture(const char* field)
    {
        uint32_t out = 0;
        list.getObject(&out, *binding, qeUIHashName(field));
        return out;
    }
    dbtest::ContentValues values;
    qetest::QeTestPool pool;
    qetest::QeTestPool registryPool; // outlives the registry
    std::unique_ptr<game::DatabaseStore> store;
    ui::ManagerData data;
    qevo::QeUIBoundDataRegistry registry;
    qevo::QeUIDataBinding* binding = nullptr;
    // Starts outside the collection, so the name gives the missing-entry message until a row is
    // chosen.
    int32_t track = -1;
    ui::MarshalTimeTrial list;
};

} // namespace

// A cursor's choice writes the offered track's collection index; the texts follow the bound track.
TEST_F(TimeTrialList, ChoosingARowWritesItsTrackAndShowsItsTargets)
{
    EXPECT_EQ(list.getItemCount(*binding), 2u);
    EXPECT_EQ(text("name"), "[Internal error - No trackDatabaseEntry]") << "no track bound yet";
    // Row 0 is looked up in trackEntries.indices, which holds 1 there, and that index, not the row
    // number, is written to the bound track.
    ASSERT_TRUE(list.select(*binding, 0));
    EXPECT_EQ(track, 1) << "the first offered is figure8";
    struct Case {
        const char* field;
        const char* text;
    };
    const Case cases[] = {
        {"name", "figure8"}, {"description", "figure8_desc"}, {"gold", "01:40.25"},
        {"silver", "01:55.00"}, {"bronze", "02:10.00"}, {"unknown", "untouched"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.field), c.text) << c.field;
    // The medal marshal beside the list reads the track the list wrote.
    ui::TimeTrialTimeMarshal medals;
    // This marshal gets the store but not the offered tracks, so it can only take the bound value
    // as a collection index. It also prints thousandths, 01:40.250, where the list prints
    // 01:40.25.
    ui::TimeTrialListServices services;
    services.store = store.get();
    medals.setServices(services);
    qevo::QeUIString gold;
    medals.getText(gold, *binding, qeUIHashName("gold"));
    EXPECT_STREQ(gold.c_str(), "01:40.250");

    // Each context has a cursor of its own. Here increment ends on row 1, whose entry is index 0,
    // and writes that to the one track value that all contexts share.
    list.setContext(*binding, 1);
    ASSERT_TRUE(list.increment(*binding));
    EXPECT_EQ(track, 0) << "quadrant 1's cursor moved to the oval";
    list.setContext(*binding, 0);
    // Starts at a value no row has, so a call that reported success without writing would be
    // noticed. The answer is row 0 although the bound track is now the oval, so the cursor is kept
    // and not worked out from the track.
    uint32_t chosen = 9;
    ASSERT_TRUE(list.getIndex(*binding, &chosen));
    EXPECT_EQ(chosen, 0u) << "quadrant 0 keeps its own cursor";
    // Selecting past the two rows still returns true, so the result does not tell a caller whether
    // a track was written.
    ASSERT_TRUE(list.select(*binding, 5));
    EXPECT_EQ(track, 0) << "a place outside the list writes nothing";
}

// "flag" names the row being read, "image" the selected row while it lies in the list.
TEST_F(TimeTrialList, TheFlagFollowsTheRowAndTheImageTheSelection)
{
    // The selected row (1, oval) and the row being read (0, figure8) are made to differ, so each
    // picture shows which of the two it follows.
    ASSERT_TRUE(list.select(*binding, 1));
    ASSERT_TRUE(list.setIndex(*binding, 0));
    EXPECT_EQ(picture("flag"), qeUIHashName("LocationFlag.fig_loc"));
    EXPECT_EQ(picture("image"), qeUIHashName("LocationImage.oval_loc"));
    bool visible = false;
    list.adjustVisible(*binding, qeUIHashName("flag"), &visible);
    EXPECT_TRUE(visible);
    // The call returns false, yet the row being read does move past the end: the flag is hidden
    // right after it and has no picture.
    EXPECT_FALSE(list.setIndex(*binding, 2));
    list.adjustVisible(*binding, qeUIHashName("flag"), &visible);
    EXPECT_FALSE(visible) << "a row past the tracks";
    EXPECT_EQ(picture("flag"), 0u) << "no track, no picture";
    // The row being read is still 2 from the refused setIndex, so the fallback finds no track
    // either and the picture is 0.
    ASSERT_TRUE(list.select(*binding, 7));
    EXPECT_EQ(picture("image"), 0u) << "a selection outside the list falls back to the row being read";
}

namespace {

struct TimeTrialPanel : uitest::FrontEndRig {
    TimeTrialPanel() : FrontEndRig(false) {}
    void SetUp() override
    {
        FrontEndRig::SetUp();
        lead = players.addPlayer(game::Player::eTypeProfile, nullptr);
        ASSERT_NE(lead, nullptr);
        lead->setDisplayName("Ann");
        players.mainLocalPlayer = lead;
        services.players = &players;
        services.eventTargetsContext = this;
        // The lambda captures nothing and gets the fixture back through eventTargetsContext. It
        // reads haveEvent on each call, so a test can change it after setup. The targets are
        // filled in even when it returns false, so "untouched" shows that the marshal heeds the
        // result and not the numbers.
        services.eventTargets = [](void* self, game::TimeTrialTargets* out) {
            const TimeTrialPanel& test = *static_cast<const TimeTrialPanel*>(self);
            // The three places are gold, silver and bronze in that order; 70500 ms in the last is
            // the 01:10.50 expected for bronze.
            out->milliseconds[0] = 60000;
            out->milliseconds[1] = 65000;
            out->milliseconds[2] = 70500;
            return test.haveEvent;
        };
        // Held by pointer so that a test can destroy the marshal early and look at what it leaves
        // on the bus.
        marshal = std::make_unique<ui::TimeTrialResultsMarshal>();
        marshal->setServices(services);
    }
    void TearDown() override
    {
        marshal.reset();
        FrontEndRig::TearDown();
    }
    std::string text(const char* field)
    {
        qevo::QeUIString out;
        out.assign("untouched");
        // The binding comes from no registry and has no value behind it: the panel's texts come
        // from its services and from the laps it has heard.
        qevo::QeUIDataBinding unbound("time_trial");
        marshal->getText(out, unbound, qeUIHashName(field));
        return out.c_str();
    }
    void lap(uint32_t milliseconds)
    {
        // Laps reach the marshal only over the bus, never by a direct call, so these checks also
        // cover its subscription. The size sent is that of the whole message, although the pointer
        // is to its header.
        game::TimeTrialLapMessage message = {};
        message.lapTimeMs = milliseconds;
        message.medal = -1;
        bus.send(&message.header, "TIMETRIALLAP", sizeof(message));
    }
    gametest::ImmediateBus bus;
    game::PlayerSystem players;
    game::Player* lead = nullptr;
    ui::TimeTrialServices services;
    bool haveEvent = true;
    std::unique_ptr<ui::TimeTrialResultsMarshal> marshal;
};

} // namespace

// Every lap is the one shown, faster or not; a new race clears it; the targets need an event.
TEST_F(TimeTrialPanel, TheSessionLapFollowsEveryLapAndANewRaceClearsIt)
{
    EXPECT_EQ(text("player_name"), "Ann");
    EXPECT_EQ(text("session_fastest"), "--:--.--");
    lap(61234);
    EXPECT_EQ(text("session_fastest"), "01:01.23");
    // This lap is slower than the one before, so a marshal that kept the best would still show
    // 01:01.23.
    lap(75000);
    EXPECT_EQ(text("session_fastest"), "01:15.00") << "the last lap, as the panel shows it";
    EXPECT_EQ(text("bronze_target"), "01:10.50");
    EXPECT_EQ(text("gold_target"), "01:00.00");
    bus.post("RACE_FLOW_INITIALISE");
    EXPECT_EQ(text("session_fastest"), "--:--.--");
    haveEvent = false;
    EXPECT_EQ(text("silver_target"), "untouched") << "no current event";
    EXPECT_EQ(text("player_name"), "Ann") << "the name needs no event";
    lead->setDisplayName("");
    lead->setLocalIndex(0);
    // With the display name empty, the name is looked up by the player's local index. The function
    // knows user 0 alone, so asking for another index could not give "Tester".
    players.setLocalUserNames([](void*, int32_t user) -> const char* { return user == 0 ? "Tester" : nullptr; }, nullptr);
    EXPECT_EQ(text("player_name"), "Tester") << "a signed-in profile's name is its user's";

    // Destroying the marshal must take its handlers off the bus, or a later message would call
    // into a dead object.
    marshal.reset();
    EXPECT_EQ(bus.countOf("TIMETRIALLAP"), 0u);
    EXPECT_EQ(bus.countOf("RACE_FLOW_INITIALISE"), 0u);
}
