// The session hub's shared leaderboards: two clients of one hub process see each other's times
// ranked together, the hub keeps them in its own folder and neither client's files; a client whose
// hub cannot be reached uses its own files; and both ends refuse malformed requests and answers
// whole.
#include "platform/steam/SteamHub.h"
#include "platform/steam/SteamHubProtocol.h"

#include "platform/steam/SteamCallbacks.h"
#include "platform/steam/SteamLeaderboards.h"
#include "support/QeHubProcess.h"
#include "support/QeSteamAwait.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using qetest::HubProcess;

// One player as the hub sees it. Each client owns its own LocalLeaderboards, so two of them in one
// test process behave as two separate clients; user and name are passed along with the calls that
// need them.
struct Client {
    steam::CSteamID user;
    const char* name;
    steam::LocalLeaderboards boards;
};


// Waits for the find call and returns the board's handle. The handle comes from this client's
// boards, so the tests use it only with the same client. Ascending order means that the lowest
// time ranks first.
steam::SteamLeaderboard_t boardOf(Client& client, const char* name)
{
    return qetest::awaitSteamCall<steam::LeaderboardFindResult_t>(
               client.boards.findOrCreate(name, steam::k_ELeaderboardSortMethodAscending))
        .leaderboard;
}

// Sends the lap both as the score and as the single detail. With the keep-best method a slower lap
// still counts as a successful upload but leaves the entry unchanged.
steam::LeaderboardScoreUploaded_t upload(Client& client, steam::SteamLeaderboard_t board, int32_t lap)
{
    const int32_t details[1] = {lap};
    return qetest::awaitSteamCall<steam::LeaderboardScoreUploaded_t>(client.boards.upload(
        client.user, client.name, board, steam::k_ELeaderboardUploadScoreMethodKeepBest, lap, details, 1));
}

// "rank name score" of each row the client downloads, one space apart, rows '|' apart.
std::string rows(Client& client, steam::SteamLeaderboard_t board, steam::ELeaderboardDataRequest request, int start, int end)
{
    // A download takes two steps: the awaited answer gives a handle and a count, then each row is
    // fetched from that handle by its index.
    const auto downloaded = qetest::awaitSteamCall<steam::LeaderboardScoresDownloaded_t>(
        client.boards.download(client.user, board, request, start, end));
    std::string text;
    for (int i = 0; i < downloaded.entryCount; ++i) {
        steam::LeaderboardEntry_t entry = {};
        EXPECT_TRUE(client.boards.downloadedEntry(downloaded.entries, i, &entry, nullptr, 0));
        // The separator goes before each row but the first, so a download without rows gives an
        // empty string, which the cases use for a range past the end.
        text += (i == 0 ? "" : "|") + std::to_string(entry.globalRank) + " " + entry.name + " " + std::to_string(entry.score);
    }
    return text;
}

