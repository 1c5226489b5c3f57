// The front end's list screens' game values: the time-trial track choice's slots around the
// selected track, no targets or best laps for a track the store lacks, the results panel's lap
// text and verdict (no "new_fastest" without a stored best), the leaderboard's rows paging with
// the selection, names cut to their column, the content packs by category (category 0 in
// neither), the custom championship's picked events (six at most, long names cut), the race
// pause's texts by mode (a track name cut to its block), and every block
// withdrawn with the object.
#include "ui/ContentPackBlocks.h"
#include "ui/CustomChampionshipBlocks.h"
#include "ui/LeaderboardBlocks.h"
#include "ui/RacePauseBlocks.h"
#include "ui/TeamSelectBlocks.h"
#include "ui/TimeTrialBlocks.h"

#include "gameplay/network/LeaderboardManager.h"
#include "runtime/source/ui/screens/BoundTextBlock.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A bound list over fixed strings. It keeps the pointers and not the characters, so a string built
// at run time must outlive the list.
class Names final : public qevo::QeBoundList {
public:
    explicit Names(std::vector<const char*> given) : names(std::move(given)) {}
    uint32_t count() const override { return uint32_t(names.size()); }
    // An index past the end gives an empty string, so a reader that runs over the list gets no
    // null.
    const char* textAt(uint32_t index) const override { return index < names.size() ? names[index] : ""; }

private:
    std::vector<const char*> names;
};

// Gives each test a running registry. Blocks are locals of the test bodies, so they are destroyed
// before TearDown collects what they left in the registry.
class FrontEndListBlocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Remembers whether this fixture started the shared registry, since only then may TearDown
        // shut it down.
        ownInit = !qevo::qeUIBoundDataRegistry().isInitialised();
        if (ownInit) {
            ASSERT_EQ(qevo::qeUIBoundDataRegistry().init(pool), qevo::QE_OK);
        }
    }
    void TearDown() override
    {
        qevo::qeUIBoundDataRegistry().collectUnused();
        if (ownInit)
            qevo::qeUIBoundDataRegistry().shutdown();
    }
    // A member and not a local of SetUp, because the registry initialised from it is still in use
    // until TearDown has finished.
    qetest::QeTestPool pool;
    bool ownInit = false;
};

// Reads the track slots back through the registry by their bound names, tt_track_0 onwards, so the
// tests compare what a screen would be given and not the blocks' own state.
std::vector<std::string> trackSlots()
{
    std::vector<std::string> shown;
    for (uint32_t slot = 0; slot < ui::TimeTrialBlocks::kSlots; ++slot) {
        char name[16];
        std::snprintf(name, sizeof name, "tt_track_%u", unsigned(slot));
        shown.push_back(uitest::boundText(name));
    }
    return shown;
}

// Builds rows whose texts follow from their index: row 0 is rank 1, "Driver 1", "0:40.000", and
// row 11 is rank 12, "Driver 12", "0:51.000". The paging tests work out their expected names and
// ranks from this.
std::vector<network::LeaderboardRow> boardRows(uint32_t count)
{
    std::vector<network::LeaderboardRow> rows(count);
    for (uint32_t i = 0; i < count; ++i) {
        rows[i] = network::LeaderboardRow{};
        rows[i].rank = i + 1;
        std::snprintf(rows[i].name, sizeof rows[i].name, "Driver %u", unsigned(i + 1));
        std::snprintf(rows[i].timeText, sizeof rows[i].timeText, "0:%02u.000", unsigned(40 + i));
    }
    return rows;
}

} // namespace

