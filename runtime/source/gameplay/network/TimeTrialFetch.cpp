// A download's answer counts only while the fetch waits for it: one that comes after the
// time-out or a reset leaves the state as it is.
#include "gameplay/network/TimeTrialFetch.h"

#include "architecture/high_level/net_session/QeOnlineUserId.h"
#include "gameplay/race/RaceSessionState.h"

namespace game {

namespace {

// The leaderboard manager's answers: 0 rows, 1 no row for the user, others failure.
constexpr int32_t kAnswerRows = 0;
constexpr int32_t kAnswerNoEntry = 1;

} // namespace

void TimeTrialFetch::reset()
{
    // Leaving the waiting states is what makes a late answer harmless: takeAnswer compares the
    // state and drops it. The row counts and the user's own best stay as they were.
    state = kIdle;
    error = false;
    waited = 0.0f;
}

void TimeTrialFetch::setOwnBest(uint32_t time, uint32_t companion)
{
    ownBest = time;
    ownCompanion = companion;
}

void TimeTrialFetch::start(RaceSessionState& given, const TrackDatabaseEntry* track, const qevo::QeOnlineUserId& user,
                           bool userOnline)
{
    session = &given;
    friendRowCount = 0;
    aroundUserRowCount = 0;
    waited = 0.0f;
    // The counts are already zero here, so a fetch that ends at once reports no rows rather than
    // those of the fetch before.
    if (user.isNone() || !userOnline) {
        state = kDone;
        return;
    }
    session->track = track;
    state = kStarted;
}

// Each download takes one call to issue it and then an answer through takeAnswer to move on, so
// the second download goes out on the first step after the friends' answer.
void TimeTrialFetch::step(float seconds)
{
    const int32_t kartClass = session != nullptr ? int32_t(session->currentClass) : 0;
    switch (state) {
    case kStarted:
        // Set before the download is asked for, so that an answer arriving inside the call finds
        // the state it expects and its next state is not overwritten afterwards.
        state = kReadingFriends;
        waited = 0.0f;
        session->downloadFriends(&TimeTrialFetch::onFriends, this, 1, kFriendRows, kartClass);
        break;
    case kReadAroundUser:
        state = kReadingAroundUser;
        waited = 0.0f;
        session->downloadAroundUser(&TimeTrialFetch::onAroundUser, this, -(kAroundUserRows / 2), kartClass);
        break;
    case kReadingFriends:
    case kReadingAroundUser:
        waited += seconds;
        // The limit itself still waits: with steps of 0.5 s the thirtieth brings the sum to 15.0
        // and the thirty-first, at 15.5, ends the fetch.
        if (waited > kDownloadTimeout) {
            error = true;
            state = kDone;
        }
        break;
    default:
        break;
    }
}

void TimeTrialFetch::takeAnswer(uint32_t waitingIn, int32_t result, uint32_t* rowCount, uint32_t next)
{
    if (state != waitingIn)
        return;
    // Having no entry is a normal answer: it counts as zero rows and the fetch goes on. Any other
    // non-zero result ends the fetch, skipping a download not yet issued.
    if (result != kAnswerRows && result != kAnswerNoEntry) {
        error = true;
        state = kDone;
        return;
    }
    *rowCount = result == kAnswerRows && session != nullptr ? session->rowCount : 0;
    state = next;
}

void TimeTrialFetch::onFriends(void* self, int32_t result)
{
    TimeTrialFetch* fetch = static_cast<TimeTrialFetch*>(self);
    fetch->takeAnswer(kReadingFriends, result, &fetch->friendRowCount, kReadAroundUser);
}

void TimeTrialFetch::onAroundUser(void* self, int32_t result)
{
    TimeTrialFetch* fetch = static_cast<TimeTrialFetch*>(self);
    fetch->takeAnswer(kReadingAroundUser, result, &fetch->aroundUserRowCount, kDone);
}

} // namespace game
