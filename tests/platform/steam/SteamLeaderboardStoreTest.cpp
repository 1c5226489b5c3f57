// The local platform's leaderboards: the file format's checks, uploads that keep the best or
// replace, ranks for a range and around a user, board names that cannot leave the folder, a
// damaged board set aside, and the platform's leaderboard calls answering through call results.
#include "platform/steam/SteamLeaderboardStore.h"

#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamCallbacks.h"

#include "platform/steam/SteamLeaderboards.h"
#include "support/QeSteamAwait.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Entry callback shared by the tests: the context is a vector that receives a copy of each entry
// in the order handed out. It writes through the context unchecked, so a null context is allowed
// only where no entry can arrive.
void collect(void* context, const steam::LeaderboardEntry& entry)
{
    static_cast<std::vector<steam::LeaderboardEntry>*>(context)->push_back(entry);
}

// Builds an entry for upload. strncpy stops at the name limit and fills the rest of a shorter name
// with zeros. The count is the full size of the list, while the copying stops at
// kLeaderboardDetailsMax, so a list longer than that would give a count larger than the number of
// details copied.
steam::LeaderboardEntry entryOf(uint64_t user, int32_t score, const char* name, std::vector<int32_t> details = {})
{
    steam::LeaderboardEntry entry;
    entry.user = user;
    entry.score = score;
    strncpy(entry.name, name, steam::kLeaderboardNameMax);
    entry.detailCount = int32_t(details.size());
    for (size_t i = 0; i < details.size() && i < size_t(steam::kLeaderboardDetailsMax); ++i)
        entry.details[i] = details[i];
    return entry;
}