TEST_F(FrontEndListBlocks, TheTrackChoiceShowsTheSelectedTrackInItsSecondSlot)
{
    Names tracks({"oval", "figure8", "canyon"});
    struct Case {
        uint32_t selected;
        std::vector<std::string> slots;
    };
    // Slot 1 holds the selected track, so slot s shows track selected + s - 1, and an index
    // outside the list leaves its slot empty. With 2 selected the slots ask for tracks 1, 2, 3 and
    // 4, and the last two are blank.
    const Case cases[] = {
        {0, {"", "oval", "figure8", "canyon"}},
        {1, {"oval", "figure8", "canyon", ""}},
        {2, {"figure8", "canyon", "", ""}},
        {7, {"", "oval", "figure8", "canyon"}}, // past the tracks: the first
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the blocks are published and withdrawn every time round, and
        // the check after the loop finds nothing bound.
        ui::TimeTrialBlocks blocks;
        ASSERT_EQ(blocks.publish(), qevo::QE_OK);
        blocks.take(tracks, c.selected, ui::TimeTrialListServices());
        EXPECT_EQ(trackSlots(), c.slots) << "selected " << c.selected;
        // Without the store no track has targets or best laps.
        EXPECT_EQ(uitest::boundText("tt_gold"), "-");
        EXPECT_EQ(uitest::boundText("tt_best_150cc"), "--:--.--");
        // -1 stands for a track with no place in the store, which is what an absent store gives
        // for the selected track.
        EXPECT_EQ(blocks.getStoreIndex(blocks.getSelected()), -1);
    }
    EXPECT_EQ(uitest::boundText("tt_track_1"), "<none>") << "withdrawn with the object";
}

TEST_F(FrontEndListBlocks, TheResultsPanelShowsTheRunsLapAndItsVerdict)
{
    // Times are in milliseconds and shown to hundredths: 34683 reads 00:34.68.
    struct Case {
        uint64_t run;
        uint64_t stored;
        const char* shown;
        bool newFastest;
    };
    // A new fastest lap needs a run time, a stored time and the run being the lower of the two.
    // 34683 against 35000 qualifies and 36000 does not; with either time missing the verdict stays
    // false.
    const Case cases[] = {
        {34683, game::kNoLapTime, "00:34.68", false}, // a first lap beats no best
        {34683, 35000, "00:34.68", true},
        {36000, 35000, "00:36.00", false},
        {game::kNoLapTime, 35000, "--:--.--", false},
    };
    ui::TimeTrialBlocks blocks;
    ASSERT_EQ(blocks.publish(), qevo::QE_OK);
    for (const Case& c : cases) {
        // One object takes all the runs, so each call has to replace the texts of the run before.
        // The null last argument leaves the run without a track, hence no medal and a "-" for the
        // target.
        const game::TimeTrialVerdict verdict = blocks.takeRun("Tester", c.run, c.stored, nullptr);
        EXPECT_EQ(verdict.newFastest, c.newFastest) << c.run << " against " << c.stored;
        EXPECT_EQ(verdict.medal, game::kMedalNone) << "no track, no targets";
        EXPECT_EQ(uitest::boundText("tt_session_fastest"), c.shown);
        EXPECT_EQ(uitest::boundText("tt_player_name"), "Tester");
        EXPECT_EQ(uitest::boundText("tt_gold_target"), "-");
    }
}

TEST_F(FrontEndListBlocks, TheLeaderboardsRowsPageWithTheSelection)
{
    ui::LeaderboardBlocks blocks;
    ASSERT_EQ(blocks.publish(), qevo::QE_OK);
    blocks.setBoard("oval", 2);
    EXPECT_EQ(uitest::boundText("lb_track"), "oval");
    EXPECT_EQ(uitest::boundText("lb_cc_class"), "150cc");
    EXPECT_EQ(uitest::boundText("lb_view"), "Global");
    EXPECT_EQ(uitest::boundText("lb_name_0"), "") << "no rows before the read";
    // With nothing to highlight the slot is kSlots, one past the last valid slot, so callers must
    // check for it before using it as an index.
    EXPECT_EQ(blocks.getHighlightedSlot(), ui::LeaderboardBlocks::kSlots) << "no row to highlight";
    blocks.setView(true);
    EXPECT_EQ(uitest::boundText("lb_view"), "Friends");
    blocks.setView(false);
    EXPECT_EQ(uitest::boundText("lb_view"), "Global");
    const std::vector<network::LeaderboardRow> rows = boardRows(12);
    blocks.take(rows.data(), uint32_t(rows.size()));
    // The selection is reached by its bound name and moved from outside the blocks, which take
    // notice of the new index at the next refresh.
    qevo::QeSelection* selection = qevo::qeUIBoundDataRegistry().find("lb_rows");
    ASSERT_NE(selection, nullptr);
    ASSERT_EQ(selection->getList().count(), 12u);
    // Stepped down to the row, then back up: the first row shown, and the shown row highlighted.
    struct Step {
        uint32_t selected;
        bool moved;
        uint32_t first;
        uint32_t highlighted;
    };
    // Eight rows are shown, and the page moves just far enough to hold the selected one. Row 8
    // gives a first row of 8 - 7 = 1 and row 11 gives 4. Row 5 lies within 4 to 11, so the page
    // stays and slot 5 - 4 = 1 is highlighted. Row 3 is above the page and becomes its first row.
    // The steps depend on each other, so their order matters.
    const Step steps[] = {{7, false, 0, 7}, {8, true, 1, 7}, {11, true, 4, 7}, {5, false, 4, 1}, {3, true, 3, 0}, {0, true, 0, 0}};
    for (const Step& step : steps) {
        selection->setIndex(step.selected);
        // The result tells whether the page moved, not whether the selection did: going from row
        // 11 to row 5 returns false.
        EXPECT_EQ(blocks.refresh(), step.moved) << "row " << step.selected;
        EXPECT_EQ(blocks.getFirstShown(), step.first) << "row " << step.selected;
        EXPECT_EQ(blocks.getHighlightedSlot(), step.highlighted) << "row " << step.selected;
        // Checks both ends of the page. With a first row of 4, slot 0 reads "Driver 5" and slot 7
        // reads rank 12.
        char expected[24];
        std::snprintf(expected, sizeof expected, "Driver %u", unsigned(step.first + 1));
        EXPECT_EQ(uitest::boundText("lb_name_0"), expected);
        std::snprintf(expected, sizeof expected, "%u", unsigned(step.first + 8));
        EXPECT_EQ(uitest::boundText("lb_rank_7"), expected);
    }
}

