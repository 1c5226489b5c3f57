// The leaderboard screen's pages: the reads the populate control starts and answers, and the
// list window's moves through a page.
#include "gameplay/race/LeaderboardPages.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "databases/TrackDatabaseEntry.h"
#include "gameplay/race/RaceSessionState.h"
#include "runtime/source/gameplay/event_structure/EventStructureFixture.h"

#include <string>
#include <vector>

using namespace game;

namespace {

// Holds each download until the test completes it.
struct HeldManager : network::LeaderboardManager {
    // One download as asked for, callback and context included, so a test can answer it much
    // later, even after the pages that asked are gone.
    struct Held {
        Range range;
        int32_t first, last;
        network::LeaderboardDone done;
        void* context;
    };
    std::vector<Held> held;
    qevo::QEerrno download(Range range, int32_t first, int32_t last, network::LeaderboardDone done, void* context) override
    {
        // QE_OK says the download has started. The callback never runs inside this call, so a test
        // can act between the request and its answer.
        held.push_back({range, first, last, done, context});
        return qevo::QE_OK;
    }
    void complete(int32_t result, std::vector<network::LeaderboardRow> rows = {})
    {
        ASSERT_FALSE(held.empty());
        // Answers the newest download. The entry is copied and taken off the list before the
        // callback runs, because a callback that starts another download would push to the same
        // vector and could move its storage.
        const Held last = held.back();
        held.pop_back();
        last.done(last.context, result, rows.data(), uint32_t(rows.size()));
    }
};

network::LeaderboardRow rankedRow(uint32_t rank, uint64_t user)
{
    network::LeaderboardRow row = {};
    row.rank = rank;
    row.userId = user;
    // Times grow with the rank, so rank 2 gets 60002 ms. Fields not set here stay zero.
    row.lapTimeMs = 60000 + rank;
    return row;
}

struct Pages : eventtest::EventStructureFixture {
    void SetUp() override
    {
        EventStructureFixture::SetUp();
        loadTracks();
        // The tracks must be loaded before they can be found. The position in this list is the
        // index that view.track selects.
        tracks = {static_cast<const TrackDatabaseEntry*>(store->find(&TrackDatabaseEntry::typeInfo, "oval")),
                  static_cast<const TrackDatabaseEntry*>(store->find(&TrackDatabaseEntry::typeInfo, "figure8"))};
        users.initialise("Ann");
        session.manager = &manager;
        session.localUsers = &users;
        // Rows with this user id are the player's own; the tests give it to rankedRow where an own
        // row is expected.
        session.localUserId = 42;
        sources.session = &session;
        sources.context = this;
        sources.trackAt = [](void* self, int32_t index) -> const TrackDatabaseEntry* {
            const auto& list = static_cast<Pages*>(self)->tracks;
            // The sign is tested before the cast, since a negative index would turn into a huge
            // size_t. An index outside the list gives null, which stands for no such track.
            return index >= 0 && size_t(index) < list.size() ? list[size_t(index)] : nullptr;
        };
        // Read at each call, so a test can change lead after SetUp and the next read sees it.
        sources.leadUser = [](void* self) { return static_cast<Pages*>(self)->lead; };
        sources.offlineBest = [](void* self, int32_t, int32_t, network::LeaderboardRow* row) {
            strcpy(row->name, "Ann");
            // Returns the time in milliseconds, with 0 for no time kept. The name is filled in
            // either way.
            return static_cast<Pages*>(self)->offlineTime;
        };
        sources.emit = [](void* self, const char* signal) {
            // Signals are joined with spaces in the order they come, so one string comparison
            // checks both which were sent and their order.
            std::string& out = static_cast<Pages*>(self)->signals;
            out += (out.empty() ? "" : " ") + std::string(signal);
        };
    }
    // Empties the record as well, so each check sees only the signals sent since the one before.
    std::string take()
    {
        std::string out = signals;
        signals.clear();
        return out;
    }
    std::vector<const TrackDatabaseEntry*> tracks; // 0 oval (board 7), 1 figure8 (no board)
    qevo::QeLocalUsers users;
    HeldManager manager;
    RaceSessionState session;
    LeaderboardPageSources sources;
    LeaderboardPageView view;
    int32_t lead = 2; // online
    uint32_t offlineTime = 0;
    std::string signals;
};

} // namespace