// Points the store at a scratch folder of its own for each test. The helpers work on the single
// ascending board TT_oval_0; a test that needs another board or order calls the store directly.
struct LeaderboardStore : ::testing::Test {
    void SetUp() override
    {
        root = qetest::scratchDir(
            (std::string("leaderboard_store_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        // Where the store is expected to put its boards under XDG_DATA_HOME. Tests use this path
        // to look at the files behind the store's back.
        folder = root + "/tumblewheel/user/leaderboards/";
    }
    void upload(const steam::LeaderboardEntry& entry, bool expectChanged,
                steam::LeaderboardUploadMethod method = steam::LEADERBOARD_UPLOAD_KEEP_BEST)
    {
        // Starts as the opposite of what is expected, so the check also fails if the store never
        // writes the flag.
        bool changed = !expectChanged;
        EXPECT_EQ(steam::UploadLeaderboardScore("TT_oval_0", steam::LEADERBOARD_SORT_ASCENDING, method, entry, &changed),
                  steam::LEADERBOARD_FILE_OK);
        EXPECT_EQ(changed, expectChanged) << entry.user << " " << entry.score;
    }
    // "user:rank" for each entry handed out.
    static std::string ranks(const std::vector<steam::LeaderboardEntry>& entries)
    {
        std::string out;
        for (const steam::LeaderboardEntry& entry : entries)
            out += (out.empty() ? "" : " ") + std::to_string(entry.user) + ":" + std::to_string(entry.rank);
        return out;
    }
    // Expects success even when the range holds no entries, so the board has to exist before this
    // is called. A board that was never written reports MISSING instead.
    std::string range(int first, int last)
    {
        std::vector<steam::LeaderboardEntry> entries;
        EXPECT_EQ(steam::DownloadLeaderboardRange("TT_oval_0", steam::LEADERBOARD_SORT_ASCENDING, first, last, &collect,
                                                  &entries),
                  steam::LEADERBOARD_FILE_OK);
        return ranks(entries);
    }
    std::string root;
    std::string folder;
};

} // namespace

TEST(LeaderboardFile, ParsesOrRejectsWholeImages)
{
    const std::string head = "tumblewheel-leaderboard 1\n";
    // One row more than a file may hold. The users run from 1 upwards, all different and none 0,
    // so the number of rows is the only thing wrong with this image.
    std::string tooMany = head;
    for (int i = 1; i <= steam::kLeaderboardFileEntries + 1; ++i)
        tooMany += std::to_string(i) + " 5 0 n\n";
    // A row with the full 64 details. Its case adds a name of 128 bytes, so both limits are
    // reached in one row that must still be accepted.
    std::string sixtyFour = "7 1 64";
    for (int i = 0; i < 64; ++i)
        sixtyFour += " -3";
    // The image is a std::string and not a character pointer, because one case has a zero byte in
    // the middle.
    struct Case {
        std::string image;
        steam::LeaderboardFileStatus expect;
        size_t entries;
    };
    // A row is user, score, number of details, the details, then the name up to the line's end. In
    // the first full row 2 announces the details 3 and -1, and "Jo Bloggs" is left as the name. In
    // "1 5 2 7 name" the second detail would have to be "name", so the row is refused. "1 5 1 7"
    // lacks the space that starts the name field, while "2 60000 0 " has it and means an empty
    // name. The zero-byte case gives its length, 12, since the text would otherwise end at that
    // byte.
    const Case cases[] = {
        {"tumblewheel-leaderboard 1", steam::LEADERBOARD_FILE_OK, 0},
        {head, steam::LEADERBOARD_FILE_OK, 0},
        {head + "76561197960265729 59999 2 3 -1 Jo Bloggs\n2 60000 0 \n", steam::LEADERBOARD_FILE_OK, 2},
        {head + "18446744073709551615 -2147483648 0 max", steam::LEADERBOARD_FILE_OK, 1},
        {head + sixtyFour + " " + std::string(128, 'n') + "\n", steam::LEADERBOARD_FILE_OK, 1},
        {"", steam::LEADERBOARD_FILE_DAMAGED, 0},
        {"tumblewheel-leaderboard", steam::LEADERBOARD_FILE_DAMAGED, 0},          // cut short
        {"tumblewheel-leaderboard 2\n", steam::LEADERBOARD_FILE_DAMAGED, 0},      // other version
        {"tumblewheel-leaderboard 10\n", steam::LEADERBOARD_FILE_DAMAGED, 0},
        {head + "1 5 0 a\n\n2 5 0 b\n", steam::LEADERBOARD_FILE_DAMAGED, 0},      // empty line
        {head + "0 5 0 zero\n", steam::LEADERBOARD_FILE_DAMAGED, 0},              // no user 0
        {head + "18446744073709551616 5 0 big\n", steam::LEADERBOARD_FILE_DAMAGED, 0},
        {head + "1 2147483648 0 big\n", steam::LEADERBOARD_FILE_DAMAGED, 0},
        {head + "1 -2147483649 0 small\n", steam::LEADERBOARD_FILE_DAMAGED, 0},
        {head + "1 +5 0 plus\n", steam::LEADERBOARD_FILE_DAMAGED, 0},
        {head + "-1 5 0 neg\n", steam::LEADERBOARD_FILE_DAMAGED, 0},
        {head + "1 5 65" + std::string(65 * 2, ' ') + "\n", steam::LEADERBOARD_FILE_DAMAGED, 0}, // too many details
        {head + "1 5 2 7 name\n", steam::LEADERBOARD_FILE_DAMAGED, 0},            // a detail short
        {head + "1 5 1 7\n", steam::LEADERBOARD_FILE_DAMAGED, 0},                 // no name field
        {head + "1  5 0 two spaces\n", steam::LEADERBOARD_FILE_DAMAGED, 0},
        {head + "1 5 0 " + std::string(129, 'n') + "\n", steam::LEADERBOARD_FILE_DAMAGED, 0},
        {head + "1 5 0 tab\there\n", steam::LEADERBOARD_FILE_DAMAGED, 0},
        {head + "1 5 0 cr\r\n", steam::LEADERBOARD_FILE_DAMAGED, 0},
        {head + std::string("1 5 0 nul\0x\n", 12), steam::LEADERBOARD_FILE_DAMAGED, 0},
        {head + "3 5 0 a\n3 6 0 again\n", steam::LEADERBOARD_FILE_DAMAGED, 0},    // a user twice
        {head + "1 5 0 x 9\n", steam::LEADERBOARD_FILE_OK, 1},                    // the name runs to the line's end
        {tooMany, steam::LEADERBOARD_FILE_DAMAGED, 0},
    };
    for (const Case& c : cases) {
        std::vector<steam::LeaderboardEntry> entries;
        EXPECT_EQ(steam::ParseLeaderboardFile(c.image.data(), c.image.size(), &collect, &entries), c.expect) << c.image;
        // Damaged images expect 0 entries even when their first row is sound, as with the user
        // listed twice. The callback may therefore not run until the whole image has passed.
        EXPECT_EQ(entries.size(), c.entries) << c.image;
    }
    // The table checks only the status and the number of entries; this second reading checks that
    // each field lands in its place.
    std::vector<steam::LeaderboardEntry> entries;
    const std::string good = head + "76561197960265729 59999 2 3 -1 Jo Bloggs\n";
    ASSERT_EQ(steam::ParseLeaderboardFile(good.data(), good.size(), &collect, &entries), steam::LEADERBOARD_FILE_OK);
    EXPECT_EQ(entries[0].user, 76561197960265729ull);
    EXPECT_EQ(entries[0].score, 59999);
    EXPECT_EQ(entries[0].detailCount, 2);
    EXPECT_EQ(entries[0].details[1], -1);
    EXPECT_STREQ(entries[0].name, "Jo Bloggs");
    // One byte over the size limit. The null context is harmless only because a refused image
    // hands out no entry; collect would write through it otherwise.
    const std::string big(steam::kLeaderboardFileBytes + 1, 'A');
    EXPECT_EQ(steam::ParseLeaderboardFile(big.data(), big.size(), &collect, nullptr), steam::LEADERBOARD_FILE_DAMAGED);
}

TEST_F(LeaderboardStore, KeepBestTakesOnlyABetterScoreAndForceAlwaysReplaces)
{
    std::vector<steam::LeaderboardEntry> none;
    // Before the first upload there is no file, which is reported as MISSING and not as an empty
    // board.
    EXPECT_EQ(steam::DownloadLeaderboardRange("TT_oval_0", steam::LEADERBOARD_SORT_ASCENDING, 1, 10, &collect, &none),
              steam::LEADERBOARD_FILE_MISSING);
    EXPECT_TRUE(none.empty());
    // On an ascending board lower is better: 61000 is new, 62000 is worse, a second 61000 is only
    // equal, and 60500 wins. The flag must be true, false, false, true.
    upload(entryOf(5, 61000, "five", {1, 2}), true);
    upload(entryOf(5, 62000, "five"), false);
    upload(entryOf(5, 61000, "five"), false); // an equal score is not better
    upload(entryOf(5, 60500, "five", {4}), true);
    std::vector<steam::LeaderboardEntry> entries;
    ASSERT_EQ(steam::DownloadLeaderboardRange("TT_oval_0", steam::LEADERBOARD_SORT_ASCENDING, 1, 1, &collect, &entries),
              steam::LEADERBOARD_FILE_OK);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].score, 60500);
    // The first upload had two details. A count of 1 shows that the better score replaced the
    // entry as a whole and did not merge into it.
    EXPECT_EQ(entries[0].detailCount, 1);
    EXPECT_EQ(entries[0].details[0], 4) << "the details come with the score they were uploaded with";
    // 70000 is worse than the stored 60500, so keep-best would have refused it; the force method
    // takes it and reports a change.
    upload(entryOf(5, 70000, "five"), true, steam::LEADERBOARD_UPLOAD_FORCE_UPDATE);
    int count = 0;
    EXPECT_EQ(steam::CountLeaderboardEntries("TT_oval_0", &count), steam::LEADERBOARD_FILE_OK);
    // Five uploads by the same user leave one entry, since a user has at most one row on a board.
    EXPECT_EQ(count, 1);