// The screen's list ends at its eighth row: Down there, or Up on the first shown row, steps on.
TEST_F(FrontEndListBlocks, DownAndUpPagePastTheShownRows)
{
    ui::LeaderboardBlocks blocks;
    ASSERT_EQ(blocks.publish(), qevo::QE_OK);
    const std::vector<network::LeaderboardRow> rows = boardRows(10);
    blocks.take(rows.data(), uint32_t(rows.size()));
    qevo::QeSelection* selection = qevo::qeUIBoundDataRegistry().find("lb_rows");
    ASSERT_NE(selection, nullptr);
    struct Press {
        uint32_t at;
        bool down;
        bool stepped;
        uint32_t selected;
        uint32_t first;
    };
    // The page carries over from one press to the next. Selecting row 9 moves the first shown row
    // to 2, and that is why row 2 is then the top of the page, where Up steps to row 1 and pulls
    // the page up with it.
    const Press presses[] = {
        {3, true, false, 3, 0},  // inside the shown rows: the list's own step
        {7, true, true, 8, 1},   // the last shown row
        {9, true, false, 9, 2},  // the last row of the board
        {2, false, true, 1, 1},  // the first shown row
        {0, false, false, 0, 0}, // the first row of the board
    };
    for (const Press& press : presses) {
        selection->setIndex(press.at);
        // Fits the page to the row set above before the press, since whether a row is the first or
        // last shown depends on the current page.
        blocks.refresh();
        // False means the selection was left alone, either because the row is inside the page or
        // because the board ends there. A true result has already moved the selection by one.
        EXPECT_EQ(blocks.stepPastShownRows(press.down), press.stepped) << "row " << press.at;
        // The step changes the selection; this second refresh brings the page after it, from first
        // row 0 to 1 when row 7 steps to row 8.
        blocks.refresh();
        EXPECT_EQ(blocks.getSelected(), press.selected) << "row " << press.at;
        EXPECT_EQ(blocks.getFirstShown(), press.first) << "row " << press.at;
    }
}

TEST_F(FrontEndListBlocks, TheLeaderboardKeepsWhatItsColumnsHold)
{
    ui::LeaderboardBlocks blocks;
    ASSERT_EQ(blocks.publish(), qevo::QE_OK);
    blocks.setBoard("figure8", 7);
    EXPECT_EQ(uitest::boundText("lb_cc_class"), "-") << "a class outside 0-2";
    std::vector<network::LeaderboardRow> rows = boardRows(3);
    // Cut twice: first to the row's own name field by snprintf, then to the column, which shows
    // kTextBytes - 1 characters and keeps the last byte for the terminator.
    std::string longName(network::kLeaderboardNameChars, 'n');
    std::snprintf(rows[1].name, sizeof rows[1].name, "%s", longName.c_str());
    blocks.take(rows.data(), 3);
    EXPECT_EQ(uitest::boundText("lb_name_1"), longName.substr(0, ui::LeaderboardBlocks::kTextBytes - 1));
    EXPECT_EQ(uitest::boundText("lb_name_3"), "") << "slots past the rows are empty";
    // Five rows more than the blocks keep; the surplus is dropped and the count stops at kMaxRows.
    std::vector<network::LeaderboardRow> many = boardRows(ui::LeaderboardBlocks::kMaxRows + 5);
    blocks.take(many.data(), uint32_t(many.size()));
    EXPECT_EQ(blocks.getRowCount(), ui::LeaderboardBlocks::kMaxRows);
    // A null page counts as empty whatever count comes with it, and it replaces the rows taken
    // before.
    blocks.take(nullptr, 4);
    EXPECT_EQ(blocks.getRowCount(), 0u) << "no page, no rows";
}

