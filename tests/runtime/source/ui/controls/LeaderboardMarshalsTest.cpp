// The leaderboard rows as the screen shows them: each field of a row, a row whose indices lie
// outside the content, the user's own row, no row at all, and the class and view labels.
#include "ui/controls/LeaderboardMarshals.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "databases/DatabaseStore.h"
#include "gameplay/network/LeaderboardManager.h"
#include "gameplay/race/LeaderboardPages.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace game;
using qevo::qeUIHashName;

namespace {

// Holds one valid row and the sources it is read against. Each test starts from this state and
// changes only the values it is about, so a field that differs from the set-up explains the
// changed result.
struct LeaderboardRowFields : ::testing::Test {
    void SetUp() override
    {
        // The row indices below point into these collections by position. Two drivers make 0 and 1
        // valid, with 1 being bob, while the single slogan and the single banner make 0 their only
        // valid index.
        values.load({"collection driver_info DriverInfo\n  record ann\n  end\n  record bob\n  end\nend\n"
                     "collection slogans slogan\n  record s_a\n    name string Fast\n  end\nend\n"
                     "collection banner_pics banner_pic\n  record p_a\n    texture_overide string ui_pic_a\n  end\nend\n"});
        store = std::make_unique<DatabaseStore>(pool, LocalisedTextLookup{nullptr, nullptr});
        sources.store = store.get();
        sources.primaryUserId = 42;
        sources.primaryLocalIndex = 1;
        row.rank = 7;
        // Differs from the primary user's id, 42, so the row starts as another player's and its
        // "player_id" is empty.
        row.userId = 5;
        std::strcpy(row.name, "Ann");
        std::strcpy(row.timeText, "1:02.345");
        row.driver = 1;
        row.slogan = 0;
        row.banner = 0;
        row.kartClass = 2;
    }
    std::string text(const network::LeaderboardRow* shown, const char* field)
    {
        // The prefilled text tells a field that writes an empty string from one that leaves the
        // buffer alone: "player_id" gives "", an unknown field gives "untouched".
        char out[160] = "untouched";
        ui::leaderboardRowText(sources, shown, qeUIHashName(field), out, sizeof(out));
        return out;
    }
    // Members are destroyed in reverse order, so the store goes before the pool it was built on
    // and before the loaded values.
    dbtest::ContentValues values;
    qetest::QeTestPool pool;
    std::unique_ptr<DatabaseStore> store;
    ui::LeaderboardRowSources sources;
    network::LeaderboardRow row = {};
};

} // namespace

TEST_F(LeaderboardRowFields, ARowShowsEachOfItsFields)
{
    struct Case {
        const char* field;
        const char* text;
    };
    // The rank is right-aligned to six characters, so 7 comes after five spaces. Class 2 is the
    // third class and takes the 3000cc label.
    const Case cases[] = {
        {"rank", "     7"},    {"player_name", "Ann"}, {"slogan", "Fast"},          {"lap_time", "1:02.345"},
        {"player_id", ""},     {"cc_class", "lng_raceoption_3000cc"},           {"unknown", "untouched"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(&row, c.field), c.text) << c.field;
    // A portrait is named after the driver's record, a banner after the record's "texture_overide"
    // value and not its name, p_a.
    EXPECT_EQ(ui::leaderboardRowPicture(sources, &row, qeUIHashName("driver")), qeUIHashName("DriverPortraits.bob"));
    EXPECT_EQ(ui::leaderboardRowPicture(sources, &row, qeUIHashName("banner")), qeUIHashName("ui_pic_a"));

    row.userId = 42;
    // The label counts players from one, so local index 1 reads as player 2.
    EXPECT_EQ(text(&row, "player_id"), "lng_player2") << "the primary user's own row";
    sources.primaryLocalIndex = -1;
    EXPECT_EQ(text(&row, "player_id"), "") << "no local player of the primary user";
    row.rank = 0;
    EXPECT_EQ(text(&row, "rank"), "") << "the offline row has no rank";
}

// A downloaded row is outside input: an index the content does not hold shows nothing, and a
// class outside 0-2 reads as the first class.
TEST_F(LeaderboardRowFields, IndicesOutsideTheContentShowNothing)
{
    // With two drivers, 2 is the first index past the end, just as 3 is the first class past 0-2.
    row.driver = 2;
    row.slogan = 9;
    row.banner = network::kLeaderboardNoIndex;
    row.kartClass = 3;
    EXPECT_EQ(text(&row, "slogan"), "untouched");
    EXPECT_EQ(text(&row, "cc_class"), "lng_raceoption_1000cc");
    EXPECT_EQ(ui::leaderboardRowPicture(sources, &row, qeUIHashName("driver")), qeUIHashName(""));
    EXPECT_EQ(ui::leaderboardRowPicture(sources, &row, qeUIHashName("banner")), qeUIHashName(""));
    // Driver 0 is a valid index, so the empty picture here comes from the absent store alone.
    sources.store = nullptr;
    row.driver = 0;
    EXPECT_EQ(ui::leaderboardRowPicture(sources, &row, qeUIHashName("driver")), qeUIHashName(""));
}

TEST_F(LeaderboardRowFields, WithoutARowOnlyTheLapTimeAndThePortraitShow)
{
    EXPECT_EQ(text(nullptr, "lap_time"), "--:--.--");
    EXPECT_EQ(text(nullptr, "player_name"), "untouched");
    // No row at all gives the avatar portrait, unlike a row with a bad driver index, which gives
    // the empty name.
    EXPECT_EQ(ui::leaderboardRowPicture(sources, nullptr, qeUIHashName("driver")), qeUIHashName("DriverPortraits.Avatar"));
    EXPECT_EQ(ui::leaderboardRowPicture(sources, nullptr, qeUIHashName("banner")), qeUIHashName(""));

    // The page's selection hands out the rows the view holds, none past them.
    LeaderboardPageView view;
    // The view keeps pointers, so the selection must hand back this very row's address; index 1
    // equals the row count and gives null.
    view.rows[0] = &row;
    view.rowCount = 1;
    ui::LeaderboardRowSelection rows(view);
    EXPECT_EQ(rows.count(), 1u);
    EXPECT_EQ(rows.rowAt(0), &row);
    EXPECT_EQ(rows.rowAt(1), nullptr);
}

// "screen_label" names the view on show and "button_label" the other one, so the two swap when the
// flag flips. Any other field gives null, not an empty label.
TEST(LeaderboardLabels, TheFriendsViewToggleNamesTheViewShownAndTheOther)
{
    EXPECT_STREQ(ui::leaderboardFriendViewLabel(true, qeUIHashName("screen_label")), "lng_leaderboardscreen_friends");
    EXPECT_STREQ(ui::leaderboardFriendViewLabel(true, qeUIHashName("button_label")), "lng_leaderboardscreen_global");
    EXPECT_STREQ(ui::leaderboardFriendViewLabel(false, qeUIHashName("screen_label")), "lng_leaderboardscreen_global");
    EXPECT_STREQ(ui::leaderboardFriendViewLabel(false, qeUIHashName("button_label")), "lng_leaderboardscreen_friends");
    EXPECT_EQ(ui::leaderboardFriendViewLabel(false, qeUIHashName("other")), nullptr);
}
