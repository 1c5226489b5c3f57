/*
 * Checks how leaderboard entries become rows and how requests to the platform are answered. The
 * row tests pass hand-built entries straight to readLeaderboardRow. The board tests start the
 * Steam layer on a scratch directory, open a board, start an upload or download, and pump
 * callbacks until the answer reaches a Completion. A board must be open before a request can
 * start, and a request that cannot start is answered inside the call itself. The result is 0 for
 * success, 1 when there is no row to give and 2 for failure.
 */
#include "gameplay/network/LeaderboardManager.h"

#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamCallbacks.h"
#include "platform/steam/SteamLeaderboardStore.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace network;

namespace {

// With four of each, indices 0 to 3 are kept and 4 is the first that reads as none.
const LeaderboardRowLimits kLimits = {4, 4, 4}; // drivers, slogans, banners

// The details hold, in order, the class counted from 1, the packed team word and the lap in
// milliseconds. The score is the lap negated, so that a descending sort puts the shortest lap
// first: -58000 ranks above -61000.
struct EntryCase {
    const char* what;
    uint64_t user;
    int32_t rank;
    int32_t score;
    std::vector<int32_t> details;
    qevo::QEerrno expect;
};

} // namespace

TEST(LeaderboardRows, AnEntryThatIsNoTimeTrialRowIsRefused)
{
    // The arguments are driver, banner and slogan in that order, as the row checks below show. A
    // word with bit 24 set as well is refused.
    const int32_t team = int32_t(leaderboardTeamNameId(1, 2, 3));
    // A row needs a user, a rank from 1, at least three details, a class from 1 to 3 and a
    // positive lap whose negative is the score. The negative lap is paired with score 61000, so
    // the two still agree and only the sign is wrong. INT32_MIN has no positive counterpart in 32
    // bits, so negating it to compare would overflow.
    const EntryCase cases[] = {
        {"a time-trial row", 5, 1, -61000, {2, team, 61000}, qevo::QE_OK},
        {"more details than a row holds", 5, 3, -61000, {2, team, 61000, 7, 7}, qevo::QE_OK},
        {"no user", 0, 1, -61000, {2, team, 61000}, qevo::QE_EINVAL},
        {"rank 0", 5, 0, -61000, {2, team, 61000}, qevo::QE_EINVAL},
        {"negative rank", 5, -4, -61000, {2, team, 61000}, qevo::QE_EINVAL},
        {"two details", 5, 1, -61000, {2, team}, qevo::QE_EINVAL},
        {"no details", 5, 1, -61000, {}, qevo::QE_EINVAL},
        {"no lap", 5, 1, 0, {2, team, 0}, qevo::QE_EINVAL},
        {"negative lap", 5, 1, 61000, {2, team, -61000}, qevo::QE_EINVAL},
        {"a lap that is not the ranked score", 5, 1, -50000, {2, team, 61000}, qevo::QE_EINVAL},
        {"class 0", 5, 1, -61000, {0, team, 61000}, qevo::QE_EINVAL},
        {"class 4", 5, 1, -61000, {4, team, 61000}, qevo::QE_EINVAL},
        {"team word with its top byte", 5, 1, -61000, {2, team | int32_t(0x01000000), 61000}, qevo::QE_EINVAL},
        {"the most negative score", 5, 1, INT32_MIN, {2, team, INT32_MIN}, qevo::QE_EINVAL},
    };
    for (const EntryCase& c : cases) {
        LeaderboardRow row = {};
        // A mark that no case uses as its rank: if it is still there after a refusal, the reader
        // checked the entry before it wrote the row.
        row.rank = 77;
        // The name's byte count takes in its terminator, 4 for "Ann". An empty details list goes
        // in as a null pointer with count 0 and must be refused by the count.
        const LeaderboardEntryData entry = {c.user, c.rank, c.score, "Ann", 4,
                                            c.details.empty() ? nullptr : c.details.data(), int32_t(c.details.size())};
        EXPECT_EQ(readLeaderboardRow(entry, kLimits, &row), c.expect) << c.what;
        if (c.expect != qevo::QE_OK) {
            EXPECT_EQ(row.rank, 77u) << c.what << ": a refused entry leaves the row";
        } else {
            // 61000 ms is one minute and 1000 ms, hence "1:01.000". Class detail 2 becomes
            // kartClass 1, since the row counts classes from 0.
            EXPECT_EQ(row.lapTimeMs, 61000u) << c.what;
            EXPECT_STREQ(row.timeText, "1:01.000") << c.what;
            EXPECT_EQ(row.kartClass, 1) << c.what;
            EXPECT_EQ(row.driver, 1) << c.what;
            EXPECT_EQ(row.banner, 2) << c.what;
            EXPECT_EQ(row.slogan, 3) << c.what;
            EXPECT_STREQ(row.name, "Ann") << c.what;
        }
    }
}

