// Time-trial leaderboards: lap-time texts, board names, downloads and the merge of the local
// best into a page.
#include "gameplay/race/RaceSessionState.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeString.h"
#include "databases/TrackDatabaseEntry.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileBlocks.h"
#include "runtime/source/gameplay/event_structure/EventStructureFixture.h"
#include "ui/LeaderboardView.h"

#include <cstring>
#include <vector>

using namespace game;

TEST(TimeTrialLeaderboards, LapTimeTexts)
{
    struct Case {
        uint32_t ms;
        const char* text;
    };
    // 83456 ms is one minute, 23 s and 456 ms. Seconds and milliseconds are padded with zeros, the
    // minutes are not, and there is no hour field: 3723004 ms is 62 minutes and 3004 ms. 59999 and
    // 60000 lie on either side of the carry into minutes.
    const Case cases[] = {{83456, "1:23.456"}, {0, "0:00.000"}, {60000, "1:00.000"}, {59999, "0:59.999"}, {3723004, "62:03.004"}};
    for (const Case& c : cases) {
        char text[32];
        formatLapTime(c.ms, text, sizeof(text));
        EXPECT_STREQ(text, c.text) << c.ms;
    }
}

using TimeTrialBoardNames = eventtest::EventStructureFixture;

TEST_F(TimeTrialBoardNames, ComeFromTheTracksNumber)
{
    // The store is filled here, so the lookups below must come after it.
    loadTracks();
    const auto* oval = static_cast<const TrackDatabaseEntry*>(store->find(&TrackDatabaseEntry::typeInfo, "oval"));
    const auto* figure8 = static_cast<const TrackDatabaseEntry*>(store->find(&TrackDatabaseEntry::typeInfo, "figure8"));
    struct Case {
        const TrackDatabaseEntry* track;
        int32_t kartClass;
        const char* name;
    };
    // The last number of the name is the class plus one, so class 2 ends in 03. A null track gives
    // an empty name, and so does figure8 here.
    const Case cases[] = {{oval, 0, "LB_07_01"}, {oval, 2, "LB_07_03"}, {figure8, 0, ""}, {nullptr, 0, ""}};
    for (const Case& c : cases) {
        qevo::QeFixedString<32> name;
        // The buffer starts with other text, so a track without a board must clear it and cannot
        // pass by leaving it alone.
        qevo::qeFormatToBuffer(name, "stale");
        timeTrialBoardName(c.track, c.kartClass, name);
        EXPECT_STREQ(name.c_str(), c.name);
    }
}

namespace {

// Builds a board row whose text agrees with its time. The fields not set here are zero.
network::LeaderboardRow row(uint32_t ms, uint64_t user)
{
    network::LeaderboardRow r = {};
    r.lapTimeMs = ms;
    formatLapTime(ms, r.timeText, sizeof(r.timeText));
    r.userId = user;
    return r;
}

// Receives a download's answer through the context pointer. The result starts at -1, which none of
// the answers here uses, and the call count shows a callback that is missing or doubled.
struct Recorder {
    int32_t result = -1;
    int calls = 0;
    static void done(void* self, int32_t result)
    {
        static_cast<Recorder*>(self)->result = result;
        ++static_cast<Recorder*>(self)->calls;
    }
};

struct PageManager : network::LeaderboardManager {
    std::vector<network::LeaderboardRow> page;
    qevo::QEerrno download(Range, int32_t, int32_t, network::LeaderboardDone done, void* context) override
    {
        // Answers inside the call and ignores the requested range, so a test can check the outcome
        // right after asking.
        done(context, 0, page.data(), uint32_t(page.size()));
        return qevo::QE_OK;
    }
};

} // namespace

