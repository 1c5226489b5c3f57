// The local best of each class and track is 64-bit; a stored value whose high word is set counts
// as none. A view's best of all bits set is "no best".
#include "gameplay/race/RaceSessionState.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/TrackDatabaseEntry.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileBlocks.h"
#include "ui/LeaderboardView.h"

#include <algorithm>
#include <cstring>

namespace game {

// Tracks the best lap of a time-trial session beside the stored bests, and exchanges times with
// the leaderboards and the lead profile. takeRaceEntry selects the class and track that the later
// calls work on. publishBestLap sends a lap through uploadLap and then informs the profile. A
// download's answer is copied into rows by onDownloaded, and onRowsReceived merges that page with
// the bests for a view. The manager's callbacks are static and reach the session through the
// pointer given with the request, so the session must outlive a pending one.
void timeTrialBoardName(const TrackDatabaseEntry* track, int32_t kartClass, qevo::QeStringBase& out)
{
    if (track == nullptr || track->getLeaderboardId() <= 0) {
        qevo::qeFormatToBuffer(out, "%s", "");
        return;
    }
    // Classes count from 0 here and from 1 on the boards: leaderboard id 7 with class 0 gives
    // "LB_07_01".
    qevo::qeFormatToBuffer(out, "LB_%02d_%02d", track->getLeaderboardId(), kartClass + 1);
}

void formatLapTime(uint32_t milliseconds, char* out, uint32_t size)
{
    // 83456 ms gives 1 minute, 83 % 60 = 23 seconds and 456 ms, so "1:23.456". Minutes are not
    // carried into hours.
    const uint32_t minutes = milliseconds / 60000;
    const uint32_t seconds = milliseconds / 1000 % 60;
    qevo::qeStringFormat(out, size, "%d:%02d.%03d", int(minutes), int(seconds), int(milliseconds % 1000));
}

RaceSessionState::RaceSessionState()
{
    // Neither rows nor best has an initialiser in the class, so both must be filled here before
    // they are read.
    std::memset(rows, 0, sizeof(rows));
    clearTables();
}

void RaceSessionState::clearTables()
{
    for (auto& perClass : best)
        for (uint64_t& time : perClass)
            time = ~uint64_t(0);
    for (auto& perClass : dirty)
        for (bool& changed : perClass)
            changed = false;
}

void RaceSessionState::takeRaceEntry(int32_t kartClass, int32_t trackIndex, const TrackDatabaseEntry* entry)
{
    const bool inRecords = kartClass >= 0 && uint32_t(kartClass) < kClassCount && trackIndex >= 0 &&
                           uint32_t(trackIndex) < kTrackCount;
    // This compares with the previous entry, so it must run before the fields are overwritten
    // below. Taking the same class and track again keeps the session's best.
    if (!inRecords || uint32_t(kartClass) != currentClass || uint32_t(trackIndex) != currentTrack)
        sessionBest = ~0u;
    track = inRecords ? entry : nullptr;
    if (!inRecords)
        return;
    currentClass = uint32_t(kartClass);
    currentTrack = uint32_t(trackIndex);
}

uint64_t& RaceSessionState::currentBest()
{
    return best[currentClass < kClassCount ? currentClass : 0][currentTrack < kTrackCount ? currentTrack : 0];
}

void RaceSessionState::uploadLap(int32_t handleState, int32_t kartClass, uint32_t flags)
{
    if (handleState != 4) {
        uploading = false;
        return;
    }
    if (manager != nullptr && enabled) {
        request = network::LeaderboardRequest();
        // Raised before the upload call, so that an answer arriving during that call can still
        // clear it.
        uploading = true;
        request.kartClass = kartClass + 1;
        request.score = sessionBest;
        request.flags = flags;
        qevo::QeFixedString<32> name;
        timeTrialBoardName(track, kartClass, name);
        manager->openBoard(name.c_str());
        manager->upload(request, &RaceSessionState::onUploaded, this);
    }
    // Runs for a ready handle even when no board was written, and may replace a faster stored
    // time; publishBestLap puts that one back.
    currentBest() = sessionBest;
}

void RaceSessionState::onUploaded(void* self, int32_t result, const network::LeaderboardRow*, uint32_t)
{
    RaceSessionState* state = static_cast<RaceSessionState*>(self);
    state->uploading = false;
    state->writeSucceeded = result == 0;
}

bool RaceSessionState::publishBestLap(Player* lead, bool force)
{
    writeSucceeded = true;
    if (sessionBest == ~0u)
        return false;
    // Read before uploadLap overwrites the table. With 60000 stored and a forced lap of 62000,
    // uploadLap leaves 62000, and the check after it restores 60000.
    const uint64_t stored = storedBest();
    const bool storedNone = stored == ~uint64_t(0);
    if (publishesOnline() && (storedNone || sessionBest < stored || force)) {
        uploadLap(kBoardReady, int32_t(currentClass), 0);
        // A forced upload of a slower lap leaves the better stored lap in place.
        if (!storedNone && stored < currentBest())
            currentBest() = stored;
    }
    reportToLeadProfile(lead, currentTrack);
    return true;
}

void RaceSessionState::download(network::LeaderboardManager::Range range, Done done, void* data, int32_t first,
                                int32_t last, int32_t kartClass)
{
    qevo::QeFixedString<32> name;
    timeTrialBoardName(track, kartClass, name);
    // The session holds a single callback pair, so a new request made while one is pending
    // replaces the receiver of the answer.
    onDone = done;
    onDoneData = data;
    const qevo::QeLocalUser* user = localUsers != nullptr ? localUsers->getPrimaryUser() : nullptr;
    if (user == nullptr || !user->present || manager == nullptr) {
        // The callback runs before this call returns, so the caller's data must be ready when it
        // asks.
        if (done != nullptr)
            done(data, 2);
        return;
    }
    manager->openBoard(name.c_str());
    manager->download(range, first, last, &RaceSessionState::onDownloaded, this);
}

void RaceSessionState::onDownloaded(void* self, int32_t result, const network::LeaderboardRow* delivered,
                                    uint32_t count)
{
    RaceSessionState* state = static_cast<RaceSessionState*>(self);
    // The service's page is copied; a longer one is cut to what the view can show.
    state->rowCount = delivered != nullptr ? std::min(count, kMaxRows) : 0;
    if (state->rowCount != 0)
        std::memcpy(state->rows, delivered, state->rowCount * sizeof(network::LeaderboardRow));
    if (state->onDone != nullptr)
        state->onDone(state->onDoneData, result);
}

void RaceSessionState::downloadRange(Done done, void* data, int32_t first, int32_t last, int32_t kartClass)
{
    download(network::LeaderboardManager::kGlobal, done, data, first, last, kartClass);
}

void RaceSessionState::downloadAroundUser(Done done, void* data, int32_t offset, int32_t kartClass)
{
    download(network::LeaderboardManager::kAroundUser, done, data, offset, 0, kartClass);
}

void RaceSessionState::downloadFriends(Done done, void* data, int32_t first, int32_t last, int32_t kartClass)
{
    download(network::LeaderboardManager::kFriends, done, data, first, last, kartClass);
}

// The local user's row, -1 when absent.
static int32_t findLocalRow(const network::LeaderboardRow* rows, uint32_t count, uint64_t userId)
{
    for (uint32_t i = 0; i < count; ++i)
        if (rows[i].userId == userId)
            return int32_t(i);
    return -1;
}

void RaceSessionState::onRowsReceived(ui::LeaderboardView& view, int32_t result)
{
    if (view.closed)
        return;
    if (result == 1) {
        view.noData = false;
        view.state = ui::LeaderboardView::kStateFinished;
        return;
    }
    if (result != 0 || rowCount == 0) {
        view.noData = true;
        view.state = ui::LeaderboardView::kStateFinished;
        return;
    }
    view.rows = rows;
    view.rowCount = rowCount;
    int32_t local = findLocalRow(rows, rowCount, localUserId);
    // An empty table entry is all ones in 64 bits, larger than a 32-bit row time, so the first
    // board time seen is taken.
    if (local >= 0 && rows[local].lapTimeMs < currentBest()) {
        currentBest() = rows[local].lapTimeMs;
        dirty[currentClass % kClassCount][currentTrack % kTrackCount] = true;
    }
    if (local >= 0) {
        if (rows[local].lapTimeMs < view.bestTime) {
            view.bestTime = rows[local].lapTimeMs;
            view.refresh();
        } else {
            // The view's best is this user's own: show it in place of the older board time.
            rows[local].lapTimeMs = uint32_t(view.bestTime);
            formatLapTime(rows[local].lapTimeMs, rows[local].timeText, sizeof(rows[local].timeText));
            // The lowered time can move the row up: in 50000, 52000, 55000 with the local row last
            // and a view best of 51000, it becomes 51000 and lands at index 1. The index found
            // earlier is then stale, hence the second search.
            std::stable_sort(rows, rows + rowCount, [](const network::LeaderboardRow& a, const network::LeaderboardRow& b) {
                return a.lapTimeMs < b.lapTimeMs;
            });
            local = findLocalRow(rows, rowCount, localUserId);
        }
    }
    view.localRow = local;
    // The best is narrowed only once it is known to be below the 32-bit session best, so the cast
    // loses nothing.
    if (view.bestTime < sessionBest)
        sessionBest = uint32_t(view.bestTime);
    // The view starts one row above the local one: local row 5 gives 4, while row 0 or an absent
    // row gives 0. With no best it starts at the last row, and rowCount is at least 1 by now, so
    // the subtraction cannot wrap.
    view.rowIndex = local > 0 ? uint32_t(local - 1) : 0;
    if (view.bestTime == ui::LeaderboardView::kNoBest)
        view.rowIndex = rowCount - 1;
    view.refresh();
}

uint64_t RaceSessionState::storedBest() const
{
    const uint64_t stored = best[currentClass % kClassCount][currentTrack % kTrackCount];
    // A time that passes this test fits in 32 bits, which bestForLeadProfile relies on when it
    // narrows the result.
    return (stored >> 32) != 0 ? ~uint64_t(0) : stored;
}

uint32_t RaceSessionState::bestForLeadProfile() const
{
    const uint64_t stored = storedBest();
    // With nothing stored, the 64-bit all ones is never below the session best, so two missing
    // times give ~0u, which reportToLeadProfile takes as no time.
    return stored < sessionBest ? uint32_t(stored) : sessionBest;
}

qevo::QEerrno RaceSessionState::reportToLeadProfile(Player* lead, uint32_t trackIndex) const
{
    TimeTrialProfileBlock* record = lead != nullptr ? lead->getTimeTrial() : nullptr;
    // A missing record is an error even when there is no time to report, because this test comes
    // first.
    if (record == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    const uint32_t time = bestForLeadProfile();
    if (time == ~0u)
        return qevo::QE_OK;
    return record->reportTime(currentClass, trackIndex, time);
}

} // namespace game