TEST_F(FrontEndListBlocks, TheContentPacksShowOneCategoryAtATime)
{
    ui::ContentPackCatalogue catalogue;
    // The categories are mixed so that filtering has to skip entries and still keep the
    // catalogue's order. Category 1 has five packs, one more than the rows shown. The pack titled
    // "Other" carries 0 and turns up under none of the categories asked for below.
    const struct {
        int32_t category;
        const char* title;
    } packs[] = {{1, "Tracks A"}, {2, "Hats"}, {0, "Other"}, {1, "Tracks B"}, {1, "Tracks C"}, {1, "Tracks D"}, {1, "Tracks E"}};
    for (const auto& pack : packs) {
        ui::ContentPackEntry& entry = catalogue.entries[catalogue.count++];
        entry.category = pack.category;
        std::snprintf(entry.title, sizeof entry.title, "%s", pack.title);
        std::snprintf(entry.description, sizeof entry.description, "About %s", pack.title);
    }
    ui::ContentPackBlocks blocks;
    ASSERT_EQ(blocks.publish(), qevo::QE_OK);
    blocks.take(catalogue);
    struct Case {
        int32_t category;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {ui::ContentPackEntry::kTracks, {"Tracks A", "Tracks B", "Tracks C", "Tracks D", "Tracks E"}},
        {ui::ContentPackEntry::kAccessories, {"Hats"}},
        {ui::ContentPackEntry::kOther, {}},
    };
    for (const Case& c : cases) {
        blocks.showCategory(c.category);
        std::vector<std::string> titles;
        // The row count covers the whole category and not just the rows on screen, so the loop
        // reads five track titles although four fit.
        for (uint32_t row = 0; row < blocks.getRowCount(); ++row)
            titles.push_back(blocks.getRowText(row, ui::ContentPackBlocks::kColumnTitle));
        EXPECT_EQ(titles, c.titles) << "category " << c.category;
        // A category without packs has to blank the first row, which still held "Hats" from the
        // case before.
        EXPECT_EQ(uitest::boundText("dlc_title_0"), c.titles.empty() ? "" : c.titles[0]);
        EXPECT_EQ(uitest::boundText("dlc_owned_0"), c.titles.empty() ? "" : "Owned");
    }
    // Four rows shown: the fifth track pack pages them on by one.
    blocks.showCategory(ui::ContentPackEntry::kTracks);
    qevo::QeSelection* selection = qevo::qeUIBoundDataRegistry().find("dlc_rows");
    ASSERT_NE(selection, nullptr);
    // Row 4 is one past the page of rows 0 to 3, so the first shown row becomes 4 - 3 = 1: slot 0
    // shows the second track pack and slot 3 the fifth.
    selection->setIndex(4);
    EXPECT_TRUE(blocks.refresh());
    EXPECT_EQ(uitest::boundText("dlc_title_0"), "Tracks B");
    EXPECT_EQ(uitest::boundText("dlc_description_3"), "About Tracks E");
}