TEST(LeaderboardRows, NamesAreCutAndIndicesOutsideTheirTablesReadAsNone)
{
    const std::string longName(200, 'x');
    struct NameCase {
        const char* what;
        const char* name;
        uint32_t bytes;
        std::string expect;
    };
    // Set up letter by letter, so no terminator follows the 'd': the reader has to stop at the
    // byte count of 4 or it runs past the array.
    const char unterminated[4] = {'A', 'b', 'c', 'd'};
    const NameCase names[] = {
        {"200 characters", longName.c_str(), 201, std::string(128, 'x')},
        {"no terminator within its bytes", unterminated, 4, "Abcd"},
        {"a control character ends it", "Ann\nBo", 7, "Ann"},
        {"DEL ends it", "Ann\x7F", 5, "Ann"},
        {"no name", nullptr, 0, ""},
    };
    // Driver 4 is just past its table, banner 255 far past it, and slogan 3 is the last valid
    // index, so one word covers both sides of the limit. 83456 ms is one minute and 23456 ms,
    // shown as "1:23.456".
    const int32_t details[] = {3, int32_t(leaderboardTeamNameId(4, 255, 3)), 83456};
    for (const NameCase& c : names) {
        LeaderboardRow row = {};
        const LeaderboardEntryData entry = {9, 2, -83456, c.name, c.bytes, details, 3};
        ASSERT_EQ(readLeaderboardRow(entry, kLimits, &row), qevo::QE_OK) << c.what;
        EXPECT_EQ(std::string(row.name), c.expect) << c.what;
        EXPECT_STREQ(row.timeText, "1:23.456");
        EXPECT_EQ(row.kartClass, 2);
        EXPECT_EQ(row.driver, kLeaderboardNoIndex) << "driver 4 of 4";
        EXPECT_EQ(row.banner, kLeaderboardNoIndex) << "banner 255 of 4";
        EXPECT_EQ(row.slogan, 3) << "slogan 3 of 4";
    }
    // The same details again, now with default limits: slogan 3, kept under kLimits above, reads
    // as none, and the row itself is still accepted.
    LeaderboardRow row = {};
    const LeaderboardEntryData entry = {9, 2, -83456, "Bo", 3, details, 3};
    ASSERT_EQ(readLeaderboardRow(entry, LeaderboardRowLimits(), &row), qevo::QE_OK);
    EXPECT_EQ(row.slogan, kLeaderboardNoIndex) << "no tables: every index is none";
}