    // A descending board keeps the higher score.
    bool changed = false;
    // The flag is shared by the three calls and not reset between them. The expected results
    // alternate true, false, true, starting from false, so a call that left the flag alone would
    // be noticed.
    const auto upHigh = [&](int32_t score) {
        EXPECT_EQ(steam::UploadLeaderboardScore("Points", steam::LEADERBOARD_SORT_DESCENDING,
                                                steam::LEADERBOARD_UPLOAD_KEEP_BEST, entryOf(9, score, "nine"), &changed),
                  steam::LEADERBOARD_FILE_OK);
        return changed;
    };
    EXPECT_TRUE(upHigh(10));
    EXPECT_FALSE(upHigh(5));
    EXPECT_TRUE(upHigh(11));
    // Only the board's file is left: the temporary files were renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
}

TEST_F(LeaderboardStore, RanksFollowTheScoreThenTheUploadOrder)
{
    // The uploads are deliberately out of order. Sorted by score they become 100, 200, 200, 300,
    // 500, so user 2 leads, and user 3 stands before user 4 because it reached 200 first.
    upload(entryOf(1, 300, "a"), true);
    upload(entryOf(2, 100, "b"), true);
    upload(entryOf(3, 200, "c"), true);
    upload(entryOf(4, 200, "d"), true);
    upload(entryOf(5, 500, "e"), true);
    EXPECT_EQ(range(1, 10), "2:1 3:2 4:3 1:4 5:5") << "equal scores rank in upload order";
    // A range starting below rank 1 is cut to the ranks that exist: -3 to 2 gives ranks 1 and 2.
    EXPECT_EQ(range(-3, 2), "2:1 3:2");
    EXPECT_EQ(range(4, 9), "1:4 5:5");
    // A range past the last rank and one whose end lies before its start both succeed with no
    // entries.
    EXPECT_EQ(range(6, 9), "");
    EXPECT_EQ(range(3, 2), "");
    // The two numbers are offsets from the user's own rank. User 4 stands at rank 3, so -1 to 1
    // covers ranks 2 to 4. User 2 stands at rank 1, so -2 to 1 would begin at -1 and is cut to
    // ranks 1 and 2.
    const auto around = [](uint64_t user, int before, int after) {
        std::vector<steam::LeaderboardEntry> entries;
        EXPECT_EQ(steam::DownloadLeaderboardAroundUser("TT_oval_0", steam::LEADERBOARD_SORT_ASCENDING, user, before,
                                                       after, &collect, &entries),
                  steam::LEADERBOARD_FILE_OK);
        return ranks(entries);
    };
    EXPECT_EQ(around(4, -1, 1), "3:2 4:3 1:4");
    EXPECT_EQ(around(2, -2, 1), "2:1 3:2") << "clamped at the top";
    EXPECT_EQ(around(5, 0, 3), "5:5");
    EXPECT_EQ(around(77, -2, 2), "") << "a user without an entry";
    // The extreme offsets cover the whole board. User 3 stands at rank 2, and 2 + 2147483647 does
    // not fit in 32 bits, so the sum must not wrap. The lower one is written as a subtraction
    // because 2147483648 is not an int literal.
    EXPECT_EQ(around(3, -2147483647 - 1, 2147483647), "2:1 3:2 4:3 1:4 5:5");
}