TEST_F(FrontEndListBlocks, TheRacePauseNamesItsRowsForTheModePaused)
{
    // Declared ahead of the cases because one of them keeps a pointer to its characters. Of the
    // 100 characters the track's block shows 63.
    const std::string longTrack(100, 't');
    struct Case {
        const char* event;
        const char* track;
        bool timeTrial;
        std::string shownTrack, restart, finish;
    };
    // The time-trial flag picks the restart and finish texts. A null event is accepted and reads
    // as an empty championship name, the same as an empty string.
    const Case cases[] = {
        {"Starter Cup", "figure8", false, "figure8", "Restart race", "Quit event"},
        {"", "oval", true, "oval", "Restart time trial", "Quit time trial"},
        {nullptr, longTrack.c_str(), false, longTrack.substr(0, 63), "Restart race", "Quit event"},
    };
    {
        // Scoped so that the blocks are destroyed before the checks at the end, which expect the
        // texts and the options list to be gone.
        ui::RacePauseBlocks blocks;
        ASSERT_EQ(blocks.publish(), qevo::QE_OK);
        qevo::QeSelection* options = qevo::qeUIBoundDataRegistry().find("pause_options");
        ASSERT_NE(options, nullptr);
        ASSERT_EQ(options->getList().count(), uint32_t(ui::RacePauseBlocks::kOptionCount));
        EXPECT_STREQ(options->getList().textAt(ui::RacePauseBlocks::kOptionQuit), "Quit");
        for (const Case& c : cases) {
            // Moved off Resume first; otherwise the check after take would pass even if the choice
            // were not reset.
            options->setIndex(ui::RacePauseBlocks::kOptionQuit);
            blocks.take(c.event, c.track, c.timeTrial);
            EXPECT_EQ(blocks.getChoice(), ui::RacePauseBlocks::kOptionResume) << "each pause starts on Resume";
            EXPECT_EQ(uitest::boundText("pause_championship"), c.event != nullptr ? c.event : "");
            EXPECT_EQ(uitest::boundText("pause_track"), c.shownTrack);
            EXPECT_EQ(uitest::boundText("pause_restart"), c.restart);
            EXPECT_EQ(uitest::boundText("pause_finish"), c.finish);
        }
    }
    for (const char* name : {"pause_championship", "pause_track", "pause_restart", "pause_finish"})
        EXPECT_EQ(uitest::boundText(name), "<none>") << name;
    EXPECT_EQ(qevo::qeUIBoundDataRegistry().find("pause_options"), nullptr);
}

TEST_F(FrontEndListBlocks, TheCustomChampionshipKeepsTheEventsPickedInOrder)
{
    // Kept in a local because the list below stores only its pointer. Event names are cut to 31
    // characters, so 9 of the 40 are lost.
    const std::string longName(40, 'n');
    const Names tracks({"oval", "figure8", longName.c_str(), "d", "e"});
    ui::CustomChampionshipBlocks blocks;
    ASSERT_EQ(blocks.publish(), qevo::QE_OK);
    blocks.takeTracks(tracks);
    qevo::QeSelection* list = qevo::qeUIBoundDataRegistry().find("custom_tracks");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getList().count(), 5u);
    struct Pick {
        uint32_t track;
        const char* mode;
        bool added;
        std::string index, name;
    };
    // The same track may be picked more than once, as 0 and 4 are here, and each pick takes the
    // next slot. Shown numbers start at 1, so slot 0 reads "1". The seventh pick is refused
    // because the six slots are full.
    const Pick picks[] = {
        {0, "Race", true, "1", "oval"},       {1, "Elimination", true, "2", "figure8"},
        {2, "Race", true, "3", longName.substr(0, 31)}, {0, "Race", true, "4", "oval"},
        {4, "Race", true, "5", "e"},          {4, "Race", true, "6", "e"},
        {1, "Race", false, "", ""},
    };
    // Counts the accepted picks, which makes it the slot the next one should land in. It is not
    // raised on a refusal.
    uint32_t event = 0;
    for (const Pick& pick : picks) {
        list->setIndex(pick.track);
        // Lets the blocks see the index just set, since the pick goes to the focused track.
        blocks.refresh();
        EXPECT_EQ(blocks.addFocusedTrack(pick.mode), pick.added) << "pick " << event;
        if (!pick.added)
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "custom_event_index_%u", unsigned(event));
        EXPECT_EQ(uitest::boundText(name), pick.index);
        std::snprintf(name, sizeof name, "custom_event_name_%u", unsigned(event));
        EXPECT_EQ(uitest::boundText(name), pick.name);
        std::snprintf(name, sizeof name, "custom_event_mode_%u", unsigned(event));
        EXPECT_EQ(uitest::boundText(name), pick.mode);
        // The event remembers the track's index in the list, which still identifies it when the
        // shown name has been cut.
        EXPECT_EQ(blocks.getEventTrack(event), pick.track);
        ++event;
    }
    EXPECT_EQ(blocks.getEventCount(), ui::CustomChampionshipBlocks::kEventSlots);
    // Four track rows shown: the fifth pages them on by one.
    EXPECT_EQ(uitest::boundText("custom_track_0"), "figure8");
    EXPECT_EQ(uitest::boundText("custom_track_3"), "e");
    // New tracks clear the events.
    blocks.takeTracks(tracks);
    EXPECT_EQ(blocks.getEventCount(), 0u);
    EXPECT_EQ(uitest::boundText("custom_event_name_0"), "");
    // Taking tracks also returns the page to the top: slot 0 showed "figure8" a moment ago.
    EXPECT_EQ(uitest::boundText("custom_track_0"), "oval");
}