TEST(TimeTrialLeaderboards, ASlowerLocalRowShowsTheViewsBestAndMovesUp)
{
    RaceSessionState state;
    state.localUserId = 42;
    const network::LeaderboardRow page[] = {row(59000, 1), row(60500, 2), row(61000, 42), row(62000, 3)};
    // The rows are placed in the state directly, as if a download had filled them, and rowCount
    // has to be set to match.
    std::memcpy(state.rows, page, sizeof(page));
    state.rowCount = 4;
    ui::LeaderboardView view;
    // The view knows a better time than the board, 60000 against the local user's 61000.
    view.bestTime = 60000;
    state.onRowsReceived(view, 0);
    EXPECT_EQ(view.rowCount, 4u);
    // The local row takes the time 60000, which now beats user 2's 60500, so the two swap: user 42
    // moves from index 2 to 1 and user 2 goes down to 2. The row count does not change.
    ASSERT_EQ(view.localRow, 1);
    EXPECT_EQ(view.rows[1].userId, 42u);
    EXPECT_STREQ(view.rows[1].timeText, "1:00.000");
    EXPECT_EQ(view.rows[2].userId, 2u);
    // The index is one less than the local row, as it is in the next test, where the local row is
    // 2 and the index 1.
    EXPECT_EQ(view.rowIndex, 0u);
    // The session takes the merged time, while the stored best for class 0 and track 0 takes the
    // board's value and is marked dirty.
    EXPECT_EQ(state.sessionBest, 60000u);
    EXPECT_EQ(state.best[0][0], 61000u); // the board's own time still lowered the stored best
    EXPECT_TRUE(state.dirty[0][0]);
    EXPECT_EQ(view.state, 0);
}

TEST(TimeTrialLeaderboards, AFasterLocalRowBecomesTheViewsBest)
{
    RaceSessionState state;
    state.localUserId = 42;
    const network::LeaderboardRow page[] = {row(50000, 1), row(55000, 2), row(58000, 42)};
    std::memcpy(state.rows, page, sizeof(page));
    state.rowCount = 3;
    // This view is given no best time, so the board's 58000 for the local user is the better one
    // and is copied into the view. The row keeps its place.
    ui::LeaderboardView view;
    state.onRowsReceived(view, 0);
    EXPECT_EQ(view.bestTime, 58000u);
    EXPECT_EQ(view.localRow, 2);
    EXPECT_EQ(view.rowIndex, 1u);
    EXPECT_EQ(state.sessionBest, 58000u);
}

TEST(TimeTrialLeaderboards, ResultsWithoutRows)
{
    struct Case {
        int32_t result;
        uint32_t rows;
        bool closed, noData;
        int32_t state;
    };
    // Result 1 clears noData, while result 2, even with three rows present, and result 0 without
    // rows leave it true. These three end in state 6. A closed view is not touched: it keeps
    // noData and state 0.
    const Case cases[] = {{1, 0, false, false, 6}, {2, 3, false, true, 6}, {0, 0, false, true, 6}, {1, 0, true, true, 0}};
    for (const Case& c : cases) {
        RaceSessionState state;
        state.rowCount = c.rows;
        ui::LeaderboardView view;
        // Preset to true, so the first case proves that the flag is really cleared.
        view.noData = true;
        view.closed = c.closed;
        state.onRowsReceived(view, c.result);
        EXPECT_EQ(view.noData, c.noData) << c.result;
        EXPECT_EQ(view.state, c.state) << c.result;
    }
}

TEST(TimeTrialLeaderboards, ADownloadWithoutASignedInUserAnswersTwoAtOnce)
{
    PageManager manager;
    manager.page = {row(50000, 1)};
    qevo::QeLocalUsers users;
    RaceSessionState state;
    state.manager = &manager;
    state.localUsers = &users;
    Recorder recorder;
    // The user list is not initialised yet, so the state answers 2 itself, inside the call. The
    // manager's one row would have made rowCount 1, and it stays 0.
    state.downloadRange(&Recorder::done, &recorder, 1, 10, 0);
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_EQ(recorder.result, 2);
    EXPECT_EQ(state.rowCount, 0u);

    // With a user signed in the same state passes the request on, and the manager's result 0 and
    // its row come through.
    users.initialise("Driver");
    state.downloadAroundUser(&Recorder::done, &recorder, -2, 1);
    EXPECT_EQ(recorder.calls, 2);
    EXPECT_EQ(recorder.result, 0);
    EXPECT_EQ(state.rowCount, 1u);
}