TEST_F(LeaderboardStore, UploadedNamesAndArgumentsAreCheckedAndBoardsStayInTheFolder)
{
    // 127 single bytes and a two-byte character make 129 bytes, exactly the size of the name field
    // including the place meant for its terminator.
    std::string longName(127, 'n');
    longName += "\xC3\xA9"; // a two-byte character across the 128-byte limit
    steam::LeaderboardEntry entry = entryOf(8, 10, "");
    static_assert(sizeof(entry.name) == 129);
    // Fills all 129 bytes, so the store has to limit its own reading of the name and cannot rely
    // on finding a zero.
    memcpy(entry.name, longName.data(), sizeof(entry.name)); // the whole field, no terminator
    upload(entry, true);
    // A line break kept in the name would end the row early in the file, so control characters are
    // stored as '?'. The score of 11 puts this entry second, behind the 10 above.
    upload(entryOf(9, 11, "line\nbreak\ttab"), true);
    std::vector<steam::LeaderboardEntry> entries;
    ASSERT_EQ(steam::DownloadLeaderboardRange("TT_oval_0", steam::LEADERBOARD_SORT_ASCENDING, 1, 2, &collect, &entries),
              steam::LEADERBOARD_FILE_OK);
    ASSERT_EQ(entries.size(), 2u);
    // The name may have 128 bytes. Byte 128 would be \xC3, the first half of the character, and
    // \xA9 would be cut off; the store drops both halves, leaving 127.
    EXPECT_EQ(std::string(entries[0].name), std::string(127, 'n')) << "cut before the character that does not fit";
    EXPECT_STREQ(entries[1].name, "line?break?tab");

    // Starts as true, so the first refused upload must itself clear the flag.
    bool changed = true;
    const steam::LeaderboardEntry good = entryOf(1, 5, "x");
    // A step up, a leading dot, an empty name, a slash, a space and a byte outside ASCII: each is
    // refused with the IO status, the same one the bad entries below get.
    for (const char* board : {"../escape", ".hidden", "", "a/b", "sp ace", "\xC3\xA9"}) {
        EXPECT_EQ(steam::UploadLeaderboardScore(board, steam::LEADERBOARD_SORT_ASCENDING,
                                                steam::LEADERBOARD_UPLOAD_KEEP_BEST, good, &changed),
                  steam::LEADERBOARD_FILE_IO)
            << board;
        EXPECT_FALSE(changed);
    }
    EXPECT_FALSE(steam::IsLeaderboardName(nullptr));
    // 129 characters are refused and 128 accepted, which marks the limit exactly.
    EXPECT_FALSE(steam::IsLeaderboardName(std::string(129, 'a').c_str()));
    EXPECT_TRUE(steam::IsLeaderboardName(std::string(128, 'a').c_str()));
    // This is where "../escape" would have ended up: one level above the leaderboards folder, with
    // the board's file ending.
    EXPECT_FALSE(std::filesystem::exists(root + "/tumblewheel/user/escape.txt"));
    steam::LeaderboardEntry bad = good;
    bad.user = 0;
    EXPECT_EQ(steam::UploadLeaderboardScore("b", steam::LEADERBOARD_SORT_ASCENDING, steam::LEADERBOARD_UPLOAD_KEEP_BEST,
                                            bad, &changed),
              steam::LEADERBOARD_FILE_IO);
    // Starts again from the good entry, so that the refusal below is due to the number of details
    // and no longer to user 0.
    bad = good;
    bad.detailCount = steam::kLeaderboardDetailsMax + 1;
    EXPECT_EQ(steam::UploadLeaderboardScore("b", steam::LEADERBOARD_SORT_ASCENDING, steam::LEADERBOARD_UPLOAD_KEEP_BEST,
                                            bad, &changed),
              steam::LEADERBOARD_FILE_IO);
    // The count is signed, so it is checked from below as well as above.
    bad.detailCount = -1;
    EXPECT_EQ(steam::UploadLeaderboardScore("b", steam::LEADERBOARD_SORT_ASCENDING, steam::LEADERBOARD_UPLOAD_KEEP_BEST,
                                            bad, &changed),
              steam::LEADERBOARD_FILE_IO);
}