TEST_F(Pages, ATopPageShowsItsRowsAndMarksTheUsersOwn)
{
    LeaderboardPages pages(view, sources);
    pages.onSignal("read_top");
    ASSERT_EQ(manager.held.size(), 1u);
    EXPECT_EQ(manager.held[0].range, network::LeaderboardManager::kGlobal);
    EXPECT_EQ(manager.held[0].first, 1);
    EXPECT_EQ(manager.held[0].last, 30);
    EXPECT_TRUE(LeaderboardPages::readRunning());
    EXPECT_EQ(take(), "loading");
    manager.complete(0, {rankedRow(1, 5), rankedRow(2, 42), rankedRow(3, 6)});
    EXPECT_FALSE(LeaderboardPages::readRunning());
    EXPECT_EQ(take(), "entries completed view_top");
    EXPECT_EQ(view.rowCount, 3u);
    // An index into the rows counted from 0, not a rank: user 42 is the second row.
    EXPECT_EQ(view.ownRow, 1u);
    EXPECT_EQ(view.rows[2]->userId, 6u);
}

TEST_F(Pages, PagesMoveByElevenRanksAndNeverAboveTheFirst)
{
    LeaderboardPages pages(view, sources);
    // A page back from 5 would start at 5 - 11 = -6, which is held at 1.
    view.firstRank = 5;
    pages.onSignal("read_backward");
    ASSERT_EQ(manager.held.size(), 1u);
    EXPECT_EQ(manager.held[0].first, 1) << "from rank 5 a page back starts at 1";
    // A non-zero result counts as no entries, yet the read still completes. The view stays at rank
    // 1, so the page forward below starts at 1 + 11 = 12.
    manager.complete(2);
    EXPECT_EQ(take(), "loading no_entries completed view_backward");
    pages.onSignal("read_forward");
    EXPECT_EQ(manager.held[0].first, 12);
    // A read covers 30 ranks, 12 to 41, though a page moves by only 11, so neighbouring reads
    // overlap.
    EXPECT_EQ(manager.held[0].last, 41);
    manager.complete(0, {rankedRow(12, 5)});
    view.friendView = true;
    pages.onSignal("read_forward");
    EXPECT_TRUE(manager.held.empty()) << "the friends view has one page";
    pages.onSignal("read_top");
    ASSERT_EQ(manager.held.size(), 1u);
    EXPECT_EQ(manager.held[0].range, network::LeaderboardManager::kFriends);
    EXPECT_EQ(manager.held[0].last, 101);
}

TEST_F(Pages, AReadAskedDuringAnotherRunsAtTheNextUpdateAndTheFirstAnswerIsDropped)
{
    LeaderboardPages pages(view, sources);
    pages.onSignal("read_me");
    ASSERT_EQ(manager.held.size(), 1u);
    EXPECT_EQ(manager.held[0].range, network::LeaderboardManager::kAroundUser);
    // The second request sends its own loading signal at once but only waits; its download starts
    // in update() after the running one has been answered.
    pages.onSignal("read_top");
    EXPECT_EQ(manager.held.size(), 1u) << "one read at a time";
    manager.complete(0, {rankedRow(7, 42)});
    EXPECT_EQ(take(), "loading loading") << "the older answer is dropped";
    EXPECT_EQ(view.rowCount, 0u);
    pages.update();
    ASSERT_EQ(manager.held.size(), 1u);
    EXPECT_EQ(manager.held[0].range, network::LeaderboardManager::kGlobal);
    manager.complete(0, {rankedRow(1, 5)});
    EXPECT_EQ(take(), "entries completed view_top");
}

TEST_F(Pages, AroundAUserWithoutARowTheTopIsReadNext)
{
    LeaderboardPages pages(view, sources);
    // A start far from the top shows that the read which follows begins at rank 1 and not at the
    // rank last shown.
    view.firstRank = 40;
    pages.onSignal("read_me");
    // No completed signal follows here, because the read is not over until the top page has been
    // answered too.
    manager.complete(1);
    EXPECT_EQ(take(), "loading no_entries");
    pages.update();
    ASSERT_EQ(manager.held.size(), 1u);
    EXPECT_EQ(manager.held[0].first, 1);
    manager.complete(0, {rankedRow(1, 5)});
    take();
    pages.onSignal("read_me");
    manager.complete(0, {rankedRow(17, 5), rankedRow(18, 42)});
    EXPECT_EQ(take(), "loading entries completed view_me");
    EXPECT_EQ(view.firstRank, 17) << "the page's first rank";
    EXPECT_EQ(view.ownRow, 1u);
}