TEST(TimeTrialLeaderboards, UploadsStoreTheSessionBest)
{
    network::LeaderboardManager manager;
    RaceSessionState state;
    state.manager = &manager;
    state.currentClass = 1;
    state.currentTrack = 4;
    state.sessionBest = 71000;
    state.uploadLap(3, 1, 0); // not ready: nothing at all
    // All ones means that no time is stored.
    EXPECT_EQ(state.best[1][4], ~uint64_t(0));
    state.uploadLap(4, 1, 5);
    // The class goes out counted from one: class 1 is sent as 2. The score is the session's best,
    // and the last argument travels as the flags.
    EXPECT_EQ(state.request.kartClass, 2);
    EXPECT_EQ(state.request.score, 71000u);
    EXPECT_EQ(state.request.flags, 5u);
    EXPECT_EQ(state.best[1][4], 71000u);
    // Switching the state off does not stop the local record: the faster 70000 still replaces
    // 71000, and the lead profile reads the same value.
    state.enabled = false;
    state.sessionBest = 70000;
    state.uploadLap(4, 1, 0);
    EXPECT_EQ(state.best[1][4], 70000u);
    EXPECT_EQ(state.bestForLeadProfile(), 70000u);
}

// Offline the lead profile keeps the better of the session's lap and the stored best; a session
// with no lap at all reports nothing rather than a lap of all ones.
TEST(TimeTrialLeaderboards, TheLeadProfileKeepsTheBestLapOfTheEntry)
{
    struct Case {
        const char* what;
        uint32_t sessionBest;
        uint64_t stored;
        uint32_t kartClass, track;
        int error;
        uint64_t kept;
    };
    // The stored best has 64 bits and the session's best 32, so each has its own all-ones value
    // for no lap.
    const uint64_t none = ~uint64_t(0);
    // Of the two times the smaller is kept. In the third case the low word alone would be a lap of
    // 5 ms, but the high word is set, so the value counts as no lap and the session's 71000 is
    // kept.
    const Case cases[] = {
        {"the session's lap", 71000, none, 1, 4, 0, 71000},
        {"the stored best is better", 71000, 65000, 1, 4, 0, 65000},
        {"a stored value with its high word set is none", 71000, (uint64_t(1) << 32) | 5, 1, 4, 0, 71000},
        {"no lap at all: nothing", ~0u, none, 1, 4, 0, none},
        {"track 20 is outside the record", 71000, none, 1, 20, 22, none},
    };
    for (const Case& c : cases) {
        Player lead(Player::eTypeProfile);
        RaceSessionState state;
        state.currentClass = c.kartClass;
        // The bad track number must not index best[][], so the state uses track 0 in that case and
        // the number itself goes only to reportToLeadProfile().
        state.currentTrack = c.track < RaceSessionState::kTrackCount ? c.track : 0;
        state.sessionBest = c.sessionBest;
        state.best[c.kartClass][state.currentTrack] = c.stored;
        EXPECT_EQ(int(state.reportToLeadProfile(&lead, c.track)), c.error) << c.what;
        uint64_t kept = 0;
        // The profile's entry is read back only for a track inside the record. For track 20 the
        // error code is the whole check.
        if (c.track < RaceSessionState::kTrackCount) {
            ASSERT_EQ(lead.getTimeTrial()->getEntry(c.kartClass, c.track, &kept), qevo::QE_OK) << c.what;
            EXPECT_EQ(kept, c.kept) << c.what;
        }
    }
    RaceSessionState state;
    state.sessionBest = 5000;
    EXPECT_EQ(int(state.reportToLeadProfile(nullptr, 0)), 22) << "no lead player";
}

namespace {

// Uploads held until answered, as a platform answers them a few frames later.
struct UploadManager : network::LeaderboardManager {
    std::vector<network::LeaderboardRequest> uploads;
    network::LeaderboardDone done = nullptr;
    void* context = nullptr;
    // Keeps the callback and its context without calling them, so the session stays busy until
    // answer() is called. A second upload would replace the first one's callback.
    qevo::QEerrno upload(const network::LeaderboardRequest& request, network::LeaderboardDone onDone, void* with) override
    {
        uploads.push_back(request);
        done = onDone;
        context = with;
        return qevo::QE_OK;
    }
    // Needs an upload before it, as the callback is null until then. A write's answer carries no
    // rows.
    void answer(int32_t result) { done(context, result, nullptr, 0); }
};

} // namespace

