// The time-trial side of the race session: the local best lap times by kart class and track,
// the uploads and downloads of the time-trial leaderboards, and the merge of the local best into
// a downloaded page. Update thread only; a download's rows are copied (at most kMaxRows).
#pragma once
#include "architecture/high_level/net_session/QeOnlineUserId.h"
#include "gameplay/network/LeaderboardManager.h"

#include <cstdint>

namespace qevo {
class QeLocalUsers;
class QeStringBase;
} // namespace qevo

namespace ui {
class LeaderboardView;
}

namespace game {

class Player;
class TrackDatabaseEntry;

// "LB_<leaderboard_id>_<class + 1>", two digits each; the text is emptied when the track has no
// entry or its number is 0 or below.
void timeTrialBoardName(const TrackDatabaseEntry* track, int32_t kartClass, qevo::QeStringBase& out);
// "m:ss.mmm".
void formatLapTime(uint32_t milliseconds, char* out, uint32_t size);

class RaceSessionState {
public:
    static constexpr uint32_t kClassCount = 3;
    static constexpr uint32_t kTrackCount = 20;
    static constexpr uint32_t kMaxRows = 100;
    static constexpr int32_t kBoardReady = 4; // uploadLap's board handle state for a board it can write
    typedef void (*Done)(void* data, int32_t result);

    RaceSessionState();

    // The board services; not owned, either may be null.
    network::LeaderboardManager* manager = nullptr;
    qevo::QeLocalUsers* localUsers = nullptr;
    uint64_t localUserId = 0;                  // the primary user's platform id
    const TrackDatabaseEntry* track = nullptr; // the track the boards are named by

    // The race's entry: kart class 0-2 and `trackIndex` 0-19 (the track's place in the track
    // collection), `entry` the track the boards are named by. A change of entry starts the
    // session's best anew, so a lap is never published on another track's board; a class or
    // track outside the records leaves no board to publish to.
    void takeRaceEntry(int32_t kartClass, int32_t trackIndex, const TrackDatabaseEntry* entry);
    // Uploads the session best when the handle state is 4 (ready) and uploads are enabled;
    // the stored best of the current entry becomes the session best unless the handle is not
    // ready.
    void uploadLap(int32_t handleState, int32_t kartClass, uint32_t flags);
    // Each asks for rows of the class's board and calls onDone (data, result) when they are in;
    // without a signed-in primary user (or a manager) at once with 2.
    void downloadRange(Done onDone, void* data, int32_t first, int32_t last, int32_t kartClass);
    void downloadAroundUser(Done onDone, void* data, int32_t offset, int32_t kartClass);
    void downloadFriends(Done onDone, void* data, int32_t first, int32_t last, int32_t kartClass);
    // Hands the last download to `view`: result 1 finishes it with data, another failure or no
    // rows with "no data". The local row lowers the stored best; a local row slower than the
    // view's best shows that best instead and moves up; the session best follows the view's.
    void onRowsReceived(ui::LeaderboardView& view, int32_t result);
    // The time the lead profile keeps for the current entry: the smaller of the session best and
    // the stored best.
    uint32_t bestForLeadProfile() const;
    // The publish of the session's best lap: false, and nothing done, when the session has no lap
    // of its own. The lap goes to the board (uploadLap) when it beats the stored best of the current
    // entry, when nothing is stored, or with `force`; only while the session publishes online. The
    // lead profile is told the best in every case (reportToLeadProfile, the current track), and
    // the stored best never becomes slower than it was.
    bool publishBestLap(Player* lead, bool force);
    // The stored best of the current entry; ~0 (no lap) when none is stored, which a value with
    // its high word set also means.
    uint64_t storedBest() const;
    // A leaderboard manager, uploads enabled and a signed-in primary user.
    bool publishesOnline() const { return manager != nullptr && enabled && localUserId != 0; }
    bool isPublishing() const { return uploading; }
    // The last upload's answer; true before any and again at each publish.
    bool lastWriteSucceeded() const { return writeSucceeded; }

    // Offline: hands the lead player's time-trial record the current kart class, `trackIndex`
    // (the race's track in the track collection) and bestForLeadProfile(); the record's answer
    // (22 out of range or without a record). With no time at all nothing is reported (0): all
    // ones in 32 bits is no time, not a lap of 49 days.
    qevo::QEerrno reportToLeadProfile(Player* lead, uint32_t trackIndex) const;

    // Every stored best back to none, so another user's times are never taken for this one's.
    void clearTables();
    // The smallest time handed to the session since the last reset (the fetch resets it to none).
    void resetMinimum() { storedMinimum = ~uint64_t(0); }
    void lowerMinimum(uint64_t time)
    {
        if (time < storedMinimum)
            storedMinimum = time;
    }
    // What the time-trial fetch was started for.
    struct FetchEntry {
        qevo::QeOnlineUserId owner; // the user the stored bests belong to; none before any fetch
        int32_t kartClass = 0;
        int32_t trackIndex = 0;
        bool online = false;
    };
    FetchEntry fetchEntry;
    uint64_t storedMinimum = ~uint64_t(0);

    network::LeaderboardRow rows[kMaxRows];
    uint32_t rowCount = 0;
    uint64_t best[kClassCount][kTrackCount];
    bool dirty[kClassCount][kTrackCount] = {};
    uint32_t currentClass = 0;
    uint32_t currentTrack = 0;
    uint32_t sessionBest = ~0u;
    network::LeaderboardRequest request = {};
    bool uploading = false;
    bool writeSucceeded = true;
    bool enabled = true;
    Done onDone = nullptr;
    void* onDoneData = nullptr;

private:
    void download(network::LeaderboardManager::Range range, Done done, void* data, int32_t first, int32_t last,
                  int32_t kartClass);
    static void onDownloaded(void* self, int32_t result, const network::LeaderboardRow* rows, uint32_t count);
    static void onUploaded(void* self, int32_t result, const network::LeaderboardRow* rows, uint32_t count);
    uint64_t& currentBest();
};

} // namespace game