// The preset tab lists the championships with their locks and shows the focused one's events (a
// locked one's heading says so, six events at most); it adds no picks, and the custom tab's
// tracks come back with that tab's texts and no events.
TEST_F(FrontEndListBlocks, ThePresetTabListsTheChampionshipsAndTheirEvents)
{
    const std::string longName(40, 'p');
    // Names and locks are parallel arrays, matched by index and passed with one count.
    const char* presets[] = {"Starter Cup", longName.c_str(), "Oval Sprint"};
    const bool locked[] = {false, true, true};
    ui::CustomChampionshipBlocks blocks;
    ASSERT_EQ(blocks.publish(), qevo::QE_OK);
    blocks.takePresets(presets, locked, 3);
    EXPECT_EQ(blocks.getTab(), ui::CustomChampionshipBlocks::kTabPreset);
    EXPECT_EQ(uitest::boundText("custom_list_head"), "Championships");
    EXPECT_EQ(uitest::boundText("custom_track_0"), "Starter Cup");
    EXPECT_EQ(uitest::boundText("custom_track_1"), longName.substr(0, 31));
    EXPECT_EQ(uitest::boundText("custom_track_3"), "");
    struct Case {
        uint32_t preset;
        bool locked;
        const char* head;
    };
    // Preset 3 is past the three given. It reads as locked, so a stray index cannot pass for a
    // playable championship, and its events are not looked at.
    for (const Case& c : {Case{0, false, "Events"}, Case{1, true, "Events - Locked"}, Case{2, true, "Events - Locked"},
                          Case{3, true, "Events"}}) {
        EXPECT_EQ(blocks.isPresetLocked(c.preset), c.locked) << c.preset;
        if (c.preset >= 3)
            continue;
        // Seven events for six slots. The last "oval" is dropped, so slot 5 holds the sixth,
        // "figure8".
        const char* tracks[] = {"oval", "figure8", "oval", "figure8", "oval", "figure8", "oval"};
        const char* modes[] = {"Race", "Elimination", "Race", "Race", "Race", "Race", "Race"};
        // The lock passed in here decides the heading, so the caller must hand over the flag that
        // belongs to the preset it shows.
        blocks.showEvents(tracks, modes, 7, c.locked);
        EXPECT_EQ(uitest::boundText("custom_events_head"), c.head) << c.preset;
        EXPECT_EQ(blocks.getEventCount(), ui::CustomChampionshipBlocks::kEventSlots);
        EXPECT_EQ(uitest::boundText("custom_event_index_1"), "2");
        EXPECT_EQ(uitest::boundText("custom_event_mode_1"), "Elimination");
        EXPECT_EQ(uitest::boundText("custom_event_name_5"), "figure8");
    }
    // Null arrays are fine with a count of 0, and this clears the six events shown before.
    blocks.showEvents(nullptr, nullptr, 0, false);
    EXPECT_EQ(blocks.getEventCount(), 0u);
    // The event slots were emptied just above, so the refusal comes from the tab and not from a
    // lack of room.
    EXPECT_FALSE(blocks.addFocusedTrack("Race")) << "a preset is raced, not picked";
    const Names tracks({"oval", "figure8"});
    // Taking tracks is also what switches back to the custom tab; there is no separate call for it
    // here.
    blocks.takeTracks(tracks);
    EXPECT_EQ(blocks.getTab(), ui::CustomChampionshipBlocks::kTabCustom);
    EXPECT_EQ(uitest::boundText("custom_list_head"), "Tracks");
    EXPECT_EQ(uitest::boundText("custom_events_head"), "Events");
    EXPECT_EQ(uitest::boundText("custom_track_1"), "figure8");
    // Preset 0 was unlocked on the other tab. It now reads as locked because the preset list no
    // longer applies.
    EXPECT_TRUE(blocks.isPresetLocked(0)) << "no presets on the custom tab";
    EXPECT_TRUE(blocks.addFocusedTrack("Race"));
    // Withdrawn by call while the object still exists, so the blocks do not have to be destroyed
    // to leave the registry.
    blocks.withdraw();
    EXPECT_EQ(uitest::boundText("custom_list_head"), "<none>");
}