// The publish of a session's best lap: what reaches the board and the lead profile, and what the
// session holds for the time-trial screen's wait (busy, then the write's answer).
TEST(TimeTrialLeaderboards, APublishUploadsALapThatBeatsTheStoredBestOrIsForced)
{
    const uint64_t none = ~uint64_t(0);
    struct Case {
        const char* what;
        uint32_t sessionBest;
        uint64_t stored;
        bool force, online;
        int32_t answer;
        bool started;
        uint32_t uploads;
        uint64_t storedAfter, profileBest;
        bool succeeded;
    };
    // The stored best and the profile can part. Offline the lap of 64000 goes to the profile while
    // the stored 65000 stays. A refused write changes only the success flag, because the stored
    // best was already lowered to 64000. With no lap nothing starts, and success stays true as no
    // write has failed.
    const Case cases[] = {
        {"a first lap on the track", 71000, none, false, true, 0, true, 1, 71000, 71000, true},
        {"a lap below the stored best", 64000, 65000, false, true, 0, true, 1, 64000, 64000, true},
        {"a slower lap is not sent", 66000, 65000, false, true, 0, true, 0, 65000, 65000, true},
        {"forced, a slower lap is sent but the stored best stays", 66000, 65000, true, true, 0, true, 1, 65000, 65000, true},
        {"the board refuses the write", 64000, 65000, false, true, 2, true, 1, 64000, 64000, false},
        {"offline: only the lead profile", 64000, 65000, true, false, 0, true, 0, 65000, 64000, true},
        {"no lap of its own: nothing at all", ~0u, 65000, true, true, 0, false, 0, 65000, none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UploadManager manager;
        Player lead(Player::eTypeProfile);
        RaceSessionState state;
        state.manager = &manager;
        // A user id of 0 makes the session offline, although a manager is set.
        state.localUserId = c.online ? 42 : 0;
        state.currentClass = 2;
        state.currentTrack = 6;
        state.sessionBest = c.sessionBest;
        state.best[2][6] = c.stored;
        EXPECT_EQ(state.publishBestLap(&lead, c.force), c.started);
        // Must be an ASSERT: the lines below read uploads[0] and call the kept callback.
        ASSERT_EQ(manager.uploads.size(), c.uploads);
        if (c.uploads != 0) {
            EXPECT_EQ(manager.uploads[0].score, c.sessionBest);
            // Class 2 counted from one.
            EXPECT_EQ(manager.uploads[0].kartClass, 3);
            EXPECT_TRUE(state.isPublishing()) << "busy until the board answers";
            manager.answer(c.answer);
        }
        EXPECT_FALSE(state.isPublishing());
        EXPECT_EQ(state.lastWriteSucceeded(), c.succeeded);
        EXPECT_EQ(state.best[2][6], c.storedAfter);
        uint64_t kept = 0;
        ASSERT_EQ(lead.getTimeTrial()->getEntry(2, 6, &kept), qevo::QE_OK);
        EXPECT_EQ(kept, c.profileBest);
    }
}

// The race's entry: the session's best starts anew with each change of entry, so a lap is never
// published on another track's board; a class or track outside the records names no board.
TEST_F(TimeTrialBoardNames, TheSessionFollowsTheRacesEntry)
{
    loadTracks();
    const auto* oval = static_cast<const TrackDatabaseEntry*>(store->find(&TrackDatabaseEntry::typeInfo, "oval"));
    ASSERT_NE(oval, nullptr);
    struct Step {
        const char* what;
        int32_t kartClass, track;
        uint32_t classAfter, trackAfter;
        bool bestKept, board;
    };
    // The steps share one state and build on each other: the second repeats the first's entry, and
    // the later ones start from what the step before left behind.
    const Step steps[] = {
        {"the first race", 1, 4, 1, 4, false, true},
        {"the same entry again", 1, 4, 1, 4, true, true},
        {"another class", 2, 4, 2, 4, false, true},
        {"another track", 2, 5, 2, 5, false, true},
        {"class 3 is outside the records", 3, 5, 2, 5, false, false},
        {"track 20 is outside the records", 2, 20, 2, 5, false, false},
        {"no track in the collection", 2, -1, 2, 5, false, false},
    };
    RaceSessionState state;
    for (const Step& step : steps) {
        // Set again before each step, so a kept best reads 61000 and a dropped one reads all ones.
        state.sessionBest = 61000;
        // An entry outside the records still drops the session's best and leaves no track, but
        // class and track keep their last good values, here 2 and 5, so they remain valid indices.
        state.takeRaceEntry(step.kartClass, step.track, oval);
        EXPECT_EQ(state.currentClass, step.classAfter) << step.what;
        EXPECT_EQ(state.currentTrack, step.trackAfter) << step.what;
        EXPECT_EQ(state.sessionBest, step.bestKept ? 61000u : ~0u) << step.what;
        EXPECT_EQ(state.track, step.board ? oval : nullptr) << step.what;
    }
}