TEST_F(LeaderboardStore, ADamagedBoardReadsEmptyAndIsKeptAsideWhenReplaced)
{
    // The store has written nothing yet in this test, so the folder must be made by hand before
    // the file can be placed in it.
    std::filesystem::create_directories(folder);
    // Each row is sound alone; the damage is that user 1 appears twice.
    qetest::writeFile(folder + "TT_oval_0.txt", std::string("tumblewheel-leaderboard 1\n1 5 0 a\n1 6 0 b\n"));
    std::vector<steam::LeaderboardEntry> entries;
    EXPECT_EQ(steam::DownloadLeaderboardRange("TT_oval_0", steam::LEADERBOARD_SORT_ASCENDING, 1, 10, &collect, &entries),
              steam::LEADERBOARD_FILE_DAMAGED);
    // Not even the sound first row is handed out.
    EXPECT_TRUE(entries.empty());
    // An upload does not fail on a damaged board: it begins again from an empty one, so user 2 is
    // alone at rank 1 and user 1's rows are not carried over.
    upload(entryOf(2, 40, "b"), true);
    EXPECT_EQ(range(1, 10), "2:1");
    // The old bytes stay under the added ending exactly as they were, so nothing is lost by the
    // replacement.
    EXPECT_EQ(qetest::readFile(folder + "TT_oval_0.txt.damaged"), "tumblewheel-leaderboard 1\n1 5 0 a\n1 6 0 b\n");
    // Pins the written form to the byte: the header line, then user, score, a detail count of 0
    // and the name.
    EXPECT_EQ(qetest::readFile(folder + "TT_oval_0.txt"), "tumblewheel-leaderboard 1\n2 40 0 b\n");
    // The reset removes the whole folder, so the copy set aside goes with it.
    EXPECT_TRUE(steam::ResetAllLeaderboards());
    EXPECT_FALSE(std::filesystem::exists(folder));
    // Starts at 5 to show that the count is set to 0 even when the status is MISSING.
    int count = 5;
    EXPECT_EQ(steam::CountLeaderboardEntries("TT_oval_0", &count), steam::LEADERBOARD_FILE_MISSING);
    EXPECT_EQ(count, 0);
}

