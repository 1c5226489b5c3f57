// The leaderboard talk between a client and the session hub, which holds the boards every game
// process on this machine shares. One request a connection, one line of fields one space apart:
//   "upload BOARD SORT METHOD USER SCORE COUNT DETAIL... NAME" (the name to the end of the line)
//   "range BOARD SORT FIRST LAST", "around BOARD SORT USER BEFORE AFTER", "count BOARD"
// answered by "uploaded SUCCESS CHANGED PREVIOUS NEW", "count N", "refused", or for a download
// "rows FIRSTRANK BYTES" and a board file image (SteamLeaderboardStore.h) of BYTES bytes whose
// entries are ranks FIRSTRANK, FIRSTRANK + 1, ... Each end reads what it receives as outside
// input: a malformed line or image is refused whole.
#pragma once
#include "platform/steam/SteamLeaderboardStore.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace steam {

constexpr size_t kHubRequestMax = 4096; // bytes of a request line with its '\n'
// The most a download's answer may hold: its line and a whole board image.
constexpr size_t kHubAnswerMax = 64 + kLeaderboardFileBytes;

enum HubRequestKind { HUB_UPLOAD = 0, HUB_RANGE = 1, HUB_AROUND = 2, HUB_COUNT = 3 };

struct HubRequest {
    HubRequestKind kind = HUB_COUNT;
    char board[kLeaderboardNameMax + 1] = {};
    LeaderboardSortMethod sort = LEADERBOARD_SORT_ASCENDING;
    LeaderboardUploadMethod method = LEADERBOARD_UPLOAD_KEEP_BEST; // upload
    LeaderboardEntry entry;   // upload: user, score, details and name
    uint64_t user = 0;        // around: the user the rows are around
    int32_t first = 0;        // range: the first rank; around: ranks above (negative)
    int32_t last = 0;         // range: the last rank; around: ranks below
};

struct HubUploadAnswer {
    bool success = false;
    bool changed = false;
    int32_t previousRank = 0; // 0: no entry before
    int32_t newRank = 0;
};

// The request's line with its '\n'; control characters of the name become '?'.
std::string FormatHubRequest(const HubRequest& request);
// One line (its '\n' may be left off); false for anything malformed: an unknown verb, a bad board
// name, a number outside its field, a detail count outside 0 to 64, user 0, a name over 128
// bytes or with control characters.
bool ParseHubRequest(const char* line, size_t size, HubRequest* out);

// What the hub answers a request, from the boards of this process's leaderboard folder.
std::string AnswerHubRequest(const char* line, size_t size);

// The client's reads of the hub's answers; false for a malformed answer (nothing is handed out).
bool ParseHubUploadAnswer(const char* data, size_t size, HubUploadAnswer* out);
bool ParseHubCount(const char* data, size_t size, int* count);
// Checks the whole answer first, then calls `sink` once per entry in rank order.
bool ParseHubRows(const char* data, size_t size, LeaderboardEntrySink sink, void* context);

} // namespace steam