// The team select's panels: each shown team's name and its local players in player order; teams
// past the three panels are not shown, a player without a team nowhere, a missing name reads
// "Player N", a long one is cut; the set-up's team mode stays within the modes offered.
TEST_F(FrontEndListBlocks, TheTeamSelectShowsEachTeamsLocalPlayers)
{
    const std::string longName(40, 't');
    ui::TeamSelectBlocks blocks;
    ASSERT_EQ(blocks.publish(), qevo::QE_OK);
    // teamOf and names are indexed by player and panels by team. A team of -1 means the player has
    // none, and entries from players onwards are filler.
    struct Case {
        const char* what;
        uint32_t teams;
        int32_t teamOf[4];
        const char* names[4];
        uint32_t players;
        std::vector<std::vector<std::string>> panels; // by team: name, then places 0 to 3
    };
    // In the third case player 0 is in team 3, past the panels. Player 1 has an empty name and
    // reads "Player 2" in the first place of the third panel: the number follows the player and
    // not the place. Player 2's name is cut to 31 characters. In the last case the players point
    // at team 0, but with no teams the panels stay empty.
    const Case cases[] = {
        {"two in the first of two", 2, {0, 0, -1, -1}, {"Tester", nullptr, nullptr, nullptr}, 2,
         {{"Team 1", "Tester", "Player 2", "", ""}, {"Team 2", "", "", "", ""}, {"", "", "", "", ""}}},
        {"one in each, the second named", 2, {0, 1, -1, -1}, {"Tester", "Second", nullptr, nullptr}, 2,
         {{"Team 1", "Tester", "", "", ""}, {"Team 2", "Second", "", "", ""}, {"", "", "", "", ""}}},
        {"four teams, the fourth not shown", 4, {3, 2, 0, -1}, {nullptr, "", longName.c_str(), nullptr}, 3,
         {{"Team 1", longName.substr(0, 31), "", "", ""}, {"Team 2", "", "", "", ""}, {"Team 3", "Player 2", "", "", ""}}},
        {"no teams", 0, {0, 0, 0, 0}, {nullptr, nullptr, nullptr, nullptr}, 4,
         {{"", "", "", "", ""}, {"", "", "", "", ""}, {"", "", "", "", ""}}},
    };
    for (const Case& c : cases) {
        // The same blocks serve all the cases, so the empty texts also show that names from the
        // case before are cleared.
        blocks.take(c.teams, c.teamOf, c.names, c.players);
        for (uint32_t team = 0; team < 3; ++team) {
            char name[32];
            std::snprintf(name, sizeof name, "team_name_%u", unsigned(team));
            EXPECT_EQ(uitest::boundText(name), c.panels[team][0]) << c.what;
            for (uint32_t place = 0; place < 4; ++place) {
                std::snprintf(name, sizeof name, "team_player_%u_%u", unsigned(team), unsigned(place));
                EXPECT_EQ(uitest::boundText(name), c.panels[team][place + 1]) << c.what << " team " << team << " place " << place;
            }
        }
        qevo::QeSelection* players = qevo::qeUIBoundDataRegistry().find("team_players");
        ASSERT_NE(players, nullptr);
        // The list counts the local players whether or not a panel shows them: 3 with one in the
        // hidden fourth team, and 4 when there are no teams.
        EXPECT_EQ(players->getList().count(), c.players) << c.what;
    }
    qevo::QeSelection* modes = qevo::qeUIBoundDataRegistry().find("team_mode_collection");
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->getList().count(), ui::TeamSelectBlocks::kTeamModes);
    blocks.setTeamMode(2);
    EXPECT_EQ(blocks.getTeamMode(), 2u);
    // Mode 2 is still set at this point. A mode outside the range falls back to 0; it is neither
    // ignored nor brought down to the highest mode.
    blocks.setTeamMode(4);
    EXPECT_EQ(blocks.getTeamMode(), 0u) << "a mode the screen cannot show is off";
    blocks.withdraw();
    EXPECT_EQ(uitest::boundText("team_name_0"), "<none>");
}