namespace {

// Runs a test against the started platform instead of the store functions. The folder, user and
// name are all put into the environment before SteamAPI_Init, and the stats interface is fetched
// only after it has succeeded.
struct PlatformLeaderboards : ::testing::Test {
    void SetUp() override
    {
        root = qetest::scratchDir((std::string("platform_leaderboards_") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name())
                                      .c_str());
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        // Cleared before the start so that a value left in the environment plays no part in it.
        unsetenv("QE_STEAM_INIT_FAIL");
        // The checks in the tests rely on these values: the user's entries come back with the id
        // made from 7 and the name Ann.
        setenv("QE_STEAM_USER", "7", 1);
        setenv("QE_STEAM_NAME", "Ann", 1);
        ASSERT_TRUE(steam::SteamAPI_Init());
        stats = steam::SteamUserStats();
        ASSERT_NE(stats, nullptr);
    }
    // Also runs when an assertion in SetUp fails. The stats pointer is not used after the
    // shutdown, and the user and name are removed so that later tests in the process do not
    // inherit them.
    void TearDown() override
    {
        steam::SteamAPI_Shutdown();
        unsetenv("QE_STEAM_USER");
        unsetenv("QE_STEAM_NAME");
    }
    std::string root;
    steam::ISteamUserStats* stats = nullptr;
};

} // namespace