// Gives each test a scratch folder named after the test and points XDG_DATA_HOME into it before a
// client exists, so a test finds no boards from another one.
struct SessionHub : ::testing::Test {
    void SetUp() override
    {
        root = qetest::scratchDir(
            (std::string("session_hub_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        // The clients' own files would go here; the hub's go to its own folder.
        setenv("XDG_DATA_HOME", (root + "/client").c_str(), 1);
    }
    std::string root;
};

} // namespace

TEST_F(SessionHub, TwoClientsSeeEachOthersTimesOnTheHubsBoards)
{
    // Declared before the clients, so it is destroyed after them and outlives both.
    HubProcess hub;
    ASSERT_TRUE(hub.start(root + "/hub")) << "the hub did not start";
    Client ann{1001, "Ann", {}};
    Client bob{1002, "Bob", {}};
    // The hub is set before a board is looked up, so that lookup and the calls after it can go to
    // the hub. The address is read only after start has succeeded.
    ann.boards.setHub(hub.address.c_str());
    bob.boards.setHub(hub.address.c_str());
    // Each client looks up the same name for itself, and the two handles are kept apart.
    const steam::SteamLeaderboard_t annBoard = boardOf(ann, "LB_01_03");
    const steam::SteamLeaderboard_t bobBoard = boardOf(bob, "LB_01_03");

    const auto first = upload(ann, annBoard, 41000);
    EXPECT_EQ(first.success, 1);
    EXPECT_EQ(first.changed, 1);
    // A previous rank of 0 means that the user had no entry before this upload; real ranks start
    // at 1.
    EXPECT_EQ(first.globalRankPrevious, 0);
    EXPECT_EQ(first.globalRankNew, 1);
    // 39500 beats Ann's 41000, so Bob enters at rank 1 and pushes Ann to rank 2.
    const auto faster = upload(bob, bobBoard, 39500);
    EXPECT_EQ(faster.globalRankNew, 1);
    const auto slower = upload(ann, annBoard, 45000);
    EXPECT_EQ(slower.success, 1);
    EXPECT_EQ(slower.changed, 0) << "the board keeps Ann's better lap";
    // Ann's own first upload reported rank 1. The 2 here can only come from Bob's upload in
    // between, which shows that both clients work on one board.
    EXPECT_EQ(slower.globalRankPrevious, 2);

    struct Case {
        Client* client;
        steam::ELeaderboardDataRequest request;
        int start, end;
        const char* expect;
    };
    // Global ranges are ranks counted from 1, and both ends are included. Around the user they are
    // offsets from the client's own rank: Ann is at 2, so -1 to 0 gives ranks 1 and 2. The friends
    // request gives just the client's own row, which keeps its global rank. A range that starts
    // past the last rank is an empty answer, not an error.
    const Case cases[] = {
        {&ann, steam::k_ELeaderboardDataRequestGlobal, 1, 30, "1 Bob 39500|2 Ann 41000"},
        {&bob, steam::k_ELeaderboardDataRequestGlobal, 1, 30, "1 Bob 39500|2 Ann 41000"},
        {&bob, steam::k_ELeaderboardDataRequestGlobal, 2, 2, "2 Ann 41000"},
        {&ann, steam::k_ELeaderboardDataRequestGlobalAroundUser, -1, 0, "1 Bob 39500|2 Ann 41000"},
        {&bob, steam::k_ELeaderboardDataRequestFriends, 0, 0, "1 Bob 39500"},
        {&ann, steam::k_ELeaderboardDataRequestGlobal, 3, 30, ""},
    };
    // Picks the handle that belongs to the client making the request.
    for (const Case& c : cases)
        EXPECT_EQ(rows(*c.client, c.client == &ann ? annBoard : bobBoard, c.request, c.start, c.end), c.expect)
            << c.client->name << " " << int(c.request) << " " << c.start << ".." << c.end;
    EXPECT_EQ(ann.boards.entryCount(annBoard), 2);
    // The same board name is looked for in both places: it must exist under the hub's folder and
    // be absent from the clients' folder.
    EXPECT_TRUE(std::filesystem::exists(root + "/hub/leaderboards/LB_01_03.txt"));
    EXPECT_FALSE(std::filesystem::exists(root + "/client/tumblewheel/user/leaderboards/LB_01_03.txt"))
        << "with the hub answering, no client writes its own board";
}

TEST_F(SessionHub, AClientWhoseHubIsGoneKeepsItsTimesInItsOwnFiles)
{
    // A port nobody listens on: opened, then closed again.
    uint16_t port = 0;
    // Port 0 lets the system choose a free port, which comes back through the second argument.
    // Closing the socket leaves a port number that was valid a moment ago but has no listener, so
    // connecting to it fails.
    const int taken = steam::OpenHubSocket(0, &port);
    ASSERT_GE(taken, 0);
    close(taken);
    Client ann{1001, "Ann", {}};
    // Setting the address of an absent hub does not make the later calls fail: the find, upload
    // and download below all succeed through the client's own file.
    ann.boards.setHub(("127.0.0.1:" + std::to_string(port)).c_str());
    const steam::SteamLeaderboard_t board = boardOf(ann, "LB_02_01");
    EXPECT_EQ(upload(ann, board, 52000).success, 1);
    EXPECT_EQ(rows(ann, board, steam::k_ELeaderboardDataRequestGlobal, 1, 30), "1 Ann 52000");
    EXPECT_TRUE(std::filesystem::exists(root + "/client/tumblewheel/user/leaderboards/LB_02_01.txt"));
}

TEST(SessionHubRequests, MalformedRequestsAreRefusedWhole)
{
    struct Case {
        const char* line;
        bool accepted;
    };
    // Fields are parted by exactly one space. In the long upload line, 1 and 1 are the sort and
    // the method, 7 the user, -41000 the score, 3 the number of details, then 3, 0 and 41000 the
    // details themselves. The name is the rest of the line, so "Ann Lee" keeps its space. An empty
    // name still needs the space before it: "5 0 " passes while "5 0" is refused. The value
    // 18446744073709551616 is one more than 64 bits can hold.
    const Case cases[] = {
        {"count LB_01_03\n", true},
        {"range LB_01_03 1 1 30\n", true},
        {"around LB_01_03 2 7 -4 5\n", true},
        {"upload LB_01_03 1 1 7 -41000 3 3 0 41000 Ann Lee\n", true},
        {"upload LB_01_03 1 2 7 5 0 \n", true}, // an empty name
        {"", false},
        {"\n", false},
        {"size LB_01_03\n", false},
        {"count\n", false},
        {"count ../x\n", false},
        {"count .hidden\n", false},
        {"count LB_01_03 extra\n", false},
        {"count LB_01_03\ncount LB_01_03\n", false},
        {"range LB_01_03 3 1 30\n", false},         // no such sort
        {"range LB_01_03 1 1\n", false},            // a field missing
        {"range LB_01_03 1 1 2147483648\n", false}, // past 32 bits
        {"range LB_01_03 1 1 3x\n", false},
        {"range LB_01_03 1  1 30\n", false},        // an empty field
        {"around LB_01_03 1 0 0 0\n", false},       // user 0
        {"around LB_01_03 1 18446744073709551616 0 0\n", false},
        {"upload LB_01_03 1 3 7 5 0 Ann\n", false}, // no such method
        {"upload LB_01_03 1 1 7 5 65 Ann\n", false},
        {"upload LB_01_03 1 1 7 5 2 1 Ann\n", false}, // a detail is no number
        {"upload LB_01_03 1 1 7 5 0 A\x01n\n", false},
        {"upload LB_01_03 1 1 7 5 0\n", false},       // no name field
        {"-count LB_01_03\n", false},
    };
    for (const Case& c : cases) {
        steam::HubRequest request;
        EXPECT_EQ(steam::ParseHubRequest(c.line, strlen(c.line), &request), c.accepted) << c.line;
        // Only refused lines are sent on to be answered. This test sets up no data folder, so it
        // should not ask for a real board.
        if (!c.accepted) {
            EXPECT_EQ(steam::AnswerHubRequest(c.line, strlen(c.line)), "refused\n") << c.line;
        }
    }
    // 129 bytes is one more than a name may have; the line below with 128 must pass, which fixes
    // the limit from both sides.
    const std::string longName = "upload LB_01_03 1 1 7 5 0 " + std::string(129, 'n') + "\n";
    steam::HubRequest request;
    EXPECT_FALSE(steam::ParseHubRequest(longName.data(), longName.size(), &request));
    const std::string fullName = "upload LB_01_03 1 1 7 5 0 " + std::string(128, 'n') + "\n";
    ASSERT_TRUE(steam::ParseHubRequest(fullName.data(), fullName.size(), &request));
    EXPECT_EQ(strlen(request.entry.name), 128u);
    // What a client sends, the hub reads back unchanged.
    steam::HubRequest sent;
    sent.kind = steam::HUB_UPLOAD;
    strcpy(sent.board, "LB_01_03");
    sent.sort = steam::LEADERBOARD_SORT_DESCENDING;
    // The largest 64-bit value, which would be lost if the user number passed through a signed
    // type on its way to text and back.
    sent.entry.user = 18446744073709551615ull;
    sent.entry.score = -41000;
    sent.entry.detailCount = 2;
    sent.entry.details[0] = 3;
    sent.entry.details[1] = -7;
    // The parser refuses control bytes in a name, as the \x01 case above shows. The formatter
    // therefore writes '?' for the \x02, and the name is the one field that comes back different
    // from what was set.
    strcpy(sent.entry.name, "Ann \x02Lee");
    const std::string line = steam::FormatHubRequest(sent);
    steam::HubRequest read;
    // The assertion stops the test if the line is refused, so the checks below never look at a
    // request that was not filled.
    ASSERT_TRUE(steam::ParseHubRequest(line.data(), line.size(), &read)) << line;
    EXPECT_EQ(read.entry.user, sent.entry.user);
    EXPECT_EQ(read.entry.score, -41000);
    EXPECT_EQ(read.entry.details[1], -7);
    EXPECT_STREQ(read.entry.name, "Ann ?Lee");
    EXPECT_EQ(read.sort, steam::LEADERBOARD_SORT_DESCENDING);
}

TEST(SessionHubAnswers, MalformedAnswersAreRefusedWhole)
{
    struct Case {
        std::string answer;
        int entries; // -1: refused
    };
    // A two-row board image in the same text format as a board file: user, score, number of
    // details, name.
    const std::string board = "tumblewheel-leaderboard 1\n7 41000 0 Ann\n8 42000 0 Bob\n";
    const std::string header = "tumblewheel-leaderboard 1\n";
    // States the image's true length, so that in the cases using it only the rows themselves can
    // be the reason for a refusal.
    const auto sized = [](const std::string& image) { return "rows 1 " + std::to_string(image.size()) + "\n" + image; };
    // After "rows" come the rank of the first row and the byte length of the image. Starting at 1,
    // the two rows get ranks 1 and 2. Starting at 2147483647, the second row's rank would no
    // longer fit in 32 bits, so the answer is refused. A length one too high or one too low is
    // refused as well, while an image holding only the header is a valid answer without rows.
    const Case cases[] = {
        {"rows 1 " + std::to_string(board.size()) + "\n" + board, 2},
        {"rows 5 " + std::to_string(header.size()) + "\n" + header, 0},
        {"rows 1 " + std::to_string(board.size() + 1) + "\n" + board, -1}, // cut short
        {"rows 1 " + std::to_string(board.size() - 1) + "\n" + board, -1}, // longer than said
        {"rows 0 " + std::to_string(board.size()) + "\n" + board, -1},     // no rank 0
        {"rows 2147483647 " + std::to_string(board.size()) + "\n" + board, -1},
        {"rows 1 999999999999\n" + board, -1},
        {sized(header + "7 1\n"), -1},                // a damaged row
        {sized(header + "7 1 0 a\n7 2 0 b\n"), -1}, // one user twice
        {"refused\n", -1},
        {"rows 1\n" + board, -1},
        {"", -1},
        {"rows 1 " + std::to_string(board.size()) + board, -1}, // no line end
    };
    for (const Case& c : cases) {
        std::vector<steam::LeaderboardEntry> entries;
        const auto collect = [](void* context, const steam::LeaderboardEntry& entry) {
            static_cast<std::vector<steam::LeaderboardEntry>*>(context)->push_back(entry);
        };
        const bool read = steam::ParseHubRows(c.answer.data(), c.answer.size(), collect, &entries);
        EXPECT_EQ(read, c.entries >= 0) << c.answer;
        // A refused answer must hand out nothing. In the case with one user twice the first row is
        // sound, so it may not reach the callback before the rest has been checked.
        EXPECT_EQ(int(entries.size()), c.entries < 0 ? 0 : c.entries) << c.answer;
        if (c.entries == 2) {
            EXPECT_EQ(entries[0].rank, 1);
            EXPECT_EQ(entries[1].rank, 2);
            EXPECT_STREQ(entries[1].name, "Bob");
        }
    }
    struct UploadCase {
        const char* answer;
        bool accepted;
    };
    // The line end is optional here, as the second case shows. A 2 in the first place, a negative
    // rank, a missing number and an extra one are each refused.
    const UploadCase uploads[] = {
        {"uploaded 1 0 2 2\n", true}, {"uploaded 1 1 0 1", true},  {"uploaded 2 0 2 2\n", false},
        {"uploaded 1 0 -1 2\n", false}, {"uploaded 1 0 2\n", false}, {"uploaded 1 0 2 2 9\n", false},
        {"refused\n", false},          {"", false},
    };
    for (const UploadCase& c : uploads) {
        steam::HubUploadAnswer answer;
        EXPECT_EQ(steam::ParseHubUploadAnswer(c.answer, strlen(c.answer), &answer), c.accepted) << c.answer;
    }
    int count = -1;
    // The lengths are counted by hand and include the line end: "count 12\n" has 9 bytes. Changing
    // a text means changing its length too.
    EXPECT_TRUE(steam::ParseHubCount("count 12\n", 9, &count));
    EXPECT_EQ(count, 12);
    // A well-formed number that is refused for being too large.
    EXPECT_FALSE(steam::ParseHubCount("count 1025\n", 11, &count));
    EXPECT_FALSE(steam::ParseHubCount("count -1\n", 9, &count));
}
