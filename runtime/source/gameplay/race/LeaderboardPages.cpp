// A read that cannot start (no track with a board, no lead user, no session) still answers: the
// screen shows its "no entries" state instead of waiting for a page that never comes.
#include "gameplay/race/LeaderboardPages.h"

#include "databases/TrackDatabaseEntry.h"
#include "gameplay/race/RaceSessionState.h"

#include <cstring>

namespace game {

namespace {

// Shared by all page sets, which is what limits the program to one read. read() sets it just
// before a download starts; a finished read, a "clear" or the destructor of the reading set
// releases it.
bool s_readRunning = false;

enum LeadUser : int32_t { kNoLeadUser = 0, kLeadUserOffline = 1, kLeadUserOnline = 2 };

// Indexed by LeaderboardReadKind, so the order must follow that enum. kLeaderboardReadNone would
// lie past the end, which is why answer() tests for it.
const char* const kAnswers[] = {"view_top", "view_me", "view_forward", "view_backward"};

} // namespace

// A download still under way would call back into a destroyed object, so its callback is removed,
// but only if the session's callback is still this one. Releasing the flag lets other page sets
// read again.
LeaderboardPages::~LeaderboardPages()
{
    if (reading && sources.session != nullptr && sources.session->onDoneData == this) {
        sources.session->onDone = nullptr;
        s_readRunning = false;
    }
}

bool LeaderboardPages::readRunning()
{
    return s_readRunning;
}

void LeaderboardPages::emit(const char* signal) const
{
    if (sources.emit != nullptr)
        sources.emit(sources.context, signal);
}

void LeaderboardPages::answer(LeaderboardReadKind kind) const
{
    if (kind < kLeaderboardReadNone)
        emit(kAnswers[kind]);
}

// "loading" is sent before each read because read() can answer within the same call, offline or
// with no board; sent later, it would follow "completed".
void LeaderboardPages::onSignal(const char* id)
{
    if (strcmp(id, "clear") == 0) {
        view.rowCount = 0;
        // The download itself is not stopped; its result is marked so that onReadDone drops it.
        if (s_readRunning) {
            discardNextResult = true;
            s_readRunning = false;
        }
    } else if (strcmp(id, "read_top") == 0) {
        view.firstRank = 1;
        emit("loading");
        read(kLeaderboardReadTop, 1);
    } else if (strcmp(id, "read_me") == 0) {
        emit("loading");
        read(kLeaderboardReadAroundMe, view.firstRank);
    } else if (strcmp(id, "read_forward") == 0) {
        // Friends come as a single page, so there is nothing to step to.
        if (view.friendView)
            return;
        view.firstRank += kPageStep;
        emit("loading");
        read(kLeaderboardReadForward, view.firstRank);
    } else if (strcmp(id, "read_backward") == 0) {
        if (view.friendView)
            return;
        // Never goes below rank 1: 23 steps back to 12, 12 to 1, and 5 also to 1.
        view.firstRank = view.firstRank <= kPageStep ? 1 : view.firstRank - kPageStep;
        emit("loading");
        read(kLeaderboardReadBackward, view.firstRank);
    } else if (strcmp(id, "sync_from_event") == 0) {
        int32_t track = 0, ccClass = 0;
        if (sources.currentEvent != nullptr && sources.currentEvent(sources.context, &track, &ccClass)) {
            view.track = track;
            view.ccClass = ccClass;
        }
    } else if (strcmp(id, "friends") == 0) {
        view.friendView = true;
    } else if (strcmp(id, "ranked") == 0) {
        view.friendView = false;
    } else if (strcmp(id, "toggle_friend_view") == 0) {
        view.friendView = !view.friendView;
    } else if (strcmp(id, "50_cc") == 0) {
        view.ccClass = 0;
    } else if (strcmp(id, "100_cc") == 0) {
        view.ccClass = 1;
    } else if (strcmp(id, "150_cc") == 0) {
        view.ccClass = 2;
    } else if (strcmp(id, "cycle_cc") == 0) {
        // Runs 0, 1, 2 and back to 0; a value outside that range also restarts at 0.
        view.ccClass = view.ccClass >= 2 || view.ccClass < 0 ? 0 : view.ccClass + 1;
    }
}

// Each flag is cleared before its read, since read() may set a deferral again. If the top read
// starts a download, the deferred one waits for a later update.
void LeaderboardPages::update()
{
    if (readTopNext) {
        readTopNext = false;
        view.firstRank = 1;
        read(kLeaderboardReadTop, 1);
    }
    if (deferredReadPending && !s_readRunning) {
        deferredReadPending = false;
        read(deferredKind, deferredFirstRank);
    }
}

// Sends the same closing signals as a finished read with no rows, so the screen leaves its loading
// state.
void LeaderboardPages::completeWithoutRead(LeaderboardReadKind kind)
{
    view.rowCount = 0;
    emit("no_entries");
    emit("completed");
    answer(kind);
}

void LeaderboardPages::read(LeaderboardReadKind kind, int32_t firstRank)
{
    // Only the latest request is kept: a forward and then a backward read asked for during one
    // download lead to a single backward read afterwards. The result on its way is out of date and
    // gets dropped.
    if (s_readRunning) {
        deferredKind = kind;
        deferredFirstRank = firstRank;
        discardNextResult = true;
        deferredReadPending = true;
        return;
    }
    const TrackDatabaseEntry* track = sources.trackAt != nullptr ? sources.trackAt(sources.context, view.track) : nullptr;
    const int32_t lead = sources.leadUser != nullptr ? sources.leadUser(sources.context) : kNoLeadUser;
    if (track == nullptr || track->getLeaderboardId() <= 0 || lead == kNoLeadUser) {
        completeWithoutRead(kind);
        return;
    }
    if (lead != kLeadUserOnline) {
        readOffline();
        return;
    }
    RaceSessionState* session = sources.session;
    const bool friendsPage = view.friendView && (kind == kLeaderboardReadTop || kind == kLeaderboardReadAroundMe);
    if (session == nullptr || (view.friendView && !friendsPage)) {
        if (session == nullptr)
            completeWithoutRead(kind);
        return;
    }
    // Set before the download call, so that a callback made from inside it would already find the
    // right state.
    s_readRunning = true;
    reading = true;
    pending = kind;
    session->track = track;
    // Top and around-me share one download in the friend view. Around-me starts 15 places above
    // the user, near the middle of 30 rows. A range includes both ends: rank 12 asks for 12 to 41,
    // which overlaps the page from 1 to 30 because the step is only 11.
    if (friendsPage)
        session->downloadFriends(&LeaderboardPages::onRead, this, 1, kFriendRows, view.ccClass);
    else if (kind == kLeaderboardReadAroundMe)
        session->downloadAroundUser(&LeaderboardPages::onRead, this, -(kPageRows / 2), view.ccClass);
    else
        session->downloadRange(&LeaderboardPages::onRead, this, firstRank, firstRank + kPageRows - 1, view.ccClass);
}

// Builds a one-row page from the lead player's own best lap. The row is the member `spare`, since
// the view keeps only a pointer to it, and it is reset first so no earlier name remains. It
// answers "view_top" whichever page was asked for.
void LeaderboardPages::readOffline()
{
    view.ownRow = 0;
    view.rowCount = 0;
    spare = network::LeaderboardRow();
    const uint32_t best = sources.offlineBest != nullptr ? sources.offlineBest(sources.context, view.ccClass, view.track, &spare) : 0;
    if (best < 1) {
        emit("no_entries");
    } else {
        spare.kartClass = view.ccClass;
        spare.rank = 0;
        spare.lapTimeMs = best;
        formatLapTime(best, spare.timeText, sizeof(spare.timeText));
        view.rows[view.rowCount++] = &spare;
        emit("entries");
    }
    emit("completed");
    emit("view_top");
}

// `self` is the page set that was passed as data when the download started.
void LeaderboardPages::onRead(void* self, int32_t result)
{
    static_cast<LeaderboardPages*>(self)->onReadDone(result);
}

void LeaderboardPages::onReadDone(int32_t result)
{
    // Released before any signal goes out and before the discard test, so a read started by a
    // signal, or a deferred one, finds the way free.
    reading = false;
    s_readRunning = false;
    if (discardNextResult) {
        discardNextResult = false;
        return;
    }
    const RaceSessionState& session = *sources.session;
    const bool friendsPage = view.friendView && (pending == kLeaderboardReadTop || pending == kLeaderboardReadAroundMe);
    if (result != 0) {
        emit("no_entries");
        view.rowCount = 0;
    } else {
        view.ownRow = 0;
        view.rowCount = 0;
        // The view points into the session's rows and copies nothing, so it holds only as long as
        // the session keeps them. Rows past kMaxRows are left out.
        for (uint32_t i = 0; i < session.rowCount && view.rowCount < LeaderboardPageView::kMaxRows; ++i) {
            if (session.rows[i].userId == session.localUserId)
                view.ownRow = view.rowCount;
            view.rows[view.rowCount++] = &session.rows[i];
        }
        emit("entries");
    }
    // Result 1 hands over to a top read in the next update and returns without "completed", which
    // that read will send. Otherwise firstRank follows the page received: if it begins at rank 86,
    // the next forward read starts at 97.
    if (pending == kLeaderboardReadAroundMe && !friendsPage) {
        if (result == 1) {
            readTopNext = true;
            return;
        }
        view.firstRank = view.rowCount != 0 ? int32_t(view.rows[0]->rank) : 0;
    }
    emit("completed");
    answer(pending);
}

void LeaderboardListWindow::setFirst(int32_t value)
{
    // With 30 items and 10 rows the last first row is 20, so 25 becomes 20. With 6 items it is 0
    // and the list can't scroll.
    const int32_t last = itemCount - rows > 0 ? itemCount - rows : 0;
    first = value < 0 ? 0 : value > last ? last : value;
}

void LeaderboardListWindow::showTop()
{
    setFirst(0);
    selected = 0;
}

// The page now starts 11 ranks later, so the same entry sits 11 rows higher: selection 25 becomes
// 14, and with 10 rows `first` becomes 5, putting it on the bottom line. setFirst must run first,
// as it needs the old selection.
void LeaderboardListWindow::showForward()
{
    setFirst(selected - rows - 10);
    selected = selected - LeaderboardPages::kPageStep;
}

// The entry moves down by as many rows as the page start moved back: selection 2, going from rank
// 23 to 12, becomes 13. Using the real difference also covers a step cut short at rank 1.
void LeaderboardListWindow::showBackward(int32_t rememberedFirstRank, int32_t firstRank)
{
    const int32_t moved = selected + rememberedFirstRank - firstRank;
    setFirst(moved);
    selected = moved;
}

// Places the user's row near the middle where the list allows. With 10 rows of 30, row 4 gives
// `first` 0, row 25 gives 20, and row 15 gives 11, which makes it the fifth line shown.
void LeaderboardListWindow::showMe(int32_t ownRow)
{
    if (ownRow < rows)
        setFirst(0);
    else if (itemCount - rows < ownRow)
        setFirst(itemCount - rows);
    else
        setFirst(ownRow - rows / 2 + 1);
    selected = ownRow;
}

} // namespace game