TEST_F(PlatformLeaderboards, ScoresGoUpUnderTheUserAndComeBackRanked)
{
    const auto found = qetest::awaitSteamCall<steam::LeaderboardFindResult_t>(
        stats->FindOrCreateLeaderboard("TT_oval_150", steam::k_ELeaderboardSortMethodAscending));
    ASSERT_EQ(found.found, 1);
    EXPECT_STREQ(stats->GetLeaderboardName(found.leaderboard), "TT_oval_150");
    EXPECT_EQ(stats->GetLeaderboardEntryCount(found.leaderboard), 0);
    // Finding the same name a second time must give the same handle and not open a second board.
    const auto again = qetest::awaitSteamCall<steam::LeaderboardFindResult_t>(
        stats->FindOrCreateLeaderboard("TT_oval_150", steam::k_ELeaderboardSortMethodAscending));
    EXPECT_EQ(again.leaderboard, found.leaderboard);

    // Another user's time, as the store holds it.
    steam::LeaderboardEntry other;
    // Written directly through the store, past the platform. The platform's calls below then rank
    // against it, which shows that both use the same board.
    other.user = 99;
    other.score = 58000;
    strcpy(other.name, "Bo");
    bool changed = false;
    ASSERT_EQ(steam::UploadLeaderboardScore("TT_oval_150", steam::LEADERBOARD_SORT_ASCENDING,
                                            steam::LEADERBOARD_UPLOAD_KEEP_BEST, other, &changed),
              steam::LEADERBOARD_FILE_OK);

    // The other user holds 58000. 61000 enters behind it at rank 2 with no rank before, then 57000
    // moves the user from 2 to 1.
    const int32_t details[3] = {4, 1, 2};
    auto uploaded = qetest::awaitSteamCall<steam::LeaderboardScoreUploaded_t>(stats->UploadLeaderboardScore(
        found.leaderboard, steam::k_ELeaderboardUploadScoreMethodKeepBest, 61000, details, 3));
    EXPECT_EQ(uploaded.success, 1);
    EXPECT_EQ(uploaded.changed, 1);
    EXPECT_EQ(uploaded.globalRankPrevious, 0);
    EXPECT_EQ(uploaded.globalRankNew, 2);
    uploaded = qetest::awaitSteamCall<steam::LeaderboardScoreUploaded_t>(stats->UploadLeaderboardScore(
        found.leaderboard, steam::k_ELeaderboardUploadScoreMethodKeepBest, 57000, details, 3));
    EXPECT_EQ(uploaded.globalRankPrevious, 2);
    EXPECT_EQ(uploaded.globalRankNew, 1);
    // Null details are accepted with a count of 0. As 59000 is slower than 57000 nothing is
    // stored, and the three details sent with the best time are still there when the entry is read
    // below.
    uploaded = qetest::awaitSteamCall<steam::LeaderboardScoreUploaded_t>(stats->UploadLeaderboardScore(
        found.leaderboard, steam::k_ELeaderboardUploadScoreMethodKeepBest, 59000, nullptr, 0));
    EXPECT_EQ(uploaded.success, 1);
    EXPECT_EQ(uploaded.changed, 0) << "a slower time keeps the best";

    const auto downloaded = qetest::awaitSteamCall<steam::LeaderboardScoresDownloaded_t>(
        stats->DownloadLeaderboardEntries(found.leaderboard, steam::k_ELeaderboardDataRequestGlobal, 1, 10));
    ASSERT_EQ(downloaded.entryCount, 2);
    steam::LeaderboardEntry_t entry;
    // Room for 8 details although 3 were uploaded; detailCount tells how many belong to the entry.
    int32_t read[8] = {};
    ASSERT_TRUE(stats->GetDownloadedLeaderboardEntry(downloaded.entries, 0, &entry, read, 8));
    // The entry carries the full id built from the user number, not the bare 7.
    EXPECT_EQ(entry.user, steam::MakeIndividualSteamID(7));
    EXPECT_EQ(entry.globalRank, 1);
    EXPECT_EQ(entry.score, 57000);
    EXPECT_EQ(entry.detailCount, 3);
    EXPECT_EQ(read[0], 4);
    EXPECT_STREQ(entry.name, "Ann");
    ASSERT_TRUE(stats->GetDownloadedLeaderboardEntry(downloaded.entries, 1, &entry, nullptr, 0));
    EXPECT_STREQ(entry.name, "Bo");
    // Indexes run from 0 to entryCount - 1, so with two entries index 2 is refused.
    EXPECT_FALSE(stats->GetDownloadedLeaderboardEntry(downloaded.entries, 2, &entry, nullptr, 0));

    const auto friends = qetest::awaitSteamCall<steam::LeaderboardScoresDownloaded_t>(
        stats->DownloadLeaderboardEntries(found.leaderboard, steam::k_ELeaderboardDataRequestFriends, 0, 0));
    EXPECT_EQ(friends.entryCount, 1) << "the user alone: the stand-in has no friend list";
    // The eight newest downloads stay readable.
    for (size_t i = 0; i < steam::LocalLeaderboards::kKeptDownloads; ++i)
        qetest::awaitSteamCall<steam::LeaderboardScoresDownloaded_t>(
            stats->DownloadLeaderboardEntries(found.leaderboard, steam::k_ELeaderboardDataRequestGlobalAroundUser, -1, 1));
    // The loop made kKeptDownloads newer downloads, so the first one has been dropped. Its handle
    // now gives false, even for index 0, which worked before.
    EXPECT_FALSE(stats->GetDownloadedLeaderboardEntry(downloaded.entries, 0, &entry, nullptr, 0));
}