namespace {

// Records what a request's callback was given. The request keeps only a pointer to it, so it must
// live until the answer has come or the manager is gone.
struct Completion {
    int calls = 0;
    // No answer uses -1, so a callback that never ran can't be taken for a result of 0, 1 or 2.
    int32_t result = -1;
    std::vector<LeaderboardRow> rows;
    static void done(void* self, int32_t result, const LeaderboardRow* rows, uint32_t count)
    {
        Completion& c = *static_cast<Completion*>(self);
        ++c.calls;
        c.result = result;
        // The rows are copied so the test can read them after the callback has returned. A count
        // of 0 gives an empty list.
        c.rows.assign(rows, rows + count);
    }
};

struct PlatformBoards : ::testing::Test {
    void SetUp() override
    {
        // The directory carries the running test's name, so entries stored by one test do not turn
        // up on another's board.
        root = qetest::scratchDir(
            (std::string("leaderboard_manager_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        // The variables are settled before SteamAPI_Init, and this one is removed in case the
        // calling environment had set it.
        unsetenv("QE_STEAM_INIT_FAIL");
        setenv("QE_STEAM_USER", "7", 1);
        setenv("QE_STEAM_NAME", "Ann", 1);
        ASSERT_TRUE(steam::SteamAPI_Init());
    }
    void TearDown() override
    {
        // Shutting down matters beyond this fixture: the last test in the file expects requests to
        // find no platform running.
        steam::SteamAPI_Shutdown();
        unsetenv("QE_STEAM_USER");
        unsetenv("QE_STEAM_NAME");
    }
    // Another player's entry as the board's file holds it.
    static void store(uint64_t user, const char* name, int32_t score, std::vector<int32_t> details)
    {
        // The entry goes straight to the store, past the manager and its checks, which lets a test
        // plant an entry that is no valid row.
        steam::LeaderboardEntry entry;
        entry.user = user;
        entry.score = score;
        strncpy(entry.name, name, steam::kLeaderboardNameMax);
        entry.detailCount = int32_t(details.size());
        for (size_t i = 0; i < details.size(); ++i)
            entry.details[i] = details[i];
        bool changed = false;
        ASSERT_EQ(steam::UploadLeaderboardScore("LB_07_02", steam::LEADERBOARD_SORT_DESCENDING,
                                                steam::LEADERBOARD_UPLOAD_KEEP_BEST, entry, &changed),
                  steam::LEADERBOARD_FILE_OK);
    }
    // The answers arrive only inside the pump: a find, then the upload or download it starts.
    static void pumpUntilDone(const Completion& completion)
    {
        // At most eight rounds, so a request that is never answered leaves calls at 0 for the test
        // to report and does not hang it.
        for (int round = 0; round < 8 && completion.calls == 0; ++round)
            steam::SteamAPI_RunCallbacks();
    }
    std::string root;
};

} // namespace

TEST_F(PlatformBoards, AnUploadedLapComesBackAsACheckedRowInRankOrder)
{
    store(99, "Bo", -58000, {2, int32_t(leaderboardTeamNameId(0, 1, 1)), 58000});
    // One detail where a row needs three. The platform still ranks the entry second, and only the
    // reading of the page drops it.
    store(98, "Cy", -59000, {2}); // not a time-trial row
    LeaderboardManager manager;
    manager.setRowLimits(kLimits);
    ASSERT_EQ(manager.openBoard("LB_07_02"), qevo::QE_OK);

    LeaderboardRequest lap;
    // The request takes the lap as a positive time and its class counted from 1; the page below
    // gives the lap back as 61000 and the class as 1.
    lap.score = 61000;
    lap.kartClass = 2;
    lap.flags = 0;
    lap.driver = 2;
    lap.banner = 3;
    // An index outside the limits does not stop the upload; it only reads as none when the row
    // comes back.
    lap.slogan = 9;
    Completion uploaded;
    ASSERT_EQ(manager.upload(lap, &Completion::done, &uploaded), qevo::QE_OK);
    EXPECT_EQ(uploaded.calls, 0) << "the platform answers inside its pump";
    pumpUntilDone(uploaded);
    EXPECT_EQ(uploaded.calls, 1);
    EXPECT_EQ(uploaded.result, 0);
    EXPECT_EQ(manager.pendingRequests(), 0u);

    Completion page;
    ASSERT_EQ(manager.download(LeaderboardManager::kGlobal, 1, 30, &Completion::done, &page), qevo::QE_OK);
    pumpUntilDone(page);
    ASSERT_EQ(page.calls, 1);
    EXPECT_EQ(page.result, 0);
    ASSERT_EQ(page.rows.size(), 2u) << "Cy's entry is left out";
    EXPECT_STREQ(page.rows[0].name, "Bo");
    EXPECT_EQ(page.rows[0].rank, 1u);
    EXPECT_EQ(page.rows[0].lapTimeMs, 58000u);
    EXPECT_EQ(page.rows[0].userId, 99u);
    EXPECT_STREQ(page.rows[1].name, "Ann");
    EXPECT_EQ(page.rows[1].rank, 3u) << "the platform's rank, Cy's between";
    // The row carries the full Steam id built from account 7, while the planted entries come back
    // with the plain numbers they were stored under.
    EXPECT_EQ(page.rows[1].userId, steam::MakeIndividualSteamID(7));
    EXPECT_STREQ(page.rows[1].timeText, "1:01.000");
    EXPECT_EQ(page.rows[1].kartClass, 1);
    EXPECT_EQ(page.rows[1].driver, 2);
    EXPECT_EQ(page.rows[1].banner, 3);
    EXPECT_EQ(page.rows[1].slogan, kLeaderboardNoIndex) << "slogan 9 of 4";

    // A slower lap keeps the board's best.
    lap.score = 65000;
    Completion slower;
    manager.upload(lap, &Completion::done, &slower);
    pumpUntilDone(slower);
    Completion again;
    // The range counts from the user's own place, here from one above to one below. The user is
    // last on the board, so their row is the last one returned: 61000 means the 65000 lap did not
    // replace it.
    manager.download(LeaderboardManager::kAroundUser, -1, 1, &Completion::done, &again);
    pumpUntilDone(again);
    ASSERT_EQ(again.result, 0);
    ASSERT_FALSE(again.rows.empty());
    EXPECT_EQ(again.rows.back().lapTimeMs, 61000u);
}

TEST_F(PlatformBoards, AnEmptyBoardAndAUserWithoutARowAnswerOne)
{
    LeaderboardManager manager;
    ASSERT_EQ(manager.openBoard("LB_07_02"), qevo::QE_OK);
    Completion empty;
    manager.download(LeaderboardManager::kGlobal, 1, 30, &Completion::done, &empty);
    pumpUntilDone(empty);
    EXPECT_EQ(empty.calls, 1);
    EXPECT_EQ(empty.result, 1);
    // The board is no longer empty, but the entry belongs to user 99 and the player is 7, so a
    // page around the player still has no centre.
    store(99, "Bo", -58000, {2, 0, 58000});
    Completion around;
    manager.download(LeaderboardManager::kAroundUser, -15, 14, &Completion::done, &around);
    pumpUntilDone(around);
    EXPECT_EQ(around.result, 1) << "no row of the user: nothing around it";
}

// Each request here is refused before it reaches the pump, yet its callback runs once with 2
// before the call returns. A caller can therefore rely on the callback alone and need not handle
// the error code separately.
TEST_F(PlatformBoards, ARequestThatCannotStartCompletesAtOnceWithTwo)
{
    LeaderboardManager manager;
    Completion noBoard;
    EXPECT_NE(manager.download(LeaderboardManager::kGlobal, 1, 30, &Completion::done, &noBoard), qevo::QE_OK);
    EXPECT_EQ(noBoard.calls, 1);
    EXPECT_EQ(noBoard.result, 2);

    EXPECT_EQ(manager.openBoard(std::string(129, 'a').c_str()), qevo::QE_ENAMETOOLONG);
    Completion tooLong;
    manager.download(LeaderboardManager::kGlobal, 1, 30, &Completion::done, &tooLong);
    EXPECT_EQ(tooLong.result, 2) << "a refused name leaves no board open";

    ASSERT_EQ(manager.openBoard("LB_07_02"), qevo::QE_OK);
    Completion badBoardName;
    // openBoard accepts the name with its space; the refusal only shows in the download, which is
    // answered without any pumping.
    ASSERT_EQ(manager.openBoard("LB 07"), qevo::QE_OK);
    manager.download(LeaderboardManager::kGlobal, 1, 30, &Completion::done, &badBoardName);
    EXPECT_EQ(badBoardName.result, 2) << "the platform refuses the name: handle 0";

    ASSERT_EQ(manager.openBoard("LB_07_02"), qevo::QE_OK);
    LeaderboardRequest noLap = {};
    // A valid class, so the zero score is left as the reason for the refusal.
    noLap.kartClass = 1;
    Completion zero;
    EXPECT_EQ(manager.upload(noLap, &Completion::done, &zero), qevo::QE_EINVAL);
    EXPECT_EQ(zero.result, 2);
    Completion badRange;
    EXPECT_EQ(manager.download(LeaderboardManager::Range(7), 1, 30, &Completion::done, &badRange), qevo::QE_EINVAL);
    EXPECT_EQ(badRange.result, 2);

    // Nothing pumps between these downloads, so no slot comes free and the request after the last
    // slot must find the manager busy.
    Completion waiting[LeaderboardManager::kMaxRequests];
    for (Completion& c : waiting)
        ASSERT_EQ(manager.download(LeaderboardManager::kGlobal, 1, 30, &Completion::done, &c), qevo::QE_OK);
    Completion busy;
    EXPECT_EQ(manager.download(LeaderboardManager::kGlobal, 1, 30, &Completion::done, &busy), qevo::QE_EBUSY);
    EXPECT_EQ(busy.result, 2);
    // The refused extra request must not disturb those waiting: each is still answered, and
    // exactly once.
    for (const Completion& c : waiting)
        pumpUntilDone(c);
    for (const Completion& c : waiting)
        EXPECT_EQ(c.calls, 1);
}

// The request is still open when the manager goes out of scope, while its Completion lives on.
// Pumping afterwards would reach a destroyed object if the manager left its callbacks registered,
// and the count of 0 shows that it drops the request without even a failure answer.
TEST_F(PlatformBoards, ADestroyedManagerHearsNoLaterAnswer)
{
    Completion late;
    {
        LeaderboardManager manager;
        ASSERT_EQ(manager.openBoard("LB_07_02"), qevo::QE_OK);
        ASSERT_EQ(manager.download(LeaderboardManager::kGlobal, 1, 30, &Completion::done, &late), qevo::QE_OK);
        EXPECT_EQ(manager.pendingRequests(), 1u);
    }
    for (int round = 0; round < 4; ++round)
        steam::SteamAPI_RunCallbacks();
    EXPECT_EQ(late.calls, 0);
}

// Outside the fixture nothing starts the platform. Opening a board still succeeds, so the missing
// platform is only reported by the request, as QE_ENXIO and an immediate 2.
TEST(LeaderboardManagerWithoutPlatform, EveryRequestCompletesAtOnceWithTwo)
{
    LeaderboardManager manager;
    ASSERT_EQ(manager.openBoard("LB_07_02"), qevo::QE_OK);
    Completion page;
    EXPECT_EQ(manager.download(LeaderboardManager::kFriends, 0, 100, &Completion::done, &page), qevo::QE_ENXIO);
    EXPECT_EQ(page.calls, 1);
    EXPECT_EQ(page.result, 2);
}