TEST_F(Pages, AReadThatCannotStartStillCompletes)
{
    struct Case {
        const char* what;
        int32_t track;
        int32_t lead;
    };
    // Index 9 lies outside the two tracks, so trackAt gives null. A lead of 0 means no lead user,
    // where 1 is offline and 2 online.
    const Case cases[] = {{"a track without a board", 1, 2}, {"no such track", 9, 2}, {"no lead user", 0, 0}};
    for (const Case& c : cases) {
        LeaderboardPages pages(view, sources);
        view.track = c.track;
        lead = c.lead;
        pages.onSignal("read_top");
        // All the signals come within onSignal, with no download and no update, so a screen
        // waiting for completion is not left loading.
        EXPECT_EQ(take(), "loading no_entries completed view_top") << c.what;
        EXPECT_FALSE(LeaderboardPages::readRunning()) << c.what;
        EXPECT_TRUE(manager.held.empty()) << c.what;
    }
}

TEST_F(Pages, OfflineTheLeadPlayersOwnBestIsTheOnlyRow)
{
    LeaderboardPages pages(view, sources);
    // An offline lead user is answered from offlineBest at once, and the manager is never asked.
    lead = 1;
    pages.onSignal("read_top");
    EXPECT_EQ(take(), "loading no_entries completed view_top") << "no time kept";
    offlineTime = 61234;
    view.ccClass = 2;
    pages.onSignal("read_me");
    // Even a read around the user ends as the top view, since there is just the one row.
    EXPECT_EQ(take(), "loading entries completed view_top");
    ASSERT_EQ(view.rowCount, 1u);
    // 61234 ms is one minute, 1 second and 234 ms.
    EXPECT_STREQ(view.rows[0]->timeText, "1:01.234");
    EXPECT_STREQ(view.rows[0]->name, "Ann");
    // The class comes from view.ccClass; offlineBest does not set it.
    EXPECT_EQ(view.rows[0]->kartClass, 2);
    EXPECT_TRUE(manager.held.empty());
}

TEST_F(Pages, AClearDuringAReadDropsItsAnswerAndAGoneSetHearsNone)
{
    {
        LeaderboardPages pages(view, sources);
        pages.onSignal("read_top");
        pages.onSignal("clear");
        // Clear ends the read at once and sends no signal, although the manager still holds the
        // download.
        EXPECT_FALSE(LeaderboardPages::readRunning());
        manager.complete(0, {rankedRow(1, 5)});
        EXPECT_EQ(take(), "loading");
        EXPECT_EQ(view.rowCount, 0u);
        // Left unanswered on purpose, so that the set is destroyed with its download still held.
        pages.onSignal("read_top");
    }
    EXPECT_FALSE(LeaderboardPages::readRunning()) << "a destroyed set ends its read";
    // The callback now runs after the set's destructor, so it must recognise the stale read
    // without touching the set.
    manager.complete(0, {rankedRow(1, 5)});
    EXPECT_EQ(take(), "loading") << "its answer goes nowhere";
}

TEST(LeaderboardListWindows, MovesAfterEachPage)
{
    struct Case {
        const char* what;
        int32_t items, selected, step; // step: 0 forward, 1 backward (from rank 12 to 1), 2 me (own 25), 3 top
        int32_t first, afterSelected;
    };
    // The selection follows its entry as the page moves 11 ranks. Forward, 26 becomes 15 and sits
    // last in the ten rows from 6; 12 becomes 1, where the window stops at 0. Backward, 3 becomes
    // 3 + (12 - 1) = 14. With 30 items the window can start no later than 20.
    const Case cases[] = {
        {"forward from 26", 30, 26, 0, 6, 15},
        {"forward near the top clamps at 0", 30, 12, 0, 0, 1},
        {"backward by the ranks moved", 30, 3, 1, 14, 14},
        {"me in the middle", 40, 0, 2, 21, 25},
        {"me in the last window", 30, 0, 2, 20, 25},
        {"top", 30, 17, 3, 0, 0},
    };
    for (const Case& c : cases) {
        LeaderboardListWindow window;
        window.rows = 10;
        window.itemCount = c.items;
        window.selected = c.selected;
        // No case expects 4, so a move that left the window where it was would fail.
        window.first = 4;
        if (c.step == 0)
            window.showForward();
        else if (c.step == 1)
            window.showBackward(12, 1);
        else if (c.step == 2)
            window.showMe(25);
        else
            window.showTop();
        EXPECT_EQ(window.first, c.first) << c.what;
        EXPECT_EQ(window.selected, c.afterSelected) << c.what;
    }
}