// The refused requests give call handle 0 at once, so there is no answer to wait for and they are
// compared directly.
TEST_F(PlatformLeaderboards, BadNamesHandlesAndDetailsAreRefusedWithHandleZero)
{
    EXPECT_EQ(stats->FindOrCreateLeaderboard("../up", steam::k_ELeaderboardSortMethodAscending), 0u);
    EXPECT_EQ(stats->FindOrCreateLeaderboard("ok", steam::ELeaderboardSortMethod(0)), 0u);
    // No board has been found yet in this test, so neither 5 here nor 3 below is a handle that was
    // given out.
    EXPECT_EQ(stats->UploadLeaderboardScore(5, steam::k_ELeaderboardUploadScoreMethodKeepBest, 1, nullptr, 0), 0u);
    EXPECT_EQ(stats->DownloadLeaderboardEntries(0, steam::k_ELeaderboardDataRequestGlobal, 1, 5), 0u);
    // An unknown handle gives an empty string and not null, so a caller can use the result as text
    // without a check.
    EXPECT_STREQ(stats->GetLeaderboardName(3), "");
    // A real board is needed from here on: with a valid handle, the refusals below can only come
    // from the other arguments.
    const auto found =
        qetest::awaitSteamCall<steam::LeaderboardFindResult_t>(stats->FindOrCreateLeaderboard("b", steam::k_ELeaderboardSortMethodDescending));
    // 65 details are one more than an entry can hold; the array really has that many, so only the
    // count is wrong.
    int32_t details[65] = {};
    EXPECT_EQ(stats->UploadLeaderboardScore(found.leaderboard, steam::k_ELeaderboardUploadScoreMethodKeepBest, 1, details, 65),
              0u);
    // A count of 2 without an array to read from is refused, while null with 0 is accepted in the
    // test above.
    EXPECT_EQ(stats->UploadLeaderboardScore(found.leaderboard, steam::k_ELeaderboardUploadScoreMethodKeepBest, 1, nullptr, 2),
              0u);
    EXPECT_EQ(stats->DownloadLeaderboardEntries(found.leaderboard, steam::ELeaderboardDataRequest(7), 1, 5), 0u);
    // An unknown download handle is refused before the null entry pointer is written to.
    EXPECT_FALSE(stats->GetDownloadedLeaderboardEntry(12345, 0, nullptr, nullptr, 0));
}

