// The platform leaderboards as the game reads them: a board is opened by name, an upload takes
// a request record, a download delivers rows to a completion. No platform service stands behind
// the calls: every request completes at once with result 2 (no data).
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace network {

// A downloaded row; the rest of the layout is the leaderboard service's.
struct LeaderboardRow {
    uint32_t lapTimeMs;
    char timeText[32];
    uint64_t userId; // the platform user id
};

// The request record of an upload.
struct LeaderboardRequest {
    uint64_t score;
    int32_t kartClass; // class + 1
    uint32_t flags;
};

// result 0: rows delivered; 1: the board is empty; other: failure.
typedef void (*LeaderboardDone)(void* context, int32_t result, const LeaderboardRow* rows, uint32_t rowCount);

class LeaderboardManager {
public:
    enum Range { kGlobal = 0, kAroundUser = 1, kFriends = 2 };
    virtual ~LeaderboardManager() = default;
    virtual qevo::QEerrno openBoard(const char* name);
    virtual qevo::QEerrno upload(const LeaderboardRequest& request, LeaderboardDone done, void* context);
    // first/last: a global or friends range; around the user first is the offset.
    virtual qevo::QEerrno download(Range range, int32_t first, int32_t last, LeaderboardDone done, void* context);
};

} // namespace network
